'use strict';
// Header reader: parse over generated headers of every roster layout, and every error code.
const test = require('node:test');
const assert = require('node:assert/strict');
const R = require('../../ui/replay-core.js');
const gen = require('../gen/replay-gen.js');
const fs = require('node:fs');
const path = require('node:path');

const TEAMS = [['한별', 'Ace', '달빛'], ['x', '가람', '고요']];

test('the module exposes exactly its interface', () => {
  assert.deepEqual(Object.keys(R).sort(), ['HEAD_BYTES', 'LAYOUTS', 'asciiNick', 'isGameSafe', 'isOriginalName',
    'layoutOf', 'nameOf', 'originalName', 'parse', 'plan', 'recAt', 'sanitize'].sort());
  assert.equal(R.HEAD_BYTES, 65536);
  assert.deepEqual(R.LAYOUTS.map((L) => L.v), [104, 102, 100]);
});

test('parse reads date and both teams in every roster layout', () => {
  for (const layout of [104, 102, 100]) {
    const bytes = gen.replay({ layout, teams: TEAMS, time: { y: 2026, mo: 10, dd: 3, h: 21, mi: 5 } });
    assert.deepEqual(R.parse(bytes), { y: 2026, mo: 10, dd: 3, h: 21, mi: 5, teams: TEAMS, v: layout }, `layout ${layout}`);
    // the head as the page reads it: a prefix of the file, maybe a view into a larger buffer
    const big = new Uint8Array(bytes.length + 10);
    big.set(bytes, 10);
    assert.deepEqual(R.parse(big.subarray(10)).teams, TEAMS);
  }
});

test('nickname lengths at the limit and cleaning', () => {
  // 18 bytes of EUC-KR without a terminating zero: used whole
  const nine = '가나다라마바사아자';
  assert.equal(gen.encodeEucKr(nine).length, 18);
  assert.deepEqual(R.parse(gen.replay({ layout: 102, teams: [[nine]] })).teams, [[nine]]);
  // 46 bytes of UTF-8 in layout 104: 15 syllables and one ASCII letter
  const long = '가'.repeat(15) + 'A';
  assert.deepEqual(R.parse(gen.replay({ layout: 104, teams: [[long]] })).teams, [[long]]);
  // control bytes, broken sequences and file-name characters are dropped; white space trimmed
  const dirty = [0x20, 0x01, 0x41, 0xff, 0x3f, 0x2a, 0x3a, 0x42, 0x20, 0x00, 0x43];
  assert.deepEqual(R.parse(gen.replay({ layout: 104, players: [{ nickBytes: dirty }] })).teams, [['AB']]);
  assert.deepEqual(R.parse(gen.replay({ layout: 104, players: [{ nick: 'a<b>|"c' }] })).teams, [['abc']]);
});

test('parse error codes in their order', () => {
  const good = gen.replay({ teams: TEAMS });
  const cases = [
    ['119 bytes', good.subarray(0, 119), 'notReplay'],
    ['no magic', (() => { const b = good.slice(); b[12] = 0x72; return b; })(), 'notReplay'],
    ['120 bytes, no record', good.subarray(0, 120), 'noRecords'],
    ['year 2100', gen.replay({ time: { y: 2100 } }), 'badTime'],
    ['year 2019', gen.replay({ time: { y: 2019 } }), 'badTime'],
    ['minute 60', gen.replay({ time: { mi: 60 } }), 'badTime'],
    ['hour 24', gen.replay({ time: { h: 24 } }), 'badTime'],
    ['month 13', gen.replay({ time: { mo: 13 } }), 'badTime'],
    ['day 0', gen.replay({ time: { dd: 0 } }), 'badTime'],
    ['bad time before bad records', gen.replay({ time: { y: 2100 }, players: [{ nick: 'a', lvl: 0 }] }), 'badTime'],
    ['level 0', gen.replay({ players: [{ nick: 'a', lvl: 0 }] }), 'noRecords'],
    ['level 61', gen.replay({ layout: 102, players: [{ nick: 'a', lvl: 61 }] }), 'noRecords'],
    ['player number 11', gen.replay({ layout: 100, players: [{ nick: 'a', pid: 11 }] }), 'noRecords'],
    ['face 40 after valid records', gen.replay({ players: [{ nick: 'a' }, { nick: 'b', side: 1 }, { nick: 'c', face: 40 }] }), 'unknownChar'],
    ['nickname of ?*:', gen.replay({ players: [{ nick: 'a' }, { nick: '?*:', side: 1 }] }), 'noNick'],
    ['empty nickname', gen.replay({ players: [{ nick: '' }] }), 'noNick'],
    ['unknown face before an empty nickname', gen.replay({ players: [{ nick: 'a', face: 8 }, { nick: '' }] }), 'unknownChar'],
  ];
  for (const [what, bytes, err] of cases) assert.deepEqual(R.parse(bytes), { err }, what);
  // the day of the week, seconds and milliseconds are not checked
  assert.equal(R.parse(gen.replay({ time: { dow: 9, s: 99, ms: 5000 } })).y, 2026);
});

test('layout choice: the version picks among valid layouts, else the first valid one', () => {
  // record 0 valid under both 104 and 102: the 102 fields lie inside the 104 nickname
  const both = gen.replay({ layout: 102, players: [{ nick: '한' }] });
  const o = gen.recordOffset(102, 0);
  new DataView(both.buffer).setUint32(o + gen.FIELDS[104].lvl, 7, true);
  new DataView(both.buffer).setUint32(o + gen.FIELDS[104].face, 10, true);
  const withVersion = (v) => { const b = both.slice(); new DataView(b.buffer).setFloat32(0, v, true); return b; };
  assert.equal(R.layoutOf(withVersion(101.6)).v, 102);
  assert.equal(R.layoutOf(withVersion(102.4)).v, 102);
  assert.equal(R.layoutOf(withVersion(103.5)).v, 104);
  assert.equal(R.layoutOf(withVersion(0)).v, 104);
  // a version that names 104 while only the 102 record is valid
  const p = R.parse(gen.replay({ layout: 102, version: 104, teams: TEAMS }));
  assert.equal(p.v, 102);
  assert.deepEqual(p.teams, TEAMS);
  assert.equal(R.layoutOf(new Uint8Array(3)), null);
});

test('recAt: seat bytes and the end of the roster', () => {
  const bytes = gen.replay({ layout: 104, teams: TEAMS });
  assert.deepEqual(Object.keys(R.recAt(bytes, R.LAYOUTS[0], 0)), ['side', 'slot', 'lvl', 'face', 'nickBytes', 'utf8']);
  const r = R.recAt(bytes, R.LAYOUTS[0], 4);
  assert.deepEqual([r.side, r.slot, r.lvl, r.face, r.utf8, r.nickBytes.length], [1, 1, 30, 10, true, 46]);
  // seat byte 1 followed by 0 and 5: no record there, and the roster ends at it
  const o = gen.recordOffset(104, 1) + gen.FIELDS[104].slot;
  bytes[o + 2] = 5;
  assert.equal(R.recAt(bytes, R.LAYOUTS[0], 1), null);
  assert.deepEqual(R.parse(bytes).teams, [['한별']]);
  // a record cut by the end of the bytes is no record
  const cut = bytes.subarray(0, gen.recordOffset(104, 0) + gen.FIELDS[104].face + 3);
  assert.equal(R.recAt(cut, R.LAYOUTS[0], 0), null);
});

test('teams: seat order, duplicates and a single side', () => {
  const p = (players, layout = 104) => R.parse(gen.replay({ layout, players })).teams;
  assert.deepEqual(p([{ nick: 'c', slot: 2 }, { nick: 'a', slot: 0 }]), [['a', 'c']]);
  assert.deepEqual(p([{ nick: 'a', slot: 1 }, { nick: 'a', slot: 1 }, { nick: 'b', slot: 0 }]), [['b', 'a']]);
  assert.deepEqual(p([{ nick: 'a', slot: 1 }, { nick: 'z', slot: 1 }]), [['a', 'z']]);
  assert.deepEqual(p([{ nick: 'b', side: 1 }, { nick: 'a', side: 0 }]), [['a'], ['b']]);
  assert.deepEqual(p([{ nick: 'b', side: 1, slot: 1 }, { nick: 'c', side: 1 }]), [['c', 'b']]);
  // layout 100 takes the side from the player number
  assert.deepEqual(p([{ nick: '가', pid: 8, slot: 0 }, { nick: '나', pid: 5, slot: 0 }], 100), [['나'], ['가']]);
});

test('parse never throws, whatever the bytes', () => {
  const file = gen.replay({ teams: TEAMS });
  for (let n = 0; n <= gen.recordOffset(104, 7); n += 97) {
    const r = R.parse(file.subarray(0, n));
    assert.ok(r.err || r.teams, `length ${n}`);
  }
  let seed = 7;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 16) & 0xff;
  for (let k = 0; k < 200; k++) {
    const b = file.slice(0, 4000);
    for (let j = 0; j < 40; j++) b[(rnd() << 4 | rnd() & 15) % b.length] = rnd();
    R.parse(b);
  }
  for (const x of [null, undefined, [], 'Replay', {}, new ArrayBuffer(200)]) assert.ok(R.parse(x).err);
  assert.equal(R.parse(Array.from(file)).v, 104);
});

test('generated files: the stream lies after the roster, and the command-line tool writes the same bytes', () => {
  const stream = Uint8Array.from({ length: 300 }, (_, i) => (i * 7 + 1) & 0xff);
  for (const [layout, n] of [[104, 6], [102, 6], [100, 2], [104, 12]]) {
    const players = Array.from({ length: n }, (_, i) => ({ nick: 'p' + i, side: i % 2, slot: Math.floor(i / 2) % 3 }));
    const bytes = gen.replay({ layout, players, stream });
    const at = gen.defaultStreamAt(layout, n);
    assert.ok(at >= gen.recordOffset(layout, Math.min(n, 12)) && at >= 0x4f00, `layout ${layout}`);
    assert.deepEqual(bytes.subarray(at), stream);
    assert.equal(R.parse(bytes).teams.flat().length, n);
  }
  assert.deepEqual(gen.replay({ stream, streamAt: 0x3000 }).subarray(0x3000), stream);

  const os = require('node:os');
  const { execFileSync } = require('node:child_process');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'make-replay-'));
  try {
    fs.writeFileSync(path.join(dir, 's.bin'), stream);
    const tool = path.join(__dirname, '../gen/make-replay.js');
    execFileSync(process.execPath, [tool, path.join(dir, 'a.rep'), '--layout', '102', '--team', '한별,Ace', '--team', 'x',
      '--time', '2026-09-23T10:11:12.5', '--match', '1000000000000000', '--stream', path.join(dir, 's.bin'), '--stream-at', '0x5000']);
    const a = fs.readFileSync(path.join(dir, 'a.rep'));
    assert.deepEqual(R.parse(a), { y: 2026, mo: 9, dd: 23, h: 10, mi: 11, teams: [['한별', 'Ace'], ['x']], v: 102 });
    assert.equal(R.originalName(a), 'VozAdoviz_2026_09_23_10_11_0500_1000000000000000.rep');
    assert.deepEqual(new Uint8Array(a.subarray(0x5000)), stream);
    fs.writeFileSync(path.join(dir, 'replays.json'), JSON.stringify([{ out: path.join(dir, 'b.rep'), layout: 100, teams: [['가']], streamFile: 's.bin' }]));
    execFileSync(process.execPath, [tool, '--json', path.join(dir, 'replays.json')]);
    assert.deepEqual(new Uint8Array(fs.readFileSync(path.join(dir, 'b.rep'))), gen.replay({ layout: 100, teams: [['가']], stream }));
    assert.throws(() => execFileSync(process.execPath, [tool, path.join(dir, 'c.rep'), '--bogus'], { stdio: 'pipe' }));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
