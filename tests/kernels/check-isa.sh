#!/bin/bash
# Usage: check-isa.sh LIBRARY LINK_MAP SET=OBJECT...   (SET: avx2 or avx512)
#
# Each kernel file (OBJECT) is the one file of its instruction set, and holds that set's
# code only in its own functions: an inline function with outside linkage that it compiles
# could be chosen by the linker for every other file too (the plain ones, or the kernel of
# a smaller set), and would crash on a processor without the set. So:
# 1. No OBJECT defines a symbol the linker may merge with another file's (weak or unique);
#    the i386 program-counter thunks are plain moves and may be shared.
# 2. In LIBRARY, an instruction in the EVEX encoding (AVX-512: the 0x62 prefix, zmm,
#    mask registers and their instructions) lies only in the plain code sections of the
#    avx512 OBJECT, as LINK_MAP places them; one in the VEX encoding (AVX, AVX2, FMA: the
#    0xc4/0xc5 prefix, a v-prefixed vector mnemonic, ymm) only in those of avx2 or avx512.
set -u
if [ $# -lt 3 ]; then
    echo "Usage: check-isa.sh LIBRARY LINK_MAP SET=OBJECT... (SET: avx2 or avx512)" >&2
    exit 2
fi
library=$1 map=$2
shift 2
status=0

# Input sections of an object named .text, .text.unlikely, .text.hot, .text.startup or
# .text.exit (not a function's own .text.NAME, which is how merged inline copies arrive);
# the map gives a long section name on a line of its own, address and size on the next.
own_code() {
    awk -v obj="$1" '
        function hex(s,    i, v) {  # mawk has no strtonum
            sub(/^0x/, "", s); v = 0
            for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
            return v
        }
        function emit(section, address, size, file) {
            if (section ~ /^\.text(\.(unlikely|hot|startup|exit))?$/ &&
                (file == obj || index(file, "/" obj) || index(file, "(" obj ")")))
                printf "%.0f %.0f\n", hex(address), hex(address) + hex(size)
        }
        /^ \.[^ ]+$/ { pending = $1; next }
        pending != "" && /^ +0x/ && NF >= 3 { emit(pending, $1, $2, $3) }
        { pending = "" }
        /^ \.[^ ]+ +0x/ && NF >= 4 { emit($1, $2, $3, $4) }
    ' "$map"
}

ranges_by_set="" names=""
for kernel in "$@"; do
    set_name=${kernel%%=*} object=${kernel#*=}
    name=$(basename "$object")
    case $set_name in
        avx2 | avx512) ;;
        *) echo "Unknown instruction set '$set_name' in '$kernel': use avx2=OBJECT or avx512=OBJECT." >&2
           exit 2 ;;
    esac
    shared=$(nm -C --defined-only "$object" | awk '$2 ~ /^[VWui]$/' | grep -v '__x86\.get_pc_thunk')
    if [ -n "$shared" ]; then
        echo "$name defines symbols the linker may take for other files (give them internal linkage):"
        echo "$shared" | sed 's/^/  /'
        status=1
    fi
    ranges=$(own_code "$name")
    if [ -z "$ranges" ]; then
        echo "The link map $map places no code of $name: is it the map of $library?"
        exit 1
    fi
    ranges_by_set="$ranges_by_set$(echo "$ranges" | sed "s/^/$set_name /")"$'\n'
    names="$names $name ($set_name)"
done

# Each offending function with the kind of its instructions and their count.
offenders=$(objdump -d -C --insn-width=15 "$library" | awk -v ranges="$ranges_by_set" '
    function hex(s,    i, v) {  # mawk has no strtonum
        sub(/^0x/, "", s); v = 0
        for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
        return v
    }
    BEGIN {
        n = split(ranges, r, "\n")
        for (i = 1; i <= n; i++) { split(r[i], p, " "); set[i] = p[1]; low[i] = p[2]; high[i] = p[3] }
    }
    /^[0-9a-f]+ <.*>:$/ { fn = substr($0, index($0, "<") + 1); sub(/>:$/, "", fn); next }
    /^ +[0-9a-f]+:\t/ {
        if (split($0, field, "\t") < 3) next
        address = hex(substr($1, 1, length($1) - 1))
        text = field[3]
        split(field[2], byte, " ")
        for (b = 1; byte[b] ~ /^(66|67|f2|f3|f0|2e|36|3e|26|64|65)$/; b++) ;
        split(text, word, /[ \t]+/)
        mnemonic = word[1]
        vector = mnemonic ~ /^v/ && mnemonic !~ /^(verr|verw|vmcall|vmlaunch|vmresume|vmxoff|vmxon|vmread|vmwrite|vmptrld|vmptrst|vmclear|vmfunc|vmrun|vmload|vmsave|vmmcall)$/
        masks = mnemonic ~ /^k(mov|and|andn|or|xor|xnor|not|ortest|test|shiftl|shiftr|unpck|add)[bwdq]?$/ || text ~ /%k[0-7]/
        if ((byte[b] == "62" && vector) || masks || text ~ /%zmm|[xy]mm(1[6-9]|2[0-9]|3[01])|\{1to/)
            kind = "EVEX"
        else if (((byte[b] == "c4" || byte[b] == "c5") && mnemonic !~ /^(les|lds)/) || vector || text ~ /%ymm/)
            kind = "VEX"
        else
            next
        for (i = 1; i <= n; i++)
            if ((kind == "VEX" || set[i] == "avx512") && address >= low[i] && address < high[i]) next
        count[kind " " fn]++
    }
    END { for (f in count) printf "  %s: %d\n", f, count[f] }
')
if [ -n "$offenders" ]; then
    echo "Vector instructions outside the kernel of their set in $library (EVEX belongs to the"
    echo "avx512 file only, VEX to the avx2 and avx512 files), by kind and function:"
    echo "$offenders" | sort
    status=1
fi

[ $status -eq 0 ] && echo "$library: VEX and EVEX code only in the own functions of$names"
exit $status
