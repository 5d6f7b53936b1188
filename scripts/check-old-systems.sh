#!/usr/bin/env bash
# Proof on an older system: a minimal Debian 11 (bullseye, glibc 2.31) root made with
# debootstrap, in which the host-level tests and the golden set are built with that
# system's own compiler and run against both libraries (and both VST3 modules) built here. A host on such a system
# is built the same way, so this is what it meets; programs built on a newer system could
# not run there at all (they need its newer glibc), and the libraries' whole point is that
# they do not.
# Usage: check-old-systems.sh <build folder> <dist folder>
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "Give the build and dist folders: check-old-systems.sh <build> <dist>." >&2
  exit 2
fi
build=$(realpath -m -- "$1")
dist=$(realpath -m -- "$2")
suite=bullseye
mirror=http://deb.debian.org/debian
root="$build/old-systems/$suite"
work=/zalvo-check  # inside the root

if [ "$(id -u)" -ne 0 ]; then
  echo "make check-old-systems needs root for debootstrap and chroot; run it as root (sudo make check-old-systems)." >&2
  exit 1
fi
if ! command -v debootstrap >/dev/null; then
  echo "debootstrap is missing; install it with: apt-get install -y debootstrap" >&2
  exit 1
fi
# The VST 2.4 libraries and the VST3 modules of both widths (the i386 module stays in its
# build folder: the bundle holds the x86-64 one).
vst3_64="$dist/Zalvo.vst3/Contents/x86_64-linux/Zalvo.so"
vst3_32="$build/32/Zalvo.vst3/Contents/i386-linux/Zalvo.so"
for file in "$dist/Zalvo64.so" "$dist/Zalvo32.so" "$vst3_64" "$vst3_32"; do
  if [ ! -r "$file" ]; then
    echo "The library $file is missing; build it first (make build)." >&2
    exit 1
  fi
done

# The root is made once and kept; a run that stopped half-way starts again from nothing.
if [ ! -e "$root/.complete" ]; then
  echo "== making a minimal Debian 11 root in $root (once; a few minutes)"
  rm -rf -- "$root.partial"
  mkdir -p -- "$(dirname -- "$root")"
  if ! debootstrap --variant=minbase --include=g++,g++-multilib,googletest \
         "$suite" "$root.partial" "$mirror" >"$root.log" 2>&1; then
    tail -20 "$root.log" >&2
    echo "debootstrap could not make the Debian 11 root (log: $root.log); check the connection to $mirror." >&2
    exit 1
  fi
  rm -rf -- "$root"
  mv -- "$root.partial" "$root"
  touch -- "$root/.complete"
fi

# The sources the host side needs, the golden file and the two libraries, fresh every run.
rm -rf -- "${root:?}$work"
mkdir -p -- "$root$work/lib"
here=$(cd "$(dirname -- "$0")/.." && pwd)
(cd "$here" && cp -r --parents sdk tools/PluginHost.h tools/PluginHost.cpp tests/support \
   tests/host/HostTest.cpp tests/golden/GoldenRun.cpp tests/golden/golden.txt \
   tests/robustness "$root$work/")
cp -- "$dist/Zalvo64.so" "$dist/Zalvo32.so" "$root$work/lib/"
cp -- "$vst3_64" "$root$work/lib/Zalvo64.vst3.so"
cp -- "$vst3_32" "$root$work/lib/Zalvo32.vst3.so"

cat >"$root$work/run.sh" <<'INSIDE'
set -eu
cd /zalvo-check
echo "== inside: Debian $(cat /etc/debian_version), glibc $(getconf GNU_LIBC_VERSION | cut -d' ' -f2), $(g++ --version | head -1)"
gtest=/usr/src/googletest/googletest
failures=0
for width in 64 32; do
  library=/zalvo-check/lib/Zalvo$width.so
  module=/zalvo-check/lib/Zalvo$width.vst3.so
  bin=bin$width
  mkdir -p "$bin"
  flags="-std=c++17 -O2 -pthread -Isdk -Isdk/vst3 -Itools -Itests/support -Itests/robustness"
  flags="$flags -I$gtest/include"
  [ "$width" = 32 ] && flags="$flags -m32 -msse2 -mfpmath=sse"
  echo "== building the $width-bit host side"
  g++ $flags -I"$gtest" -c "$gtest/src/gtest-all.cc" -o "$bin/gtest-all.o"
  g++ $flags -c "$gtest/src/gtest_main.cc" -o "$bin/gtest_main.o"
  g++ $flags -c tools/PluginHost.cpp -o "$bin/PluginHost.o"
  g++ $flags -c tests/support/Vst3Host.cpp -o "$bin/Vst3Host.o"
  host="$bin/PluginHost.o $bin/Vst3Host.o -ldl"
  path="-DZALVO_PLUGIN_PATH=\"$library\""
  g++ $flags tests/host/HostTest.cpp $host "$bin/gtest-all.o" -o "$bin/host"
  g++ $flags tests/golden/GoldenRun.cpp $host -o "$bin/golden"
  g++ $flags "$path" tests/robustness/RecoveryTest.cpp tests/robustness/ThreadsTest.cpp \
    tests/robustness/ManyInstancesTest.cpp tests/robustness/HostFloatStateTest.cpp \
    $host "$bin/gtest-all.o" "$bin/gtest_main.o" -o "$bin/robust"
  g++ $flags "$path" tests/robustness/LoadUnloadTest.cpp $host "$bin/gtest-all.o" \
    "$bin/gtest_main.o" -o "$bin/load-unload"
  g++ $flags "$path" "-DZALVO_VST3_PATH=\"$module\"" -rdynamic \
    tests/robustness/RealtimeSafetyTest.cpp $host \
    "$bin/gtest-all.o" "$bin/gtest_main.o" -o "$bin/realtime"
  programs="host golden golden-host-states vst3-golden vst3-golden-host-states robust"
  programs="$programs load-unload realtime"
  if [ "$width" = 32 ]; then
    g++ $flags "$path" tests/robustness/MisalignedStackTest.cpp $host "$bin/gtest-all.o" \
      "$bin/gtest_main.o" -o "$bin/misaligned-stack"
    programs="$programs misaligned-stack"
  fi
  for program in $programs; do
    case "$program" in
      host) run="$bin/host $library" ;;
      golden) run="$bin/golden $library tests/golden/golden.txt" ;;
      golden-host-states) run="$bin/golden $library tests/golden/golden.txt --host-states" ;;
      vst3-golden) run="$bin/golden --vst3 $module tests/golden/golden.txt" ;;
      vst3-golden-host-states)
        run="$bin/golden --vst3 $module tests/golden/golden.txt --host-states" ;;
      *) run="$bin/$program" ;;
    esac
    if $run >"$bin/$program.log" 2>&1; then
      echo "$width-bit $program: passed ($(grep -E '^\[  PASSED  \]|scenarios checked|^load and unload' "$bin/$program.log" | tail -1))"
    else
      tail -30 "$bin/$program.log"
      echo "$width-bit $program: FAILED (log: $bin/$program.log in the root)"
      failures=$((failures + 1))
    fi
  done
done
exit "$failures"
INSIDE

# The tests read /proc/self; the mount goes again however the run ends.
mkdir -p -- "$root/proc"
mount -t proc proc "$root/proc"
trap 'umount -- "$root/proc"' EXIT
if chroot "$root" /bin/sh "$work/run.sh"; then
  echo "== old systems: both widths' libraries and VST3 modules pass the host-level tests and the golden set on Debian 11"
else
  echo "Some host-level tests failed on Debian 11; see the messages above." >&2
  exit 1
fi
