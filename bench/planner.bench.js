#!/usr/bin/env node
'use strict';
/*
 * The name planner over 5,000 generated replay headers (parse + plan, in calls of 50 files as
 * the organiser makes them), against a bare loop that only decodes the same headers'
 * nicknames, in the same run. Prints both times and their ratio; exits with 1 when the
 * planner takes more than 3 times as long as the bare loop.
 *
 *   node bench/planner.bench.js [--files 5000] [--rounds 21]
 */
const path = require('node:path');
const R = require(path.join(__dirname, '../ui/replay-core.js'));
const gen = require(path.join(__dirname, '../tests/gen/replay-gen.js'));

const args = process.argv.slice(2);
const opt = (name, def) => { const i = args.indexOf(name); return i >= 0 ? Number(args[i + 1]) : def; };
const FILES = opt('--files', 5000);
const ROUNDS = opt('--rounds', 21);
const CHUNK = 50;
const LIMIT = 3;

// Deterministic nicknames: Hangul syllables every decoder knows, ASCII letters and digits.
let seed = 12345;
const rnd = (n) => { seed = (seed * 1103515245 + 12345) >>> 0; return (seed >>> 8) % n; };
const SYL = [];
for (let c = 0xac00; c <= 0xd7a3 && SYL.length < 2000; c += 3) {
  const ch = String.fromCharCode(c);
  if (gen.isKsX1001(ch)) SYL.push(ch);
}
const ASCII = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';
function nick(maxBytes, utf8) {
  let s = '';
  const n = 2 + rnd(5);
  for (let i = 0; i < n; i++) {
    const next = s + (rnd(4) === 0 ? ASCII[rnd(ASCII.length)] : SYL[rnd(SYL.length)]);
    const len = utf8 ? Buffer.byteLength(next) : gen.encodeEucKr(next).length;
    if (len > maxBytes) break;
    s = next;
  }
  return s || 'x';
}

const LAYOUTS = [104, 102, 100];
const files = [];
for (let k = 0; k < FILES; k++) {
  const layout = LAYOUTS[k % 3];
  const F = gen.FIELDS[layout];
  const per = 1 + rnd(3);
  const teams = [0, 1].map(() => Array.from({ length: per }, () => nick(F.nickLen, F.utf8)));
  const head = gen.replay({
    layout, teams,
    time: { y: 2025 + rnd(3), mo: 1 + rnd(12), dd: 1 + rnd(28), h: rnd(24), mi: rnd(60) },
  });
  files.push({ name: 'VozAdoviz_2026_01_01_00_00_' + String(k).padStart(4, '0') + '.rep', head, layout, count: per * 2 });
}

// The bare loop: find each record's nickname bytes and decode them, nothing else.
const decoders = { true: new TextDecoder('utf-8'), false: new TextDecoder('euc-kr') };
function bare() {
  let chars = 0;
  for (const f of files) {
    const F = gen.FIELDS[f.layout];
    for (let i = 0; i < f.count; i++) {
      const o = F.base + i * F.stride + F.nick;
      const b = f.head.subarray(o, o + F.nickLen);
      const z = b.indexOf(0);
      chars += decoders[F.utf8].decode(z < 0 ? b : b.subarray(0, z)).length;
    }
  }
  return chars;
}

function planner() {
  let planned = 0;
  for (let i = 0; i < files.length; i += CHUNK) {
    for (const item of R.plan(files.slice(i, i + CHUNK), null, false)) if (item.status === 0) planned++;
  }
  return planned;
}

function time(fn) {
  const t0 = process.hrtime.bigint();
  const r = fn();
  return [Number(process.hrtime.bigint() - t0) / 1e6, r];
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const tb = [], tp = [];
let planned = 0;
bare(); planner(); // warm-up
for (let r = 0; r < ROUNDS; r++) {
  tb.push(time(bare)[0]);
  const [ms, n] = time(planner);
  tp.push(ms);
  planned = n;
}
if (planned !== FILES) {
  console.error(`planner named ${planned} of ${FILES} files`);
  process.exit(2);
}
const b = median(tb), p = median(tp);
const ratio = p / b;
console.log(`headers ${FILES}, rounds ${ROUNDS} (median)`);
console.log(`bare nickname decoding ${b.toFixed(1)} ms`);
console.log(`parse + plan           ${p.toFixed(1)} ms`);
console.log(`ratio                  ${ratio.toFixed(2)} (limit ${LIMIT})`);
process.exit(ratio <= LIMIT ? 0 : 1);
