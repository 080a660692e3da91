#!/usr/bin/env bash
# The playground page in headless Chromium: starts velnor-serve on a free
# loopback port, loads the page, types names, clicks Parse and checks the
# coloured stretches, the tip and the table; saves a screenshot.
#
#   tests/playground/run.sh BUILD_DIR
#
# playwright-core comes from npm into BUILD_DIR/playground-node (it drives
# the installed chromium and downloads no browser of its own).
set -euo pipefail
build_dir=$(cd "${1:-build/release}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
node_dir=$build_dir/playground-node
if [ ! -d "$node_dir/node_modules/playwright-core" ]; then
  mkdir -p "$node_dir"
  cp "$here/package.json" "$node_dir/package.json"
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --prefix "$node_dir" --no-audit --no-fund \
    --loglevel=error >&2
fi
NODE_PATH=$node_dir/node_modules \
  VELNOR_SERVE=$build_dir/tools/velnor-serve \
  VELNOR_SCREENSHOT=${VELNOR_SCREENSHOT:-$build_dir/playground.png} \
  node "$here/playground_test.js"
