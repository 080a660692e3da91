#!/usr/bin/env node
// Run by `npm pack` (prepack): copies what the install step builds from into
// the package, so that the tarball builds on its own: the library's sources
// (vendor/velnor), the model files with their licence (models/) and the
// project's licence.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const packageDir = path.resolve(__dirname, '..');
const root = path.join(packageDir, '..');
const vendor = path.join(packageDir, 'vendor', 'velnor');

if (!fs.existsSync(path.join(root, 'include', 'velnor', 'parser.hpp'))) {
  // Packing a package that was packed already: it carries its copy.
  process.exit(0);
}
fs.rmSync(vendor, { recursive: true, force: true });
const copy = (from, to = from) => fs.cpSync(path.join(root, from), path.join(vendor, to), { recursive: true });
for (const item of ['CMakeLists.txt', 'LICENSE', 'cmake', 'include', 'src']) copy(item);
for (const file of ['fields.cpp', 'fields.hpp', 'json_text.cpp', 'json_text.hpp']) {
  copy(path.join('tools', 'common', file));
}
fs.mkdirSync(path.join(packageDir, 'models'), { recursive: true });
for (const name of fs.readdirSync(path.join(root, 'models'))) {
  if (/\.bin$|^LICENSE|^README\.md$|^sha256sums$/.test(name)) {
    fs.copyFileSync(path.join(root, 'models', name), path.join(packageDir, 'models', name));
  }
}
fs.copyFileSync(path.join(root, 'LICENSE'), path.join(packageDir, 'LICENSE'));
