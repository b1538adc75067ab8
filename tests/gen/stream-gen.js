'use strict';
/*
 * Record-stream generator for tests and benchmarks. Builds the bytes of a replay's record stream
 * from the file format alone (it shares no code with the reader it tests).
 *
 *   record:  type u32, body length u32, stamp u32 (game ms), then the body. Little-endian.
 *   bundle:  a record of type 0 whose body holds 15 unread bytes, then a chain of records.
 *   message: a plain record or a record inside a bundle; bytes 0–4 of every body are unread,
 *            byte 5 names the player where the type has one.
 *
 *   const S = require('./stream-gen');
 *   const msgs = [S.pos(100, { pl: 1, x: 10.5, z: -3 }), S.shot(200, { pl: 1, kind: 44, x: 6, z: 0, hold: 0.4 })];
 *   const stream = S.stream(msgs, { bundleBytes: 0x2000 });   // bundles of messages
 *   const file = S.file(stream, { at: 0x4f00 });                // a minimal file around it
 *
 * Each message builder answers [type, stamp, body, declared length or undefined]; `f.size` cuts
 * or extends the body, `f.len` declares another length than the body's. `record` frames one
 * message, `bundle` and `padded` frame a list. `variants` builds whole files of the stream
 * layouts the reader must cope with, `match` a seeded match of any length. For a header with a
 * roster, hand the stream to replay-gen.js.
 */

const T = Object.freeze({
  POS: 0x03e9, SHOT: 0x03ef, BLOCK: 0x03f0, ROLLS: 0x19ca, HALF: 0x05f3, EMBLEM: 0x051b,
  CLOCKS: 0x19cc, SHOT_CLOCK: 0x19cd, BOARD: 0x064e,
});

// Ball-flow actions: name → [message type, action code at byte 6].
const ACTS = Object.freeze({
  po: [0x03eb, 9], pi: [0x03ec, 7], rb: [0x03f3, 16], st: [0x03f1, 21], ca: [0x03f5, 23],
  to: [0x03f9, 17], dr: [0x03f4, 25], cr: [0x03fb, 27], bd: [0x0401, 31], pv: [0x0403, 33],
  rs: [0x05e5, 0], dn: [0x0404, 34],
});

// ---- bytes ----------------------------------------------------------------------------------

function concat(parts) {
  let n = 0;
  for (const p of parts) n += p.length;
  const out = new Uint8Array(n);
  let o = 0;
  for (const p of parts) { out.set(p, o); o += p.length; }
  return out;
}

// A body whose unread head is filled with a marker: at least `natural` bytes to write the fields
// into, cut or zero-extended to `size` (f.size) by `msg`.
function body(natural, size) {
  const b = new Uint8Array(Math.max(natural, size || 0));
  b.fill(0xa5, 0, 5);
  return { b, dv: new DataView(b.buffer) };
}

function msg(type, stamp, b, f, natural) {
  const size = f && f.size !== undefined ? f.size : natural;
  return [type, stamp, b.slice(0, size), f ? f.len : undefined];
}

// Nearest 16-bit position float: sign bit 15, exponent bits 11–14 (value (1 + m/2048)·2^(e−7)),
// exponent 0 for magnitudes below 2^-6 (value m/2048 · 2^-6). Magnitudes past the largest
// pattern give 0x7fff.
function h16(v) {
  const sign = v < 0 || Object.is(v, -0) ? 0x8000 : 0;
  const a = Math.abs(v);
  if (a < Math.pow(2, -6)) {
    const m = Math.round(a / Math.pow(2, -6) * 2048);
    return sign | (m >= 2048 ? 0x0800 : m); // rounds up into the first normal pattern
  }
  let e = Math.floor(Math.log2(a)) + 7;
  if (e > 15) return sign | 0x7fff;
  let m = Math.round((a / Math.pow(2, e - 7) - 1) * 2048);
  if (m >= 2048) { m = 0; e++; }
  if (e > 15) return sign | 0x7fff;
  return sign | (e << 11) | m;
}

// ---- records --------------------------------------------------------------------------------

// One record: the declared length is the body's unless `len` says otherwise (a record that
// claims more bytes than follow it).
function record(type, stamp, b, len) {
  const out = new Uint8Array(12 + b.length);
  const dv = new DataView(out.buffer);
  dv.setUint32(0, type >>> 0, true);
  dv.setUint32(4, (len === undefined ? b.length : len) >>> 0, true);
  dv.setUint32(8, stamp >>> 0, true);
  out.set(b, 12);
  return out;
}

const frame = (m) => record(m[0], m[1], m[2], m[3]);

// A bundle of messages; `tail` bytes are appended after the chain (an end marker or filler).
function bundle(stamp, msgs, opts) {
  const o = opts || {};
  const head = new Uint8Array(15).fill(0x5a);
  const parts = [head, ...msgs.map(frame)];
  if (o.tail) parts.push(Uint8Array.from(o.tail));
  return record(0, stamp, concat(parts), o.len);
}

// ---- messages -------------------------------------------------------------------------------
// Each answers [type, stamp, body] (and a declared length when `len` is given).

function pos(stamp, f) {
  const { b, dv } = body(21, f.size);
  b[5] = f.pl; b[6] = f.moving ? 2 : (f.state || 0);
  const raw = f.raw || {};
  dv.setUint16(11, raw.heading !== undefined ? raw.heading : h16(f.heading || 0), true);
  dv.setUint16(13, raw.x !== undefined ? raw.x : h16(f.x || 0), true);
  dv.setUint16(15, raw.z !== undefined ? raw.z : h16(f.z || 0), true);
  return msg(T.POS, stamp, b, f, 21);
}

// A shot record. size 53 (default) puts the random draw at 44/48, 50 to 52 at 41/45; shorter
// bodies carry none.
function shot(stamp, f) {
  const size = f.size === undefined ? 53 : f.size;
  const { b, dv } = body(53, size);
  b[5] = f.pl; b[6] = f.st === undefined ? 11 : f.st;
  dv.setUint32(7, f.kind || 0, true);
  dv.setFloat32(11, f.x === undefined ? 10.5 : f.x, true);
  dv.setFloat32(15, f.z || 0, true);
  dv.setFloat32(19, f.hold === undefined ? 0.5 : f.hold, true);
  const at = size >= 53 ? 44 : size >= 50 ? 41 : -1;
  if (at >= 0) {
    dv.setFloat32(at, f.roll === undefined ? 50 : f.roll, true);
    dv.setUint32(at + 4, f.tag === undefined ? 0 : f.tag, true);
  }
  return msg(T.SHOT, stamp, b, f, 53);
}

function block(stamp, f) {
  const { b, dv } = body(84, f.size);
  b[5] = f.pl; b[6] = f.target || 0; b[13] = f.success ? 4 : (f.outcome || 1);
  const land = f.land || [10, 1], off = f.takeoff || [9, 1];
  dv.setFloat32(16, land[0], true); dv.setFloat32(20, land[1], true);
  dv.setFloat32(73, off[0], true); dv.setFloat32(77, off[1], true);
  return msg(T.BLOCK, stamp, b, f, 84);
}

function rolls(stamp, f) {
  const vals = f.vals || [];
  const { b, dv } = body(21 + 8 * vals.length, f.size);
  dv.setUint32(5, f.game || 0, true);
  vals.forEach((v, i) => {
    dv.setFloat32(21 + 8 * i, v[0], true);
    dv.setUint32(25 + 8 * i, v[1], true);
  });
  return msg(T.ROLLS, stamp, b, f, 21 + 8 * vals.length);
}

function half(stamp, f) {
  const { b, dv } = body(15, f.size);
  b[5] = f.pl;
  dv.setFloat32(6, f.p === undefined ? 50 : f.p, true);
  dv.setFloat32(10, f.roll || 0, true);
  b[14] = f.flag || 0;
  return msg(T.HALF, stamp, b, f, 15);
}

function emblem(stamp, f) {
  const { b } = body(7, f.size);
  b[5] = f.pl; b[6] = f.id;
  return msg(T.EMBLEM, stamp, b, f, 7);
}

const NO_CLOCK = 0xffffffff;

function clocks(stamp, f) {
  const { b, dv } = body(13, f.size);
  dv.setUint32(5, f.game === undefined ? NO_CLOCK : f.game, true);
  dv.setUint32(9, f.shot === undefined ? NO_CLOCK : f.shot, true);
  return msg(T.CLOCKS, stamp, b, f, 13);
}

function shotClock(stamp, f) {
  const { b, dv } = body(9, f.size);
  dv.setUint32(5, f.shot === undefined ? NO_CLOCK : f.shot, true);
  return msg(T.SHOT_CLOCK, stamp, b, f, 9);
}

// A scoreboard: int32 values from offset 5; value 2 is the row count, rows of nine values from
// value 3, each [player, points, seven unread values]. `count` overrides the row count;
// `rowsPresent` cuts the body after that many rows.
function board(stamp, f) {
  const rows = f.rows || [];
  const present = f.rowsPresent === undefined ? rows.length : f.rowsPresent;
  const natural = 5 + 4 * (3 + 9 * present);
  const { b, dv } = body(natural, f.size);
  const put = (k, v) => { if (5 + 4 * k + 4 <= natural) dv.setInt32(5 + 4 * k, v, true); };
  put(0, 7); put(1, 1);
  put(2, f.count === undefined ? rows.length : f.count);
  rows.forEach((r, j) => {
    put(3 + 9 * j, r[0]);
    put(4 + 9 * j, r[1]);
    for (let k = 2; k < 9; k++) put(3 + 9 * j + k, 1000 + k);
  });
  return msg(T.BOARD, stamp, b, f, natural);
}

// A ball-flow action. `extra` is the u32 at 7; for a thrown pass `recv` is the byte at 11.
function act(name, stamp, f) {
  const row = ACTS[name];
  if (!row) throw new Error(`unknown action ${name}`);
  const o = f || {};
  const { b, dv } = body(15, o.size);
  b[5] = o.pl || 0;
  b[6] = o.code === undefined ? row[1] : o.code;
  dv.setUint32(7, o.extra || 0, true);
  if (name === 'po') b[11] = o.recv || 0;
  return msg(row[0], stamp, b, o, 15);
}

// Any record type, for unknown types and filler.
function raw(type, stamp, b, len) { return [type, stamp, Uint8Array.from(b), len]; }

// ---- streams and files ----------------------------------------------------------------------

/*
 * The stream of a list of messages. opts.bundleBytes: pack consecutive messages into bundles of
 * at most that many body bytes (default 0xf000); 0 writes every message as a plain record.
 * opts.firstBundleLen: pad the first bundle to exactly this declared and real body length, as
 * the newer game versions do with 0x10000.
 */
function stream(msgs, opts) {
  const o = opts || {};
  const limit = o.bundleBytes === undefined ? 0xf000 : o.bundleBytes;
  if (!limit) return concat(msgs.map(frame));
  const out = [];
  let cur = [], size = 15, first = true;
  const flush = () => {
    if (!cur.length) return;
    let tail;
    if (first && o.firstBundleLen) {
      const pad = o.firstBundleLen - size;
      if (pad < 0) throw new Error('first bundle too full');
      tail = new Uint8Array(pad); // a zero inner header ends the chain; the rest is filler
    }
    out.push(bundle(cur[0][1], cur, { tail }));
    cur = []; size = 15; first = false;
  };
  for (const m of msgs) {
    const n = 12 + m[2].length;
    const cap = first && o.firstBundleLen ? o.firstBundleLen - 12 : limit;
    if (cur.length && size + n > cap) flush();
    cur.push(m); size += n;
  }
  flush();
  return concat(out);
}

/*
 * A minimal file around a stream: zero bytes with "Replay" at 0x0c and the version float at 0,
 * the stream at `at`, then `tail` bytes. For a header with a roster, use replay-gen.js.
 */
function file(streamBytes, opts) {
  const o = opts || {};
  const at = o.at === undefined ? 0x4f00 : o.at;
  const tail = o.tail ? Uint8Array.from(o.tail) : new Uint8Array(0);
  const out = new Uint8Array(at + streamBytes.length + tail.length);
  new DataView(out.buffer).setFloat32(0, o.version === undefined ? 104 : o.version, true);
  out.set([0x52, 0x65, 0x70, 0x6c, 0x61, 0x79], 0x0c);
  out.set(streamBytes, at);
  out.set(tail, at + streamBytes.length);
  return out;
}

// The same bytes as a view at an odd offset of a larger buffer, with junk on both sides.
function inLargerBuffer(bytes, before, after) {
  const pre = before === undefined ? 7 : before, post = after === undefined ? 29 : after;
  const buf = new Uint8Array(pre + bytes.length + post).fill(0xee);
  buf.set(bytes, pre);
  return new Uint8Array(buf.buffer, pre, bytes.length);
}

// A few messages of every kind, 100 ms apart from `t`.
function sampleMessages(t) {
  const s = t === undefined ? 1000 : t;
  return [
    pos(s, { pl: 1, x: 8, z: 2, moving: true, heading: 1 }),
    pos(s, { pl: 6, x: 12, z: -1 }),
    act('dr', s + 100, { pl: 1 }),
    rolls(s + 150, { game: 600, vals: [[12.5, 2], [80.25, 3]] }),
    shot(s + 200, { pl: 1, kind: 44, x: 6, z: 1, hold: 0 }),
    shot(s + 300, { pl: 1, kind: 44, x: 6, z: 1, hold: 0.45, roll: 12.5, tag: 2 }),
    emblem(s + 300, { pl: 1, id: 28 }),
    clocks(s + 400, { game: 599, shot: 20 }),
    shotClock(s + 500, { shot: 19 }),
    board(s + 5000, { rows: [[1, 2], [6, 0]] }),
    pos(s + 5100, { pl: 1, x: 9, z: 1 }),
  ];
}

// ---- file variants --------------------------------------------------------------------------
// Each answers { bytes, start } with the offset where the stream really begins (null: none).

// A bundle of exactly `len` body bytes: the chain, then zero bytes (a zero inner header ends it).
function padded(stamp, msgs, len) {
  const chainLen = 15 + msgs.reduce((n, m) => n + 12 + m[2].length, 0);
  if (chainLen > len) throw new Error('bundle too full');
  return bundle(stamp, msgs, { tail: new Uint8Array(len - chainLen) });
}

const variants = {
  // Older files: a bundle right at 0x4f00 followed by a plain record, found by the first
  // search's pass A, then more bundles.
  passA(msgs) {
    const list = msgs || sampleMessages();
    const k = Math.ceil(list.length / 2);
    const st = concat([padded(list[0][1], list.slice(0, k), 0x1800), frame(list[k]),
      stream(list.slice(k + 1), { bundleBytes: 0x800 })]);
    return { bytes: file(st, { at: 0x4f00 }), start: 0x4f00 };
  },
  // Plain records only, no bundle: found by pass B.
  noBundle(msgs, at) {
    const o = at === undefined ? 0x4400 : at;
    return { bytes: file(stream(msgs || sampleMessages(), { bundleBytes: 0 }), { at: o }), start: o };
  },
  // Newer files: the stream begins at 0x3000 with a bundle of length 0x10000, inside which a
  // decoy at 0x4f00 looks like a pass-A bundle whose chain breaks.
  newer(msgs) {
    const at = 0x3000;
    const fill = new Uint8Array(0x4000);
    const decoyAt = 0x4f00 - (at + 12 + 15 + 12); // inside the first inner record's body
    const dv = new DataView(fill.buffer);
    dv.setUint32(decoyAt, 0, true); dv.setUint32(decoyAt + 4, 0x1100, true);
    const next = decoyAt + 12 + 0x1100;
    dv.setUint32(next, 0x77, true); dv.setUint32(next + 4, 0x10, true);
    dv.setUint32(next + 12 + 0x10, 0xffffffff, true); // the decoy's chain breaks here
    const st = concat([padded(0, [raw(0x7777, 0, fill)], 0x10000), stream(msgs || sampleMessages(), { bundleBytes: 0x800 })]);
    return { bytes: file(st, { at }), start: at };
  },
  // A stream followed by 13 bytes that form no record: no chain walks to the end.
  brokenTail(msgs) {
    const { bytes, start } = variants.passA(msgs);
    return { bytes: concat([bytes, new Uint8Array(13).fill(0xff)]), start };
  },
  // The last outer record declares more bytes than the file holds (`cut` bytes are missing).
  truncated(msgs, cut) {
    const st = stream(msgs || sampleMessages(), { bundleBytes: 0 });
    return { bytes: file(st.subarray(0, st.length - (cut === undefined ? 20 : cut)), { at: 0x4400 }), start: 0x4400 };
  },
};

// ---- a whole match --------------------------------------------------------------------------

function rng(seed) {
  let s = (seed >>> 0) || 1;
  return () => {
    s ^= s << 13; s >>>= 0; s ^= s >>> 17; s ^= s << 5; s >>>= 0;
    return s / 4294967296;
  };
}

/*
 * A seeded match: six players' positions at `hz` per second, possessions of passes, dribbles and
 * shots with random sets, scoreboards, clocks and emblems, in bundles. Answers the message list.
 */
function matchMessages(opts) {
  const o = opts || {};
  const ms = Math.round((o.minutes === undefined ? 40 : o.minutes) * 60000);
  const hz = o.hz || 10;
  const rand = rng(o.seed || 7);
  const players = [1, 2, 3, 6, 7, 8];
  const at = {};
  for (const p of players) at[p] = { x: 4 + rand() * 13, z: -7 + rand() * 14 };
  const points = {};
  for (const p of players) points[p] = 0;
  const out = [];
  const step = Math.round(1000 / hz);
  let holder = 1, nextEvent = 1500, nextRolls = 500, nextClock = 0, nextBoard = -1;
  for (let t = 0; t < ms; t += step) {
    for (const p of players) {
      const q = at[p];
      q.x = Math.min(20, Math.max(1, q.x + (rand() - 0.5) * 0.4));
      q.z = Math.min(7.5, Math.max(-7.5, q.z + (rand() - 0.5) * 0.4));
      out.push(pos(t, { pl: p, x: q.x, z: q.z, moving: rand() < 0.6, heading: rand() * 6.28 - 3.14 }));
    }
    if (t >= nextRolls) {
      const vals = [];
      for (let i = 0; i < 16; i++) vals.push([rand() * 100, (rand() * 1e6) >>> 0]);
      out.push(rolls(t, { game: Math.max(0, (ms - t) / 1000) | 0, vals }));
      nextRolls = t + 3000;
    }
    if (t >= nextClock) {
      const left = Math.max(0, (ms - t) / 1000) | 0;
      out.push(clocks(t, { game: left, shot: 20 }));
      nextClock = t + 1000;
    }
    if (t >= nextEvent) {
      const r = rand();
      const mates = holder <= 3 ? [1, 2, 3] : [6, 7, 8];
      if (r < 0.45) {
        const to = mates[(rand() * 3) | 0];
        if (to !== holder) {
          out.push(act('po', t, { pl: holder, recv: to }));
          out.push(act('pi', t + 400, { pl: to }));
          holder = to;
        } else out.push(act('dr', t, { pl: holder }));
      } else if (r < 0.75) {
        out.push(act(rand() < 0.5 ? 'dr' : 'cr', t, { pl: holder }));
      } else {
        const q = at[holder];
        out.push(shot(t, { pl: holder, kind: 44, x: q.x, z: q.z, hold: 0 }));
        out.push(shot(t + 300, { pl: holder, kind: 44, x: q.x, z: q.z, hold: 0.4, roll: rand() * 100, tag: 2 }));
        if (rand() < 0.4) out.push(emblem(t + 300, { pl: holder, id: 28 }));
        const made = rand() < 0.5;
        if (made) { points[holder] += 2; nextBoard = t + 4500; }
        const other = holder <= 3 ? [6, 7, 8] : [1, 2, 3];
        const next = made ? other[(rand() * 3) | 0] : (rand() < 0.5 ? other : mates)[(rand() * 3) | 0];
        if (made) out.push(act('rs', t + 2500, {}));
        else out.push(act('rb', t + 1400, { pl: next }));
        out.push(act('dr', t + 2600, { pl: next }));
        holder = next;
      }
      nextEvent = t + 1500 + ((rand() * 2000) | 0);
    }
    if (nextBoard >= 0 && t >= nextBoard) {
      out.push(board(t, { rows: players.map((p) => [p, points[p]]) }));
      nextBoard = -1;
    }
  }
  return out.sort((a, b) => a[1] - b[1]);
}

// A seeded match as a whole file in the newer layout (stream at 0x3000).
function match(opts) {
  const st = stream(matchMessages(opts), { firstBundleLen: 0x10000 });
  return file(st, { at: 0x3000 });
}

module.exports = {
  T, ACTS, NO_CLOCK, h16, concat, record, bundle, padded, frame, stream, file, inLargerBuffer,
  pos, shot, block, rolls, half, emblem, clocks, shotClock, board, act, raw,
  sampleMessages, variants, rng, matchMessages, match,
};
