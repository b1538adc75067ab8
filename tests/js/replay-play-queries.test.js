'use strict';
// Match queries over small hand-built models.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const R = require('../../ui/replay-play-core.js');

const I = R.internals;

function model(over) {
  return Object.assign({ ok: true, roster: null, acts: [], t0: 0, dur: 60000, players: [], track: {}, shots: [],
    blocks: [], boards: [], rolls: [], half: [], clocks: [], emb: [] }, over);
}
function shotRec(t, pl, f) {
  return Object.assign({ t, pl, x: 6, z: 0, hold: 0.4, phase: 'release', dist: 4.5, roll: null, tag: null, st: 11, kind: 44 }, f);
}
const board = (t, pts) => ({ t, pts });

function loadCalc() {
  const ctx = vm.createContext({});
  vm.runInContext(fs.readFileSync(path.join(__dirname, '../../ui/calc.js'), 'utf8'), ctx);
  return ctx.Calc;
}
const DB = JSON.parse(fs.readFileSync(path.join(__dirname, '../../ui/statdb.json'), 'utf8'));

test('team', () => {
  for (const [p, side] of [[1, 0], [2, 0], [3, 0], [6, 1], [7, 1], [8, 1], [4, -1], [5, -1], [9, -1], [10, -1], [0, -1]]) {
    assert.equal(R.team(p), side, `player ${p}`);
  }
});

test('posAt interpolates between track points and holds at the ends', () => {
  const m = model({ players: [1], track: { 1: [[1000, 0, 0, 1, 0.5], [1100, 4, -8, 0, 1.5], [1100, 6, 6, 0, 2], [1300, 6, 6, 1, 3]] } });
  const cases = [
    [1000, { x: 0, z: 0, moving: 1, heading: 0.5 }],
    [1025, { x: 1, z: -2, moving: 1, heading: 0.5 }],
    [500, { x: 0, z: 0, moving: 1, heading: 0.5 }],
    [1100, { x: 6, z: 6, moving: 0, heading: 2 }], // the last point at that time
    [1200, { x: 6, z: 6, moving: 0, heading: 2 }],
    [9999, { x: 6, z: 6, moving: 1, heading: 3 }],
  ];
  for (const [t, want] of cases) assert.deepEqual(R.posAt(m, 1, t), want, `t ${t}`);
  assert.equal(R.posAt(m, 2, 1000), null);
  assert.equal(R.posAt(model({ track: { 2: [] } }), 2, 0), null);
});

test('score events: rises per player, linked to the last shot within 7000 ms', () => {
  const m = model({
    boards: [board(10000, { 1: 2 }), board(12000, { 1: 2, 6: 3 }), board(20000, { 1: 5, 6: 3 })],
    shots: [shotRec(3000, 1), shotRec(5000, 6), shotRec(13000, 1, { phase: 'press' }), shotRec(13001, 1), shotRec(20000, 1)],
  });
  assert.deepEqual(R.scoreEvents(m), [
    { t: 10000, pl: 1, pts: 2, shotT: 3000 },
    { t: 12000, pl: 6, pts: 3, shotT: 5000 },
    { t: 20000, pl: 1, pts: 3, shotT: 13001 },
  ]);
  const linked = (shotT) => R.scoreEvents(model({ boards: [board(10000, { 1: 2 })], shots: [shotRec(shotT, 1)] }))[0].shotT;
  assert.equal(linked(3000), 3000, '7000 ms before');
  assert.equal(linked(2999), null, '7001 ms before');
  const missing = R.scoreEvents(model({ boards: [board(1000, { 6: 1 }), board(2000, { 1: 5 })] }));
  assert.deepEqual(missing.map((e) => [e.pl, e.pts]), [[6, 1], [1, 5]], 'a player missing before counts from 0');
});

test('score events are cached out of sight, or computed again on a frozen model', () => {
  const m = model({ boards: [board(1000, { 1: 2 })] });
  const ev = R.scoreEvents(m);
  assert.equal(R.scoreEvents(m), ev);
  assert.equal(Object.keys(m).includes('_scoreEv'), false);
  assert.equal(R.toJSON(m).includes('_scoreEv'), false);
  const frozen = Object.freeze(model({ boards: [board(1000, { 1: 2 })] }));
  assert.deepEqual(R.scoreEvents(frozen), ev);
});

test('shotResult credits a score linked from the shot to 1500 ms after it', () => {
  const at = (linkedT) => model({ boards: [board(linkedT + 4000, { 1: 2 })], shots: [shotRec(linkedT, 1)] });
  const shot = shotRec(10000, 1, { phase: 'press' });
  assert.equal(R.shotResult(at(10000), shot), 2);
  assert.equal(R.shotResult(at(11500), shot), 2);
  assert.equal(R.shotResult(at(11501), shot), 0);
  assert.equal(R.shotResult(at(9999), shot), 0);
  assert.equal(R.shotResult(at(10000), shotRec(10000, 2)), 0, 'another player');
});

test('random sets: the live set and the pair within 0.002', () => {
  const m = model({ rolls: [{ t: 100, vals: [[10, 1]] }, { t: 200, vals: [[30.5, 4], [30.501, 5], [80, 6]] }, { t: 300, vals: [[1, 1]] }] });
  assert.deepEqual([50, 100, 250, 300, 5000].map((t) => R.rollSetAt(m, t)), [-1, 0, 1, 2, 2]);
  assert.deepEqual(R.findRoll(m, 250, 80.001), { set: 1, idx: 2, tag: 6 });
  assert.equal(R.findRoll(m, 250, 80.003), null);
  assert.deepEqual(R.findRoll(m, 250, 30.5005), { set: 1, idx: 0, tag: 4 }, 'the earlier of two close pairs');
  assert.equal(R.findRoll(m, 50, 10), null, 'no set live yet');
  assert.equal(R.findRoll(m, 250, null), null);
});

test('judgeValue', () => {
  for (const [roll, tag, want] of [[30.5, 7, 69.5], [30.5, 8, 30.5], [30.5, null, null], [null, 2, null], [0.0004, 1, 100], [99.9994, 3, 0.001]]) {
    assert.equal(R.judgeValue(roll, tag), want, `${roll}/${tag}`);
  }
});

test('contestAt: the nearest opponent with a track', () => {
  const m = model({
    players: [1, 2, 4, 6, 7],
    track: { 1: [[0, 5, 0, 0, 0]], 2: [[0, 6, 0, 0, 0]], 4: [[0, 6, 0, 0, 0]], 6: [[0, 8, 4, 0, 0]], 7: [[0, 6, 2, 0, 0]] },
  });
  assert.equal(R.contestAt(m, 1, 0, 6, 0), 2);
  assert.equal(R.contestAt(m, 6, 0, 6, 0), 0, 'team-mates and team -1 skipped');
  assert.equal(R.contestAt(m, 4, 0, 6, 0), 0, 'a shooter of team -1 faces both teams');
  assert.equal(R.contestAt(model({ players: [1] , track: { 1: [[0, 1, 1, 0, 0]] } }), 1, 0, 6, 0), null);
});

test('shotOdds and the bands', () => {
  const cases = [[6.25, null, 23], [1.49, 0.99, 65], [3.0, 2.0, 67], [1.5, 1.0, 54], [0, 0, 65], [30, 5, 42], [4.5, 1.99, 49]];
  for (const [d, c, want] of cases) assert.equal(R.shotOdds(d, c), want, `${d}/${c}`);
  assert.deepEqual([0.5, 1.5, 6.24, 6.25].map(R.blockOdds), [21, 23, 22, 24]);
  assert.equal(I.band(2, [1, 2, 3]), 2);
  assert.equal(I.band(9, [1, 2, 3]), 3);
});

test('shotName', () => {
  const cases = [
    [{ st: 11, kind: 9999, dist: 7.0 }, { cat: '', label: '3점슛', name: '', base: null }],
    [{ st: 11, kind: 9999, dist: 3.0 }, { cat: '', label: '슛', name: '', base: null }],
    [{ st: 11, kind: 1, dist: 6.25 }, { cat: 'j', label: '3점슛', name: '', base: '3점슛' }],
    [{ st: 11, kind: 44, dist: 5.0 }, { cat: 'j', label: '미들점퍼', name: '미들점퍼', base: '미들슛' }],
    [{ st: 0, kind: 215, dist: 1.0 }, { cat: 'l', label: '플로터', name: '플로터', base: '레이업' }],
    [{ kind: 7, dist: 1.0 }, { cat: 'd', label: '덩크', name: '', base: '덩크' }],
    [{ st: 12, kind: 1, dist: 2.0 }, { cat: 'h', label: '훅슛', name: '훅슛', base: '훅슛' }],
    [{ st: 12, kind: 2, dist: 2.0 }, { cat: 'f', label: '페이드어웨이', name: '', base: '페이드어웨이' }],
    [{ st: 12, kind: 44, dist: 2.0 }, { cat: '', label: '슛', name: '', base: null }],
  ];
  for (const [shot, want] of cases) assert.deepEqual(R.shotName(shot), want, JSON.stringify(shot));
});

test('the technique, emblem and character tables keep every row', () => {
  const keys = Object.keys(I.SHOTNAME);
  assert.equal(keys.length, 118);
  const byCat = {};
  for (const k of keys) byCat[I.SHOTNAME[k][0]] = (byCat[I.SHOTNAME[k][0]] || 0) + 1;
  assert.deepEqual(byCat, { j: 43, l: 23, d: 37, u: 10, f: 2, h: 3 });
  assert.equal(I.EMB.length, 37);
  assert.deepEqual(I.EMB.map((e) => e[0]).join(''), '0000000011111111122222222233333333023');
  assert.equal(Object.keys(I.FACE_STAT).length, 33);
});

test('emblem', () => {
  assert.equal(R.emblem(37), null);
  assert.equal(R.emblem(-1), null);
  assert.deepEqual(R.emblem(2), { id: 2, color: 0, colorName: '레드', name: '퀵 패스', what: '패스 속도 증가', shot: false });
  assert.deepEqual(R.emblem(28), { id: 28, color: 3, colorName: '블루', name: '3점슛 마스터', what: '3점슛 성공률 증가', shot: true });
  assert.equal(R.emblem(34).color, 0);
  assert.equal(R.emblem(34).colorName, '레드');
  assert.equal(R.emblem(35).colorName, '그린');
  assert.equal(R.emblem(9).shot, true);
  for (let i = 0; i <= 36; i++) assert.ok(R.emblem(i).name, `option ${i} has a name to show`);
});

test('baseStats', () => {
  const pg = DB.positions.PG[0].stats;
  assert.deepEqual(R.baseStats(DB, { nick: 'a', pos: 'PG', face: 706 }), pg);
  assert.deepEqual(R.baseStats(DB, { nick: 'a', pos: 'C', face: 711 }), DB.positions.C[1].stats);
  for (const [db, entry] of [[DB, { pos: 'F', face: 706 }], [DB, { pos: 'PG', face: 903 }], [DB, { pos: 'PG', face: 10 }],
    [DB, null], [null, { pos: 'PG', face: 706 }], [{}, { pos: 'PG', face: 706 }], [DB, { pos: 'toString', face: 706 }]]) {
    assert.equal(R.baseStats(db, entry), null, JSON.stringify(entry));
  }
});

test('baseShot: jump shots only, mid-range up to and at the line', () => {
  const Calc = loadCalc();
  const pg = DB.positions.PG[0].stats;
  const j = (dist, kind) => shotRec(0, 1, { dist, kind: kind === undefined ? 44 : kind });
  assert.equal(R.baseShot(Calc, pg, 'PG', j(4.0)), 58, 'mid-range 57.988');
  assert.equal(R.baseShot(Calc, pg, 'PG', j(2.42)), null);
  assert.equal(R.baseShot(Calc, pg, 'PG', j(2.425)), 67.9);
  assert.equal(R.baseShot(Calc, pg, 'PG', j(6.25)), Math.round(Calc.midFinal(6.25, 38, 56, 'PG') * 10) / 10);
  assert.equal(R.baseShot(Calc, pg, 'PG', j(7.25)), 16.1, 'three-point formula past the line');
  assert.equal(R.baseShot(Calc, pg, 'PG', j(2.0, 215)), null, 'a layup');
  assert.equal(R.baseShot(null, pg, 'PG', j(4.0)), null);
  assert.equal(R.baseShot(Calc, null, 'PG', j(4.0)), null);
  const fixed = (v) => ({ midFinal: () => v, threeFinal: () => v });
  assert.equal(R.baseShot(fixed(104.37), pg, 'PG', j(4.0)), 100);
  assert.equal(R.baseShot(fixed(12.25), pg, 'PG', j(4.0)), 12.3, 'halves upwards');
  assert.equal(R.baseShot(fixed(NaN), pg, 'PG', j(4.0)), null);
  assert.equal(R.baseShot(fixed(Infinity), pg, 'PG', j(7.0)), null);
});

test('scoreAt and clockAt', () => {
  const m = model({
    boards: [board(1000, { 1: 2, 6: 3, 4: 9 }), board(2000, { 1: 4, 2: 2, 7: 3 })],
    clocks: [[1000, 600, 20], [3000, null, 15], [4000, 590, null]],
  });
  assert.deepEqual([500, 1000, 1999, 5000].map((t) => R.scoreAt(m, t)), [[0, 0], [2, 3], [2, 3], [6, 3]]);
  assert.deepEqual(R.clockAt(m, 500), { game: null, shot: null });
  assert.deepEqual(R.clockAt(m, 2999), { game: 599, shot: 19 });
  assert.deepEqual(R.clockAt(m, 3500), { game: 598, shot: 15 });
  assert.deepEqual(R.clockAt(m, 40000), { game: 554, shot: 0 });
});
