'use strict';
// What several test files share: the package, the benchmark names, and the
// velnor-parse tool of the project's build when there is one.

const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
const velnor = require('..');

function benchNames(count) {
  const names = fs.readFileSync(path.join(root, 'bench', 'names.txt'), 'utf8')
    .split('\n').filter((l) => l !== '');
  const out = [];
  for (let i = 0; out.length < count; ++i) out.push(names[i % names.length]);
  return out;
}

// build/release/tools/velnor-parse (or $VELNOR_BUILD_DIR's), or null.
function toolPath() {
  const build = process.env.VELNOR_BUILD_DIR || path.join(root, 'build', 'release');
  const tool = path.resolve(root, build, 'tools', 'velnor-parse');
  return fs.existsSync(tool) ? tool : null;
}

// The tool's JSON records of `names` with `options`.
function toolRecords(names, options = []) {
  const result = spawnSync(toolPath(), ['--model', velnor.defaultModelDir(), ...options, '--input', '-'], {
    input: `${names.join('\n')}\n`, encoding: 'utf8', maxBuffer: 1 << 28,
  });
  if (result.status !== 0) throw new Error(`velnor-parse failed: ${result.stderr}`);
  return result.stdout.split('\n').filter((l) => l !== '').map((l) => JSON.parse(l));
}

// A record with the tool's keys in place of the package's.
const jsonKeys = new Map(velnor.MEMBERS.map((m) => [m.key, m.jsonKey]));
const snake = (k) => k.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);
function withJsonKeys(record) {
  const out = {};
  for (const [k, v] of Object.entries(record)) {
    if (k === 'origins') {
      out.origins = v.map((o) => ({
        field: snake(o.field), value: o.value, text: o.text, start: o.byteStart, end: o.byteEnd,
        confidence: o.confidence,
      }));
    } else {
      out[jsonKeys.get(k)] = v;
    }
  }
  return out;
}

module.exports = { root, velnor, benchNames, toolPath, toolRecords, withJsonKeys };
