#!/usr/bin/env bash
# Installs the Debian packages the project needs, and nothing else.
#
#   scripts/install.sh          (or: scripts/install.sh parse)
#       what building the library and the tools needs: a compiler, CMake and
#       Ninja, pkg-config, PCRE2, OpenSSL's libcrypto (SHA-256 of the model
#       files), the tools' JSON, YAML and option libraries, and the HTTP
#       library velnor-serve is built on.
#   scripts/install.sh all
#       everything: the parse set, then what the tests, benchmarks, fuzz
#       targets, the Python and Node.js packages and the model building need.
#
# Idempotent: a machine that already has the chosen set is left alone (no
# apt-get update). What is installed is shown as apt prints it.
set -euo pipefail

set_name=${1:-parse}

parse_packages=(
  build-essential cmake ninja-build pkgconf
  libpcre2-dev libssl-dev
  nlohmann-json3-dev libcli11-dev libyaml-dev
  libcpp-httplib-dev
)

# Tests, benchmarks and fuzzing (the playground's browser test runs Debian's
# Chromium; the service's load benchmark runs wrk); the Python package and its tests; the model
# building (PyTorch, and the dictionaries the preprocessing tables come from).
other_packages=(
  git dpkg-dev
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  chromium wrk
  unicode-data kanjidic edict mecab-ipadic-utf8
  python3 python3-numpy python3-pytest python3-torch libopenblas0-pthread python3-tqdm
  python3-dev python3-venv python3-pip python3-setuptools python3-wheel pybind11-dev
  python3-pandas python3-dask python3-distributed
  wamerican wngerman wfrench wspanish witalian wportuguese wpolish wswedish wdutch
  hunspell-ru hunspell-ko
)

# The Node.js package: node, npm and node's headers (the addon is built
# against them). Debian's, unless a node is installed already: one from
# elsewhere brings its own npm and headers, and Debian's would conflict.
node_packages=()
if ! command -v node >/dev/null 2>&1; then
  node_packages=(nodejs npm libnode-dev)
elif [ ! -f "$(dirname "$(dirname "$(command -v node)")")/include/node/node_api.h" ] &&
  [ ! -f /usr/include/node/node_api.h ]; then
  node_packages=(libnode-dev)
fi

case "$set_name" in
  parse) packages=("${parse_packages[@]}") ;;
  all) packages=("${parse_packages[@]}" "${other_packages[@]}" "${node_packages[@]}") ;;
  *)
    echo "usage: scripts/install.sh [parse|all]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "== installing ${#missing[@]} Debian packages: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# apt's own lines go to standard error, so that a caller's standard output
# carries only what it prints itself (velnor-parse's records in scripts/run.sh).
$sudo apt-get update >&2
$sudo apt-get install -y --no-install-recommends "${missing[@]}" >&2
