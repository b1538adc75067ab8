'use strict';
// Opens pages of the asset server in headless Chromium behind a scripted bridge and records every
// policy violation, page error and console error.
//
//   const { launch } = require('./browser');
//   const b = await launch({ scale: 2 });           // QEL_ASSET_URL: the server; QEL_SHOTS: screenshots;
//                                                   // scale: device pixels per CSS pixel (default 1)
//   const p = await b.open('index.html', {
//     answers: { info: {...} },                      // command -> JSON answer, or { fail: 'text' }
//     viewport: { width: 760, height: 700 },
//     route: async (page) => {},                     // runs before the page loads (page.route ...)
//   });
//   p.page, p.problems() (violations, page errors, console errors), await p.shot('name'),
//   await p.fontsOf('#dirPath') (the fonts Chromium drew the element's text with)
//   await b.close();
//
// Scripts a page names that are not in ui/ yet are treated as missing files (the request is
// aborted), as the page must cope with a missing module.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const UI = path.resolve(__dirname, '../../ui');
// How every browser test starts Chromium.
const LAUNCH = {
  executablePath: process.env.QEL_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
};

// The page-side bridge: answers from a table handed over as JSON, calls recorded in __calls.
function bridge(table) {
  window.__calls = [];
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__violations.push(`${e.violatedDirective} ${e.blockedURI} ${e.sourceFile}:${e.lineNumber}`);
  });
  const copy = (v) => JSON.parse(JSON.stringify(v === undefined ? null : v));
  window.__SHELL__ = {
    core: {
      invoke(cmd, args) {
        window.__calls.push({ cmd, args: copy(args || {}) });
        if (!Object.prototype.hasOwnProperty.call(table, cmd)) return Promise.reject('no scripted answer for ' + cmd);
        const a = table[cmd];
        if (a && typeof a === 'object' && !Array.isArray(a) && 'fail' in a) return Promise.reject(a.fail);
        return Promise.resolve(copy(a));
      },
    },
    event: { listen() { return Promise.resolve(() => {}); } },
    dialog: { open() { return Promise.resolve(null); } },
  };
}

async function launch(opts = {}) {
  const base = process.env.QEL_ASSET_URL;
  if (!base) throw new Error('QEL_ASSET_URL is not set');
  const shots = process.env.QEL_SHOTS || fs.mkdtempSync(path.join(os.tmpdir(), 'qel-shots-'));
  fs.mkdirSync(shots, { recursive: true });
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    ...LAUNCH,
    viewport: { width: 760, height: 700 },
    deviceScaleFactor: opts.scale || 1,
  });

  async function open(name, opts = {}) {
    const page = await context.newPage();
    if (opts.viewport) await page.setViewportSize(opts.viewport);
    const pageErrors = [];
    const consoleErrors = [];
    page.on('pageerror', (e) => pageErrors.push(String(e && e.stack || e)));
    page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push({ text: m.text(), url: m.location().url }); });
    await page.addInitScript(bridge, opts.answers || {});
    const html = fs.readFileSync(path.join(UI, name), 'utf8');
    const missing = [...html.matchAll(/<script src="([^"]+)"/g)].map((m) => m[1])
      .filter((s) => !fs.existsSync(path.join(UI, s)));
    for (const s of missing) await page.route(new URL(s, base).href, (r) => r.abort());
    if (opts.route) await opts.route(page);
    const response = await page.goto(new URL(name, base).href, { waitUntil: 'load' });
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(100);
    return {
      page,
      response,
      missing,
      async problems() {
        const violations = await page.evaluate(() => window.__violations.slice());
        const missingLoads = missing.map((s) => new URL(s, base).href);
        return {
          violations,
          pageErrors: pageErrors.slice(),
          // A missing module's failed load is expected; everything else counts.
          consoleErrors: consoleErrors.filter((e) => !missingLoads.includes(e.url)).map((e) => e.text),
        };
      },
      async shot(file) {
        const to = path.join(shots, file + '.png');
        await page.screenshot({ path: to, fullPage: true });
        return to;
      },
      async fontsOf(selector) {
        const cdp = await context.newCDPSession(page);
        try {
          await cdp.send('DOM.enable');
          await cdp.send('CSS.enable');
          const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
          const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
          if (!nodeId) throw new Error('no element ' + selector);
          const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
          return fonts;
        } finally {
          await cdp.detach();
        }
      },
    };
  }

  return {
    open,
    shots,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

module.exports = { launch, LAUNCH };
