'use strict';
// The match model decoder: parse over generated files.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const R = require('../../ui/replay-play-core.js');
const S = require('../gen/stream-gen.js');
const gen = require('../gen/replay-gen.js');

// A file in the newer layout (stream at 0x3000) around the messages.
const fileOf = (msgs) => S.variants.newer(msgs).bytes;
const parseOf = (msgs) => R.parse(fileOf(msgs));
const anchor = (t) => S.pos(t, { pl: 1, x: 1, z: 1 }); // a timed message

test('the module offers its interface in order, and keeps the framing inside', () => {
  assert.deepEqual(Object.keys(R), ['parse', 'team', 'posAt', 'scoreAt', 'shotResult', 'scoreEvents', 'rollSetAt',
    'findRoll', 'judgeValue', 'clockAt', 'roster', 'contestAt', 'shotOdds', 'blockOdds', 'shotName', 'emblem',
    'baseStats', 'baseShot', 'buildBall', 'ballAt', 'ballStats', 'toJSON', 'fromJSON']);
});

test('the model carries its fields in order and every kind of message', () => {
  const m = parseOf([
    S.rolls(900, { vals: [[12.5, 2]] }),
    ...S.sampleMessages(1000),
    S.block(1300, { pl: 6, target: 1, success: true, land: [9.5, 0.5], takeoff: [8.25, 1.5] }),
    S.half(3000, { pl: 1, p: 50, roll: 61.2345, flag: 1 }),
    S.act('po', 3100, { pl: 1, recv: 2 }),
    S.act('pi', 3500, { pl: 2, extra: 77 }),
    S.act('rs', 3600, { pl: 9, code: 99 }),
  ]);
  assert.deepEqual(Object.keys(m), ['ok', 'roster', 'acts', 't0', 'dur', 'players', 'track', 'shots', 'blocks',
    'boards', 'rolls', 'half', 'clocks', 'emb']);
  assert.equal(m.ok, true);
  assert.equal(m.t0, 1000);
  assert.equal(m.dur, 5100);
  assert.deepEqual(m.players, [1, 6]);
  assert.deepEqual(m.track[1][0], [0, 8, 2, 1, 1]);
  assert.deepEqual(m.acts, [[100, 'dr', 1, 0], [2100, 'po', 1, 2], [2500, 'pi', 2, 77], [2600, 'rs', 0, 0]]);
  assert.deepEqual(m.shots[1], { t: 300, pl: 1, x: 6, z: 1, hold: 0.45, phase: 'release', dist: 4.61, roll: 12.5,
    tag: 2, st: 11, kind: 44 });
  assert.equal(m.shots[0].phase, 'press');
  assert.deepEqual(m.blocks, [{ t: 300, pl: 6, target: 1, success: true, land: [9.5, 0.5], takeoff: [8.25, 1.5] }]);
  assert.deepEqual(m.boards, [{ t: 5000, pts: { 1: 2, 6: 0 } }]);
  assert.deepEqual(m.rolls.map((r) => r.t), [-100, 150]);
  assert.deepEqual(m.half, [{ t: 2000, pl: 1, p: 50, roll: 61.235, flag: 1 }]);
  assert.deepEqual(m.clocks, [[400, 599, 20], [500, null, 19]]);
  assert.deepEqual(m.emb, [{ t: 300, pl: 1, id: 28 }]);
});

const EDGE = [
  ['position message with the worked h16 patterns', [S.pos(50, { pl: 2, moving: true, raw: { heading: 0x3800, x: 0x5280, z: 0xd280 } })],
    (m) => assert.deepEqual(m.track[2], [[0, 10.5, -10.5, 1, 1]])],
  ['any motion state other than 2 is standing', [S.pos(50, { pl: 1, state: 3 })], (m) => assert.equal(m.track[1][0][3], 0)],
  ['shots with action code 13 set the origin and length but are not kept',
    [S.shot(400, { pl: 1, st: 13 }), S.shot(900, { pl: 1, st: 13 })],
    (m) => { assert.equal(m.t0, 400); assert.equal(m.dur, 500); assert.deepEqual(m.shots, []); }],
  ['shot of 49 bytes has no draw', [S.shot(10, { pl: 1, size: 49 })],
    (m) => { assert.equal(m.shots[0].roll, null); assert.equal(m.shots[0].tag, null); }],
  ['shot of 50 and 52 bytes reads the draw at 41', [S.shot(10, { pl: 1, size: 50, roll: 33.3333, tag: 5 }), S.shot(20, { pl: 1, size: 52, roll: 1, tag: 6 })],
    (m) => assert.deepEqual(m.shots.map((s) => [s.roll, s.tag]), [[33.333, 5], [1, 6]])],
  ['shot of 53 bytes reads the draw at 44', [S.shot(10, { pl: 1, size: 60, roll: 99.9996, tag: 7 })],
    (m) => assert.deepEqual([m.shots[0].roll, m.shots[0].tag], [100, 7])],
  ['a hold of -0 is a press', [S.shot(10, { pl: 1, hold: -0 })], (m) => assert.equal(m.shots[0].phase, 'press')],
  ['shot distance from the unrounded spot', [S.shot(10, { pl: 1, x: 10.5 - 3.004, z: 4.004 })],
    (m) => { assert.equal(m.shots[0].dist, 5.01); assert.equal(m.shots[0].x, 7.5); }],
  ['random set of 28 bytes adds nothing, 37 bytes two pairs',
    [anchor(0), S.rolls(10, { size: 28, vals: [[1, 1]] }), S.rolls(20, { size: 37, vals: [[1, 1], [2, 2], [3, 3]] })],
    (m) => assert.deepEqual(m.rolls, [{ t: 20, vals: [[1, 1], [2, 2]] }])],
  ['clock values: none past the end, 36000 kept',
    [anchor(0), S.clocks(10, {}), S.clocks(20, { game: 36000, shot: 36001 }), S.shotClock(30, { shot: 36000 })],
    (m) => assert.deepEqual(m.clocks, [[10, null, null], [20, 36000, null], [30, null, 36000]])],
  ['scoreboard whose row count exceeds its bytes maps the rows present',
    [S.board(10, { rows: [[1, 2], [6, 3]], count: 4 }), S.board(20, { rows: [[1, 2], [6, 3]], count: 0x7fffffff }),
      S.board(30, { rows: [[1, 2]], count: -1 })],
    (m) => assert.deepEqual(m.boards.map((b) => b.pts), [{ 1: 2, 6: 3 }, { 1: 2, 6: 3 }, {}])],
  ['a later scoreboard row of the same player replaces the earlier', [S.board(10, { rows: [[1, 2], [1, 5]] })],
    (m) => assert.deepEqual(m.boards[0].pts, { 1: 5 })],
  ['messages before the first timed message have a negative time',
    [S.rolls(100, { vals: [[5, 1]] }), S.clocks(200, { game: 5 }), anchor(1000), S.act('dr', 900, { pl: 1 })],
    (m) => { assert.equal(m.rolls[0].t, -900); assert.equal(m.clocks[0][0], -800); assert.equal(m.acts[0][0], -100); }],
  ['a smaller stamp later in the file moves the origin for every kind of message',
    [S.pos(9000, { pl: 2 }), ...S.sampleMessages(1000), S.block(1300, { pl: 6, target: 1, success: true }),
      S.half(3000, { pl: 1, p: 50, roll: 1, flag: 0 })],
    (m) => {
      assert.deepEqual([m.t0, m.dur], [1000, 8000]);
      assert.deepEqual([m.track[2][0][0], m.track[1][0][0], m.acts[0][0], m.rolls[0].t, m.shots[0].t, m.blocks[0].t,
        m.emb[0].t, m.clocks[0][0], m.boards[0].t, m.half[0].t], [8000, 0, 100, 150, 200, 300, 300, 400, 5000, 2000]);
    }],
  ['player 4 gets a track', [S.pos(10, { pl: 4, x: 3 })], (m) => { assert.deepEqual(m.players, [4]); assert.equal(m.track[4].length, 1); }],
  ['tracks and actions are sorted by time, equal times in message order',
    [S.pos(30, { pl: 1, x: 3 }), S.pos(10, { pl: 1, x: 1 }), S.pos(30, { pl: 1, x: 4 }),
      S.act('dr', 50, { pl: 1, extra: 1 }), S.act('cr', 40, { pl: 1 }), S.act('dr', 50, { pl: 1, extra: 2 })],
    (m) => {
      assert.deepEqual(m.track[1].map((p) => [p[0], p[1]]), [[0, 1], [20, 3], [20, 4]]);
      assert.deepEqual(m.acts.map((a) => [a[0], a[1], a[3]]), [[30, 'cr', 0], [40, 'dr', 1], [40, 'dr', 2]]);
    }],
  ['actions with another action code are skipped; a restart compares none',
    [anchor(0), S.act('dr', 10, { pl: 1, code: 26 }), S.act('rs', 20, { code: 3 }), S.act('dn', 30, { pl: 2, extra: 5 })],
    (m) => assert.deepEqual(m.acts, [[20, 'rs', 0, 0], [30, 'dn', 2, 5]])],
  ['action extras need their bytes: pass receiver past byte 11, others 11 bytes',
    [anchor(0), S.act('po', 10, { pl: 1, recv: 2, size: 11 }), S.act('po', 20, { pl: 1, recv: 3, size: 12 }),
      S.act('dr', 30, { pl: 1, extra: 9, size: 10 }), S.act('dr', 40, { pl: 1, extra: 9, size: 11 }), S.act('dr', 50, { pl: 1, size: 6 })],
    (m) => assert.deepEqual(m.acts.map((a) => a[3]), [null, 3, null, 9])],
  ['messages shorter than their type needs add nothing',
    [anchor(0), S.pos(10, { pl: 2, size: 20 }), S.shot(10, { pl: 1, size: 22 }), S.block(10, { pl: 6, size: 83 }),
      S.half(10, { pl: 1, size: 14 }), S.emblem(10, { pl: 1, id: 2, size: 6 }), S.clocks(10, { size: 12 }),
      S.shotClock(10, { size: 8 }), S.board(10, { size: 16 })],
    (m) => {
      assert.deepEqual([m.players, m.shots, m.blocks, m.half, m.emb, m.clocks, m.boards], [[1], [], [], [], [], [], []]);
      assert.equal(m.dur, 10, 'short timed messages still count for the length');
    }],
];

test('parse edge cases', () => {
  for (const [name, msgs, check] of EDGE) {
    const m = parseOf(msgs);
    assert.equal(m.ok, true, name);
    check(m);
  }
});

test('duplicate successful blocks of one blocker within 300 ms are dropped', () => {
  const jump = (t, pl, success) => S.block(t, { pl, target: 1, success });
  const cases = [
    ['200 ms apart', [jump(1000, 6, true), jump(1200, 6, true)], [1000]],
    ['300 ms apart', [jump(1000, 6, true), jump(1300, 6, true)], [1000]],
    ['301 ms apart', [jump(1000, 6, true), jump(1301, 6, true)], [1000, 1301]],
    ['a failed jump in between does not matter', [jump(1000, 6, true), jump(1100, 6, false), jump(1250, 6, true)], [1000, 1100]],
    ['failed jumps are never dropped', [jump(1000, 6, false), jump(1100, 6, false)], [1000, 1100]],
    ['another blocker is kept', [jump(1000, 6, true), jump(1100, 7, true)], [1000, 1100]],
  ];
  for (const [name, msgs, times] of cases) {
    const m = parseOf([anchor(1000), ...msgs]);
    assert.deepEqual(m.blocks.map((b) => b.t + 1000), times, name);
  }
  assert.equal(parseOf([jump(1000, 6, false)]).blocks[0].takeoff[0], 9);
  assert.equal(parseOf([S.block(1000, { pl: 6, target: 0 })]).blocks[0].takeoff, null);
});

test('failed decodes', () => {
  assert.deepEqual(R.parse(new Uint8Array(0x9000)), { ok: false, err: 'notReplay' });
  assert.deepEqual(R.parse(new Uint8Array(5)), { ok: false, err: 'notReplay' });
  // a stream of bundles that hold no message at all
  const empty = S.concat([S.padded(0, [], 0x1100), S.padded(0, [], 0x20)]);
  assert.deepEqual(R.parse(S.file(empty, { at: 0x3000 })), { ok: false, err: 'notReplay' });
  assert.deepEqual(parseOf([S.act('dr', 10, { pl: 1 }), S.rolls(20, { vals: [[1, 1]] })]), { ok: false, err: 'noData' });
});

test('records cut short decode from the bytes that exist', () => {
  const lead = [anchor(1000), S.pos(1100, { pl: 2 })];
  // the last outer record of the file
  const cases = [
    ['shot missing its draw', S.shot(1500, { pl: 1, roll: 40, tag: 1 }), 23, (m) => assert.deepEqual([m.shots.length, m.shots[0].roll], [1, null])],
    ['shot missing everything but its head', S.shot(1500, { pl: 1 }), 33, (m) => assert.equal(m.shots.length, 0)],
    ['position cut', S.pos(1500, { pl: 3 }), 6, (m) => assert.deepEqual(m.players, [1, 2])],
    ['scoreboard with one of two rows', S.board(1500, { rows: [[1, 2], [6, 3]] }), 36, (m) => assert.deepEqual(m.boards[0].pts, { 1: 2 })],
    ['random set with one of three pairs', S.rolls(1500, { vals: [[1, 1], [2, 2], [3, 3]] }), 12, (m) => assert.equal(m.rolls[0].vals.length, 1)],
    ['block cut', S.block(1500, { pl: 6, success: true }), 1, (m) => assert.equal(m.blocks.length, 0)],
  ];
  for (const [name, last, cut, check] of cases) {
    const bytes = S.variants.truncated([...lead, last], cut).bytes;
    const m = R.parse(bytes);
    assert.equal(m.ok, true, name);
    assert.equal(m.dur, last[0] === S.T.ROLLS ? 100 : 500, name);
    check(m);
  }
  // an inner record that claims more than its bundle holds
  const cutShot = S.shot(1500, { pl: 1, size: 30 });
  cutShot[3] = 53;
  const m = parseOf([...lead, cutShot]);
  assert.deepEqual([m.shots.length, m.shots[0].roll, m.shots[0].tag], [1, null, null]);
});

const TEAMS = [['한별', 'Ace', '달빛'], ['x', '가람', '고요']];
const ROSTER = {
  1: { nick: '한별', pos: 'F', face: 10 }, 2: { nick: 'Ace', pos: 'F', face: 10 }, 3: { nick: '달빛', pos: 'F', face: 10 },
  6: { nick: 'x', pos: 'F', face: 10 }, 7: { nick: '가람', pos: 'F', face: 10 }, 8: { nick: '고요', pos: 'F', face: 10 },
};
const STREAM = S.stream(S.sampleMessages(), { firstBundleLen: 0x1800 });
const withStream = (opts) => gen.replay(Object.assign({ stream: S.concat([STREAM, S.stream([S.clocks(9000, {})])]) }, opts));

test('roster in all three layouts, UTF-8 and EUC-KR nicknames', () => {
  for (const layout of [104, 102, 100]) {
    const m = R.parse(withStream({ layout, teams: TEAMS }));
    assert.equal(m.ok, true, `layout ${layout}`);
    assert.deepEqual(m.roster, ROSTER, `layout ${layout}`);
    assert.deepEqual(m.players, [1, 6], `layout ${layout}`);
  }
});

test('roster details: positions, cleaning, replacement and the version float', () => {
  const players = [
    { nick: 'a', side: 0, slot: 0, pos: 5, face: 706 },
    { nickBytes: [0x07, ...new TextEncoder().encode('\u3000한 별 '), 0xef, 0xbf, 0xbd], side: 0, slot: 1, pos: 6, face: 40 },
    { nick: '', side: 1, slot: 2, pos: 9 },
    { nick: 'late', side: 0, slot: 0, pos: 0 },
  ];
  const r = R.parse(withStream({ layout: 104, players })).roster;
  assert.deepEqual(r, {
    1: { nick: 'late', pos: 'C', face: 10 },
    2: { nick: '한 별', pos: 'SG', face: 40 },
    8: { nick: '', pos: '', face: 10 },
  });
  // EUC-KR: a malformed byte is dropped, and the nickname ends at the first zero byte
  const euc = R.parse(withStream({ layout: 102, players: [{ nickBytes: [0xb0, 0xa1, 0xff, 0x41, 0, 0x42], side: 0, slot: 0 }] }));
  assert.equal(euc.roster[1].nick, '가A');

  const lvl = (l) => ({ nick: 'n' + l, side: 0, slot: 0, lvl: l });
  const cut = R.parse(withStream({ layout: 104, players: [lvl(1), { ...lvl(60), slot: 1 }, { ...lvl(2), slot: 2 }, lvl(61), { ...lvl(3), side: 1 }] }));
  assert.deepEqual(Object.keys(cut.roster), ['1', '2', '3'], 'records after a bad level are not read');

  assert.deepEqual(R.parse(withStream({ layout: 104, version: 103.6, teams: TEAMS })).roster, ROSTER);
  // a version that names no layout: the first layout whose record 0 reads
  assert.deepEqual(R.parse(withStream({ layout: 100, version: 0, teams: TEAMS })).roster, ROSTER);
  // the version says 104 but only the layout-102 record reads
  assert.equal(R.parse(withStream({ layout: 102, version: 104, teams: TEAMS })).roster[1].nick, '한별');
});

test('a header without the mark or a readable record leaves the roster none', () => {
  const bytes = withStream({ layout: 104, teams: TEAMS });
  const unmarked = bytes.slice();
  unmarked[12] = 0x72;
  const m = R.parse(unmarked);
  assert.equal(m.ok, true);
  assert.equal(m.roster, null);
  assert.deepEqual(m.players, [1, 6]);
  assert.equal(R.parse(withStream({ layout: 104, players: [{ nick: 'a', lvl: 0 }] })).roster, null);
  assert.equal(R.roster(new Uint8Array(17)), null);
});

test('a missing EUC-KR decoder gives empty nicknames, not a failed parse', () => {
  const src = fs.readFileSync(path.join(__dirname, '../../ui/replay-play-core.js'), 'utf8');
  class Utf8Only extends TextDecoder {
    constructor(label) {
      if (label !== 'utf-8') throw new RangeError(`unsupported encoding ${label}`);
      super(label);
    }
  }
  const ctx = vm.createContext({ TextDecoder: Utf8Only });
  ctx.window = ctx;
  vm.runInContext(src, ctx);
  const P = ctx.ReplayPlay;
  assert.equal(typeof P.parse, 'function', 'a page global when loaded in a window');
  const old = P.parse(withStream({ layout: 102, teams: TEAMS }));
  assert.equal(old.ok, true);
  assert.deepEqual(Object.values(old.roster).map((e) => e.nick), ['', '', '', '', '', '']);
  assert.deepEqual({ ...old.roster[7] }, { nick: '', pos: 'F', face: 10 });
  assert.equal(P.parse(withStream({ layout: 104, teams: TEAMS })).roster[1].nick, '한별');
});

test('the model refers to no file bytes and survives JSON', () => {
  const bytes = withStream({ layout: 104, teams: TEAMS });
  const m = R.parse(bytes);
  bytes.fill(0);
  const again = R.fromJSON(R.toJSON(m));
  assert.deepEqual(again, JSON.parse(JSON.stringify(m)));
  assert.deepEqual(R.fromJSON(R.toJSON(m)).roster, ROSTER);
  for (const bad of ['{', '{"ok":false,"track":{}}', '{"ok":true}', '{"ok":true,"track":[]}', 'null', '{"ok":true,"track":null}']) {
    assert.deepEqual(R.fromJSON(bad), { ok: false, err: 'badJson' }, bad);
  }
});

// The track as the plain list form, read straight from the position messages: [t, x, z, moving,
// heading] per player, stable-sorted by time.
function trackLists(bytes, t0) {
  const { all_msgs, h16 } = R.internals;
  const r2 = (v) => Math.round(v * 100) / 100;
  const r3 = (v) => Math.round(v * 1000) / 1000;
  const out = {};
  for (const [type, , stamp, body] of all_msgs(bytes)) {
    if (type !== S.T.POS || body.length < 21) continue;
    const u16 = (o) => body[o] | (body[o + 1] << 8);
    (out[body[5]] ||= []).push([stamp - t0, r2(h16(u16(13))), r2(h16(u16(15))), body[6] === 2 ? 1 : 0, r3(h16(u16(11)))]);
  }
  for (const k of Object.keys(out)) out[k].sort((a, b) => a[0] - b[0]);
  return out;
}

test('a generated match answers track, posAt, buildBall and JSON as the list form does', () => {
  const msgs = S.matchMessages({ minutes: 12, seed: 11 });
  // A stretch in reverse order: tracks out of order, equal times in reverse, a later origin.
  msgs.splice(0, 900, ...msgs.slice(0, 900).reverse());
  const bytes = fileOf(msgs);
  const m = R.parse(bytes);
  const rand = S.rng(5);
  const queries = [];
  for (let i = 0; i < 2000; i++) {
    const tr = [1, 2, 3, 4, 6, 7, 8][(rand() * 7) | 0];
    const t = rand() < 0.1 ? -500 + rand() * 1000 : rand() < 0.1 ? m.dur - 200 + rand() * 500 : rand() * m.dur;
    queries.push([tr, rand() < 0.2 ? Math.round(t / 100) * 100 : t]);
  }
  const answers = queries.map(([pl, t]) => R.posAt(m, pl, t));
  const ball = R.buildBall(m);
  const ballAts = queries.map(([, t]) => R.ballAt(ball, m, t));

  const lists = trackLists(bytes, m.t0);
  assert.notEqual(m.t0, msgs[0][1], 'the origin moved');
  // A model whose track holds only lists: a copy, and the model read back from JSON.
  const copy = { ...R.parse(bytes) };
  copy.track = lists;
  const back = R.fromJSON(R.toJSON(R.parse(bytes)));
  for (const other of [copy, back]) {
    assert.deepEqual(queries.map(([pl, t]) => R.posAt(other, pl, t)), answers);
    assert.deepEqual(R.buildBall(other), ball);
    assert.deepEqual(queries.map(([, t]) => R.ballAt(ball, other, t)), ballAts);
  }

  assert.deepEqual(m.players, Object.keys(lists).map(Number));
  assert.deepEqual(m.track, lists);
  assert.equal(m.track, m.track, 'built once and kept');
  assert.equal(R.toJSON(m), JSON.stringify(copy));
  assert.deepEqual(queries.map(([pl, t]) => R.posAt(m, pl, t)), answers);

  // A track put in place of the parsed one is the one answered from then on.
  m.track = { 2: [[0, 1, 2, 1, 0.5]] };
  assert.deepEqual(Object.keys(m), Object.keys(copy));
  assert.deepEqual(R.posAt(m, 2, 100), { x: 1, z: 2, moving: 1, heading: 0.5 });
  assert.equal(R.posAt(m, 1, 100), null);
});

test('tracks grow past their first room, for as many players as a file names', () => {
  const msgs = [];
  for (let i = 0; i < 300; i++) msgs.push(S.pos(1000 + i * 10, { pl: 3, x: (i % 40) / 2, moving: i % 3 === 0 }));
  for (let pl = 0; pl < 12; pl++) for (let i = 0; i < 80; i++) msgs.push(S.pos(1005 + i * 37, { pl, z: pl - 6 }));
  const bytes = fileOf(msgs.sort((a, b) => a[1] - b[1]));
  const m = R.parse(bytes);
  assert.deepEqual(m.players, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]);
  assert.equal(m.track[3].length, 380);
  assert.deepEqual(m.track, trackLists(bytes, m.t0));
});
