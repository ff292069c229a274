#!/usr/bin/env bash
# How vornel reaches its users, checked from outside:
#   packaging.sh consumers|format|shared SOURCE_DIR WORK_DIR CXX
set -euo pipefail
mode=$1 src=$2 work=$3 cxx=$4
consumer=$src/tests/consumer
rm -rf "$work"
mkdir -p "$work"
export CXX=$cxx

fail() { echo "FAILED: $*"; exit 1; }

# Builds vornel alone and installs it into $work/prefix.
install_vornel() {
  cmake -S "$src" -B "$work/lib" -DCMAKE_BUILD_TYPE=Release "$@" >"$work/lib.log"
  cmake --build "$work/lib" -j 4 >>"$work/lib.log"
  cmake --install "$work/lib" --prefix "$work/prefix" >>"$work/lib.log"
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

case $mode in
consumers)
  install_vornel
  [[ ! -e $work/prefix/include/vornel/internal ]] || fail "internal headers were installed"
  cmake_consumer find_package -DCMAKE_PREFIX_PATH="$work/prefix"
  cmake_consumer subdirectory
  cmake_consumer fetchcontent
  export PKG_CONFIG_PATH=$(dirname "$(find "$work/prefix" -name vornel.pc)")
  [[ $(pkg-config --modversion vornel) == 0.1.0 ]] || fail "pkg-config version"
  # shellcheck disable=SC2046
  "$cxx" -std=c++17 "$consumer/main.cpp" -o "$work/pc-consumer" $(pkg-config --cflags --libs vornel)
  check_line "$work/pc-consumer" pkg-config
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

  # Including the library must stay nearly free.
  lines() { "$cxx" -std=c++17 -E -P -I "$work/prefix/include" "$1" | grep -c . || true; }
  added=$(($(lines "$consumer/include_vornel.cpp") - $(lines "$consumer/empty.cpp")))
  echo "ok: <vornel/vornel.hpp> adds $added preprocessed lines"
  ((added < 50)) || fail "<vornel/vornel.hpp> pulls in other headers"
  ;;
shared)
  install_vornel -DBUILD_SHARED_LIBS=ON
  lib=$(find "$work/prefix" -name 'libvornel.so.0.1.0')
  [[ -n $lib ]] || fail "no libvornel.so.0.1.0 installed"
  soname=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [[ $soname == libvornel.so.0 ]] || fail "SONAME is '$soname'"
  exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | c++filt | sort)
  expected=$(sort <<'SYMBOLS'
vornel::Begin(char const*, ...)
vornel::End(bool)
vornel::End(bool, char const*, ...)
vornel::Error(char const*, ...)
vornel::Info(char const*, ...)
vornel::Output
vornel::Warn(char const*, ...)
vornel::terminal::GetWindowSize(int, std::error_code&)
vornel::terminal::IsColor(int)
SYMBOLS
)
  [[ $exported == "$expected" ]] || fail "exported symbols differ:
$(diff <(echo "$expected") <(echo "$exported"))"
  echo "ok: SONAME $soname, exports:"
  echo "$exported" | sed 's/^/  /'
  cmake_consumer find_package -DCMAKE_PREFIX_PATH="$work/prefix"
  ldd "$work/find_package/consumer" | grep -q "libvornel.so.0 => $work/prefix" || fail "not linked to the shared library"
  ;;
*) fail "unknown mode $mode" ;;
esac
