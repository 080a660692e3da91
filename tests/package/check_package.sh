#!/usr/bin/env bash
# Builds the Debian package of a build tree (for the /usr prefix), unpacks it
# into a temporary folder and checks it: its Depends were worked out and apt
# can satisfy them, it holds what a user needs, the library's file name and
# SONAME agree, and the unpacked tool parses with the unpacked library and
# models.
set -euo pipefail
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/out" \
  -D CPACK_PACKAGING_INSTALL_PREFIX=/usr >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/velnor_*.deb)

# Depends from dpkg-shlibdeps: the C and C++ runtimes, PCRE2 and libcrypto
# (OpenSSL's, for the model manifest), each with a version, and nothing apt
# cannot install.
depends=$(dpkg-deb -f "$deb" Depends)
for p in libc6 libstdc++6 libpcre2-8-0 libssl3; do
  case ", $depends," in
    *", $p ("*) ;;
    *) echo "Depends lacks $p: $depends"; exit 1 ;;
  esac
done
apt-get install -s "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }

root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/velnor-parse usr/include/velnor/velnor.h usr/include/velnor/parser.hpp \
  usr/share/velnor/models/segmenter.bin usr/share/velnor/models/sha256sums \
  usr/share/velnor/models/LICENSE.md \
  usr/share/doc/velnor/copyright usr/share/doc/velnor/README.md usr/share/doc/velnor/record.md; do
  test -e "$root/$f" || { echo "the package lacks /$f"; exit 1; }
done
test -n "$(find "$root/usr/lib" -name velnorConfig.cmake)" || { echo "no CMake package file"; exit 1; }
# Everything the install rules install is in the package (completions and the
# manual page included, where the build makes them).
cmake --install "$build_dir" --prefix "$work/installed" >/dev/null
missing=$(comm -23 <(cd "$work/installed" && find . ! -type d | sort) \
  <(cd "$root/usr" && find . ! -type d | sort))
[ -z "$missing" ] || { echo "installed but not in the package: $missing"; exit 1; }
test -n "$(find "$root/usr/lib" -name velnor.pc)" || { echo "no pkg-config file"; exit 1; }
lib=$(find "$root/usr/lib" -name 'libvelnor.so.*.*.*' -type f)
libdir=$(dirname "$lib")
soname=$(objdump -p "$lib" | awk '$1 == "SONAME" { print $2 }')
test "$(readlink "$libdir/$soname")" = "$(basename "$lib")"
grep -qx "libvelnor 4 velnor.*" <(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./shlibs) ||
  { echo "shlibs does not name SONAME libvelnor.so.4"; exit 1; }

# A C program built against the unpacked headers and library parses with the
# unpacked models.
cc -std=c11 -I"$root/usr/include" "$(dirname "$0")/../install/consumer/consumer.c" \
  -L"$libdir" -lvelnor -o "$work/consumer_c"
LD_LIBRARY_PATH="$libdir" "$work/consumer_c" "$root/usr/share/velnor/models" >/dev/null

name='Show.Name.S01E02.1080p.WEB-DL.x264-GRP'
for run in env-dir own-dir; do
  if [ $run = env-dir ]; then
    out=$(LD_LIBRARY_PATH="$libdir" VELNOR_MODEL_DIR="$root/usr/share/velnor/models" \
      "$root/usr/bin/velnor-parse" "$name")
  else
    # Without a model directory the tool finds the models installed beside it.
    out=$(env -u VELNOR_MODEL_DIR "$root/usr/bin/velnor-parse" "$name")
  fi
  case $out in
    *'"title":"Show Name"'*'"season":1'*'"episode":2'*) ;;
    *) echo "$run: unexpected record: $out"; exit 1 ;;
  esac
done
echo "package: 6 passed, 0 failed"
