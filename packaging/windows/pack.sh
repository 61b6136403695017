#!/usr/bin/env bash
# Packs the Windows build into a zip that runs from any folder: quorvel.exe, quorvelctl.exe, the
# Qt plugins they load (the windows platform, the Windows styles, the ledger's SQLite and
# PostgreSQL drivers) and every DLL that these name, followed from one to the next with objdump;
# Windows' own DLLs are left out, and so is the PostgreSQL driver's libpq.dll, which comes with the
# depot's server (README.txt).
# Usage: pack.sh BUILD_DIR QT_PREFIX ZIP
set -euo pipefail
build=$(realpath "$1")
qt=$(realpath "$2")
zip=$(realpath -m "$3")
objdump=x86_64-w64-mingw32-objdump

stage=$build/package/Quorvel
rm -rf "$build/package" "$zip"
mkdir -p "$stage/platforms" "$stage/styles" "$stage/sqldrivers"

strip_into() { x86_64-w64-mingw32-strip -o "$2" "$1"; }
for program in quorvel quorvelctl; do
  exe=$(find "$build" -name "$program.exe" -not -path "$build/package/*" -print -quit)
  [[ -n $exe ]] || { echo "pack.sh: $program.exe not built in $build" >&2; exit 1; }
  strip_into "$exe" "$stage/$program.exe"
done
strip_into "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/qwindows.dll"
for style in "$qt"/plugins/styles/*.dll; do
  strip_into "$style" "$stage/styles/$(basename "$style")"
done
for driver in qsqlite qsqlpsql; do
  [[ -f $qt/plugins/sqldrivers/$driver.dll ]] ||
    { echo "pack.sh: $qt has no $driver.dll (scripts/windows.sh adds Qt SQL)" >&2; exit 1; }
  strip_into "$qt/plugins/sqldrivers/$driver.dll" "$stage/sqldrivers/$driver.dll"
done

# Where a named DLL is looked for: Qt's bin, then the MinGW runtime's folders (from the build).
search=("$qt/bin")
while IFS= read -r dir; do [[ -n $dir ]] && search+=("$dir"); done <"$build/dll-dirs.txt"

find_dll() {
  local dir hit
  for dir in "${search[@]}"; do
    # Windows names DLLs without regard to case.
    hit=$(find "$dir" -maxdepth 1 -iname "$1" -print -quit)
    if [[ -n $hit ]]; then
      echo "$hit"
      return
    fi
  done
}

# Not found in those folders: Windows' own (KERNEL32, USER32, the api-ms-win-* sets, ...).
declare -A seen
queue=("$stage"/*.exe "$stage"/platforms/*.dll "$stage"/styles/*.dll "$stage"/sqldrivers/*.dll)
while ((${#queue[@]})); do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  while read -r name; do
    key=${name,,}
    [[ -n ${seen[$key]:-} ]] && continue
    seen[$key]=1
    found=$(find_dll "$name")
    [[ -z $found ]] && continue
    strip_into "$found" "$stage/$(basename "$found")"
    queue+=("$stage/$(basename "$found")")
  done < <("$objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
done

# Qt's own texts in Portuguese (usage headings, its dialogs' buttons): the catalogue is the same
# file on every system, taken from the host's Qt of the same version.
catalogue=/usr/share/qt6/translations/qtbase_pt_BR.qm
[[ -f $catalogue ]] || { echo "pack.sh: $catalogue missing (qt6-translations-l10n)" >&2; exit 1; }
mkdir -p "$stage/translations"
cp "$catalogue" "$stage/translations/"

# The README for Windows users, with Windows line ends.
sed 's/$/\r/' "$(dirname "$0")/README.txt" >"$stage/README.txt"

(cd "$build/package" && zip -qr9 "$zip" Quorvel)
echo "$zip: $(find "$stage" -type f | wc -l) files, $(du -sh "$stage" | cut -f1) unpacked"
