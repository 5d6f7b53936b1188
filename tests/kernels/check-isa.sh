#!/bin/bash
# Usage: check-isa.sh LIBRARY LINK_MAP OBJECT
#
# Only OBJECT (the AVX2 kernel's file) may hold AVX code, and only in its own functions:
# an inline function with outside linkage that it compiles could be chosen by the linker
# for every other file too, and would crash on a processor without AVX. So:
# 1. OBJECT defines no symbol the linker may merge with another file's (weak or unique);
#    the i386 program-counter thunks are plain moves and may be shared.
# 2. In LIBRARY, no instruction outside OBJECT's plain code sections (as LINK_MAP places
#    them) uses the VEX or EVEX encoding: no v-prefixed vector mnemonic, no ymm or zmm.
set -u
library=$1 map=$2 object=$3
name=$(basename "$object")
status=0

shared=$(nm -C --defined-only "$object" | awk '$2 ~ /^[VWui]$/' | grep -v '__x86\.get_pc_thunk')
if [ -n "$shared" ]; then
    echo "$name defines symbols the linker may take for other files (give them internal linkage):"
    echo "$shared" | sed 's/^/  /'
    status=1
fi

# Input sections of OBJECT named .text, .text.unlikely, .text.hot, .text.startup or
# .text.exit (not a function's own .text.NAME, which is how merged inline copies arrive);
# the map gives a long section name on a line of its own, address and size on the next.
ranges=$(awk -v obj="$name" '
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
' "$map")
if [ -z "$ranges" ]; then
    echo "The link map $map places no code of $name: is it the map of $library?"
    exit 1
fi

offenders=$(objdump -d -C --no-show-raw-insn "$library" | awk -v ranges="$ranges" '
    function hex(s,    i, v) {  # mawk has no strtonum
        sub(/^0x/, "", s); v = 0
        for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
        return v
    }
    BEGIN {
        n = split(ranges, r, "\n")
        for (i = 1; i <= n; i++) { split(r[i], p, " "); low[i] = p[1]; high[i] = p[2] }
    }
    /^[0-9a-f]+ <.*>:$/ { fn = substr($0, index($0, "<") + 1); sub(/>:$/, "", fn); next }
    /^ +[0-9a-f]+:\t/ {
        address = hex(substr($1, 1, length($1) - 1))
        text = $0; sub(/^[^\t]*\t/, "", text)
        split(text, word, /[ \t]+/)
        avx = (word[1] ~ /^v/ && word[1] !~ /^(verr|verw|vmcall|vmlaunch|vmresume|vmxoff|vmxon|vmread|vmwrite|vmptrld|vmptrst|vmclear|vmfunc|vmrun|vmload|vmsave|vmmcall)$/) ||
              text ~ /%[yz]mm/
        if (!avx) next
        inside = 0
        for (i = 1; i <= n; i++)
            if (address >= low[i] && address < high[i]) { inside = 1; break }
        if (!inside) count[fn]++
    }
    END { for (f in count) printf "  %s: %d\n", f, count[f] }
')
if [ -n "$offenders" ]; then
    echo "AVX instructions outside the code of $name in $library, by function:"
    echo "$offenders" | sort
    status=1
fi

[ $status -eq 0 ] && echo "$library: AVX code only in the own functions of $name"
exit $status
