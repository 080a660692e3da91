'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { velnor, benchNames, toolPath, toolRecords, withJsonKeys } = require('./helpers');

// The kinds of names the README shows, with what they must give.
const cases = [
  ['The.Silent.Harbor.2019.1080p.BluRay.x264.DTS-HD.MA.5.1-GROUP',
    { title: 'The Silent Harbor', year: 2019, resolution: '1080p', source: 'BluRay', videoCodec: 'H.264',
      audioCodec: 'DTS-HD MA', audioChannels: '5.1', releaseGroup: 'GROUP', contentKind: 'movie' }],
  ['Northern.Lights.S01-S03.COMPLETE.1080p.BluRay.x265.10bit.AAC.5.1-GROUP',
    { title: 'Northern Lights', season: 1, lastSeason: 3, pack: true, complete: true, tenBit: true,
      videoCodec: 'HEVC', packScope: 'complete' }],
  ['[SubsGroup] Hoshi no Kakera - 05 [1080p][ABCD1234].mkv',
    { title: 'Hoshi no Kakera', absoluteEpisode: 5, releaseGroup: 'SubsGroup', crc32: 'ABCD1234',
      container: 'mkv', anime: true, contentKind: 'animated_series' }],
  ['[字幕组] 星之碎片 第05话 1080P 简繁内封.mp4',
    { title: '星之碎片', absoluteEpisode: 5, releaseGroup: '字幕组', subtitleLanguages: ['zho'] }],
  ['Тихая гавань / The Silent Harbor (Сезон 1, Серии 1-8 из 10) (2020) WEB-DL 1080p | Rus, Eng',
    { title: 'The Silent Harbor', alternativeTitles: ['Тихая гавань'], season: 1, episode: 1,
      lastEpisode: 8, episodeCount: 8, languages: ['rus', 'eng'] }],
  ['The.Late.Show.2024.03.14.Guest.Name.720p.WEB.h264-GROUP',
    { title: 'The Late Show', episodeTitle: 'Guest Name', airDate: '2024-03-14', numberingKind: 'date' }],
];

test('names of every kind give their members', () => {
  for (const [name, expected] of cases) {
    const record = velnor.parse(name);
    assert.equal(record.input, name);
    for (const [key, value] of Object.entries(expected)) assert.deepEqual(record[key], value, `${name}: ${key}`);
    // Compact: nothing at its default value.
    assert.equal(record.proper, undefined);
    assert.equal(record.revision, undefined);
    assert.equal(record.platform, undefined);
  }
});

test('{all: true} gives every member in table order, absent ones as null, "" or []', () => {
  const record = velnor.parse('Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP', { all: true });
  assert.deepEqual(Object.keys(record), velnor.MEMBERS.map((m) => m.key));
  assert.equal(record.year, null);
  assert.equal(record.airDate, null);
  assert.equal(record.edition, null);
  assert.equal(record.platform, '');
  assert.deepEqual(record.editions, []);
  assert.equal(record.revision, 1);
  assert.equal(record.proper, false);
  assert.equal(Object.getPrototypeOf(record), Object.prototype);
});

test('records are the tool\'s JSON lines under camelCase keys', { skip: !toolPath() && 'velnor-parse is not built' }, () => {
  const names = [...cases.map((c) => c[0]), ...benchNames(300),
    'Movie.Title.2019.2160p.UHD.BluRay.REMUX.HDR.HEVC.Atmos-GROUP.PROPER.REPACK',
    'Film.1999.DC.Extended.IMAX.1080p.BluRay-GRP', ''];
  for (const [options, flags] of [[undefined, []], [{ all: true }, ['--all']], [{ origins: true }, ['--origins']]]) {
    const expected = toolRecords(names, flags);
    names.forEach((name, i) => {
      assert.deepEqual(withJsonKeys(velnor.parse(name, options)), expected[i], `${name} ${flags}`);
    });
  }
});

test('a Parser of a chosen directory parses as the default one', () => {
  const parser = new velnor.Parser({ modelDir: velnor.defaultModelDir() });
  assert.equal(parser.modelDir, velnor.defaultModelDir());
  assert.ok(['exact', 'fast'].includes(parser.accuracy));
  for (const name of benchNames(50)) assert.deepEqual(parser.parse(name), velnor.parse(name));
  assert.equal(velnor.defaultParser(), velnor.defaultParser());
});

test('a record too large for the shared number buffer is made as any other', async () => {
  const name = 'ENG.FRE.GER.ITA.SPA.RUS.JPN.KOR.CHI.'.repeat(25);
  const [viaBatch] = await velnor.parseMany([name], { origins: true, all: true });
  assert.ok(viaBatch.origins.length > 100);
  assert.deepEqual(velnor.parse(name, { origins: true, all: true }), viaBatch);
  assert.deepEqual(velnor.parse('Show.S01E02.720p-GRP'), (await velnor.parseMany(['Show.S01E02.720p-GRP']))[0]);
});
