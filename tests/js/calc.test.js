'use strict';
// Jump-shot rate formulas, loaded as the page loads them: a plain script that sets a global.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const FILE = path.join(__dirname, '../../ui/calc.js');
const ctx = vm.createContext({});
vm.runInContext(fs.readFileSync(FILE, 'utf8'), ctx, { filename: 'calc.js' });
const C = ctx.Calc;
const near = (got, want, label, tol) => assert.ok(Math.abs(got - want) < (tol || 0.005), `${label}: ${got} != ${want}`);

test('stored with CR LF line ends, and only a page global', () => {
  const bytes = fs.readFileSync(FILE);
  const lf = bytes.filter((b, i) => b === 0x0a && bytes[i - 1] !== 0x0d).length;
  assert.equal(lf, 0, 'every line ends in CR LF');
  assert.ok(bytes.includes(Buffer.from('\r\n')));
  assert.deepEqual(Object.keys(ctx), ['Calc']);
});

test('anchors of the final rates', () => {
  const cases = [
    ['mid PG 4.0 m', C.midFinal(4.0, 38, 56, 'PG'), 57.988],
    ['mid PG at the close-range limit', C.midFinal(2.425, 38, 56, 'PG'), 67.92],
    ['mid SG 4.0 m (a tenth more)', C.midFinal(4.0, 58, 74, 'SG'), 72.38],
    ['mid SG capped', C.midFinal(2.5, 99, 99, 'SG'), 88],
    ['three SG 6.65 m', C.threeFinal(6.65, 74, 'SG'), 43.30],
    ['three SG 6.66 m (the drop)', C.threeFinal(6.66, 74, 'SG'), 31.22],
    ['three PG 7.25 m', C.threeFinal(7.25, 56, 'PG'), 16.11],
    ['three PG 7.3 m (0.9 past 7.25)', C.threeFinal(7.3, 56, 'PG'), 13.80],
    ['three C 6.5 m', C.threeFinal(6.5, 18, 'C'), 18.23],
    ['three PG 7.94 m floors', C.threeFinal(7.94, 56, 'PG'), 4.9],
    ['three beyond 10.8 m', C.threeFinal(10.81, 99, 'SG'), 4.9],
  ];
  for (const [label, got, want] of cases) near(got, want, label);
  assert.equal(C.midFinal(2.5, 99, 99, 'SG'), 88);
  near(C.midBase(2.5, 99, 99, 'SG'), 100.57, 'SG base before the cap');
  near(C.threeBase(6.3, 99, ''), 58.9, 'SF base without a cap', 0.001);
  assert.equal(C.threeBase(6.3, 99, 'SF'), 51.5);
  assert.equal(C.threeBase(11, 0, 'PG'), 4.9);
  assert.equal(C.threeBase(11, 99, ''), 4.9);
});

test('stats: not a number counts as 0, clamped to 0..99', () => {
  for (const [v, want] of [['x', 0], [undefined, 0], [null, 0], [NaN, 0], [120, 99], [-5, 0], [50, 50], ['40', 40], [Infinity, 99]]) {
    assert.equal(C.s99(v), want, String(v));
  }
  assert.equal(C.midFinal(4, 'x', null, 'PG'), C.midFinal(4, 0, 0, 'PG'));
  assert.equal(C.threeFinal(6.5, 150, 'SG'), C.threeFinal(6.5, 99, 'SG'));
});

test('zones and constants', () => {
  assert.deepEqual([2.424, 2.425, 6.25, 6.26].map(C.zoneOf), ['close', 'mid', 'mid', 'three']);
  assert.deepEqual({ ...C.ZONE }, { close: 2.425, three: 6.25, openRange: 8, farThree: 10.8 });
  assert.deepEqual([C.SHOT_FLOOR, C.MID_CAP, C.THREE_POS_CAP.SW], [4.9, 88, 51.5]);
  assert.deepEqual([C.threeCap(false, true), C.threeCap(true, false), C.threeCap(true, true)], [77, 80, 82]);
});

test('options of the mid-range rate', () => {
  const base = C.midBase(4, 60, 60, 'PG');
  near(C.midFinal(4, 60, 60, 'PG', { situ: 'open', nice: true }), Math.min(base * 1.3, 88), 'open PG after a nice pass');
  assert.equal(C.midFinal(4, 10, 10, 'SF', { situ: 'open', nice: true }), 88, 'SF after a nice pass: 100, then the cap');
  assert.deepEqual(['PF', 'PG', 'SG', 'C'].map((p) => C.midOpenMult(p, true)), [1.2, 1.3, 1.4, 1]);
  assert.deepEqual(['SF', 'SG', 'SW', 'PG'].map((p) => C.midOpenMult(p, false)), [1.2, 1.2, 1.1, 1]);
  // X = 100 + M − B
  assert.deepEqual([C.midContest(50, 50, 'jump'), C.midContest(0, 99, 'jump'), C.midContest(0, 99, 'motion'), C.midContest(50, 50),
    C.midContest(99, 0, 'normal')], [45, 30, 20, 60, 90]);
  near(C.midContest(99, 0, 'jump'), 74.7, 'jump share below its cap');
  near(C.midFinal(4, 60, 60, 'PG', { situ: 'contest', B: 50, stance: 'normal' }), base * (0.35 * 110 + 25) / 100, 'contested');
  assert.equal(C.midFinal(4, 99, 99, 'PG', { tight: true }), 10);
  assert.equal(C.midFinal(40, 0, 0, 'PG'), 4.9, 'never below the floor');
});

test('options of the three-point rate', () => {
  const b = C.threeBase(7.0, 80, 'SF');
  near(C.threeFinal(7.0, 80, 'SF', { situ: 'open' }), Math.min(b * 1.3, 80), 'open SF');
  near(C.threeFinal(7.9, 99, 'SF', { situ: 'open' }), C.threeBase(7.9, 99, 'SF') * 1.3, 'open just inside 8 m');
  near(C.threeFinal(8.0, 99, 'SF', { situ: 'open' }), Math.max(C.threeBase(8.0, 99, 'SF'), 4.9), 'not open from 8 m');
  near(C.threeOpenMult('PG', 56, false, 7), 1.15 + 0.008 * 52, 'PG multiplier', 1e-12);
  // near the line the stat is held at the one that reaches the position cap
  const T0 = 2 * (4.55 * 48 - 4.9 * 0.15) / (10.8 - 6.4) - 20;
  near(C.threeOpenMult('PG', 99, true, 6.4), 1.25 + 0.008 * (108 - T0), 'PG near the line', 1e-12);
  near(C.threeOpenMult('PG', 50, true, 6.4), 1.25 + 0.008 * 58, 'below the held stat', 1e-12);
  assert.deepEqual([C.threeOpenMult('SW', 50, true, 7), C.threeOpenMult('C', 50, true, 7)], [1.4, 1]);
  [[C.threeContest(50, 50, 'side'), 20], [C.threeContest(99, 0, 'side'), 29.9], [C.threeContest(99, 0, 'front'), 20],
    [C.threeContest(0, 99), 10.1], [C.threeContest(0, 99, 'side'), 20]].forEach(([got, want], i) => near(got, want, `contest ${i}`, 1e-9));
  near(C.threeFinal(7.0, 80, 'SF', { situ: 'contest', B: 30, angle: 'side' }), b * 0.25, 'contested from the side');
  const T0sg = 2 * (4.55 * 53 - 4.9 * 0.05) / (10.8 - 6.3) - 20;
  near(C.threeFinal(6.3, 99, 'SG', { situ: 'open', nice: true }), 53 * (1.25 + 0.008 * (108 - T0sg)), 'open SG at the cap');
  near(C.threeFinal(6.5, 60, 'PG', { near: true }), C.threeFinal(6.5, 60, 'PG') * 0.6, 'a defender within 1.2 m');
});
