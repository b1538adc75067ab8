'use strict';
// How the pages look in Chromium: every tab of the main page at the window's size and at its
// least width with the account card in each state, and the closed select boxes of both pages
// drawn in the theme's colours at device scale 1 and 2. Screenshots go to QEL_SHOTS.
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./browser');
const png = require('./png');
const S = require('../gen/stream-gen.js');
const G = require('../gen/replay-gen.js');

const INFO = {
  version: '0.1.13', replay_dir: 'C:\\Program Files (x86)\\JOYCITY\\FreeStyleReboot\\replay',
  game_root: 'C:\\Program Files (x86)\\JOYCITY\\FreeStyleReboot',
  cfg_path: 'C:\\Program Files (x86)\\JOYCITY\\FreeStyleReboot\\game.cfg', picked: false,
  writable: true, cfg_writable: true, game_running: false, autostart: true, rep_count: 12,
};
const TUNE = {
  game_running: false, cfg_path: INFO.cfg_path, cfg_writable: true,
  cfg: { fpstype: '1', bEnableVsync: 'true', motionblur: 'true', footdusteffect: 'true', itemeffect: 'true',
    balleffect: 'true', windowmode: 'false' },
  game_mode: 1, dvr: 0, app_capture: 0, gpu: null, game_exe: 'C:\\Games\\FreeStyleReboot\\FreeStyleReboot.exe',
  power: '8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c', high_perf: true, backup: true,
};
const ACCOUNTS = {
  out: { enabled: true, logged_in: false, name: '', email: '', drive: false, offline: false },
  in: { enabled: true, logged_in: true, name: '한별', email: 'hanbyeol@example.com', drive: true, offline: false },
  // offline: the card shows its note in the message line
  offline: { enabled: true, logged_in: true, name: '한별', email: 'hanbyeol@example.com', drive: true, offline: true },
};
const answers = (account) => ({
  info: INFO, list_names: [], read_heads: [], find_zips: [], tune_state: TUNE,
  account_state: account, account_refresh: account,
  watch_recent: [{ name: 'a.b_VS_c_261201_2130_2.rep', size: 1000, mtime: 1700000000000 }],
});
const TABS = ['rename', 'drive', 'watch', 'import', 'tune'];

// What the open panel and the account card look like, measured in the page.
function measure() {
  const visible = (e) => e.offsetParent !== null && e.getBoundingClientRect().height > 0;
  const card = document.getElementById('acct');
  const cs = getComputedStyle(card);
  // The lowest thing the card shows: a row with something in it, or a message that is not empty.
  const shown = [...card.querySelectorAll('.row')].filter((r) => [...r.children].some(visible))
    .concat([...card.querySelectorAll('.stat')].filter((m) => m.textContent !== ''));
  const contentBottom = Math.max(...shown.map((e) => e.getBoundingClientRect().bottom));
  const panel = document.querySelector('.panel.on');
  const boxes = [...panel.querySelectorAll('input[type=checkbox]')].filter(visible).map((b) => {
    const r = b.getBoundingClientRect();
    return { id: b.id || b.dataset.id || b.dataset.part, size: `${r.width}x${r.height}` };
  });
  return {
    band: card.getBoundingClientRect().bottom - parseFloat(cs.borderBottomWidth) - contentBottom,
    padding: parseFloat(cs.paddingBottom),
    squeezed: boxes.filter((b) => b.size !== '18x18'),
    boxes: boxes.length,
    overflow: document.documentElement.scrollWidth > window.innerWidth,
  };
}

test('every tab at 760×700 and at 380 wide: ticks keep their size, the account card ends at its last line', async () => {
  const browser = await launch();
  try {
    for (const [state, account] of Object.entries(ACCOUNTS)) {
      for (const width of [760, 380]) {
        const p = await browser.open('index.html', { answers: answers(account), viewport: { width, height: 700 } });
        await p.page.waitForFunction(() => document.getElementById('acctName').textContent !== '확인 중…');
        for (const tab of TABS) {
          await p.page.click(`#tabs [data-tab=${tab}]`);
          if (tab === 'tune') await p.page.waitForSelector('#tuneWin .opt');
          const m = await p.page.evaluate(measure);
          const where = `${state} ${width} ${tab}`;
          assert.ok(m.band <= m.padding + 0.5, `${where}: ${m.band - m.padding}px below the account card's last line`);
          assert.deepEqual(m.squeezed, [], where);
          assert.equal(m.overflow, false, where);
          if (tab === 'tune') assert.equal(m.boxes, 11, where);
          if (state === 'out' || tab === 'rename') await p.shot(`look-${state}-${tab}-${width}`);
        }
        const { violations, pageErrors } = await p.problems();
        assert.deepEqual({ violations, pageErrors }, { violations: [], pageErrors: [] });
        await p.page.close();
      }
    }
  } finally {
    await browser.close();
  }
});

// The closed select box as drawn: its most frequent colour and its brightest pixel.
async function selectLook(p, selector, file) {
  const box = p.page.locator(selector).first();
  await box.scrollIntoViewIfNeeded();
  const img = png.decode(await box.screenshot({ path: file }));
  const counts = png.colours(img);
  let brightest = [0, 0, 0];
  for (let y = 0; y < img.height; y++) {
    for (let x = 0; x < img.width; x++) {
      const c = img.at(x, y);
      if (Math.min(...c) > Math.min(...brightest)) brightest = c;
    }
  }
  return { size: [img.width, img.height], common: counts[0][0], share: counts[0][1] / (img.width * img.height), brightest };
}

test('closed select boxes take the theme colours at device scale 1 and 2, in both pages', async () => {
  const bytes = G.replay({
    layout: 104, teams: [['한별', '두리', '세찬'], ['Ace', 'Bee', 'Cee']],
    stream: S.stream(S.matchMessages({ minutes: 2, seed: 5 }), { firstBundleLen: 0x10000 }),
  });
  const watch = {
    watch_take: { name: 'a.rep', b64: Buffer.from(bytes).toString('base64') },
    watch_keys: { on: true, failed: [] }, watch_pin: null,
  };
  for (const scale of [1, 2]) {
    const browser = await launch({ scale });
    try {
      const pages = [
        // the rate select on the watch page's background; the tuning screen's on the card colour
        ['watch.html', watch, null, '#selRate', '0f141c'],
        ['index.html', answers(ACCOUNTS.out), 'tune', '#tuneGame select', '172030'],
      ];
      for (const [page, table, tab, selector, background] of pages) {
        const p = await browser.open(page, { answers: table, viewport: { width: 760, height: 700 } });
        if (tab) await p.page.click(`#tabs [data-tab=${tab}]`);
        await p.page.waitForSelector(`${selector} option`, { state: 'attached' });
        const look = await selectLook(p, selector, `${browser.shots}/select-${page.replace('.html', '')}-x${scale}.png`);
        const where = `${page} at scale ${scale}: ${JSON.stringify(look)}`;
        assert.ok(look.size[0] >= 60 * scale && look.size[1] >= 34 * scale, where);
        assert.equal(look.common, background, where);
        assert.ok(look.share > 0.6, where);
        // the text is drawn near-white on that dark ground
        assert.ok(Math.min(...look.brightest) >= 0xd0, where);
        await p.page.close();
      }
    } finally {
      await browser.close();
    }
  }
});
