#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds a small consumer against
# it with find_package and with pkg-config, and runs both on the installed
# models (or on a model directory given as $2 when none are shipped yet).
set -euo pipefail
build_dir=$1
models_override=${2:-}
source_dir=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
models="$work/prefix/share/velnor/models"
if [ ! -f "$models/segmenter.bin" ] && [ -n "$models_override" ]; then models=$models_override; fi

cmake -S "$source_dir/consumer" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >/dev/null
LD_LIBRARY_PATH="$work/prefix/lib" "$work/build/consumer_cpp" "$models"
LD_LIBRARY_PATH="$work/prefix/lib" "$work/build/consumer_c" "$models"

export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
cc -std=c11 "$source_dir/consumer/consumer.c" $(pkg-config --cflags --libs velnor) -o "$work/pc_consumer"
LD_LIBRARY_PATH="$work/prefix/lib" "$work/pc_consumer" "$models"
test -x "$work/prefix/bin/velnor-parse"
# The completions and the manual page go where bash-completion, zsh, fish
# and man look for them.
for f in share/bash-completion/completions/velnor-parse share/zsh/vendor-completions/_velnor-parse \
  share/fish/vendor_completions.d/velnor-parse.fish share/man/man1/velnor-parse.1; do
  test -s "$work/prefix/$f" || { echo "not installed: $f"; exit 1; }
done
# The service, when this build has it, is installed beside the tool.
if [ -x "$build_dir/tools/velnor-serve" ]; then test -x "$work/prefix/bin/velnor-serve"; fi
passed=4

# The library file is named after its SONAME (the ABI version) and the
# release; the development link points at the SONAME.
lib=$(find "$work/prefix" -name 'libvelnor.so.*.*.*' -type f)
soname=$(objdump -p "$lib" | awk '$1 == "SONAME" { print $2 }')
case "$(basename "$lib")" in
  "$soname".*) ;;
  *) echo "library file $(basename "$lib") does not start with its SONAME $soname"; exit 1 ;;
esac
test "$(readlink "$(dirname "$lib")/libvelnor.so")" = "$soname"

# The version check of a 0.x release: a request for this minor series is met,
# one for an earlier or a later minor series is not.
version=$(sed -n 's/^Version: //p' "$work/prefix/lib/pkgconfig/velnor.pc")
minor=$(echo "$version" | cut -d. -f2)
for request in "0.$minor:yes" "0.$((minor + 1)):no" "0.$((minor - 1)):no"; do
  mkdir -p "$work/version"
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(v C)\nfind_package(velnor %s QUIET)\nmessage(STATUS "found=${velnor_FOUND}")\n' \
    "${request%%:*}" > "$work/version/CMakeLists.txt"
  found=$(cmake -S "$work/version" -B "$work/version/build" -DCMAKE_PREFIX_PATH="$work/prefix" |
    sed -n 's/^-- found=//p')
  rm -rf "$work/version"
  case "${request##*:}:$found" in
    yes:1 | no:0) ;;
    *) echo "find_package(velnor ${request%%:*}) against $version gave found=$found"; exit 1 ;;
  esac
done
passed=$((passed + 2))
# The model files are never installed without their licences and attribution.
installed_models="$work/prefix/share/velnor/models"
test -f "$installed_models/LICENSE.md" && test -f "$installed_models/README.md"
grep -q 'Electronic Dictionary Research and Development' "$installed_models/LICENSE.md"
test -f "$work/prefix/share/doc/velnor/LICENSE"

# The shipped models are installed with their SHA-256 manifest, which matches
# them, and the installed tool loads them verified (no warning); a damaged copy
# is refused, naming the file.
if [ -f "$installed_models/segmenter.bin" ]; then
  test -f "$installed_models/sha256sums"
  (cd "$installed_models" && sha256sum --check --quiet --strict sha256sums)
  for f in segmenter.bin character_map.bin chinese_japanese.bin transliteration_japanese.bin \
    transliteration_chinese.bin; do
    grep -q "  $f\$" "$installed_models/sha256sums"
  done
  warnings=$(LD_LIBRARY_PATH="$work/prefix/lib" "$work/prefix/bin/velnor-parse" \
    --model "$installed_models" Show.S01E01 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then echo "installed models: $warnings"; exit 1; fi
  damaged="$work/damaged"
  cp -r "$installed_models" "$damaged"
  printf '\001' | dd of="$damaged/chinese_japanese.bin" bs=1 seek=100 conv=notrunc status=none
  if message=$(LD_LIBRARY_PATH="$work/prefix/lib" "$work/prefix/bin/velnor-parse" \
    --model "$damaged" Show.S01E01 2>&1 >/dev/null); then
    echo "a damaged model file was loaded"; exit 1
  fi
  case $message in
    *"$damaged/chinese_japanese.bin does not match its SHA-256 digest"*) ;;
    *) echo "damaged model file: $message"; exit 1 ;;
  esac
  passed=$((passed + 2))
fi

# Without a directory the library reads the models installed beside it.
if [ -f "$work/prefix/share/velnor/models/segmenter.bin" ]; then
  found=$(env -u VELNOR_MODEL_DIR LD_LIBRARY_PATH="$work/prefix/lib" "$work/build/consumer_cpp" -)
  case $found in
    "models=$work/prefix/share/velnor/models"*) ;;
    *) echo "default model directory: $found"; exit 1 ;;
  esac
  env -u VELNOR_MODEL_DIR LD_LIBRARY_PATH="$work/prefix/lib" "$work/pc_consumer" -
  passed=$((passed + 2))
fi
echo "install: $passed passed, 0 failed"
