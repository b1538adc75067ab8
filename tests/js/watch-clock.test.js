'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const W = require('../../ui/watch-core.js');

// Runs a script of [operation, args..., now] steps on a fresh clock; after each step the
// expected [value, running, waiting-at or null] is checked (value read at the same now).
function play(dur, holds, steps) {
  const c = W.makeClock(dur, holds);
  for (const [i, [op, args, now, want]] of steps.entries()) {
    if (op) c[op](...args, now);
    const got = [c.at(now), c.running, c.waiting ? c.waiting.at : null];
    assert.deepEqual(got, want, `step ${i} (${op || 'read'} at ${now})`);
  }
  return c;
}

const stop = (at, to) => ({ at, to, board: at + 4000, rs: at + 4100, pass: null, pl: 1, pts: 2 });

test('clock runs, pauses and stays at the end without stops', () => {
  const c = play(10000, [], [
    [null, [], 0, [0, false, null]],
    ['start', [], 1000, [0, true, null]],
    [null, [], 3000, [2000, true, null]],
    ['pause', [], 4000, [3000, false, null]],
    [null, [], 9000, [3000, false, null]],
    ['start', [], 9000, [3000, true, null]],
    [null, [], 99000, [10000, true, null]],
  ]);
  assert.equal(c.ended(99000), true);
  assert.equal(c.running, true);
});

test('clock stops at goal stops, also when passing two at rate 4, and resumes by toggle or start', () => {
  const holds = [stop(2000, 6000), stop(3000, 3000)];
  play(20000, holds, [
    ['setRate', [4], 0, [0, false, null]],
    ['start', [], 0, [0, true, null]],
    [null, [], 1000, [2000, false, 2000]], // raw 4000 passed both: the earlier one holds
    [null, [], 5000, [2000, false, 2000]],
    ['toggle', [], 5000, [6000, true, null]], // resumes at the stop's `to`
    [null, [], 5250, [7000, true, null]], // the stop at 3000 lies behind the base now
  ]);
  play(20000, [stop(2000, 6000)], [
    ['start', [], 0, [0, true, null]],
    [null, [], 2500, [2000, false, 2000]],
    ['start', [], 3000, [2000, true, null]], // start resumes from `at`, not `to`
    [null, [], 3500, [2500, true, null]],
  ]);
});

test('a stop whose `to` equals its `at` is not taken again after resuming from it', () => {
  play(20000, [stop(2000, 2000)], [
    ['start', [], 0, [0, true, null]],
    [null, [], 2100, [2000, false, 2000]],
    ['toggle', [], 3000, [2000, true, null]],
    [null, [], 4000, [3000, true, null]],
  ]);
});

test('seek and nudge clear a wait; seeking back before a stop stops there again', () => {
  play(20000, [stop(2000, 6000)], [
    ['start', [], 0, [0, true, null]],
    [null, [], 2500, [2000, false, 2000]],
    ['nudge', [500], 2600, [2500, false, null]],
    ['seek', [1000], 2700, [1000, false, null]],
    ['start', [], 2700, [1000, true, null]],
    [null, [], 3800, [2000, false, 2000]],
    ['seek', [-50], 3900, [0, false, null]],
    ['seek', [25000], 3900, [20000, false, null]],
  ]);
  play(20000, [], [
    ['start', [], 0, [0, true, null]],
    ['nudge', [5000], 1000, [6000, true, null]],
    [null, [], 2000, [7000, true, null]],
  ]);
});

test('toggle at the end restarts from 0, running or stopped; toggle while waiting resumes', () => {
  play(5000, [], [
    ['start', [], 0, [0, true, null]],
    ['toggle', [], 9000, [0, true, null]],
    [null, [], 9500, [500, true, null]],
  ]);
  play(5000, [], [
    ['seek', [5000], 0, [5000, false, null]],
    ['toggle', [], 100, [0, true, null]],
  ]);
  play(5000, [], [
    ['start', [], 0, [0, true, null]],
    ['toggle', [], 1000, [1000, false, null]],
    ['toggle', [], 2000, [1000, true, null]],
  ]);
  // waiting exactly at the end still resumes from the stop, not from 0
  play(5000, [stop(5000, 5000)], [
    ['holdOn', [stop(5000, 5000)], 0, [5000, false, 5000]],
    ['toggle', [], 10, [5000, true, null]],
  ]);
});

test('holdOn waits at a goal; autoHold off runs through stops', () => {
  const c = play(20000, [stop(2000, 6000)], [
    ['holdOn', [stop(9000, 9500)], 100, [9000, false, 9000]],
    ['toggle', [], 200, [9500, true, null]],
  ]);
  assert.equal(c.autoHold, true);
  const d = W.makeClock(20000, [stop(2000, 6000)]);
  d.autoHold = 0;
  assert.equal(d.autoHold, false);
  d.start(0);
  assert.equal(d.at(3000), 3000);
  assert.equal(d.waiting, null);
});

test('rates step through the table and leave the state alone', () => {
  const c = W.makeClock(100000, []);
  const steps = [
    [1, 1, 1.25], [1, 4, 4], [-1, 0.25, 0.25], [1, 1.1, 1.25], [-1, 1.1, 1], [0, 1, 1], [2, 1, 1],
  ];
  for (const [dir, from, to] of steps) {
    c.rate = from;
    c.stepRate(dir, 0);
    assert.equal(c.rate, to, `stepRate(${dir}) from ${from}`);
  }
  c.rate = 1;
  c.start(0);
  c.setRate(2, 1000); // value 1000 kept, twice as fast from here
  assert.equal(c.at(2000), 3000);
  assert.equal(c.running, true);
  assert.deepEqual(W.RATES, [0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4]);
});

test('nearHold and snap pick the nearest within the window, the earlier on ties', () => {
  const holds = [stop(10000, 11000), stop(30000, 31000)];
  assert.equal(W.nearHold(holds, 10300 + 8000, undefined).at, 10000);
  assert.equal(W.nearHold(holds, 10300 + 8001), null);
  assert.equal(W.nearHold([stop(10000, 0), stop(14000, 0)], 12300).at, 10000); // tie: the earlier
  assert.equal(W.nearHold([], 0), null);
  assert.equal(W.nearHold(undefined, 0), null);
  assert.equal(W.snap([], 1000), null);
  assert.equal(W.snap([1000, 5000], 1200), 1300);
  assert.equal(W.snap([1000], 9300), 1300);
  assert.equal(W.snap([1000], 9301), null);
  assert.equal(W.snap([1000, 3000], 2150, { lead: 0 }), 3000);
  assert.equal(W.snap([1000, 3000], 2000, { lead: 0 }), 1000);
  assert.equal(W.snap([1000], 1500, { win: 100 }), null);
});
