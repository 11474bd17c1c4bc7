#!/usr/bin/env bash
# Builds the third-party libraries of the Windows program from Debian's own
# source packages with the mingw-w64 cross compiler, into one static prefix
# outside the checkout. The prefix is keyed by the source versions, the local
# source changes and the compiler, so a complete prefix is reused as it is and
# a second build costs nothing.
#
# Built: SQLite (amalgamation with FTS5), utf8proc, libFLAC, libsndfile (FLAC
# only), PortAudio (WASAPI and MME), wxWidgets (wxMSW base and core),
# GoogleTest with GMock, fmt, expat, and the nlohmann-json headers.
#
# Usage: scripts/win-deps.sh            build what is missing; the last line
#                                       printed is the prefix
#        scripts/win-deps.sh --prefix   print the prefix only, build nothing
#        scripts/win-deps.sh --check    succeed only if the prefix is complete
# Environment:
#   SV_WIN_DEPS_CACHE  where prefixes live
#                      (default ${XDG_CACHE_HOME:-~/.cache}/sorrelvox/win64-deps)
#   SV_WIN_DEPS_JOBS   parallel jobs (default: the number of cores, at most 6)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
PATCHES="$ROOT/scripts/win-deps"
TRIPLE=x86_64-w64-mingw32
CC_CROSS=$TRIPLE-gcc-posix
CXX_CROSS=$TRIPLE-g++-posix

# The source packages, pinned to what Debian 12 ships.
SOURCES=(
  sqlite3=3.40.1-2+deb12u2
  utf8proc=2.8.0-1
  flac=1.4.2+ds-2
  libsndfile=1.2.0-1+deb12u1
  portaudio19=19.6.0-1.2
  wxwidgets3.2=3.2.2+dfsg-2
  googletest=1.12.1-0.2
  fmtlib=9.1.0+ds1-2
  nlohmann-json3=3.11.2-2
  expat=2.5.0-1+deb12u2
)
# Bump when a build step below changes what it installs.
RECIPE=1

log() { echo "win-deps: $*" >&2; }
die() { log "$*"; exit 1; }

jobs_default() { local n; n="$(nproc)"; ((n > 6)) && n=6; echo "$n"; }
JOBS="${SV_WIN_DEPS_JOBS:-$(jobs_default)}"
CACHE="${SV_WIN_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/sorrelvox/win64-deps}"

key() {
  {
    printf '%s\n' "recipe $RECIPE" "${SOURCES[@]}"
    "$CXX_CROSS" --version 2>/dev/null | head -n 1
    cat "$PATCHES"/*.patch
  } | sha256sum | cut -c1-16
}

command -v "$CXX_CROSS" >/dev/null 2>&1 ||
  die "$CXX_CROSS not found (apt-get install -y g++-mingw-w64-x86-64-posix mingw-w64-tools)"
PREFIX="$CACHE/deb12-$(key)"
case "${1:-}" in
  --prefix) echo "$PREFIX"; exit 0 ;;
  --check) [[ -f "$PREFIX/.stamps/complete" ]]; exit ;;
  "") ;;
  *) die "unknown option $1" ;;
esac
if [[ -f "$PREFIX/.stamps/complete" ]]; then
  log "reusing $PREFIX"
  echo "$PREFIX"
  exit 0
fi

for tool in tclsh dpkg-source make cmake ninja; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool not found (scripts/setup.sh installs it)"
done

WORK="$PREFIX.work"
SRC="$WORK/src"
mkdir -p "$PREFIX/.stamps" "$SRC" "$WORK/build"
# One build at a time per prefix.
exec 9>"$PREFIX.lock"
flock 9
STARTED=$SECONDS

# ---- sources ---------------------------------------------------------------
# apt-get runs with a private source list and a private index, so the
# machine's own lists are never touched and nothing needs cleaning up.
fetch_sources() {
  [[ -f "$WORK/.fetched" ]] && return 0
  local apt="$WORK/apt"
  rm -rf "$apt" && mkdir -p "$apt/lists/partial" "$apt/cache" "$apt/parts"
  : >"$apt/empty.list"
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$apt/parts/debian-src.sources"
  fi
  if [[ -f /etc/apt/sources.list ]]; then
    sed -n 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$apt/parts/debian-src.list"
  fi
  local opts=(-q -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
              -o "Dir::Etc::SourceList=$apt/empty.list" -o "Dir::Etc::SourceParts=$apt/parts"
              -o APT::Sandbox::User=root)
  log "fetching Debian source packages"
  apt-get "${opts[@]}" update >&2
  (cd "$SRC" && apt-get "${opts[@]}" source "${SOURCES[@]}" >&2)
  rm -rf "$apt"
  touch "$WORK/.fetched"
}

srcdir() {  # source package name -> its unpacked folder
  local dir
  dir="$(find "$SRC" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n 1)"
  [[ -n "$dir" ]] || die "no unpacked source for $1"
  echo "$dir"
}

apply_patch() {  # folder, patch file
  if ! patch -d "$1" -p1 -N --dry-run -s <"$2" >/dev/null 2>&1; then
    patch -d "$1" -p1 -R --dry-run -s <"$2" >/dev/null 2>&1 && return 0  # applied before
    die "patch $(basename "$2") does not apply to $1"
  fi
  patch -d "$1" -p1 -N -s <"$2"
}

step() {  # name, function: runs once per prefix
  [[ -f "$PREFIX/.stamps/$1" ]] && return 0
  local start=$SECONDS
  log "building $1"
  "$2" >"$WORK/$1.log" 2>&1 || { tail -n 40 "$WORK/$1.log" >&2; die "$1 failed (log: $WORK/$1.log)"; }
  touch "$PREFIX/.stamps/$1"
  log "$1 done in $((SECONDS - start)) s"
}

cmake_cross() {  # source folder, build name, cmake options...
  local src="$1" build="$WORK/build/$2"
  shift 2
  rm -rf "$build"
  cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DSORRELVOX_WIN64_DEPS="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$build" -j "$JOBS"
  cmake --install "$build"
}

# ---- libraries ---------------------------------------------------------------
build_sqlite() {
  # Debian's tarball is the full tree: the amalgamation is generated natively.
  local src build="$WORK/build/sqlite"
  src="$(srcdir sqlite3)"
  rm -rf "$build" && mkdir -p "$build"
  (cd "$build" && "$src/configure" --disable-tcl && make -j "$JOBS" sqlite3.c)
  "$CC_CROSS" -O2 -DSQLITE_ENABLE_FTS5 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION \
    -c "$build/sqlite3.c" -o "$build/sqlite3.o"
  mkdir -p "$PREFIX/lib/pkgconfig" "$PREFIX/include"
  rm -f "$PREFIX/lib/libsqlite3.a"
  $TRIPLE-ar rcs "$PREFIX/lib/libsqlite3.a" "$build/sqlite3.o"
  cp "$build/sqlite3.h" "$build/sqlite3ext.h" "$PREFIX/include/"
  local version
  version="$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$build/sqlite3.h")"
  cat >"$PREFIX/lib/pkgconfig/sqlite3.pc" <<PC
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine (amalgamation with FTS5)
Version: $version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
PC
}

build_utf8proc() {
  cmake_cross "$(srcdir utf8proc)" utf8proc -DUTF8PROC_INSTALL=ON -DUTF8PROC_ENABLE_TESTING=OFF
  # A static utf8proc must be declared so, or every user asks for __imp_ names.
  sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DUTF8PROC_STATIC/' "$PREFIX/lib/pkgconfig/libutf8proc.pc"
  grep -q UTF8PROC_STATIC "$PREFIX/lib/pkgconfig/libutf8proc.pc"
}

build_flac() {
  local src
  src="$(srcdir flac)"
  apply_patch "$src" "$PATCHES/flac.patch"
  cmake_cross "$src" flac -DWITH_OGG=OFF -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF \
    -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
  # The CMake target says FLAC__NO_DLL; the pkg-config file must say it too.
  sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DFLAC__NO_DLL/' "$PREFIX/lib/pkgconfig/flac.pc"
}

build_sndfile() {
  local src
  src="$(srcdir libsndfile)"
  apply_patch "$src" "$PATCHES/libsndfile.patch"
  cmake_cross "$src" sndfile -DCMAKE_FIND_PACKAGE_PREFER_CONFIG=ON -DCMAKE_PREFIX_PATH="$PREFIX" \
    -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF
  grep -q '^#define HAVE_FLAC 1' "$WORK/build/sndfile/src/config.h" || { echo "FLAC codec not enabled"; return 1; }
}

build_portaudio() {
  local src build="$WORK/build/portaudio"
  src="$(srcdir portaudio19)"
  apply_patch "$src" "$PATCHES/portaudio.patch"
  touch "$src/configure"  # patched together with configure.in: no autoconf rerun
  rm -rf "$build" && cp -a "$src" "$build"
  (cd "$build" &&
    ./configure --host=$TRIPLE CC="$CC_CROSS" CXX="$CXX_CROSS" --prefix="$PREFIX" \
      --enable-static --disable-shared --with-winapi=wmme,wasapi &&
    make -j "$JOBS" && make install)
  cp "$build"/include/pa_win_*.h "$PREFIX/include/"
  grep -q wasapi "$build/Makefile" || { echo "WASAPI not configured"; return 1; }
}

build_wxwidgets() {
  local src build="$WORK/build/wxwidgets"
  src="$(srcdir wxwidgets3.2)"
  rm -rf "$build" && mkdir -p "$build"
  # Debian's +dfsg tarball drops the bundled image and compression libraries.
  (cd "$build" &&
    "$src/configure" --host=$TRIPLE CC="$CC_CROSS" CXX="$CXX_CROSS" --prefix="$PREFIX" \
      --disable-shared --with-msw --without-zlib --without-libpng --without-libjpeg \
      --without-libtiff --without-expat --without-liblzma --without-opengl \
      --with-regex=builtin --disable-html --disable-xrc --disable-aui --disable-propgrid \
      --disable-ribbon --disable-richtext --disable-stc --disable-webview --disable-mediactrl \
      --disable-webrequest --disable-svg --disable-tests --disable-precomp-headers &&
    make -j "$JOBS" && make install)
}

build_googletest() {
  cmake_cross "$(srcdir googletest)" googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

build_fmt() {
  cmake_cross "$(srcdir fmtlib)" fmt -DFMT_TEST=OFF -DFMT_DOC=OFF -DFMT_INSTALL=ON
}

build_nlohmann_json() {
  cmake_cross "$(srcdir nlohmann-json3)" nlohmann-json -DJSON_BuildTests=OFF -DJSON_Install=ON
}

build_expat() {
  local src
  src="$(srcdir expat)"
  # Debian's security fixes test XML_DTD == 1, which expat's CMake
  # configuration defines empty.
  apply_patch "$src" "$PATCHES/expat.patch"
  # Debian's tarball is the project tree: the library is in expat/.
  cmake_cross "$src/expat" expat -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF \
    -DEXPAT_BUILD_FUZZERS=OFF
  # A static expat must be declared so, or every user asks for __imp_ names.
  sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DXML_STATIC/' "$PREFIX/lib/pkgconfig/expat.pc"
  grep -q XML_STATIC "$PREFIX/lib/pkgconfig/expat.pc"
}

fetch_sources
step sqlite build_sqlite
step utf8proc build_utf8proc
step flac build_flac
step sndfile build_sndfile
step portaudio build_portaudio
step googletest build_googletest
step fmt build_fmt
step nlohmann-json build_nlohmann_json
step expat build_expat
step wxwidgets build_wxwidgets

printf '%s\n' "${SOURCES[@]}" >"$PREFIX/versions.txt"
touch "$PREFIX/.stamps/complete"
rm -rf "$WORK"
log "complete in $((SECONDS - STARTED)) s: $PREFIX"
echo "$PREFIX"
