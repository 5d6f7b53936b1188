# What both library checks share, sourced by each with its arguments: the library, its
# width (64 or 32 for x86, arm64 for 64-bit ARM) and the entry names it must export (without names, the VST 2.4 pair VSTPluginMain
# and main); how a problem is reported; and the names by which the C++ run time shows.
# The sourcing script sets usage first.

if [ $# -lt 2 ]; then
  echo "Give the library and its width: $usage." >&2
  exit 2
fi
library=$1
width=$2
shift 2
if [ $# -gt 0 ]; then
  expected=$(printf '%s\n' "$@" | sort | paste -sd' ')
else
  expected="VSTPluginMain main"
fi
case "$width" in
  64 | 32 | arm64) ;;
  *) echo "The width '$width' is none of 64, 32 and arm64; give one of them." >&2; exit 2 ;;
esac
if [ ! -r "$library" ]; then
  echo "The library $library does not exist or cannot be read; build it first." >&2
  exit 2
fi

problems=0
problem() {
  echo "$library $*" >&2
  problems=1
}

# Exception support, unwinder, personality routines, type information, and the C++
# library's global operator new and delete.
runtime_names='(__cxa_|_Unwind_|__gxx_personality|__gcc_personality|_ZTI|_ZTS|_Zn[wa]|_Zd[la])'
