'use strict';
// Record stream framing: where the stream starts, the record walks, and the two field encodings.
const test = require('node:test');
const assert = require('node:assert/strict');
const R = require('../../ui/replay-play-core.js');
const S = require('../gen/stream-gen.js');

const I = R.internals;
const hex = (n) => (n === null ? 'none' : '0x' + n.toString(16));

// Plain records of one body byte each (13 bytes apiece), stamps rising.
function plainChain(count) {
  const msgs = [];
  for (let i = 0; i < count; i++) msgs.push(S.raw(0x77, 1000 + i, [i & 0xff]));
  return S.stream(msgs, { bundleBytes: 0 });
}
const junk = (n) => new Uint8Array(n).fill(0xff);

// Each case: the file, the stream start, whether the chain from that start walks to the end,
// and how many messages come out.
const CASES = [
  (() => { const v = S.variants.passA(); return { name: 'pass-A bundle at 0x4f00', bytes: v.bytes, start: 0x4f00, walks: true, msgs: 11 }; })(),
  (() => { const v = S.variants.noBundle(); return { name: 'plain records only (pass B)', bytes: v.bytes, start: 0x4400, walks: true, msgs: 11 }; })(),
  (() => {
    const v = S.variants.newer();
    return { name: 'false pass-A bundle, real bundle at 0x3000', bytes: v.bytes, start: 0x3000, walks: true, msgs: 12, old: 0x4f00 };
  })(),
  { name: 'no candidate at all', bytes: S.file(new Uint8Array(0), { at: 0x9000 }), start: null, walks: false, msgs: 0 },
  { name: 'under 12 bytes', bytes: new Uint8Array(11), start: null, walks: false, msgs: 0 },
  (() => {
    const v = S.variants.brokenTail();
    return { name: 'no chain walks to the end: the first search is used', bytes: v.bytes, start: 0x4f00, walks: false, msgs: 11 };
  })(),
  { name: 'exactly 2,000 records, then junk', bytes: S.file(S.concat([plainChain(2000), junk(40)]), { at: 0x4400 }),
    start: 0x4400, walks: true, msgs: 2000 },
  { name: '1,999 records, then junk', bytes: S.file(S.concat([plainChain(1999), junk(40)]), { at: 0x4400 }),
    start: 0x4400, walks: false, msgs: 1999 },
  ...[1, 5, 12].map((n) => ({ name: `${n} trailing bytes`, bytes: S.file(S.concat([plainChain(3), junk(n)]), { at: 0x4400 }),
    start: 0x4400, walks: true, msgs: 3 })),
  { name: '13 trailing bytes', bytes: S.file(S.concat([plainChain(3), junk(13)]), { at: 0x4400 }),
    start: 0x4400, walks: false, msgs: 3 },
  (() => {
    const v = S.variants.truncated(undefined, 20);
    return { name: 'truncated last record', bytes: v.bytes, start: 0x4400, walks: false, msgs: 11 };
  })(),
];

test('stream start, chain walk and message count, also as a view at an odd offset', () => {
  for (const c of CASES) {
    for (const [how, bytes] of [['plain', c.bytes], ['view', S.inLargerBuffer(c.bytes, 13, 31)]]) {
      const label = `${c.name} (${how})`;
      assert.equal(hex(I.find_stream_start(bytes)), hex(c.start), label);
      if (c.old !== undefined) assert.equal(hex(I.find_stream_start_old(bytes)), hex(c.old), label);
      if (c.start !== null) assert.equal(I.walksToEnd(bytes, c.start), c.walks, label);
      assert.equal(I.all_msgs(bytes).length, c.msgs, label);
    }
  }
});

test('chain walk: one whole record is not enough, two are', () => {
  const one = S.file(plainChain(1), { at: 0x4400 });
  const two = S.file(plainChain(2), { at: 0x4400 });
  assert.equal(I.walksToEnd(one, 0x4400), false);
  assert.equal(I.walksToEnd(two, 0x4400), true);
  assert.equal(I.walksToEnd(new Uint8Array(11), 0), false);
});

test('the last outer record runs past the end: delivered with the bytes that remain, and last', () => {
  const msgs = S.sampleMessages();
  for (const bytes of [S.variants.truncated(msgs, 20).bytes, S.inLargerBuffer(S.variants.truncated(msgs, 20).bytes)]) {
    const recs = I.records(bytes);
    const last = recs[recs.length - 1];
    assert.equal(recs.length, msgs.length);
    assert.equal(last[1], 21, 'declared length kept');
    assert.equal(last[3].length, 1, 'only the byte that exists');
    assert.equal(last[3].buffer, bytes.buffer, 'a view, not a copy');
  }
});

test('inner type 0 or length 0x8000 ends a bundle; the outer walk goes on after it', () => {
  const a = S.act('dr', 10, { pl: 1 }), b = S.act('dr', 20, { pl: 2 }), after = S.act('dr', 30, { pl: 3 });
  const enders = {
    'type 0': S.record(0, 15, new Uint8Array(4)),
    'length 0x8000': S.record(0x03f4, 15, new Uint8Array(0), 0x8000),
    'type 0x10000': S.record(0x10000, 15, new Uint8Array(4)),
  };
  for (const [name, ender] of Object.entries(enders)) {
    const bundle = S.bundle(10, [a], { tail: S.concat([ender, S.frame(b)]) });
    // past the first search's windows, behind a first bundle that the validated scan accepts
    const padding = S.bundle(0, [], { tail: new Uint8Array(0x1100) });
    const file = S.file(S.concat([padding, bundle, S.frame(after)]), { at: 0x9000 });
    for (const bytes of [file, S.inLargerBuffer(file, 3, 17)]) {
      assert.equal(I.find_stream_start(bytes), 0x9000, name);
      const got = I.all_msgs(bytes).map((m) => [m[0], m[2]]);
      assert.deepEqual(got, [[0x03f4, 10], [0x03f4, 30]], name);
    }
  }
});

test('bundle bodies shorter than 27 bytes hold no message; the first inner header is at 27', () => {
  const m = S.act('dr', 10, { pl: 1 });
  for (let len = 15; len <= 27; len++) {
    const body = new Uint8Array(len);
    if (len === 27) body.set(S.frame(m).subarray(0, 12), 15); // a header with its body missing
    assert.equal(I.chain(body).length, len === 27 ? 1 : 0, `body of ${len}`);
  }
  const full = S.bundle(5, [m]);
  const inner = I.chain(full.subarray(12));
  assert.equal(inner.length, 1);
  assert.equal(inner[0][3].byteOffset - full.byteOffset, 27 + 12, 'body right after the header at 27');
  assert.equal(I.chain(full.subarray(12), 27).length, 0, 'explicit start offset');
});

test('h16 decodes the worked patterns and the extremes', () => {
  const table = [
    [0x3800, 1.0], [0x3c00, 1.5], [0x5280, 10.5], [0xd280, -10.5], [0x0800, 0.015625],
    [0x0001, Math.pow(2, -17)], [0x7fff, 511.875], [0xffff, -511.875], [0x0000, 0], [0x07ff, 2047 / 2048 / 64],
    [0x7800, 256], [0x8001, -Math.pow(2, -17)],
  ];
  for (const [p, v] of table) assert.equal(I.h16(p), v, hex(p));
  for (let p = 0; p <= 0xffff; p++) assert.ok(Number.isFinite(I.h16(p)), hex(p));
});

test('clk: 36000 is a value, anything above is none', () => {
  assert.equal(I.clk(0), 0);
  assert.equal(I.clk(36000), 36000);
  assert.equal(I.clk(36001), null);
  assert.equal(I.clk(0xffffffff), null);
});
