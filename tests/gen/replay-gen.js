'use strict';
/*
 * Replay file generator for tests. Builds a .rep file's bytes in memory from the file format
 * alone (it shares no code with the readers it tests):
 *
 *   header:  f32 format version at 0, "Replay" at 0x0c, the match start as eight u16 values
 *            (year, month, day of week, day, hour, minute, second, ms) at 0x6c, the u64 match
 *            number at 0x88, then up to 12 player records in one of three roster layouts.
 *   stream:  the record stream, given as bytes (see stream-gen.js), placed after the roster.
 *
 *   const gen = require('./replay-gen');
 *   gen.replay({ layout: 104, time: { y: 2026, mo: 10, dd: 3, h: 21, mi: 5 },
 *                teams: [['한별', 'Ace'], ['x']], matchNo: '1000000000000000',
 *                stream: bytes, streamAt: 0x5000 })  → Uint8Array
 *
 * Player records may be given one by one with `players` ({ nick, side, slot, lvl, face, pos,
 * pid, nickBytes }) instead of `teams`. Nicknames are UTF-8 in layout 104 and EUC-KR in the
 * older layouts unless `enc` says otherwise. `recordOffset` and `FIELDS` let a test change
 * single bytes of a record afterwards.
 */

const MAGIC = 0x0c;
const TIME = 0x6c;
const MATCH = 0x88;

// Field offsets of a player record, per roster layout.
const FIELDS = Object.freeze({
  104: Object.freeze({ base: 0xb0, stride: 0xd84, nick: 0x08, nickLen: 46, utf8: true,
    side: 0x36, slot: 0x3e, lvl: 0x46, face: 0x4a, pos: 0x52 }),
  102: Object.freeze({ base: 0xb0, stride: 0xd40, nick: 0x08, nickLen: 18, utf8: false,
    side: 0x1a, slot: 0x22, lvl: 0x2a, face: 0x2e, pos: 0x36 }),
  100: Object.freeze({ base: 0x9c, stride: 0xca8, nick: 0x08, nickLen: 18, utf8: false,
    pid: 0x1a, slot: 0x1e, lvl: 0x26, face: 0x2a, pos: 0x32 }),
});

const DEFAULT_TIME = Object.freeze({ y: 2026, mo: 10, dow: 6, dd: 3, h: 21, mi: 5, s: 7, ms: 123 });

// ---- EUC-KR encoding ---------------------------------------------------------------------------
// The KS X 1001 part is the inverse of the platform's own "euc-kr" decoder. The Hangul
// syllables outside KS X 1001 (8,822 of them) live in the extension area of the WHATWG
// decoder (Windows code page 949) in Unicode order: leads 0x81-0xA0 with the trails
// 0x41-0x5A, 0x61-0x7A, 0x81-0xFE, then leads 0xA1-0xC6 with the trails 0x41-0x5A,
// 0x61-0x7A, 0x81-0xA0. Some decoders know only KS X 1001; nicknames that must decode
// everywhere should keep to its 2,350 syllables (`isKsX1001`).

let eucTable = null;
let ksSet = null;
function eucKrTable() {
  if (eucTable) return eucTable;
  const dec = new TextDecoder('euc-kr');
  eucTable = new Map();
  ksSet = new Set();
  const pair = new Uint8Array(2);
  for (let lead = 0xa1; lead <= 0xfe; lead++) {
    for (let trail = 0xa1; trail <= 0xfe; trail++) {
      pair[0] = lead; pair[1] = trail;
      const s = dec.decode(pair);
      if (s.length === 1 && s !== '\ufffd' && !eucTable.has(s)) { eucTable.set(s, [lead, trail]); ksSet.add(s); }
    }
  }
  const slots = [];
  for (let lead = 0x81; lead <= 0xc6; lead++) {
    const trails = [];
    for (let t = 0x41; t <= 0x5a; t++) trails.push(t);
    for (let t = 0x61; t <= 0x7a; t++) trails.push(t);
    for (let t = 0x81; t <= (lead <= 0xa0 ? 0xfe : 0xa0); t++) trails.push(t);
    for (const t of trails) slots.push([lead, t]);
  }
  let k = 0;
  for (let c = 0xac00; c <= 0xd7a3; c++) {
    const ch = String.fromCharCode(c);
    if (!eucTable.has(ch)) eucTable.set(ch, slots[k++]);
  }
  return eucTable;
}

function isKsX1001(ch) { eucKrTable(); return ch.codePointAt(0) < 0x80 || ksSet.has(ch); }

function encodeEucKr(text) {
  const out = [];
  for (const ch of String(text)) {
    const c = ch.codePointAt(0);
    if (c < 0x80) { out.push(c); continue; }
    const p = eucKrTable().get(ch);
    if (!p) throw new Error(`not encodable in EUC-KR: U+${c.toString(16).toUpperCase()}`);
    out.push(p[0], p[1]);
  }
  return Uint8Array.from(out);
}

function encodeUtf8(text) { return new TextEncoder().encode(String(text)); }

// ---- header ----------------------------------------------------------------------------------

function recordOffset(layout, i) {
  const F = FIELDS[layout];
  if (!F) throw new Error(`unknown layout ${layout}`);
  return F.base + i * F.stride;
}

// Roster from teams: team t is side t, seats in list order.
function playersOf(opts) {
  if (opts.players) return opts.players;
  const teams = opts.teams || [['Alpha'], ['Bravo']];
  const out = [];
  teams.forEach((team, side) => team.forEach((nick, slot) => out.push({ nick, side, slot })));
  return out;
}

function nickBytesOf(p, F, enc) {
  if (p.nickBytes) return Uint8Array.from(p.nickBytes);
  const e = p.enc || enc || (F.utf8 ? 'utf8' : 'euc-kr');
  return e === 'utf8' ? encodeUtf8(p.nick) : encodeEucKr(p.nick);
}

function writeTime(dv, t) {
  const v = Object.assign({}, DEFAULT_TIME, t || {});
  [v.y, v.mo, v.dow, v.dd, v.h, v.mi, v.s, v.ms].forEach((n, k) => dv.setUint16(TIME + 2 * k, n, true));
}

function writeU64(dv, o, n) {
  const v = BigInt.asUintN(64, BigInt(n));
  dv.setUint32(o, Number(v & BigInt(0xffffffff)), true);
  dv.setUint32(o + 4, Number(v >> BigInt(32)), true);
}

// The end of the roster area: the record after the last player, left zero so that the
// roster ends there (a zero record is never a valid player).
function rosterEnd(layout, count) { return recordOffset(layout, Math.min(count + 1, 12)); }

// Where the record stream starts when the caller does not say: after the roster, and not
// before 0x4f00, where the game's files put it.
function defaultStreamAt(layout, count) {
  const end = rosterEnd(layout, count);
  return Math.max(0x4f00, (end + 15) & ~15);
}

/*
 * opts: layout (104, 102, 100; default 104), version (the f32 at 0; default the layout),
 * time ({y, mo, dow, dd, h, mi, s, ms}), matchNo (number, BigInt or decimal text),
 * teams or players, enc ('utf8' or 'euc-kr' for every nickname), size (at least this many
 * bytes), stream (bytes), streamAt (offset of the stream).
 */
function replay(opts) {
  opts = opts || {};
  const layout = opts.layout || 104;
  const F = FIELDS[layout];
  if (!F) throw new Error(`unknown layout ${layout}`);
  const players = playersOf(opts);
  if (players.length > 12) throw new Error('at most 12 player records');

  const stream = opts.stream ? Uint8Array.from(opts.stream) : null;
  const headerLen = rosterEnd(layout, players.length);
  let streamAt = null;
  let len = Math.max(headerLen, opts.size || 0);
  if (stream) {
    streamAt = opts.streamAt !== undefined ? opts.streamAt : defaultStreamAt(layout, players.length);
    len = Math.max(len, streamAt + stream.length);
  }

  const bytes = new Uint8Array(len);
  const dv = new DataView(bytes.buffer);
  dv.setFloat32(0, opts.version !== undefined ? opts.version : layout, true);
  bytes.set([0x52, 0x65, 0x70, 0x6c, 0x61, 0x79], MAGIC);
  writeTime(dv, opts.time);
  writeU64(dv, MATCH, opts.matchNo !== undefined ? opts.matchNo : 0);

  players.forEach((p, i) => {
    const o = recordOffset(layout, i);
    const nb = nickBytesOf(p, F, opts.enc);
    if (nb.length > F.nickLen) throw new Error(`nickname longer than ${F.nickLen} bytes: ${p.nick}`);
    bytes.set(nb, o + F.nick);
    const side = p.side || 0, slot = p.slot || 0;
    if (F.pid !== undefined) {
      dv.setUint32(o + F.pid, p.pid !== undefined ? p.pid : side * 5 + slot + 1, true);
      dv.setUint32(o + F.slot, slot, true);
    } else {
      bytes[o + F.side] = side;
      bytes[o + F.slot] = slot;
    }
    dv.setUint32(o + F.lvl, p.lvl !== undefined ? p.lvl : 30, true);
    dv.setUint32(o + F.face, p.face !== undefined ? p.face : 10, true);
    dv.setUint32(o + F.pos, p.pos !== undefined ? p.pos : 1, true);
  });

  if (stream) bytes.set(stream, streamAt);
  return bytes;
}

module.exports = {
  FIELDS, DEFAULT_TIME, MAGIC, TIME, MATCH,
  replay, recordOffset, defaultStreamAt, encodeEucKr, encodeUtf8, isKsX1001,
};
