'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { velnor } = require('./helpers');

// Names whose characters take one to four bytes and one or two UTF-16 code
// units, with white space the parser trims in front.
const names = [
  '[字幕组] 星之碎片 第05话 1080P 简繁内封.mp4',
  '  【喵萌奶茶屋】★04月新番★[夏日重现][12][1080p][简日双语]',
  '🎬🔥 Silent.Harbor.2019.1080p.BluRay.x264-GRP 🎬',
  '[Grüppchen] Ça.Marche.S02E03.720p.WEB-DL.AAC2.0-ÉQUIPE 🍿',
  'Тихая гавань / The Silent Harbor (Сезон 1, Серии 1-8 из 10) (2020) WEB-DL 1080p',
  '𠜎𠜱 Title.2020.2160p.WEB.H265-𝔊𝔯𝔭',
];

test('provenance offsets are UTF-16 indices of input beside its byte offsets', () => {
  for (const name of names) {
    const record = velnor.parse(name, { origins: true });
    assert.equal(record.input, name.trim());
    const bytes = Buffer.from(record.input, 'utf8');
    let stretches = 0;
    for (const o of record.origins) {
      if (o.start < 0) {
        assert.deepEqual([o.end, o.byteStart, o.byteEnd, o.text], [-1, -1, -1, ''], `${name}: ${o.field}`);
        continue;
      }
      ++stretches;
      assert.equal(record.input.slice(o.start, o.end), o.text, `${name}: ${o.field}`);
      assert.equal(bytes.subarray(o.byteStart, o.byteEnd).toString('utf8'), o.text);
      assert.equal(Buffer.byteLength(record.input.slice(0, o.start)), o.byteStart);
      assert.ok(velnor.ORIGIN_FIELDS.includes(o.field), o.field);
    }
    assert.ok(stretches > 0, `${name} has stretches`);
  }
});

test('a lone surrogate reads as U+FFFD and offsets still hold', () => {
  const record = velnor.parse('Title\uD800.2019.1080p.WEB-DL-GRP', { origins: true });
  assert.equal(record.input, 'Title\uFFFD.2019.1080p.WEB-DL-GRP');
  for (const o of record.origins) {
    if (o.start >= 0) assert.equal(record.input.slice(o.start, o.end), o.text);
  }
});

test('random strings give records whose offsets hold (seeded)', () => {
  let seed = 20240314;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const pieces = ['.', ' ', '-', '[', ']', '/', '\\', '1080p', 'S01E02', '2019', 'x264', 'GRP', '\u0000',
    '\uD83C', '\uDFAC', '🎬', '字幕', 'ä', '\u0301', '\r', '\n', '\t', '\u3000', 'Ж', '\uFFFF'];
  for (let n = 0; n < 400; ++n) {
    let name = '';
    const length = Math.floor(random() * 24);
    for (let k = 0; k < length; ++k) name += pieces[Math.floor(random() * pieces.length)];
    const record = velnor.parse(name, { origins: true });
    const bytes = Buffer.from(record.input, 'utf8');
    for (const o of record.origins) {
      if (o.start < 0) continue;
      assert.ok(o.start <= o.end && o.end <= record.input.length, JSON.stringify(name));
      assert.ok(o.byteStart <= o.byteEnd && o.byteEnd <= bytes.length, JSON.stringify(name));
      assert.equal(Buffer.byteLength(record.input.slice(0, o.start)), o.byteStart, JSON.stringify(name));
    }
  }
});
