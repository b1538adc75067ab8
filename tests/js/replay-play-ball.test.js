'use strict';
// Ball possession: buildBall and ballAt over small hand-built models.
const test = require('node:test');
const assert = require('node:assert/strict');
const R = require('../../ui/replay-play-core.js');
const S = require('../gen/stream-gen.js');

function model(over) {
  return Object.assign({ ok: true, roster: null, acts: [], t0: 0, dur: 60000, players: [], track: {}, shots: [],
    blocks: [], boards: [], rolls: [], half: [], clocks: [], emb: [] }, over);
}
const act = (t, name, pl, extra) => [t, name, pl, extra === undefined ? null : extra];
function shot(t, pl, dist, phase) {
  return { t, pl, x: 10.5 - dist, z: 0, hold: phase === 'press' ? 0 : 0.4, phase: phase || 'release', dist,
    roll: null, tag: null, st: 11, kind: 44 };
}
const brief = (segs) => segs.map((g) => [g.k, g.s, g.e]);

test('no anchors: no segments, no feed, a dead ball at the basket', () => {
  const m = model({ acts: [act(100, 'rb', 1), act(200, 'st', 6), act(300, 'rs', 0), act(400, 'bd', 1)] });
  const tl = R.buildBall(m);
  assert.deepEqual(tl, { segs: [], feed: [] });
  assert.deepEqual(R.ballAt(tl, m, 250), { x: 10.5, z: 0, h: 0.1, k: 'dead', holder: null, seg: null });
});

test('dribbles, a pass and its reception make two runs and a completed pass', () => {
  const m = model({ dur: 5000, acts: [act(1000, 'dr', 1), act(1500, 'dr', 1), act(2000, 'po', 1, 2), act(2400, 'pi', 2)] });
  const tl = R.buildBall(m);
  assert.deepEqual(tl.segs, [
    { k: 'dead', s: 0, e: 1000 },
    { k: 'hold', s: 1000, e: 2000, pl: 1 },
    { k: 'pass', s: 2000, e: 2400, from: 1, to: 2 },
    { k: 'hold', s: 2400, e: 5000, pl: 2 },
  ]);
  assert.deepEqual(tl.feed, [{ k: 'pass', t: 2400, pl: 1, to: 2 }]);
  const across = R.buildBall(model({ acts: [act(1000, 'po', 1, 2), act(1400, 'pi', 7)] }));
  assert.deepEqual(across.feed, [{ k: 'intercept', t: 1400, pl: 7, from: 1 }]);
});

test('a long pass ends loose after 1200 ms', () => {
  const at = (next) => brief(R.buildBall(model({ acts: [act(9000, 'dr', 1), act(10000, 'po', 1, 2), act(next, 'pi', 3)] })).segs.slice(2, 4));
  assert.deepEqual(at(12501), [['pass', 10000, 11200], ['loose', 11200, 12501]]);
  assert.deepEqual(at(12500), [['pass', 10000, 12500], ['hold', 12500, 12500 + 47500]]);
  const loose = R.buildBall(model({ acts: [act(10000, 'po', 1, 2), act(13000, 'pi', 3)] })).segs[3];
  assert.deepEqual(loose, { k: 'loose', s: 11200, e: 13000, fx: null, fz: null, from: 2, to: 3 });
});

test('after a made shot play restarts: attempts ignored, a restart makes an inbound', () => {
  const base = { dur: 10000, boards: [{ t: 6000, pts: { 1: 2 } }], shots: [shot(2000, 1, 4)] };
  const plain = R.buildBall(model({ ...base, acts: [act(1000, 'dr', 1), act(3000, 'rb', 6), act(4000, 'dr', 6)] }));
  assert.deepEqual(brief(plain.segs), [['dead', 0, 1000], ['hold', 1000, 2000], ['shot', 2000, 2780], ['dead', 2780, 4000], ['hold', 4000, 10000]]);
  assert.deepEqual(plain.feed, [{ k: 'score', t: 2780, pl: 1, pts: 2, dist: 4, assist: null }]);
  const inbound = R.buildBall(model({ ...base, acts: [act(1000, 'dr', 1), act(3000, 'rb', 6), act(3500, 'rs', 0), act(4000, 'dr', 6)] }));
  assert.deepEqual(brief(inbound.segs).slice(3), [['dead', 2780, 3500], ['hold', 3500, 10000]]);
  assert.equal(inbound.segs[2].made, true);
});

test('after a miss no attempt counts before the ball reaches the rim', () => {
  // 5.0 m released at 20,000 ms: flight 850 ms, earliest attempt 20,700 ms
  const tl = (rb) => R.buildBall(model({ shots: [shot(20000, 1, 5.0)], acts: [act(19000, 'dr', 1), act(rb, 'rb', 6), act(22000, 'dr', 6)] }));
  assert.deepEqual(tl(20699).feed.filter((f) => f.k === 'dreb'), [{ k: 'dreb', t: 22000, pl: 6 }]);
  assert.deepEqual(tl(20700).feed.filter((f) => f.k === 'dreb'), [{ k: 'dreb', t: 20700, pl: 6 }]);
  const own = R.buildBall(model({ shots: [shot(20000, 1, 5.0)], acts: [act(19000, 'dr', 1), act(21000, 'rb', 2), act(22000, 'dr', 2)] }));
  assert.deepEqual(own.feed.map((f) => [f.k, f.t]), [['miss', 20850], ['oreb', 21000]]);
  const loose = own.segs.find((g) => g.k === 'loose');
  assert.deepEqual(loose, { k: 'loose', s: 20850, e: 21000, fx: 10, fz: 0, to: 2 });
});

test('shot flight is clamped to 600–1400 ms', () => {
  for (const [d, ms] of [[1.0, 600], [5.0, 850], [12.86, 1400], [12.8, 1396], [14.0, 1400]]) {
    const seg = R.buildBall(model({ shots: [shot(1000, 1, d)] })).segs.find((g) => g.k === 'shot');
    assert.ok(Math.abs(seg.e - seg.s - ms) < 1e-9, `${d} m: ${seg.e - seg.s}`);
  }
});

test('a successful block up to 300 ms after the flight stops the shot', () => {
  const tl = (bt, over) => R.buildBall(model({ shots: [shot(20000, 1, 5.0)], acts: [act(19000, 'dr', 1), act(23000, 'dr', 7)],
    blocks: [Object.assign({ t: bt, pl: 6, target: 1, success: true, land: [9, 2], takeoff: [8, 1] }, over)] }));
  const blocked = tl(21150);
  assert.deepEqual(blocked.segs.slice(2, 4), [
    { k: 'shot', s: 20000, e: 21150, pl: 1, x: 5.5, z: 0, dist: 5, made: false, pts: 0, blocked: true },
    { k: 'loose', s: 21150, e: 23000, fx: 9, fz: 2, to: 7 },
  ]);
  assert.deepEqual(blocked.feed, [{ k: 'dreb', t: 23000, pl: 7 }, { k: 'blocked', t: 21150, pl: 1, pts: 0, dist: 5, assist: null }]
    .sort((a, b) => a.t - b.t));
  for (const [bt, over] of [[21151, {}], [19999, {}], [21000, { success: false }], [21000, { target: 2 }]]) {
    assert.equal(tl(bt, over).segs[2].blocked, false, `${bt} ${JSON.stringify(over)}`);
  }
});

test('a run taken from a holder who never released is a steal', () => {
  const take = R.buildBall(model({ acts: [act(1000, 'dr', 1), act(2000, 'dr', 6)] }));
  assert.deepEqual(take.feed, [{ k: 'steal', t: 2000, pl: 6, from: 1 }]);
  assert.deepEqual(take.segs[1], { k: 'hold', s: 1000, e: 2000, pl: 1 });
  const attempt = R.buildBall(model({ acts: [act(1000, 'dr', 1), act(1500, 'st', 6), act(1600, 'st', 7), act(2000, 'dr', 6)] }));
  assert.deepEqual(attempt.feed, [{ k: 'steal', t: 1500, pl: 6, from: 1 }]);
  assert.deepEqual(brief(attempt.segs).slice(1, 3), [['hold', 1000, 1500], ['hold', 1500, 60000]]);
  const mate = R.buildBall(model({ acts: [act(1000, 'dr', 1), act(2000, 'dr', 2)] }));
  assert.deepEqual(mate.feed, [], 'a team-mate taking over is no steal');
});

test('an assist needs a team-mate pass at most 6000 ms before the shot', () => {
  const feed = (st) => R.buildBall(model({ acts: [act(1000, 'po', 1, 2), act(1400, 'pi', 2)], shots: [shot(st, 2, 3)],
    boards: [{ t: st + 4000, pts: { 2: 2 } }] })).feed.find((f) => f.k === 'score');
  assert.equal(feed(7400).assist, 1);
  assert.equal(feed(7401).assist, null);
});

test('a press and its release in one run; a release opens a new run even for the same player', () => {
  const tl = R.buildBall(model({ dur: 9000, acts: [act(1000, 'dr', 1), act(4000, 'dr', 1)],
    shots: [shot(1500, 1, 3, 'press'), shot(1800, 1, 3)] }));
  assert.deepEqual(brief(tl.segs), [['dead', 0, 1000], ['hold', 1000, 1800], ['shot', 1800, 2510], ['loose', 2510, 4000], ['hold', 4000, 9000]]);
  assert.deepEqual(tl.feed.map((f) => f.k), ['miss', 'oreb']);
});

test('segments never overlap: a shot flight pushes back the next holder', () => {
  const tl = R.buildBall(model({ shots: [shot(1000, 1, 10)], acts: [act(500, 'dr', 1), act(1200, 'rb', 6), act(1300, 'dr', 6)] }));
  assert.deepEqual(brief(tl.segs), [['dead', 0, 500], ['hold', 500, 1000], ['shot', 1000, 2200], ['loose', 2200, 2200], ['hold', 2200, 60000]]);
});

test('ballAt: positions by kind, the segment boundaries and the end', () => {
  const m = model({ players: [1, 2], track: { 1: [[0, 5, 2, 0, 0]], 2: [[0, 9, -2, 1, Math.PI / 2]] } });
  const tl = { segs: [
    { k: 'hold', s: 0, e: 1000, pl: 1 },
    { k: 'pass', s: 1000, e: 2000, from: 1, to: 2 },
    { k: 'hold', s: 2000, e: 3000, pl: 2 },
    { k: 'loose', s: 3000, e: 4000, fx: 8, fz: 4, to: 1 },
    { k: 'shot', s: 4000, e: 5000, pl: 1, x: 6.5, z: 2, dist: 4.47 },
  ] };
  const near = (got, want, label) => {
    for (const k of Object.keys(want)) assert.ok(Math.abs(got[k] - want[k]) < 1e-9, `${label}: ${k} ${got[k]} != ${want[k]}`);
  };
  near(R.ballAt(tl, m, 500), { x: 5, z: 1.7, h: 0.9 }, 'standing holder');
  assert.equal(R.ballAt(tl, m, 500).holder, 1);
  near(R.ballAt(tl, m, 1500), { x: 7, z: 0, h: 2.2 }, 'mid pass');
  const atEnd = R.ballAt(tl, m, 2000);
  assert.equal(atEnd.k, 'hold', 'a segment end belongs to the next segment');
  near(atEnd, { x: 9 - 0.3, z: -2, h: 0.2 + 0.6 * Math.abs(Math.sin(2000 / 160)) }, 'moving holder');
  near(R.ballAt(tl, m, 3250), { x: 7.25, z: 3.5, h: 1.5 }, 'loose');
  near(R.ballAt(tl, m, 4500), { x: 8.5, z: 1, h: 2.0 + (1.5 + 0.25 * 4.47) + 0.525 }, 'shot');
  const after = R.ballAt(tl, m, 99999);
  assert.equal(after.seg, tl.segs[4]);
  near(after, { x: 10.5, z: 0, h: 3.05 }, 'after the end: u = 1');
  assert.equal(R.ballAt(tl, m, -1).seg, null);
  const zero = { segs: [{ k: 'shot', s: 1000, e: 1000, pl: 1, x: 6.5, z: 2, dist: 4.47 }] };
  near(R.ballAt(zero, m, 1000), { x: 6.5, z: 2, h: 2.0 }, 'zero-length last segment: u = 0');
  const nobody = { segs: [{ k: 'pass', s: 0, e: 100, from: 4, to: null }, { k: 'hold', s: 100, e: 200, pl: 5 },
    { k: 'loose', s: 200, e: 300, fx: null, fz: null, from: 4, to: 5 }] };
  near(R.ballAt(nobody, m, 50), { x: 10.5, z: 0 }, 'pass between players without positions');
  near(R.ballAt(nobody, m, 150), { x: 10.5, z: 0, h: 0.1 }, 'holder without a position');
  near(R.ballAt(nobody, m, 250), { x: 10.5, z: 0 }, 'loose without positions');
});

test('ballStats counts the feed and the successful blocks', () => {
  const m = model({ acts: [act(1000, 'po', 1, 2), act(1400, 'pi', 2), act(9000, 'dr', 6)],
    shots: [shot(2000, 2, 7), shot(5000, 6, 3)], boards: [{ t: 6000, pts: { 2: 3 } }],
    blocks: [{ t: 5100, pl: 1, target: 6, success: true, land: [9, 1], takeoff: null }] });
  const tl = R.buildBall(m);
  const s = R.ballStats(tl, m);
  assert.deepEqual([s[2].pts, s[2].fga, s[2].fgm, s[2].tpa, s[2].tpm], [3, 1, 1, 1, 1]);
  assert.deepEqual([s[1].ast, s[1].pass, s[1].blk], [1, 1, 1]);
  assert.deepEqual(Object.keys(R.ballStats(tl, m, 1000)), []);
});

test('invariant over 200 seeded random action sequences', () => {
  const names = ['po', 'pi', 'rb', 'st', 'ca', 'to', 'dr', 'cr', 'bd', 'pv', 'rs', 'dn'];
  const pls = [1, 2, 3, 6, 7, 8, 4, 0];
  for (let seed = 1; seed <= 200; seed++) {
    const rand = S.rng(seed * 7919);
    const pick = (a) => a[(rand() * a.length) | 0];
    const dur = 20000 + ((rand() * 40000) | 0);
    const time = () => ((rand() * (dur + 4000)) | 0) - 2000;
    const acts = [], shots = [], blocks = [], boards = [], track = {};
    for (let i = (rand() * 60) | 0; i > 0; i--) acts.push(act(time(), pick(names), pick(pls), pick([null, 1, 2, 6, 7, 9])));
    for (let i = (rand() * 12) | 0; i > 0; i--) shots.push(shot(time(), pick(pls), rand() * 15, rand() < 0.4 ? 'press' : 'release'));
    for (let i = (rand() * 5) | 0; i > 0; i--) blocks.push({ t: time(), pl: pick(pls), target: pick(pls), success: rand() < 0.7, land: [rand() * 20, rand() * 8], takeoff: null });
    for (let i = (rand() * 6) | 0; i > 0; i--) boards.push({ t: time(), pts: { [pick(pls)]: (rand() * 20) | 0 } });
    for (const p of [1, 2, 6, 7]) if (rand() < 0.8) track[p] = [[time(), rand() * 20, rand() * 8, rand() < 0.5 ? 1 : 0, rand() * 6], [dur, 5, 5, 0, 0]].sort((a, b) => a[0] - b[0]);
    acts.sort((a, b) => a[0] - b[0]);
    boards.sort((a, b) => a.t - b.t);
    const m = model({ dur, acts, shots, blocks, boards, track, players: Object.keys(track).map(Number) });
    const tl = R.buildBall(m);
    let prevE = 0;
    for (const g of tl.segs) {
      assert.ok(Number.isFinite(g.s) && Number.isFinite(g.e), `seed ${seed}: finite times`);
      assert.ok(g.s >= prevE && g.e >= g.s, `seed ${seed}: ordered ${JSON.stringify(g)}`);
      prevE = g.e;
    }
    for (let i = 1; i < tl.feed.length; i++) assert.ok(tl.feed[i].t >= tl.feed[i - 1].t, `seed ${seed}: feed order`);
    for (let k = 0; k < 50; k++) {
      const b = R.ballAt(tl, m, time() * 1.2);
      assert.ok(!Number.isNaN(b.x) && !Number.isNaN(b.z) && !Number.isNaN(b.h), `seed ${seed}: ball ${JSON.stringify(b)}`);
    }
    for (const g of tl.segs) {
      const b = R.ballAt(tl, m, g.s);
      assert.ok(!Number.isNaN(b.x + b.z + b.h), `seed ${seed}: ball at ${g.s}`);
    }
  }
});

test('buildBall over a parsed generated match', () => {
  const m = R.parse(S.match({ minutes: 3, seed: 11 }));
  assert.equal(m.ok, true);
  const tl = R.buildBall(m);
  assert.ok(tl.segs.length > 50 && tl.feed.length > 10);
  const kinds = new Set(tl.feed.map((f) => f.k));
  for (const k of ['pass', 'score', 'miss']) assert.ok(kinds.has(k), k);
  assert.ok(R.scoreEvents(m).length > 0);
});
