'use strict';
// The application icon files: the ICO's seven PNG images, and the raw pixels the program
// compiles in matching the 32-pixel PNG.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const ICONS = path.resolve(__dirname, '../../icons');
const SIG = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// Width, height and RGBA rows of an 8-bit RGBA PNG without interlacing.
function readPng(buf) {
  assert.ok(buf.subarray(0, 8).equals(SIG), 'PNG signature');
  let p = 8;
  let w = 0, h = 0;
  const idat = [];
  while (p < buf.length) {
    const len = buf.readUInt32BE(p);
    const type = buf.toString('latin1', p + 4, p + 8);
    const data = buf.subarray(p + 8, p + 8 + len);
    if (type === 'IHDR') {
      w = data.readUInt32BE(0); h = data.readUInt32BE(4);
      assert.deepEqual([...data.subarray(8)], [8, 6, 0, 0, 0], 'RGBA, 8 bits, no interlace');
    }
    if (type === 'IDAT') idat.push(data);
    p += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const rows = [];
  for (let y = 0; y < h; y++) {
    const row = raw.subarray(y * (w * 4 + 1), (y + 1) * (w * 4 + 1));
    assert.equal(row[0], 0, 'unfiltered rows');
    rows.push(row.subarray(1));
  }
  return { w, h, pixels: Buffer.concat(rows) };
}

test('icon.ico holds the seven sizes as PNG; the installer PNGs have their sizes', () => {
  const ico = fs.readFileSync(path.join(ICONS, 'icon.ico'));
  assert.deepEqual([ico.readUInt16LE(0), ico.readUInt16LE(2)], [0, 1]);
  const n = ico.readUInt16LE(4);
  const sizes = [];
  for (let i = 0; i < n; i++) {
    const e = 6 + i * 16;
    const dim = ico[e] || 256;
    assert.equal(ico.readUInt16LE(e + 6), 32, 'bits per pixel');
    const len = ico.readUInt32LE(e + 8);
    const off = ico.readUInt32LE(e + 12);
    const png = readPng(ico.subarray(off, off + len));
    assert.deepEqual([png.w, png.h], [dim, dim]);
    sizes.push(dim);
  }
  assert.deepEqual(sizes, [16, 24, 32, 48, 64, 128, 256]);
  for (const s of [32, 128]) {
    const png = readPng(fs.readFileSync(path.join(ICONS, `${s}x${s}.png`)));
    assert.deepEqual([png.w, png.h], [s, s]);
  }
});

test('the compiled-in pixels are the 32-pixel icon, with transparent corners and an opaque middle', () => {
  const rgba = fs.readFileSync(path.join(ICONS, 'icon-32.rgba'));
  assert.equal(rgba.length, 32 * 32 * 4);
  assert.ok(rgba.equals(readPng(fs.readFileSync(path.join(ICONS, '32x32.png'))).pixels));
  const alpha = (x, y) => rgba[(y * 32 + x) * 4 + 3];
  assert.equal(alpha(0, 0), 0);
  assert.equal(alpha(31, 31), 0);
  assert.equal(alpha(16, 16), 255);
});
