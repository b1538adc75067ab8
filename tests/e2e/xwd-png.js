'use strict';
// Turns an X window dump (xwd, true colour, 24 or 32 bits a pixel) into a PNG and prints the
// image's size, its most frequent colour and the colour of the pixel at (4, 4) as JSON:
// {"width":760,"height":700,"common":"172030","corner":"0f141c"}.
//   node xwd-png.js IN.xwd OUT.png [X,Y,W,H]
// With a rectangle it also prints that part's most frequent colour, the share of its pixels in
// that colour and its brightest pixel (by the least of the three channels) as "region".
const fs = require('node:fs');
const zlib = require('node:zlib');

const [input, output, rect] = process.argv.slice(2);
const b = fs.readFileSync(input);
const h = (i) => b.readUInt32BE(i * 4);
const headerSize = h(0);
const [format, width, height] = [h(2), h(4), h(5)];
const byteOrder = h(7);
const bpp = h(11);
const stride = h(12);
const masks = [h(14), h(15), h(16)];
const ncolors = h(19);
if (format !== 2 || (bpp !== 32 && bpp !== 24)) throw new Error(`unsupported dump: format ${format}, ${bpp} bits`);
const data = headerSize + ncolors * 12;

const shift = (m) => { let s = 0; while (m && !(m & 1)) { m >>>= 1; s++; } return s; };
const shifts = masks.map(shift);
const rgb = Buffer.alloc(width * height * 3);
const counts = new Map();
for (let y = 0; y < height; y++) {
  for (let x = 0; x < width; x++) {
    const o = data + y * stride + x * (bpp / 8);
    let v;
    if (bpp === 32) v = byteOrder === 0 ? b.readUInt32LE(o) : b.readUInt32BE(o);
    else v = byteOrder === 0 ? b.readUIntLE(o, 3) : b.readUIntBE(o, 3);
    const px = masks.map((m, i) => ((v & m) >>> shifts[i]) & 0xff);
    rgb.set(px, (y * width + x) * 3);
    const key = px.map((c) => c.toString(16).padStart(2, '0')).join('');
    counts.set(key, (counts.get(key) || 0) + 1);
  }
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc = (buf) => { let c = 0xffffffff; for (const x of buf) c = crcTable[(c ^ x) & 0xff] ^ (c >>> 8); return (c ^ 0xffffffff) >>> 0; };
const chunk = (type, body) => {
  const len = Buffer.alloc(4); len.writeUInt32BE(body.length);
  const tb = Buffer.concat([Buffer.from(type, 'latin1'), body]);
  const c = Buffer.alloc(4); c.writeUInt32BE(crc(tb));
  return Buffer.concat([len, tb, c]);
};
const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(width, 0); ihdr.writeUInt32BE(height, 4);
ihdr.set([8, 2, 0, 0, 0], 8);
const rows = [];
for (let y = 0; y < height; y++) rows.push(Buffer.from([0]), rgb.subarray(y * width * 3, (y + 1) * width * 3));
fs.writeFileSync(output, Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0)),
]));
const common = [...counts.entries()].sort((a, b2) => b2[1] - a[1])[0][0];
const corner = [...rgb.subarray((4 * width + 4) * 3, (4 * width + 4) * 3 + 3)].map((c) => c.toString(16).padStart(2, '0')).join('');
const out = { width, height, common, corner };
if (rect) {
  const [rx, ry, rw, rh] = rect.split(',').map(Number);
  const part = new Map();
  let brightest = [0, 0, 0];
  for (let y = Math.max(0, ry); y < Math.min(height, ry + rh); y++) {
    for (let x = Math.max(0, rx); x < Math.min(width, rx + rw); x++) {
      const px = [...rgb.subarray((y * width + x) * 3, (y * width + x) * 3 + 3)];
      const key = px.map((c) => c.toString(16).padStart(2, '0')).join('');
      part.set(key, (part.get(key) || 0) + 1);
      if (Math.min(...px) > Math.min(...brightest)) brightest = px;
    }
  }
  const total = [...part.values()].reduce((a, n) => a + n, 0);
  const top = [...part.entries()].sort((a, b2) => b2[1] - a[1])[0] || ['', 0];
  out.region = { common: top[0], share: total ? top[1] / total : 0,
    brightest: brightest.map((c) => c.toString(16).padStart(2, '0')).join('') };
}
process.stdout.write(JSON.stringify(out) + '\n');
