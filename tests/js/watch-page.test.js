'use strict';
// The watch window's page in jsdom: loading a replay, the clock's actions, keys, switches, the
// live cards and the fairness panel, behind a scripted bridge with a hand-driven frame clock.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fail } = require('./harness/page');
const S = require('../gen/stream-gen.js');
const G = require('../gen/replay-gen.js');
const R = require('../../ui/replay-play-core.js');
const W = require('../../ui/watch-core.js');

const BAD = '리플레이를 읽지 못했습니다 — 리플레이(.rep) 파일인지 확인해 주세요.';
const NAME = 'a.b_VS_c_261201_2130_2.rep';

const replays = new Map();
function replay(seed = 5, minutes = 2) {
  const key = seed + ':' + minutes;
  if (!replays.has(key)) {
    // the generated match restarts after each scoreboard change, with an inbound pass after it
    const msgs = S.matchMessages({ minutes, seed });
    for (const b of msgs.filter((x) => x[0] === S.T.BOARD)) {
      msgs.push(S.act('rs', b[1] + 500, {}), S.act('po', b[1] + 1700, { pl: 1, recv: 2 }));
    }
    msgs.sort((a, b) => a[1] - b[1]);
    const bytes = G.replay({
      layout: 104, teams: [['한별', '두리', '세찬'], ['Ace', 'Bee', 'Cee']],
      stream: S.stream(msgs, { firstBundleLen: 0x10000 }),
    });
    replays.set(key, { bytes, b64: Buffer.from(bytes).toString('base64') });
  }
  return replays.get(key);
}

// The page with a fake high-resolution time and animation frames run by hand.
async function open(opts = {}) {
  const ctl = { perf: 1000, raf: [] };
  const page = await loadPage('watch.html', {
    answers: {
      watch_take: { name: NAME, b64: replay().b64 },
      watch_keys: (a) => ({ on: a.on, failed: [] }),
      watch_pin: null,
      ...opts.answers,
    },
    storage: opts.storage,
    files: opts.files,
    scripts: opts.scripts,
    before(w) {
      if (!w.TextDecoder) w.TextDecoder = TextDecoder;
      Object.defineProperty(w.performance, 'now', { configurable: true, value: () => ctl.perf });
      w.requestAnimationFrame = (fn) => { ctl.raf.push(fn); return ctl.raf.length; };
    },
  });
  page.ctl = ctl;
  // moves the page's time on by ms and runs one animation frame
  page.tick = (ms = 0) => {
    ctl.perf += ms;
    for (const fn of ctl.raf.splice(0)) fn(ctl.perf);
  };
  page.key = (key, mods = {}, target = page.document.body) => {
    const e = new page.window.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods });
    target.dispatchEvent(e);
    return e.defaultPrevented;
  };
  page.text = (id) => page.$(id).textContent;
  return page;
}

// What the page should show, worked out from the same modules.
function derived(seed = 5) {
  const m = R.parse(replay(seed).bytes);
  return W.derive(m, R, {});
}

test('a loaded replay: title, bar, controls, timeline and a clean start', async () => {
  const page = await open();
  const D = derived();
  assert.equal(page.text('wTitle'), 'a, b vs c · 26-12-01 21:30');
  assert.equal(page.$('wEmpty').hidden, true);
  assert.equal(page.$('wMain').hidden, false);
  assert.match(page.text('wSync'), /^불러왔습니다 — /);
  assert.equal(page.text('wState'), '멈춤');
  assert.equal(page.$('wState').className, 'stop');
  assert.equal(page.text('wTime'), '0:00 / ' + W.fmtMs(D.dur));
  assert.equal(page.text('tlEnd'), W.fmtMs(D.dur));
  assert.deepEqual([...page.$('selRate').options].map((o) => [o.value, o.textContent]),
    W.RATES.map((r) => [String(r), '×' + r]));
  assert.equal(page.$('selRate').value, '1');
  const marks = page.$('tlMarks').children;
  assert.equal(marks.length, W.events(D).filter((e) => e.kind !== 'emb').length);
  const shotMarks = [...marks].filter((e) => e.classList.contains('shot'));
  assert.equal(shotMarks.length, D.shots.length);
  assert.equal(shotMarks.filter((e) => e.classList.contains('made')).length, D.shots.filter((s) => s.made).length);
  assert.equal(page.text('scWho'), '아직 슛이 없습니다');
  assert.equal(page.$('bnRoll').className, 'big off');
  assert.equal(page.text('rngHead'), '난수 묶음 — 아직 안 뽑음');
  assert.equal(page.text('wScA') + page.text('wScB'), 'A 00 B');
  // the table holds both team headers and six players, in team order
  const rows = [...page.$('pBody').rows].map((r) => (r.cells[0].querySelector('b') || r.cells[0]).textContent);
  assert.deepEqual(rows, ['A팀 0점', '한별', '두리', '세찬', 'B팀 0점', 'Ace', 'Bee', 'Cee']);
  assert.deepEqual(page.callsOf('watch_keys'), [{ on: true }]);
  assert.deepEqual(page.callsOf('watch_pin'), []);
  assert.equal(page.errors.length, 0, String(page.errors));
});

test('pretty titles', async () => {
  const cases = [
    [NAME, 'a, b vs c · 26-12-01 21:30'],
    ['x,y_VS_z_260105_0907.rep.GZ', 'x, y vs z · 26-01-05 09:07'],
    ['VozAdoviz_123.REP', 'VozAdoviz_123'],
    ['a_VS_b_2612_2130.rep', 'a_VS_b_2612_2130'],
    ['<b>x</b>.rep', '<b>x</b>'],
  ];
  for (const [name, want] of cases) {
    const page = await open({ answers: { watch_take: { name, b64: replay().b64 } } });
    assert.equal(page.text('wTitle'), want, name);
    assert.equal(page.$('wTitle').children.length, 0);
    page.close();
  }
});

test('an empty slot or an unreadable replay shows the note, hides the main area and ignores actions', async () => {
  const cases = [
    [fail('같이 볼 리플레이가 없습니다.'), '같이 볼 리플레이가 없습니다.'],
    [{ name: 'x.rep', b64: '@@not base64@@' }, BAD],
    [{ name: 'x.rep', b64: Buffer.from('no replay at all').toString('base64') }, BAD],
  ];
  for (const [answer, want] of cases) {
    const page = await open({ answers: { watch_take: answer } });
    assert.equal(page.text('wEmpty'), want);
    assert.equal(page.$('wEmpty').hidden, false);
    assert.equal(page.$('wMain').hidden, true);
    page.emit('watch-key', 'toggle');
    assert.equal(page.key('p'), false);
    page.tick(5000);
    assert.equal(page.text('wState'), '멈춤');
    assert.equal(page.text('wTime'), '0:00 / 0:00');
    assert.equal(page.errors.length, 0, String(page.errors));
    page.close();
  }
});

test('a later load that succeeds shows the main area; watch-new starts stopped at 0:00', async () => {
  const page = await open({ answers: { watch_take: fail('같이 볼 리플레이가 없습니다.') } });
  page.answers.watch_take = { name: NAME, b64: replay().b64 };
  page.emit('watch-new');
  await page.settle();
  assert.equal(page.$('wMain').hidden, false);
  assert.equal(page.$('wEmpty').hidden, true);
  page.click('btnPlay');
  page.tick(20000);
  assert.equal(page.text('wState').startsWith('재생 중') || page.text('wState') === '골 — 기다림', true);
  assert.notEqual(page.text('wTime').split(' / ')[0], '0:00');
  page.answers.watch_take = { name: 'other.rep', b64: replay(9).b64 };
  page.emit('watch-new');
  await page.settle();
  page.tick(3000);
  assert.equal(page.text('wTitle'), 'other');
  assert.equal(page.text('wState'), '멈춤');
  assert.equal(page.text('wTime'), '0:00 / ' + W.fmtMs(derived(9).dur));
  assert.equal(page.text('btnPlay'), '시작');
});

test('play, nudges, rates and zero through buttons, keys and shortcut events', async () => {
  const page = await open({ storage: { 'qel.watch.hold': '0', 'qel.watch.rate': '2' } });
  assert.equal(page.$('selRate').value, '2');
  page.click('btnPlay');
  page.tick(1000);
  assert.equal(page.text('wState'), '재생 중 ×2');
  assert.equal(page.$('wState').className, 'run');
  assert.equal(page.text('btnPlay'), '멈춤');
  assert.equal(page.text('wTime').split(' / ')[0], '0:02');
  page.emit('watch-key', 'toggle');
  page.tick(5000);
  assert.equal(page.text('wState'), '멈춤');
  assert.equal(page.text('wTime').split(' / ')[0], '0:02');
  const steps = [
    [() => page.key('>'), '0:07', '5초 앞으로'],
    [() => page.key('.'), '0:07', '0.5초 앞으로'],
    [() => page.emit('watch-key', 'back5'), '0:02', '5초 뒤로'],
    [() => page.key(','), '0:02', '0.5초 뒤로'],
    [() => page.key('<'), '0:00', '5초 뒤로'],
  ];
  for (const [press, time, msg] of steps) {
    press();
    page.tick(0);
    assert.equal(page.text('wTime').split(' / ')[0], time, msg);
    assert.equal(page.text('wSync'), msg);
  }
  page.key(']');
  assert.equal(page.text('wSync'), '배율 ×3');
  assert.equal(page.$('selRate').value, '3');
  assert.equal(page.storage.get('qel.watch.rate'), '3');
  page.emit('watch-key', 'slower');
  page.emit('watch-key', 'slower');
  assert.equal(page.storage.get('qel.watch.rate'), '1.5');
  page.change('selRate', '0.5');
  assert.equal(page.storage.get('qel.watch.rate'), '0.5');
  page.key('P');
  page.tick(4000);
  assert.equal(page.text('wTime').split(' / ')[0], '0:02');
  page.key('0');
  page.tick(4000);
  assert.equal(page.text('wTime').split(' / ')[0], '0:00');
  assert.equal(page.text('wState'), '멈춤');
  assert.equal(page.text('wSync'), '처음으로 — 게임에서 재생을 누르는 순간 시작하세요');
  // the line clears itself after four seconds; an unknown action repaints nothing
  await page.advance(4000);
  assert.equal(page.text('wSync'), '');
  page.emit('watch-key', 'jump');
  assert.equal(page.errors.length, 0, String(page.errors));
});

test('keys left to their controls or to the global shortcuts are not actions', async () => {
  const page = await open();
  const doc = page.document;
  const cases = [
    ['p', {}, page.$('selRate')],
    ['.', {}, page.$('chkPin')],
    [' ', {}, page.$('btnZero')],
    ['Enter', {}, page.$('btnBack')],
    ['.', { ctrlKey: true, altKey: true }, doc.body],
    ['p', { metaKey: true }, doc.body],
    ['x', {}, doc.body],
  ];
  for (const [key, mods, target] of cases) {
    assert.equal(page.key(key, mods, target), false, key);
    page.tick(1000);
    assert.equal(page.text('wState'), '멈춤', key);
  }
  assert.equal(page.key(' '), true);
  page.tick(1000);
  assert.equal(page.text('wState'), '재생 중 ×1');
});

test('goal and shot alignment, and the goal stop', async () => {
  const D = derived();
  assert.ok(D.holds.length > 0);
  const h = D.holds[0];
  const page = await open();
  // held at the first goal: run past it and the clock waits there
  page.click('btnPlay');
  page.tick(h.at + 400);
  assert.equal(page.text('wState'), '골 — 기다림');
  assert.equal(page.$('wState').className, 'hold');
  assert.equal(page.$('wHold').hidden, false);
  assert.equal(page.text('wHoldTx'), D.names[h.pl] + ' +' + h.pts + ' — 게임에서 공을 넘겨주면 Ctrl+Alt+P(또는 「이어 가기」)');
  assert.equal(page.text('btnPlay'), '이어 가기');
  page.click('btnPlay');
  page.tick(0);
  assert.equal(page.text('wSync'), '이어 갑니다 — 공을 넘겨준 장면 ' + W.fmtMs(h.to));
  assert.equal(page.$('wHold').hidden, true);
  page.emit('watch-key', 'zero');

  // with goal stops on, the goal action holds the nearest stop
  page.emit('watch-key', 'fwd5');
  const n = Math.ceil((h.at + 300) / 5000);
  for (let i = 1; i < n; i++) page.emit('watch-key', 'fwd5');
  page.emit('watch-key', 'goal');
  const near = W.nearHold(D.holds, n * 5000);
  assert.ok(near);
  assert.equal(page.text('wSync'), '골에 세워 두었습니다 — ' + W.fmtMs(near.at) + ' · 게임에서 공을 넘겨주면 Ctrl+Alt+P');
  assert.equal(page.text('wState'), '골 — 기다림');

  // switched off: the goal action snaps instead, or says there is none
  page.change('chkHold', false);
  assert.equal(page.storage.get('qel.watch.hold'), '0');
  assert.equal(page.text('wSync'), '골에서 멈추지 않습니다');
  page.emit('watch-key', 'zero');
  const goalAt = D.goals[0].t + 300;
  const from = Math.floor(goalAt / 500) * 500;
  for (let i = 0; i < from / 500; i++) page.emit('watch-key', 'fwd');
  page.emit('watch-key', 'goal');
  assert.equal(page.text('wSync'), '골에 맞췄습니다 — ' + W.fmtMs(W.snap(D.goals.map((g) => g.t), from)));
  assert.equal(page.text('wState'), '멈춤');
  page.emit('watch-key', 'shot');
  const shotAt = W.snap(D.shots.map((s) => s.t), W.snap(D.goals.map((g) => g.t), from));
  assert.equal(page.text('wSync'), '슛에 맞췄습니다 — ' + W.fmtMs(shotAt));
  assert.equal(page.text('wTime').split(' / ')[0], W.fmtMs(shotAt));
});

test('the goal action with stops off and no goal near leaves the clock where it was', async () => {
  const page = await open({ storage: { 'qel.watch.hold': '0' } });
  assert.equal(page.$('chkHold').checked, false);
  const D = derived();
  // a time at least 8.3 s away from every goal
  let t = 0;
  while (D.goals.some((g) => Math.abs(g.t + 300 - t) <= 8000)) t += 500;
  for (let i = 0; i < t / 500; i++) page.emit('watch-key', 'fwd');
  page.tick(0);
  const before = page.text('wTime');
  page.key('g');
  page.tick(0);
  assert.equal(page.text('wSync'), '앞뒤 8초 안에 골이 없습니다');
  assert.equal(page.text('wTime'), before);
  assert.equal(page.text('wState'), '멈춤');
});

test('switches: stored states, pin and key calls, failed keys and failed calls', async () => {
  let page = await open({
    storage: { 'qel.watch.pin': '1', 'qel.watch.keys': '0' },
    answers: { watch_pin: fail('창을 위에 둘 수 없습니다.') },
  });
  assert.equal(page.$('chkPin').checked, true);
  assert.equal(page.$('chkKeys').checked, false);
  assert.equal(page.$('chkHold').checked, true);
  assert.deepEqual(page.callsOf('watch_pin'), [{ on: true }]);
  assert.deepEqual(page.callsOf('watch_keys'), []);

  page.answers.watch_keys = (a) => ({ on: a.on, failed: a.on ? ['Ctrl+Alt+P', 'Ctrl+Alt+G'] : [] });
  page.change('chkKeys', true);
  await page.settle();
  assert.equal(page.storage.get('qel.watch.keys'), '1');
  assert.equal(page.$('wKeysNote').hidden, false);
  assert.equal(page.text('wKeysNote'),
    '다른 프로그램이 이미 쓰고 있어 못 건 키: Ctrl+Alt+P, Ctrl+Alt+G — 그 일은 이 창의 단추나 창 안 키로 하세요.');
  page.key('.');
  assert.equal(page.$('wKeysNote').hidden, false);
  page.change('chkKeys', false);
  await page.settle();
  assert.equal(page.$('wKeysNote').hidden, true);
  assert.equal(page.text('wSync'), '단축키를 껐습니다');
  page.answers.watch_keys = fail('단축키를 걸 수 없습니다.');
  page.change('chkKeys', true);
  await page.settle();
  assert.equal(page.text('wSync'), '단축키를 걸 수 없습니다.');
  page.change('chkPin', false);
  await page.settle();
  assert.equal(page.storage.get('qel.watch.pin'), '0');
  assert.equal(page.text('wSync'), '창을 위에 둘 수 없습니다.');
  assert.deepEqual(page.callsOf('watch_pin'), [{ on: true }, { on: false }]);
  page.close();

  // storage that throws: defaults, and the page still works
  page = await open({ storage: 'throwing' });
  assert.equal(page.$('chkKeys').checked, true);
  assert.equal(page.$('chkHold').checked, true);
  assert.equal(page.$('chkPin').checked, false);
  page.key(']');
  assert.equal(page.text('wSync'), '배율 ×1.25');
  assert.equal(page.errors.length, 0, String(page.errors));
});

test('cards shown follow the stored parts setting, also when the main window changes it', async () => {
  const shown = (page) => [...page.document.querySelectorAll('section.part')].filter((s) => !s.hidden)
    .map((s) => s.getAttribute('data-part'));
  const all = ['card', 'table', 'fair', 'rng', 'timeline', 'court', 'log'];
  const page = await open({ storage: { 'qel.watch.parts': '{"court":false}' } });
  assert.deepEqual(shown(page), all.filter((p) => p !== 'court'));
  page.storedElsewhere('qel.watch.parts', 'not json');
  assert.deepEqual(shown(page), all);
  page.storedElsewhere('qel.watch.parts', JSON.stringify({ fair: false, log: false, card: true }));
  assert.deepEqual(shown(page), ['card', 'table', 'rng', 'timeline', 'court']);
  page.storedElsewhere('qel.watch.parts', null);
  assert.deepEqual(shown(page), all);
});

test('live cards at the clock time: shot card ageing, table, random set and log', async () => {
  const D = derived();
  const page = await open();
  const at = (t) => W.statsAt(D, t);
  const fwdTo = (t) => { for (let i = 0; i < t / 500; i++) page.emit('watch-key', 'fwd'); page.tick(0); };
  // a shot with no other shot in the next six seconds
  const k = D.shots.findIndex((x, i) => i + 1 < D.shots.length && D.shots[i + 1].t - x.t > 6000 && x.t > 0);
  assert.ok(k >= 0);
  const s = D.shots[k];
  const t0 = Math.ceil(s.t / 500) * 500;
  fwdTo(t0);
  const team = D.team[s.pl] === 0 ? 'A팀' : 'B팀';
  assert.equal(page.text('scWho'), D.names[s.pl] + ' · ' + team + (D.pos[s.pl] ? ' ' + D.pos[s.pl] : ''));
  assert.equal(page.$('shotCard').className, 'shot fresh ' + (s.made ? 'made' : 'miss') + ' ' + (team === 'A팀' ? 'a' : 'b'));
  assert.equal(page.text('scRes'), s.made ? '성공 +' + s.pts : s.blocked ? '블록당함' : '실패');
  assert.equal(page.text('scRoll'), s.judge.toFixed(1));
  assert.equal(page.text('scRollSub').startsWith('짝 — 값 그대로 · 낮을수록 들어감'), true);
  assert.equal(page.$('bnRoll').className, 'big');
  // past 3.6 s the card turns old and counts the whole seconds up
  for (let i = 0; i < 8; i++) page.emit('watch-key', 'fwd');
  page.tick(0);
  const age = Math.floor((t0 + 4000 - s.t) / 1000);
  assert.equal(page.$('shotCard').classList.contains('old'), true);
  assert.equal(page.text('scRes').endsWith(' · ' + age + '초 전'), true);
  page.emit('watch-key', 'fwd');
  page.emit('watch-key', 'fwd');
  page.tick(0);
  assert.equal(page.text('scRes').endsWith(' · ' + (age + 1) + '초 전'), true);
  // the random set marks the value this shot used, with its user's label
  const set = at(t0 + 5000).set;
  if (set && set.used.length) {
    const lastUsed = set.used[set.used.length - 1];
    const cells = [...page.$('rngGrid').children];
    const lastCells = cells.filter((c) => c.classList.contains('last'));
    assert.equal(lastCells.length, 1);
    assert.equal(cells.indexOf(lastCells[0]), lastUsed.idx);
    assert.equal(lastCells[0].lastChild.textContent, D.labels[lastUsed.pl]);
    assert.equal(lastCells[0].classList.contains(lastUsed.made ? 'made' : 'miss'), true);
    assert.equal(lastCells[0].title, (lastUsed.idx + 1) + '번째 · ' + set.vals[lastUsed.idx][0].toFixed(3));
    assert.match(page.text('rngHead'), /· 이 묶음에서 쓴 값 \d+개$/);
  }
  // counts match the statistics at the shown time; a step back shows the smaller counts at once
  page.emit('watch-key', 'zero');
  const late = Math.min(D.dur, 60000);
  for (let i = 0; i < late / 5000; i++) page.emit('watch-key', 'fwd5');
  page.tick(0);
  const St = at(late);
  const pts = (S) => S.rows.map((r) => String(r.pts));
  const shownPts = () => [...page.$('pBody').rows].filter((r) => r.cells.length === 6).map((r) => r.cells[5].textContent);
  assert.deepEqual(shownPts(), pts(St));
  assert.equal(page.text('wScA'), 'A ' + St.score[0]);
  const logLines = [...page.$('log').children];
  const due = W.events(D).filter((e) => e.t <= late);
  assert.equal(logLines.length, Math.min(8, due.length));
  // latest first; events of one time keep their order
  const latest = due.filter((e) => e.t === due[due.length - 1].t)[0];
  assert.equal(logLines[0].textContent, W.fmtMs(latest.t) + ' ' + latest.text);
  assert.equal(logLines[0].querySelector('.tm').textContent, W.fmtMs(latest.t));
  assert.equal(page.text('rngHead').startsWith('난수 묶음 ' + (St.set.idx + 1) + '번째 · ' + St.set.n + '개 · '), true);
  assert.equal(page.$('rngGrid').children.length, St.set.n);
  for (let i = 0; i < 6; i++) page.emit('watch-key', 'back5');
  page.tick(0);
  const back = at(Math.max(0, late - 30000));
  assert.deepEqual(shownPts(), pts(back));
  assert.equal(page.errors.length, 0, String(page.errors));
});

test('an event at exactly the clock time is already in the log', async () => {
  const page = await open();
  const D = derived();
  const ev = W.events(D).find((e) => e.t > 0 && e.t % 500 === 0);
  if (!ev) return;
  for (let i = 0; i < ev.t / 500; i++) page.emit('watch-key', 'fwd');
  page.tick(0);
  assert.equal(page.$('log').firstChild.textContent.endsWith(' ' + W.events(D).filter((e) => e.t <= ev.t).pop().text), true);
});

test('the timeline click seeks to the clicked share of the match', async () => {
  const D = derived();
  const page = await open();
  const bar = page.$('tlBar');
  bar.getBoundingClientRect = () => ({ left: 10, width: 200, top: 0, height: 34, right: 210, bottom: 34 });
  const click = (x) => bar.dispatchEvent(new page.window.MouseEvent('click', { clientX: x, bubbles: true }));
  click(110);
  assert.equal(page.text('wSync'), '그 장면으로 옮겼습니다 — ' + W.fmtMs(D.dur / 2));
  assert.equal(page.text('wTime').split(' / ')[0], W.fmtMs(D.dur / 2));
  assert.equal(page.$('tlNow').style.left, '50%');
  click(500);
  assert.equal(page.text('wTime').split(' / ')[0], W.fmtMs(D.dur));
  assert.equal(page.text('wState'), '끝');
  click(-40);
  assert.equal(page.text('wTime').split(' / ')[0], '0:00');
});
