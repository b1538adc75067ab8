'use strict';
// The main window's Drive tab: the account note, listing, picking and fetching, and sending
// new replays in groups with the sent set.
process.env.TZ = 'UTC';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fail } = require('./harness/page');
const gen = require('../gen/replay-gen.js');

const NOW = Date.UTC(2026, 0, 1, 12, 0, 0);

const ACCT = `window.QelAcct = {
  state: () => window.__acct || null,
  onChange: (f) => { (window.__acctListeners = window.__acctListeners || []).push(f); },
  load: () => Promise.resolve(),
};`;

const SIGNED_IN = { enabled: true, logged_in: true, name: 'n', email: 'e', drive: true, offline: false };

async function openPage(answers, opts = {}) {
  return loadPage('index.html', {
    answers,
    scripts: { 'account.js': ACCT, 'watch-tab.js': '', 'app.js': '' },
    storage: opts.storage || {},
    now: NOW,
    before: (w) => {
      w.TextDecoder = TextDecoder;  // the header reader decodes nicknames with it
      w.__acct = opts.acct === undefined ? SIGNED_IN : opts.acct;
    },
  });
}

function driveFile(i, extra = {}) {
  return { id: 'id' + i, name: 'r' + i + '.rep.gz', size: 2048, created: '', hash: 'h' + i, rep_size: 9, ...extra };
}

const stat = (page) => page.$('drvStat').textContent;
const rows = (page) => [...page.$('drvFiles').querySelectorAll('li')].map((li) => {
  const t = li.querySelector('.new');
  return t ? [t.textContent, li.querySelector('.hint').textContent] : li.textContent;
});
const boxes = (page) => [...page.$('drvFiles').querySelectorAll('input[type=checkbox]')];
const disabled = (page) => ['btnDrvSend', 'btnDrvList', 'btnDrvGet', 'drvAll'].map((id) => page.$(id).disabled);

test('the note and the controls follow the account state', async () => {
  const page = await openPage({ drive_list: [] }, { acct: null });
  assert.equal(page.$('drvLock').hidden, false);
  assert.equal(page.$('drvLock').textContent, '구글 계정으로 로그인하면 드라이브를 쓸 수 있습니다.');
  assert.deepEqual(disabled(page), [true, true, true, true]);
  await page.window.QelDriveTab.sendNew(false);
  assert.equal(page.calls.length, 0);

  page.window.__acct = { ...SIGNED_IN, drive: false };
  for (const f of page.window.__acctListeners) f();
  assert.match(page.$('drvLock').textContent, /^로그인할 때 「Google Drive 파일」 권한을 주지 않았습니다/);
  assert.equal(page.$('drvLock').hidden, false);

  page.window.__acct = SIGNED_IN;
  for (const f of page.window.__acctListeners) f();
  assert.equal(page.$('drvLock').hidden, true);
  assert.deepEqual(disabled(page), [false, false, true, true]);
  assert.deepEqual(page.errors, []);
});

test('the list: titles, match lines, sizes, names only as text, at most 300 shown', async () => {
  const files = [
    driveFile(1, { name: '닉A,닉B_VS_닉C_250101_2030.rep.gz', size: 1572864 }),
    driveFile(2, { name: '<b>x</b>.REP.GZ', size: 100 }),
    driveFile(3, { name: 'A_VS_B_250101_2030_7.rep.gz', size: 'x' }),
  ];
  for (let i = 4; i <= 350; i++) files.push(driveFile(i));
  const page = await openPage({ drive_list: files });
  page.click('btnDrvList');
  await page.settle();
  assert.equal(stat(page), '드라이브에 리플레이 350개가 있습니다.');
  const shown = rows(page);
  assert.equal(shown.length, 300);
  assert.deepEqual(shown.slice(0, 4), [
    ['닉A, 닉B vs 닉C', ' · 25-01-01 20:30 경기 · 1.5 MB'],
    ['<b>x</b>', ' · 1 KB'],
    ['A vs B', ' · 25-01-01 20:30 경기 · 1 KB'],
    ['r4', ' · 2 KB'],
  ]);
  assert.equal(page.$('drvFiles').querySelector('b'), null);

  page.change('drvAll', true);
  assert.equal(boxes(page).filter((b) => b.checked).length, 300);
  assert.equal(page.$('btnDrvGet').disabled, false);
  page.change('drvAll', false);
  assert.equal(page.$('btnDrvGet').disabled, true);
});

test('fetching picked files: groups of 20, summed counts, then the list is read again', async () => {
  const files = [];
  for (let i = 1; i <= 45; i++) files.push(driveFile(i));
  let refreshed = 0;
  const page = await openPage({
    drive_list: files,
    drive_download: ({ items }) => ({ added: items.length - 1, same: 1, failed: 0, trashed: 2, denied: false, names: [] }),
  }, { storage: { 'qel.drv.move': '1' } });
  page.window.QelHelperRefresh = () => { refreshed++; return Promise.resolve(); };
  page.click('btnDrvGet');
  await page.settle();
  assert.equal(page.callsOf('drive_download').length, 0);
  page.click('btnDrvList');
  await page.settle();
  page.change('drvAll', true);
  boxes(page)[1].click();  // untick the second
  page.click('btnDrvGet');
  await page.settle();
  const calls = page.callsOf('drive_download');
  assert.deepEqual(calls.map((c) => c.items.length), [20, 20, 4]);
  assert.deepEqual(calls[0].items[0], ['id1', 'r1.rep.gz', 'h1']);
  assert.equal(calls[0].items[1][0], 'id3');
  assert.equal(calls[0].trashAfter, true);
  assert.equal(refreshed, 1);
  assert.equal(page.callsOf('drive_list').length, 2);
  assert.equal(stat(page), '드라이브에 리플레이 45개가 있습니다.');

  // A failing call ends the run with its sentence.
  page.answers.drive_download = fail('인터넷에 닿지 않습니다.');
  page.answers.drive_list = fail('인터넷에 닿지 않습니다.');
  page.change('drvAll', true);
  page.click('btnDrvGet');
  await page.settle();
  assert.equal(page.callsOf('drive_download').length, 4);
  assert.equal(stat(page), '인터넷에 닿지 않습니다.');
  assert.deepEqual(page.errors, []);
});

test('the fetch summary names every count', async () => {
  const page = await openPage({
    drive_list: [driveFile(1)],
    drive_download: { added: 1, same: 2, failed: 3, trashed: 4, denied: false, names: [] },
  });
  let seen = '';
  page.click('btnDrvList');
  await page.settle();
  page.window.QelHelperRefresh = () => { seen = stat(page); };
  boxes(page)[0].click();
  page.click('btnDrvGet');
  await page.settle();
  assert.equal(seen, '1개를 replay 폴더에 넣었습니다 · 이미 있는 2개 건너뜀 · 3개 실패 · 드라이브에서 4개를 휴지통으로 옮김. 곧 영문 닉네임 이름으로 바뀝니다.');
});

function headOf(bytes) { return Buffer.from(bytes.subarray(0, 65536)).toString('base64'); }

test('sending: settled files not yet sent, planned names, groups of 20, the sent set', async () => {
  const game = gen.replay({ layout: 104, time: { y: 2026, mo: 10, dd: 3, h: 21, mi: 5 }, teams: [['한별'], ['달빛']] });
  const entries = [
    { name: 'fresh.rep', mtime: NOW - 10000 },          // still being written
    { name: 'Old.REP', mtime: NOW - 60000 },            // already sent
    { name: 'notes.txt', mtime: NOW - 60000 },
    { name: 'game.rep', mtime: NOW - 60000 },
  ];
  for (let i = 0; i < 24; i++) entries.push({ name: 'x' + String(i).padStart(2, '0') + '.rep', mtime: NOW - 60000 });
  const page = await openPage({
    drive_list: [driveFile(1, { hash: 'known' }), driveFile(2, { hash: '' })],
    list_names: entries,
    read_heads: ({ names }) => names.map((n) => (n === 'game.rep' ? headOf(game) : '')),
    drive_upload: ({ items }, n) => ({ sent: items.length - 1, skipped: 1, failed: n === 1 ? 1 : 0, hashes: ['new' + n] }),
  }, { storage: { 'qel.drv.sent': '{"old.rep":1}' } });
  page.click('btnDrvSend');
  await page.settle();
  const calls = page.callsOf('drive_upload');
  assert.deepEqual(calls.map((c) => c.items.length), [20, 5]);
  const game2 = calls[0].items.find((p) => p[0] === 'game.rep');
  assert.equal(game2[1], '한별_VS_달빛_261003_2105.rep.gz');
  assert.ok(calls[0].items.some((p) => p[0] === 'x00.rep' && p[1] === 'x00.rep.gz'));
  assert.deepEqual(calls[0].have, ['known']);
  assert.deepEqual(calls[1].have, ['known', 'new1']);
  const sent = Object.keys(JSON.parse(page.storage.get('qel.drv.sent'))).sort();
  assert.deepEqual(sent, ['old.rep'].concat(calls[1].items.map((p) => p[0].toLowerCase())).sort());
  assert.equal(stat(page), '23개를 드라이브로 보냈습니다 · 이미 있는 2개 건너뜀 · 1개 실패.');
  assert.equal(rows(page).length, 2);

  // Ten seconds on nothing changed; later the fresh file is settled and sent.
  page.answers.list_names = [{ name: 'fresh.rep', mtime: NOW - 10000 }];
  page.answers.drive_upload = { sent: 1, skipped: 0, failed: 0, hashes: ['f'] };
  await page.window.QelDriveTab.sendNew(false);
  assert.equal(page.callsOf('drive_upload').length, 2);
  assert.equal(stat(page), '23개를 드라이브로 보냈습니다 · 이미 있는 2개 건너뜀 · 1개 실패.');
  await page.advance(20000);
  await page.window.QelDriveTab.sendNew(false);
  assert.deepEqual(page.callsOf('drive_upload').at(-1).items, [['fresh.rep', 'fresh.rep.gz']]);
  assert.equal(stat(page), '1개를 드라이브로 보냈습니다.');
  assert.deepEqual(page.errors, []);
});

test('sending stops at a failure, keeps what was sent and says the sentence', async () => {
  const entries = [];
  for (let i = 0; i < 45; i++) entries.push({ name: 'x' + String(i).padStart(2, '0') + '.rep', mtime: NOW - 60000 });
  const page = await openPage({
    drive_list: [],
    list_names: entries,
    read_heads: ({ names }) => names.map(() => ''),
    drive_upload: (args, n) => (n === 2 ? fail('드라이브가 거절했습니다(용량이 가득 찼거나 권한이 없습니다).') : { sent: 20, skipped: 0, failed: 0, hashes: [] }),
  });
  page.click('btnDrvSend');
  await page.settle();
  assert.equal(page.callsOf('drive_upload').length, 2);
  assert.equal(stat(page), '드라이브가 거절했습니다(용량이 가득 찼거나 권한이 없습니다).');
  assert.equal(Object.keys(JSON.parse(page.storage.get('qel.drv.sent'))).length, 20);
  assert.equal(page.$('btnDrvSend').disabled, false);
});

test('switches are kept in storage and autoOn reads the automatic one', async () => {
  const page = await openPage({}, { storage: { 'qel.drv.auto': '1', 'qel.drv.sent': 'not json' } });
  assert.equal(page.$('drvAuto').checked, true);
  assert.equal(page.window.QelDriveTab.autoOn(), true);
  page.change('drvAuto', false);
  page.change('drvMove', true);
  assert.equal(page.storage.get('qel.drv.auto'), '0');
  assert.equal(page.storage.get('qel.drv.move'), '1');
  assert.equal(page.window.QelDriveTab.autoOn(), false);
});
