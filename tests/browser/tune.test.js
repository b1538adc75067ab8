'use strict';
// The tuning screen in Chromium under the page's real policy: locked rows are dimmed, the
// option rows take their theme, and nothing is refused.
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./browser');

const ANSWERS = {
  info: {
    version: '0.1.13', replay_dir: null, game_root: null, cfg_path: null, picked: false, writable: false,
    cfg_writable: false, game_running: false, autostart: false, rep_count: 0,
  },
  list_names: [], read_heads: [], find_zips: [],
  account_state: { enabled: true, logged_in: false, name: '', email: '', drive: false, offline: false },
  tune_state: {
    game_running: true, cfg_path: 'C:\\Games\\FreeStyleReboot\\game.cfg', cfg_writable: true,
    cfg: { fpstype: '1', bEnableVsync: 'true', motionblur: 'true', footdusteffect: 'true', itemeffect: 'true',
      balleffect: 'true', windowmode: 'false' },
    game_mode: 1, dvr: 0, app_capture: 0, gpu: null, game_exe: 'C:\\Games\\FreeStyleReboot\\FreeStyleReboot.exe',
    power: '8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c', high_perf: true, backup: true,
  },
};

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { if (browser) await browser.close(); });

test('locked game rows are dimmed under the policy; Windows rows are not', async () => {
  const p = await browser.open('index.html', { answers: ANSWERS, viewport: { width: 760, height: 1400 } });
  await p.page.click('#tabs [data-tab=tune]');
  await p.page.waitForSelector('#presets');
  const look = await p.page.evaluate(() => {
    const row = (id) => document.querySelector(`input[data-id="${id}"]`).closest('.opt');
    const cs = (e) => getComputedStyle(e);
    return {
      game: cs(row('cfg:fpstype')).opacity,
      win: cs(row('win:gamemode')).opacity,
      warn: document.getElementById('gameRun').offsetParent !== null,
      layout: cs(row('win:gpu')).display,
      title: cs(row('win:gpu').querySelector('.t')).fontWeight,
    };
  });
  assert.deepEqual(look, { game: '0.55', win: '1', warn: true, layout: 'flex', title: '700' });
  await p.shot('tune-760');
  assert.deepEqual(await p.problems(), { violations: [], pageErrors: [], consoleErrors: [] });
});
