'use strict';
// Organiser screen: runs over a scripted replay folder behind the bridge.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fail } = require('./harness/page');
const gen = require('../gen/replay-gen.js');

const NOW = Date.UTC(2026, 10, 1, 12, 0, 0);
const OLD = NOW - 3600e3;
const NICKS = ['한별', '달빛', '가람', '고요', '나래', '바다', '하늘', '누리', '보람', '소리'];

// A replay folder and a nickname folder, with the native commands over them.
function folder(opts = {}) {
  const f = {
    files: new Map(), nick: new Map(), writable: opts.writable !== false, dir: opts.dir || '/games/JOYCITY/FreeStyleReboot/replay',
    add(name, bytes, mtime = OLD) { f.files.set(name, { bytes, mtime }); return f; },
    names() { return [...f.files.keys()]; },
  };
  const has = (map, name) => [...map.keys()].some((n) => n.toLowerCase() === name.toLowerCase());
  f.answers = {
    info: () => ({
      version: '0.1.13', replay_dir: f.dir, game_root: f.dir && f.dir.replace(/\/replay$/, ''), cfg_path: null, picked: false,
      writable: f.writable, cfg_writable: false, game_running: false, autostart: false, rep_count: f.files.size,
    }),
    list_names: () => [...f.files].map(([name, e]) => ({ name, size: e.bytes.length, mtime: e.mtime })),
    read_heads: ({ names }) => names.map((n) => (f.files.has(n) ? Buffer.from(f.files.get(n).bytes.subarray(0, 65536)).toString('base64') : '')),
    rename_batch: ({ pairs }) => {
      const r = { done: 0, skipped: 0, failed: 0, denied: false, pairs: [] };
      for (const [from, to] of pairs) {
        if (!f.files.has(from) || (has(f.files, to) && from.toLowerCase() !== to.toLowerCase())) { r.skipped++; continue; }
        if (!f.writable) { r.failed++; r.denied = true; continue; }
        const e = f.files.get(from);
        f.files.delete(from);
        f.files.set(to, e);
        r.done++;
        r.pairs.push([from, to]);
      }
      return r;
    },
    // a present name counts as there only when it holds this replay
    link_batch: ({ pairs }) => {
      const r = { linked: 0, copied: 0, skipped: 0, failed: 0, dir: '/home/u/Documents/QEL 리플레이', names: [] };
      for (const [from, to] of pairs) {
        if (!f.files.has(from)) { r.failed++; continue; }
        const there = [...f.nick.keys()].find((n) => n.toLowerCase() === to.toLowerCase());
        if (there !== undefined && f.nick.get(there) !== from) { r.failed++; continue; }
        if (there !== undefined) r.skipped++;
        else { f.nick.set(to, from); r.linked++; }
        r.names.push(from);
      }
      return r;
    },
    nick_list: () => [...f.nick.keys()],
    open_nick_dir: () => null,
  };
  return f;
}

const MODULES = { 'account.js': '', 'drive.js': '', 'watch-tab.js': '' };

async function open(f, opts = {}) {
  const page = await loadPage('index.html', {
    answers: { ...f.answers, ...(opts.answers || {}) },
    scripts: { ...MODULES, ...(opts.scripts || {}) },
    storage: { 'qel.helper.auto': '0', ...(opts.storage || {}) },
    now: NOW,
    dialog: opts.dialog,
    before: (W) => { W.TextDecoder = TextDecoder; },
  });
  page.stat = () => page.$('renameStat').textContent;
  page.scan = async () => { page.click('btnScan'); await page.settle(); };
  page.stored = (key) => Object.keys(JSON.parse(page.storage.get(key) || '{}')).sort();
  return page;
}

const rep = (teams, time, extra) => gen.replay({ teams, time: { y: 2026, mo: 10, dd: 3, h: 21, mi: 5, ...time }, ...extra });

test('a run over 120 new replays with Hangul names: three chunks to rename, three to link, then nothing to do', async () => {
  const f = folder();
  for (let k = 0; k < 120; k++) {
    // files 0 and 60 are the same match: the second one, in a later chunk, gets a suffix
    const m = k % 60;
    f.add(`경기${String(k).padStart(3, '0')}.rep`, rep([[NICKS[m % 10]], [NICKS[(m + 3) % 10], 'Ace']], { h: m % 24, mi: m }));
  }
  const progress = [];
  let page = null;
  page = await open(f, { answers: { read_heads: (args) => { progress.push(page.stat()); return f.answers.read_heads(args); } } });
  await page.scan();
  assert.deepEqual(page.callsOf('read_heads').map((a) => a.names.length), [50, 50, 20, 50, 50, 20]);
  assert.deepEqual(progress, ['게임이 읽는 이름으로 바꾸는 중… 50 / 120', '게임이 읽는 이름으로 바꾸는 중… 100 / 120',
    '게임이 읽는 이름으로 바꾸는 중… 120 / 120', '닉네임 폴더에 넣는 중… 50 / 120', '닉네임 폴더에 넣는 중… 100 / 120',
    '닉네임 폴더에 넣는 중… 120 / 120']);
  assert.deepEqual(page.callsOf('rename_batch').map((a) => a.pairs.length), [50, 50, 20]);
  assert.deepEqual(page.callsOf('link_batch').map((a) => a.pairs.length), [50, 50, 20]);
  assert.equal(f.files.size, 120);
  assert.ok(f.names().every((n) => /^[A-Za-z0-9._]+$/.test(n)), f.names().join());
  assert.ok(f.files.has('HanByeol_VS_GoYo.Ace_261003_0000.rep') && f.files.has('HanByeol_VS_GoYo.Ace_261003_0000_2.rep'));
  // the links carry the Korean names, each pointing at a renamed file
  assert.equal(f.nick.size, 120);
  assert.equal(f.nick.get('한별_VS_고요,Ace_261003_0000.rep'), 'HanByeol_VS_GoYo.Ace_261003_0000.rep');
  assert.equal(f.nick.get('한별_VS_고요,Ace_261003_0000_2.rep'), 'HanByeol_VS_GoYo.Ace_261003_0000_2.rep');
  assert.equal(page.stat(), '120개를 게임이 읽는 영문 닉네임 이름으로 바꿨습니다 · 120개를 닉네임 폴더에 넣었습니다.');
  assert.deepEqual(page.stored('qel.helper.linked'), f.names().map((n) => n.toLowerCase()).sort());
  assert.deepEqual(page.stored('qel.helper.stuck3'), []);
  // the list shows the last rename call, newest first
  const lines = [...page.$('renameList').children];
  const last = page.callsOf('rename_batch')[2].pairs;
  assert.equal(lines.length, 20);
  assert.equal(lines[0].querySelector('.old').textContent, last[19][0]);
  assert.equal(lines[0].textContent, last[19][0] + ' → ' + last[19][1]);
  assert.equal(page.$('btnScan').disabled, false);
  assert.equal(page.$('dirState').textContent, '정리할 수 있음 · 리플레이 120개');

  const before = page.calls.length;
  await page.scan();
  assert.deepEqual(page.calls.slice(before).map((c) => c.cmd), ['list_names', 'info']);
  assert.equal(page.stat(), '정리할 것이 없습니다(리플레이 120개).');
  assert.deepEqual(page.errors, []);
});

test('recent files wait, but their names stay reserved', async () => {
  const f = folder()
    .add('HanByeol_VS_DalBit_261003_2105.rep', rep([['한별'], ['달빛']]), NOW - 10e3)
    .add('한별.rep', rep([['한별'], ['달빛']]), NOW - 20e3)
    .add('새 경기.rep', rep([['한별'], ['달빛']]), NOW - 20001);
  const page = await open(f);
  await page.scan();
  assert.deepEqual(page.callsOf('read_heads').map((a) => a.names), [['새 경기.rep'], ['HanByeol_VS_DalBit_261003_2105_2.rep']]);
  assert.deepEqual(page.callsOf('rename_batch'), [{ pairs: [['새 경기.rep', 'HanByeol_VS_DalBit_261003_2105_2.rep']] }]);
  assert.ok(f.files.has('한별.rep'));
  assert.deepEqual([...f.nick.keys()], ['한별_VS_달빛_261003_2105.rep']);
});

test('unreadable headers: a Hangul name goes back to the game name, a game name stays, neither is read again', async () => {
  const broken = rep([['한별']], { y: 2026, mo: 5, dd: 1, h: 9, mi: 8, ms: 7 }, { players: [{ nick: '한별', face: 40 }] });
  const f = folder()
    .add('망가진.rep', broken)
    .add('VozAdoviz_2026_05_02_10_00_0001.rep', gen.replay({ players: [{ nick: '' }] }))
    .add('Fine_261003_2105.rep', rep([['Fine']]));
  const page = await open(f);
  await page.scan();
  assert.deepEqual(page.callsOf('rename_batch'), [{ pairs: [['망가진.rep', 'VozAdoviz_2026_05_01_09_08_0007.rep']] }]);
  assert.equal(page.stat(), '1개를 게임이 읽는 영문 닉네임 이름으로 바꿨습니다(닉네임을 못 읽은 1개는 원래 이름으로) · '
    + '닉네임을 못 읽은 1개는 지금 이름 그대로 둡니다 · 1개를 닉네임 폴더에 넣었습니다 · 닉네임을 못 읽은 1개는 닉네임 폴더에 안 넣습니다.');
  assert.deepEqual(page.stored('qel.helper.stuck3'),
    ['vozadoviz_2026_05_01_09_08_0007.rep', 'vozadoviz_2026_05_02_10_00_0001.rep', '망가진.rep']);
  // linked under its replay-folder name, also when the nickname-folder name is the same
  assert.deepEqual([...f.nick], [['Fine_261003_2105.rep', 'Fine_261003_2105.rep']]);
  assert.deepEqual(page.stored('qel.helper.linked'), ['fine_261003_2105.rep', 'vozadoviz_2026_05_01_09_08_0007.rep']);

  // the stuck game name is left to step 2 once, then to nothing
  await page.scan();
  assert.deepEqual(page.callsOf('read_heads').at(-1), { names: ['VozAdoviz_2026_05_02_10_00_0001.rep'] });
  assert.equal(page.stat(), '닉네임을 못 읽은 1개는 닉네임 폴더에 안 넣습니다.');
  const before = page.calls.length;
  await page.scan();
  assert.deepEqual(page.calls.slice(before).map((c) => c.cmd), ['list_names', 'info']);

  // rebuilding the nickname folder forgets both sets and reads every settled replay again
  page.click('btnRelink');
  await page.settle();
  assert.deepEqual(page.callsOf('read_heads').slice(3).map((a) => a.names.sort()),
    [['VozAdoviz_2026_05_01_09_08_0007.rep', 'VozAdoviz_2026_05_02_10_00_0001.rep'], ['Fine_261003_2105.rep']]);
  assert.equal(page.stat(), '닉네임을 못 읽은 2개는 지금 이름 그대로 둡니다 · 닉네임 폴더에 이미 모두 있습니다.');
});

test('a second match of the same teams and minute reaches the nickname folder in a later run', async () => {
  const f = folder().add('첫판.rep', rep([['한별'], ['달빛']], { ms: 1 }));
  const page = await open(f);
  await page.scan();
  f.add('둘째판.rep', rep([['한별'], ['달빛']], { ms: 2 }));
  await page.scan();
  assert.equal(page.stat(), '1개를 게임이 읽는 영문 닉네임 이름으로 바꿨습니다 · 1개를 닉네임 폴더에 넣었습니다.');
  const K = '한별_VS_달빛_261003_2105';
  assert.deepEqual([...f.nick], [[K + '.rep', 'HanByeol_VS_DalBit_261003_2105.rep'], [K + '_2.rep', 'HanByeol_VS_DalBit_261003_2105_2.rep']]);
  assert.deepEqual(page.callsOf('link_batch').slice(1).map((a) => a.pairs),
    [[['HanByeol_VS_DalBit_261003_2105_2.rep', K + '.rep']], [['HanByeol_VS_DalBit_261003_2105_2.rep', K + '_2.rep']]]);

  // rebuilt: both are already there, also when each holds the other's planned name
  page.click('btnRelink');
  await page.settle();
  assert.equal(page.stat(), '닉네임 폴더에 이미 모두 있습니다.');
  const [a, b] = [...f.nick.values()];
  f.nick = new Map([[K + '.rep', b], [K + '_2.rep', a], [K + '_3.rep', 'an older match.rep']]);
  page.click('btnRelink');
  await page.settle();
  assert.equal(page.stat(), '닉네임 폴더에 이미 모두 있습니다.');
  assert.equal(f.nick.size, 3);

  // a name of its own held by another match cannot move: it is not linked, and told so
  f.add('Ace_261003_2105.rep', rep([['Ace']]));
  f.nick.set('Ace_261003_2105.rep', 'another.rep');
  await page.scan();
  assert.equal(page.stat(), '1개는 닉네임 폴더에 못 넣었습니다.');
});

test('a file gone between the listing and the reading is left out of the run', async () => {
  const f = folder().add('한별.rep', rep([['한별']])).add('사라짐.rep', rep([['달빛']])).add('빈.rep', new Uint8Array(0));
  let gone = false;
  const page = await open(f, {
    answers: { read_heads: (args) => { if (!gone) gone = f.files.delete('사라짐.rep'); return f.answers.read_heads(args); } },
  });
  await page.scan();
  assert.equal(page.stat(), '1개를 게임이 읽는 영문 닉네임 이름으로 바꿨습니다 · 닉네임을 못 읽은 1개는 지금 이름 그대로 둡니다'
    + ' · 1개를 닉네임 폴더에 넣었습니다.');
  // the empty file cannot be read; the one that went is not remembered
  assert.deepEqual(page.stored('qel.helper.stuck3'), ['빈.rep']);
  f.add('사라짐.rep', rep([['달빛']]));
  await page.scan();
  assert.ok(f.files.has('DalBit_261003_2105.rep'));
});

test('a read-only folder: nothing is renamed, the grant hint is shown, linking goes on', async () => {
  const cases = [
    [['한별.rep', 'VozAdoviz_2026_05_02_10_00_0001.rep'], '1개는 이름에 한글이 있어 게임이 재생하지 못합니다 — 「쓰기 권한 받기」를 누르면 고칩니다'],
    [['VozAdoviz_2026_05_02_10_00_0001.rep', 'VozAdoviz_2026_05_02_10_00_0002.rep'],
      '2개를 게임 목록에서 알아볼 수 있는 닉네임 이름으로 바꾸려면 「쓰기 권한 받기」를 누르세요'],
  ];
  for (const [names, hint] of cases) {
    const f = folder({ writable: false });
    for (const n of names) f.add(n, rep([['한별']], { mi: names.indexOf(n) }));
    f.add('Ace_261003_2105.rep', rep([['Ace']]));
    const page = await open(f);
    assert.equal(page.$('btnGrant').hidden, false);
    await page.scan();
    assert.equal(page.callsOf('rename_batch').length, 0);
    assert.deepEqual(page.callsOf('link_batch'), [{ pairs: [['Ace_261003_2105.rep', 'Ace_261003_2105.rep']] }]);
    assert.equal(page.stat(), hint + ' · 1개를 닉네임 폴더에 넣었습니다.');
  }
});

test('counts of failures, copies and refusals make up the message', async () => {
  const f = folder().add('가.rep', rep([['한별']], { mi: 1 })).add('나.rep', rep([['한별']], { mi: 2 }));
  const page = await open(f, {
    answers: {
      rename_batch: ({ pairs }) => ({ ...f.answers.rename_batch({ pairs: [pairs[0]] }), failed: 1, denied: true }),
      link_batch: ({ pairs }) => ({ linked: 0, copied: 1, skipped: 0, failed: 0, dir: '/n', names: [pairs[0][0]] }),
    },
  });
  await page.scan();
  assert.equal(page.stat(), '1개를 게임이 읽는 영문 닉네임 이름으로 바꿨습니다 · 1개 실패 — 쓰기 권한이 없습니다. 「쓰기 권한 받기」를 눌러 주세요'
    + ' · 1개를 닉네임 폴더에 넣었습니다(1개는 하드 링크가 안 돼 복사).');
  page.answers.link_batch = ({ pairs }) => ({ linked: 0, copied: 0, skipped: 0, failed: pairs.length, dir: '/n', names: [] });
  page.click('btnRelink');
  await page.settle();
  assert.match(page.stat(), /· 2개는 닉네임 폴더에 못 넣었습니다\.$/);
  // failed links are tried again on the next run
  assert.deepEqual(page.stored('qel.helper.linked'), []);
});

test('nicknames and file names reach the page as text only', async () => {
  const evil = '<img src=x onerror="window.hit=1">';
  const f = folder({ dir: '<b id="bold">replay</b>' }).add(evil + '한.rep', rep([['<b>한별</b>']]));
  const page = await open(f, { answers: { find_zips: [{ path: '/d/' + evil, name: evil + 'qel_replays_1.zip', size: 1, mtime: NOW }] } });
  await page.scan();
  page.document.querySelector('#tabs button[data-tab="import"]').click();
  await page.settle();
  assert.equal(page.document.querySelectorAll('img, #bold').length, 0);
  assert.equal(page.$('dirPath').textContent, '<b id="bold">replay</b>');
  assert.equal(page.$('renameList').textContent, evil + '한.rep → bHanByeolb_261003_2105.rep');
  assert.ok(page.$('zipList').textContent.startsWith(evil + 'qel_replays_1.zip · '));
  assert.equal(page.window.hit, undefined);
});

test('an error in the middle of a run leaves the screen usable, and the next run starts afresh', async () => {
  const f = folder();
  for (let k = 0; k < 60; k++) f.add(`경기${k}.rep`, rep([[NICKS[k % 10]]], { mi: k }));
  const page = await open(f, { answers: { read_heads: (args, n) => (n === 2 ? fail('파일을 읽지 못했습니다.') : f.answers.read_heads(args)) } });
  await page.scan();
  assert.equal(page.stat(), '파일을 읽지 못했습니다.');
  assert.equal(page.callsOf('rename_batch').length, 1, 'the first chunk stays renamed');
  assert.equal(page.storage.has('qel.helper.stuck3'), false);
  assert.equal(page.$('btnScan').disabled, false);
  assert.equal(page.callsOf('info').length, 2, 'the card is refreshed after the failure');

  page.answers.rename_batch = fail('이름을 바꾸지 못했습니다. (os error 5)');
  await page.scan();
  assert.equal(page.stat(), '이름을 바꾸지 못했습니다. (os error 5)');

  // a failing refresh at the end leaves the button usable and shows its sentence
  page.answers.info = fail('연결이 끊겼습니다.');
  page.answers.rename_batch = f.answers.rename_batch;
  await page.scan();
  assert.equal(page.stat(), '연결이 끊겼습니다.');
  assert.equal(page.$('btnScan').disabled, false);
  page.answers.info = f.answers.info;
  await page.scan();
  assert.ok(f.names().every((n) => /^[A-Za-z0-9._]+$/.test(n)));
  assert.equal(f.nick.size, 60);
});

test('automatic runs: the timer, the switch, the start-up run and the Drive hook', async () => {
  const f = folder().add('한별.rep', rep([['한별']]));
  const drive = `window.sent = []; window.QelDriveTab = { paint() {}, autoOn() { return true; },
    sendNew(manual) { window.sent.push(manual); return Promise.reject('x'); } };`;
  const page = await open(f, { storage: { 'qel.helper.auto': '1' }, scripts: { 'drive.js': drive } });
  assert.equal(page.$('autoOn').checked, true);
  assert.equal(page.callsOf('list_names').length, 1, 'one run at start-up');
  assert.deepEqual([...page.window.sent], [false]);
  assert.equal(page.stat(), '1개를 게임이 읽는 영문 닉네임 이름으로 바꿨습니다 · 1개를 닉네임 폴더에 넣었습니다.');

  // an automatic run with nothing to do leaves a message, clears a progress text
  await page.advance(30000);
  assert.equal(page.callsOf('list_names').length, 2);
  assert.match(page.stat(), /바꿨습니다/);
  page.$('renameStat').textContent = '닉네임 폴더에 넣는 중… 3 / 9';
  await page.advance(30000);
  assert.equal(page.stat(), '');

  page.change('autoOn', false);
  assert.equal(page.storage.get('qel.helper.auto'), '0');
  await page.advance(90000);
  assert.equal(page.callsOf('list_names').length, 3);
  page.change('autoOn', true);
  await page.settle();
  assert.equal(page.storage.get('qel.helper.auto'), '1');
  assert.equal(page.callsOf('list_names').length, 4);
  assert.deepEqual(page.errors, []);
});

test('one run at a time, and none without a replay folder', async () => {
  const f = folder().add('한별.rep', rep([['한별']]));
  let release;
  const page = await open(f, { answers: { list_names: () => new Promise((r) => { release = () => r(f.answers.list_names()); }) } });
  page.click('btnScan');
  await page.settle();
  assert.equal(page.$('btnScan').disabled, true);
  assert.equal(page.stat(), '리플레이 폴더를 읽는 중…');
  page.click('btnScan');
  page.click('btnRelink');
  await page.advance(30000);
  assert.equal(page.callsOf('list_names').length, 1);
  release();
  await page.settle();
  assert.equal(page.$('btnScan').disabled, false);

  f.dir = null;
  await page.window.QelHelperRefresh();
  assert.equal(page.$('btnScan').disabled, true);
  await page.window.QelHelperRefresh();
  page.$('btnScan').disabled = false;
  await page.scan();
  assert.equal(page.callsOf('list_names').length, 1);
});

test('folder picker and write access', async () => {
  const f = folder({ writable: false }).add('한별.rep', rep([['한별']]));
  const picked = [];
  const page = await open(f, { dialog: (o) => picked.shift() ?? null });
  page.click('btnPick');
  await page.settle();
  assert.deepEqual(page.dialogs, [{ directory: true, title: '게임 폴더 안의 replay 폴더를 고르세요', defaultPath: f.dir }]);
  assert.equal(page.callsOf('set_replay_dir').length, 0, 'cancelled: no command');

  page.answers.set_replay_dir = ({ dir }) => (dir === '/gone' ? fail('그 폴더가 없습니다.') : (f.dir = dir, f.answers.info()));
  picked.push('/gone');
  page.click('btnPick');
  await page.settle();
  assert.equal(page.stat(), '그 폴더가 없습니다.');
  picked.push('/mnt/other/replay');
  page.click('btnPick');
  await page.settle();
  assert.equal(page.$('dirPath').textContent, '/mnt/other/replay');

  page.answers.grant_access = fail('관리자 확인을 취소했거나 권한을 주지 못했습니다.');
  const infos = page.callsOf('info').length;
  page.click('btnGrant');
  assert.equal(page.stat(), '관리자 확인 창이 뜹니다 — 「예」를 누르면 이 폴더에 쓸 권한을 받습니다(처음 한 번만).');
  await page.settle();
  assert.equal(page.stat(), '관리자 확인을 취소했거나 권한을 주지 못했습니다.');
  assert.equal(page.callsOf('info').length, infos + 1);

  page.answers.grant_access = () => { f.writable = true; return f.answers.info(); };
  page.click('btnGrant');
  await page.settle();
  assert.equal(page.$('btnGrant').hidden, true);
  assert.deepEqual(page.callsOf('rename_batch').length, 1, 'the organiser runs right after the grant');

  // with no folder known, the picker starts at the default install folder
  f.dir = null;
  await page.window.QelHelperRefresh();
  page.click('btnPick');
  await page.settle();
  assert.equal(page.dialogs.at(-1).defaultPath, 'C:/Program Files/JOYCITY/FreeStyleReboot');
});

test('ZIP screen: at most ten archives newest first, import counts, errors', async () => {
  const zips = Array.from({ length: 12 }, (_, k) => ({ path: `/home/u/Downloads/qel_replays_${k}.zip`, name: `qel_replays_${k}.zip`, size: 10, mtime: NOW - k * 60e3 }));
  const f = folder();
  const page = await open(f, {
    answers: { find_zips: zips, import_zip: { added: 3, same: 2, renamed: 1, bad: 1, denied: true, names: ['a.rep'] } },
    dialog: () => '/tmp/picked.zip',
  });
  page.document.querySelector('#tabs button[data-tab="import"]').click();
  await page.settle();
  const items = [...page.$('zipList').children];
  assert.equal(items.length, 10);
  assert.equal(items[0].textContent, 'qel_replays_0.zip · ' + new Date(NOW).toLocaleString('ko-KR') + ' 넣기');
  assert.equal(page.$('importStat').textContent, '다운로드 폴더에서 12개를 찾았습니다. 넣을 것을 누르세요.');

  const infos = page.callsOf('info').length;
  items[1].querySelector('button').click();
  assert.equal(page.$('importStat').textContent, '넣는 중…');
  await page.settle();
  assert.deepEqual(page.callsOf('import_zip'), [{ path: '/home/u/Downloads/qel_replays_1.zip' }]);
  assert.equal(page.$('importStat').textContent, '3개를 넣었습니다 · 같은 경기가 이미 있어 2개 건너뜀 · 한글 이름 1개는 원래 이름으로 넣고 곧 영문 닉네임 이름으로 바꿉니다'
    + ' · 1개는 리플레이가 아니거나 못 넣음 — 쓰기 권한이 없습니다. 「리플레이 정리」 탭에서 「쓰기 권한 받기」를 먼저 해 주세요.');
  assert.equal(page.callsOf('info').length, infos + 1);

  page.answers.import_zip = { added: 0, same: 0, renamed: 0, bad: 0, denied: false, names: [] };
  page.click('btnZip');
  await page.settle();
  assert.deepEqual(page.dialogs.at(-1), { filters: [{ name: 'ZIP', extensions: ['zip'] }], title: '사이트에서 받은 ZIP(qel_replays_….zip)을 고르세요' });
  assert.deepEqual(page.callsOf('import_zip').at(-1), { path: '/tmp/picked.zip' });
  assert.equal(page.$('importStat').textContent, '0개를 넣었습니다.');

  page.answers.import_zip = fail('ZIP 파일이 아닙니다.');
  page.click('btnZip');
  await page.settle();
  assert.equal(page.$('importStat').textContent, 'ZIP 파일이 아닙니다.');

  page.answers.find_zips = [];
  page.click('btnZipAuto');
  await page.settle();
  assert.equal(page.$('zipList').children.length, 0);
  assert.equal(page.$('importStat').textContent, '다운로드 폴더에 사이트에서 받은 ZIP(qel_replays_….zip)이 없습니다.');
  page.answers.find_zips = fail('x');
  page.click('btnZipAuto');
  await page.settle();
  assert.equal(page.$('importStat').textContent, '다운로드 폴더에 사이트에서 받은 ZIP(qel_replays_….zip)이 없습니다.');
  assert.deepEqual(page.errors, []);
});
