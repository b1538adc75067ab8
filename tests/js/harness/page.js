'use strict';
// Page harness: loads a page of ui/ with its scripts in jsdom, behind a scripted bridge.
//
//   const { loadPage, fail, deferred } = require('./harness/page');
//   const page = await loadPage('index.html', {
//     answers: {                        // command name -> answer
//       info: { version: '0.1.13', ... },          // a value: answered (as a JSON copy) on every call
//       set_autostart: (args, n) => args.on,       // a function of the arguments and the call count (1, 2, ...)
//       find_zips: fail('읽지 못했습니다.'),          // a rejection with this value
//       account_state: d = deferred(),             // stays pending until d.resolve(v) / d.reject(e)
//     },
//     storage: { 'qel.helper.auto': '0' },  // initial local storage; 'throwing': every access throws;
//                                           // 'full': reads work, writes throw
//     scripts: { 'account.js': false,       // false: the script is missing (load error, skipped)
//                'drive.js': 'window.QelDriveTab = {...}' },  // text: served in place of the file
//     dialog: (opts) => '/picked/path',     // answer of __SHELL__.dialog.open (default null = cancelled)
//     files: { 'statdb.json': '{}' },       // bodies for window.fetch in place of files of ui/
//     now: Date.UTC(2026, 0, 1),            // start of the fake clock (ms since 1970)
//     before: (window) => {},               // runs before the first script of the page
//     html: '<body><script src="replay-core.js"></script>',  // markup in place of the page's file
//   });                                     // (scripts still come from ui/): loads modules alone
//
// A command without a scripted answer rejects with "no scripted answer for <name>".
// The page object:
//   page.window, page.document, page.$(id)
//   page.calls                 every bridge call in order: { cmd, args } (args copied at call time)
//   page.callsOf(cmd)          the args of every call of one command
//   page.answers               the answer table, may be changed between steps
//   page.dialogs               the options of every dialog.open call
//   page.emit(event, payload)  sends an event to the page's event.listen handlers
//   page.storage               the fake local storage's Map (null for 'throwing')
//   page.storedElsewhere(k, v) another page of the origin stores v under k (null removes):
//                              the map changes and this page gets the storage event
//   page.errors                script errors and uncaught exceptions seen so far
//   await page.settle()        lets every pending promise chain run
//   await page.advance(ms)     moves the fake clock, firing due timers in order, settling after each
//   page.timers()              the pending timers: [{ id, at, every }]
//   page.click(id)             a click on the element with that id
//   page.change(id, value)     sets a checkbox (boolean) or a field (text) and fires input and change
//   page.close()
// Every bridge answer is asynchronous, as in the real shell, and arrives as a fresh JSON copy made
// in the page's realm.
const fs = require('node:fs');
const path = require('node:path');
const { JSDOM, ResourceLoader, VirtualConsole } = require('jsdom');

const UI = path.resolve(__dirname, '../../../ui');
const ORIGIN = 'http://qel.localhost';

const FAIL = Symbol('fail');
function fail(reason) { return { [FAIL]: true, reason }; }

function deferred() {
  const d = { waiting: [] };
  d.resolve = (v) => { for (const w of d.waiting.splice(0)) w.resolve(v); };
  d.reject = (e) => { for (const w of d.waiting.splice(0)) w.reject(e); };
  return d;
}

function uiPath(url) {
  const u = new URL(url);
  if (u.origin !== ORIGIN) return null;
  const rel = decodeURIComponent(u.pathname).replace(/^\/+/, '') || 'index.html';
  const full = path.resolve(UI, rel);
  return full.startsWith(UI + path.sep) ? { rel, full } : null;
}

class UiLoader extends ResourceLoader {
  constructor(scripts, errors) {
    super();
    this.scripts = scripts;
    this.errors = errors;
  }

  fetch(url) {
    const p = uiPath(url);
    if (!p) return Promise.reject(new Error('outside the application origin: ' + url));
    if (Object.prototype.hasOwnProperty.call(this.scripts, p.rel)) {
      const o = this.scripts[p.rel];
      if (o === false) return Promise.reject(new Error('missing: ' + p.rel));
      return Promise.resolve(Buffer.from(String(o)));
    }
    // Font stylesheets are of no use without fonts; skip parsing them.
    if (p.rel.startsWith('fonts/')) return Promise.resolve(Buffer.alloc(0));
    try {
      return Promise.resolve(fs.readFileSync(p.full));
    } catch (e) {
      return Promise.reject(new Error('missing: ' + p.rel));
    }
  }
}

class FakeStorage {
  constructor(init, full) {
    this.map = new Map(Object.entries(init || {}).map(([k, v]) => [k, String(v)]));
    this.full = full;
  }
  get length() { return this.map.size; }
  key(i) { return [...this.map.keys()][i] ?? null; }
  getItem(k) { k = String(k); return this.map.has(k) ? this.map.get(k) : null; }
  setItem(k, v) {
    if (this.full) throw new Error('QuotaExceededError');
    this.map.set(String(k), String(v));
  }
  removeItem(k) {
    if (this.full) throw new Error('QuotaExceededError');
    this.map.delete(String(k));
  }
  clear() { this.map.clear(); }
}

function installClock(window, start) {
  const clock = { now: start, seq: 0, timers: new Map() };
  const add = (fn, ms, every, args) => {
    const id = ++clock.seq;
    const delay = Math.max(0, Number(ms) || 0);
    clock.timers.set(id, { id, fn, at: clock.now + delay, every: every ? Math.max(1, delay) : 0, args });
    return id;
  };
  window.setTimeout = (fn, ms, ...args) => add(fn, ms, false, args);
  window.setInterval = (fn, ms, ...args) => add(fn, ms, true, args);
  window.clearTimeout = window.clearInterval = (id) => { clock.timers.delete(id); };
  const RealDate = window.Date;
  class FakeDate extends RealDate {
    constructor(...a) { if (a.length === 0) super(clock.now); else super(...a); }
    static now() { return clock.now; }
  }
  window.Date = FakeDate;
  // Runs the earliest timer due at or before `until`; false when there is none.
  clock.step = (until) => {
    let next = null;
    for (const t of clock.timers.values()) if (t.at <= until && (!next || t.at < next.at)) next = t;
    if (!next) return false;
    clock.now = next.at;
    if (next.every) next.at += next.every; else clock.timers.delete(next.id);
    if (typeof next.fn === 'function') next.fn.apply(window, next.args);
    return true;
  };
  return clock;
}

async function settle() {
  for (let i = 0; i < 20; i++) await new Promise((r) => setImmediate(r));
}

async function loadPage(page, opts = {}) {
  const answers = { ...(opts.answers || {}) };
  const calls = [];
  const dialogs = [];
  const listeners = new Map();
  const errors = [];
  const counts = new Map();
  const files = opts.files || {};
  let storage = null;
  let clock = null;

  const vc = new VirtualConsole();
  vc.on('jsdomError', (e) => errors.push(e));
  const html = opts.html ?? fs.readFileSync(path.join(UI, page), 'utf8');

  const dom = new JSDOM(html, {
    url: ORIGIN + '/' + page,
    runScripts: 'dangerously',
    resources: new UiLoader(opts.scripts || {}, errors),
    pretendToBeVisual: true,
    virtualConsole: vc,
    beforeParse(window) {
      const W = window;
      const copy = (v) => (v === undefined ? undefined : W.JSON.parse(JSON.stringify(v)));
      const answer = (cmd, args) => new W.Promise((resolve, reject) => {
        const n = (counts.get(cmd) || 0) + 1;
        counts.set(cmd, n);
        if (!Object.prototype.hasOwnProperty.call(answers, cmd)) {
          reject('no scripted answer for ' + cmd);
          return;
        }
        let a = answers[cmd];
        if (a && a.waiting) { a.waiting.push({ resolve: (v) => resolve(copy(v)), reject }); return; }
        if (typeof a === 'function') {
          try { a = a(args, n); } catch (e) { reject(e); return; }
        }
        Promise.resolve(a).then((v) => {
          if (v && v[FAIL]) reject(v.reason); else resolve(copy(v === undefined ? null : v));
        }, reject);
      });
      W.__SHELL__ = {
        core: {
          invoke(cmd, args) {
            const a = args === undefined ? {} : JSON.parse(JSON.stringify(args));
            calls.push({ cmd, args: a });
            return answer(cmd, a);
          },
        },
        event: {
          listen(name, handler) {
            if (!listeners.has(name)) listeners.set(name, []);
            listeners.get(name).push(handler);
            return W.Promise.resolve(() => {
              const l = listeners.get(name);
              const i = l.indexOf(handler);
              if (i >= 0) l.splice(i, 1);
            });
          },
        },
        dialog: {
          open(o) {
            dialogs.push(o === undefined ? undefined : JSON.parse(JSON.stringify(o)));
            const d = opts.dialog;
            return new W.Promise((resolve, reject) => {
              try { Promise.resolve(typeof d === 'function' ? d(o) : (d ?? null)).then(resolve, reject); } catch (e) { reject(e); }
            });
          },
        },
      };
      if (opts.storage === 'throwing') {
        Object.defineProperty(W, 'localStorage', {
          configurable: true,
          get() { throw new W.DOMException('The operation is insecure.', 'SecurityError'); },
        });
      } else {
        const fake = new FakeStorage(opts.storage === 'full' ? {} : opts.storage, opts.storage === 'full');
        storage = fake.map;
        Object.defineProperty(W, 'localStorage', { configurable: true, get() { return fake; } });
      }
      W.fetch = (url) => new W.Promise((resolve, reject) => {
        const p = uiPath(new URL(String(url), W.location.href).href);
        let body = null;
        if (p && Object.prototype.hasOwnProperty.call(files, p.rel)) body = Buffer.from(String(files[p.rel]));
        else if (p) { try { body = fs.readFileSync(p.full); } catch (e) { body = null; } }
        if (!p) { reject(new W.TypeError('Failed to fetch')); return; }
        const ok = body !== null;
        const data = body || Buffer.alloc(0);
        resolve({
          ok, status: ok ? 200 : 404,
          text: () => W.Promise.resolve(data.toString('utf8')),
          json: () => W.Promise.resolve().then(() => W.JSON.parse(data.toString('utf8'))),
          arrayBuffer: () => W.Promise.resolve(new Uint8Array(data).buffer),
        });
      });
      W.addEventListener('error', (e) => errors.push(e.error || e.message));
      clock = installClock(W, opts.now ?? Date.UTC(2026, 0, 1, 12, 0, 0));
      if (opts.before) opts.before(W);
    },
  });

  const { window } = dom;
  await new Promise((resolve) => {
    if (window.document.readyState === 'complete') resolve();
    else window.addEventListener('load', () => resolve());
  });
  await settle();

  return {
    window,
    document: window.document,
    $: (id) => window.document.getElementById(id),
    calls,
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    answers,
    dialogs,
    errors,
    storage,
    emit(event, payload) {
      for (const h of [...(listeners.get(event) || [])]) h({ event, payload: JSON.parse(JSON.stringify(payload ?? null)) });
    },
    storedElsewhere(key, value) {
      if (!storage) throw new Error('no storage to write to');
      const oldValue = storage.has(key) ? storage.get(key) : null;
      if (value === null) storage.delete(key); else storage.set(key, String(value));
      window.dispatchEvent(new window.StorageEvent('storage', {
        key, oldValue, newValue: value === null ? null : String(value), url: window.location.href,
      }));
    },
    settle,
    async advance(ms) {
      const until = clock.now + ms;
      while (clock.step(until)) await settle();
      clock.now = until;
      await settle();
    },
    timers: () => [...clock.timers.values()].map(({ id, at, every }) => ({ id, at, every })),
    click(id) {
      const el = window.document.getElementById(id);
      if (!el) throw new Error('no element #' + id);
      el.click();
    },
    change(id, value) {
      const el = window.document.getElementById(id);
      if (!el) throw new Error('no element #' + id);
      if (typeof value === 'boolean') el.checked = value; else el.value = value;
      el.dispatchEvent(new window.Event('input', { bubbles: true }));
      el.dispatchEvent(new window.Event('change', { bubbles: true }));
    },
    close() { window.close(); },
  };
}

module.exports = { loadPage, fail, deferred, settle, UI };
