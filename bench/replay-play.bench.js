'use strict';
/*
 * Decoding a long match: parse + buildBall of a generated 40-minute match, against a bare walk
 * of the same file's record headers (outer records and the records inside bundles) in the same
 * run. Prints the times, their ratio (the goal: within 5 times) and the memory the model takes
 * against the file's size. For scale it also times the flat message list alone (the framing
 * with one small record per message, no decoding).
 *
 *   node --expose-gc bench/replay-play.bench.js [minutes] [position messages per second]
 */
const v8 = require('node:v8');
const vm = require('node:vm');
const R = require('../ui/replay-play-core.js');
const S = require('../tests/gen/stream-gen.js');

const minutes = Number(process.argv[2]) || 40;
const hz = Number(process.argv[3]) || 10;

let gc = global.gc;
if (!gc) {
  v8.setFlagsFromString('--expose-gc');
  gc = vm.runInNewContext('gc');
}

const bytes = S.match({ minutes, hz, seed: 40 });
const START = 0x3000; // where the generator puts the stream

// The least work any decoder must do: visit every record header once.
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
  return count + (sum & 1);
}

function timeIt(fn, rounds) {
  const times = [];
  let out;
  for (let i = 0; i < rounds; i++) {
    const t = process.hrtime.bigint();
    out = fn();
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  times.sort((a, b) => a - b);
  return { ms: times[times.length >> 1], out };
}

// warm up both
for (let i = 0; i < 3; i++) { bareWalk(bytes); R.buildBall(R.parse(bytes)); }

const walk = timeIt(() => bareWalk(bytes), 15);
const full = timeIt(() => { const m = R.parse(bytes); return [m, R.buildBall(m)]; }, 9);
const parseOnly = timeIt(() => R.parse(bytes), 9);
const list = timeIt(() => R.internals.all_msgs(bytes).length, 9);

gc(); gc();
const before = process.memoryUsage().heapUsed;
let keep = R.parse(bytes);
keep = [keep, R.buildBall(keep)];
gc(); gc();
const heap = process.memoryUsage().heapUsed - before;

const m = keep[0];
const points = Object.values(m.track).reduce((n, t) => n + t.length, 0);
const mb = (n) => (n / 1048576).toFixed(1) + ' MiB';
console.log(`file: ${mb(bytes.length)}, ${minutes} min, ${walk.out} messages, ${points} track points, ` +
  `${m.shots.length} shots, ${m.acts.length} actions, ${keep[1].segs.length} ball segments`);
console.log(`bare header walk: ${walk.ms.toFixed(2)} ms`);
console.log(`message list:     ${list.ms.toFixed(2)} ms`);
console.log(`parse:            ${parseOnly.ms.toFixed(2)} ms`);
console.log(`parse + buildBall: ${full.ms.toFixed(2)} ms  (${(full.ms / walk.ms).toFixed(1)} × the bare walk, goal ≤ 5; ` +
  `${(full.ms / list.ms).toFixed(2)} × the message list)`);
console.log(`model + timeline in memory: ${mb(heap)} (${(heap / bytes.length).toFixed(2)} × the file's size)`);
