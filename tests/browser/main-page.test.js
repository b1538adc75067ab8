'use strict';
// The main page in Chromium, served with its real policy: no violation, no error, the theme and
// both embedded fonts in use, at the window's size and at 360 pixels wide.
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./browser');

const INFO = {
  version: '0.1.13', replay_dir: 'C:\\Program Files (x86)\\JOYCITY\\FreeStyleReboot\\replay',
  game_root: 'C:\\Program Files (x86)\\JOYCITY\\FreeStyleReboot', cfg_path: null, picked: false,
  writable: false, cfg_writable: false, game_running: false, autostart: true, rep_count: 12,
};
const ANSWERS = {
  info: INFO, list_names: [], read_heads: [], find_zips: [],
  account_state: { enabled: true, logged_in: false, name: '', email: '', drive: false, offline: false },
  tune_state: {
    game_running: false, cfg_path: null, cfg_writable: false, cfg: {}, game_mode: null, dvr: null,
    app_capture: null, gpu: null, game_exe: null, power: null, high_perf: false, backup: false,
  },
};

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { if (browser) await browser.close(); });

function clean(problems) {
  assert.deepEqual(problems, { violations: [], pageErrors: [], consoleErrors: [] });
}

test('the page passes its own policy and draws the theme with the embedded fonts', async () => {
  const p = await browser.open('index.html', { answers: ANSWERS, viewport: { width: 760, height: 700 } });
  const policy = p.response.headers()['content-security-policy'] || '';
  assert.match(policy, /script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+/);
  assert.match(policy, /style-src 'self' 'unsafe-inline' 'nonce-\d+'/);
  const look = await p.page.evaluate(() => {
    const cs = (sel) => getComputedStyle(document.querySelector(sel));
    return {
      bg: cs('body').backgroundColor,
      tab: cs('#tabs button.on').backgroundColor,
      ver: document.getElementById('ver').textContent,
      box: document.getElementById('startOn').checked,
      pill: document.getElementById('dirState').className,
      hidden: [...document.querySelectorAll('.panel')].filter((e) => e.offsetParent === null).map((e) => e.id),
    };
  });
  assert.deepEqual(look, {
    bg: 'rgb(15, 20, 28)', tab: 'rgb(23, 32, 48)', ver: 'v0.1.13', box: true, pill: 'pill no',
    hidden: ['p-drive', 'p-watch', 'p-import', 'p-tune'],
  });
  // Hangul and Latin text from the embedded Pretendard; paths from Orlet Mono. Any other
  // family here would mean a fallback font (or boxes) for some characters.
  for (const [sel, family] of [['header#top h1', 'Pretendard Variable'], ['#foot', 'Pretendard Variable'],
    ['#p-rename .lead', 'Pretendard Variable'], ['#dirPath', 'Orlet Mono'], ['#acctName', 'Orlet Mono']]) {
    const fonts = await p.fontsOf(sel);
    assert.ok(fonts.length > 0, sel);
    for (const f of fonts) {
      assert.equal(f.familyName, family, `${sel}: ${JSON.stringify(fonts)}`);
      assert.equal(f.isCustomFont, true, sel);
    }
  }
  await p.shot('main-760');
  clean(await p.problems());
});

test('at 360 pixels wide nothing overflows, buttons take the full width and the tabs share rows', async () => {
  const p = await browser.open('index.html', { answers: ANSWERS, viewport: { width: 360, height: 700 } });
  const m = await p.page.evaluate(() => {
    const main = document.querySelector('main');
    const inner = main.getBoundingClientRect().width - 20;
    const btn = document.getElementById('btnPick');
    const card = btn.closest('.card');
    const cs = getComputedStyle(card);
    const cardInner = card.getBoundingClientRect().width - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight)
      - parseFloat(cs.borderLeftWidth) - parseFloat(cs.borderRightWidth);
    const tabs = [...document.querySelectorAll('#tabs button')];
    const rows = new Map();
    for (const t of tabs) {
      const r = t.getBoundingClientRect();
      rows.set(Math.round(r.top), (rows.get(Math.round(r.top)) || 0) + r.width);
    }
    return {
      scroll: document.documentElement.scrollWidth,
      mainPadding: getComputedStyle(main).padding,
      btn: Math.round(btn.getBoundingClientRect().width) === Math.round(cardInner),
      // Each row of tabs fills the width of the bar (less the gaps).
      rowsFull: [...rows.values()].every((w) => w > inner - 6 * tabs.length - 2),
      inner,
    };
  });
  assert.equal(m.scroll, 360);
  assert.equal(m.mainPadding, '10px 10px 16px');
  assert.equal(m.btn, true);
  assert.equal(m.rowsFull, true, JSON.stringify(m));
  await p.shot('main-360');
  clean(await p.problems());
});

test('the violation watch is live: an inline script on this page is refused and reported', async () => {
  const p = await browser.open('index.html', { answers: ANSWERS });
  await p.page.evaluate(() => {
    const s = document.createElement('script');
    s.textContent = 'window.__ran = true';
    document.body.append(s);
  });
  await p.page.waitForTimeout(100);
  assert.equal(await p.page.evaluate(() => window.__ran === true), false);
  const { violations } = await p.problems();
  assert.equal(violations.length, 1);
  assert.match(violations[0], /^script-src/);
});
