/*
 * ReplayPlay: decodes a whole replay file into the match model and answers questions about it.
 *
 *   parse(bytes)            → the match model, or {ok: false, err: "notReplay" | "noData"}
 *   team, posAt, scoreAt, shotResult, scoreEvents, rollSetAt, findRoll, judgeValue, clockAt,
 *   roster, contestAt, shotOdds, blockOdds, shotName, emblem, baseStats, baseShot
 *                           → queries over a model (pure; only the score-event cache is kept)
 *   buildBall, ballAt, ballStats
 *                           → who holds the ball and where it travels
 *   toJSON, fromJSON        → the model as JSON text and back
 *
 * The file is a header (date and roster) followed by a record stream. A record is a 12-byte
 * header (type u32, body length u32, stamp u32 in game milliseconds) and its body. Records of
 * type 0 are bundles: from body offset 15 they hold a chain of records of their own. Bodies are
 * views into the file; nothing is copied while walking, and the model keeps only values read
 * out of the bytes.
 *
 * A page global in a window, a CommonJS module elsewhere. No DOM, storage or bridge access.
 */
(function (root, factory) {
  'use strict';
  const api = factory();
  if (typeof window !== 'undefined') window.ReplayPlay = api;
  else if (typeof module === 'object' && module && module.exports) module.exports = api;
  else root.ReplayPlay = api;
})(typeof globalThis !== 'undefined' ? globalThis : this, function () {
  'use strict';

  // ---- limits of the stream framing ---------------------------------------------------------

  const HDR = 12;
  const OUTER_TYPE_END = 0x10000;
  const OUTER_LEN_END = 0x20000;
  const INNER_LEN_END = 0x8000;
  const BUNDLE_SKIP = 15;
  const WALK_ENOUGH = 2000;

  // ---- message catalogue ----------------------------------------------------------------------

  const MSG = Object.freeze({
    POS: 0x03e9, SHOT: 0x03ef, BLOCK: 0x03f0, ROLLS: 0x19ca, HALF: 0x05f3, EMBLEM: 0x051b,
    CLOCKS: 0x19cc, SHOT_CLOCK: 0x19cd, BOARD: 0x064e,
  });
  // Shortest body each type is decoded from.
  const LEAST = Object.freeze({
    [MSG.POS]: 21, [MSG.SHOT]: 23, [MSG.BLOCK]: 84, [MSG.ROLLS]: 29, [MSG.HALF]: 15,
    [MSG.EMBLEM]: 7, [MSG.CLOCKS]: 13, [MSG.SHOT_CLOCK]: 9, [MSG.BOARD]: 17,
  });
  const ACT_LEAST = 7;
  const POS_LEAST = 21; // the same as a plain constant, for the decoder's hottest test
  const isTimed = (type) => type === MSG.POS || type === MSG.SHOT || type === MSG.BLOCK || type === MSG.BOARD;

  // Ball-flow actions: message type → [name, action code at byte 6]; a restart's code is not compared.
  const ACT = Object.freeze({
    0x03eb: Object.freeze(['po', 9]),
    0x03ec: Object.freeze(['pi', 7]),
    0x03f3: Object.freeze(['rb', 16]),
    0x03f1: Object.freeze(['st', 21]),
    0x03f5: Object.freeze(['ca', 23]),
    0x03f9: Object.freeze(['to', 17]),
    0x03f4: Object.freeze(['dr', 25]),
    0x03fb: Object.freeze(['cr', 27]),
    0x0401: Object.freeze(['bd', 31]),
    0x0403: Object.freeze(['pv', 33]),
    0x05e5: Object.freeze(['rs', null]),
    0x0404: Object.freeze(['dn', 34]),
  });
  // The same by type, as arrays indexed from the lowest action type, for the decoder.
  const ACT_FIRST = 0x03eb, ACT_LAST = 0x05e5;
  const ACT_NAME = [], ACT_CODE = [];
  for (let ty = ACT_FIRST; ty <= ACT_LAST; ty++) {
    const a = ACT[ty];
    ACT_NAME.push(a ? a[0] : undefined);
    ACT_CODE.push(a ? a[1] : -1);
  }

  // ---- byte readers (little-endian, offsets relative to the array) ----------------------------

  function viewOf(bytes) { return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength); }
  function u32(bytes, o) {
    return (bytes[o] | (bytes[o + 1] << 8) | (bytes[o + 2] << 16) | (bytes[o + 3] << 24)) >>> 0;
  }

  // 16-bit position float: sign bit 15, exponent bits 11–14, mantissa bits 0–10. Every pattern
  // is finite; exponent 0 scales the mantissa by 2^-6 without the leading one.
  const H16_SCALE = [];
  for (let e = 0; e < 16; e++) H16_SCALE.push(Math.pow(2, e === 0 ? -6 : e - 7));
  function h16(p) {
    const e = (p >>> 11) & 15;
    const m = p & 0x7ff;
    const v = (e === 0 ? m / 2048 : 1 + m / 2048) * H16_SCALE[e];
    return (p & 0x8000) ? -v : v;
  }

  // Clock value in seconds; above 36000 stands for no value.
  function clk(v) { return v > 36000 ? null : v; }

  const r2 = (v) => Math.round(v * 100) / 100;
  const r3 = (v) => Math.round(v * 1000) / 1000;
  function clamp(v, a, b) { return v < a ? a : v > b ? b : v; }

  // ---- stream search --------------------------------------------------------------------------

  // Whether the outer record chain from o reaches the end of the file: at most 12 bytes left over
  // after at least two whole records, or 2000 acceptable records, wherever the chain goes on.
  function walksToEnd(bytes, o) {
    const n = bytes.length;
    let c = 0;
    while (o + HDR <= n) {
      const type = u32(bytes, o), len = u32(bytes, o + 4);
      if (type >= OUTER_TYPE_END || len >= OUTER_LEN_END || o + HDR + len > n) break;
      o += HDR + len;
      c++;
      if (c >= WALK_ENOUGH) return true;
    }
    return o >= n - HDR && c >= 2;
  }

  // The older files' search: a big bundle near 0x4f00 (pass A), else two plausible plain
  // records in a row between 0x4000 and 0x8000 (pass B).
  function find_stream_start_old(bytes) {
    const n = bytes.length;
    for (let o = 0x4f00; o < Math.min(n, 0x6000) && o + HDR <= n; o++) {
      if (u32(bytes, o) !== 0) continue;
      const len = u32(bytes, o + 4);
      if (!(len > 0x1000 && len < 0x20000)) continue;
      const o2 = o + HDR + len;
      if (o2 + HDR > n) continue;
      const t2 = u32(bytes, o2), l2 = u32(bytes, o2 + 4);
      if (t2 > 0 && t2 < 0x10000 && l2 > 0 && l2 < 0x4000) return o;
    }
    for (let o = 0x4000; o < Math.min(n, 0x8000) && o + HDR <= n; o++) {
      const type = u32(bytes, o), len = u32(bytes, o + 4), stamp = u32(bytes, o + 8);
      if (!(type > 0 && type < 0x10000 && len > 0 && len < 0x4000 && stamp < 0x100000)) continue;
      const o2 = o + HDR + len;
      if (o2 + HDR > n) continue;
      const t2 = u32(bytes, o2), l2 = u32(bytes, o2 + 4), s2 = u32(bytes, o2 + 8);
      if (t2 > 0 && t2 < 0x10000 && l2 > 0 && l2 < 0x4000 && s2 >= stamp && s2 < 0x100000) return o;
    }
    return null;
  }

  // The stream start: the older search when its chain walks to the end, else the first bundle
  // from 0x2000 on whose chain does (newer files start near 0x3000), else the older search's
  // offset unvalidated, else none.
  function find_stream_start(bytes) {
    const first = find_stream_start_old(bytes);
    if (first !== null && walksToEnd(bytes, first)) return first;
    const n = bytes.length;
    const stop = Math.min(n - HDR, 0x10000);
    for (let s = 0x2000; s < stop; s++) {
      if (u32(bytes, s) !== 0) continue;
      const len = u32(bytes, s + 4);
      if (len > 0x1000 && len <= 0x20000 && s + HDR + len <= n && walksToEnd(bytes, s)) return s;
    }
    return first;
  }

  // ---- record walks ---------------------------------------------------------------------------
  // The walks call visit(type, declaredLength, stamp, bodyStart, bodyEnd) with absolute offsets;
  // a body that runs past its container ends at the container's end, and the walk stops after it.

  function walkOuter(bytes, o, visit) {
    const n = bytes.length;
    while (o + HDR <= n) {
      const type = u32(bytes, o), len = u32(bytes, o + 4);
      if (type >= OUTER_TYPE_END || len >= OUTER_LEN_END) break;
      const b = o + HDR;
      visit(type, len, u32(bytes, o + 8), b, Math.min(b + len, n));
      o = b + len;
    }
  }

  function walkInner(bytes, o, end, visit) {
    while (o + HDR <= end) {
      const type = u32(bytes, o), len = u32(bytes, o + 4);
      if (type === 0 || type >= OUTER_TYPE_END || len >= INNER_LEN_END) break;
      const b = o + HDR;
      visit(type, len, u32(bytes, o + 8), b, Math.min(b + len, end));
      o = b + len;
    }
  }

  // Every message in file order, bundles replaced by their inner records.
  function walkMessages(bytes, start, visit) {
    walkOuter(bytes, start, (type, len, stamp, b, e) => {
      if (type === 0) walkInner(bytes, b + BUNDLE_SKIP, e, visit);
      else visit(type, len, stamp, b, e);
    });
  }

  // A view of bytes[b, e) without copying.
  function view(bytes, b, e) { return new Uint8Array(bytes.buffer, bytes.byteOffset + b, e - b); }

  function records(bytes) {
    const start = find_stream_start(bytes);
    const out = [];
    if (start !== null) walkOuter(bytes, start, (t, l, s, b, e) => out.push([t, l, s, view(bytes, b, e)]));
    return out;
  }

  function chain(body, from) {
    const out = [];
    walkInner(body, from === undefined ? BUNDLE_SKIP : from, body.length,
      (t, l, s, b, e) => out.push([t, l, s, view(body, b, e)]));
    return out;
  }

  function all_msgs(bytes) {
    const out = [];
    for (const r of records(bytes)) {
      if (r[0] === 0) for (const m of chain(r[3])) out.push(m);
      else out.push(r);
    }
    return out;
  }

  // ---- roster ---------------------------------------------------------------------------------

  const POS = Object.freeze(['C', 'F', 'G', 'PF', 'SF', 'PG', 'SG', 'SW']);
  const RLAY = Object.freeze([
    Object.freeze({ v: 104, base: 0xb0, stride: 0xd84, nick: 0x08, nickLen: 0x2e, utf8: true,
      side: 0x36, slot: 0x3e, lvl: 0x46, face: 0x4a, pos: 0x52 }),
    Object.freeze({ v: 102, base: 0xb0, stride: 0xd40, nick: 0x08, nickLen: 0x12, utf8: false,
      side: 0x1a, slot: 0x22, lvl: 0x2a, face: 0x2e, pos: 0x36 }),
    Object.freeze({ v: 100, base: 0x9c, stride: 0xca8, nick: 0x08, nickLen: 0x12, utf8: false,
      pid: 0x1a, slot: 0x1e, lvl: 0x26, face: 0x2a, pos: 0x32 }),
  ]);
  const MAGIC = [0x52, 0x65, 0x70, 0x6c, 0x61, 0x79]; // "Replay" at 0x0c

  function rosterRec(bytes, L, i) {
    const b = L.base + i * L.stride;
    if (b + L.pos + 4 > bytes.length) return null;
    let side, slot;
    if (L.pid !== undefined) {
      slot = u32(bytes, b + L.slot);
      const pid = u32(bytes, b + L.pid);
      if (pid < 1 || pid > 10) return null;
      side = pid > 5 ? 1 : 0;
    } else {
      slot = bytes[b + L.slot];
      side = bytes[b + L.side];
      if (bytes[b + L.slot + 1] !== 0 || bytes[b + L.slot + 2] !== 0) return null;
    }
    const lvl = u32(bytes, b + L.lvl);
    if (side > 1 || slot > 2 || lvl < 1 || lvl > 60) return null;
    return { off: b, side, slot, lvl };
  }

  const decoders = {};
  function decoderFor(label) {
    if (!(label in decoders)) {
      try { decoders[label] = new TextDecoder(label); } catch (e) { decoders[label] = null; }
    }
    return decoders[label];
  }

  // Nickname: cut at the first zero byte, control bytes dropped, decoded, U+FFFD removed,
  // trimmed. No decoder for the encoding gives an empty nickname rather than a failed read.
  function nickOf(bytes, from, len, utf8) {
    const kept = [];
    for (let i = from; i < from + len && i < bytes.length; i++) {
      const c = bytes[i];
      if (c === 0) break;
      if (c >= 0x20) kept.push(c);
    }
    if (!kept.length) return '';
    const dec = decoderFor(utf8 ? 'utf-8' : 'euc-kr');
    if (!dec) return '';
    return dec.decode(Uint8Array.from(kept)).replace(/\ufffd/g, '').trim();
  }

  function roster(bytes) {
    if (bytes.length < 18) return null;
    for (let i = 0; i < 6; i++) if (bytes[12 + i] !== MAGIC[i]) return null;
    const v = bytes.length >= 4 ? Math.round(viewOf(bytes).getFloat32(0, true)) : 0;
    let L = RLAY.find((l) => l.v === v && rosterRec(bytes, l, 0));
    if (!L) L = RLAY.find((l) => rosterRec(bytes, l, 0));
    if (!L) return null;
    const out = {};
    let any = false;
    for (let i = 0; i < 12; i++) {
      const r = rosterRec(bytes, L, i);
      if (!r) break;
      any = true;
      const code = u32(bytes, r.off + L.pos);
      out[r.side * 5 + r.slot + 1] = {
        nick: nickOf(bytes, r.off + L.nick, L.nickLen, L.utf8),
        pos: code < POS.length ? POS[code] : '',
        face: u32(bytes, r.off + L.face),
      };
    }
    return any ? out : null;
  }

  // ---- decoder --------------------------------------------------------------------------------

  // Position fields rounded as the model keeps them: r2(h16(p)) for x and z, r3(h16(p)) for the
  // heading, one entry per pattern, built on the first decode.
  let H16_R2 = null, H16_R3 = null;
  function h16Tables() {
    if (H16_R2 === null) {
      const a = new Float64Array(0x10000), b = new Float64Array(0x10000);
      for (let p = 0; p < 0x10000; p++) {
        const v = h16(p);
        a[p] = r2(v);
        b[p] = r3(v);
      }
      H16_R2 = a;
      H16_R3 = b;
    }
  }

  // One player's track as columns: the times, the raw 16-bit patterns of x, z and heading (read
  // through the tables above), and the moving flag. The first `n` entries are the points; the
  // columns may have room for more.
  function newColumns(cap) {
    return { n: 0, t: new Float64Array(cap), x: new Uint16Array(cap), z: new Uint16Array(cap),
      h: new Uint16Array(cap), mv: new Uint8Array(cap) };
  }
  // The columns moved into new ones of the given room (at least their points).
  function resized(c, cap) {
    if (cap === c.t.length) return c;
    const out = newColumns(cap);
    out.n = c.n;
    for (const k of ['t', 'x', 'z', 'h', 'mv']) out[k].set(c[k].subarray(0, c.n));
    return out;
  }

  // Stable sort of the columns by time; columns that arrive in order (the usual case) are left
  // as they are.
  function sortColumns(c) {
    const t = c.t, n = c.n;
    let i = 1;
    while (i < n && t[i] >= t[i - 1]) i++;
    if (i >= n) return c;
    const order = Array.from({ length: n }, (_, k) => k).sort((a, b) => t[a] - t[b]);
    const out = newColumns(n);
    out.n = n;
    for (const k of ['t', 'x', 'z', 'h', 'mv']) {
      const from = c[k], to = out[k];
      for (let j = 0; j < n; j++) to[j] = from[order[j]];
    }
    return out;
  }

  // Stable sort by time; lists that arrive in order (the usual case) are left as they are.
  function sortActs(list) {
    for (let i = 1; i < list.length; i++) if (list[i][0] < list[i - 1][0]) return list.sort((a, b) => a[0] - b[0]);
    return list;
  }

  // The track points of one player's columns as the model's lists.
  function pointsOf(c) {
    const out = new Array(c.n);
    for (let i = 0; i < c.n; i++) out[i] = [c.t[i], H16_R2[c.x[i]], H16_R2[c.z[i]], c.mv[i], H16_R3[c.h[i]]];
    return out;
  }

  // A parsed model keeps its track as columns under this key and answers `track` as lists,
  // built on the first read and kept. Assigning `track` replaces the columns for good.
  const COLUMNS = Symbol('track columns');
  function trackLists(model) {
    const c = model[COLUMNS];
    if (c.lists === null) {
      const lists = {};
      for (const p of Object.keys(c.of)) lists[p] = pointsOf(c.of[p]);
      c.lists = lists;
    }
    return c.lists;
  }
  function replaceTrack(model, value) {
    Object.defineProperty(model, 'track', { value, writable: true, enumerable: true, configurable: true });
    delete model[COLUMNS];
  }

  // The stamp of the first timed message in file order, or -1 when there is none. Times are
  // counted from it while decoding and moved once at the end if a smaller stamp turns up.
  function firstTimedStamp(dv, n, o) {
    while (o + HDR <= n) {
      const type = dv.getUint32(o, true), len = dv.getUint32(o + 4, true);
      if (type >= OUTER_TYPE_END || len >= OUTER_LEN_END) break;
      const b = o + HDR;
      if (type === 0) {
        const end = Math.min(b + len, n);
        let i = b + BUNDLE_SKIP;
        while (i + HDR <= end) {
          const it = dv.getUint32(i, true), il = dv.getUint32(i + 4, true);
          if (it === 0 || it >= OUTER_TYPE_END || il >= INNER_LEN_END) break;
          if (isTimed(it)) return dv.getUint32(i + 8, true);
          i += HDR + il;
        }
      } else if (isTimed(type)) {
        return dv.getUint32(o + 8, true);
      }
      o = b + len;
    }
    return -1;
  }

  // Adds d to the time of everything decoded.
  function shiftTimes(lists, tracks, d) {
    for (const c of tracks) if (c !== undefined) for (let i = 0; i < c.n; i++) c.t[i] += d;
    for (const a of lists.acts) a[0] += d;
    for (const c of lists.clocks) c[0] += d;
    for (const k of ['shots', 'blocks', 'boards', 'rolls', 'half', 'emb']) for (const r of lists[k]) r.t += d;
  }

  function parse(bytes) {
    const start = find_stream_start(bytes);
    if (start === null) return { ok: false, err: 'notReplay' };
    h16Tables();
    const dv = viewOf(bytes);
    const n = bytes.length;

    const first = firstTimedStamp(dv, n, start);
    const base = first < 0 ? 0 : first;
    let t0 = first; // smallest timed stamp so far
    let last = first; // largest timed stamp so far

    const acts = [], shots = [], blocks = [], boards = [], rolls = [], half = [];
    const clocks = [], emb = [];
    // Track columns by player number, doubled when full. A match has six players: the first six
    // to appear start with room for a sixth of the position messages the stream could hold, any
    // further ones small, so that what a file makes the decoder set aside stays within its size.
    const tracks = [];
    const room = Math.ceil((n - start) / (HDR + POS_LEAST) / 6) + 16;
    let roomy = 6;
    let count = 0;

    // One forward walk over the messages: outer records, with each bundle's chain in its place.
    // A body that runs past its container ends at the container's end and the walk stops after it.
    let o = start, io = 0, iend = 0; // io: the next inner header while in a bundle, else 0
    for (;;) {
      let type, b, e;
      if (io !== 0) {
        if (io + HDR > iend) { io = 0; continue; }
        type = dv.getUint32(io, true);
        const len = dv.getUint32(io + 4, true);
        if (type === 0 || type >= OUTER_TYPE_END || len >= INNER_LEN_END) { io = 0; continue; }
        b = io + HDR;
        e = Math.min(b + len, iend);
        io = b + len;
      } else {
        if (o + HDR > n) break;
        type = dv.getUint32(o, true);
        const len = dv.getUint32(o + 4, true);
        if (type >= OUTER_TYPE_END || len >= OUTER_LEN_END) break;
        b = o + HDR;
        e = Math.min(b + len, n);
        o = b + len;
        if (type === 0) {
          io = b + BUNDLE_SKIP;
          iend = e;
          continue;
        }
      }
      count++;
      const stamp = dv.getUint32(b - 4, true);
      const t = stamp - base;
      const len = e - b; // every length test uses the bytes that are really there

      if (type === MSG.POS || type === MSG.SHOT || type === MSG.BLOCK || type === MSG.BOARD) {
        if (stamp < t0) t0 = stamp;
        if (stamp > last) last = stamp;
      }
      switch (type) {
        case MSG.POS: {
          if (len < POS_LEAST) break;
          const pl = bytes[b + 5];
          let c = tracks[pl];
          if (c === undefined) tracks[pl] = c = newColumns(roomy-- > 0 ? room : 64);
          else if (c.n === c.t.length) tracks[pl] = c = resized(c, 2 * c.n);
          const i = c.n++;
          c.t[i] = t;
          c.x[i] = dv.getUint16(b + 13, true);
          c.z[i] = dv.getUint16(b + 15, true);
          c.h[i] = dv.getUint16(b + 11, true);
          c.mv[i] = bytes[b + 6] === 2 ? 1 : 0;
          break;
        }
        case MSG.SHOT: {
          if (len < 23) break;
          const st = bytes[b + 6];
          if (st !== 0x0b && st !== 0x0c) break;
          const x = dv.getFloat32(b + 11, true), z = dv.getFloat32(b + 15, true), hold = dv.getFloat32(b + 19, true);
          const at = len >= 53 ? 44 : len >= 50 ? 41 : -1;
          shots.push({
            t, pl: bytes[b + 5], x: r2(x), z: r2(z), hold: r3(hold),
            phase: hold === 0 ? 'press' : 'release',
            dist: r2(Math.sqrt((x - 10.5) * (x - 10.5) + z * z)),
            roll: at < 0 ? null : r3(dv.getFloat32(b + at, true)),
            tag: at < 0 ? null : dv.getUint32(b + at + 4, true),
            st, kind: dv.getUint32(b + 7, true),
          });
          break;
        }
        case MSG.BLOCK: {
          if (len < 84) break;
          const pl = bytes[b + 5], target = bytes[b + 6], success = bytes[b + 13] === 4;
          if (success) {
            // The game sometimes sends one successful block twice, 100 to 200 ms apart.
            let dup = false;
            for (let i = blocks.length - 1; i >= 0 && blocks[i].t >= t - 300; i--) {
              if (blocks[i].success && blocks[i].pl === pl) { dup = true; break; }
            }
            if (dup) break;
          }
          blocks.push({
            t, pl, target, success,
            land: [r2(dv.getFloat32(b + 16, true)), r2(dv.getFloat32(b + 20, true))],
            takeoff: target !== 0 ? [r2(dv.getFloat32(b + 73, true)), r2(dv.getFloat32(b + 77, true))] : null,
          });
          break;
        }
        case MSG.ROLLS: {
          if (len < 29) break; // not one whole pair
          const vals = new Array((len - 21) >> 3);
          for (let j = 0, p = b + 21; j < vals.length; j++, p += 8) {
            vals[j] = [r3(dv.getFloat32(p, true)), dv.getUint32(p + 4, true)];
          }
          rolls.push({ t, vals });
          break;
        }
        case MSG.HALF:
          if (len < 15) break;
          half.push({ t, pl: bytes[b + 5], p: r2(dv.getFloat32(b + 6, true)), roll: r3(dv.getFloat32(b + 10, true)),
            flag: bytes[b + 14] });
          break;
        case MSG.EMBLEM:
          if (len < 7) break;
          emb.push({ t, pl: bytes[b + 5], id: bytes[b + 6] });
          break;
        case MSG.CLOCKS:
          if (len < 13) break;
          clocks.push([t, clk(dv.getUint32(b + 5, true)), clk(dv.getUint32(b + 9, true))]);
          break;
        case MSG.SHOT_CLOCK:
          if (len < 9) break;
          clocks.push([t, null, clk(dv.getUint32(b + 5, true))]);
          break;
        case MSG.BOARD: {
          if (len < 17) break;
          const whole = Math.floor((len - 5) / 4);
          const rows = Math.min(dv.getInt32(b + 13, true), Math.floor((whole - 3) / 9));
          const pts = {};
          for (let j = 0; j < rows; j++) {
            const r = b + 5 + 4 * (3 + 9 * j);
            pts[dv.getInt32(r, true)] = dv.getInt32(r + 4, true);
          }
          boards.push({ t, pts });
          break;
        }
        default: {
          if (type < ACT_FIRST || type > ACT_LAST) break;
          const name = ACT_NAME[type - ACT_FIRST];
          if (name === undefined || len < ACT_LEAST) break;
          if (name !== 'rs' && bytes[b + 6] !== ACT_CODE[type - ACT_FIRST]) break;
          let extra;
          if (name === 'po') extra = len > 11 ? bytes[b + 11] : null;
          else extra = len >= 11 ? dv.getUint32(b + 7, true) : null;
          acts.push([t, name, name === 'rs' ? 0 : bytes[b + 5], extra]);
        }
      }
    }
    if (!count) return { ok: false, err: 'notReplay' };
    if (first < 0) return { ok: false, err: 'noData' };

    if (t0 !== base) shiftTimes({ acts, shots, blocks, boards, rolls, half, clocks, emb }, tracks, base - t0);
    const players = [], of = Object.create(null);
    for (let p = 0; p < tracks.length; p++) {
      if (tracks[p] === undefined) continue;
      players.push(p);
      const c = tracks[p];
      of[p] = sortColumns(c.t.length - c.n > c.n >> 3 ? resized(c, c.n) : c); // cut when an eighth is spare
    }
    sortActs(acts);

    const model = {
      ok: true, roster: roster(bytes), acts, t0, dur: last - t0, players,
      get track() { return trackLists(this); },
      set track(v) { replaceTrack(this, v); },
      shots, blocks, boards, rolls, half, clocks, emb,
    };
    Object.defineProperty(model, COLUMNS, { value: { of, lists: null }, writable: true, configurable: true });
    return model;
  }

  // ---- tables of the queries ------------------------------------------------------------------

  const SCORE_WIN = 7000;

  const ODDS = Object.freeze({
    db: Object.freeze([1.5, 3.0, 4.5, 6.25]),
    cb: Object.freeze([1.0, 2.0]),
    // Rows by shooting distance band; columns by nearest-defender band, then the block share.
    rows: Object.freeze([
      Object.freeze([65, 71, 89, 21]),
      Object.freeze([52, 54, 75, 23]),
      Object.freeze([50, 56, 67, 26]),
      Object.freeze([44, 49, 60, 22]),
      Object.freeze([17, 23, 42, 24]),
    ]),
  });

  const CATKO = Object.freeze({
    j: '점프슛', l: '레이업', d: '덩크', u: '골밑슛', f: '페이드어웨이', h: '훅슛',
  });

  // Shot techniques by "action code/technique number": the category letter, and the display
  // name after "|" where it is known.
  const SHOTNAME = (function () {
    const cats = {
      j: '11/1 11/2 11/21 11/35 11/38 11/39 11/43 11/44 11/49 11/50 11/53 11/61 11/62 11/63 11/70 ' +
        '11/71 11/72 11/73 11/77 11/81 11/103 11/104 11/108 11/110 11/115 11/116 11/122 11/149 ' +
        '11/150 11/206 11/207 11/208 11/232 11/233 11/234 11/235 11/236 11/237 11/252 11/253 ' +
        '11/281 11/282 12/28',
      l: '11/5 11/17 11/26 11/27 11/36 11/37 11/67 11/105 11/109 11/113 11/117 11/118 11/119 ' +
        '11/151 11/192 11/201 11/202 11/203 11/215 11/220 11/223 11/230 11/241',
      d: '11/7 11/9 11/11 11/18 11/19 11/30 11/31 11/32 11/33 11/40 11/41 11/42 11/45 11/46 11/56 ' +
        '11/60 11/66 11/68 11/69 11/98 11/99 11/100 11/106 11/107 11/111 11/112 11/120 11/131 ' +
        '11/132 11/137 11/145 11/148 11/198 11/199 11/200 11/238 11/239',
      u: '11/10 11/13 11/16 11/29 11/102 11/123 11/127 11/268 11/270 12/17',
      f: '11/231 12/2',
      h: '12/1 12/21 12/22',
    };
    const names = {
      '11/44': '미들점퍼', '11/61': '세트슛', '11/215': '플로터', '11/102': '이지샷', '12/1': '훅슛',
    };
    const out = {};
    for (const c of Object.keys(cats)) {
      for (const k of cats[c].split(' ')) out[k] = names[k] ? c + '|' + names[k] : c;
    }
    return Object.freeze(out);
  })();

  const EMB_COLOR = Object.freeze(['레드', '옐로', '그린', '블루']);
  const SHOT_EMB = Object.freeze([9, 10, 11, 12, 13, 14, 26, 27, 28, 29, 30]);

  // Emblem options → [colour index, name, effect]. Options whose name is not known here carry a
  // neutral name so that their activations are still shown.
  const EMB = (function () {
    const known = {
      2: ['퀵 패스', '패스 속도 증가'],
      18: ['블록 마스터', '블록(덩크 제외) 확률 증가'],
      28: ['3점슛 마스터', '3점슛 성공률 증가'],
    };
    const colourOf = (i) => (i <= 7 || i === 34 ? 0 : i <= 16 ? 1 : i <= 25 || i === 35 ? 2 : 3);
    const out = [];
    for (let i = 0; i <= 36; i++) {
      const k = known[i] || ['엠블럼 ' + i, ''];
      out.push(Object.freeze([colourOf(i), k[0], k[1]]));
    }
    return Object.freeze(out);
  })();

  // Character number → its name in the character sheet. Only the basic characters' names are
  // known here; the other characters keep their row with no name, and so have no base stats.
  const FACE_STAT = (function () {
    const out = { 706: '기본(남)', 707: '기본(남)', 708: '기본(남)', 709: '기본(여)', 710: '기본(여)', 711: '기본(여)' };
    for (const f of [903, 902, 904, 900, 536, 535, 34, 45, 44, 5036, 5002, 5014, 5003, 5005, 5019,
      43, 5001, 9, 5031, 5012, 5004, 5025, 32, 5033, 168, 901, 5009]) out[f] = null;
    return Object.freeze(out);
  })();

  const has = (o, k) => o != null && Object.prototype.hasOwnProperty.call(o, k);

  // ---- queries --------------------------------------------------------------------------------

  function team(p) {
    if (p === 1 || p === 2 || p === 3) return 0;
    if (p === 6 || p === 7 || p === 8) return 1;
    return -1;
  }

  function posAt(model, player, t) {
    const cols = model[COLUMNS];
    if (cols !== undefined) {
      const c = cols.of[player];
      return c === undefined ? null : posInColumns(c, t);
    }
    const tr = has(model.track, player) ? model.track[player] : null;
    if (!tr || !tr.length) return null;
    const pick = (p) => ({ x: p[1], z: p[2], moving: p[3], heading: p[4] });
    const last = tr.length - 1;
    if (t <= tr[0][0]) return pick(tr[0]);
    if (t >= tr[last][0]) return pick(tr[last]);
    let lo = 0, hi = last; // tr[lo][0] <= t < tr[hi][0]
    while (hi - lo > 1) {
      const mid = (lo + hi) >> 1;
      if (tr[mid][0] <= t) lo = mid; else hi = mid;
    }
    const a = tr[lo], b = tr[lo + 1];
    const f = (t - a[0]) / (b[0] - a[0]);
    return { x: a[1] + (b[1] - a[1]) * f, z: a[2] + (b[2] - a[2]) * f, moving: a[3], heading: a[4] };
  }

  // posAt over a parsed model's columns: the same steps on the same numbers.
  function posInColumns(c, t) {
    const T = c.t, last = c.n - 1;
    const pick = (i) => ({ x: H16_R2[c.x[i]], z: H16_R2[c.z[i]], moving: c.mv[i], heading: H16_R3[c.h[i]] });
    if (t <= T[0]) return pick(0);
    if (t >= T[last]) return pick(last);
    let lo = 0, hi = last; // T[lo] <= t < T[hi]
    while (hi - lo > 1) {
      const mid = (lo + hi) >> 1;
      if (T[mid] <= t) lo = mid; else hi = mid;
    }
    const ax = H16_R2[c.x[lo]], az = H16_R2[c.z[lo]];
    const f = (t - T[lo]) / (T[lo + 1] - T[lo]);
    return { x: ax + (H16_R2[c.x[lo + 1]] - ax) * f, z: az + (H16_R2[c.z[lo + 1]] - az) * f, moving: c.mv[lo],
      heading: H16_R3[c.h[lo]] };
  }

  function scoreAt(model, t) {
    let last = null;
    for (const b of model.boards) {
      if (b.t > t) break;
      last = b;
    }
    const out = [0, 0];
    if (last) {
      for (const k of Object.keys(last.pts)) {
        const side = team(Number(k));
        if (side >= 0) out[side] += last.pts[k];
      }
    }
    return out;
  }

  function computeScoreEvents(model) {
    const out = [];
    const shotsOf = new Map(); // player → that player's shots in order
    for (const s of model.shots) {
      const list = shotsOf.get(s.pl);
      if (list) list.push(s); else shotsOf.set(s.pl, [s]);
    }
    let prev = null;
    for (const b of model.boards) {
      const pls = Object.keys(b.pts).map(Number).sort((x, y) => x - y);
      for (const pl of pls) {
        const rise = b.pts[pl] - (prev && has(prev, pl) ? prev[pl] : 0);
        if (!(rise > 0)) continue;
        let shotT = null;
        const own = pl === pl ? shotsOf.get(pl) : undefined;
        if (own) {
          for (const s of own) if (s.t < b.t && b.t - s.t <= SCORE_WIN) shotT = s.t;
        }
        out.push({ t: b.t, pl, pts: rise, shotT });
      }
      prev = b.pts;
    }
    return out;
  }

  function scoreEvents(model) {
    if (has(model, '_scoreEv')) return model._scoreEv;
    const ev = computeScoreEvents(model);
    try {
      Object.defineProperty(model, '_scoreEv', { value: ev, enumerable: false });
    } catch (e) { /* a frozen model: computed again on the next call */ }
    return ev;
  }

  function shotResult(model, shot) {
    for (const ev of scoreEvents(model)) {
      if (ev.pl === shot.pl && ev.shotT !== null && ev.shotT >= shot.t && ev.shotT <= shot.t + 1500) return ev.pts;
    }
    return 0;
  }

  function rollSetAt(model, t) {
    let idx = -1;
    for (let i = 0; i < model.rolls.length; i++) {
      if (model.rolls[i].t > t) break;
      idx = i;
    }
    return idx;
  }

  function findRoll(model, t, value) {
    if (value === null || value === undefined) return null;
    const si = rollSetAt(model, t);
    if (si < 0) return null;
    const vals = model.rolls[si].vals;
    for (let i = 0; i < vals.length; i++) {
      if (Math.abs(vals[i][0] - value) < 0.002) return { set: si, idx: i, tag: vals[i][1] };
    }
    return null;
  }

  // The value measured from the winning end: an outcome of probability P succeeds below P.
  function judgeValue(roll, tag) {
    if (roll === null || roll === undefined || tag === null || tag === undefined) return null;
    return tag % 2 === 0 ? roll : r3(100 - roll);
  }

  function clockAt(model, t) {
    let game = null, shot = null;
    for (const c of model.clocks) {
      if (c[0] > t) break;
      const gone = Math.floor((t - c[0]) / 1000);
      if (c[1] !== null) game = Math.max(0, c[1] - gone);
      if (c[2] !== null) shot = Math.max(0, c[2] - gone);
    }
    return { game, shot };
  }

  function contestAt(model, player, t, x, z) {
    const own = team(player);
    let best = null;
    for (const p of model.players) {
      const side = team(p);
      if (side < 0 || (own >= 0 && side === own)) continue;
      const q = posAt(model, p, t);
      if (!q) continue;
      const d = Math.sqrt((q.x - x) * (q.x - x) + (q.z - z) * (q.z - z));
      if (best === null || d < best) best = d;
    }
    return best;
  }

  function band(v, bounds) {
    for (let i = 0; i < bounds.length; i++) if (bounds[i] > v) return i;
    return bounds.length;
  }

  function shotOdds(dist, contest) {
    const row = ODDS.rows[band(dist, ODDS.db)];
    return row[contest === null || contest === undefined ? 1 : band(contest, ODDS.cb)];
  }

  function blockOdds(dist) { return ODDS.rows[band(dist, ODDS.db)][3]; }

  function shotName(shot) {
    const key = (shot.st ? shot.st : 11) + '/' + shot.kind;
    const three = shot.dist >= 6.25;
    if (!has(SHOTNAME, key)) return { cat: '', label: three ? '3점슛' : '슛', name: '', base: null };
    const row = SHOTNAME[key];
    const cat = row.charAt(0);
    const bar = row.indexOf('|');
    const name = bar < 0 ? '' : row.slice(bar + 1);
    const base = cat === 'j' ? (three ? '3점슛' : '미들슛') : CATKO[cat];
    return { cat, label: name || base, name, base };
  }

  function emblem(option) {
    if (!Number.isInteger(option) || option < 0 || option >= EMB.length) return null;
    const row = EMB[option];
    return {
      id: option, color: row[0], colorName: EMB_COLOR[row[0]], name: row[1], what: row[2],
      shot: SHOT_EMB.indexOf(option) >= 0,
    };
  }

  function baseStats(db, entry) {
    if (!db || !db.positions || !entry) return null;
    const name = has(FACE_STAT, entry.face) ? FACE_STAT[entry.face] : null;
    const list = has(db.positions, entry.pos) ? db.positions[entry.pos] : null;
    if (!name || !Array.isArray(list)) return null;
    for (const c of list) if (c && c.name === name) return c.stats || null;
    return null;
  }

  function baseShot(calc, stats, pos, shot) {
    if (!calc || !stats || !shot) return null;
    if (shotName(shot).cat !== 'j') return null;
    const d = shot.dist;
    if (!(d >= 2.425)) return null;
    const v = d > 6.25 ? calc.threeFinal(d, stats[9], pos) : calc.midFinal(d, stats[8], stats[9], pos);
    if (typeof v !== 'number' || !Number.isFinite(v)) return null;
    return Math.round(Math.min(v, 100) * 10) / 10;
  }

  // ---- ball possession ------------------------------------------------------------------------

  const ANCHOR_ACTS = { pi: 1, po: 1, dr: 1, cr: 1, pv: 1 };
  const ATTEMPT_ACTS = { rb: 1, st: 1, ca: 1, to: 1 };
  const flight = (dist) => clamp(500 + 70 * dist, 600, 1400);

  // The first successful block jump at the shooter within the shot's flight and 300 ms after.
  function blockOf(model, shot) {
    const until = shot.t + flight(shot.dist) + 300;
    for (const b of model.blocks) {
      if (b.success && b.target === shot.pl && b.t >= shot.t && b.t <= until) return b;
    }
    return null;
  }

  // Whether the times of a list ascend: numbers, no NaN. The searches below rely on it and
  // fall back to a full scan otherwise.
  function ascending(list, at) {
    let prev = -Infinity;
    for (const x of list) {
      const t = at(x);
      if (typeof t !== 'number' || !(t >= prev)) return false;
      prev = t;
    }
    return true;
  }

  // How many entries of an ascending list have a time at or before t.
  function countUpTo(list, at, t) {
    let lo = 0, hi = list.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (at(list[mid]) <= t) lo = mid + 1; else hi = mid;
    }
    return lo;
  }
  const tOf = (a) => a.t;
  const itself = (v) => v;

  // The latest attempt of player pl in (lower, upTo] and not before earliest; of equal times the
  // one listed first.
  function lastAttempt(attempts, sorted, pl, lower, upTo, earliest) {
    let best = null;
    if (!sorted) {
      for (const a of attempts) {
        if (a.pl === pl && a.t > lower && a.t <= upTo && a.t >= earliest && (!best || a.t > best.t)) best = a;
      }
      return best;
    }
    for (let i = countUpTo(attempts, tOf, upTo) - 1; i >= 0; i--) {
      const a = attempts[i];
      if (!(a.t > lower && a.t >= earliest) || (best && a.t !== best.t)) break;
      if (a.pl === pl) best = a;
    }
    return best;
  }

  // The latest restart in (lower, upTo], or none.
  function lastRestart(restarts, sorted, lower, upTo) {
    let rs = null;
    if (!sorted) {
      for (const t of restarts) if (t > lower && t <= upTo && (rs === null || t > rs)) rs = t;
      return rs;
    }
    const i = countUpTo(restarts, itself, upTo) - 1;
    return i >= 0 && restarts[i] > lower ? restarts[i] : null;
  }

  function buildBall(model) {
    // Anchors: the certain touches of the ball.
    const anchors = [];
    for (const a of model.acts) {
      if (has(ANCHOR_ACTS, a[1])) {
        anchors.push({ t: a[0], pl: a[2], k: a[1], recv: a[1] === 'po' ? a[3] : null, shot: null });
      }
    }
    for (const s of model.shots) {
      anchors.push({ t: s.t, pl: s.pl, k: s.phase === 'release' ? 'sr' : 'sp', recv: null, shot: s });
    }
    anchors.sort((a, b) => a.t - b.t);
    const attempts = [], restarts = [];
    for (const a of model.acts) {
      if (has(ATTEMPT_ACTS, a[1])) attempts.push({ t: a[0], pl: a[2], k: a[1] });
      else if (a[1] === 'rs') restarts.push(a[0]);
    }

    // Runs: spells of possession of one player, closed by a release.
    const runs = [];
    for (const a of anchors) {
      const release = a.k === 'po' || a.k === 'sr';
      const cur = runs.length ? runs[runs.length - 1] : null;
      if (cur && cur.pl === a.pl && !cur.rel) {
        cur.last = a.t;
        if (release) cur.rel = a;
      } else {
        runs.push({ pl: a.pl, first: a.t, last: a.t, rel: release ? a : null, firstK: a.k,
          start: 0, end: 0, how: '', pts: 0, block: null });
      }
    }
    if (!runs.length) return { segs: [], feed: [] };

    for (const r of runs) {
      if (r.rel && r.rel.k === 'sr') {
        r.pts = shotResult(model, r.rel.shot);
        r.block = blockOf(model, r.rel.shot);
      }
    }

    const attemptsSorted = ascending(attempts, tOf), restartsSorted = ascending(restarts, itself);
    for (let i = 0; i < runs.length; i++) {
      const r = runs[i], p = i ? runs[i - 1] : null;
      const lower = !p ? -1 : p.rel ? p.rel.t : p.last;
      let found = false;
      if (r.firstK === 'pi') {
        r.start = r.first; r.how = 'pass'; found = true;
      } else {
        const pShot = p && p.rel && p.rel.k === 'sr';
        if (!(pShot && p.pts > 0)) {
          // Nobody takes a missed shot before it reaches the rim.
          const earliest = pShot ? p.rel.t + flight(p.rel.shot.dist) - 150 : lower;
          const best = lastAttempt(attempts, attemptsSorted, r.pl, lower, r.first, earliest);
          if (best) { r.start = best.t; r.how = best.k; found = true; }
        }
        if (!found) {
          const rs = lastRestart(restarts, restartsSorted, lower, r.first);
          if (rs !== null) { r.start = rs; r.how = 'inbound'; found = true; }
        }
        if (!found) { r.start = r.first; r.how = p && !p.rel ? 'take' : 'pick'; }
      }
      if (p) p.end = p.rel ? p.rel.t : r.start;
    }
    const lastRun = runs[runs.length - 1];
    lastRun.end = lastRun.rel ? lastRun.rel.t : model.dur;

    // Segments.
    const segs = [{ k: 'dead', s: 0, e: runs[0].start }];
    for (let i = 0; i < runs.length; i++) {
      const r = runs[i], n = i + 1 < runs.length ? runs[i + 1] : null;
      const nStart = n ? n.start : model.dur;
      const nPl = n ? n.pl : null;
      segs.push({ k: 'hold', s: r.start, e: r.end, pl: r.pl });
      if (!r.rel) continue;
      const T = r.rel.t;
      if (r.rel.k === 'po') {
        if (nStart - T > 2500) {
          segs.push({ k: 'pass', s: T, e: T + 1200, from: r.pl, to: r.rel.recv });
          segs.push({ k: 'loose', s: T + 1200, e: nStart, fx: null, fz: null, from: r.rel.recv, to: nPl });
        } else {
          segs.push({ k: 'pass', s: T, e: nStart, from: r.pl, to: nPl });
        }
      } else {
        const s = r.rel.shot;
        if (r.block) {
          segs.push({ k: 'shot', s: T, e: r.block.t, pl: r.pl, x: s.x, z: s.z, dist: s.dist,
            made: false, pts: 0, blocked: true });
          segs.push({ k: 'loose', s: r.block.t, e: nStart, fx: r.block.land[0], fz: r.block.land[1], to: nPl });
        } else {
          const e = T + flight(s.dist);
          segs.push({ k: 'shot', s: T, e, pl: r.pl, x: s.x, z: s.z, dist: s.dist,
            made: r.pts > 0, pts: r.pts, blocked: false });
          if (r.pts > 0) segs.push({ k: 'dead', s: e, e: nStart });
          else segs.push({ k: 'loose', s: e, e: nStart, fx: 10.0, fz: 0, to: nPl });
        }
      }
    }

    // Time order: no segment starts before the previous one ends.
    let prevE = 0;
    for (const g of segs) {
      if (g.s < prevE) g.s = prevE;
      if (g.e < g.s) g.e = g.s;
      prevE = g.e;
    }

    const feed = [];
    for (let i = 1; i < runs.length; i++) {
      const r = runs[i], p = runs[i - 1];
      const same = team(r.pl) === team(p.pl);
      if (p.rel && p.rel.k === 'po' && r.how === 'pass') {
        if (same) feed.push({ k: 'pass', t: r.start, pl: p.pl, to: r.pl });
        else feed.push({ k: 'intercept', t: r.start, pl: r.pl, from: p.pl });
      } else if (!p.rel && !same) {
        feed.push({ k: 'steal', t: r.start, pl: r.pl, from: p.pl });
      } else if (p.rel && p.rel.k === 'sr' && (p.pts === 0 || p.block)) {
        feed.push({ k: same ? 'oreb' : 'dreb', t: r.start, pl: r.pl });
      }
    }
    const shotSegAt = new Map(); // start → the first shot segment starting then
    for (const g of segs) if (g.k === 'shot' && !shotSegAt.has(g.s)) shotSegAt.set(g.s, g);
    for (let i = 0; i < runs.length; i++) {
      const r = runs[i];
      if (!r.rel || r.rel.k !== 'sr') continue;
      const T = r.rel.t;
      const seg = T === T ? shotSegAt.get(T) : undefined;
      if (!seg) continue;
      const p = i ? runs[i - 1] : null;
      const assist = p && r.how === 'pass' && p.rel && p.rel.k === 'po' && team(p.pl) === team(r.pl) &&
        T - r.start <= 6000 ? p.pl : null;
      feed.push({
        k: r.pts > 0 ? 'score' : seg.blocked ? 'blocked' : 'miss',
        t: seg.e, pl: r.pl, pts: r.pts, dist: r.rel.shot.dist, assist,
      });
    }
    feed.sort((a, b) => a.t - b.t);
    return { segs, feed };
  }

  const BASKET = Object.freeze({ x: 10.5, z: 0 });

  function ballAt(tl, model, t) {
    const segs = tl.segs;
    let seg = null;
    if (segs.length && t >= segs[0].s) {
      let lo = 0, hi = segs.length - 1; // last segment with s <= t
      while (lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if (segs[mid].s <= t) lo = mid; else hi = mid - 1;
      }
      if (t < segs[lo].e) seg = segs[lo];
      else if (t >= segs[segs.length - 1].e) seg = segs[segs.length - 1];
    }
    if (!seg) return { x: 10.5, z: 0, h: 0.1, k: 'dead', holder: null, seg: null };
    const u = seg.e > seg.s ? clamp((t - seg.s) / (seg.e - seg.s), 0, 1) : 0;
    const at = (pl, when) => (pl === null || pl === undefined ? null : posAt(model, pl, when));
    let x = 10.5, z = 0, h = 0.1, holder = null;
    switch (seg.k) {
      case 'hold': {
        holder = seg.pl;
        const p = posAt(model, seg.pl, t);
        if (p) {
          x = p.x - Math.sin(p.heading) * 0.3;
          z = p.z - Math.cos(p.heading) * 0.3;
          h = p.moving ? 0.2 + 0.6 * Math.abs(Math.sin(t / 160)) : 0.9;
        }
        break;
      }
      case 'pass': {
        let a = at(seg.from, seg.s);
        let b = at(seg.to, seg.e) || a;
        a = a || BASKET; b = b || BASKET;
        x = a.x + (b.x - a.x) * u; z = a.z + (b.z - a.z) * u;
        h = 1.0 + 1.2 * 4 * u * (1 - u);
        break;
      }
      case 'shot':
        x = seg.x + (10.5 - seg.x) * u; z = seg.z - seg.z * u;
        h = 2.0 + (1.5 + 0.25 * seg.dist) * 4 * u * (1 - u) + 1.05 * u;
        break;
      case 'loose': {
        let a = seg.fx !== null && seg.fx !== undefined ? { x: seg.fx, z: seg.fz } : at(seg.from, seg.s);
        let b = seg.to !== null && seg.to !== undefined ? at(seg.to, seg.e) : a;
        a = a || BASKET; b = b || BASKET;
        x = a.x + (b.x - a.x) * u; z = a.z + (b.z - a.z) * u;
        h = 0.3 + 1.2 * Math.abs(Math.sin(2 * Math.PI * u));
        break;
      }
      default:
        break;
    }
    return { x, z, h, k: seg.k, holder, seg };
  }

  function ballStats(tl, model, upTo) {
    const all = upTo === null || upTo === undefined;
    const out = {};
    const of = (pl) => out[pl] || (out[pl] = {
      pts: 0, fga: 0, fgm: 0, tpa: 0, tpm: 0, reb: 0, oreb: 0, ast: 0, stl: 0, tov: 0, pass: 0, blk: 0,
    });
    for (const f of tl.feed) {
      if (!all && f.t > upTo) continue;
      switch (f.k) {
        case 'score': case 'miss': case 'blocked': {
          const s = of(f.pl), three = f.dist >= 6.25;
          s.fga++;
          if (three) s.tpa++;
          if (f.k === 'score') {
            s.fgm++; s.pts += f.pts;
            if (three) s.tpm++;
            if (f.assist !== null) of(f.assist).ast++;
          }
          break;
        }
        case 'oreb': of(f.pl).reb++; of(f.pl).oreb++; break;
        case 'dreb': of(f.pl).reb++; break;
        case 'pass': of(f.pl).pass++; break;
        case 'intercept': case 'steal': of(f.pl).stl++; of(f.from).tov++; break;
        default: break;
      }
    }
    for (const b of model.blocks) if (b.success && (all || b.t <= upTo)) of(b.pl).blk++;
    return out;
  }

  // ---- JSON -----------------------------------------------------------------------------------

  function toJSON(model) { return JSON.stringify(model); }

  function fromJSON(text) {
    let m;
    try { m = JSON.parse(text); } catch (e) { return { ok: false, err: 'badJson' }; }
    if (m && m.ok === true && m.track && typeof m.track === 'object' && !Array.isArray(m.track)) return m;
    return { ok: false, err: 'badJson' };
  }

  const api = {
    parse, team, posAt, scoreAt, shotResult, scoreEvents, rollSetAt, findRoll, judgeValue, clockAt,
    roster, contestAt, shotOdds, blockOdds, shotName, emblem, baseStats, baseShot, buildBall, ballAt,
    ballStats, toJSON, fromJSON,
  };
  // The framing and tables, for the module's own tests; not part of what the pages use.
  Object.defineProperty(api, 'internals', {
    enumerable: false,
    value: Object.freeze({
      walksToEnd, find_stream_start_old, find_stream_start, records, chain, all_msgs, h16, clk,
      rosterRec, band, clamp, RLAY, POS, ACT, MSG, SCORE_WIN, ODDS, CATKO, SHOTNAME, EMB, EMB_COLOR,
      SHOT_EMB, FACE_STAT,
    }),
  });
  return Object.freeze(api);
});
