/*
 * ReplayCore: the replay header reader and the name planner of the pages.
 *
 * parse(bytes) turns the first bytes of a .rep file into the match start and the two teams'
 * nicknames (or one error code); plan(files, extraTaken, ko) turns a batch of such files into
 * new names: romanised ASCII names for the game's replay folder, Korean names elsewhere.
 * Everything here is pure computation on byte arrays and texts; nothing touches the document,
 * storage or the bridge. Loaded as a page script it publishes the global `ReplayCore`; loaded
 * with require() it is a module.
 */
(function (root, factory) {
  'use strict';
  const api = factory();
  if (typeof module === 'object' && module && module.exports) module.exports = api;
  else root.ReplayCore = api;
})(typeof globalThis !== 'undefined' ? globalThis : this, function () {
  'use strict';

  // ---- header layout -------------------------------------------------------------------------

  const MAGIC_OFF = 0x0c;
  const TIME_OFF = 0x6c;
  const MATCH_OFF = 0x88;
  const MAX_REC = 12;
  const HEAD_BYTES = 65536;
  const MAGIC = [0x52, 0x65, 0x70, 0x6c, 0x61, 0x79]; // "Replay"

  // Roster layouts, the newest game release first. Field offsets are relative to the record.
  const LAYOUTS = Object.freeze([
    Object.freeze({ v: 104, base: 0xb0, stride: 0xd84, nick: 0x08, nickLen: 0x2e, utf8: true,
      side: 0x36, slot: 0x3e, lvl: 0x46, face: 0x4a }),
    Object.freeze({ v: 102, base: 0xb0, stride: 0xd40, nick: 0x08, nickLen: 0x12, utf8: false,
      side: 0x1a, slot: 0x22, lvl: 0x2a, face: 0x2e }),
    Object.freeze({ v: 100, base: 0x9c, stride: 0xca8, nick: 0x08, nickLen: 0x12, utf8: false,
      pid: 0x1a, slot: 0x1e, lvl: 0x26, face: 0x2a }),
  ]);

  // The character numbers the game knows (ranges inclusive).
  const FACES = (function () {
    const ranges = [[9, 39], [41, 46], [48, 51], [55, 60], [65, 71], [74, 160], [164, 170],
      [175, 185], [200, 207], [210, 210], [212, 213], [215, 215], [219, 221], [227, 227],
      [300, 304], [400, 406], [500, 545], [547, 634], [700, 711], [800, 801], [806, 808],
      [900, 904], [3000, 3003], [5000, 5036]];
    const set = new Set();
    for (const [a, b] of ranges) for (let n = a; n <= b; n++) set.add(n);
    return set;
  })();

  function asBytes(b) {
    if (b instanceof Uint8Array) return b;
    if (b instanceof ArrayBuffer) return new Uint8Array(b);
    if (b && ArrayBuffer.isView(b)) return new Uint8Array(b.buffer, b.byteOffset, b.byteLength);
    if (b && typeof b.length === 'number') {
      try { return Uint8Array.from(b); } catch (e) { return new Uint8Array(0); }
    }
    return new Uint8Array(0);
  }

  function u16(b, o) { return b[o] | (b[o + 1] << 8); }
  function u32(b, o) { return (b[o] | (b[o + 1] << 8) | (b[o + 2] << 16)) + b[o + 3] * 0x1000000; }
  const SCRATCH = new DataView(new ArrayBuffer(4));
  function f32(b, o) {
    for (let k = 0; k < 4; k++) SCRATCH.setUint8(k, b[o + k]);
    return SCRATCH.getFloat32(0, true);
  }

  // The offset of record i when it is a valid record, else -1.
  function recOffset(b, L, i) {
    const o = L.base + i * L.stride;
    if (o + L.face + 4 > b.length) return -1;
    let side, slot;
    if (L.pid !== undefined) {
      slot = u32(b, o + L.slot);
      const pid = u32(b, o + L.pid);
      if (pid < 1 || pid > 10) return -1;
      side = 0;
    } else {
      slot = b[o + L.slot];
      side = b[o + L.side];
      if (b[o + L.slot + 1] !== 0 || b[o + L.slot + 2] !== 0) return -1;
    }
    const lvl = u32(b, o + L.lvl);
    if (side > 1 || slot > 2 || lvl < 1 || lvl > 60) return -1;
    return o;
  }
  function sideAt(b, L, o) {
    return L.pid !== undefined ? (u32(b, o + L.pid) > 5 ? 1 : 0) : b[o + L.side];
  }
  function slotAt(b, L, o) {
    return L.pid !== undefined ? u32(b, o + L.slot) : b[o + L.slot];
  }

  function recAt(bytes, L, i) {
    const b = asBytes(bytes);
    if (!L) return null;
    const o = recOffset(b, L, i);
    if (o < 0) return null;
    return {
      side: sideAt(b, L, o),
      slot: slotAt(b, L, o),
      lvl: u32(b, o + L.lvl),
      face: u32(b, o + L.face),
      nickBytes: b.subarray(o + L.nick, o + L.nick + L.nickLen),
      utf8: L.utf8,
    };
  }

  function layoutOf(bytes) {
    const b = asBytes(bytes);
    const v = b.length < 4 ? 0 : Math.floor(f32(b, 0) + 0.5);
    for (const L of LAYOUTS) if (L.v === v && recOffset(b, L, 0) >= 0) return L;
    for (const L of LAYOUTS) if (recOffset(b, L, 0) >= 0) return L;
    return null;
  }

  // ---- nicknames -----------------------------------------------------------------------------

  function makeDecoder(label) {
    try { return new TextDecoder(label); } catch (e) { return null; }
  }
  const DECODERS = typeof TextDecoder === 'function'
    ? { utf8: makeDecoder('utf-8'), euckr: makeDecoder('euc-kr') }
    : { utf8: null, euckr: null };

  function nickDecode(bytes, utf8) {
    const b = asBytes(bytes);
    return decodeAt(b, 0, b.length, utf8);
  }

  // nickDecode of the len bytes of b from start.
  function decodeAt(b, start, len, utf8) {
    let end = start, ctl = false;
    for (; end < start + len && b[end] !== 0; end++) if (b[end] < 0x20) ctl = true;
    let kept = b.subarray(start, end);
    if (ctl) kept = kept.filter((x) => x >= 0x20);
    const dec = utf8 ? DECODERS.utf8 : DECODERS.euckr;
    if (!kept.length || !dec) return '';
    const s = dec.decode(kept);
    return (s.indexOf('\uFFFD') >= 0 ? s.replace(/\uFFFD/g, '') : s).trim();
  }

  // Characters the file system refuses in a name, and control characters.
  const UNSAFE = /[\\/:*?"<>|\u0000-\u001f]/g;
  function sanitize(s) {
    const t = String(s);
    for (let k = 0; k < t.length; k++) {
      const c = t.charCodeAt(k);
      if (c < 0x20 || c === 0x5c || c === 0x2f || c === 0x3a || c === 0x2a || c === 0x3f || c === 0x22 ||
          c === 0x3c || c === 0x3e || c === 0x7c) return t.replace(UNSAFE, '').trim();
    }
    return t.trim();
  }

  // ---- parse ---------------------------------------------------------------------------------

  function parse(bytes) {
    const b = asBytes(bytes);
    if (b.length < TIME_OFF + 12) return { err: 'notReplay' };
    for (let i = 0; i < 6; i++) if (b[MAGIC_OFF + i] !== MAGIC[i]) return { err: 'notReplay' };

    const y = u16(b, TIME_OFF), mo = u16(b, TIME_OFF + 2), dd = u16(b, TIME_OFF + 6);
    const h = u16(b, TIME_OFF + 8), mi = u16(b, TIME_OFF + 10);
    if (y < 2020 || y > 2099 || mo < 1 || mo > 12 || dd < 1 || dd > 31 || h > 23 || mi > 59) {
      return { err: 'badTime' };
    }

    const L = layoutOf(b);
    if (!L) return { err: 'noRecords' };

    // Per side, the (seat, nickname) pairs kept sorted by seat; an insertion after the last
    // equal seat keeps the record order among equal seats.
    const sides = [null, null];
    for (let i = 0; i < MAX_REC; i++) {
      const o = recOffset(b, L, i);
      if (o < 0) break;
      if (!FACES.has(u32(b, o + L.face))) return { err: 'unknownChar' };
      const nick = sanitize(decodeAt(b, o + L.nick, L.nickLen, L.utf8));
      if (!nick) return { err: 'noNick' };
      const side = sideAt(b, L, o), slot = slotAt(b, L, o);
      const list = sides[side] || (sides[side] = { slots: [], nicks: [] });
      let dup = false, at = list.slots.length;
      for (let k = 0; k < list.slots.length; k++) {
        if (list.slots[k] === slot && list.nicks[k] === nick) { dup = true; break; }
        if (list.slots[k] > slot && at === list.slots.length) at = k;
      }
      if (dup) continue;
      list.slots.splice(at, 0, slot);
      list.nicks.splice(at, 0, nick);
    }
    const teams = [];
    for (const list of sides) if (list) teams.push(list.nicks);
    return { y, mo, dd, h, mi, teams, v: L.v };
  }

  // ---- romaniser -----------------------------------------------------------------------------

  const INI = ['g', 'kk', 'n', 'd', 'tt', 'r', 'm', 'b', 'pp', 's', 'ss', '', 'j', 'jj', 'ch',
    'k', 't', 'p', 'h'];
  const MED = ['a', 'ae', 'ya', 'yae', 'eo', 'e', 'yeo', 'ye', 'o', 'wa', 'wae', 'oe', 'yo', 'u',
    'wo', 'we', 'wi', 'yu', 'eu', 'ui', 'i'];
  const FIN = ['', 'k', 'k', 'k', 'n', 'n', 'n', 't', 'l', 'k', 'm', 'l', 'l', 'l', 'p', 'l', 'm',
    'p', 'p', 't', 't', 'ng', 't', 't', 'k', 't', 'p', 't'];
  const JAMO_C = ['g', 'kk', 'gs', 'n', 'nj', 'nh', 'd', 'tt', 'r', 'lg', 'lm', 'lb', 'ls', 'lt',
    'lp', 'lh', 'm', 'b', 'pp', 'bs', 's', 'ss', 'ng', 'j', 'jj', 'ch', 'k', 't', 'p', 'h'];

  // A syllable's romanised text, capitalised; filled in as syllables are met.
  const SYLLABLES = new Array(11172);
  function syllable(i) {
    let t = SYLLABLES[i];
    if (t === undefined) {
      const syl = INI[Math.floor(i / 588)] + MED[Math.floor((i % 588) / 28)] + FIN[i % 28];
      t = SYLLABLES[i] = syl[0].toUpperCase() + syl.slice(1);
    }
    return t;
  }

  function asciiNick(s) {
    const t = String(s);
    let out = '';
    for (let k = 0; k < t.length; k++) {
      const c = t.charCodeAt(k);
      if ((c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a)) {
        out += t[k];
      } else if (c >= 0xac00 && c <= 0xd7a3) {
        out += syllable(c - 0xac00);
      } else if (c >= 0x3131 && c <= 0x314e) {
        out += JAMO_C[c - 0x3131];
      } else if (c >= 0x314f && c <= 0x3163) {
        out += MED[c - 0x314f];
      }
    }
    return out || 'x';
  }

  function isGameSafe(name) {
    const t = String(name);
    if (!t.length) return false;
    for (let k = 0; k < t.length; k++) {
      const c = t.charCodeAt(k);
      if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
  }

  function pad(n, w) { return String(n).padStart(w, '0'); }

  // ---- names both file systems take ------------------------------------------------------------

  // The longest file name, in UTF-8 bytes: what Linux takes, and within the 255 UTF-16 units
  // Windows takes, so that one rule holds on both (the native side counts the same way).
  const MAX_NAME_BYTES = 255;

  function utf8Bytes(cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

  // Windows opens a device, not a file, for a name whose part before the first dot, trailing
  // blanks removed, is one of these in any letter case.
  const DEVICE_RE = /^(con|prn|aux|nul|(com|lpt)[0-9\u00b9\u00b2\u00b3])$/i;

  // The team part of a name and what follows it ("_YYMMDD_hhmm"). A team part whose text before
  // its first dot is a device name gets "_" there; without a dot the date follows, and no
  // device name ends in one.
  function nameParts(p, ko) {
    let team = p.teams.map((t) => ko ? t.join(',') : t.map(asciiNick).join('.')).join('_VS_');
    const dot = team.indexOf('.');
    if (dot >= 0 && DEVICE_RE.test(team.slice(0, dot).replace(/ +$/, ''))) {
      team = team.slice(0, dot) + '_' + team.slice(dot);
    }
    const time = '_' + pad(p.y % 100, 2) + pad(p.mo, 2) + pad(p.dd, 2) + '_' + pad(p.h, 2) + pad(p.mi, 2);
    return { team, time };
  }

  // team + tail, the team part cut at its end (by whole characters) as far as the whole name
  // needs to stay within MAX_NAME_BYTES; the tail stays whole.
  function fitName(team, tail) {
    let room = MAX_NAME_BYTES;
    for (const ch of tail) room -= utf8Bytes(ch.codePointAt(0));
    let end = 0;
    for (const ch of team) {
      const n = utf8Bytes(ch.codePointAt(0));
      if (n > room) return team.slice(0, end) + tail;
      room -= n;
      end += ch.length;
    }
    return team + tail;
  }

  // The name with collision suffix k (none when k is below 2).
  function partName(parts, k) {
    return fitName(parts.team, parts.time + (k >= 2 ? '_' + k : '') + '.rep');
  }

  function nameOf(p, ko) { return partName(nameParts(p, ko), 0); }

  function stripRep(s) { return /\.rep$/i.test(s) ? s.slice(0, -4) : s; }

  function isSuffixed(name, base) {
    const stem = stripRep(base).toLowerCase() + '_';
    const n = String(name).toLowerCase();
    if (!n.startsWith(stem) || !n.endsWith('.rep')) return false;
    const mid = n.slice(stem.length, n.length - 4);
    return n.length - 4 >= stem.length && /^[0-9]+$/.test(mid);
  }

  // A suffixed name whose team part was cut further to make room for the suffix.
  function isLongSuffixed(name, parts) {
    const m = /_([0-9]+)\.rep$/i.exec(name);
    return !!m && String(name).toLowerCase() === partName(parts, Number(m[1])).toLowerCase();
  }

  function plan(files, extraTaken, ko) {
    const sorted = Array.from(files || []).sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    const heads = sorted.map((f) => parse(f.head));
    const taken = new Set();
    for (const f of sorted) taken.add(String(f.name).toLowerCase());
    for (const n of extraTaken || []) taken.add(String(n).toLowerCase());

    return sorted.map((f, i) => {
      const p = heads[i];
      if (p.err) return { old: f.name, new: '', status: 2, err: p.err };
      const parts = nameParts(p, !!ko);
      const base = partName(parts, 0);
      if (base === f.name || isSuffixed(f.name, base) || isLongSuffixed(f.name, parts)) {
        return { old: f.name, new: f.name, status: 1, err: '' };
      }
      let cand = base;
      for (let k = 2; taken.has(cand.toLowerCase()); k++) cand = partName(parts, k);
      taken.add(cand.toLowerCase());
      return { old: f.name, new: cand, status: 0, err: '' };
    });
  }

  // ---- the game's own name -------------------------------------------------------------------

  const ID_FROM = [2026, 9, 23];

  // Unsigned 64-bit little-endian number at o, in decimal, exactly.
  function u64dec(b, o) {
    const lo = u32(b, o), hi = u32(b, o + 4);
    return ((BigInt(hi) << BigInt(32)) + BigInt(lo)).toString();
  }

  function originalName(head) {
    if (head === null || head === undefined) return null;
    const b = asBytes(head);
    if (b.length < 144) return null;
    const t = [];
    for (let k = 0; k < 8; k++) t.push(u16(b, 108 + 2 * k));
    const [y, mo, dow, dd, h, mi, s, ms] = t;
    if (y < 2020 || y > 2100 || mo < 1 || mo > 12 || dow > 6 || dd < 1 || dd > 31 || h > 23 ||
        mi > 59 || s > 59 || ms > 999) return null;
    const base = 'VozAdoviz_' + pad(y, 4) + '_' + pad(mo, 2) + '_' + pad(dd, 2) + '_' + pad(h, 2) +
      '_' + pad(mi, 2) + '_' + pad(ms, 4);
    const before = y !== ID_FROM[0] ? y < ID_FROM[0] : mo !== ID_FROM[1] ? mo < ID_FROM[1] : dd < ID_FROM[2];
    if (before) return base + '.rep';
    const num = u64dec(b, MATCH_OFF);
    if (num.length < 16) return null;
    return base + '_' + num + '.rep';
  }

  const ORIGINAL_RE = /^VozAdoviz_[0-9]{4}_[0-9]{2}_[0-9]{2}_[0-9]{2}_[0-9]{2}_[0-9]{4}(_[0-9]+)?\.rep$/i;
  function isOriginalName(name) { return ORIGINAL_RE.test(String(name)); }

  return Object.freeze({
    LAYOUTS, layoutOf, recAt, parse, HEAD_BYTES,
    asciiNick, isGameSafe, plan, nameOf, originalName, isOriginalName, sanitize,
  });
});
