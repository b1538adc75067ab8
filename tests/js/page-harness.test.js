'use strict';
// The page harness itself: later page tests rely on its clock, bridge and storage behaving
// like the real ones.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fail, deferred } = require('./harness/page');

const PROBE = `
  window.log = [];
  setTimeout(() => log.push('t50@' + Date.now()), 50);
  const id = setInterval(() => { log.push('i30@' + Date.now()); if (log.length > 4) clearInterval(id); }, 30);
  window.ask = (cmd, args) => __SHELL__.core.invoke(cmd, args).then((v) => ({ ok: v }), (e) => ({ err: e }));
  window.read = () => { try { return localStorage.getItem('k'); } catch (e) { return 'threw'; } };
  window.write = (v) => { try { localStorage.setItem('k', v); return 'ok'; } catch (e) { return 'threw'; } };
  __SHELL__.event.listen('watch-key', (e) => log.push('key:' + e.payload));
  addEventListener('storage', (e) => log.push('storage:' + e.key + '=' + e.newValue + ':' + localStorage.getItem(e.key)));
`;

async function probe(opts) {
  return loadPage('probe.html', { html: '<body><script src="probe.js"></script>', scripts: { 'probe.js': PROBE }, ...opts });
}

test('fake timers fire in time order on advance, intervals repeat until cleared, Date follows', async () => {
  const page = await probe({ now: 1000 });
  assert.deepEqual([...page.window.log], []);
  await page.advance(100);
  assert.deepEqual([...page.window.log], ['i30@1030', 't50@1050', 'i30@1060', 'i30@1090']);
  await page.advance(100);
  assert.deepEqual([...page.window.log], ['i30@1030', 't50@1050', 'i30@1060', 'i30@1090', 'i30@1120']);
  assert.deepEqual(page.timers(), []);
  assert.equal(new page.window.Date().getTime(), 1200);
  page.emit('watch-key', 'goal');
  assert.equal(page.window.log.at(-1), 'key:goal');
  assert.deepEqual(page.errors, []);
});

test('the bridge answers from the table, records calls, rejects unscripted commands', async () => {
  const d = deferred();
  const page = await probe({ answers: { a: { x: [1] }, b: (args, n) => args.v * n, c: fail('안 됩니다.'), d } });
  const w = page.window;
  const results = await Promise.all([w.ask('a'), w.ask('b', { v: 2 }), w.ask('b', { v: 2 }), w.ask('c'), w.ask('zz')]);
  assert.deepEqual(JSON.parse(JSON.stringify(results)),
    [{ ok: { x: [1] } }, { ok: 2 }, { ok: 4 }, { err: '안 됩니다.' }, { err: 'no scripted answer for zz' }]);
  const late = w.ask('d');
  await page.settle();
  d.resolve('later');
  assert.deepEqual(JSON.parse(JSON.stringify(await late)), { ok: 'later' });
  assert.deepEqual(page.calls.map((c) => c.cmd), ['a', 'b', 'b', 'c', 'zz', 'd']);
  assert.deepEqual(page.callsOf('b'), [{ v: 2 }, { v: 2 }]);
  // Answers are copies made in the page: changing one changes neither the table nor the next.
  const first = await w.ask('a');
  first.ok.x.push(2);
  assert.deepEqual(JSON.parse(JSON.stringify((await w.ask('a')).ok)), { x: [1] });
  assert.equal(Array.isArray(first.ok.x), true);
  assert.equal(first.ok.x instanceof w.Array, true);
});

test('local storage: initial values, throwing access, failing writes', async () => {
  const cases = [
    // [storage option, read before, write result, read after]
    [{ k: 'v' }, 'v', 'ok', 'w'],
    ['throwing', 'threw', 'threw', 'threw'],
    ['full', null, 'threw', null],
  ];
  for (const [storage, before, wrote, after] of cases) {
    const page = await probe({ storage });
    assert.equal(page.window.read(), before, String(storage));
    assert.equal(page.window.write('w'), wrote, String(storage));
    assert.equal(page.window.read(), after, String(storage));
  }
  const page = await probe({ storage: { 'qel.watch.parts': '{}' } });
  page.storedElsewhere('qel.watch.parts', '{"court":false}');
  assert.equal(page.window.log.at(-1), 'storage:qel.watch.parts={"court":false}:{"court":false}');
});
