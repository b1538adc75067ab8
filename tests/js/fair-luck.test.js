'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const L = require('../../ui/fair-luck.js');
const F = require('../../ui/fair-core.js');

const TABLE = JSON.parse(fs.readFileSync(path.join(__dirname, '../../ui/fair-model.json'), 'utf8'));

// A game shot with defaults; a test overrides what it is about.
const g = (o) => ({ team: 0, t: 0, pl: 1, J: 30, made: false, pts: 2, usable: true, q: 0.5, ...o });

test('mulberry32 is the published generator', () => {
  const r = L.mulberry32(20261130);
  assert.equal(r().toFixed(10), '0.5090388670');
  assert.equal(r().toFixed(10), '0.4547965508');
  const a = L.mulberry32(1);
  const b = L.mulberry32(1);
  for (let i = 0; i < 1000; i++) {
    const v = a();
    assert.equal(v, b());
    assert.ok(v >= 0 && v < 1);
  }
});

test('qKeys and probQ with the shipped q-cells', () => {
  const s = { kind: 'mid', base: 67.9, contest: 1.5 };
  assert.deepEqual(L.qKeys(s), ['mid|1|b13', 'mid|1', 'mid']);
  assert.equal(L.probQ(TABLE, s), 830 / 1298);
  assert.deepEqual(L.qKeys({ kind: 'dunk', ability: 50, contest: 2.5 }), ['dunk|2|a1', 'dunk|2', 'dunk']);
  assert.deepEqual(L.qKeys({ kind: 'under', contest: null }), ['under|x', 'under']);
  assert.equal(L.probQ(TABLE, { kind: 'under', contest: 0.5 }), 211 / 327);
  assert.equal(L.probQ({ qCells: { layup: [5, 19] } }, { kind: 'layup', contest: 1 }), null);
  assert.equal(L.probQ({}, s), null);
  assert.equal(L.probQ(null, s), null);
});

test('toGame keeps shots of the two teams with nominal points and q only when usable', () => {
  const D = {
    dur: 100000,
    team: { 1: 0, 6: 1, 4: -1 },
    model: { clocks: [] },
    shots: [
      { t: 1000, pl: 1, kind: 'three', judge: 10, made: true, pts: 3, blocked: false, base: 67.9, contest: 1.5 },
      { t: 2000, pl: 4, kind: 'mid', judge: 10, made: true, pts: 2, blocked: false },
      { t: 3000, pl: 6, kind: 'mid', judge: null, made: false, pts: 0, blocked: false, base: 67.9, contest: 1.5 },
      { t: 99000, pl: 6, kind: 'mid', judge: 20, made: true, pts: 2, blocked: false, base: 67.9, contest: 1.5 },
    ],
  };
  const game = L.toGame(D, TABLE, F.usable);
  assert.deepEqual(game.shots, [
    { team: 0, t: 1000, pl: 1, J: 10, made: true, pts: 3, usable: true, q: null },
    { team: 1, t: 3000, pl: 6, J: null, made: false, pts: 2, usable: false, q: null },
    { team: 1, t: 99000, pl: 6, J: 20, made: true, pts: 2, usable: false, q: null },
  ]);
});

test('good-judgement share and its label', () => {
  const cases = [
    [[g({ J: 10 }), g({ J: 60 }), g({ team: 1, J: 70 }), g({ team: 1, J: 20 })], 0.5, '유불리 없음'],
    [[g({ J: 60 }), g({ team: 1, J: 70 })], 0.5, '유불리 없음'], // neither has a good one
    [[g({ J: 10 }), g({ team: 1, J: 70 }), g({ team: 1, J: 20 })], 2 / 3, 'A 팀 유리 66.7:33.3'],
    [[g({ J: 10 }), g({ J: 60 }), g({ J: 60 }), g({ J: 60 }), g({ team: 1, J: 10 })], 0.2, 'B 팀 유리 80.0:20.0'],
    [[g({ J: 10 }), g({ team: 1, J: null })], null, null],
  ];
  for (const [shots, share, label] of cases) {
    const r = L.luckReport({ shots }, 3, L.mulberry32(1));
    assert.equal(r.gs.share === null ? null : Number(r.gs.share.toFixed(12)), share === null ? null : Number(share.toFixed(12)));
    assert.equal(r.label, label);
    if (share === null) assert.equal(r.tailShare, null);
  }
  // a share of 0.25 (A 1 of 3 good, B 1 of 1): 1/3 / (1/3 + 1) = 0.25
  const r = L.goodShare({ shots: [g({ J: 1 }), g({ J: 60 }), g({ J: 60 }), g({ team: 1, J: 1 })] });
  assert.equal(r.share, 0.25);
  assert.equal(L.tilt(0.25), 0.75);
  assert.equal(L.tilt(null), null);
});

test('points moved by luck, bad runs, and the order of draws', () => {
  const lp = L.luckPoints({ shots: [g({ made: true, pts: 3, q: 0.4 }), g({ team: 1, pts: 2, q: 0.7 }), g({ q: null }), g({ usable: false })] });
  assert.ok(Math.abs(lp.A - 1.8) < 1e-12);
  assert.ok(Math.abs(lp.B + 1.4) < 1e-12);
  assert.ok(Math.abs(lp.diff - 3.2) < 1e-12);

  const run = { shots: [60, 70, null, 80, 20, 90].map((J) => g({ J })).concat([g({ team: 1, J: 99 })]) };
  assert.equal(L.longestBadRun(run, 0), 3);
  assert.equal(L.longestBadRun(run, 1), 1);

  const draws = [];
  const rec = () => {
    const v = [0.1, 0.9, 0.2, 0.3][draws.length % 4];
    draws.push(v);
    return v;
  };
  const sim = L.simulate({ shots: [g({ J: 40, q: 0.5 }), g({ J: 70, usable: false, made: true }), g({ J: null, q: 0.25 })] }, rec);
  // shot 1: J then outcome; shot 2: J only (not usable keeps its outcome); shot 3: outcome only
  assert.deepEqual(sim.shots.map((s) => [s.J, s.made]), [[10, false], [20, true], [null, false]]);
  assert.equal(draws.length, 4);
});

test('a report is reproducible and its tails are shares of the simulations', () => {
  const shots = [];
  for (let i = 0; i < 30; i++) shots.push(g({ team: i % 2, pl: i % 2 ? 6 : 1, J: (i * 37) % 100, made: i % 3 === 0, q: 0.3 + (i % 5) / 10 }));
  const a = L.luckReport({ shots }, 2000, L.mulberry32(20261130));
  const b = L.luckReport({ shots }, 2000, L.mulberry32(20261130));
  assert.deepEqual(a, b);
  assert.deepEqual(Object.keys(a), ['gs', 'label', 'luck', 'run', 'sims', 'tailShare', 'tailLuck', 'tailRun']);
  for (const k of ['tailShare', 'tailLuck', 'tailRun']) assert.ok(a[k] >= 0 && a[k] <= 1 && Number.isInteger(a[k] * 2000));
  // an observed difference of 0 is matched by every replay
  const even = L.luckReport({ shots: [g({ q: null }), g({ team: 1, q: null })] }, 50, L.mulberry32(3));
  assert.equal(even.tailLuck, 1);
});

test('player points and gap classes', () => {
  const game = { shots: [g({ pl: 6, team: 1, made: true, pts: 3, q: 0.4 }), g({ q: 0.5 }), g({ made: true, q: 0.5 }), g({ q: null })] };
  const pp = L.playerPoints(game);
  assert.deepEqual(pp.map((p) => [p.pl, p.n, p.expected, p.actual]), [[1, 2, 2, 2], [6, 1, 1.2000000000000002, 3]]);
  assert.equal(pp[0].z, 0);
  assert.ok(pp[1].sd > 0);
  const cases = [
    [1.0, 5, 'fair', 'more', '적당 · 더 넣음'],
    [-0.99, 10, 'small', 'less', '차이 적음'],
    [3, 5, 'huge', 'more', '차이 매우 큼 · 더 넣음'],
    [-2.5, 5, 'large', 'less', '차이 큼 · 덜 넣음'],
    [2.5, 4, 'few', 'even', '슛이 적음'],
    [null, 9, 'few', 'even', '슛이 적음'],
    [0, 5, 'small', 'even', '차이 적음'],
  ];
  for (const [z, n, key, dir, label] of cases) assert.deepEqual(L.gapClass(z, n), { key, dir, label }, `gapClass(${z}, ${n})`);
});
