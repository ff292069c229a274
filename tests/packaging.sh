#!/usr/bin/env bash
# How vornel reaches its users, checked from outside:
#   packaging.sh consumers|format|shared|embed|c|release SOURCE_DIR WORK_DIR CXX
set -euo pipefail
mode=$1 src=$2 work=$3 cxx=$4
consumer=$src/tests/consumer
rm -rf "$work"
mkdir -p "$work"
export CXX=$cxx
case $cxx in *clang++*) cc=${cxx%++} ;; *g++*) cc=${cxx%++}cc ;; *) cc=cc ;; esac
command -v "$cc" >/dev/null || cc=cc
export CC=$cc
version=$(sed -n "s/^#define VORNEL_VERSION_[A-Z]* \([0-9]*\)$/\1/p" "$src/version.h" | paste -sd.)

fail() { echo "FAILED: $*"; exit 1; }

# Builds vornel alone and installs it into $work/prefix (or $PREFIX).
install_vornel() {
  local prefix=${PREFIX:-$work/prefix}
  cmake -S "$src" -B "$work/lib" -DCMAKE_BUILD_TYPE=Release -DVORNEL_BUILD_TESTS=OFF "$@" >"$work/lib.log"
  cmake --build "$work/lib" -j 4 >>"$work/lib.log"
  cmake --install "$work/lib" --prefix "$prefix" >>"$work/lib.log"
}

# Runs a consumer and checks its line (a pipe, so no colour).
check_line() {
  local got
  got=$("$1")
  [[ $got == " * consumer via $2, colour 0" ]] || fail "$2 consumer printed '$got'"
  echo "ok: $2 consumer printed '$got'"
}

# Configures, builds and runs the CMake consumer in one of its ways.
cmake_consumer() {
  local how=$1
  shift
  cmake -S "$consumer" -B "$work/$how" -DHOW="$how" -DVORNEL_SOURCE_DIR="$src" "$@" \
    >"$work/$how.log" || { cat "$work/$how.log"; fail "configuring the $how consumer"; }
  cmake --build "$work/$how" >>"$work/$how.log" || { cat "$work/$how.log"; fail "building the $how consumer"; }
  check_line "$work/$how/consumer" "$how"
}

# The C consumer's bytes on a pipe.
check_c() {
  local got expected
  got=$("$1" | od -An -c | tr -s ' \n' ' ')
  expected=$(printf '%s\n' " * from C, 100%" " * a step ..." " * it failed: no data" \
    "$(printf '%59s')"" [ !! ]" " [ ok ]" $' \033[33m*\033[0m coloured' " * fd 1, colour 0" |
    od -An -c | tr -s ' \n' ' ')
  [[ $got == "$expected" ]] || fail "$2: the C consumer wrote $got"
  echo "ok: $2 C consumer wrote the expected bytes"
}

# Lists the vornel symbols a shared object exports.
exported_vornel() { nm -D --defined-only "$1" | awk '{print $3}' | c++filt | grep -i vornel || true; }

case $mode in
consumers)
  install_vornel
  [[ ! -e $work/prefix/include/vornel/internal ]] || fail "internal headers were installed"
  for f in bin/vornel include/vornel/vornel.h include/vornel/export.h share/man/man1/vornel.1.gz; do
    [[ -e $work/prefix/$f ]] || fail "$f was not installed"
  done
  [[ $("$work/prefix/bin/vornel" --version) == "vornel $version" ]] || fail "vornel --version"
  cmake_consumer find_package -DCMAKE_PREFIX_PATH="$work/prefix"
  cmake_consumer subdirectory
  cmake_consumer fetchcontent
  export PKG_CONFIG_PATH=$(dirname "$(find "$work/prefix" -name vornel.pc)")
  [[ $(pkg-config --modversion vornel) == "$version" ]] || fail "pkg-config version"
  # shellcheck disable=SC2046
  "$cxx" -std=c++17 "$consumer/main.cpp" -o "$work/pc-consumer" $(pkg-config --cflags --libs vornel)
  check_line "$work/pc-consumer" pkg-config

  # 0.y releases are not compatible with each other.
  minor=${version%.*}
  next=${minor%.*}.$((${minor#*.} + 1))
  prev=${minor%.*}.$((${minor#*.} - 1))
  mkdir -p "$work/version"
  for want in "$minor:0" "$prev:1" "$next:1"; do
    cat >"$work/version/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(version NONE)
find_package(vornel ${want%:*} CONFIG REQUIRED PATHS "$work/prefix" NO_DEFAULT_PATH)
CMAKE
    rc=0
    rm -rf "$work/version/build"
    cmake -S "$work/version" -B "$work/version/build" >/dev/null 2>&1 || rc=1
    [[ $rc == "${want#*:}" ]] || fail "find_package(vornel ${want%:*}) against $version"
  done
  echo "ok: find_package accepts $minor and refuses $prev and $next"
  ;;
c)
  install_vornel
  export PKG_CONFIG_PATH=$(dirname "$(find "$work/prefix" -name vornel.pc)")
  flags=(-std=c99 -Wall -Wextra -Wpedantic -Werror)
  # shellcheck disable=SC2046
  "$cc" "${flags[@]}" "$consumer/c/main.c" -o "$work/c-static" $(pkg-config --cflags --libs vornel)
  check_c "$work/c-static" "pkg-config, static"
  cmake -S "$consumer/c" -B "$work/c-cmake" -DCMAKE_PREFIX_PATH="$work/prefix" \
    -DCMAKE_C_FLAGS="${flags[*]}" >"$work/c-cmake.log" || { cat "$work/c-cmake.log"; fail "C-only CMake project"; }
  cmake --build "$work/c-cmake" >>"$work/c-cmake.log" || { cat "$work/c-cmake.log"; fail "C-only CMake build"; }
  check_c "$work/c-cmake/c_consumer" "find_package in a C-only project"
  if "$cc" "${flags[@]}" -fsyntax-only $(pkg-config --cflags vornel) "$consumer/c/bad_format.c" 2>"$work/bad-c.log"; then
    fail "a mismatched format compiled in C"
  fi
  grep -q "format" "$work/bad-c.log" || { cat "$work/bad-c.log"; fail "C failed for another reason"; }
  echo "ok: a mismatched format is a compile error in C"

  rm -rf "$work/lib" "$work/prefix"
  install_vornel -DBUILD_SHARED_LIBS=ON
  # shellcheck disable=SC2046
  "$cc" "${flags[@]}" "$consumer/c/main.c" -o "$work/c-shared" $(pkg-config --cflags --libs vornel) \
    -Wl,-rpath,"$(pkg-config --variable=libdir vornel)"
  check_c "$work/c-shared" "pkg-config, shared"
  ;;
format)
  install_vornel
  flags=(-std=c++17 -fsyntax-only -Wall -Werror=format -I "$work/prefix/include")
  "$cxx" "${flags[@]}" "$consumer/good_format.cpp" || fail "a correct call did not compile"
  if "$cxx" "${flags[@]}" "$consumer/bad_format.cpp" 2>"$work/bad.log"; then
    fail "a mismatched format compiled"
  fi
  grep -Eq -- "-Werror=format|-Wformat" "$work/bad.log" || { cat "$work/bad.log"; fail "failed for another reason"; }
  echo "ok: a mismatched format is a compile error, a correct one compiles"

  # End's status is a bool, checked with no warning flags at all.
  for compiler in g++ clang++; do
    command -v $compiler >/dev/null || continue
    plain=(-std=c++17 -fsyntax-only -I "$work/prefix/include")
    $compiler "${plain[@]}" "$consumer/end_misuse.cpp" || fail "$compiler: correct End calls did not compile"
    for misuse in 1 2 3 4; do
      if $compiler "${plain[@]}" -DMISUSE=$misuse "$consumer/end_misuse.cpp" 2>/dev/null; then
        fail "$compiler: End misuse $misuse compiled"
      fi
    done
    echo "ok: $compiler refuses End with a text or an int status"
  done

  # Including the library must stay nearly free: <cstdarg> and no more.
  lines() { "$cxx" -std=c++17 -E -P -I "$work/prefix/include" "$1" | grep -c . || true; }
  added=$(($(lines "$consumer/include_vornel.cpp") - $(lines "$consumer/empty.cpp")))
  echo "ok: <vornel/vornel.hpp> adds $added preprocessed lines"
  ((added < 150)) || fail "<vornel/vornel.hpp> pulls in other headers"
  ;;
shared)
  install_vornel -DBUILD_SHARED_LIBS=ON
  lib=$(find "$work/prefix" -name "libvornel.so.$version")
  [[ -n $lib ]] || fail "no libvornel.so.$version installed"
  soname=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [[ $soname == "libvornel.so.${version%.*}" ]] || fail "SONAME is '$soname'"
  exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | c++filt | sort)
  expected=$(sort <<'SYMBOLS'
vornel::Begin(char const*, ...)
vornel::End(bool)
vornel::End(bool, char const*, ...)
vornel::Error(char const*, ...)
vornel::Info(char const*, ...)
vornel::Output
vornel::SetColorMode(vornel::ColorMode)
vornel::Step::Fail()
vornel::Step::Fail(char const*, ...)
vornel::Step::Ok()
vornel::Step::Step(char const*, ...)
vornel::Step::Step(char const*, ...)
vornel::Step::~Step()
vornel::Step::~Step()
vornel::Version()
vornel::VBegin(char const*, __va_list_tag*)
vornel::VEnd(bool, char const*, __va_list_tag*)
vornel::VError(char const*, __va_list_tag*)
vornel::VInfo(char const*, __va_list_tag*)
vornel::VWarn(char const*, __va_list_tag*)
vornel::Warn(char const*, ...)
vornel::terminal::GetWindowSize(int, std::error_code&)
vornel::terminal::IsColor(int)
vornel_begin
vornel_end
vornel_error
vornel_info
vornel_is_color
vornel_output
vornel_set_color_mode
vornel_set_output
vornel_version
vornel_warn
SYMBOLS
)
  [[ $exported == "$expected" ]] || fail "exported symbols differ:
$(diff <(echo "$expected") <(echo "$exported"))"
  echo "ok: SONAME $soname, exports:"
  echo "$exported" | sed 's/^/  /'
  cmake_consumer find_package -DCMAKE_PREFIX_PATH="$work/prefix"
  # grep the captured text: with pipefail, grep -q quitting early could
  # kill ldd with SIGPIPE and fail the test.
  linked=$(ldd "$work/find_package/consumer")
  [[ $linked == *"libvornel.so.${version%.*} => $work/prefix"* ]] || fail "not linked to the shared library"
  ;;
release)
  # The README's install, as written, into a prefix of its own.
  cmake -S "$src" -B "$work/release" -DCMAKE_BUILD_TYPE=Release -DVORNEL_BUILD_TESTS=OFF \
    -DVORNEL_BUILD_DEMO=OFF >"$work/release.log"
  cmake --build "$work/release" -j 4 >>"$work/release.log"
  cmake --install "$work/release" --strip --prefix "$work/local" >>"$work/release.log"
  wanted=(bin/vornel share/man/man1/vornel.1.gz include/vornel/vornel.hpp include/vornel/vornel.h
    include/vornel/version.h lib/pkgconfig/vornel.pc lib/cmake/vornel/vornelConfig.cmake
    share/bash-completion/completions/vornel share/zsh/site-functions/_vornel
    share/fish/vendor_completions.d/vornel.fish)
  for f in "${wanted[@]}"; do
    [[ -e $work/local/$f ]] || fail "$f was not installed"
  done
  info=$(file "$work/local/bin/vornel")
  [[ $info == *stripped* && $info != *"not stripped"* ]] || fail "the command is not stripped: $info"
  needed=$(readelf -d "$work/local/bin/vornel")
  [[ $needed != *libstdc++* ]] || fail "the command needs the C++ runtime"
  echo "ok: the release install holds ${#wanted[@]} files, the command stripped and without libstdc++"
  # Everything the install wrote is in its manifest: removing by it leaves
  # no file behind.
  grep -qx "$work/local/lib/pkgconfig/vornel.pc" "$work/release/install_manifest.txt" ||
    fail "vornel.pc is not in install_manifest.txt"
  xargs rm -f <"$work/release/install_manifest.txt"
  left=$(find "$work/local" -type f -o -type l)
  [[ -z $left ]] || fail "an uninstall by the manifest left: $left"
  cmake --install "$work/release" --strip --prefix "$work/local" >>"$work/release.log"
  echo "ok: an uninstall by install_manifest.txt leaves no file"

  # Packages, from a build for /usr as the package preset makes it: the
  # command in vornel, the library in libvornel-dev, under the multiarch
  # directory; the tarball one tree with the prefix's own layout.
  cmake -S "$src" -B "$work/package" -DCMAKE_BUILD_TYPE=Release -DVORNEL_BUILD_TESTS=OFF \
    -DVORNEL_BUILD_DEMO=OFF -DCMAKE_INSTALL_PREFIX=/usr -DVORNEL_HARDEN=ON >"$work/package.log"
  cmake --build "$work/package" -j 4 >>"$work/package.log"
  (cd "$work/package" && cpack -G TGZ >/dev/null && cpack -G DEB >/dev/null) || fail "cpack"
  multiarch=$(gcc -print-multiarch 2>/dev/null || true)
  lib=./usr/lib${multiarch:+/$multiarch}
  deb=$(ls "$work/package"/vornel_*.deb)
  dev=$(ls "$work/package"/libvornel-dev_*.deb)
  contents=$(dpkg-deb -c "$deb")
  for f in ./usr/bin/vornel ./usr/share/man/man1/vornel.1.gz \
    ./usr/share/bash-completion/completions/vornel ./usr/share/zsh/vendor-completions/_vornel \
    ./usr/share/fish/vendor_completions.d/vornel.fish ./usr/share/doc/vornel/copyright \
    ./usr/share/doc/vornel/changelog.gz; do
    [[ $contents == *" $f"* ]] || fail "the vornel .deb lacks $f"
  done
  [[ $contents != *include/* && $contents != *.a* && $contents != *pkgconfig* ]] ||
    fail "the vornel .deb holds what libvornel-dev should"
  devContents=$(dpkg-deb -c "$dev")
  for f in ./usr/include/vornel/vornel.hpp ./usr/include/vornel/vornel.h $lib/libvornel.a \
    $lib/pkgconfig/vornel.pc $lib/cmake/vornel/vornelConfig.cmake \
    ./usr/share/doc/libvornel-dev/copyright ./usr/share/doc/libvornel-dev/changelog.gz; do
    [[ $devContents == *" $f"* ]] || fail "the libvornel-dev .deb lacks $f"
  done
  [[ $devContents != *usr/bin/* ]] || fail "libvornel-dev holds the command"
  # The packaged command: Debian's full hardening, and no .comment.
  dpkg-deb -x "$deb" "$work/deb"
  bin=$work/deb/usr/bin/vornel
  dynamic=$(readelf -dW "$bin")
  [[ $dynamic == *"Flags: NOW PIE"* || $dynamic == *"Flags: PIE NOW"* ]] ||
    fail "the packaged command is not PIE with -z now"
  [[ $(readelf -lW "$bin") == *GNU_RELRO* ]] || fail "the packaged command has no -z relro"
  symbols=$(nm -D "$bin")
  [[ $symbols == *_chk@* && $symbols == *__stack_chk_fail@* ]] ||
    fail "the packaged command is not fortified and stack-protected"
  [[ $(readelf -SW "$bin") != *.comment* ]] || fail "the packaged command keeps .comment"
  # Beside the packages, the one static file.
  static=$work/package/vornel-$version-linux-$(uname -m)
  [[ -x $static && $("$static" --version) == "vornel $version" ]] || fail "no static command: $static"
  echo "ok: the packaged command is hardened, and the static $(basename "$static") is there"
  depends=$(dpkg-deb -f "$deb" Depends)
  [[ $depends == libc6* && $depends != *libstdc* ]] || fail "the .deb depends on '$depends'"
  [[ $(dpkg-deb --fsys-tarfile "$deb" | tar xO ./usr/share/doc/vornel/changelog.gz | zcat) == "vornel ("* ]] ||
    fail "the changelog is not in Debian's form"
  tgz=$(tar tzf "$work/package"/vornel-*.tar.gz)
  # Named for the system and the machine, as uname -m prints it.
  arch=$(uname -m)
  top=vornel-$version-linux-$arch
  [[ -e $work/package/$top.tar.gz ]] || fail "no $top.tar.gz: $(ls "$work/package")"
  [[ $tgz == *$top/bin/vornel* && $tgz == *$top/lib*/pkgconfig/vornel.pc* && $tgz != *$top/usr/* ]] ||
    fail "the .tar.gz is not one tree with the command and vornel.pc"
  # Unpacked anywhere, the tarball's tree is used in place.
  mkdir -p "$work/unpacked" && tar xzf "$work/package"/vornel-*.tar.gz -C "$work/unpacked"
  tree=$(ls -d "$work/unpacked"/vornel-*)
  [[ $("$tree/bin/vornel" --version) == vornel* ]] || fail "the unpacked command does not run"
  if command -v pkg-config >/dev/null; then
    cflags=$(PKG_CONFIG_PATH=$(dirname "$(find "$tree" -name vornel.pc)") pkg-config --cflags vornel)
    read -r cflags <<<"$cflags"
    [[ $(realpath -m "${cflags#-I}") == "$(realpath "$tree/include")" ]] ||
      fail "the unpacked vornel.pc points at '$cflags'"
  fi
  echo "ok: $(basename "$deb") (Depends: $depends), $(basename "$dev") and the .tar.gz hold what they should"
  if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$deb" "$dev" || fail "lintian reports an error or a warning"
    echo "ok: lintian reports no error and no warning"
  else
    echo "SKIPPED: lintian is not installed; the packages were not checked by it"
  fi

  # Without GoogleTest, tests on: one line says what is missing.
  if cmake -S "$src" -B "$work/nogtest" -DVORNEL_BUILD_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    >"$work/nogtest.log" 2>&1; then
    fail "configured the tests without GoogleTest"
  fi
  grep -q "needs GoogleTest (Debian: libgtest-dev)" "$work/nogtest.log" || { cat "$work/nogtest.log"; fail "no word of GoogleTest"; }
  echo "ok: without GoogleTest the tests say what is missing"

  ;;
embed)
  # A static vornel inside a shared plugin exports nothing of its own.
  cmake -S "$consumer/plugin" -B "$work/sub" -DVORNEL_SOURCE_DIR="$src" >"$work/sub.log" &&
    cmake --build "$work/sub" >>"$work/sub.log" || { cat "$work/sub.log"; fail "static vornel in a plugin (subdirectory)"; }
  [[ -z $(exported_vornel "$work/sub/libplugin.so") ]] || fail "the plugin exports $(exported_vornel "$work/sub/libplugin.so")"
  [[ $("$work/sub/host") == " * from a plugin" ]] || fail "the plugin's host"
  echo "ok: a static vornel links into a SHARED plugin through add_subdirectory and stays hidden"

  install_vornel
  cmake -S "$consumer/plugin" -B "$work/pkg" -DHOW=find_package -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/pkg.log" &&
    cmake --build "$work/pkg" >>"$work/pkg.log" || { cat "$work/pkg.log"; fail "static vornel in a plugin (find_package)"; }
  [[ -z $(exported_vornel "$work/pkg/libplugin.so") ]] || fail "the plugin exports $(exported_vornel "$work/pkg/libplugin.so")"
  echo "ok: the same through the installed package"

  # A shared subproject is installed with its parent, which then runs.
  cmake -S "$consumer/plugin" -B "$work/shared-sub" -DVORNEL_SOURCE_DIR="$src" -DBUILD_SHARED_LIBS=ON \
    >"$work/shared-sub.log" && cmake --build "$work/shared-sub" >>"$work/shared-sub.log" &&
    cmake --install "$work/shared-sub" --prefix "$work/parent" >>"$work/shared-sub.log" ||
    { cat "$work/shared-sub.log"; fail "a shared subproject"; }
  [[ $("$work/parent/bin/host") == " * from a plugin" ]] || fail "the parent's installed program did not run"
  [[ ! -e $work/parent/include/vornel ]] || fail "a subproject installed its headers"
  echo "ok: a shared subproject is installed with its parent, and its program runs from the prefix"

  # Components: Runtime is the shared library (and the command), Development the rest.
  cmake -S "$src" -B "$work/comp" -DCMAKE_BUILD_TYPE=Release -DVORNEL_BUILD_TESTS=OFF -DBUILD_SHARED_LIBS=ON >/dev/null
  cmake --build "$work/comp" -j 4 >/dev/null
  cmake --install "$work/comp" --prefix "$work/runtime" --component Runtime >/dev/null
  cmake --install "$work/comp" --prefix "$work/devel" --component Development >/dev/null
  runtime=$(cd "$work/runtime" && find . -type f -o -type l | sort | tr '\n' ' ')
  devel=$(cd "$work/devel" && find . -type f -o -type l | sort | tr '\n' ' ')
  [[ $runtime == *"libvornel.so.$version "* && $runtime != *include* && $runtime != *"libvornel.so "* ]] ||
    fail "Runtime holds: $runtime"
  for f in include/vornel/vornel.hpp "libvornel.so " vornelConfig.cmake vornel.pc; do
    [[ $devel == *"$f"* ]] || fail "Development lacks $f: $devel"
  done
  [[ $devel != *"libvornel.so.$version"* ]] || fail "Development holds the shared library"
  echo "ok: components Runtime ($runtime) and Development"

  # Installed into /usr, the .pc file names no system directory.
  DESTDIR=$work/root cmake --install "$work/comp" --prefix /usr --component Development >/dev/null
  pc=$(find "$work/root" -name vornel.pc)
  grep -q '^Libs: -lvornel$' "$pc" && grep -q '^Cflags: *$' "$pc" || { cat "$pc"; fail "vornel.pc in /usr"; }
  echo "ok: vornel.pc for /usr: $(grep -E '^(Libs|Cflags):' "$pc" | tr '\n' ' ')"
  ;;
*) fail "unknown mode $mode" ;;
esac
