#!/usr/bin/env bash
# Installs the package as a user would, without python/install.sh: a source
# distribution made from this folder and unpacked in a temporary folder away
# from the clone, a new virtual environment from Debian's Python with its
# system packages, `pip install --no-build-isolation` of the unpacked source,
# then the package's tests run against that install. Downloads nothing. The
# temporary folder is removed at the end.
#
#   python/check_fresh_install.sh    # the tests need the project built (velnor-parse)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
venv=$(mktemp -d)/venv
trap 'rm -rf "$(dirname "$venv")"' EXIT

/usr/bin/python3 -m venv --system-site-packages "$venv"
dist=$(dirname "$venv")/dist
(cd "$root/python" && /usr/bin/python3 -c 'import build_backend, sys; build_backend.build_sdist(sys.argv[1])' "$dist")
tar -xzf "$dist"/velnor-*.tar.gz -C "$dist"
"$venv/bin/pip" install --no-build-isolation "$dist"/velnor-*/
# From the tests' folder, so that the installed package is the one imported.
cd "$root/python/tests"
VELNOR_BUILD_DIR=${VELNOR_BUILD_DIR:-$root/build/release} \
  "$venv/bin/python" -m pytest -q -p no:cacheprovider .
