'use strict';
/*
 * Decoding a long match: parse + buildBall of a generated 40-minute match, against a bare walk
 * of the same file's record headers (outer records and the records inside bundles) in the same
 * run. The goal is parse + buildBall within 5 times the bare walk.
 *
 * For scale it also times the least allocation any decoder of this model must do: as many
 * five-number track points as the match has, pushed into per-player lists, and nothing else.
 * The track points are most of the model, so on a given machine that line bounds how close to
 * the walk the decode can come.
 *
 * Every round runs each measurement once, one after the other, so that a busy machine slows
 * them alike; the minimum and the median over the rounds are printed. On a loaded machine
 * read the minima and the ratios rather than the absolute times.
 *
 *   node bench/replay-play.bench.js [minutes] [position messages per second] [rounds]
 */
const v8 = require('node:v8');
const vm = require('node:vm');
const R = require('../ui/replay-play-core.js');
const S = require('../tests/gen/stream-gen.js');

const minutes = Number(process.argv[2]) || 40;
const hz = Number(process.argv[3]) || 10;
const rounds = Number(process.argv[4]) || 25;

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

// The least allocation: the model's track points alone, filled with plain numbers.
const first = R.parse(bytes);
const perPlayer = first.players.map((p) => first.track[p].length);
function pointsOnly() {
  const out = [];
  for (const count of perPlayer) {
    const list = [];
    for (let i = 0; i < count; i++) list.push([i * 100, i * 0.01, -i * 0.01, i & 1, 1.5]);
    out.push(list);
  }
  return out;
}

const now = () => process.hrtime.bigint();
const ms = (a, b) => Number(b - a) / 1e6;
const runs = { walk: [], parse: [], ball: [], full: [], floor: [] };
for (let i = 0; i < rounds + 3; i++) { // the first three rounds warm up
  const a = now();
  sink += bareWalk(bytes);
  const b = now();
  const m = R.parse(bytes);
  const c = now();
  sink += R.buildBall(m).segs.length;
  const d = now();
  sink += pointsOnly().length;
  const e = now();
  if (i < 3) continue;
  runs.walk.push(ms(a, b));
  runs.parse.push(ms(b, c));
  runs.ball.push(ms(c, d));
  runs.full.push(ms(b, d));
  runs.floor.push(ms(d, e));
}
const stat = {};
for (const k of Object.keys(runs)) {
  const xs = runs[k].slice().sort((x, y) => x - y);
  stat[k] = { min: xs[0], med: xs[xs.length >> 1] };
}

gc(); gc();
const before = process.memoryUsage().heapUsed;
let keep = R.parse(bytes);
keep = [keep, R.buildBall(keep)];
gc(); gc();
const heap = process.memoryUsage().heapUsed - before;

const m = keep[0];
const points = perPlayer.reduce((n, k) => n + k, 0);
const mib = (n) => (n / 1048576).toFixed(1) + ' MiB';
const f2 = (x) => x.toFixed(2).padStart(8);
const row = (name, s) => console.log(`${name.padEnd(30)}${f2(s.min)} ms ${f2(s.med)} ms`);
const ratio = (k, base) => `${(stat[k].min / stat[base].min).toFixed(1)} × (min), ${(stat[k].med / stat[base].med).toFixed(1)} × (median)`;
console.log(`file: ${mib(bytes.length)}, ${minutes} min, ${bareWalk(bytes)} messages, ${points} track points, ` +
  `${m.shots.length} shots, ${m.acts.length} actions, ${keep[1].segs.length} ball segments; ${rounds} rounds`);
console.log(`${''.padEnd(30)}${'min'.padStart(11)} ${'median'.padStart(11)}`);
row('bare header walk', stat.walk);
row('parse', stat.parse);
row('buildBall', stat.ball);
row('parse + buildBall', stat.full);
row('track points alone (floor)', stat.floor);
console.log(`parse + buildBall against the bare walk: ${ratio('full', 'walk')}; goal ≤ 5`);
console.log(`track points alone against the bare walk: ${ratio('floor', 'walk')}`);
console.log(`parse + buildBall against the track points alone: ${ratio('full', 'floor')}`);
console.log(`model + timeline in memory: ${mib(heap)} (${(heap / bytes.length).toFixed(2)} × the file's size)`);
