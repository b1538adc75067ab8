'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const R = require('../../ui/replay-play-core.js');
const W = require('../../ui/watch-core.js');

const UI = path.join(__dirname, '../../ui');
const DB = JSON.parse(fs.readFileSync(path.join(UI, 'statdb.json'), 'utf8'));
function loadCalc() {
  const ctx = vm.createContext({});
  vm.runInContext(fs.readFileSync(path.join(UI, 'calc.js'), 'utf8'), ctx);
  return vm.runInContext('Calc', ctx);
}

// A match model as the decoder makes it, with only what a test sets.
const model = (o = {}) => ({
  ok: true, roster: null, acts: [], t0: 0, dur: 120000, players: [1, 2, 3, 6, 7, 8], track: {},
  shots: [], blocks: [], boards: [], rolls: [], half: [], clocks: [], emb: [], ...o,
});
// A shot record; x is chosen so that the distance from the basket is `dist`.
const shot = ({ t, pl = 1, dist = 5, st = 11, kind = 1, phase = 'release', roll = null, tag = null }) => ({
  t, pl, x: 10.5 - dist, z: 0, hold: phase === 'press' ? 0 : 0.5, phase, dist, roll, tag, st, kind,
});

test('names, labels and positions', () => {
  const D = W.derive(model({ players: [8, 1, 2, 4, 6] }), R, {});
  assert.deepEqual(D.players, [1, 2, 4, 6, 8]);
  assert.deepEqual(D.names, { 1: 'A1', 2: 'A2', 4: '', 6: 'B1', 8: 'B2' });
  assert.deepEqual(D.team, { 1: 0, 2: 0, 4: -1, 6: 1, 8: 1 });
  const roster = {
    1: { nick: '가나다라마바사', pos: 'PG', face: 706 },
    6: { nick: '가나다라마바사아', pos: '', face: 1 },
    2: { nick: '', pos: 'C', face: 1 },
  };
  const E = W.derive(model({ players: [1, 2, 6], roster }), R, {});
  assert.deepEqual(E.names, { 1: '가나다라마바사', 2: 'A2', 6: '가나다라마바사아' });
  assert.deepEqual(E.labels, { 1: '가나다라마바사', 2: 'A2', 6: '가나다라마바…' });
  assert.deepEqual(E.pos, { 1: 'PG', 2: 'C', 6: '' });
});

test('shot kinds, the blocked window and the roll lookup', () => {
  const m = model({
    shots: [
      shot({ t: 1000, dist: 6.25 }), // jump shot on the line: a three
      shot({ t: 2000, dist: 7.0, kind: 9999 }), // unknown technique: three by distance
      shot({ t: 3000, dist: 5.0, kind: 9999 }), // unknown technique: other
      shot({ t: 4000, kind: 5, phase: 'press' }), // presses never become derived shots
      shot({ t: 5000, kind: 7, roll: 12.3456, tag: 3 }), // dunk
      shot({ t: 6000, pl: 6, kind: 215 }), // layup
    ],
    blocks: [
      { t: 6500, pl: 2, target: 1, success: true, land: [0, 0], takeoff: null }, // 1500 after 5000
      { t: 7501, pl: 2, target: 6, success: true, land: [0, 0], takeoff: null }, // 1501 after 6000
      { t: 7600, pl: 3, target: 0, success: true, land: [0, 0], takeoff: null }, // at nobody
    ],
    rolls: [{ t: 4500, vals: [[50, 1], [12.345, 3]] }],
  });
  const D = W.derive(m, R, { db: DB, calc: loadCalc() });
  assert.deepEqual(D.shots.map((s) => s.kind), ['three', 'three', 'other', 'dunk', 'layup']);
  assert.deepEqual(D.shots.map((s) => s.blocked), [false, false, false, true, false]);
  assert.deepEqual(D.blocks.map((b) => b.t), [6500, 7501]);
  const dunk = D.shots[3];
  assert.deepEqual([dunk.setIdx, dunk.valIdx, dunk.judge], [0, 1, 87.654]);
  assert.deepEqual([D.shots[0].setIdx, D.shots[0].valIdx], [-1, -1]);
  assert.equal(D.shots[0].label, '3점슛');
  assert.deepEqual(Object.keys(D.shots[0]), ['t', 'pl', 'x', 'z', 'dist', 'kind', 'label', 'techName', 'base0',
    'pts', 'made', 'roll', 'tag', 'judge', 'base', 'baseLo', 'ability', 'contest', 'odds', 'blocked', 'setIdx', 'valIdx']);
  // without a roster no stats: no base rate, no ability
  assert.deepEqual([D.shots[0].base, D.shots[0].baseLo, dunk.ability], [null, null, null]);
});

test('base rates and abilities come from the character sheet and the formulas', () => {
  const roster = { 1: { nick: 'a', pos: 'PG', face: 706 } };
  const m = model({ roster, shots: [shot({ t: 1000, dist: 4.0 }), shot({ t: 2000, dist: 6.4 }), shot({ t: 3000, kind: 7 })] });
  const D = W.derive(m, R, { db: DB, calc: loadCalc() });
  const [mid, three, dunk] = D.shots;
  assert.equal(mid.base, 58); // the basic PG at 4.0 m: 57.988 kept to one decimal
  assert.ok(mid.baseLo <= mid.base);
  assert.ok(three.baseLo < three.base); // the three-point formula comes in below the line
  assert.equal(dunk.base, null);
  assert.equal(typeof dunk.ability, 'number');
  const none = W.derive(m, R, { db: DB, calc: null });
  assert.deepEqual([none.shots[0].base, none.shots[2].ability === dunk.ability], [null, true]);
});

test('goal stops: ball-in time, resume after the inbound pass, one stop per restart', () => {
  const board = (t, pts) => ({ t, pts });
  const base = {
    shots: [shot({ t: 10000, dist: 6.8 })],
    boards: [board(14500, { 1: 3 })],
    acts: [[14560, 'rs', 0, null], [16900, 'po', 6, 7]],
  };
  const D = W.derive(model(base), R, {});
  assert.deepEqual(D.holds, [{ at: 10976, to: 17150, board: 14500, rs: 14560, pass: 16900, pl: 1, pts: 3 }]);
  assert.deepEqual(D.goals, [{ t: 10976, pl: 1, pts: 3 }]);
  const noPass = W.derive(model({ ...base, acts: [[14560, 'rs', 0, null], [18561, 'po', 6, 7]] }), R, {});
  assert.deepEqual([noPass.holds[0].to, noPass.holds[0].pass], [14810, null]);

  // two score events on one restart: one stop, for the earlier event; a goal without a shot
  // stops 500 ms after the last match-clock entry before the restart; one whose ball-in time
  // lies after its restart stops at the restart
  const two = W.derive(model({
    boards: [board(20000, { 1: 2 }), board(20100, { 1: 2, 6: 2 })],
    acts: [[20300, 'rs', 0, null]],
    clocks: [[19000, 100, 10], [19500, null, 9], [20400, 99, 24]],
  }), R, {});
  assert.deepEqual(two.holds.map((h) => [h.at, h.to, h.pl]), [[19500, 20550, 1]]);
  const late = W.derive(model({
    shots: [shot({ t: 29000, dist: 10 })],
    boards: [board(30000, { 1: 2 })],
    acts: [[29500, 'rs', 0, null]],
  }), R, {});
  assert.equal(late.holds[0].at, 29500);
});

test('statsAt counts up to and including t', () => {
  const m = model({
    shots: [shot({ t: 1000 }), shot({ t: 2000 }), shot({ t: 4000, kind: 7 })],
    boards: [{ t: 5000, pts: { 1: 2 } }, { t: 9000, pts: { 1: 2, 6: 3 } }],
    rolls: [{ t: 500, vals: [[1, 0]] }, { t: 2500, vals: [[2, 0], [3, 0]] }],
    blocks: [{ t: 1200, pl: 6, target: 1, success: false, land: [0, 0], takeoff: null }],
  });
  const D = W.derive(m, R, {});
  const goalT = D.goals[0].t;
  const s = W.statsAt(D, goalT);
  const a1 = s.rows[0];
  assert.deepEqual([a1.fga, a1.fgm, a1.pct, a1.pts], [3, 1, 33, 2]);
  assert.deepEqual(a1.kinds, [[0, 2], [0, 0], [1, 1], [0, 0], [0, 0], [0, 0]]);
  assert.deepEqual(s.score, [2, 0]);
  assert.equal(W.statsAt(D, goalT - 1).score[0], 0);
  // a goal without a shot record still scores
  const late = W.statsAt(D, 9000);
  assert.deepEqual([late.score, late.rows[3].pts, late.rows[3].fga], [[2, 3], 3, 0]);
  assert.deepEqual([late.rows[3].blkA, late.rows[3].blkM, late.rows[3].blkPct], [1, 0, 0]);
  assert.equal(W.statsAt(D, 400).set, null);
  assert.deepEqual(W.statsAt(D, 2600).set, { idx: 1, n: 2, t: 2500, vals: [[2, 0], [3, 0]], used: [] });
  assert.deepEqual([s.last.t, s.lastAge], [4000, goalT - 4000]);
  assert.deepEqual([W.statsAt(D, 0).last, W.statsAt(D, 0).lastAge], [null, null]);
});

test('events: exact texts, and shot, block, steal, set, emblem at one time', () => {
  const roster = { 1: { nick: '한별', pos: 'SG', face: 1 } };
  const m = model({
    roster,
    shots: [shot({ t: 1000, dist: 6.8, roll: 12.3456, tag: 4 }), shot({ t: 1000, pl: 6, dist: 2, kind: 7 })],
    boards: [{ t: 5000, pts: { 1: 3 } }],
    blocks: [{ t: 1000, pl: 7, target: 9, success: true, land: [0, 0], takeoff: null }],
    rolls: [{ t: 1000, vals: [[12.345, 4]] }],
    emb: [{ t: 1000, pl: 2, id: 28 }, { t: 1000, pl: 2, id: 99 }],
    players: [1, 2, 3, 6, 7, 8],
  });
  const D = W.derive(m, R, {});
  const ev = W.events(D);
  assert.deepEqual(ev.map((e) => e.kind), ['shot', 'shot', 'block', 'set', 'emb']);
  assert.equal(ev[0].text, '한별 3점슛 6.8 m → +3 · 난수 12.3 짝');
  assert.equal(ev[1].text, 'B1 ' + D.shots[1].label + ' 2.0 m → 실패');
  assert.equal(ev[2].text, 'B2 블록 → ?');
  assert.deepEqual([ev[3].text, ev[3].team], ['난수 묶음 1번째 — 새로 1개', -1]);
  assert.equal(ev[4].text, 'A2 엠블렘 · ' + R.emblem(28).name);
  assert.deepEqual([ev[0].team, ev[1].team], [0, 1]);
});

test('steals come from the ball timeline', () => {
  const m = model({
    acts: [[1000, 'dr', 1, null], [2000, 'st', 6, null], [2100, 'dr', 6, null], [3000, 'po', 6, 2], [3500, 'pi', 2, null]],
  });
  const D = W.derive(m, R, {});
  assert.deepEqual(D.steals, [{ t: 2000, pl: 6, from: 1, kind: 'steal' }, { t: 3500, pl: 2, from: 6, kind: 'intercept' }]);
  assert.ok(D.bb && D.bb.segs.length > 0);
  const ev = W.events(D).filter((e) => e.kind === 'steal').map((e) => e.text);
  assert.deepEqual(ev, ['B1 스틸 ← A1', 'A2 가로채기 ← B1']);
  assert.equal(W.derive(model(), R, {}).bb, null);
});

test('clocks and texts', () => {
  const D = W.derive(model({ clocks: [[1000, 600, 24], [2000, null, 20], [3000, 590, null]] }), R, {});
  const cases = [[999, null, null], [1000, 600, 24], [2500, 600, 20], [9999, 590, 20]];
  for (const [t, game, shotClock] of cases) assert.deepEqual(W.gameClockAt(D, t), { game, shot: shotClock }, `t=${t}`);
  const fm = [[0, '0:00'], [59999, '0:59'], [60000, '1:00'], [65000, '1:05'], [4500000, '75:00'], [-5, '0:00'], [NaN, '0:00'], ['x', '0:00']];
  for (const [v, want] of fm) assert.equal(W.fmtMs(v), want, `fmtMs(${v})`);
  const rt = [[12.3456, 4, ' · 난수 12.3 짝'], [12.3456, 3, ' · 난수 12.3 홀 → 87.7'], [40, null, ' · 난수 40.0'],
    [null, 3, ''], [undefined, undefined, ''], [12.25, 2, ' · 난수 12.3 짝']];
  for (const [roll, tag, want] of rt) assert.equal(W.rollText(roll, tag), want, `rollText(${roll}, ${tag})`);
  assert.deepEqual(W.KINDS.map((k) => W.KIND_KO[k]), ['미들', '3점', '덩크', '레이업', '골밑', '그 밖']);
});

test('a generated match end to end: parse, derive, counts, events and reports', () => {
  const S = require('../gen/stream-gen.js');
  const G = require('../gen/replay-gen.js');
  const F = require('../../ui/fair-core.js');
  const L = require('../../ui/fair-luck.js');
  const msgs = S.matchMessages({ minutes: 4, seed: 23 });
  const bytes = G.replay({
    layout: 104, teams: [['한별', '두리', '세찬'], ['Ace', 'Bee', 'Cee']], stream: S.stream(msgs, { firstBundleLen: 0x10000 }),
  });
  const m = R.parse(bytes);
  assert.equal(m.ok, true);
  const D = W.derive(m, R, { db: DB, calc: loadCalc() });
  assert.deepEqual(Object.keys(D), ['dur', 'players', 'names', 'labels', 'pos', 'team', 'shots', 'blocks', 'steals',
    'goals', 'holds', 'sets', 'emb', 'bb', 'model']);
  assert.deepEqual([1, 2, 3, 6, 7, 8].map((p) => D.names[p]), ['한별', '두리', '세찬', 'Ace', 'Bee', 'Cee']);
  const releases = m.shots.filter((s) => s.phase === 'release').length;
  assert.equal(D.shots.length, releases);
  assert.ok(D.shots.length > 10 && D.goals.length > 0 && D.sets.length > 0);
  // the final score is what the last scoreboard says, team by team
  const last = m.boards[m.boards.length - 1].pts;
  const byTeam = [0, 0];
  for (const [pl, p] of Object.entries(last)) byTeam[R.team(Number(pl))] += p;
  assert.deepEqual(W.statsAt(D, D.dur).score, byTeam);
  const ev = W.events(D);
  for (let i = 1; i < ev.length; i++) assert.ok(ev[i - 1].t <= ev[i].t);
  assert.deepEqual(ev.filter((e) => e.kind === 'shot').map((e) => e.t), D.shots.map((s) => s.t));
  for (let i = 1; i < D.holds.length; i++) assert.ok(D.holds[i - 1].at <= D.holds[i].at);
  // the whole report runs and repeats itself exactly
  const table = JSON.parse(fs.readFileSync(path.join(UI, 'fair-model.json'), 'utf8'));
  const report = () => {
    const a = F.assess(D, table);
    return [a, F.verdictText(a, D, table), F.mustGoIn(D),
      L.luckReport(L.toGame(D, table, F.usable), 200, L.mulberry32(20261130))];
  };
  assert.deepEqual(report(), report());
});
