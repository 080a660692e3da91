'use strict';
// Runs every example of docs/node.md and compares what it prints with the
// output printed below it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { root } = require('./helpers');

const doc = fs.readFileSync(path.join(root, 'docs', 'node.md'), 'utf8');
const examples = [...doc.matchAll(/```js\n([\s\S]*?)```\n\nprints\n\n```text\n([\s\S]*?)```/g)];

test('docs/node.md examples print what the page says', () => {
  assert.ok(examples.length >= 4, 'the examples were found');
  // require('velnor') resolves to this package from a folder of its own.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velnor-doc-'));
  try {
    fs.mkdirSync(path.join(dir, 'node_modules'));
    fs.symlinkSync(path.join(__dirname, '..'), path.join(dir, 'node_modules', 'velnor'), 'dir');
    examples.forEach(([, code, expected], i) => {
      const file = path.join(dir, `example${i}.js`);
      fs.writeFileSync(file, code);
      const run = spawnSync(process.execPath, [file], { cwd: dir, encoding: 'utf8' });
      assert.equal(run.stderr, '', `example ${i + 1}`);
      assert.equal(run.stdout, expected, `example ${i + 1}:\n${code}`);
    });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('index.d.ts is what scripts/types.js writes from the member table', () => {
  const run = spawnSync(process.execPath, [path.join(__dirname, '..', 'scripts', 'types.js')], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  assert.equal(fs.readFileSync(path.join(__dirname, '..', 'index.d.ts'), 'utf8'), run.stdout,
    'regenerate with: node scripts/types.js > index.d.ts');
});
