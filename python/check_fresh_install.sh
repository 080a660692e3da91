#!/usr/bin/env bash
# Installs the package as a user would, without python/install.sh: a new
# virtual environment from Debian's Python with its system packages, then
# `pip install --no-build-isolation ./python`, then the package's tests run
# against that install. Downloads nothing. The environment lives in a
# temporary folder, removed at the end; pip's build files stay in the
# git-ignored python/build.
#
#   python/check_fresh_install.sh    # the tests need the project built (velnor-parse)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
venv=$(mktemp -d)/venv
trap 'rm -rf "$(dirname "$venv")"' EXIT

/usr/bin/python3 -m venv --system-site-packages "$venv"
(cd "$root" && "$venv/bin/pip" install --no-build-isolation ./python)
# From the tests' folder, so that the installed package is the one imported.
cd "$root/python/tests"
VELNOR_BUILD_DIR=${VELNOR_BUILD_DIR:-$root/build/release} \
  "$venv/bin/python" -m pytest -q -p no:cacheprovider .
