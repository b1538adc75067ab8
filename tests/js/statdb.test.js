'use strict';
// The character sheet: its shape and the rows the watch window relies on.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const DB = JSON.parse(fs.readFileSync(path.join(__dirname, '../../ui/statdb.json'), 'utf8'));
const POSITIONS = ['PG', 'SG', 'SF', 'PF', 'C'];

test('keys, stat names and positions in order', () => {
  assert.deepEqual(Object.keys(DB), ['stats', 'positions', 'gen']);
  assert.deepEqual(DB.stats, ['달리기', '점프', '몸싸움', '패스', '드리블', '리바운드', '블록', '스틸', '미들슛(2점)', '3점슛', '덩크/레이업', '골밑슛']);
  assert.deepEqual(Object.keys(DB.positions), POSITIONS);
  assert.match(DB.gen, /^\d{4}-\d{2}-\d{2}$/);
});

test('every entry: twelve integer stats that sum to its total, one name order at every position', () => {
  const order = DB.positions.PG.map((e) => e.name);
  assert.equal(new Set(order).size, order.length, 'names unique');
  for (const pos of POSITIONS) {
    assert.deepEqual(DB.positions[pos].map((e) => e.name), order, pos);
    for (const e of DB.positions[pos]) {
      const label = `${pos} ${e.name}`;
      assert.deepEqual(Object.keys(e).filter((k) => k !== 'hmax'), ['name', 'kind', 'h', 'stats', 'total'], label);
      assert.ok(['기본', '일반', 'UL'].includes(e.kind), label);
      assert.equal(e.stats.length, 12, label);
      assert.ok(e.stats.every((s) => Number.isInteger(s) && s >= 0 && s <= 99), label);
      assert.equal(e.stats.reduce((a, b) => a + b, 0), e.total, label);
    }
  }
});

test('the basic characters', () => {
  const rows = {
    PG: [170, [74, 27, 30, 74, 74, 18, 29, 74, 38, 56, 30, 18], 542],
    SG: [170, [74, 18, 18, 58, 58, 18, 18, 75, 58, 74, 19, 18], 506],
    SF: [180, [59, 55, 40, 37, 37, 37, 31, 37, 74, 55, 39, 37], 538],
    PF: [180, [29, 74, 55, 37, 27, 55, 37, 27, 56, 27, 56, 56], 536],
    C: [190, [20, 37, 74, 37, 18, 74, 74, 18, 19, 18, 75, 75], 539],
  };
  for (const pos of POSITIONS) {
    const [h, stats, total] = rows[pos];
    const male = DB.positions[pos].find((e) => e.name === '기본(남)');
    const female = DB.positions[pos].find((e) => e.name === '기본(여)');
    assert.deepEqual(male, { name: '기본(남)', kind: '기본', h, stats, total }, pos);
    assert.deepEqual(female, { name: '기본(여)', kind: '기본', h: h - 10, stats, total }, pos);
  }
});
