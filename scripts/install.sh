#!/usr/bin/env bash
# make install / make uninstall: scripts/install.sh install|uninstall x86-64|arm64 DIST PREFIX
# The VST 2.4 library of the processor goes into the first folder of VST_PATH (else ~/.vst),
# the VST3 bundle into the first folder of VST3_PATH (else ~/.vst3), the processor's LV2
# bundle, as Zalvo.lv2, into the first folder of LV2_PATH (else ~/.lv2) and the processor's
# CLAP module, as Zalvo.clap, into the first folder of CLAP_PATH (else ~/.clap), where hosts
# look (Qtractor searches CLAP_PATH instead of ~/.clap when it is set); each bundle and the
# module are copied beside the old ones and then put in their place, so a host scanning
# meanwhile never sees half of one. On x86-64 the renderer goes under PREFIX: the program and
# the library it renders with together in PREFIX/lib/zalvo (it loads the library beside its
# own file), PREFIX/bin/zalvo-render a link to it. Uninstalling removes exactly these files,
# and the folders installing made once they are empty.
set -euo pipefail
action=$1
arch=$2
dist=$3
prefix=$4
case "$arch" in
  x86-64) vst_library=Zalvo64.so lv2_bundle=Zalvo.lv2 clap_module=Zalvo.clap with_renderer=true ;;
  arm64) vst_library=ZalvoArm64.so lv2_bundle=ZalvoArm64.lv2 clap_module=aarch64-linux/Zalvo.clap
         with_renderer=false ;;  # the renderer is x86-64 only
  *) echo "install.sh: unknown processor '$arch'; give x86-64 or arm64." >&2; exit 2 ;;
esac

absolute() { realpath -ms -- "$1"; }
vst_dir=${VST_PATH:-}; vst_dir=${vst_dir%%:*}; vst_dir=$(absolute "${vst_dir:-$HOME/.vst}")
vst3_dir=${VST3_PATH:-}; vst3_dir=${vst3_dir%%:*}; vst3_dir=$(absolute "${vst3_dir:-$HOME/.vst3}")
lv2_dir=${LV2_PATH:-}; lv2_dir=${lv2_dir%%:*}; lv2_dir=$(absolute "${lv2_dir:-$HOME/.lv2}")
clap_dir=${CLAP_PATH:-}; clap_dir=${clap_dir%%:*}; clap_dir=$(absolute "${clap_dir:-$HOME/.clap}")
prefix=$(absolute "$prefix")
lib_dir=$prefix/lib/zalvo
bin_dir=$prefix/bin
# The folders that installing made, one a line, each after the one holding it.
made_record=$lib_dir/folders-made-by-install

made=()
# mkdir -p that notes each folder it makes.
make_folder() {
  local folder=$1 missing=()
  while [ ! -d "$folder" ]; do
    missing=("$folder" "${missing[@]}")
    folder=$(dirname "$folder")
  done
  mkdir -p "$1"
  made+=("${missing[@]}")
}

# The line that puts bin_dir on the PATH, for the profile this user's login shell reads.
path_hint() {
  local profile
  case "${SHELL##*/}" in
    zsh) profile=.zprofile ;;
    bash) if [ -e "$HOME/.bash_profile" ]; then profile=.bash_profile; else profile=.profile; fi ;;
    *) profile=.profile ;;
  esac
  # Debian's profile for the users it makes adds ~/.local/bin once the folder exists; root's
  # profile does not.
  if [ "$bin_dir" = "$HOME/.local/bin" ] && grep -qs '\.local/bin' "$HOME/$profile"; then
    echo "$bin_dir is not on this shell's PATH yet; ~/$profile adds it at your next login."
    echo "For this shell:  export PATH=\"$bin_dir:\$PATH\""
  else
    echo "$bin_dir is not on your PATH; to run zalvo-render by name, add this line to"
    echo "~/$profile (it counts from your next login; run it now for this shell):"
    echo "  export PATH=\"$bin_dir:\$PATH\""
  fi
}

# A bundle is copied beside the old one and then put in its place.
install_bundle() {
  local bundle=$1 folder=$2 name=$3
  make_folder "$folder"
  rm -rf "$folder/.$name.new"
  cp -R "$bundle" "$folder/.$name.new"
  rm -rf "${folder:?}/$name"
  mv "$folder/.$name.new" "$folder/$name"
  if [ "$(basename "$bundle")" = "$name" ]; then
    echo "Installed $name into $folder"
  else
    echo "Installed $(basename "$bundle") into $folder as $name"
  fi
}

install_all() {
  local needed=("$dist/$vst_library" "$dist/Zalvo.vst3" "$dist/$lv2_bundle" "$dist/$clap_module")
  if $with_renderer; then needed+=("$dist/zalvo-render" "$dist/Zalvo64.so"); fi
  for file in "${needed[@]}"; do
    if [ ! -e "$file" ]; then
      echo "$file is missing, so nothing was installed; build it first (make)." >&2
      exit 1
    fi
  done

  make_folder "$vst_dir"
  install -m 0644 "$dist/$vst_library" "$vst_dir/"
  echo "Installed $vst_library into $vst_dir"

  install_bundle "$dist/Zalvo.vst3" "$vst3_dir" Zalvo.vst3
  install_bundle "$dist/$lv2_bundle" "$lv2_dir" Zalvo.lv2
  install_bundle "$dist/$clap_module" "$clap_dir" Zalvo.clap

  # The record lives with the renderer, or in a folder of its own without it.
  make_folder "$lib_dir"
  if $with_renderer; then
    make_folder "$bin_dir"
    install -m 0755 "$dist/zalvo-render" "$lib_dir/"
    install -m 0644 "$dist/Zalvo64.so" "$lib_dir/"
    ln -sfn ../lib/zalvo/zalvo-render "$bin_dir/zalvo-render"
    echo "Installed zalvo-render into $bin_dir (with its library in $lib_dir)"
  fi
  # A second install keeps what the first one made.
  if [ ${#made[@]} -gt 0 ]; then printf '%s\n' "${made[@]}" >> "$made_record"; fi

  if $with_renderer; then
    case ":$PATH:" in *":$bin_dir:"*) ;; *) path_hint ;; esac
  fi
}

uninstall_all() {
  local made_folders=()
  [ -f "$made_record" ] && mapfile -t made_folders < "$made_record"

  if [ -e "$vst_dir/$vst_library" ]; then
    rm -f "$vst_dir/$vst_library" && echo "Removed $vst_library from $vst_dir"
  else
    echo "No $vst_library in $vst_dir to remove."
  fi
  local bundle
  for bundle in "$vst3_dir/Zalvo.vst3" "$lv2_dir/Zalvo.lv2" "$clap_dir/Zalvo.clap"; do
    if [ -e "$bundle" ]; then
      rm -rf "$bundle" && echo "Removed $(basename "$bundle") from $(dirname "$bundle")"
    else
      echo "No $(basename "$bundle") in $(dirname "$bundle") to remove."
    fi
  done
  local removed=false
  if [ "$(readlink "$bin_dir/zalvo-render")" = ../lib/zalvo/zalvo-render ]; then
    rm -f "$bin_dir/zalvo-render" && removed=true
  fi
  for file in zalvo-render Zalvo64.so; do
    if [ -e "$lib_dir/$file" ]; then rm -f "$lib_dir/$file" && removed=true; fi
  done
  rm -f "$made_record"
  if $removed; then
    echo "Removed zalvo-render and its library from $prefix"
  elif $with_renderer; then
    echo "No zalvo-render in $prefix to remove."
  fi

  # Innermost first; a folder that holds anything stays.
  local index folder emptied=()
  for ((index = ${#made_folders[@]} - 1; index >= 0; index--)); do
    folder=${made_folders[index]}
    if [ -d "$folder" ] && rmdir "$folder" 2>/dev/null; then emptied+=("$folder"); fi
  done
  if [ ${#emptied[@]} -gt 0 ]; then
    echo "Removed the folders install had made, now empty: ${emptied[*]}"
  fi
}

case "$action" in
  install) install_all ;;
  uninstall) uninstall_all ;;
  *) echo "install.sh: unknown action '$action'; give install or uninstall." >&2; exit 2 ;;
esac
