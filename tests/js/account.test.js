'use strict';
// The account card: drawing the account state, the sign-in and sign-out buttons, the offline
// note and when the state is refreshed.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fail, deferred } = require('./harness/page');

const OUT = { enabled: true, logged_in: false, name: '', email: '', drive: false, offline: false };
const IN = { enabled: true, logged_in: true, name: '농구왕', email: 'king@example.com', drive: true, offline: false };
const OFFLINE_NOTE = '웹 서비스에 닿지 않아 마지막으로 확인한 계정 정보를 씁니다.';

// The page with the card's script alone; the test calls load itself.
function open(answers, extra) {
  return loadPage('index.html', {
    answers,
    scripts: { 'replay-core.js': '', 'drive.js': '', 'watch-tab.js': '', 'app.js': '' },
    now: Date.UTC(2026, 0, 1),
    ...extra,
  });
}
const card = (page) => ({
  name: page.$('acctName').textContent,
  login: !page.$('btnLogin').hidden,
  logout: !page.$('btnLogout').hidden,
  msg: page.$('acctMsg').textContent,
});
const focus = (page) => page.window.dispatchEvent(new page.window.Event('focus'));

test('before the first answer the card waits; signed out it offers the sign-in and asks nothing more', async () => {
  const page = await open({ account_state: OUT });
  assert.deepEqual(card(page), { name: '확인 중…', login: false, logout: false, msg: '' });
  assert.equal(page.window.QelAcct.state(), null);
  await page.window.QelAcct.load();
  assert.deepEqual(card(page), { name: '로그인하지 않음', login: true, logout: false, msg: '' });
  assert.deepEqual(page.calls.map((c) => c.cmd), ['account_state']);
  assert.deepEqual({ ...page.window.QelAcct.state() }, OUT);
});

test('signed in: the name at once, then a refresh; out of reach the offline note shows and goes again', async () => {
  const refresh = deferred();
  const page = await open({ account_state: IN, account_refresh: refresh });
  const done = page.window.QelAcct.load();
  await page.settle();
  assert.deepEqual(card(page), { name: '농구왕 (king@example.com)', login: false, logout: true, msg: '' });
  refresh.resolve({ ...IN, offline: true });
  await done;
  assert.deepEqual(card(page), { name: '농구왕 (king@example.com)', login: false, logout: true, msg: OFFLINE_NOTE });
  page.answers.account_refresh = IN;
  await page.window.QelAcct.refresh();
  assert.equal(card(page).msg, '');
});

test('names: an empty name with an address, and a name without one', async () => {
  for (const [st, shown] of [[{ name: '', email: 'a@b.c' }, ' (a@b.c)'], [{ name: '선수', email: '' }, '선수']]) {
    const page = await open({ account_state: { ...IN, ...st }, account_refresh: { ...IN, ...st } });
    await page.window.QelAcct.load();
    assert.equal(card(page).name, shown);
  }
});

test('an error message is never replaced by the offline note; errors show their text', async () => {
  const page = await open({ account_state: IN, account_refresh: fail({ message: '명령이 실패했습니다.' }) });
  await page.window.QelAcct.load();
  assert.equal(card(page).msg, '명령이 실패했습니다.');
  page.answers.account_refresh = { ...IN, offline: true };
  await page.window.QelAcct.refresh();
  assert.equal(card(page).msg, '명령이 실패했습니다.');
  page.answers.account_refresh = IN;
  await page.window.QelAcct.refresh();
  assert.equal(card(page).msg, '명령이 실패했습니다.');

  const broken = await open({ account_state: fail('상태를 못 읽었습니다.') });
  await broken.window.QelAcct.load();  // resolves all the same
  assert.deepEqual(card(broken), { name: '확인 중…', login: false, logout: false, msg: '상태를 못 읽었습니다.' });
});

test('refreshes: every five minutes while signed in, on focus at most once a minute', async () => {
  const page = await open({ account_state: IN, account_refresh: IN });
  await page.window.QelAcct.load();
  const refreshes = () => page.callsOf('account_refresh').length;
  assert.equal(refreshes(), 1);
  focus(page);
  await page.settle();
  assert.equal(refreshes(), 1, 'the load just refreshed');
  await page.advance(61000);
  focus(page);
  focus(page);
  await page.settle();
  assert.equal(refreshes(), 2);
  await page.advance(300000 - 61000);
  assert.equal(refreshes(), 3, 'the five-minute timer');
  focus(page);
  await page.settle();
  assert.equal(refreshes(), 3);

  page.answers.account_refresh = OUT;  // signed out elsewhere: no more refreshes
  await page.advance(300000);
  assert.equal(refreshes(), 4);
  await page.advance(600000);
  focus(page);
  await page.settle();
  assert.equal(refreshes(), 4);
});

test('sign-in: the note while the browser is open, the button held, then the answer', async () => {
  const login = deferred();
  const page = await open({ account_state: OUT, account_login: login });
  await page.window.QelAcct.load();
  page.click('btnLogin');
  await page.settle();
  assert.equal(card(page).msg, '브라우저에서 구글 로그인 창이 열립니다. 로그인을 마치면 여기로 돌아옵니다.');
  assert.equal(page.$('btnLogin').disabled, true);
  login.resolve(IN);
  await page.settle();
  assert.deepEqual(card(page), { name: '농구왕 (king@example.com)', login: false, logout: true, msg: '로그인했습니다.' });
  assert.equal(page.$('btnLogin').disabled, false);

  page.answers.account_login = fail('로그인 창에서 답이 없어 멈췄습니다(5분). 다시 눌러 주세요.');
  page.click('btnLogin');
  await page.settle();
  assert.equal(card(page).msg, '로그인 창에서 답이 없어 멈췄습니다(5분). 다시 눌러 주세요.');
  assert.equal(page.$('btnLogin').disabled, false);
  assert.equal(card(page).name, '농구왕 (king@example.com)', 'the card keeps its last drawing');
});

test('sign-out and the listeners: called after each repaint in order, a throwing one skipped', async () => {
  const page = await open({ account_state: IN, account_refresh: IN, account_logout: OUT });
  const seen = [];
  page.window.QelAcct.onChange(() => seen.push(['a', page.window.QelAcct.state().logged_in]));
  page.window.QelAcct.onChange(() => { throw new Error('x'); });
  page.window.QelAcct.onChange(() => seen.push(['b', page.window.QelAcct.state().logged_in]));
  await page.window.QelAcct.load();
  page.click('btnLogout');
  await page.settle();
  assert.deepEqual(card(page), { name: '로그인하지 않음', login: true, logout: false, msg: '로그아웃했습니다.' });
  assert.deepEqual(seen, [['a', true], ['b', true], ['a', true], ['b', true], ['a', false], ['b', false]]);
  assert.deepEqual(page.errors, []);
});
