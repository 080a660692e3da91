#!/usr/bin/env bash
# Installs the Debian packages that building, testing and training need, and nothing else.
# Idempotent: a machine that already has everything is left alone (no apt-get update).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  libpcre2-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcli11-dev
  unicode-data kanjidic edict mecab-ipadic-utf8
  python3 python3-numpy python3-pytest python3-torch libopenblas0-pthread python3-tqdm
  python3-dev python3-venv python3-pip python3-setuptools python3-wheel pybind11-dev
  python3-pandas python3-dask python3-distributed
  wamerican wngerman wfrench wspanish witalian wportuguese wpolish wswedish wdutch
  hunspell-ru hunspell-ko
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
