#!/usr/bin/env node
'use strict';
/*
 * The watch window's whole report for one replay: derive + assess + mustGoIn + luckReport
 * (2,000 fair-dice replays), against parse of the same file, in the same run. The match is a
 * generated 40-minute one cut to 60 shots. Prints both times and their ratio; the goal is the
 * whole report in less time than 10 parses.
 *
 *   node bench/fair-report.bench.js [rounds]
 */
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const R = require('../ui/replay-play-core.js');
const W = require('../ui/watch-core.js');
const F = require('../ui/fair-core.js');
const L = require('../ui/fair-luck.js');
const S = require('../tests/gen/stream-gen.js');

const ROUNDS = Number(process.argv[2]) || 15;
const UI = path.join(__dirname, '../ui');
const ctx = vm.createContext({});
vm.runInContext(fs.readFileSync(path.join(UI, 'calc.js'), 'utf8'), ctx);
const env = { db: JSON.parse(fs.readFileSync(path.join(UI, 'statdb.json'), 'utf8')), calc: vm.runInContext('Calc', ctx) };
const table = JSON.parse(fs.readFileSync(path.join(UI, 'fair-model.json'), 'utf8'));

// Keep the first 60 shots (press and release pairs) of a generated 40-minute match.
let shots = 0;
const msgs = S.matchMessages({ minutes: 40, seed: 60 }).filter((m) => {
  if (m[0] !== S.T.SHOT) return true;
  return shots++ < 120;
});
const bytes = S.file(S.stream(msgs, { firstBundleLen: 0x10000 }), { at: 0x3000 });

function time(fn) {
  const ts = [];
  for (let i = 0; i < ROUNDS; i++) {
    const t0 = process.hrtime.bigint();
    fn();
    ts.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  ts.sort((a, b) => a - b);
  return ts[ts.length >> 1];
}

const model = R.parse(bytes);
const report = () => {
  const D = W.derive(model, R, env);
  F.verdictText(F.assess(D, table), D, table);
  F.mustGoIn(D);
  return L.luckReport(L.toGame(D, table, F.usable), 2000, L.mulberry32(20261130));
};
const D = W.derive(model, R, env);
const parseMs = time(() => R.parse(bytes));
const reportMs = time(report);
console.log(`file ${(bytes.length / 1048576).toFixed(1)} MiB, ${D.shots.length} shots, ${ROUNDS} rounds (median)`);
console.log(`parse        ${parseMs.toFixed(2)} ms`);
console.log(`whole report ${reportMs.toFixed(2)} ms  (derive + assess + mustGoIn + luckReport of 2000)`);
console.log(`ratio        ${(reportMs / parseMs).toFixed(2)} parses (goal: below 10)`);
