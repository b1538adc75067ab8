'use strict';
// The watch window's page in Chromium under its real policy: the layout at both widths, the
// court drawn on its canvas, the timeline placed by script, and nothing refused.
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./browser');
const S = require('../gen/stream-gen.js');
const G = require('../gen/replay-gen.js');
const R = require('../../ui/replay-play-core.js');

const bytes = G.replay({
  layout: 104, teams: [['한별', '두리', '세찬'], ['Ace', 'Bee', 'Cee']],
  stream: S.stream(S.matchMessages({ minutes: 2, seed: 5 }), { firstBundleLen: 0x10000 }),
});
const model = R.parse(bytes);
const ANSWERS = {
  watch_take: { name: 'a.b_VS_c_261201_2130_2.rep', b64: Buffer.from(bytes).toString('base64') },
  watch_keys: { on: true, failed: [] },
  watch_pin: null,
};

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { if (browser) await browser.close(); });

// The colour of the court canvas at a court point (metres), in display pixels.
function pixelAt([x, z]) {
  const cv = document.getElementById('court');
  const w = cv.clientWidth;
  const s = w / 15.02;
  const dpr = window.devicePixelRatio || 1;
  const px = Math.round((z + 7.51) * s * dpr);
  const py = Math.round((12.07 - x) * s * dpr);
  const d = cv.getContext('2d').getImageData(px, py, 1, 1).data;
  return '#' + [d[0], d[1], d[2]].map((v) => v.toString(16).padStart(2, '0')).join('');
}

test('two columns when wide, the court drawn, the timeline placed, nothing refused', async () => {
  const p = await browser.open('watch.html', { answers: ANSWERS, viewport: { width: 900, height: 1600 } });
  await p.page.waitForFunction(() => document.getElementById('tlMarks').children.length > 0);
  await p.page.waitForTimeout(200);
  const look = await p.page.evaluate(() => {
    const cs = (id) => getComputedStyle(document.getElementById(id));
    const marks = [...document.getElementById('tlMarks').children];
    return {
      title: document.getElementById('wTitle').textContent,
      bg: getComputedStyle(document.body).backgroundColor,
      bar: cs('wBar').position,
      cols: cs('wMain').gridTemplateColumns.split(' ').length,
      ctlSpan: document.getElementById('wCtl').offsetWidth > document.getElementById('partCard').offsetWidth * 1.5,
      hold: cs('wHold').display,
      fairShut: !document.getElementById('fairBox').open,
      fairHead: document.getElementById('fairHead').textContent,
      marksPlaced: marks.some((m) => m.offsetLeft > 10),
      canvas: [document.getElementById('court').width, document.getElementById('court').height,
        document.getElementById('court').clientWidth],
    };
  });
  assert.equal(look.title, 'a, b vs c · 26-12-01 21:30');
  assert.equal(look.bg, 'rgb(15, 20, 28)');
  assert.equal(look.bar, 'sticky');
  assert.equal(look.cols, 2);
  assert.equal(look.ctlSpan, true);
  assert.equal(look.hold, 'none');
  assert.equal(look.fairShut, true);
  // both data files came through the page's own fetch under the policy
  assert.ok(!['판정표를 불러오는 중', '판정표를 불러오지 못했습니다'].includes(look.fairHead), look.fairHead);
  assert.equal(look.marksPlaced, true);
  const [cw, ch, w] = look.canvas;
  assert.ok(w > 0);
  assert.equal(cw, w);
  assert.equal(ch, Math.round(w * 0.737));
  // every player on the drawn part of the floor is a disc in its team's colour (or under the ball)
  let seen = 0;
  for (const pl of [1, 2, 3, 6, 7, 8]) {
    const at = R.posAt(model, pl, 0);
    if (at.x < 1.5 || at.x > 11.5 || Math.abs(at.z) > 7) continue;
    seen++;
    const colour = await p.page.evaluate(pixelAt, [at.x, at.z]);
    assert.ok([pl <= 3 ? '#7fd3ff' : '#ffb86b', '#ff9f43'].includes(colour), 'player ' + pl + ': ' + colour);
  }
  assert.ok(seen > 0);
  assert.equal(await p.page.evaluate(pixelAt, [3, 7]), '#1d2a3a');
  await p.shot('watch-900');
  assert.deepEqual(await p.problems(), { violations: [], pageErrors: [], consoleErrors: [] });
});

test('one column when narrow; with the court card hidden nothing is drawn on it', async () => {
  const p = await browser.open('watch.html', { answers: ANSWERS, viewport: { width: 380, height: 1400 } });
  await p.page.evaluate(() => localStorage.setItem('qel.watch.parts', '{"court":false}'));
  await p.page.reload({ waitUntil: 'load' });
  await p.page.waitForFunction(() => document.getElementById('tlMarks').children.length > 0);
  await p.page.waitForTimeout(200);
  const look = await p.page.evaluate(() => ({
    cols: getComputedStyle(document.getElementById('wMain')).gridTemplateColumns.split(' ').length,
    court: document.getElementById('partCourt').hidden,
    canvas: [document.getElementById('court').width, document.getElementById('court').height],
    wide: document.documentElement.scrollWidth <= window.innerWidth,
  }));
  assert.deepEqual(look, { cols: 1, court: true, canvas: [300, 150], wide: true });
  await p.shot('watch-380');
  await p.page.evaluate(() => localStorage.removeItem('qel.watch.parts'));
  assert.deepEqual(await p.problems(), { violations: [], pageErrors: [], consoleErrors: [] });
});

test('a judgement table that fails to load is said so, and stays said when the character sheet arrives later', async () => {
  const FAILED = '판정표를 불러오지 못했습니다';
  const cases = [
    ['failed fetch', (r) => r.abort('failed')],
    ['404', (r) => r.fulfill({ status: 404, contentType: 'text/plain', body: 'not here' })],
    ['invalid JSON', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '{"cells": [' })],
  ];
  for (const [name, answer] of cases) {
    let release;
    const sheetHeld = new Promise((r) => { release = r; });
    const p = await browser.open('watch.html', {
      answers: ANSWERS,
      route: async (page) => {
        await page.route('**/fair-model.json', answer);
        await page.route('**/statdb.json', async (r) => { await sheetHeld; await r.continue(); });
      },
    });
    await p.page.waitForFunction((t) => !document.getElementById('wMain').hidden
      && document.getElementById('fairHead').textContent === t, FAILED);
    // Every painting of the head from here on is recorded; the character sheet's arrival repaints it.
    await p.page.evaluate(() => {
      window.__heads = [];
      const head = document.getElementById('fairHead');
      new MutationObserver(() => window.__heads.push(head.textContent))
        .observe(head, { childList: true, characterData: true, subtree: true });
    });
    release();
    await p.page.waitForFunction(() => window.__heads.length > 0);
    await p.page.waitForTimeout(300);
    const after = await p.page.evaluate(() => ({
      heads: [...new Set(window.__heads)],
      cls: document.getElementById('fairHead').className,
      rows: document.querySelector('#fairTbl tbody').rows.length,
    }));
    assert.deepEqual(after, { heads: [FAILED], cls: 'few', rows: 0 }, name);
    const { violations, pageErrors } = await p.problems();
    assert.deepEqual({ violations, pageErrors }, { violations: [], pageErrors: [] }, name);
    await p.page.close();
  }
});
