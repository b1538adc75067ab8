#!/usr/bin/env node
/*
 * Builds the judgement table (the format of ui/fair-model.json) from a folder of replay files,
 * through the page modules themselves: parse, derive, cellKeys, qKeys.
 *
 *   node tools/build-fair-model.js <replay folder> [out.json] [--built YYYY-MM-DD]
 *
 * Every usable shot of every readable replay counts into each of its cells and q-cells. The
 * null lists are then made with the finished table: the low tail of every player with at least
 * five usable shots, and the adjusted probability of every match that could be judged, both to
 * four significant digits and sorted. The score-situation statistics count usable shots by the
 * shooter's lead before the shot.
 */
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const UI = path.join(__dirname, '..', 'ui');
const ReplayPlay = require(path.join(UI, 'replay-play-core.js'));
const WatchCore = require(path.join(UI, 'watch-core.js'));
const FairCore = require(path.join(UI, 'fair-core.js'));
const FairLuck = require(path.join(UI, 'fair-luck.js'));

// calc.js is a page global only: run it in a context of its own and take the global.
function loadCalc() {
  const ctx = vm.createContext({});
  vm.runInContext(fs.readFileSync(path.join(UI, 'calc.js'), 'utf8'), ctx, { filename: 'calc.js' });
  return vm.runInContext('typeof Calc === "undefined" ? null : Calc', ctx);
}

const sig4 = (v) => Number(v.toPrecision(4));
const add = (cells, key, made) => {
  const c = cells[key] || (cells[key] = [0, 0]);
  if (made) c[0]++;
  c[1]++;
};

function situation(lead) {
  if (lead >= 6) return 'lead6';
  if (lead > 0) return 'lead';
  if (lead === 0) return 'tie';
  if (lead > -6) return 'trail';
  return 'trail6';
}

function build(dir, built) {
  const env = { db: JSON.parse(fs.readFileSync(path.join(UI, 'statdb.json'), 'utf8')), calc: loadCalc() };
  const matches = [];
  for (const name of fs.readdirSync(dir).sort()) {
    if (!name.toLowerCase().endsWith('.rep')) continue;
    const bytes = new Uint8Array(fs.readFileSync(path.join(dir, name)));
    const model = ReplayPlay.parse(bytes);
    if (!model.ok) continue;
    matches.push(WatchCore.derive(model, ReplayPlay, env));
  }

  const cells = {};
  const qCells = {};
  let shots = 0;
  for (const D of matches) {
    for (const s of D.shots) {
      if (!FairCore.usable(D, s)) continue;
      shots++;
      for (const k of FairCore.cellKeys(s)) add(cells, k, s.made);
      for (const k of FairLuck.qKeys(s)) add(qCells, k, s.made);
    }
  }
  const table = {
    v: 1, built, matches: matches.length, shots, minN: 20, cells, qCells, nullPlayerLow: [], nullMatchAdj: [], scoreState: {},
  };

  const states = {};
  for (const k of ['lead6', 'lead', 'tie', 'trail', 'trail6']) states[k] = { n: 0, made: 0, expected: 0, variance: 0, zs: [] };
  for (const D of matches) {
    const a = FairCore.assess(D, table);
    for (const p of a.players) if (p.n >= 5) table.nullPlayerLow.push(sig4(p.low));
    if (a.verdict.pAdj !== null) table.nullMatchAdj.push(sig4(a.verdict.pAdj));
    const perPlayer = new Map();
    for (const s of D.shots) {
      const tm = D.team[s.pl];
      if ((tm !== 0 && tm !== 1) || !FairCore.usable(D, s)) continue;
      const score = [0, 0];
      for (const g of D.goals) if (g.t < s.t && (D.team[g.pl] === 0 || D.team[g.pl] === 1)) score[D.team[g.pl]] += g.pts;
      const st = situation(score[tm] - score[1 - tm]);
      const p = FairCore.prob(table, s);
      const acc = states[st];
      acc.n++;
      acc.expected += p;
      acc.variance += p * (1 - p);
      if (s.made) acc.made++;
      const key = st + '|' + s.pl;
      const pp = perPlayer.get(key) || { st, made: 0, expected: 0, variance: 0 };
      pp.expected += p;
      pp.variance += p * (1 - p);
      if (s.made) pp.made++;
      perPlayer.set(key, pp);
    }
    for (const pp of perPlayer.values()) {
      if (pp.variance > 0) states[pp.st].zs.push((pp.made - pp.expected) / Math.sqrt(pp.variance));
    }
  }
  for (const [k, acc] of Object.entries(states)) {
    table.scoreState[k] = {
      n: acc.n,
      made: acc.made,
      expected: sig4(acc.expected),
      z: acc.variance > 0 ? sig4((acc.made - acc.expected) / Math.sqrt(acc.variance)) : null,
      // mean per-player z in this situation, one player of one match at a time
      zPlayer: acc.zs.length ? sig4(acc.zs.reduce((x, y) => x + y, 0) / acc.zs.length) : null,
    };
  }
  table.nullPlayerLow.sort((x, y) => x - y);
  table.nullMatchAdj.sort((x, y) => x - y);
  return table;
}

function main(argv) {
  const args = argv.slice(2);
  let built = new Date().toISOString().slice(0, 10);
  const i = args.indexOf('--built');
  if (i >= 0) {
    built = args[i + 1];
    args.splice(i, 2);
  }
  if (args.length < 1) {
    process.stderr.write('usage: build-fair-model.js <replay folder> [out.json] [--built YYYY-MM-DD]\n');
    return 2;
  }
  const text = JSON.stringify(build(args[0], built), null, 2) + '\n';
  if (args[1]) fs.writeFileSync(args[1], text);
  else process.stdout.write(text);
  return 0;
}

if (require.main === module) process.exitCode = main(process.argv);
module.exports = { build };
