'use strict';
// The tuning screen: rows, present values, locks, presets, apply and undo.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fail } = require('./harness/page');

const HIGH = '8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c';
const CFG = {
  fpstype: '1', bEnableVsync: 'true', motionblur: 'true', footdusteffect: 'true', itemeffect: 'true',
  balleffect: 'true', windowmode: 'true',
};
const GAME_IDS = ['cfg:fpstype', 'cfg:bEnableVsync', 'cfg:motionblur', 'cfg:footdusteffect', 'cfg:itemeffect',
  'cfg:balleffect', 'cfg:windowmode'];
const WIN_IDS = ['win:gamemode', 'win:dvroff', 'win:gpu', 'win:power'];

function state(extra) {
  return {
    game_running: false, cfg_path: 'C:/Games/FreeStyleReboot/game.cfg', cfg_writable: true, cfg: { ...CFG },
    game_mode: null, dvr: null, app_capture: null, gpu: null, game_exe: 'C:/Games/FreeStyleReboot/FreeStyleReboot.exe',
    power: '381b4222-f694-41f0-9685-ff5bb260df2e', high_perf: true, backup: false, ...extra,
  };
}

const INFO = {
  version: '0.1.13', replay_dir: null, game_root: null, cfg_path: null, picked: false, writable: false,
  cfg_writable: false, game_running: false, autostart: false, rep_count: 0,
};

// The page with its tuning tab opened once; `tune` is the answer (or function) for tune_state.
async function openTune(tune, more) {
  const page = await loadPage('index.html', {
    answers: { info: INFO, tune_state: tune, ...more },
    scripts: { 'account.js': '', 'drive.js': '', 'watch-tab.js': '' },
    storage: { 'qel.helper.auto': '0' },
  });
  page.document.querySelector('#tabs [data-tab=tune]').click();
  await page.settle();
  return page;
}

const box = (page, id) => page.document.querySelector(`input[data-id="${id}"]`);
const select = (page, id) => page.document.querySelector(`select[data-for="${id}"]`);
const rowOf = (page, id) => box(page, id).closest('label.opt');
const nowOf = (page, id) => rowOf(page, id).querySelector('.now').textContent;
const ticked = (page) => [...page.document.querySelectorAll('input[data-id]')].filter((b) => b.checked)
  .map((b) => b.getAttribute('data-id'));
const disabled = (page) => [...page.document.querySelectorAll('input[data-id]')].filter((b) => b.disabled)
  .map((b) => b.getAttribute('data-id'));
const stat = (page) => page.$('tuneStat').textContent;
const hint = (page) => [...page.$('tuneGame').querySelectorAll('p.hint')].map((p) => p.textContent);

function pick(page, title) {
  const b = [...page.document.querySelectorAll('#presets button')].find((x) => x.textContent === title);
  b.click();
}

test('rows in order with titles, choices and present values; nothing locked', async () => {
  const page = await openTune(state({ cfg: { ...CFG, fpstype: '2', windowmode: 'false' } }));
  assert.deepEqual([...page.$('tuneGame').querySelectorAll('input')].map((b) => b.getAttribute('data-id')), GAME_IDS);
  assert.deepEqual([...page.$('tuneWin').querySelectorAll('input')].map((b) => b.getAttribute('data-id')), WIN_IDS);
  assert.equal(rowOf(page, 'cfg:fpstype').querySelector('.t').textContent, 'FPS 제한');
  assert.deepEqual([...select(page, 'cfg:fpstype').options].map((o) => [o.value, o.textContent]),
    [['0', '60'], ['1', '120'], ['2', '240'], ['3', '제한 없음']]);
  assert.equal(select(page, 'cfg:fpstype').value, '2');
  assert.equal(nowOf(page, 'cfg:fpstype'), '지금: 240');
  assert.equal(nowOf(page, 'cfg:windowmode'), '지금: 전체화면');
  assert.equal(nowOf(page, 'cfg:motionblur'), '지금: 켜기');
  assert.equal(select(page, 'win:gamemode'), null);
  assert.deepEqual(disabled(page), []);
  assert.deepEqual(hint(page), []);
  assert.equal(page.$('gameRun').hidden, true);
  assert.equal(page.$('btnTuneUndo').disabled, true);
  assert.equal(page.errors.length, 0, String(page.errors));
});

test('the line on the present value of each Windows setting', async () => {
  const cases = [
    [{ game_mode: null }, 'win:gamemode', '지금: 정해 둔 값 없음(Windows 기본 — 대개 켜짐)'],
    [{ game_mode: 0 }, 'win:gamemode', '지금: 꺼짐'],
    [{ game_mode: 1 }, 'win:gamemode', '지금: 켜짐'],
    [{ game_mode: 2 }, 'win:gamemode', '지금: 정해 둔 값 없음(Windows 기본 — 대개 켜짐)'],
    [{ dvr: 1, app_capture: 0 }, 'win:dvroff', '지금: 꺼짐'],
    [{ dvr: 0, app_capture: null }, 'win:dvroff', '지금: 꺼짐'],
    [{ dvr: 1, app_capture: null }, 'win:dvroff', '지금: 켜져 있거나 Windows 기본'],
    [{ gpu: 'SwapEffectUpgradeEnable=1;GpuPreference=2;' }, 'win:gpu', '지금: 고성능'],
    [{ gpu: 'GpuPreference=1;' }, 'win:gpu', '지금: GpuPreference=1;'],
    [{ gpu: '' }, 'win:gpu', '지금: Windows 가 고름'],
    [{ gpu: null }, 'win:gpu', '지금: Windows 가 고름'],
    [{ power: HIGH }, 'win:power', '지금: 고성능'],
    [{ power: null }, 'win:power', '지금: 다른 계획'],
    [{ high_perf: false, power: HIGH }, 'win:power', '이 PC 에는 「고성능」 계획이 없습니다'],
  ];
  for (const [extra, id, want] of cases) {
    const page = await openTune(state(extra));
    assert.equal(nowOf(page, id), want, JSON.stringify(extra));
    page.close();
  }
});

test('a value outside the choices is shown as it stands and its select shows no choice', async () => {
  const page = await openTune(state({ cfg: { ...CFG, fpstype: '5' } }));
  assert.equal(nowOf(page, 'cfg:fpstype'), '지금: 5');
  assert.equal(select(page, 'cfg:fpstype').selectedIndex, -1);
});

test('game settings are locked while the game runs, without game.cfg, or without write access', async () => {
  const cases = [
    [{ game_running: true }, []],
    [{ cfg_path: null, cfg: {}, cfg_writable: false }, ['게임 설정 파일(game.cfg)을 못 찾았습니다.']],
    [{ cfg_writable: false },
      ['game.cfg 를 바꾸려면 「리플레이 정리」 탭의 「쓰기 권한 받기」를 먼저 해 주세요(같은 확인 한 번으로 둘 다 받습니다).']],
  ];
  for (const [extra, hints] of cases) {
    const page = await openTune(state(extra));
    assert.deepEqual(disabled(page), GAME_IDS, JSON.stringify(extra));
    assert.deepEqual(hint(page), hints);
    for (const id of GAME_IDS) assert.equal(rowOf(page, id).style.opacity, '0.55');
    for (const id of WIN_IDS) assert.equal(rowOf(page, id).style.opacity, '');
    assert.equal(page.$('gameRun').hidden, extra.game_running !== true);
    if (extra.cfg_path === null) {
      for (const id of GAME_IDS) assert.equal(nowOf(page, id), '이 PC 의 game.cfg 에 칸이 없습니다');
    }
    // Picking a choice on a locked row does not tick it.
    const sel = select(page, 'cfg:fpstype');
    sel.value = '3';
    sel.dispatchEvent(new page.window.Event('change'));
    assert.equal(box(page, 'cfg:fpstype').checked, false);
    page.close();
  }
});

test('a key missing from game.cfg, a missing plan or a missing executable disables its row alone', async () => {
  const cfg = { ...CFG };
  delete cfg.balleffect;
  const page = await openTune(state({ cfg, high_perf: false, game_exe: null }));
  assert.deepEqual(disabled(page), ['cfg:balleffect', 'win:gpu', 'win:power']);
  assert.equal(nowOf(page, 'cfg:balleffect'), '이 PC 의 game.cfg 에 칸이 없습니다');
});

test('presets tick the rows they name, set their choices, and replace an earlier pick', async () => {
  const page = await openTune(state({ game_running: true }));
  const bar = page.$('presets');
  assert.equal(bar.nextElementSibling.textContent, '게임 설정');
  assert.equal(bar.querySelector('b').textContent, '한 번에 고르기:');
  assert.deepEqual([...bar.querySelectorAll('button')].map((b) => b.textContent),
    ['사양이 낮은 PC', '주사율 높은 모니터(144Hz 이상)', '노트북(그래픽카드 둘)']);

  pick(page, '사양이 낮은 PC');
  assert.deepEqual(ticked(page), ['win:gamemode', 'win:dvroff', 'win:power'], 'game rows stay locked');
  assert.equal(select(page, 'cfg:fpstype').value, '0', 'the choice is set on a locked row too');
  assert.equal(stat(page), '「사양이 낮은 PC」에 맞는 항목을 골랐습니다. 확인한 뒤 「고른 것 적용」을 누르세요.');
  assert.equal(page.callsOf('tune_apply').length, 0);

  page.answers.tune_state = state();
  page.document.querySelector('#tabs [data-tab=tune]').click();
  await page.settle();
  assert.equal(page.document.querySelectorAll('#presets').length, 1, 'made once');
  assert.deepEqual(ticked(page), [], 'a reload forgets the ticks');
  pick(page, '사양이 낮은 PC');
  pick(page, '노트북(그래픽카드 둘)');
  assert.deepEqual(ticked(page), ['cfg:fpstype', 'cfg:motionblur', 'win:gamemode', 'win:dvroff', 'win:gpu']);
  assert.equal(select(page, 'cfg:fpstype').value, '1');
});

test('apply sends the ticked rows in page order, reports them, and redraws', async () => {
  const page = await openTune((args, n) => state({ backup: n > 1, game_mode: n > 1 ? 1 : null }),
    { tune_apply: (args) => state({ backup: true }) });
  box(page, 'win:gamemode').click();
  const sel = select(page, 'cfg:fpstype');
  sel.value = '3';
  sel.dispatchEvent(new page.window.Event('change'));
  box(page, 'cfg:windowmode').click();
  page.click('btnTuneApply');
  await page.settle();
  assert.deepEqual(page.callsOf('tune_apply'), [{ changes: [
    { id: 'cfg:fpstype', value: '3' }, { id: 'cfg:windowmode', value: 'true' }, { id: 'win:gamemode', value: 'true' }] }]);
  assert.equal(stat(page), '3개를 적용했습니다. 바꾸기 전 값은 저장해 두었습니다(「모두 되돌리기」).');
  assert.deepEqual(ticked(page), []);
  assert.equal(nowOf(page, 'win:gamemode'), '지금: 켜짐');
  assert.equal(page.$('btnTuneUndo').disabled, false);
});

test('a ticked row showing no choice sends nothing and is not counted', async () => {
  const page = await openTune(state({ cfg: { ...CFG, fpstype: '5' } }), { tune_apply: state() });
  box(page, 'cfg:fpstype').click();
  page.click('btnTuneApply');
  await page.settle();
  assert.equal(stat(page), '고른 항목이 없습니다.');
  assert.equal(page.callsOf('tune_apply').length, 0);

  box(page, 'win:dvroff').click();
  page.click('btnTuneApply');
  await page.settle();
  assert.deepEqual(page.callsOf('tune_apply'), [{ changes: [{ id: 'win:dvroff', value: 'true' }] }]);
  assert.equal(stat(page), '1개를 적용했습니다. 바꾸기 전 값은 저장해 두었습니다(「모두 되돌리기」).');
});

test('a failed apply shows its sentence and redraws', async () => {
  const sentence = '게임이 켜져 있어 게임 설정은 바꾸지 않았습니다.';
  const page = await openTune(state(), { tune_apply: fail(sentence) });
  box(page, 'win:gpu').click();
  page.click('btnTuneApply');
  await page.settle();
  assert.equal(stat(page), sentence);
  assert.equal(page.callsOf('tune_state').length, 2);
});

test('undo reports, redraws, and the undo button follows the backup', async () => {
  const page = await openTune((args, n) => state({ backup: n === 1 }), { tune_undo: state() });
  assert.equal(page.$('btnTuneUndo').disabled, false);
  page.click('btnTuneUndo');
  await page.settle();
  assert.equal(stat(page), '바꾸기 전 값으로 되돌렸습니다.');
  assert.equal(page.$('btnTuneUndo').disabled, true);

  const sentence = '게임이 켜져 있어 게임 설정은 아직 안 되돌렸습니다. 게임을 끈 뒤 다시 눌러 주세요.';
  page.answers.tune_state = state({ backup: true });
  page.answers.tune_undo = fail(sentence);
  page.document.querySelector('#tabs [data-tab=tune]').click();
  await page.settle();
  page.click('btnTuneUndo');
  await page.settle();
  assert.equal(stat(page), sentence);
});

test('a failed state reading shows its sentence and leaves the rows', async () => {
  const page = await openTune((args, n) => (n === 1 ? state() : fail('읽지 못했습니다.')));
  box(page, 'win:gpu').click();
  page.document.querySelector('#tabs [data-tab=tune]').click();
  await page.settle();
  assert.equal(stat(page), '읽지 못했습니다.');
  assert.deepEqual(ticked(page), ['win:gpu']);
});
