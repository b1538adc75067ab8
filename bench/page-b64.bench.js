'use strict';
/*
 * The pages' Base64 decoder (its table, as it runs where the engine has no decoder of its own)
 * against what the pages did before: atob, then a copy of every character code into a byte
 * array. Both decode the same 6.7 MB text (a 5 MB replay's answer) once per round, one right
 * after the other in alternating order; the figure is the median of the rounds' ratios.
 *
 *   node bench/page-b64.bench.js [rounds]
 */
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vm = require('node:vm');

const rounds = Number(process.argv[2]) || 21;

const src = fs.readFileSync(path.join(__dirname, '../ui/app.js'), 'utf8');
const at = src.indexOf('  const b64 = (function () {');
const block = src.slice(at, src.indexOf('\n  })();\n', at) + 8);
const ctx = vm.createContext({ DOMException });
vm.runInContext('delete Uint8Array.fromBase64;\n' + block + '\nthis.decode = b64;', ctx);
const table = ctx.decode;

function before(text) {
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

const bytes = Buffer.alloc(5 * 1024 * 1024);
for (let i = 0, s = 7; i < bytes.length; i++) { s = (s * 1103515245 + 12345) >>> 0; bytes[i] = s >>> 24; }
const text = bytes.toString('base64');
if (!Buffer.from(table(text)).equals(bytes) || !Buffer.from(before(text)).equals(bytes)) throw new Error('decoders disagree');

const now = () => process.hrtime.bigint();
const time = (f) => { const a = now(); f(text); return Number(now() - a) / 1e6; };
const pairs = [];
for (let i = 0; i < rounds + 3; i++) {
  let t, b;
  if (i % 2) { t = time(table); b = time(before); } else { b = time(before); t = time(table); }
  if (i >= 3) pairs.push([t, b]);
}
const median = (xs) => xs.slice().sort((x, y) => x - y)[xs.length >> 1];
console.log(`text: ${(text.length / 1e6).toFixed(1)} MB; ${rounds} rounds; load average ` +
  os.loadavg().map((x) => x.toFixed(2)).join(' '));
console.log(`table: ${median(pairs.map((p) => p[0])).toFixed(1)} ms, atob + copy: ${median(pairs.map((p) => p[1])).toFixed(1)} ms ` +
  `(medians); table against atob + copy: ${median(pairs.map((p) => p[0] / p[1])).toFixed(2)} × (median of the pairs)`);
