'use strict';
// The main window's watch tab: picking a replay from the folder, Drive or a file, opening it
// in the watch window, and the watch window's card switches.
process.env.TZ = 'UTC';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fail, deferred } = require('./harness/page');

const INFO = {
  version: '0.1.13', replay_dir: '/r', game_root: null, cfg_path: null, picked: true, writable: true,
  cfg_writable: false, game_running: false, autostart: false, rep_count: 0,
};

// The account card as the watch tab sees it: state() and onChange().
const ACCT = `window.QelAcct = {
  state: () => window.__acct || null,
  onChange: (f) => { (window.__acctListeners = window.__acctListeners || []).push(f); },
  load: () => Promise.resolve(),
};`;

async function openPage(answers, opts = {}) {
  const page = await loadPage('index.html', {
    answers: { info: INFO, ...answers },
    scripts: { 'account.js': ACCT, 'drive.js': '' },
    storage: { 'qel.helper.auto': '0', ...(opts.storage || {}) },
    dialog: opts.dialog,
    before: (w) => { w.__acct = opts.acct || null; },
  });
  return page;
}

async function showTab(page) {
  page.document.querySelector('#tabs [data-tab=watch]').click();
  await page.settle();
}

const rows = (page) => [...page.$('wtList').querySelectorAll('li')].map((li) => {
  const t = li.querySelector('.t');
  return t ? [t.textContent, li.querySelector('.s').textContent] : li.textContent;
});
const stat = (page) => page.$('wtStat').textContent;
const tabButtons = (page) => ['btnWtRecent', 'btnWtDrive', 'btnWtFile'].map((id) => page.$(id))
  .concat([...page.$('wtList').querySelectorAll('button')]);

test('the folder is listed once, the first time the tab is shown', async () => {
  const page = await openPage({ watch_recent: [] });
  assert.equal(page.callsOf('watch_recent').length, 0);
  await showTab(page);
  assert.deepEqual(rows(page), ['replay 폴더에 리플레이가 없습니다.']);
  assert.equal(stat(page), '0개 — 최근 것이 위입니다.');
  await showTab(page);
  assert.equal(page.callsOf('watch_recent').length, 1);
  page.click('btnWtRecent');
  await page.settle();
  assert.equal(page.callsOf('watch_recent').length, 2);
  assert.deepEqual(page.errors, []);
});

test('folder entries: readable names, plain names, sizes and times, names kept as text', async () => {
  const t = Date.UTC(2026, 2, 4, 5, 6);
  const page = await openPage({
    watch_recent: [
      { name: 'Kim,Lee_VS_Park.Choi_260304_0506_2.rep', size: 512, mtime: t },
      { name: '<b>x</b>.rep', size: 1572864, mtime: t },
      { name: 'old.rep', size: 100, mtime: 0 },
      { name: 'big.REP', size: 1048576, mtime: t },
    ],
  });
  await showTab(page);
  assert.deepEqual(rows(page), [
    ['Kim, Lee vs Park, Choi', '26-03-04 05:06 경기 · 1 KB'],
    ['<b>x</b>', '2026-03-04 05:06 · 1.5 MB'],
    ['old', ' · 1 KB'],
    ['big.REP', '2026-03-04 05:06 · 1.0 MB'],
  ]);
  assert.equal(page.$('wtList').querySelector('b'), null);
  assert.equal(stat(page), '4개 — 최근 것이 위입니다.');
});

test('a failed listing shows its sentence and keeps the list', async () => {
  const page = await openPage({ watch_recent: [{ name: 'a.rep', size: 2048, mtime: 0 }] });
  await showTab(page);
  page.answers.watch_recent = fail('리플레이 폴더를 못 찾았습니다. 「폴더 직접 고르기」로 골라 주세요.');
  page.click('btnWtRecent');
  await page.settle();
  assert.equal(stat(page), '리플레이 폴더를 못 찾았습니다. 「폴더 직접 고르기」로 골라 주세요.');
  assert.deepEqual(rows(page), [['a', ' · 2 KB']]);
});

test('opening a pick: every button off while it runs, the answer or the sentence after', async () => {
  const d = deferred();
  const page = await openPage({ watch_recent: [{ name: 'A_VS_B_260101_2359.rep', size: 5000, mtime: 0 }], watch_open: d });
  await showTab(page);
  page.$('wtList').querySelector('button').click();
  await page.settle();
  assert.deepEqual(page.callsOf('watch_open'), [{ src: { kind: 'local', name: 'A_VS_B_260101_2359.rep' } }]);
  assert.equal(stat(page), '여는 중…');
  assert.ok(tabButtons(page).every((b) => b.disabled));
  page.click('btnWtRecent');
  page.$('wtList').querySelector('button').click();
  await page.settle();
  assert.equal(page.callsOf('watch_recent').length, 1);
  assert.equal(page.callsOf('watch_open').length, 1);

  d.resolve({ name: 'A_VS_B_260101_2359.rep' });
  await page.settle();
  assert.equal(stat(page), '같이 보기 창에 띄웠습니다 — A vs B');
  assert.ok(tabButtons(page).every((b) => !b.disabled));

  page.answers.watch_open = fail('리플레이 파일이 아닙니다(게임이 만든 .rep 가 아닙니다).');
  page.$('wtList').querySelector('button').click();
  await page.settle();
  assert.equal(stat(page), '리플레이 파일이 아닙니다(게임이 만든 .rep 가 아닙니다).');
  assert.ok(tabButtons(page).every((b) => !b.disabled));
});

test('Drive: refused without Drive permission, listed and opened with it', async () => {
  const page = await openPage({ watch_recent: [] }, { acct: { drive: false } });
  await showTab(page);
  page.click('btnWtDrive');
  await page.settle();
  assert.equal(stat(page), '구글 드라이브가 연결돼 있지 않습니다 — 「구글 드라이브」 탭에서 로그인하면 됩니다.');
  assert.equal(page.callsOf('drive_list').length, 0);

  const files = [];
  for (let i = 0; i < 150; i++) files.push({ id: 'id' + i, name: 'm' + i + '.rep.gz', size: 3000, created: '', hash: i ? 'ab' : '', rep_size: 9000 });
  page.window.__acct = { drive: true };
  page.answers.drive_list = files;
  const d = deferred();
  page.answers.watch_open = d;
  page.click('btnWtDrive');
  await page.settle();
  assert.equal(stat(page), '드라이브에 150개');
  assert.equal(rows(page).length, 100);
  assert.deepEqual(rows(page)[0], ['m0', '3 KB']);
  page.$('wtList').querySelector('button').click();
  await page.settle();
  assert.equal(stat(page), '드라이브에서 받는 중…');
  assert.deepEqual(page.callsOf('watch_open')[0], { src: { kind: 'drive', id: 'id0', name: 'm0.rep.gz', hash: '' } });
  assert.ok(tabButtons(page).every((b) => b.disabled));
  d.reject('드라이브 파일 번호가 이상합니다.');
  await page.settle();
  assert.ok(tabButtons(page).every((b) => !b.disabled));
});

test('an empty Drive folder has its own line', async () => {
  const page = await openPage({ watch_recent: [], drive_list: [] }, { acct: { drive: true } });
  page.click('btnWtDrive');
  await page.settle();
  assert.deepEqual(rows(page), ['드라이브 「QEL 리플레이」 폴더에 리플레이가 없습니다.']);
  assert.equal(stat(page), '드라이브에 0개');
});

test('a picked file is opened by its path; cancelling does nothing', async () => {
  let answer = '/home/p/My Game.rep';
  const page = await openPage({ watch_recent: [], watch_open: { name: 'My Game.rep' } }, { dialog: () => answer });
  page.click('btnWtFile');
  await page.settle();
  assert.deepEqual(page.dialogs[0], {
    directory: false, multiple: false, title: '리플레이 파일 고르기', filters: [{ name: '리플레이', extensions: ['rep'] }],
  });
  assert.deepEqual(page.callsOf('watch_open'), [{ src: { kind: 'path', path: '/home/p/My Game.rep' } }]);
  assert.equal(stat(page), '같이 보기 창에 띄웠습니다 — My Game');
  answer = null;
  page.click('btnWtFile');
  await page.settle();
  assert.equal(page.callsOf('watch_open').length, 1);
});

test('card switches: read from the setting, all seven written on a change', async () => {
  const ticks = (page) => [...page.document.querySelectorAll('#wtParts input')].map((b) => [b.dataset.part, b.checked]);
  let page = await openPage({}, { storage: { 'qel.watch.parts': '{"fair":false,"rng":0}' } });
  assert.deepEqual(ticks(page), [['card', true], ['table', true], ['fair', false], ['rng', true], ['timeline', true],
    ['court', true], ['log', true]]);
  const log = page.document.querySelector('[data-part=log]');
  log.checked = false;
  log.dispatchEvent(new page.window.Event('change'));
  assert.deepEqual(JSON.parse(page.storage.get('qel.watch.parts')),
    { card: true, table: true, fair: false, rng: true, timeline: true, court: true, log: false });

  page = await openPage({}, { storage: { 'qel.watch.parts': 'not json' } });
  assert.ok(ticks(page).every(([, on]) => on));
});
