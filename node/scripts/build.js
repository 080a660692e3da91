#!/usr/bin/env node
// Builds the native addon (build/velnor.node) with CMake against the headers
// of the node that runs this script and of node-addon-api, and puts the model
// files beside the package. Downloads nothing: npm runs it as the package's
// install step once node-addon-api is installed.
//
// Environment:
//   VELNOR_NODE_BUILD_DIR   the CMake build tree (default: build/cmake here)
//   VELNOR_BUILD_JOBS       compile jobs (default: up to 4)
//   VELNOR_NODE_INCLUDE_DIR the folder holding node_api.h, when it is not
//                           where this node is installed
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const packageDir = path.resolve(__dirname, '..');

function fail(message) {
  process.stderr.write(`velnor: ${message}\n`);
  process.exit(1);
}

// The velnor project: the repository this folder sits in, or the copy that
// `npm pack` put into vendor/.
function sourceDir() {
  for (const dir of [path.join(packageDir, 'vendor', 'velnor'), path.join(packageDir, '..')]) {
    if (fs.existsSync(path.join(dir, 'include', 'velnor', 'parser.hpp')) &&
        fs.existsSync(path.join(dir, 'CMakeLists.txt'))) {
      return dir;
    }
  }
  fail('the velnor sources are missing (neither vendor/velnor nor the parent folder holds them)');
}

function nodeIncludeDir() {
  const prefix = path.dirname(path.dirname(process.execPath));
  const candidates = [
    process.env.VELNOR_NODE_INCLUDE_DIR,
    path.join(prefix, 'include', 'node'),
    '/usr/include/node',
    '/usr/include/nodejs',
    '/usr/local/include/node',
  ].filter(Boolean);
  for (const dir of candidates) {
    if (fs.existsSync(path.join(dir, 'node_api.h'))) return dir;
  }
  fail(`no Node-API headers (node_api.h) in ${candidates.join(', ')}; ` +
       'install the headers of this node (Debian: libnode-dev) or set VELNOR_NODE_INCLUDE_DIR');
}

function addonApiDir() {
  try {
    return require('node-addon-api').include_dir;
  } catch {
    fail('node-addon-api is not installed (npm install installs it first)');
  }
}

function run(command, args) {
  const result = spawnSync(command, args, { stdio: 'inherit' });
  if (result.error) fail(`cannot run ${command}: ${result.error.message}`);
  if (result.status !== 0) fail(`${command} ${args.join(' ')} failed`);
}

function has(command) {
  return spawnSync(command, ['--version'], { stdio: 'ignore' }).status === 0;
}

// The model files and their licence, unless the package already has them
// (a packed package carries them).
function copyModels(source) {
  const target = path.join(packageDir, 'models');
  const from = path.join(source, 'models');
  if (!fs.existsSync(from)) return;
  fs.mkdirSync(target, { recursive: true });
  for (const name of fs.readdirSync(from)) {
    if (!/\.bin$|^LICENSE|^README\.md$/.test(name)) continue;
    const src = path.join(from, name);
    const dst = path.join(target, name);
    const a = fs.statSync(src);
    const b = fs.existsSync(dst) ? fs.statSync(dst) : null;
    if (!b || b.size !== a.size || b.mtimeMs < a.mtimeMs) fs.copyFileSync(src, dst);
  }
}

function main() {
  const source = sourceDir();
  if (!has('cmake')) fail('cmake is missing (Debian: cmake)');
  const buildDir = path.resolve(process.env.VELNOR_NODE_BUILD_DIR || path.join(packageDir, 'build', 'cmake'));
  const outputDir = path.join(packageDir, 'build');
  const jobs = process.env.VELNOR_BUILD_JOBS || String(Math.min(4, os.availableParallelism?.() ?? os.cpus().length));
  const configure = ['-S', packageDir, '-B', buildDir, '-DCMAKE_BUILD_TYPE=Release',
    `-DNODE_INCLUDE_DIR=${nodeIncludeDir()}`, `-DNODE_ADDON_API_DIR=${addonApiDir()}`,
    `-DVELNOR_SOURCE_DIR=${source}`, `-DVELNOR_NODE_OUTPUT_DIR=${outputDir}`];
  if (!fs.existsSync(path.join(buildDir, 'CMakeCache.txt')) && has('ninja')) {
    configure.push('-G', 'Ninja');
  }
  process.stderr.write(`velnor: building the addon in ${buildDir}\n`);
  run('cmake', configure);
  run('cmake', ['--build', buildDir, '--target', 'velnor_node', '-j', jobs]);
  copyModels(source);
  if (!fs.existsSync(path.join(outputDir, 'velnor.node'))) fail(`the addon was not built in ${outputDir}`);
}

main();
