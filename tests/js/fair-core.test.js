'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const F = require('../../ui/fair-core.js');

const TABLE = JSON.parse(fs.readFileSync(path.join(__dirname, '../../ui/fair-model.json'), 'utf8'));

// A derived shot with sensible defaults; the fields of a test override them.
const shot = (o) => ({
  t: 1000, pl: 1, x: 5, z: 0, dist: 5.5, kind: 'mid', label: '미들슛', pts: 0, made: false, roll: 30,
  tag: 2, judge: 30, base: null, baseLo: null, ability: null, contest: 2.5, odds: 50, blocked: false,
  setIdx: 0, valIdx: 0, ...o,
});

// Derived match data around a list of shots: players 1-3 against 6-8, a long match.
function D(shots, extra = {}) {
  const players = [1, 2, 3, 6, 7, 8];
  const names = { 1: 'A1', 2: 'A2', 3: 'A3', 6: 'B1', 7: 'B2', 8: 'B3' };
  const team = { 1: 0, 2: 0, 3: 0, 6: 1, 7: 1, 8: 1 };
  return {
    dur: 600000, players, names, team, shots, blocks: [], goals: [], model: { clocks: [] }, ...extra,
  };
}

test('bins at their edges', () => {
  const cases = [
    [F.jbin, 99.5, 9], [F.jbin, 100, 9], [F.jbin, -3, 0], [F.jbin, 0, 0],
    [F.mbin, -57, -5], [F.mbin, 3.2, 0], [F.mbin, -0.1, -1], [F.mbin, 77, 5],
    [F.abin, 44.9, 0], [F.abin, 45, 1], [F.abin, 65, 2],
    [F.band, undefined, 'x'], [F.band, null, 'x'], [F.band, NaN, 'x'], [F.band, 0.99, '0'], [F.band, 1, '1'],
    [F.band, 2.5, '2'], [F.band, 3, '3'],
  ];
  for (const [fn, v, want] of cases) assert.equal(fn(v), want, `${fn.name}(${v})`);
});

test('cellKeys fall back the way the table is built', () => {
  assert.deepEqual(F.cellKeys(shot({ base: 45.4, judge: 30.2, contest: 2.5 })),
    ['m|mid|2|1', 'm|mid|*|1', 'j|*|*|3']);
  assert.deepEqual(F.cellKeys(shot({ base: null, judge: 30.2, contest: 2.5 })),
    ['j|mid|2|3', 'j|mid|*|3', 'j|*|*|3']);
  assert.deepEqual(F.cellKeys(shot({ kind: 'dunk', ability: 50, judge: 61, contest: 1.2 })),
    ['s|dunk|1|6|1', 's|dunk|*|6|1', 'j|dunk|1|6', 'j|dunk|*|6', 'j|*|*|6']);
  assert.deepEqual(F.cellKeys(shot({ kind: 'three', base: 10, judge: 80, contest: null })),
    ['m|three|x|-5', 'm|three|*|-5', 'j|*|*|8']);
});

test('prob takes the first cell with enough shots, else 0.5', () => {
  const t = (cells, minN) => ({ cells, ...(minN === undefined ? {} : { minN }) });
  const s = shot({ judge: 30.2 }); // keys j|mid|2|3, j|mid|*|3, j|*|*|3
  assert.equal(F.prob(t({ 'j|mid|2|3': [10, 19] }), s), 0.5);
  assert.equal(F.prob(t({ 'j|mid|2|3': [10, 20] }), s), 11 / 22);
  assert.equal(F.prob(t({ 'j|mid|2|3': [10, 19], 'j|*|*|3': [1, 8] }, 5), s), 11 / 21);
  assert.equal(F.prob(t({ 'j|mid|*|3': [4, 40] }), s), 5 / 42);
  // the shipped table: 178 / 186
  assert.ok(Math.abs(F.prob(TABLE, shot({ base: 45.4, judge: 30.2, contest: 2.5 })) - 178 / 186) < 1e-15);
  // both "m" cells too small: straight to the judgement bin over all shots
  const m = shot({ base: 40, judge: 5, contest: 2.5 }); // m|mid|2|3, m|mid|*|3, j|*|*|0
  assert.equal(F.prob(TABLE, m), 3632 / 3816);
  for (const bad of [shot({ blocked: true }), shot({ judge: null }), shot({ kind: 'pass' })]) {
    assert.equal(F.prob(TABLE, bad), null);
  }
});

test('usable leaves out late shots and buzzer shots', () => {
  const d = D([], { dur: 100000, model: { clocks: [[0, 30, 24], [5000, 0, null], [6000, 0.6, 10]] } });
  assert.equal(F.usable(d, shot({ t: 93000 })), true); // exactly 7,000 ms before the end
  assert.equal(F.usable(d, shot({ t: 93001 })), false);
  assert.equal(F.usable(d, shot({ t: 5500 })), false); // match clock 0
  assert.equal(F.usable(d, shot({ t: 6000 })), true);
  assert.equal(F.gameLeft(d, 5999), 0);
  assert.equal(F.gameLeft(D([]), 5), null);
});

test('poissonBinomial matches brute force and tails include the actual count', () => {
  const brute = (ps) => {
    const out = new Array(ps.length + 1).fill(0);
    for (let mask = 0; mask < 1 << ps.length; mask++) {
      let p = 1;
      let k = 0;
      ps.forEach((q, i) => {
        if (mask & (1 << i)) { p *= q; k++; } else p *= 1 - q;
      });
      out[k] += p;
    }
    return out;
  };
  let seed = 7;
  const rnd = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  for (let n = 0; n <= 10; n++) {
    const ps = Array.from({ length: n }, rnd);
    const a = F.poissonBinomial(ps);
    const b = brute(ps);
    assert.equal(a.length, n + 1);
    a.forEach((v, i) => assert.ok(Math.abs(v - b[i]) < 1e-12, `n=${n} k=${i}`));
  }
  const t = F.tails([0.5, 0.5, 0.5, 0.5], 2);
  assert.equal(t.low, 0.6875);
  assert.equal(t.high, 0.6875);
  assert.equal(t.expected, 2);
  assert.deepEqual(F.tails([], 0), { low: 1, high: 1, expected: 0 });
});

test('levels, percentile and fmtP', () => {
  assert.deepEqual([0.0009, 0.001, 0.0099, 0.01, 0.049, 0.05].map(F.level), [3, 2, 2, 1, 1, 0]);
  assert.equal(F.percentile([0.001, 0.002, 0.003], 0.002), 2 / 3);
  assert.equal(F.percentile([0.001, 0.002, 0.003], 0.0020015), 2 / 3);
  assert.equal(F.percentile([0.001, 0.002, 0.003], 0.0005), 0);
  assert.equal(F.percentile([], 0.5), null);
  const p = [[null, '—'], [undefined, '—'], [0.00005, '0.01% 미만'], [0.5, '50%'], [0.0523, '5.2%'],
    [0.001234, '0.12%'], [0.0999, '10%'], [0.00999, '1%'], [1, '100%'], [0.0001, '0.01%']];
  for (const [v, want] of p) assert.equal(F.fmtP(v), want, `fmtP(${v})`);
});

// n shots of one player, the first `made` of them in; each with a table probability of 0.5.
const series = (pl, n, made, t0 = 1000) =>
  Array.from({ length: n }, (_, i) => shot({ t: t0 + i * 1000, pl, made: i < made, pts: i < made ? 2 : 0 }));

test('assess: few shots, player levels, odd outcomes and the team of nobody', () => {
  const few = F.assess(D([...series(1, 4, 2), ...series(6, 4, 2, 90000)]), { cells: {} });
  assert.equal(few.verdict.code, 'few');
  assert.deepEqual(few.verdict, { code: 'few', side: null, dir: null, pAdj: null, levelAdj: -1 });
  assert.equal(few.players[0].levelLow, -1);
  assert.equal(few.players[0].rank, null);
  assert.equal(few.teams.length, 2);
  assert.equal(few.teams[0].n, 4); // a player with 4 shots counts fully for the side

  // a player of neither team: in its own row, in no team's count
  const d = D([...series(1, 5, 2), ...series(4, 6, 6, 50000)]);
  d.team[4] = -1;
  d.players.push(4);
  const a = F.assess(d, { cells: { 'j|mid|2|3': [99, 100] }, nullPlayerLow: [0.1, 0.5, 0.9] });
  assert.deepEqual(a.players.map((p) => [p.pl, p.team, p.n]), [[4, -1, 6], [1, 0, 5]]);
  assert.deepEqual(a.teams.map((t) => t.n), [5, 0]);
  assert.equal(a.players[1].rank, F.percentile([0.1, 0.5, 0.9], a.players[1].low));
  assert.equal(a.players[0].nick, 4); // no name: the player number
  // p = 100/102 > 0.95 and missed: listed as odd
  assert.equal(a.odd.length, 3);
  assert.deepEqual(Object.keys(a.odd[0]), ['t', 'pl', 'nick', 'kind', 'label', 'judge', 'p', 'made', 'why']);
  assert.equal(a.odd[0].why, 'miss');
});

test('assess: the smallest tail times the number of tests decides the verdict', () => {
  // four usable shots per team with p 0.5 are too few; ten with 0 made give a low tail of 2^-10
  const d = D([...series(1, 10, 0), ...series(6, 10, 5, 50000)]);
  const a = F.assess(d, { cells: {} });
  assert.equal(a.teams[0].low, 1 / 1024);
  const pAdj = Math.min(1, (1 / 1024) * 4);
  assert.deepEqual(a.verdict, { code: 'tilted', side: 0, dir: 'against', pAdj, levelAdj: 2 });

  const one = F.assess(D(series(1, 12, 12)), { cells: {} }); // only team 0 is tested: x2
  assert.equal(one.verdict.pAdj, 2 / 4096);
  assert.equal(one.verdict.code, 'unfair');
  assert.equal(one.verdict.dir, 'for');
});

test('verdictText writes the exact sentences', () => {
  const d = D([]);
  const table = { nullMatchAdj: [0.0001, 0.0005, 0.003, 0.2, 0.9, 1, 1, 1, 1, 1] };
  const teams = [
    { team: 0, n: 10, made: 2, expected: 5.25, low: 0.0003, high: 1 },
    { team: 1, n: 0, made: 0, expected: 0, low: 1, high: 1 },
  ];
  const tilted = F.verdictText({ teams, verdict: { code: 'tilted', side: 0, dir: 'against', pAdj: 0.0012, levelAdj: 2 } }, d, table);
  assert.deepEqual(tilted, {
    code: 'tilted',
    head: '한쪽으로 기운 판 — 다만 우연으로도 나옵니다',
    body: [
      'A1 · A2 · A3 팀 — 슛 10개 · 기대 5.3골 · 실제 2골',
      'A1 · A2 · A3 팀 쪽이 기대보다 덜 들어갔습니다 — 두 팀 · 두 방향을 함께 본 우연 확률 0.12% · 이 판정표를 만든 10판 가운데 이만큼 또는 더 어긋난 판은 2판입니다.',
      '운이 한쪽으로 쏠린 정도입니다. 보정이 끼었다고 말하기에는 모자랍니다.',
    ],
  });
  const unfair = F.verdictText({ teams, verdict: { code: 'unfair', side: 1, dir: 'for', pAdj: 0.0004, levelAdj: 3 } }, d, {});
  assert.equal(unfair.head, '공정하지 않은 판 의심 — B1 · B2 · B3 팀 쪽으로 유리하게 기울었습니다');
  assert.equal(unfair.body[1], 'B1 · B2 · B3 팀 쪽이 기대보다 더 들어갔습니다 — 두 팀 · 두 방향을 함께 본 우연 확률 0.04%.');
  assert.equal(unfair.body[2], '기록된 판정 값으로는 설명하기 어렵습니다 — 서버 쪽에서 결과를 바꿨다는 근거가 됩니다. 증명은 아닙니다: 우연만으로도 0판이면 약 0판은 이 정도가 나옵니다. 같은 사람 · 같은 쪽으로 이런 판이 되풀이되는지가 더 강한 근거입니다.');
  const fair = F.verdictText({ teams, verdict: { code: 'fair', side: 0, dir: 'for', pAdj: 0.5, levelAdj: 0 } }, d, table);
  assert.equal(fair.head, '공정 — 기록된 판정 값대로 흘러간 판입니다');
  assert.equal(fair.body[1], '두 팀 모두 기대와의 차이가 우연으로 흔히 나오는 정도입니다(이 판정표를 만든 10판 가운데 이 판보다 더 어긋난 판이 40%).');
  assert.equal(F.verdictText({ teams, verdict: { code: 'fair', side: 0, dir: 'for', pAdj: 0.5 } }, d, null).body[1],
    '두 팀 모두 기대와의 차이가 우연으로 흔히 나오는 정도입니다.');
  assert.deepEqual(F.verdictText({ teams, verdict: { code: 'few' } }, d, table), {
    code: 'few',
    head: '판정할 슛이 모자랍니다',
    body: ['팀마다 판정 값이 기록된 슛이 5개는 있어야 잽니다(블록당한 슛 · 끝나기 직전 슛은 뺍니다).'],
  });
});

test('mustGoIn sorts open misses into strong and weak and drops what it cannot trust', () => {
  const open = (o) => shot({ kind: 'mid', base: 40, baseLo: 38, judge: 30, contest: 4.2, ...o });
  const r = F.mustGoIn(D([
    open({ t: 1000 }), // strong
    open({ t: 20000, contest: 3.5 }), // weak: defender near
    open({ t: 40000, judge: 39, contest: 5 }), // weak: floor 38 and margin 1
    open({ t: 60000, setIdx: -1 }), // roll not found: dropped
    open({ t: 80000, made: true, pts: 2 }), // made: checked, not listed
    open({ t: 100000, judge: 95, made: true, pts: 2 }), // control group
    open({ t: 120000, contest: 2 }), // not open: not counted anywhere
  ]));
  assert.deepEqual(
    [r.checked, r.strongChecked, r.strong.length, r.weak.length, r.dropped, r.controlChecked, r.controlGoals],
    [4, 2, 1, 2, 1, 1, 1],
  );
  assert.deepEqual(r.weak[0].why, ['수비가 3.5m — 3m 견제선에 가깝다']);
  assert.deepEqual(r.weak[1].why, ['거리가 ±0.5m 틀리면 바닥이 38%까지 내려간다', '여유 1 — 5 미만']);
  assert.deepEqual(Object.keys(r.strong[0]), ['t', 'gameLeft', 'pl', 'nick', 'team', 'label', 'kind', 'dist',
    'contest', 'roll', 'tag', 'judge', 'base', 'baseLo', 'margin', 'setIdx', 'valIdx', 'why']);
  assert.equal(r.strong[0].margin, 10);

  // a block try or a late scoreboard drops the miss
  const late = F.mustGoIn(D([open({ t: 1000 })], { goals: [{ t: 6000, pl: 1, pts: 2 }] }));
  const blocked = F.mustGoIn(D([open({ t: 1000 })], { blocks: [{ t: 2900, pl: 6, target: 1, success: false }] }));
  const afterNext = F.mustGoIn(D([open({ t: 1000 }), open({ t: 3000 })], { goals: [{ t: 3500, pl: 1, pts: 2 }] }));
  assert.deepEqual([late.dropped, blocked.dropped, afterNext.checked], [1, 1, 1]);
});
