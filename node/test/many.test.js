'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { velnor, benchNames } = require('./helpers');

test('parseMany on 100,000 names gives the one-by-one records, in order', async () => {
  const names = benchNames(100000);
  // Ticks of a timer show that the event loop ran while the names were parsed.
  let ticks = 0;
  const timer = setInterval(() => { ++ticks; }, 5);
  const records = await velnor.parseMany(names, { threads: 8 });
  clearInterval(timer);
  assert.ok(ticks > 0, 'the event loop was blocked');
  assert.equal(records.length, names.length);
  // bench/names.txt repeats every 10,000 names: check each distinct one.
  const distinct = new Map();
  names.forEach((name, i) => {
    if (!distinct.has(name)) distinct.set(name, velnor.parse(name));
    assert.deepEqual(records[i], distinct.get(name), name);
  });
});

test('batches at once on one parser and on several agree, with any thread count', async () => {
  const names = benchNames(3000);
  const expected = names.map((n) => velnor.parse(n, { origins: true }));
  const other = new velnor.Parser();
  const runs = await Promise.all([
    velnor.parseMany(names, { threads: 1, origins: true }),
    velnor.parseMany(names, { threads: 3, origins: true }),
    other.parseMany(names, { threads: 8, origins: true }),
    other.parseMany(new Set(names), { origins: true }),
    velnor.parseMany([], { threads: 4 }),
  ]);
  for (const run of runs.slice(0, 3)) assert.deepEqual(run, expected);
  assert.deepEqual(runs[3], [...new Set(names)].map((n) => velnor.parse(n, { origins: true })));
  assert.deepEqual(runs[4], []);
});

test('worker threads parse at the same time as the main thread', async () => {
  const names = benchNames(400);
  const expected = names.map((n) => velnor.parse(n));
  const script = `
    const { parentPort, workerData } = require('node:worker_threads');
    const velnor = require(workerData.pkg);
    velnor.parseMany(workerData.names, { threads: 2 }).then((many) => {
      parentPort.postMessage({ one: workerData.names.map((n) => velnor.parse(n)), many });
    });`;
  const workers = [0, 1, 2].map(() => new Promise((resolve, reject) => {
    const w = new Worker(script, { eval: true, workerData: { pkg: path.join(__dirname, '..'), names } });
    w.once('message', resolve);
    w.once('error', reject);
  }));
  const mine = await velnor.parseMany(names, { threads: 4 });
  assert.deepEqual(mine, expected);
  for (const result of await Promise.all(workers)) {
    assert.deepEqual(result.one, expected);
    assert.deepEqual(result.many, expected);
  }
});

test('ending a worker thread or the process during a batch is no crash', () => {
  const { spawnSync } = require('node:child_process');
  const pkg = JSON.stringify(path.join(__dirname, '..'));
  const script = `
    const { Worker } = require('node:worker_threads');
    const velnor = require(${pkg});
    const names = Array.from({ length: 30000 }, (_, i) => 'Name.' + i + '.S01E01.1080p.WEB-DL-GRP');
    const w = new Worker('require(' + JSON.stringify(${pkg}) + ').parseMany(' + JSON.stringify(names.slice(0, 20000)) + ', { threads: 4 })', { eval: true });
    setTimeout(() => w.terminate().then(() => {
      console.log(velnor.parse('Show.S01E02.720p-GRP').season);
      velnor.parseMany(names, { threads: 4 });
      setTimeout(() => process.exit(0), 200);
    }), 300);`;
  const run = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 60000 });
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stdout, '1\n');
});
