'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const S = require('../gen/stream-gen.js');
const G = require('../gen/replay-gen.js');
const { build } = require('../../tools/build-fair-model.js');

const TOOL = path.join(__dirname, '../../tools/build-fair-model.js');

function corpus() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-corpus-'));
  for (let i = 0; i < 4; i++) {
    const stream = S.stream(S.matchMessages({ minutes: 3, seed: 100 + i }), { firstBundleLen: 0x10000 });
    const teams = [['가', '나', '다'], ['a', 'b', 'c']];
    fs.writeFileSync(path.join(dir, `m${i}.rep`), G.replay({ layout: 104, teams, stream }));
  }
  fs.writeFileSync(path.join(dir, 'broken.rep'), Buffer.from('not a replay'));
  fs.writeFileSync(path.join(dir, 'notes.txt'), 'ignored');
  return dir;
}

test('the table builder counts a corpus into the shipped format', () => {
  const dir = corpus();
  try {
    const t = build(dir, '2026-12-01');
    assert.deepEqual(Object.keys(t), ['v', 'built', 'matches', 'shots', 'minN', 'cells', 'qCells', 'nullPlayerLow',
      'nullMatchAdj', 'scoreState']);
    assert.deepEqual([t.v, t.built, t.matches, t.minN], [1, '2026-12-01', 4, 20]);
    assert.ok(t.shots > 0);
    // every counted shot lands in exactly one of the last-fallback cells
    let total = 0;
    for (let b = 0; b <= 9; b++) total += (t.cells[`j|*|*|${b}`] || [0, 0])[1];
    assert.equal(total, t.shots);
    for (const c of [...Object.values(t.cells), ...Object.values(t.qCells)]) assert.ok(c[0] <= c[1] && c[1] > 0);
    for (const list of [t.nullPlayerLow, t.nullMatchAdj]) {
      for (let i = 1; i < list.length; i++) assert.ok(list[i - 1] <= list[i]);
      for (const v of list) assert.equal(v, Number(v.toPrecision(4)));
    }
    assert.ok(t.nullMatchAdj.length > 0);
    assert.deepEqual(Object.keys(t.scoreState), ['lead6', 'lead', 'tie', 'trail', 'trail6']);
    const n = Object.values(t.scoreState).reduce((a, s) => a + s.n, 0);
    assert.equal(n, t.shots);

    const out = path.join(dir, 'table.json');
    execFileSync(process.execPath, [TOOL, dir, out, '--built', '2026-12-01']);
    assert.deepEqual(JSON.parse(fs.readFileSync(out, 'utf8')), t);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
