'use strict';
// The watch window's shot card, random set and fairness panel on a small hand-made match.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadPage } = require('./harness/page');
const S = require('../gen/stream-gen.js');
const G = require('../gen/replay-gen.js');
const R = require('../../ui/replay-play-core.js');
const W = require('../../ui/watch-core.js');
const F = require('../../ui/fair-core.js');

const UI = path.join(__dirname, '../../ui');
const FM = JSON.parse(fs.readFileSync(path.join(UI, 'fair-model.json'), 'utf8'));

// Six players standing still; a set of four values at 0.5 s; shots:
//   2.0 s  player 1, jump shot 5.5 m, value 12.5 (even tag), made (scoreboard at 4 s)
//   9.0 s  player 6, jump shot, value 80.25 (odd tag: judgement 19.75), missed
//   15.0 s player 2, jump shot without a recorded value, missed
//   21.0 s player 7, dunk, value 40.5, missed
const SPOTS = { 1: [5, 0], 2: [8, 3], 3: [9, -3], 6: [12, 1], 7: [10, 0.5], 8: [15, -4] };
function handMatch() {
  const msgs = [];
  for (let t = 0; t <= 30000; t += 200) {
    for (const [pl, [x, z]] of Object.entries(SPOTS)) msgs.push(S.pos(t, { pl: Number(pl), x, z }));
  }
  msgs.push(S.rolls(500, { game: 300, vals: [[12.5, 2], [80.25, 3], [40.5, 4], [66.75, 1]] }));
  const shot = (t, pl, kind, roll, tag, size) => {
    const [x, z] = SPOTS[pl];
    msgs.push(S.shot(t, { pl, kind, x, z, hold: 0, roll, tag, size }), S.shot(t + 300, { pl, kind, x, z, hold: 0.4, roll, tag, size }));
  };
  shot(2000, 1, 44, 12.5, 2);
  msgs.push(S.board(4000, { rows: [[1, 2], [2, 0], [3, 0], [6, 0], [7, 0], [8, 0]] }));
  msgs.push(S.act('rs', 4500, {}), S.act('po', 5500, { pl: 6, recv: 7 }));
  shot(9000, 6, 44, 80.25, 3);
  shot(15000, 2, 44, undefined, undefined, 40);
  shot(21000, 7, 7, 40.5, 4);
  msgs.sort((a, b) => a[1] - b[1]);
  const players = [['한별', 0, 0], ['두리', 0, 1], ['세찬', 0, 2], ['Ace', 1, 0], ['<i>Bee</i>', 1, 1], ['Cee', 1, 2]]
    .map(([nick, side, slot]) => ({ nick, side, slot, face: 706, pos: 5 }));
  return G.replay({ layout: 104, players, stream: S.stream(msgs, { bundleBytes: 0x2000 }) });
}
const HAND = Buffer.from(handMatch()).toString('base64');

async function open(opts = {}) {
  const ctl = { perf: 1000, raf: [] };
  const page = await loadPage('watch.html', {
    answers: {
      watch_take: { name: 'hand.rep', b64: opts.b64 || HAND },
      watch_keys: { on: true, failed: [] },
      watch_pin: null,
    },
    files: opts.files,
    scripts: opts.scripts,
    before(w) {
      if (!w.TextDecoder) w.TextDecoder = TextDecoder;
      Object.defineProperty(w.performance, 'now', { configurable: true, value: () => ctl.perf });
      w.requestAnimationFrame = (fn) => { ctl.raf.push(fn); return ctl.raf.length; };
      if (opts.before) opts.before(w);
    },
  });
  page.text = (id) => page.$(id).textContent;
  // the clock to t (a whole number of half seconds), then one frame
  page.seekTo = (t) => {
    page.emit('watch-key', 'zero');
    for (let i = 0; i < t / 500; i++) page.emit('watch-key', 'fwd');
    ctl.perf += 1;
    for (const fn of ctl.raf.splice(0)) fn(ctl.perf);
  };
  return page;
}

const card = (page) => ({
  cls: page.$('shotCard').className,
  who: page.text('scWho'),
  what: page.text('scWhat'),
  roll: page.text('scRoll'),
  rollSub: page.text('scRollSub'),
  rollOff: page.$('bnRoll').classList.contains('off'),
  rateK: page.text('scRateK'),
  rate: page.text('scRate'),
  rateSub: page.text('scRateSub'),
  rateOff: page.$('bnRate').classList.contains('off'),
  res: page.text('scRes'),
});

test('the shot card for each kind of shot', async () => {
  const page = await open();
  const D = W.derive(R.parse(handMatch()), R, { db: JSON.parse(fs.readFileSync(path.join(UI, 'statdb.json'), 'utf8')) });
  const shots = D.shots;
  assert.equal(shots.length, 4);

  page.seekTo(2500);
  let c = card(page);
  assert.equal(c.cls, 'shot fresh made a');
  assert.equal(c.who, '한별 · A팀 PG');
  assert.match(c.what, /^미들점퍼\(미들슛\) 5\.5 m · 수비 \d+\.\d m$/);
  assert.equal(c.roll, '12.5');
  assert.equal(c.rollSub.startsWith('짝 — 값 그대로 · 낮을수록 들어감'), true);
  assert.equal(c.rateK, '기본 성공률');
  assert.match(c.rate, /^\d+\.\d%$/);
  assert.equal(c.res, '성공 +2');

  page.seekTo(9500);
  c = card(page);
  assert.equal(c.cls, 'shot fresh miss b');
  assert.equal(c.roll, '19.8');
  assert.equal(c.rollSub.startsWith('홀 — 100 − 80.3 · 낮을수록 들어감'), true);
  assert.equal(c.res, '실패');

  page.seekTo(15500);
  c = card(page);
  assert.equal(c.roll, '—');
  assert.equal(c.rollSub, '이 슛은 난수 기록이 없습니다');
  assert.equal(c.rollOff, true);

  page.seekTo(21500);
  c = card(page);
  assert.equal(c.rateK, '비슷한 슛 평균');
  assert.equal(c.rate, shots[3].odds + '%');
  assert.equal(c.rateSub, '이 슛은 기본값이 없습니다');
  assert.equal(c.rateOff, false);

  // the judgement table adds the chance to usable shots
  page.seekTo(2500);
  const s0 = shots[0];
  if (F.usable(D, s0)) assert.equal(card(page).rollSub.endsWith(' · 들어갈 확률 ' + F.fmtP(F.prob(FM, s0))), true);
  assert.equal(page.errors.length, 0, String(page.errors));
});

test('without the character sheet the card has no base rate and says so', async () => {
  const page = await open({ files: { 'statdb.json': 'not json' } });
  page.seekTo(2500);
  const c = card(page);
  assert.equal(c.rateK, '비슷한 슛 평균');
  assert.equal(c.rateSub, '이 슛은 기본값이 없습니다');
  assert.equal(page.errors.length, 0, String(page.errors));
});

test('a character sheet arriving after the replay brings the base rates in', async () => {
  let release = null;
  const page = await open({
    before(w) {
      const real = w.fetch;
      w.fetch = (url) => (String(url).endsWith('statdb.json')
        ? new w.Promise((resolve) => { release = () => resolve(real(url)); })
        : real(url));
    },
  });
  page.seekTo(2500);
  assert.equal(card(page).rateK, '비슷한 슛 평균');
  const marks = page.$('tlMarks').children.length;
  const fair = page.$('fairHead').textContent;
  release();
  await page.settle();
  const c = card(page);
  assert.equal(c.rateK, '기본 성공률');
  assert.match(c.rate, /^\d+\.\d%$/);
  assert.equal(page.text('wTime').split(' / ')[0], '0:02');
  assert.equal(page.$('tlMarks').children.length, marks);
  assert.equal(page.$('fairHead').textContent.length > 0 && fair.length > 0, true);
  assert.equal(page.errors.length, 0, String(page.errors));
});

test('the random set: used values, their users, parity and the last one used', async () => {
  const page = await open();
  page.seekTo(0);
  assert.equal(page.text('rngHead'), '난수 묶음 — 아직 안 뽑음');
  assert.equal(page.$('rngGrid').children.length, 0);
  page.seekTo(500);
  assert.equal(page.text('rngHead'), '난수 묶음 1번째 · 4개 · 0:00에 새로 뽑음 · 이 묶음에서 쓴 값 0개');
  const cells = () => [...page.$('rngGrid').children].map((e) => [e.className, e.firstChild.textContent, e.lastChild.textContent]);
  assert.deepEqual(cells(), [['cell ev', '12.5', '짝'], ['cell od', '80.3', '홀'], ['cell ev', '40.5', '짝'], ['cell od', '66.8', '홀']]);
  page.seekTo(10000);
  assert.equal(page.text('rngHead').endsWith('이 묶음에서 쓴 값 2개'), true);
  assert.deepEqual(cells(), [
    ['cell ev used made a', '12.5', '한별'], ['cell od used miss b last', '80.3', 'Ace'], ['cell ev', '40.5', '짝'],
    ['cell od', '66.8', '홀'],
  ]);
  assert.equal(page.$('rngGrid').children[1].title, '2번째 · 80.250');
});

test('names from the replay stay text in every card', async () => {
  const page = await open();
  page.seekTo(21500);
  assert.equal(page.document.querySelectorAll('i').length, 0);
  assert.equal(page.text('scWho'), '<i>Bee</i> · B팀 PG');
  assert.ok(page.$('log').firstChild.textContent.includes('<i>Bee</i>'));
  assert.ok([...page.$('pBody').querySelectorAll('b')].some((b) => b.textContent === '<i>Bee…'));
  assert.ok(page.$('tlMarks').lastChild.title.includes('<i>Bee</i>'));
});

// A stand-in luck module whose report is fixed, to show how the panel writes it.
const luckStub = (report) => `window.FairLuck = {
  toGame: () => ({ shots: [] }),
  playerPoints: () => [{ pl: 1, team: 0, n: 6, expected: 7.25, actual: 4, diff: -3.25, z: -2.5 },
    { pl: 6, team: 1, n: 4, expected: 2, actual: 2, diff: 0, z: 0 }],
  gapClass: (z, n) => (n < 5 ? { key: 'few', label: '슛이 적음' } : { key: 'large', label: '차이 큼 · 덜 넣음' }),
  mulberry32: () => () => 0.5,
  luckReport: () => (${JSON.stringify(report)}),
};`;

test('luck lines: fixed tails, their levels and a one-sided match', async () => {
  const report = {
    gs: { nA: 4, nB: 3, gA: 3, gB: 1 }, label: 'A 팀 유리 69.2:30.8', luck: { diff: -2.345 }, run: [1, 3],
    tailShare: 0.7, tailLuck: 0.004, tailRun: 0.2,
  };
  let page = await open({ scripts: { 'fair-luck.js': luckStub(report) } });
  const lines = () => [...page.$('fairLuck').children].map((li) => [li.className, li.textContent]);
  assert.deepEqual(lines(), [
    ['', '판정 유불리(50:50 기준): A 팀 유리 69.2:30.8 — 좋은 판정(판정 값 50 미만) A 3/4 · B 1/3'],
    ['', '운이 바꾼 점수: B 팀 +2.3점 (성공률 높은 슛이 안 들어가고 낮은 슛이 들어간 만큼)'],
    ['', '나쁜 판정(판정 값 50 이상)을 연달아 받은 가장 긴 줄: A 1번 · B 3번'],
    ['lv2', '조작 없는 주사위로 같은 판을 굴리면 이만큼 또는 더 — 판정 몫 기울기 거의 늘 나옴 · 운이 바꾼 점수 250판에 1판 · 연속 5판에 1판'],
  ]);
  const pts = [...page.$('fairPts').querySelector('tbody').rows].map((r) => [r.className, ...[...r.cells].map((c) => c.textContent)]);
  assert.deepEqual(pts, [['a', '한별', '6', '7.3', '4', '-3.3', '차이 큼 · 덜 넣음'], ['b', 'Ace', '4', '2.0', '2', '+0.0', '슛이 적음']]);
  assert.equal(page.$('fairPts').querySelector('tbody').rows[1].cells[5].className, 'gap-few');
  page.close();

  page = await open({ scripts: { 'fair-luck.js': luckStub({ ...report, luck: { diff: 0.049 }, tailShare: null, tailLuck: 0, tailRun: 0.03 }) } });
  assert.deepEqual(lines().slice(1, 2), [['', '운이 바꾼 점수: 두 팀 같음 (성공률 높은 슛이 안 들어가고 낮은 슛이 들어간 만큼)']]);
  assert.deepEqual(lines().slice(3), [['lv3', '조작 없는 주사위로 같은 판을 굴리면 이만큼 또는 더 — 판정 몫 기울기 — · 운이 바꾼 점수 2,000번 굴려 한 번도 안 나옴 · 연속 33판에 1판']]);
  page.close();

  page = await open({ scripts: { 'fair-luck.js': luckStub({ ...report, label: null, luck: { diff: 0.01 } }) } });
  assert.deepEqual(lines(), [['', '판정 유불리: 판정 값이 있는 슛이 한 팀에만 있어 나눌 수 없습니다']]);
  assert.equal(page.$('fairPts').querySelector('tbody').rows.length, 2);
});

test('the panel with the real judgement table repeats itself exactly on a second load', async () => {
  const page = await open();
  const D = W.derive(R.parse(handMatch()), R, {});
  const snap = () => ['fairHead', 'fairLuck', 'fairBody', 'fairTbl', 'fairPts', 'fairOdd'].map((id) => page.$(id).innerHTML);
  const a = F.assess(D, FM);
  assert.equal(page.$('fairHead').className, F.verdictText(a, D, FM).code);
  assert.equal(page.text('fairHead'), F.verdictText(a, D, FM).head);
  assert.equal(page.$('fairTbl').querySelector('tbody').rows.length, a.players.length);
  for (const row of page.$('fairTbl').querySelector('tbody').rows) {
    // every player here has fewer than five usable shots
    assert.deepEqual([row.cells[4].textContent, row.cells[5].textContent], ['슛이 적음', '—']);
  }
  const body = [...page.$('fairBody').children].map((li) => li.textContent);
  assert.match(body[body.length - 1], /^반드시 들어가야 했는데 노골: 강한 \d+개 · 약한 \d+개\(이 판에서 「반드시 들어가야 하는」 슛 \d+개\)$/);
  const first = snap();
  page.emit('watch-new');
  await page.settle();
  assert.deepEqual(snap(), first);
});

test('panel heads when a module or the judgement table is missing', async () => {
  const cases = [
    [{ scripts: { 'fair-core.js': false, 'fair-luck.js': false } }, '판정기를 불러오지 못했습니다'],
    [{ files: { 'fair-model.json': '{broken' } }, '판정표를 불러오지 못했습니다'],
  ];
  for (const [opts, head] of cases) {
    const page = await open(opts);
    assert.equal(page.text('fairHead'), head);
    assert.equal(page.$('fairHead').className, 'few');
    assert.equal(page.$('fairTbl').querySelector('tbody').rows.length, 0);
    assert.equal(page.$('wMain').hidden, false);
    page.close();
  }
  // a failed table is said until the next load, which fetches it again
  const files = { 'fair-model.json': 'null' };
  const again = await open({ files });
  assert.equal(again.text('fairHead'), '판정표를 불러오지 못했습니다');
  files['fair-model.json'] = JSON.stringify(FM);
  again.emit('watch-new');
  await again.settle();
  assert.equal(again.$('fairTbl').querySelector('tbody').rows.length > 0, true);
  again.close();
  // a missing luck module leaves only the luck lines and the points table empty
  const page = await open({ scripts: { 'fair-luck.js': false } });
  assert.notEqual(page.text('fairHead'), '판정표를 불러오는 중');
  assert.equal(page.$('fairLuck').children.length, 0);
  assert.equal(page.$('fairPts').querySelector('tbody').rows.length, 0);
  assert.ok(page.$('fairBody').children.length > 0);
});
