'use strict';
// Reads the character map and the name records of a WOFF2 font: enough to check which
// characters a font file serves and under which family name.
const zlib = require('node:zlib');

const KNOWN = ['cmap', 'head', 'hhea', 'hmtx', 'maxp', 'name', 'OS/2', 'post', 'cvt ', 'fpgm', 'glyf', 'loca', 'prep',
  'CFF ', 'VORG', 'EBDT', 'EBLC', 'gasp', 'hdmx', 'kern', 'LTSH', 'PCLT', 'VDMX', 'vhea', 'vmtx', 'BASE', 'GDEF', 'GPOS',
  'GSUB', 'EBSC', 'JSTF', 'MATH', 'CBDT', 'CBLC', 'COLR', 'CPAL', 'SVG ', 'sbix', 'acnt', 'avar', 'bdat', 'bloc', 'bsln',
  'cvar', 'fdsc', 'feat', 'fmtx', 'fvar', 'gvar', 'hsty', 'just', 'lcar', 'mort', 'morx', 'opbd', 'prop', 'trak', 'Zapf',
  'Silf', 'Glat', 'Gloc', 'Feat', 'Sill'];

function tables(buf) {
  if (buf.toString('latin1', 0, 4) !== 'wOF2') throw new Error('not a WOFF2 file');
  const numTables = buf.readUInt16BE(12);
  const compressed = buf.readUInt32BE(20);
  let p = 48;
  const base128 = () => {
    let v = 0;
    for (let i = 0; i < 5; i++) {
      const b = buf[p++];
      v = v * 128 + (b & 0x7f);
      if (!(b & 0x80)) return v;
    }
    throw new Error('bad UIntBase128');
  };
  const dir = [];
  for (let i = 0; i < numTables; i++) {
    const flags = buf[p++];
    let tag;
    if ((flags & 0x3f) === 63) { tag = buf.toString('latin1', p, p + 4); p += 4; } else tag = KNOWN[flags & 0x3f];
    const orig = base128();
    const version = flags >> 6;
    const transformed = (tag === 'glyf' || tag === 'loca') ? version !== 3 : version !== 0;
    const len = transformed ? base128() : orig;
    dir.push({ tag, len });
  }
  const data = zlib.brotliDecompressSync(buf.subarray(p, p + compressed));
  const out = {};
  let off = 0;
  for (const t of dir) { out[t.tag] = data.subarray(off, off + t.len); off += t.len; }
  return out;
}

// The set of code points of the font's best Unicode subtable (format 4 or 12).
function codepoints(buf) {
  const cmap = tables(buf).cmap;
  const n = cmap.readUInt16BE(2);
  let best = null;
  for (let i = 0; i < n; i++) {
    const pid = cmap.readUInt16BE(4 + i * 8);
    const eid = cmap.readUInt16BE(6 + i * 8);
    const off = cmap.readUInt32BE(8 + i * 8);
    const fmt = cmap.readUInt16BE(off);
    const rank = (pid === 3 && eid === 10 && fmt === 12) ? 2 : (pid === 3 && eid === 1 && fmt === 4) ? 1 : 0;
    if (rank && (!best || rank > best.rank)) best = { rank, off, fmt };
  }
  if (!best) throw new Error('no Unicode cmap');
  const set = new Set();
  const t = cmap.subarray(best.off);
  if (best.fmt === 12) {
    const groups = t.readUInt32BE(12);
    for (let g = 0; g < groups; g++) {
      const s = t.readUInt32BE(16 + g * 12);
      const e = t.readUInt32BE(20 + g * 12);
      const gid = t.readUInt32BE(24 + g * 12);
      for (let c = s; c <= e; c++) if (gid + (c - s) !== 0) set.add(c);
    }
    return set;
  }
  const segX2 = t.readUInt16BE(6);
  const seg = segX2 / 2;
  const ends = 14;
  const starts = ends + segX2 + 2;
  const deltas = starts + segX2;
  const ranges = deltas + segX2;
  for (let i = 0; i < seg; i++) {
    const e = t.readUInt16BE(ends + i * 2);
    const s = t.readUInt16BE(starts + i * 2);
    const d = t.readInt16BE(deltas + i * 2);
    const ro = t.readUInt16BE(ranges + i * 2);
    for (let c = s; c <= e && c !== 0xffff; c++) {
      let gid;
      if (ro === 0) gid = (c + d) & 0xffff;
      else {
        const at = ranges + i * 2 + ro + (c - s) * 2;
        gid = t.readUInt16BE(at);
        if (gid !== 0) gid = (gid + d) & 0xffff;
      }
      if (gid !== 0) set.add(c);
    }
  }
  return set;
}

// The name records of the Windows Unicode platform: { nameID: text }.
function names(buf) {
  const name = tables(buf).name;
  const count = name.readUInt16BE(2);
  const strings = name.readUInt16BE(4);
  const out = {};
  for (let i = 0; i < count; i++) {
    const r = 6 + i * 12;
    if (name.readUInt16BE(r) !== 3) continue;
    const id = name.readUInt16BE(r + 6);
    const len = name.readUInt16BE(r + 8);
    const off = strings + name.readUInt16BE(r + 10);
    const b = Buffer.from(name.subarray(off, off + len));
    out[id] = b.swap16().toString('utf16le');
  }
  return out;
}

module.exports = { tables, codepoints, names };
