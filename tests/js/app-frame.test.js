'use strict';
// The main page's frame: tabs, start-up sequence, version label, autostart box, storage defaults.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fail, deferred } = require('./harness/page');

const INFO = {
  version: '0.1.13', replay_dir: '/games/JOYCITY/FreeStyleReboot/replay', game_root: '/games/JOYCITY/FreeStyleReboot',
  cfg_path: null, picked: false, writable: true, cfg_writable: false, game_running: false,
  autostart: false, rep_count: 3,
};

// Stand-ins for the other modules of the page; each records what the frame asks of it.
const MODULES = {
  'replay-core.js': 'window.ReplayCore = {};',
  'account.js': `window.acctLoads = 0;
    window.QelAcct = { load() { window.acctLoads++; return Promise.resolve(); }, state() { return null; }, onChange() {} };`,
  'drive.js': `window.drivePaints = [];
    window.QelDriveTab = { paint() { window.drivePaints.push(document.getElementById('p-drive').classList.contains('on')); },
      autoOn() { return false; }, sendNew() { return Promise.resolve(); } };`,
  'watch-tab.js': `window.watchPaints = [];
    window.QelWatchTab = { paint() { window.watchPaints.push(document.getElementById('p-watch').classList.contains('on')); } };`,
};

// Answers for the commands the panels call on start-up or on a tab click, so that the frame's
// tests hold whether or not a panel's own screen is in place yet.
function answers(extra) {
  return {
    info: INFO, list_names: [], find_zips: [], read_heads: [],
    tune_state: {
      game_running: false, cfg_path: null, cfg_writable: false, cfg: {}, game_mode: null, dvr: null,
      app_capture: null, gpu: null, game_exe: null, power: null, high_perf: false, backup: false,
    },
    ...extra,
  };
}

const TABS = ['rename', 'drive', 'watch', 'import', 'tune'];
const open = (page) => ({
  tabs: [...page.document.querySelectorAll('#tabs button.on')].map((b) => b.dataset.tab),
  panels: [...page.document.querySelectorAll('.panel.on')].map((p) => p.id),
});

test('the frame holds the five tabs with their labels and panels in order', async () => {
  const page = await loadPage('index.html', { answers: answers(), scripts: MODULES, storage: { 'qel.helper.auto': '0' } });
  const tabs = [...page.document.querySelectorAll('nav#tabs button')];
  assert.deepEqual(tabs.map((b) => [b.type, b.dataset.tab, b.textContent]), [
    ['button', 'rename', '리플레이 정리'], ['button', 'drive', '구글 드라이브'], ['button', 'watch', '같이 보기'],
    ['button', 'import', 'ZIP 넣기'], ['button', 'tune', '게임 PC 최적화'],
  ]);
  const main = page.document.querySelector('body > main');
  assert.deepEqual([...main.children].map((e) => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '')),
    ['header#top', 'section#acct', 'nav#tabs', 'section#p-rename', 'section#p-drive', 'section#p-watch',
      'section#p-import', 'section#p-tune', 'footer#foot']);
  assert.deepEqual([...page.document.querySelectorAll('body > script')].map((s) => s.getAttribute('src')),
    ['replay-core.js', 'account.js', 'drive.js', 'watch-tab.js', 'app.js']);
  assert.equal(page.$('acct').getAttribute('aria-label'), '계정');
  // Nothing inline: the pages run under a policy without inline script or style attributes.
  for (const el of page.document.querySelectorAll('*')) {
    assert.equal(el.hasAttribute('style'), false, el.tagName);
    for (const a of el.getAttributeNames()) assert.doesNotMatch(a, /^on/, el.tagName + ' ' + a);
  }
  for (const s of page.document.querySelectorAll('script')) assert.ok(s.src && !s.async && !s.defer && !s.textContent.trim());
  assert.equal(page.document.querySelectorAll('style').length, 1);
  const start = page.$('startOn');
  assert.equal(start.type, 'checkbox');
  assert.equal(start.closest('label.switch').textContent.trim(), 'Windows 시작할 때 트레이로 켜기');
  assert.equal(start.closest('.card').parentElement.id, 'p-rename');
  assert.deepEqual(page.errors, []);
});

test('start-up: the replay tab is open, #ver fills when info answers, then the account card loads', async () => {
  const info = deferred();
  const page = await loadPage('index.html', { answers: answers({ info }), scripts: MODULES, storage: { 'qel.helper.auto': '0' } });
  assert.deepEqual(open(page), { tabs: ['rename'], panels: ['p-rename'] });
  for (const id of ['p-drive', 'p-watch', 'p-import', 'p-tune']) {
    assert.equal(page.window.getComputedStyle(page.$(id)).display, 'none', id);
  }
  assert.equal(page.$('ver').textContent, '');
  assert.equal(page.window.acctLoads, 0, 'the account card waits for info');
  info.resolve(INFO);
  await page.settle();
  assert.equal(page.$('ver').textContent, 'v0.1.13');
  assert.equal(page.window.acctLoads, 1);
  assert.deepEqual(page.callsOf('info'), [{}]);
  assert.deepEqual(page.errors, []);
});

test('a failed first info stops the start-up without a message', async () => {
  const page = await loadPage('index.html', {
    answers: answers({ info: fail('리플레이 폴더를 못 찾았습니다.') }), scripts: MODULES,
  });
  assert.equal(page.$('ver').textContent, '');
  assert.equal(page.window.acctLoads, 0);
  assert.equal(page.$('renameStat').textContent, '');
  assert.equal(page.callsOf('list_names').length, 0, 'no organiser run');
  assert.deepEqual(page.errors, []);
});

test('each tab click opens exactly its panel and runs its action again, also on the open tab', async () => {
  const page = await loadPage('index.html', { answers: answers(), scripts: MODULES, storage: { 'qel.helper.auto': '0' } });
  const click = (tab) => page.document.querySelector(`#tabs button[data-tab="${tab}"]`).click();
  for (const tab of TABS) {
    click(tab);
    await page.settle();
    assert.deepEqual(open(page), { tabs: [tab], panels: ['p-' + tab] });
  }
  // The panel is already marked open when its module paints.
  click('watch'); click('watch');
  click('drive'); click('drive');
  assert.deepEqual([...page.window.watchPaints], [true, true, true]);
  assert.deepEqual([...page.window.drivePaints], [true, true, true]);
  // The ZIP search and the tuning state repeat on every click (once those screens exist).
  const zips = page.callsOf('find_zips').length;
  const tunes = page.callsOf('tune_state').length;
  click('import'); click('import'); click('tune'); click('tune');
  await page.settle();
  assert.equal(page.callsOf('find_zips').length, zips * 3);
  assert.equal(page.callsOf('tune_state').length, tunes * 3);
  assert.deepEqual(page.errors, []);
});

test('missing page modules are skipped: tabs and start-up keep working', async () => {
  const page = await loadPage('index.html', {
    answers: answers(),
    scripts: { 'replay-core.js': false, 'account.js': false, 'drive.js': false, 'watch-tab.js': false },
    storage: { 'qel.helper.auto': '0' },
  });
  await page.settle();
  assert.equal(page.$('ver').textContent, 'v0.1.13');
  for (const tab of TABS) {
    page.document.querySelector(`#tabs button[data-tab="${tab}"]`).click();
    assert.deepEqual(open(page), { tabs: [tab], panels: ['p-' + tab] });
  }
  // Only the four missing script files are reported, nothing thrown by app.js.
  assert.equal(page.errors.length, 4);
  for (const e of page.errors) assert.match(String(e.message || e), /Could not load script/);
});

test('the autostart box follows the answer of set_autostart', async () => {
  const cases = [
    // [painted autostart, click to, answer, box after]
    [false, true, true, true],
    [false, true, false, false],
    [true, false, false, false],
    [true, false, true, true],
  ];
  for (const [painted, to, reply, after] of cases) {
    const page = await loadPage('index.html', {
      answers: answers({ info: { ...INFO, autostart: painted }, set_autostart: () => reply }),
      scripts: MODULES, storage: { 'qel.helper.auto': '0' },
    });
    assert.equal(page.$('startOn').checked, painted);
    page.click('startOn');
    assert.equal(page.$('startOn').checked, to);
    await page.settle();
    assert.deepEqual(page.callsOf('set_autostart'), [{ on: to }]);
    assert.equal(page.$('startOn').checked, after, JSON.stringify([painted, to, reply]));
  }
});

test('a failed set_autostart goes into renameStat and the box keeps the click until the next paint', async () => {
  const page = await loadPage('index.html', {
    answers: answers({ set_autostart: fail('레지스트리에 쓰지 못했습니다. (os error 5)') }),
    scripts: MODULES, storage: { 'qel.helper.auto': '0' },
  });
  page.click('startOn');
  await page.settle();
  assert.equal(page.$('renameStat').textContent, '레지스트리에 쓰지 못했습니다. (os error 5)');
  assert.equal(page.$('startOn').checked, true);
  await page.window.QelHelperRefresh();
  assert.equal(page.$('startOn').checked, false, 'repainted from the next AppInfo');
  // An Error object shows its message.
  page.answers.set_autostart = () => { throw new Error('bridge gone'); };
  page.click('startOn');
  await page.settle();
  assert.equal(page.$('renameStat').textContent, 'bridge gone');
});

test('QelHelperRefresh asks info again and paints it', async () => {
  const page = await loadPage('index.html', { answers: answers(), scripts: MODULES, storage: { 'qel.helper.auto': '0' } });
  page.answers.info = { ...INFO, version: '0.1.14', autostart: true };
  const p = page.window.QelHelperRefresh();
  assert.equal(typeof p.then, 'function');
  await p;
  assert.equal(page.callsOf('info').length, 2);
  assert.equal(page.$('ver').textContent, 'v0.1.14');
  assert.equal(page.$('startOn').checked, true);
});

test('with local storage throwing, the page starts with every default and works', async () => {
  for (const storage of ['throwing', 'full']) {
    const page = await loadPage('index.html', { answers: answers({ set_autostart: () => true }), scripts: MODULES, storage });
    assert.equal(page.$('ver').textContent, 'v0.1.13', storage);
    assert.equal(page.window.acctLoads, 1);
    const auto = page.$('autoOn');
    if (auto) assert.equal(auto.checked, true, 'automatic organising defaults to on');
    page.click('startOn');
    await page.settle();
    assert.equal(page.$('startOn').checked, true);
    page.document.querySelector('#tabs button[data-tab="tune"]').click();
    assert.deepEqual(open(page).panels, ['p-tune']);
    assert.deepEqual(page.errors, [], storage);
  }
});
