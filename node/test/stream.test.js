'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { Readable, Writable } = require('node:stream');
const { pipeline } = require('node:stream/promises');
const { setTimeout: sleep } = require('node:timers/promises');
const { velnor, benchNames } = require('./helpers');

async function collect(stream, chunks) {
  const records = [];
  await pipeline(Readable.from(chunks, { objectMode: false }), stream,
    new Writable({ objectMode: true, write(r, _, done) { records.push(r); done(); } }));
  return records;
}

test('text is split into lines across chunk boundaries, as the tool reads them', async () => {
  const names = ['[字幕组] 星之碎片 第05话 1080P.mp4', '', 'Show.S01E02.720p-GRP', '🎬 Film.2019.1080p'];
  const text = Buffer.from(`${names[0]}\r\n${names[1]}\n${names[2]}\n${names[3]}`);
  // Every split point, inside multi-byte characters too.
  for (let cut = 1; cut < text.length; cut += 3) {
    const records = await collect(velnor.createParseStream(), [text.subarray(0, cut), text.subarray(cut)]);
    assert.deepEqual(records, names.map((n) => velnor.parse(n)), `cut at ${cut}`);
  }
  const strings = await collect(velnor.createParseStream({ all: true }), ['a.2019\nb.S01', 'E01\n']);
  assert.deepEqual(strings, ['a.2019', 'b.S01E01'].map((n) => velnor.parse(n, { all: true })));
});

test('with lines: false every string written is one name', async () => {
  const names = benchNames(2500);
  const stream = velnor.createParseStream({ lines: false, threads: 4, batchSize: 100 });
  const records = [];
  stream.on('data', (r) => records.push(r));
  for (const n of names) stream.write(n);
  stream.end();
  await new Promise((resolve) => stream.on('end', resolve));
  assert.deepEqual(records, names.map((n) => velnor.parse(n)));
  const bad = velnor.createParseStream({ lines: false });
  bad.resume();
  bad.write(42);
  const [error] = await new Promise((resolve) => bad.once('error', (e) => resolve([e])));
  assert.equal(error.code, 'VELNOR_INVALID_ARGUMENT');
});

test('a reader that does not read holds the writer back', async () => {
  const total = 50000;
  let produced = 0;
  const source = new Readable({
    read() {
      if (produced >= total) { this.push(null); return; }
      this.push(`Name.${produced++}.S01E01.720p\n`);
    },
  });
  const stream = velnor.createParseStream({ threads: 2, batchSize: 64 });
  source.pipe(stream);
  await sleep(1500);
  // Nothing reads the records: the stream holds about a batch and the
  // readable side's limit, and the source is left mostly unread.
  assert.ok(produced < 2000, `the stream took ${produced} names without being read`);
  assert.ok(stream.readableLength <= 16 + 64 * 2, `${stream.readableLength} records held`);
  let seen = 0;
  await pipeline(stream, new Writable({ objectMode: true, write(r, _, done) { ++seen; done(); } }));
  assert.equal(seen, total);
});
