'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { velnor } = require('./helpers');

const code = (c, Type = Error) => (e) => e instanceof Type && e.code === c;

test('a name that is not a string is a TypeError', async () => {
  for (const bad of [undefined, null, 42, {}, ['a'], Buffer.from('a'), Symbol('s')]) {
    assert.throws(() => velnor.parse(bad), code('VELNOR_INVALID_ARGUMENT', TypeError));
    assert.throws(() => velnor.defaultParser().parse(bad), code('VELNOR_INVALID_ARGUMENT', TypeError));
  }
  await assert.rejects(velnor.parseMany(['ok', 7]), code('VELNOR_INVALID_ARGUMENT', TypeError));
  await assert.rejects(velnor.parseMany('a name'), code('VELNOR_INVALID_ARGUMENT', TypeError));
  await assert.rejects(velnor.parseMany(null), code('VELNOR_INVALID_ARGUMENT', TypeError));
});

test('bad options are TypeErrors and RangeErrors with a code', async () => {
  assert.throws(() => velnor.parse('a', 'all'), code('VELNOR_INVALID_ARGUMENT', TypeError));
  assert.throws(() => velnor.parse('a', { all: 1 }), code('VELNOR_INVALID_ARGUMENT', TypeError));
  assert.throws(() => new velnor.Parser({ accuracy: 'quick' }), code('VELNOR_INVALID_ARGUMENT', RangeError));
  assert.throws(() => new velnor.Parser({ modelDir: 3 }), code('VELNOR_INVALID_ARGUMENT', TypeError));
  for (const threads of [-1, 1.5, '2', NaN]) {
    await assert.rejects(velnor.parseMany(['a'], { threads }), code('VELNOR_INVALID_ARGUMENT', RangeError));
  }
  assert.throws(() => velnor.createParseStream({ batchSize: 0 }), code('VELNOR_INVALID_ARGUMENT', RangeError));
});

test('a missing or broken model directory names what is wrong', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velnor-models-'));
  try {
    assert.throws(() => new velnor.Parser({ modelDir: path.join(dir, 'none') }),
      (e) => code('VELNOR_MODEL_MISSING')(e) && /does not exist/.test(e.message));
    for (const f of velnor.MODEL_FILES) fs.copyFileSync(path.join(velnor.defaultModelDir(), f), path.join(dir, f));
    fs.rmSync(path.join(dir, 'character_map.bin'));
    assert.throws(() => new velnor.Parser({ modelDir: dir }),
      (e) => code('VELNOR_MODEL_MISSING')(e) && /lacks character_map\.bin/.test(e.message));
    fs.writeFileSync(path.join(dir, 'character_map.bin'), 'not a model');
    assert.throws(() => new velnor.Parser({ modelDir: dir }), code('VELNOR_MODEL_INVALID'));
    const segmenter = path.join(dir, 'segmenter.bin');
    fs.truncateSync(segmenter, Math.floor(fs.statSync(segmenter).size / 2));
    fs.copyFileSync(path.join(velnor.defaultModelDir(), 'character_map.bin'), path.join(dir, 'character_map.bin'));
    assert.throws(() => new velnor.Parser({ modelDir: dir }), code('VELNOR_MODEL_INVALID'));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the accuracy is process-wide: another one is refused while parsers live', () => {
  const current = velnor.defaultParser().accuracy;
  const other = current === 'exact' ? 'fast' : 'exact';
  assert.equal(new velnor.Parser({ accuracy: current }).accuracy, current);
  assert.throws(() => new velnor.Parser({ accuracy: other }), code('VELNOR_ACCURACY_CONFLICT'));
});

test('names the library cannot read give records, never a crash', async () => {
  const names = ['', '   ', 'Title\u0000.2019.1080p', '\uDC00\uD800', 'x'.repeat(20000),
    `${'Word.'.repeat(400)}2019.1080p`, '\u202E\u0301\u200B', '\\\\?\\C:\\..\\..\\'];
  const records = await velnor.parseMany(names, { threads: 2 });
  names.forEach((name, i) => {
    const record = velnor.parse(name, { origins: true });
    assert.equal(typeof record.input, 'string');
    assert.deepEqual(records[i], velnor.parse(name));
  });
  assert.deepEqual(velnor.parse('Title\u0000.2019.1080p'), { input: 'Title\u0000.2019.1080p' });
  assert.equal(velnor.parse('x'.repeat(20000)).fallback, true);
  assert.equal(velnor.parse('  ').input, '');
});
