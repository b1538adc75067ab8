'use strict';
/*
 * Decoding a long match: parse + buildBall of a generated 40-minute match, against a bare walk
 * of the same file's record headers (outer records and the records inside bundles) in the same
 * run. The goal is parse + buildBall within 15 times the bare walk, and a model (before its
 * track lists are first asked for) no larger in memory than the file.
 *
 * Every round times the walk and the decode once each, one right after the other and in
 * alternating order, so that a busy machine slows both alike; the figure is the median over
 * the rounds of each round's ratio. Parse and buildBall are also shown alone, as medians of
 * their own ratios to the walk, to tell where the time goes.
 *
 *   node bench/replay-play.bench.js [minutes] [position messages per second] [rounds]
 */
const os = require('node:os');
const v8 = require('node:v8');
const vm = require('node:vm');
const R = require('../ui/replay-play-core.js');
const S = require('../tests/gen/stream-gen.js');

const minutes = Number(process.argv[2]) || 40;
const hz = Number(process.argv[3]) || 10;
const rounds = Number(process.argv[4]) || 41;

let gc = global.gc;
if (!gc) {
  v8.setFlagsFromString('--expose-gc');
  gc = vm.runInNewContext('gc');
}

const bytes = S.match({ minutes, hz, seed: 40 });
const START = 0x3000; // where the generator puts the stream

// The least work any decoder must do: visit every record header once. Answers the number of
// messages; the sum of types and stamps goes to `sink` so that the reads are not dropped.
let sink = 0;
function bareWalk(b) {
  const dv = new DataView(b.buffer, b.byteOffset, b.byteLength);
  const n = b.length;
  let o = START, count = 0, sum = 0;
  while (o + 12 <= n) {
    const type = dv.getUint32(o, true), len = dv.getUint32(o + 4, true);
    if (type >= 0x10000 || len >= 0x20000) break;
    const end = Math.min(o + 12 + len, n);
    if (type === 0) {
      let i = o + 12 + 15;
      while (i + 12 <= end) {
        const t = dv.getUint32(i, true), l = dv.getUint32(i + 4, true);
        if (t === 0 || t >= 0x10000 || l >= 0x8000) break;
        sum += t + dv.getUint32(i + 8, true);
        count++;
        i += 12 + l;
      }
    } else {
      sum += type + dv.getUint32(o + 8, true);
      count++;
    }
    o += 12 + len;
  }
  sink += sum;
  return count;
}

// The walk is timed over several passes in a row, so that it spans about as long as the decode
// and a busy machine's pauses weigh on both alike; its time is that of one pass.
const WALKS = 10;
const now = () => process.hrtime.bigint();
const ms = (a, b) => Number(b - a) / 1e6;
const times = { walk: [], parse: [], ball: [] };
for (let i = 0; i < rounds + 5; i++) { // the first five rounds warm up
  let walk, parse, ball;
  const timeWalk = () => {
    const a = now();
    for (let k = 0; k < WALKS; k++) sink += bareWalk(bytes);
    walk = ms(a, now()) / WALKS;
  };
  const timeDecode = () => {
    const a = now();
    const m = R.parse(bytes);
    const b = now();
    sink += R.buildBall(m).segs.length;
    const c = now();
    parse = ms(a, b);
    ball = ms(b, c);
  };
  if (i % 2) { timeWalk(); timeDecode(); } else { timeDecode(); timeWalk(); }
  if (i < 5) continue;
  times.walk.push(walk);
  times.parse.push(parse);
  times.ball.push(ball);
}
const median = (xs) => {
  const s = xs.slice().sort((x, y) => x - y);
  return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ratios = (f) => times.walk.map((w, i) => f(i) / w);

// The JavaScript heap and the array buffers' memory outside it, after a collection.
const used = () => {
  gc(); gc();
  const u = process.memoryUsage();
  return u.heapUsed + u.arrayBuffers;
};
const before = used();
const model = R.parse(bytes);
const heap = used() - before;
let points = 0;
for (const p of model.players) points += model.track[p].length;
const heapLists = used() - before;

const mib = (n) => (n / 1048576).toFixed(2) + ' MiB';
const f2 = (x) => x.toFixed(2).padStart(8);
console.log(`file: ${mib(bytes.length)}, ${minutes} min, ${bareWalk(bytes)} messages, ${points} track points, ` +
  `${model.shots.length} shots, ${model.acts.length} actions; ${rounds} rounds; ` +
  `load average ${os.loadavg().map((x) => x.toFixed(2)).join(' ')}`);
console.log(`${''.padEnd(20)}${'median ms'.padStart(10)}${'× walk'.padStart(10)}`);
const row = (name, key, f) => console.log(`${name.padEnd(20)}${f2(median(key ? times[key] : times.walk.map((_, i) => f(i))))}  ` +
  `${f2(median(ratios(key ? (i) => times[key][i] : f)))}`);
row('bare header walk', 'walk');
row('parse', 'parse');
row('buildBall', 'ball');
row('parse + buildBall', null, (i) => times.parse[i] + times.ball[i]);
const full = ratios((i) => times.parse[i] + times.ball[i]).sort((x, y) => x - y);
console.log(`parse + buildBall against the bare walk: ${median(full).toFixed(1)} × (median of ${rounds} pairs; ` +
  `quartiles ${full[rounds >> 2].toFixed(1)} to ${full[(3 * rounds) >> 2].toFixed(1)}); goal ≤ 15`);
console.log(`model in memory: ${mib(heap)} (${(heap / bytes.length).toFixed(2)} × the file's size; goal ≤ 1); ` +
  `with its track lists built: ${mib(heapLists)}`);
if (sink === 0.5) console.log(''); // keeps the sums alive
