#!/usr/bin/env bash
# Installs the Debian packages a part of the build needs, or says how to.
#   scripts/deps.sh          everything make and make test use
#   scripts/deps.sh linux    both Linux widths with their tests (make check)
#   scripts/deps.sh demo     the 64-bit Linux library, the renderer and its picture (make demo)
# With --report it installs nothing: it names what is missing and fails.
set -euo pipefail

# Each part needs the ones above it as well.
demo_packages=(cmake make g++ pkg-config libsndfile1-dev gnuplot-nox)
linux_packages=(
  g++-multilib binutils file
  googletest libgtest-dev libbenchmark-dev libbenchmark-dev:i386
  lv2-dev lilv-utils serdi sordi
  libmpfr-dev libmpfr-dev:i386 libgmp-dev:i386
)
# The sanitizer builds and the fuzzer, the Debian 11 root, the Windows builds and Wine.
other_packages=(
  clang-14 libclang-rt-14-dev libfuzzer-14-dev
  debootstrap
  g++-mingw-w64-x86-64-win32 g++-mingw-w64-i686-win32 wine wine64 wine32:i386
  # The aarch64 build: Clang (above) with Debian's cross C library, C++ headers and binutils,
  # its tests under qemu. Not gcc-aarch64-linux-gnu: it would remove g++-multilib.
  libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross binutils-aarch64-linux-gnu qemu-user
  # The renderer's tests write to a FAT image mounted through FUSE, as on a USB stick.
  fusefat dosfstools fuse3
)

part=all
report_only=false
for argument in "$@"; do
  case "$argument" in
    demo|linux|all) part=$argument ;;
    --report) report_only=true ;;
    *) echo "deps.sh: unknown argument '$argument'; give demo, linux or all, and optionally --report." >&2
       exit 2 ;;
  esac
done
packages=("${demo_packages[@]}")
[ "$part" = demo ] || packages+=("${linux_packages[@]}")
[ "$part" = all ] && packages+=("${other_packages[@]}")

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && ! $report_only; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # The 32-bit benchmark and power test link Debian's i386 builds of Google Benchmark and
  # MPFR; 32-bit Wine runs the 32-bit Windows tests.
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then dpkg --add-architecture i386; fi
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "Some packages this build needs are missing; install them as root with:" >&2
  install="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
     ! dpkg --print-foreign-architectures | grep -qx i386; then
    install="dpkg --add-architecture i386 && $install"
  fi
  echo "  $install" >&2
  exit 1
fi
