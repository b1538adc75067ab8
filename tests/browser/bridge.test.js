'use strict';
// The page bridge in both of its forms, run in Chromium behind a stand-in of each web view's
// transport: the WebKit form posts to window.webkit.messageHandlers and is answered through the
// calls the GTK shell makes; the WebView2 form posts through window.chrome.webview and is answered
// with message events carrying the envelopes the native side makes. The scripts and the messages
// come from qel-bridge-form in the build folder (QEL_BUILD), and one table of cases runs on both.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { chromium } = require('playwright-core');
const { LAUNCH } = require('./browser');

const ORIGIN = 'http://qel.test';
const FOREIGN = 'http://foreign.test';
// Twenty characters of the key's alphabet, with the ones most likely to break a script.
const KEY = 'k@KEY@$&<>()[]{}!/*?';
// Characters that must reach a page unchanged: separators that end a line in old script, a
// closing script tag, quotes, a backslash, Hangul and a character outside the BMP.
const AWKWARD = 'a\u2028b\u2029c</script><!-- "q" \'s\' \\ 한글 리플레이 \u{1F3C0} \n\t';

function tool(args, input) {
  const file = path.join(process.env.QEL_BUILD || '', 'tests/browser/qel-bridge-form');
  const r = spawnSync(file, args, { input, encoding: 'utf8', maxBuffer: 1 << 28 });
  if (r.error || r.status !== 0) throw new Error(`qel-bridge-form ${args[0]}: ${r.error || r.stderr}`);
  return r.stdout;
}

// The transports as the two web views give them to the page, placed before the bridge script.
// What is posted leaves on a later turn, as from a native channel that page scripts cannot touch.
function transport(form) {
  const native = window.__native;
  const later = window.setTimeout;
  const queue = [];
  const send = (text) => {
    queue.push(text);
    if (queue.length === 1) later(() => { for (const t of queue.splice(0)) native(t); });
  };
  if (form === 'webkit') {
    window.webkit = { messageHandlers: { __shell_ipc__: { postMessage(text) { send(text); } } } };
  } else {
    const webview = new EventTarget();
    webview.postMessage = function (text) { send(text); };
    window.chrome = window.chrome || {};
    window.chrome.webview = webview;
  }
}

const FORMS = {
  webkit: {
    // As the GTK shell does it: a function called in the page with the values as arguments.
    answer: (page, native, id, ok, text) =>
      page.evaluate(([i, o, t]) => window.__SHELL_INTERNAL__.answer(i, o, t), [id, ok, text]),
    emit: (page, native, name, text) =>
      page.evaluate(([n, t]) => { const s = window.__SHELL_INTERNAL__; if (s) s.deliver(n, t); }, [name, text]),
  },
  webview2: {
    answer: (page, native, id, ok, text) => post(page, native, { answer: [id, ok, text] }),
    emit: (page, native, name, text) => post(page, native, { event: [name, text] }),
  },
};

// Posts the messages the native side makes for one envelope, as message events.
function post(page, native, envelope) {
  const messages = JSON.parse(tool(['messages', String(native.seq++)], JSON.stringify(envelope)));
  native.posted = messages.length;
  return dispatch(page, messages);
}
function dispatch(page, messages) {
  return page.evaluate((ms) => {
    for (const m of ms) window.chrome.webview.dispatchEvent(new MessageEvent('message', { data: m }));
  }, messages);
}

// The native side of one page: requests in the order they arrive, those without the key apart.
class Native {
  constructor() { this.requests = []; this.waiting = []; this.dropped = []; this.seq = 1; }
  receive(text) {
    let r = null;
    try { r = JSON.parse(text); } catch { /* dropped below */ }
    if (!r || r.key !== KEY) { this.dropped.push(text); return; }
    const w = this.waiting.shift();
    if (w) w(r); else this.requests.push(r);
  }
  next() {
    if (this.requests.length) return Promise.resolve(this.requests.shift());
    return new Promise((resolve, reject) => {
      const t = setTimeout(() => reject(new Error('no request came')), 5000);
      this.waiting.push((r) => { clearTimeout(t); resolve(r); });
    });
  }
}

const PAGES = {
  '/index.html': '<!doctype html><meta charset="utf-8"><title>bridge</title>',
  '/frames.html': '<!doctype html><meta charset="utf-8"><title>frames</title>' +
    `<iframe src="/index.html"></iframe><iframe src="${FOREIGN}/index.html"></iframe>`,
};

let browser;
let scripts;
test.before(async () => {
  scripts = {
    webkit: tool(['script', 'webkit', KEY]),
    webview2: tool(['script', 'webview2', KEY, ORIGIN]),
  };
  browser = await chromium.launch(LAUNCH);
});
test.after(async () => { if (browser) await browser.close(); });

async function open(form, url = ORIGIN + '/index.html') {
  const context = await browser.newContext();
  await context.route(/^http:\/\/[a-z]+\.test\//, (route) => {
    const body = PAGES[new URL(route.request().url()).pathname];
    return body ? route.fulfill({ contentType: 'text/html', body }) : route.abort();
  });
  const native = new Native();
  await context.exposeBinding('__native', (source, text) => native.receive(text));
  await context.addInitScript(transport, form);
  await context.addInitScript({ content: scripts[form] });
  const page = await context.newPage();
  await page.goto(url, { waitUntil: 'load' });
  return {
    form,
    page,
    native,
    context,
    answer: (req, ok, text) => FORMS[form].answer(page, native, req.id, ok, text),
    emit: (name, text) => FORMS[form].emit(page, native, name, text),
  };
}

// Runs fn in the page; call: one invoke, settled into { ok } or { no }.
const settle = (page, fn, arg) => page.evaluate(fn, arg);
const call = (page, cmd, args) => page.evaluate(([c, a]) =>
  window.__SHELL__.core.invoke(c, a).then((v) => ({ ok: v }), (e) => ({ no: e })), [cmd, args]);

// One answer to one request: [what, ok, JSON text, outcome in the page].
const ANSWERS = [
  ['an answer resolves the call with its JSON value', true, '{"version":"0.1.13","list":[1,null,true,"x"]}',
    { ok: { version: '0.1.13', list: [1, null, true, 'x'] } }],
  ['a rejection rejects the call with its sentence', false, '"Command tune_apply not allowed by ACL"',
    { no: 'Command tune_apply not allowed by ACL' }],
  ['a null answer resolves with null', true, 'null', { ok: null }],
  ['awkward characters arrive intact', true, JSON.stringify({ name: AWKWARD, [AWKWARD]: [AWKWARD] }),
    { ok: { name: AWKWARD, [AWKWARD]: [AWKWARD] } }],
];

const CASES = [
  ...ANSWERS.map(([what, ok, text, outcome]) => ({
    name: what,
    async run({ page, native, answer }) {
      const out = call(page, 'info', { n: 1, s: AWKWARD });
      const req = await native.next();
      assert.deepEqual([req.cmd, req.args], ['info', { n: 1, s: AWKWARD }]);
      await answer(req, ok, text);
      assert.deepEqual(await out, outcome);
    },
  })),
  {
    name: 'an answer text that is not JSON, or empty, rejects the call with a string',
    async run({ page, native, answer }) {
      for (const bad of ['{"a":', '']) {
        const out = call(page, 'info');
        const req = await native.next();
        assert.deepEqual(req.args, {}, 'no arguments are sent as an empty object');
        await answer(req, true, bad);
        const got = await out;
        assert.equal(typeof got.no, 'string', JSON.stringify(got));
      }
    },
  },
  {
    name: 'calls are answered each on its own, in any order, and an answer to no call is dropped',
    async run({ page, native, answer }) {
      const outs = ['a', 'b', 'c'].map((c) => call(page, c));
      const reqs = [await native.next(), await native.next(), await native.next()];
      assert.deepEqual(reqs.map((r) => r.cmd), ['a', 'b', 'c']);
      assert.equal(new Set(reqs.map((r) => r.id)).size, 3);
      await answer(reqs[2], true, '"C"');
      await answer(reqs[0], false, '"A failed"');
      await answer(reqs[0], true, '"A again"');
      await answer({ id: 999999 }, true, '"nobody"');
      await answer(reqs[1], true, '"B"');
      assert.deepEqual(await Promise.all(outs), [{ no: 'A failed' }, { ok: 'B' }, { ok: 'C' }]);
    },
  },
  {
    name: 'an answer of megabytes arrives whole (in pieces where the web view takes strings)',
    async run({ form, page, native, answer }) {
      const n = Math.ceil(3.5e6 / Buffer.byteLength(AWKWARD));
      const out = settle(page, ([awkward, count]) => window.__SHELL__.core.invoke('watch_take').then(
        (v) => ({ ok: v.b64.length === awkward.length * count && v.b64 === awkward.repeat(count) }),
        (e) => ({ no: e })), [AWKWARD, n]);
      await answer(await native.next(), true, JSON.stringify({ b64: AWKWARD.repeat(n) }));
      assert.deepEqual(await out, { ok: true });
      if (form === 'webview2') assert.equal(native.posted, 4);
    },
  },
  {
    name: 'arguments that cannot be sent reject the call and nothing is posted; lone surrogates become U+FFFD',
    async run({ page, native, answer }) {
      const out = await settle(page, () => Promise.all([
        window.__SHELL__.core.invoke('x', { n: 1n }).then(() => 'sent', (e) => typeof e),
        window.__SHELL__.core.invoke('x', (() => { const o = {}; o.o = o; return o; })()).then(() => 'sent', (e) => typeof e),
      ]));
      assert.deepEqual(out, ['string', 'string']);
      const next = settle(page, () => window.__SHELL__.core.invoke('info', { s: 'a\ud800b\udc00c\ud83c\udfc0' })
        .then((v) => ({ ok: v })));
      const req = await native.next();
      assert.equal(req.cmd, 'info', 'the refused calls posted nothing');
      assert.equal(req.args.s, 'a\ufffdb\ufffdc\u{1F3C0}');
      await answer(req, true, '1');
      assert.deepEqual(await next, { ok: 1 });
      assert.deepEqual(native.dropped, []);
    },
  },
  {
    name: 'events reach the listeners of their name until they unlisten',
    async run({ page, native, answer, emit }) {
      const listening = settle(page, () => {
        window.got = [];
        const on = (e) => window.got.push(e);
        return Promise.all([window.__SHELL__.event.listen('watch-key', on), window.__SHELL__.event.listen('watch-new', on)])
          .then((fns) => { window.unlistenKey = fns[0]; return true; });
      });
      const ids = [];
      for (const name of ['watch-key', 'watch-new']) {
        const req = await native.next();
        assert.equal(req.cmd, 'plugin:event|listen');
        assert.equal(req.args.event, name);
        ids.push(req.args.handler);
        await answer(req, true, JSON.stringify(req.args.handler));
      }
      assert.equal(await listening, true);
      await emit('watch-key', '{"code":"KeyP","down":true}');
      await emit('watch-new', JSON.stringify(AWKWARD));
      await emit('watch-other', '1');
      const unlisten = settle(page, () => window.unlistenKey().then(() => true));
      const req = await native.next();
      assert.deepEqual([req.cmd, req.args], ['plugin:event|unlisten', { event: 'watch-key', eventId: ids[0] }]);
      await answer(req, true, 'null');
      assert.equal(await unlisten, true);
      await emit('watch-key', '{"code":"KeyG","down":true}');
      assert.deepEqual(await page.evaluate(() => window.got), [
        { event: 'watch-key', id: ids[0], payload: { code: 'KeyP', down: true } },
        { event: 'watch-new', id: ids[1], payload: AWKWARD },
      ]);
    },
  },
  {
    name: 'page scripts never see the key, even with the transport and JSON replaced',
    async run({ page, native, answer }) {
      const found = await settle(page, (key) => {
        const leaks = [];
        const seen = new Set();
        const look = (v, where, depth) => {
          if (v === null || depth > 4 || seen.has(v)) return;
          if (typeof v === 'string') { if (v.includes(key)) leaks.push(where); return; }
          if (typeof v !== 'object' && typeof v !== 'function') return;
          seen.add(v);
          if (typeof v === 'function') look(Function.prototype.toString.call(v), where + '()', depth);
          for (const k of Object.getOwnPropertyNames(v)) {
            const d = Object.getOwnPropertyDescriptor(v, k);
            if (d && 'value' in d) look(d.value, where + '.' + k, depth + 1);
          }
        };
        for (const k of Object.getOwnPropertyNames(window)) {
          if (k === 'window' || k === 'self' || k === 'frames' || k === 'parent' || k === 'top' || k === 'globalThis') continue;
          const d = Object.getOwnPropertyDescriptor(window, k);
          if (d && 'value' in d) look(d.value, k, k === '__SHELL__' || k === '__SHELL_INTERNAL__' ? 0 : 3);
        }
        look(document.documentElement.outerHTML, 'document', 0);
        return leaks;
      }, KEY);
      assert.deepEqual(found, []);

      // A page script that replaces everything a request could pass through, for one call.
      const out = settle(page, (key) => {
        const heard = [];
        const hear = (x) => { try { heard.push(String(x)); } catch { heard.push('?'); } };
        const was = { stringify: JSON.stringify, replace: String.prototype.replace, bind: Function.prototype.bind };
        const transport = window.webkit ? window.webkit.messageHandlers.__shell_ipc__ : window.chrome.webview;
        transport.postMessage = hear;
        JSON.stringify = (v) => { hear(v); return '{}'; };
        String.prototype.replace = function () { hear(this); return String(this); };
        Function.prototype.bind = function () { hear(this); return this; };
        Object.defineProperty(Object.prototype, 'key', { set: hear, configurable: true });
        Object.defineProperty(Object.prototype, 'toJSON', { value() { hear(this); return this; }, configurable: true });
        let p;
        try {
          p = window.__SHELL__.core.invoke('info', { s: '\ud800' });
        } finally {
          JSON.stringify = was.stringify;
          String.prototype.replace = was.replace;
          Function.prototype.bind = was.bind;
          delete Object.prototype.key;
          delete Object.prototype.toJSON;
        }
        const frozen = Object.isFrozen(window.__SHELL__) && Object.isFrozen(window.__SHELL__.core);
        try { window.__SHELL__ = null; } catch { /* strict pages throw */ }
        return p.then((v) => ({ v, frozen, kept: !!window.__SHELL__, leaked: heard.some((h) => h.includes(key)), hooked: heard.length > 0 }));
      }, KEY);
      const req = await native.next();
      assert.deepEqual([req.cmd, req.args], ['info', { s: '\ufffd' }]);
      await answer(req, true, '"fine"');
      assert.deepEqual(await out, { v: 'fine', frozen: true, kept: true, leaked: false, hooked: true });
    },
  },
  {
    name: 'messages that are not envelopes are ignored; pieces join in index order, one envelope at a time',
    forms: ['webview2'],
    async run({ page, native }) {
      const out = call(page, 'info');
      const { id } = await native.next();
      const text = JSON.stringify({ s: AWKWARD });
      const half = text.length >> 1;
      await page.evaluate(() => {
        const w = window.chrome.webview;
        for (const data of [{ a: 1 }, 42, null, new ArrayBuffer(4)]) w.dispatchEvent(new MessageEvent('message', { data }));
      });
      await dispatch(page, [
        '', 'a', `a${id}`, `a${id}:1`, `a${id}:2\n1`, `ax${id}:1\n1`, `x${id}:1\n1`, `a${id}:1x\n1`,
        `p9:1:1\na${id}:1\n1`, `p9:0:0\na${id}:1\n1`, `px:0:1\na${id}:1\n1`,
        // A piece of another envelope that never completes, then one holding pieces itself.
        `p7:0:2\na${id}:1\n"lost"`,
        `p8:0:2\np9:0:1\n`, `p8:1:2\na${id}:1\n1`,
        // The answer in two pieces, the second first and the first twice.
        `p10:1:2\n${text.slice(half)}`, `p10:0:2\na${id}:1\n${text.slice(0, half)}`,
        `p10:0:2\na${id}:1\n${text.slice(0, half)}`,
      ]);
      assert.deepEqual(await out, { ok: { s: AWKWARD } });
      assert.deepEqual(native.dropped, []);
    },
  },
  {
    name: 'the bridge is placed only in the top frame of the application origin',
    forms: ['webview2'],
    async run({ context }) {
      const page = await context.newPage();
      await page.goto(ORIGIN + '/frames.html', { waitUntil: 'load' });
      const kinds = await Promise.all(page.frames().map(async (f) => [f.url(), await f.evaluate(() => typeof window.__SHELL__)]));
      assert.deepEqual(new Map(kinds), new Map([[ORIGIN + '/frames.html', 'object'], [ORIGIN + '/index.html', 'undefined'],
        [FOREIGN + '/index.html', 'undefined']]));
      await page.goto(FOREIGN + '/index.html', { waitUntil: 'load' });
      assert.equal(await page.evaluate(() => typeof window.__SHELL__), 'undefined');
    },
  },
];

test('the WebView2 form differs from what the test runs only in its origin', () => {
  assert.equal(tool(['script', 'webview2', KEY]),
    scripts.webview2.replace(JSON.stringify(ORIGIN), JSON.stringify('qel://localhost')));
});

for (const form of Object.keys(FORMS)) {
  test(`bridge, ${form} form`, async (t) => {
    for (const c of CASES) {
      if (c.forms && !c.forms.includes(form)) continue;
      await t.test(c.name, { timeout: 60000 }, async () => {
        const opened = await open(form);
        try {
          await c.run(opened);
        } finally {
          await opened.context.close();
        }
      });
    }
  });
}
