#!/usr/bin/env bash
# Creates the project's virtual environment (it sees Debian's Python packages:
# pandas, dask, pytest, numpy) and installs the velnor package into it from
# this folder. Downloads nothing. Idempotent; the CMake build tree is kept in
# build/python so a reinstall only recompiles what changed.
#
#   python/install.sh            -> .venv/bin/python -c 'import velnor'
#   VELNOR_VENV=/path python/install.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
venv=${VELNOR_VENV:-$root/.venv}

if [ ! -x "$venv/bin/python" ]; then
  /usr/bin/python3 -m venv --system-site-packages "$venv"
fi
export VELNOR_PYTHON_BUILD_DIR=${VELNOR_PYTHON_BUILD_DIR:-$root/build/python}
"$venv/bin/python" -m pip install --quiet --no-build-isolation --no-deps --no-index \
  --no-cache-dir --disable-pip-version-check "$root/python"
