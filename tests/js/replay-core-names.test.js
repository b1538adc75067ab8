'use strict';
// Name planner: romaniser, name scheme, collisions, and the game's own names.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const R = require('../../ui/replay-core.js');
const gen = require('../gen/replay-gen.js');

test('asciiNick', () => {
  const cases = [
    ['', 'x'], ['!! ~', 'x'], ['ＡＢ１é', 'x'], ['ㅏ', 'a'], ['ㄱ', 'g'], ['ㅄㅢ', 'bsui'], ['Ab1한', 'Ab1Han'],
    ['한별', 'HanByeol'], ['까', 'Kka'], ['아', 'A'], ['닭값', 'DakGap'], ['힣', 'Hit'], ['가나 다', 'GaNaDa'],
    ['뷁', 'Bwek'], ['ㅎ', 'h'], ['ㅣ', 'i'], ['ㆍ', 'x'], ['꿻', 'Kkwel'],
  ];
  for (const [nick, want] of cases) assert.equal(R.asciiNick(nick), want, nick);
});

test('isGameSafe and sanitize', () => {
  const safe = [['', false], ['a b.rep', true], ['a\tb.rep', false], ['~', true], ['\x7f', false], ['한.rep', false],
    ['VozAdoviz_2026_10_03_21_05_0123.rep', true]];
  for (const [name, want] of safe) assert.equal(R.isGameSafe(name), want, JSON.stringify(name));
  assert.equal(R.sanitize(' a\\b/c:d*e?f"g<h>i|j\x00k\x1fl '), 'abcdefghijkl');
  assert.equal(R.sanitize('?*:'), '');
  assert.equal(R.sanitize('\u3000한 별\u00a0'), '한 별');
});

test('nameOf: romanised or Korean teams, date and time', () => {
  const p = { y: 2026, mo: 10, dd: 3, h: 21, mi: 5, teams: [['한별', 'Ace'], ['x']] };
  assert.equal(R.nameOf(p, false), 'HanByeol.Ace_VS_x_261003_2105.rep');
  assert.equal(R.nameOf(p, true), '한별,Ace_VS_x_261003_2105.rep');
  assert.equal(R.nameOf({ y: 2100, mo: 1, dd: 2, h: 0, mi: 0, teams: [['가']] }, false), 'Ga_000102_0000.rep');
  assert.ok(R.isGameSafe(R.nameOf({ ...p, teams: [['#$%'], ['한 별!']] }, false)));
});

const head = (teams, time) => gen.replay({ teams, time: time || { y: 2026, mo: 10, dd: 3, h: 21, mi: 5 } });
const MATCH = head([['한별'], ['달빛']]);
const BASE = 'HanByeol_VS_DalBit_261003_2105.rep';
const items = (list) => list.map((i) => [i.old, i.new, i.status, i.err]);

test('plan: collisions get suffixes in name order, current names are reserved', () => {
  const files = [{ name: 'c.rep', head: MATCH }, { name: 'a.rep', head: MATCH }, { name: 'b.rep', head: MATCH }];
  assert.deepEqual(items(R.plan(files)), [
    ['a.rep', BASE, 0, ''], ['b.rep', BASE.replace('.rep', '_2.rep'), 0, ''], ['c.rep', BASE.replace('.rep', '_3.rep'), 0, ''],
  ]);
  assert.deepEqual(Object.keys(R.plan(files)[0]), ['old', 'new', 'status', 'err']);
  // a name taken outside the call, in another letter case
  assert.deepEqual(items(R.plan([{ name: 'a.rep', head: MATCH }], [BASE.toUpperCase(), 'HanByeol_VS_DalBit_261003_2105_2.REP'])),
    [['a.rep', BASE.replace('.rep', '_3.rep'), 0, '']]);
  // a file that cannot be read keeps its name reserved for the others
  const broken = new Uint8Array(50);
  assert.deepEqual(items(R.plan([{ name: 'z.rep', head: MATCH }, { name: BASE, head: broken }])), [
    [BASE, '', 2, 'notReplay'], ['z.rep', BASE.replace('.rep', '_2.rep'), 0, ''],
  ]);
  // the sort is by UTF-16 code units: upper case before lower case, Hangul last
  assert.deepEqual(R.plan([{ name: '한.rep', head: MATCH }, { name: 'b.rep', head: MATCH }, { name: 'B.rep', head: MATCH }])
    .map((i) => i.old), ['B.rep', 'b.rep', '한.rep']);
});

test('plan: names already planned stay, case-only differences are moved aside', () => {
  const cases = [
    [BASE, BASE, 1],
    ['HanByeol_VS_DalBit_261003_2105_7.rep', 'HanByeol_VS_DalBit_261003_2105_7.rep', 1],
    ['hanbyeol_vs_dalbit_261003_2105_12.REP', 'hanbyeol_vs_dalbit_261003_2105_12.REP', 1],
    ['HanByeol_VS_DalBit_261003_2105_.rep', BASE, 0],
    ['HanByeol_VS_DalBit_261003_2105_2a.rep', BASE, 0],
    [BASE.toLowerCase(), BASE.replace('.rep', '_2.rep'), 0],
  ];
  for (const [name, want, status] of cases) {
    assert.deepEqual(items(R.plan([{ name, head: MATCH }])), [[name, want, status, '']], name);
  }
});

test('plan: Korean names for the nickname folder', () => {
  const files = [{ name: 'HanByeol_VS_DalBit_261003_2105.rep', head: MATCH }, { name: 'Ace_261003_2105.rep', head: head([['Ace']]) }];
  assert.deepEqual(items(R.plan(files, ['한별_VS_달빛_261003_2105.rep'], true)), [
    ['Ace_261003_2105.rep', 'Ace_261003_2105.rep', 1, ''],
    ['HanByeol_VS_DalBit_261003_2105.rep', '한별_VS_달빛_261003_2105_2.rep', 0, ''],
  ]);
  // every error code reaches the item
  const bad = gen.replay({ players: [{ nick: 'a', face: 40 }] });
  assert.deepEqual(items(R.plan([{ name: 'a.rep', head: bad }, { name: 'b.rep' }], null, true)),
    [['a.rep', '', 2, 'unknownChar'], ['b.rep', '', 2, 'notReplay']]);
});

test('nameOf: device-name stems and over-long names are never planned', () => {
  const at = (teams) => ({ y: 2026, mo: 10, dd: 3, h: 21, mi: 5, teams });
  const bytes = (s) => Buffer.byteLength(s, 'utf8');
  const long = '뽥'.repeat(15); // fifteen syllables; five letters each when romanised
  const table = [
    // teams, Korean?, the name planned (a function: checked by it)
    [[['눌', '가람'], ['x']], false, 'Nul_.GaRam_VS_x_261003_2105.rep'],
    [[['눌', '가람'], ['x']], true, '눌,가람_VS_x_261003_2105.rep'],
    [[['COM1', 'b']], false, 'COM1_.b_261003_2105.rep'],
    [[['lpt9', 'b']], false, 'lpt9_.b_261003_2105.rep'],
    [[['con.x', 'a'], ['y']], true, 'con_.x,a_VS_y_261003_2105.rep'],
    [[['aux .b']], true, 'aux _.b_261003_2105.rep'],
    [[['Com¹.b']], true, 'Com¹_.b_261003_2105.rep'],
    [[['Com¹', 'b']], false, 'Com.b_261003_2105.rep'], // the romaniser drops ¹
    // no device name before the first dot
    [[['눌']], false, 'Nul_261003_2105.rep'],
    [[['눌'], ['가람']], false, 'Nul_VS_GaRam_261003_2105.rep'],
    [[['Nula', 'b']], false, 'Nula.b_261003_2105.rep'],
    [[['COM10', 'b']], false, 'COM10.b_261003_2105.rep'],
    // at the limit: 255 bytes stay whole, one more cuts the team part
    [[['a'.repeat(239)]], false, 'a'.repeat(239) + '_261003_2105.rep'],
    [[['a'.repeat(240)]], false, 'a'.repeat(239) + '_261003_2105.rep'],
    // three-on-three of fifteen syllables: 540 letters, cut to the limit
    [[[long, long, long], [long, long, long]], false, (n) => bytes(n) === 255 && n.startsWith('Ppwak'.repeat(15) + '.')],
    // Korean: three bytes a syllable, cut between syllables
    [[[long, long, long], [long, long, long]], true, (n) => bytes(n) > 252 &&
      `${long},${long},${long}_VS_${long},${long},${long}`.startsWith(n.slice(0, -16))],
    [[['한'.repeat(80)]], true, (n) => bytes(n) === 253],
    // characters beyond the BMP are never cut in half
    [[['😀'.repeat(70)]], true, (n) => n === '😀'.repeat(59) + '_261003_2105.rep'],
  ];
  for (const [teams, ko, want] of table) {
    const name = R.nameOf(at(teams), ko);
    if (typeof want === 'function') assert.ok(want(name), name);
    else assert.equal(name, want, JSON.stringify(teams));
    assert.ok(bytes(name) <= 255 && name.endsWith('_261003_2105.rep'), name);
    if (!ko) assert.ok(R.isGameSafe(name), name);
  }
});

test('plan: suffixes at the length limit keep the name within it, and stay on the next run', () => {
  const long = '뽥'.repeat(15);
  const match = head([[long, long, long], [long, long, long]]);
  for (const ko of [false, true]) {
    const first = R.plan(['a.rep', 'b.rep', 'c.rep'].map((name) => ({ name, head: match })), null, ko);
    const names = first.map((i) => i.new);
    assert.deepEqual(first.map((i) => i.status), [0, 0, 0]);
    for (const n of names) assert.ok(Buffer.byteLength(n) <= 255, n);
    assert.ok(names[1].endsWith('_261003_2105_2.rep') && names[2].endsWith('_261003_2105_3.rep'), names.join(' '));
    assert.equal(new Set(names.map((n) => n.toLowerCase())).size, 3);
    // planned again under those names: each keeps its name
    const again = R.plan(names.map((name) => ({ name, head: match })), null, ko);
    assert.ok(again.every((i) => i.status === 1 && i.new === i.old), ko);
  }
});

test('originalName over the shared fixture table', () => {
  const table = JSON.parse(fs.readFileSync(path.join(__dirname, '../fixtures/original-names.json'), 'utf8'));
  assert.ok(table.cases.length > 10);
  for (const c of table.cases) {
    const b = new Uint8Array(c.length ?? 144);
    const dv = new DataView(b.buffer);
    c.time.forEach((n, k) => { if (108 + 2 * k + 2 <= b.length) dv.setUint16(108 + 2 * k, n, true); });
    if (b.length >= 144) dv.setBigUint64(136, BigInt(c.match), true);
    assert.equal(R.originalName(b), c.name, JSON.stringify(c));
    if (c.name) assert.ok(R.isOriginalName(c.name), c.name);
  }
  assert.equal(R.originalName(null), null);
  assert.equal(R.originalName(undefined), null);
  // the generator writes the same fields
  const g = gen.replay({ time: { y: 2026, mo: 9, dd: 23, h: 1, mi: 2, ms: 3 }, matchNo: '18446744073709551615' });
  assert.equal(R.originalName(g), 'VozAdoviz_2026_09_23_01_02_0003_18446744073709551615.rep');
});

test('isOriginalName', () => {
  const cases = [
    ['VozAdoviz_2026_10_03_21_05_0123.rep', true], ['vozadoviz_2026_10_03_21_05_0123_1000000000000000.REP', true],
    ['VozAdoviz_2026_10_03_21_05_0123_.rep', false], ['VozAdoviz_2026_10_03_21_05_123.rep', false],
    ['VozAdoviz_2026_10_03_21_05_0123.rep.bak', false], ['xVozAdoviz_2026_10_03_21_05_0123.rep', false],
    ['VozAdoviz_２026_10_03_21_05_0123.rep', false], ['VozAdoviz_import_0123456789ab.rep', false],
  ];
  for (const [name, want] of cases) assert.equal(R.isOriginalName(name), want, name);
});
