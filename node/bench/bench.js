#!/usr/bin/env node
// Benchmarks of the Node.js package on bench/names.txt:
//
//   node bench/bench.js overhead [--names N] [--rounds R]
//       parse() in a loop against the bare parse of the same names in the
//       same process (the addon's parseOnly: the C++ parse without making the
//       record), rounds interleaved; prints microseconds a name of each and
//       the difference, which is what the binding adds.
//   node bench/bench.js many [--count 100000] [--threads 8]
//       parseMany at one thread and at --threads on the same names; prints
//       names per second and the efficiency, speed-up / threads.
//   node bench/bench.js stream [--count 1000000] [--threads 8]
//       a stream of --count names through createParseStream; prints the
//       resident and heap memory every tenth of the way.
//   node bench/bench.js other MODULE_PATH [FUNCTION] [--names N] [--rounds R]
//       times another parser's function (FUNCTION of the module, default
//       `parse`, or the module itself) on the same names, interleaved with
//       velnor's parse; what it returns is dropped unread.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { Readable, Writable } = require('node:stream');
const { pipeline } = require('node:stream/promises');
const velnor = require('..');

const args = process.argv.slice(2);
const mode = args[0] || 'overhead';
function option(name, fallback) {
  const i = args.indexOf(`--${name}`);
  return i === -1 ? fallback : Number(args[i + 1]);
}

const namesFile = path.join(__dirname, '..', '..', 'bench', 'names.txt');
const allNames = fs.readFileSync(namesFile, 'utf8').split('\n').filter((l) => l !== '');

function repeatTo(count) {
  const out = new Array(count);
  for (let i = 0; i < count; ++i) out[i] = allNames[i % allNames.length];
  return out;
}

function microsPerName(fn, names) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < names.length; ++i) fn(names[i]);
  return Number(process.hrtime.bigint() - start) / 1000 / names.length;
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function interleaved(entries, names, rounds) {
  for (const [, fn] of entries) microsPerName(fn, names.slice(0, 200));  // warm up
  const times = entries.map(() => []);
  for (let r = 0; r < rounds; ++r) {
    entries.forEach(([, fn], k) => times[k].push(microsPerName(fn, names)));
  }
  return times.map(median);
}

async function main() {
  const parser = velnor.defaultParser();
  if (mode === 'overhead' || mode === 'other') {
    const names = allNames.slice(0, option('names', 2000));
    const rounds = option('rounds', 7);
    const native = require('../lib/native');
    const bare = new native.NativeParser(parser.modelDir, -1);
    const entries = [
      ['bare C++ parse (parseOnly)', (n) => bare.parseOnly(n)],
      ['velnor.parse', (n) => parser.parse(n)],
      ['velnor.parse {origins}', (n) => parser.parse(n, { origins: true })],
    ];
    if (mode === 'other') {
      // A path, or a package name resolved from the working directory.
      const loaded = require(require.resolve(args[1], { paths: [process.cwd()] }));
      const name = args[2] && !args[2].startsWith('--') ? args[2] : 'parse';
      const fn = typeof loaded === 'function' ? loaded : loaded[name];
      entries.push([`other (${path.basename(args[1])}.${name})`, (n) => { fn(n); }]);
    }
    const results = interleaved(entries, names, rounds);
    console.log(`${names.length} names, median of ${rounds} interleaved rounds, one thread`);
    entries.forEach(([label], k) => console.log(`  ${label.padEnd(34)} ${results[k].toFixed(2)} µs a name`));
    console.log(`  binding cost (parse - bare)        ${(results[1] - results[0]).toFixed(2)} µs a name`);
    console.log(`  with origins (parse {origins} - bare) ${(results[2] - results[0]).toFixed(2)} µs a name`);
  } else if (mode === 'many') {
    const names = repeatTo(option('count', 100000));
    const threads = option('threads', 8);
    await parser.parseMany(names.slice(0, 2000), { threads });
    const time = async (t) => {
      const start = process.hrtime.bigint();
      const records = await parser.parseMany(names, { threads: t });
      if (records.length !== names.length) throw new Error('lost records');
      return Number(process.hrtime.bigint() - start) / 1e9;
    };
    const one = await time(1);
    const many = await time(threads);
    const rate = (s) => (names.length / s).toFixed(0);
    console.log(`${names.length} names: 1 thread ${one.toFixed(2)} s (${rate(one)}/s), ` +
      `${threads} threads ${many.toFixed(2)} s (${rate(many)}/s); ` +
      `efficiency ${(100 * one / (many * threads)).toFixed(1)} %`);
  } else if (mode === 'stream') {
    const count = option('count', 1000000);
    const threads = option('threads', 8);
    let i = 0;
    const source = new Readable({
      read() {
        let chunk = '';
        for (let k = 0; k < 256 && i < count; ++k, ++i) chunk += `${allNames[i % allNames.length]}\n`;
        this.push(chunk === '' ? null : chunk);
      },
    });
    let seen = 0;
    const start = process.hrtime.bigint();
    const sink = new Writable({
      objectMode: true,
      write(record, _, done) {
        if (++seen % (count / 10) === 0) {
          const m = process.memoryUsage();
          const s = Number(process.hrtime.bigint() - start) / 1e9;
          console.log(`  ${String(seen).padStart(8)} records  rss ${(m.rss / 2 ** 20).toFixed(0)} MiB  ` +
            `heap ${(m.heapUsed / 2 ** 20).toFixed(0)} MiB  ${(seen / s).toFixed(0)}/s`);
        }
        done();
      },
    });
    console.log(`${count} names through createParseStream({threads: ${threads}})`);
    await pipeline(source, parser.createParseStream({ threads }), sink);
    if (seen !== count) throw new Error(`${seen} records for ${count} names`);
  } else {
    console.error(`unknown mode ${mode}`);
    process.exit(2);
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
