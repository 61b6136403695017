#!/usr/bin/env bash
# Makes Quorvel's installer for Windows from the folder pack.sh staged (the zip's Quorvel folder),
# with Debian's makensis: quorvel.nsi, with the staged files listed for installing and, one by one,
# for uninstalling (the uninstaller removes only what was installed).
# Usage: installer.sh STAGE_DIR VERSION SETUP_EXE
set -euo pipefail
stage=$(realpath "$1")
version=$2
out=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "installer.sh: version $version is not N.N.N" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/files.nsh"
: >"$work/remove.nsh"
# Folders first when installing, files first when removing.
while IFS= read -r dir; do
  [[ $dir == . ]] && continue
  win=${dir#./}
  win=${win//\//\\}
  {
    printf 'SetOutPath "$INSTDIR\\%s"\n' "$win"
  } >>"$work/files.nsh"
  while IFS= read -r file; do
    name=$(basename "$file")
    printf 'File "%s"\n' "$stage/${dir#./}/$name" >>"$work/files.nsh"
    printf 'Delete "$INSTDIR\\%s\\%s"\n' "$win" "$name" >>"$work/remove.nsh"
  done < <(find "$stage/${dir#./}" -maxdepth 1 -type f | sort)
done < <(cd "$stage" && find . -mindepth 1 -type d | sort)
printf 'SetOutPath "$INSTDIR"\n' >>"$work/files.nsh"
while IFS= read -r file; do
  name=$(basename "$file")
  printf 'File "%s"\n' "$file" >>"$work/files.nsh"
  printf 'Delete "$INSTDIR\\%s"\n' "$name" >>"$work/remove.nsh"
done < <(find "$stage" -maxdepth 1 -type f | sort)
while IFS= read -r dir; do
  win=${dir#./}
  printf 'RMDir "$INSTDIR\\%s"\n' "${win//\//\\}" >>"$work/remove.nsh"
done < <(cd "$stage" && find . -mindepth 1 -type d | sort -r)

makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DFILES="$work/files.nsh" \
  -DREMOVE="$work/remove.nsh" -DOUTFILE="$out" "$here/quorvel.nsi"
echo "$out: $(du -h "$out" | cut -f1)"
