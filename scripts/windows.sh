#!/usr/bin/env bash
# Quorvel for 64-bit Windows, cross-built on Debian 12 with MinGW-w64 and tested under Wine:
#   1. installs MinGW-w64 (posix threads), Wine and the rest with apt-get (as root);
#   2. builds Qt for Windows from Debian's qt6-base source package, Qt Serial Port from
#      ../shared/vendor/ and GoogleTest from Debian's googletest source, once: the result is kept
#      under ${XDG_CACHE_HOME:-~/.cache}/quorvel/, keyed by their versions (20 to 45 minutes on
#      2 cores the first time, as busy as the machine is; later runs take it from there). When
#      ../shared/vendor/ holds that very Qt, already built (its name is the cache key and its
#      checksum the one pinned below), it is unpacked instead of built. Qt SQL, with Qt's SQLite
#      and PostgreSQL drivers, is added to that Qt from the same source (about 10 minutes; see
#      build_qtsql);
#   3. cross-builds Quorvel with the windows preset, runs its Windows tests under Wine through
#      CTest (with the tests on a line: quorvel-sim, built for Linux, as a COM port), and packs
#      build/windows/Quorvel-windows-x86_64.zip;
#   4. makes the installer build/windows/Quorvel-setup-x86_64.exe with NSIS and installs, runs and
#      uninstalls it under Wine.
# --no-tests skips step 3's tests; JOBS limits the build (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

run_tests=1
case "${1:-}" in
  "") ;;
  --no-tests) run_tests=0 ;;
  *) echo "usage: bash scripts/windows.sh [--no-tests]" >&2; exit 2 ;;
esac

say() { printf '== windows: %s\n' "$*" >&2; }
fail() { printf 'windows: %s\n' "$*" >&2; exit 1; }
started=$(date +%s)
stage_started=$started
stage_done() {
  local now
  now=$(date +%s)
  say "$1 took $((now - stage_started)) s"
  stage_started=$now
}

jobs=${JOBS:-$(nproc)}
triple=x86_64-w64-mingw32
qt_version=6.4.2
# Bumped whenever the way Qt, Qt Serial Port or GoogleTest is built here changes, so that an
# older cache is not taken for the new recipe.
recipe=1

# The shared folder lies beside the project's clone, wherever that clone is.
vendor_dir=$(cd "$root/.." && pwd)/shared/vendor
serialport_tar=$vendor_dir/qtserialport-$qt_version.tar.xz
[[ -f $serialport_tar ]] || fail "missing $serialport_tar: the shared folder must lie beside the project's folder"

# --- 1. packages ------------------------------------------------------------------------------
packages=(
  cmake ninja-build perl python3 dpkg-dev xz-utils zip make tcl postgresql
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 fonts-wine fonts-liberation
  qt6-base-dev qt6-base-dev-tools libgtest-dev
  xvfb xauth x11-utils imagemagick nsis
  g++ libqt6serialport6-dev libgl-dev libgmock-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  ((EUID == 0)) || fail "not root; install first: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
stage_done "packages"

# The cache is keyed by what went into it: the Debian source's version (the host tools must be
# the same Qt), the compiler's major version and the recipe.
qt_debian_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools)
[[ $qt_debian_version == "$qt_version"+* ]] ||
  fail "the host's Qt tools are $qt_debian_version, not $qt_version"
# "12-posix": Debian's MinGW-w64 compilers name their thread model with their version.
gcc_major=$("$triple-g++-posix" -dumpversion | cut -d. -f1)
gtest_version=$(dpkg-query -W -f='${Version}' libgtest-dev)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quorvel/windows
key=qt-$qt_debian_version-gcc$gcc_major-r$recipe
qt_prefix=$cache/$key
gtest_prefix=$cache/gtest-$gtest_version-gcc$gcc_major-r$recipe
toolchain=$root/cmake/mingw-w64-x86_64.cmake
work=$cache/work
mkdir -p "$cache"

# --- 2. Qt, Qt Serial Port and GoogleTest for Windows -------------------------------------------
# Debian's deb-src entries are the system's own deb entries with Types or the line's first word
# changed, in a private apt state folder, so that the system's apt lists stay as they are.
apt_source_options() {
  local apt=$1
  printf '%s\n' -o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts" \
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" \
    -o "APT::Sandbox::User=root"
}
prepare_apt_sources() {
  local apt=$1
  rm -rf "$apt"
  mkdir -p "$apt/parts" "$apt/lists/partial"
  : >"$apt/sources.list"
  if [[ -f /etc/apt/sources.list ]]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >>"$apt/sources.list"
  fi
  local f
  for f in /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt/parts/$(basename "$f")"
  done
  local opts
  mapfile -t opts < <(apt_source_options "$apt")
  apt-get "${opts[@]}" update -qq
}

# fetch_source FOLDER PACKAGE [VERSION]: Debian's source package unpacked into FOLDER. Without a
# version, the newest that the mirror serves (a security update's source may be listed before
# the mirror has it).
fetch_source() {
  local into=$1 package=$2 version=${3:-}
  local apt=$cache/apt
  [[ -n ${apt_prepared:-} ]] || { prepare_apt_sources "$apt"; apt_prepared=1; }
  local opts versions v
  mapfile -t opts < <(apt_source_options "$apt")
  if [[ -n $version ]]; then
    versions=("$version")
  else
    mapfile -t versions < <(apt-cache "${opts[@]}" showsrc "$package" 2>/dev/null |
      sed -n 's/^Version: //p' | sort -rV -u)
  fi
  rm -rf "$into"
  mkdir -p "$into"
  for v in "${versions[@]}"; do
    (cd "$into" && apt-get "${opts[@]}" source -qq "$package=$v" >/dev/null 2>&1) && return 0
    rm -rf "$into" && mkdir -p "$into"
  done
  fail "could not fetch Debian's $package source${version:+ $version}"
}

fetch_qtbase_source() {
  fetch_source "$work/src" qt6-base "$qt_debian_version"
}

# Only what Quorvel and its tests use: Core, Gui, Widgets and Test, the windows platform plugin
# (and the offscreen one for the tests), the Windows styles. Debian's source drops the tablet
# code; without Direct2D the windows plugin does not link with DirectWrite 3. Recipe r1: Qt SQL is
# added by build_qtsql, with these very options but for SQL's own.
qtbase_options=(
  -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$qt_prefix"
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_opengl=OFF -DINPUT_opengl=no
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_testlib=ON -DFEATURE_gui=ON -DFEATURE_widgets=ON
  -DFEATURE_tabletevent=OFF
  -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF
  -DFEATURE_icu=OFF -DFEATURE_zstd=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_doubleconversion=OFF
)

build_qtbase() {
  fetch_qtbase_source
  local src
  src=$(find "$work/src" -maxdepth 1 -mindepth 1 -type d -name 'qt6-base-*')
  local build=$work/qtbase-build
  rm -rf "$build" "$qt_prefix"
  nice -n 10 cmake -S "$src" -B "$build" -G Ninja -Wno-dev "${qtbase_options[@]}" \
    >"$work/qtbase-configure.log" 2>&1 ||
    { tail -n 40 "$work/qtbase-configure.log"; fail "Qt's configuration failed (log: $work/qtbase-configure.log)"; }
  nice -n 10 cmake --build "$build" -j"$jobs" >"$work/qtbase-build.log" 2>&1 ||
    { tail -n 40 "$work/qtbase-build.log"; fail "Qt's build failed (log: $work/qtbase-build.log)"; }
  cmake --install "$build" >/dev/null
}

build_serialport() {
  local src=$work/qtserialport-$qt_version build=$work/qtserialport-build
  rm -rf "$src" "$build"
  tar -C "$work" -xf "$serialport_tar"
  nice -n 10 "$qt_prefix/bin/qt-cmake" -S "$src" -B "$build" -G Ninja -Wno-dev \
    -DCMAKE_BUILD_TYPE=Release -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    >"$work/qtserialport.log" 2>&1 &&
    nice -n 10 cmake --build "$build" -j"$jobs" >>"$work/qtserialport.log" 2>&1 &&
    cmake --install "$build" >>"$work/qtserialport.log" 2>&1 ||
    { tail -n 40 "$work/qtserialport.log"; fail "Qt Serial Port's build failed (log: $work/qtserialport.log)"; }
}

# Qt for Windows built by this recipe, kept beside the sources: taken only when its name is this
# cache key and its checksum the one pinned here (a checksum read from beside the archive would
# vouch for nothing); anything else is built as below.
declare -A prebuilt_sha256=(
  [qt6-windows-prefix-6.4.2+dfsg-10-gcc12-posix-r1.tar.xz]=392ce0c0d0b3265b04aec7cbd4d8e7579fb06dd3c007a5abf1645a6212301f8e
)
unpack_prebuilt_qt() {
  local name=qt6-windows-prefix-${key#qt-}.tar.xz
  local archive=$vendor_dir/$name
  [[ -f $archive ]] || return 1
  local want=${prebuilt_sha256[$name]:-}
  [[ -n $want ]] || { say "$name: no checksum pinned for it here, building instead"; return 1; }
  local got
  got=$(sha256sum "$archive" | cut -d' ' -f1)
  [[ $got == "$want" ]] || { say "$name: checksum $got is not $want, building instead"; return 1; }
  local tmp=$cache/unpack
  rm -rf "$tmp" "$qt_prefix"
  mkdir -p "$tmp"
  tar -C "$tmp" -xJf "$archive" || { rm -rf "$tmp"; say "$name does not unpack, building instead"; return 1; }
  if [[ ! -f $tmp/$key/.complete || -n $(find "$tmp" -mindepth 1 -maxdepth 1 ! -name "$key") ]]; then
    rm -rf "$tmp"
    say "$name does not hold exactly $key/, building instead"
    return 1
  fi
  mv "$tmp/$key" "$qt_prefix"
  rm -rf "$tmp"
}

# Qt SQL for the Qt above: Debian's qt6-base source configured with recipe r1's options but for
# SQL's own, of which only Qt SQL and its SQLite and PostgreSQL drivers are built and installed
# into the prefix. Qt Core is built alongside as their dependency and left out: it is the
# prefix's own, the same source with the same options (checked below by the symbols taken from it).
# - SQLite: Debian's source lacks Qt's copy of SQLite; the driver is built, as Qt builds its own,
#   on the amalgamation made from Debian's sqlite3 source, put where Qt's copy would be.
# - PostgreSQL: the driver is built against libpq cross-built from Debian's postgresql source.
#   The zip does not carry libpq.dll (a depot's server comes with its client library); the
#   line tests take it from the cache.
sql_recipe=1
sql_stamp=$qt_prefix/.complete-sql-r$sql_recipe
libpq_dir=$cache/libpq-gcc$gcc_major-r$sql_recipe
build_qtsql() {
  local w=$cache/sql-work
  rm -rf "$w"
  mkdir -p "$w"
  fetch_source "$w/qtbase" qt6-base "$qt_debian_version"
  fetch_source "$w/sqlite" sqlite3
  fetch_source "$w/pg" postgresql-15
  local qtsrc sqlitesrc pgsrc
  qtsrc=$(find "$w/qtbase" -maxdepth 1 -mindepth 1 -type d -name 'qt6-base-*')
  sqlitesrc=$(find "$w/sqlite" -maxdepth 1 -mindepth 1 -type d -name 'sqlite3-*')
  pgsrc=$(find "$w/pg" -maxdepth 1 -mindepth 1 -type d -name 'postgresql-*')

  mkdir -p "$w/sqlite-build" "$qtsrc/src/3rdparty/sqlite"
  (cd "$w/sqlite-build" && "$sqlitesrc/configure" --disable-tcl && make sqlite3.c) \
    >"$w/sqlite.log" 2>&1 ||
    { tail -n 40 "$w/sqlite.log"; fail "SQLite's amalgamation failed (log: $w/sqlite.log)"; }
  cp "$w/sqlite-build"/{sqlite3.c,sqlite3.h,sqlite3ext.h} "$qtsrc/src/3rdparty/sqlite/"

  local pgbuild=$w/pg-build pginclude=$w/pg-include
  mkdir -p "$pgbuild" "$pginclude"
  (cd "$pgbuild" && nice -n 10 "$pgsrc/configure" --host="$triple" --without-readline \
    --without-zlib --without-icu --without-openssl --without-ldap --without-gssapi &&
    nice -n 10 make -C src/interfaces/libpq -j"$jobs") >"$w/libpq.log" 2>&1 ||
    { tail -n 40 "$w/libpq.log"; fail "libpq's build failed (log: $w/libpq.log)"; }
  cp "$pgsrc/src/interfaces/libpq/libpq-fe.h" "$pgsrc/src/interfaces/libpq/libpq-events.h" \
    "$pgsrc/src/include/postgres_ext.h" "$pgbuild/src/include/pg_config_ext.h" \
    "$pgbuild/src/include/pg_config.h" "$pginclude/"

  local build=$w/qtbase-build
  nice -n 10 cmake -S "$qtsrc" -B "$build" -G Ninja -Wno-dev \
    "${qtbase_options[@]/-DFEATURE_sql=OFF/-DFEATURE_sql=ON}" \
    -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=OFF -DFEATURE_sql_psql=ON \
    -DFEATURE_sql_odbc=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF \
    -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF \
    -DPostgreSQL_INCLUDE_DIR="$pginclude" \
    -DPostgreSQL_LIBRARY="$pgbuild/src/interfaces/libpq/libpq.a" \
    >"$w/qtsql.log" 2>&1 &&
    nice -n 10 cmake --build "$build" -j"$jobs" \
      --target Sql QSQLiteDriverPlugin QPSQLDriverPlugin >>"$w/qtsql.log" 2>&1 ||
    { tail -n 40 "$w/qtsql.log"; fail "Qt SQL's build failed (log: $w/qtsql.log)"; }

  local exports taken dll missing
  exports=$(x86_64-w64-mingw32-objdump -p "$qt_prefix/bin/Qt6Core.dll" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' | sort -u)
  for dll in "$build/bin/Qt6Sql.dll" "$build"/plugins/sqldrivers/*.dll; do
    taken=$(x86_64-w64-mingw32-objdump -p "$dll" | sed -n '/DLL Name: Qt6Core.dll/,/^$/p' |
      awk 'NR > 2 && NF == 3 { print $3 }' | sort -u)
    missing=$(comm -23 <(echo "$taken") <(echo "$exports"))
    [[ -z $missing ]] || fail "$(basename "$dll") needs what the prefix's Qt Core lacks: $missing"
  done

  local part
  for part in src/sql src/plugins/sqldrivers; do
    cmake -DCMAKE_INSTALL_PREFIX="$qt_prefix" -P "$build/$part/cmake_install.cmake" >/dev/null
  done
  # Written by Qt's top-level install, which would install all of Qt Core too.
  cp "$build"/lib/cmake/Qt6Sql/{Qt6SqlDependencies.cmake,Qt6SqlPlugins.cmake} \
    "$qt_prefix/lib/cmake/Qt6Sql/"
  rm -rf "$libpq_dir"
  mkdir -p "$libpq_dir"
  cp "$pgbuild/src/interfaces/libpq/libpq.dll" "$libpq_dir/"
  rm -rf "$w"
  touch "$sql_stamp"
}

# The stamp is written last, so that an interrupted build is started again, not taken.
if [[ ! -f $qt_prefix/.complete ]] && unpack_prebuilt_qt; then
  say "Qt for Windows unpacked from $vendor_dir into $qt_prefix"
  stage_done "Qt's unpacking"
elif [[ ! -f $qt_prefix/.complete ]]; then
  say "building Qt $qt_debian_version for Windows into $qt_prefix (20 to 45 minutes on 2 cores)"
  mkdir -p "$work"
  build_qtbase
  stage_done "Qt's build"
  build_serialport
  stage_done "Qt Serial Port's build"
  rm -rf "$work"
  touch "$qt_prefix/.complete"
else
  say "Qt for Windows from the cache: $qt_prefix"
fi
if [[ ! -f $sql_stamp || ! -f $libpq_dir/libpq.dll ]]; then
  say "adding Qt SQL, its SQLite and PostgreSQL drivers to $qt_prefix (about 10 minutes on 2 cores)"
  build_qtsql
  stage_done "Qt SQL's build"
fi

if [[ ! -f $gtest_prefix/.complete ]]; then
  say "building GoogleTest $gtest_version for Windows"
  rm -rf "$gtest_prefix" "$cache/gtest-build"
  nice -n 10 cmake -S /usr/src/googletest -B "$cache/gtest-build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$gtest_prefix" -Dgtest_disable_pthreads=OFF \
    >"$cache/gtest.log" 2>&1 &&
    nice -n 10 cmake --build "$cache/gtest-build" -j"$jobs" >>"$cache/gtest.log" 2>&1 &&
    cmake --install "$cache/gtest-build" >>"$cache/gtest.log" 2>&1 ||
    { tail -n 40 "$cache/gtest.log"; fail "GoogleTest's build failed (log: $cache/gtest.log)"; }
  rm -rf "$cache/gtest-build"
  touch "$gtest_prefix/.complete"
  stage_done "GoogleTest's build"
fi

# --- 3. Quorvel ---------------------------------------------------------------------------------
export QUORVEL_WINDOWS_QT=$qt_prefix QUORVEL_WINDOWS_GTEST=$gtest_prefix
build=$root/build/windows
# For the tests on a line: quorvel-sim runs on Linux, from the Linux build (configured here when
# this script runs alone), and ptymodem.so (and for the watchdog's test hangopen.so) is preloaded
# into Wine; none is shipped.
line_args=()
if ((run_tests)); then
  [[ -f $root/build/default/CMakeCache.txt ]] || cmake --preset default >/dev/null
  cmake --build "$root/build/default" --target quorvel-sim hangopen -j"$jobs" >/dev/null
  mkdir -p "$build/host"
  cc -Wall -Wextra -O2 -shared -fPIC -o "$build/host/ptymodem.so" \
    "$root/tests/windows/ptymodem.c" -ldl
  line_args=(-DQUORVEL_HOST_SIM="$root/build/default/tools/sim/quorvel-sim"
    -DQUORVEL_PTYMODEM="$build/host/ptymodem.so"
    -DQUORVEL_HANGOPEN="$root/build/default/tests/tools/watchdog/hangopen.so"
    -DQUORVEL_LIBPQ_DIR="$libpq_dir")
  stage_done "the host's quorvel-sim and ptymodem.so"
fi
cmake --preset windows "${line_args[@]}" >/dev/null
# Starts Wine (and makes its prefix the first time) before the build lists the tests through it.
"$build/wine-run.sh" cmd /c exit
cmake --build --preset windows -j"$jobs"
stage_done "Quorvel's cross-build"

if ((run_tests)); then
  ctest --preset windows -j"$jobs"
  stage_done "the tests under Wine"
fi

zip=$build/Quorvel-windows-x86_64.zip
bash "$root/packaging/windows/pack.sh" "$build" "$qt_prefix" "$zip"
# The zip on its own: unpacked elsewhere, with no DLL folder on Wine's path, the tool starts.
check=$build/package-check
rm -rf "$check"
mkdir -p "$check"
(cd "$check" && unzip -q "$zip")
help=$(WINEPATH= WINEPREFIX=$build/wine WINEDEBUG=-all wine "$check/Quorvel/quorvelctl.exe" --help)
grep -q identify <<<"$help" || fail "quorvelctl.exe does not start from the unpacked zip"
# Qt's headings from the catalogue carried in the zip, as on Linux.
grep -q "Opções:" <<<"$help" || fail "quorvelctl.exe from the zip prints Qt's headings in English"
# The ledger's drivers in the zip: SQLite makes and reads a ledger; PostgreSQL loads once
# libpq.dll is put beside it, and says so while it is missing.
in_zip() { WINEPATH= WINEPREFIX=$build/wine WINEDEBUG=-all wine "$check/Quorvel/quorvelctl.exe" "$@"; }
in_zip history --ledger "sqlite:Z:${check//\//\\}\\ledger.sqlite" >/dev/null ||
  fail "quorvelctl.exe from the zip does not open a SQLite ledger"
[[ -f $check/ledger.sqlite ]] || fail "quorvelctl.exe from the zip made no SQLite ledger"
status=0
said=$(in_zip history --ledger postgresql://quorvel@127.0.0.1:1/quorvel 2>&1 >/dev/null) || status=$?
[[ $status == 7 && $said == *"falta a biblioteca cliente do PostgreSQL (libpq.dll"* ]] ||
  fail "quorvelctl.exe from the zip, no libpq.dll: status $status, '$said'"
rm -rf "$check"
stage_done "the zip"

# --- 4. the installer ---------------------------------------------------------------------------
setup=$build/Quorvel-setup-x86_64.exe
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
bash "$root/packaging/windows/installer.sh" "$build/package/Quorvel" "$version" "$setup"
# Installed, run and uninstalled under Wine in a prefix of its own, for the current user and for
# all users (Wine's user is an administrator): afterwards the prefix's files and the registry's
# uninstall keys are as they were.
(
  export WINEPREFIX=$build/wine-installer WINEPATH= WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
  rm -rf "$WINEPREFIX"
  wine wineboot --init >/dev/null 2>&1
  wineserver -w
  user=$(id -un)
  uninstall_keys() {
    local hive
    for hive in HKCU HKLM; do
      { wine reg query "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvel" /s 2>/dev/null || true; } | tr -d '\r'
    done
  }
  snapshot() { (cd "$WINEPREFIX/drive_c" && find . -path ./windows -prune -o -print | sort); uninstall_keys; }
  snapshot >"$build/installer-before.txt"
  for mode in CurrentUser AllUsers; do
    case $mode in
      CurrentUser) folder=$WINEPREFIX/drive_c/users/$user/AppData/Local/Programs/Quorvel
        menu=$WINEPREFIX/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/Quorvel ;;
      AllUsers) folder=$WINEPREFIX/drive_c/Program\ Files/Quorvel
        menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Quorvel ;;
    esac
    wine "$setup" /S "/$mode"
    wineserver -w
    installed=$(wine "$folder/quorvelctl.exe" --version | tr -d '\r')
    [[ $installed == "quorvelctl $version" ]] || fail "installed for $mode: quorvelctl.exe --version says '$installed'"
    [[ -f $menu/Quorvel.lnk && -f "$menu/Quorvel - linha de comando.lnk" ]] ||
      fail "installed for $mode: the Start menu's shortcuts are missing"
    uninstall_keys >"$build/installer-keys.txt"
    grep -q "DisplayVersion.*$version" "$build/installer-keys.txt" || fail "installed for $mode: not among the system's apps"
    wine "$folder/uninstall.exe" /S
    wineserver -w
    # The uninstaller runs from a copy in TEMP, which Windows removes at the next start; the empty
    # folder that held it (~nsuN.tmp) stays there, as NSIS's uninstallers leave it on Windows too.
    wine wineboot --restart >/dev/null 2>&1
    wineserver -w
    snapshot | grep -v "^\./users/$user/Temp/~nsu[A-Za-z0-9]*\.tmp\$" >"$build/installer-after.txt"
    diff -u "$build/installer-before.txt" "$build/installer-after.txt" ||
      fail "uninstalled for $mode: something was left behind (above)"
  done
  wineserver -k 2>/dev/null || true
)
stage_done "the installer"
WINEPREFIX=$build/wine wineserver -k 2>/dev/null || true
say "done in $(($(date +%s) - started)) s: $zip ($(du -h "$zip" | cut -f1)), $setup ($(du -h "$setup" | cut -f1))"
