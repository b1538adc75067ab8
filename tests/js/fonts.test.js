'use strict';
// The page fonts under ui/fonts/: the Pretendard slices and their ranges, the Orlet Mono split.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { codepoints, names } = require('./harness/woff2');
const { UI } = require('./harness/page');

const PT = path.join(UI, 'fonts/pretendard');
const OM = path.join(UI, 'fonts/orlet-mono');
const isHangul = (c) => (c >= 0x3131 && c <= 0x318e) || (c >= 0xac00 && c <= 0xd7a3);

function parseRange(text) {
  const cps = [];
  for (const item of text.split(',')) {
    const m = /^\s*U\+([0-9a-fA-F]+)(?:-([0-9a-fA-F]+))?\s*$/.exec(item);
    assert.ok(m, 'range item ' + item);
    const lo = parseInt(m[1], 16);
    const hi = m[2] ? parseInt(m[2], 16) : lo;
    assert.ok(lo <= hi, item);
    for (let c = lo; c <= hi; c++) cps.push(c);
  }
  return cps;
}

function faces(css) {
  return [...css.matchAll(/@font-face\s*\{([^}]*)\}/g)].map((m) => {
    const d = {};
    for (const decl of m[1].split(';')) {
      const i = decl.indexOf(':');
      if (i > 0) d[decl.slice(0, i).trim()] = decl.slice(i + 1).trim();
    }
    return d;
  });
}

test('Pretendard: 92 slices in order, disjoint ranges holding every Hangul syllable', () => {
  const css = fs.readFileSync(path.join(PT, 'pretendardvariable-dynamic-subset.css'), 'utf8');
  assert.match(css, /^\/\*[\s\S]*?SIL Open Font License/);
  const rules = faces(css);
  assert.equal(rules.length, 92);
  assert.deepEqual([...css.matchAll(/\/\* \[(\d+)\] \*\//g)].map((m) => Number(m[1])), [...Array(92).keys()]);
  const owner = new Map();
  rules.forEach((r, n) => {
    assert.equal(r['font-family'], "'Pretendard Variable'");
    assert.equal(r['font-weight'], '45 920');
    assert.equal(r.src, `url(./woff2-dynamic-subset/PretendardVariable.subset.${n}.woff2) format('woff2-variations')`);
    const file = fs.readFileSync(path.join(PT, `woff2-dynamic-subset/PretendardVariable.subset.${n}.woff2`));
    assert.equal(file.toString('latin1', 0, 4), 'wOF2');
    for (const c of parseRange(r['unicode-range'])) {
      assert.ok(!owner.has(c), `U+${c.toString(16)} in slices ${owner.get(c)} and ${n}`);
      owner.set(c, n);
    }
  });
  for (let c = 0xac00; c <= 0xd7a3; c++) assert.ok(owner.has(c), `U+${c.toString(16)} has no slice`);
  // The most frequent slice draws the letters and the common syllables of the page.
  const served = codepoints(fs.readFileSync(path.join(PT, 'woff2-dynamic-subset/PretendardVariable.subset.91.woff2')));
  for (const ch of 'AZaz09 가이하') assert.ok(served.has(ch.codePointAt(0)), `slice 91 lacks ${ch}`);
  assert.match(fs.readFileSync(path.join(PT, 'OFL.txt'), 'utf8'), /Pretendard[\s\S]*SIL OPEN FONT LICENSE Version 1\.1/);
});

test('Orlet Mono: hangul files hold exactly the Hangul ranges, latin files none of them', () => {
  const hangul = [];
  for (let c = 0x3131; c <= 0x318e; c++) hangul.push(c);
  for (let c = 0xac00; c <= 0xd7a3; c++) hangul.push(c);
  for (const w of [400, 700]) {
    const h = codepoints(fs.readFileSync(path.join(OM, `OrletMono${w}-hangul.woff2`)));
    assert.deepEqual([...h].sort((a, b) => a - b), hangul, `${w} hangul`);
    const l = codepoints(fs.readFileSync(path.join(OM, `OrletMono${w}-latin.woff2`)));
    assert.deepEqual([...l].filter(isHangul), [], `${w} latin`);
    for (let c = 0x20; c < 0x7f; c++) assert.ok(l.has(c), `${w} latin lacks U+${c.toString(16)}`);
    for (const part of ['latin', 'hangul']) {
      const n = names(fs.readFileSync(path.join(OM, `OrletMono${w}-${part}.woff2`)));
      assert.equal(n[1], 'Orlet Mono');
      assert.equal(n[2], w === 400 ? 'Regular' : 'Bold');
      for (const id of [1, 3, 4, 6]) assert.match(n[id], /^Orlet ?Mono/, `name ${id}: ${n[id]}`);
    }
  }
});

test('Orlet Mono stylesheet: per weight the latin face first, then the hangul face with its range', () => {
  const css = fs.readFileSync(path.join(OM, 'orlet-mono.css'), 'utf8');
  assert.match(css, /^\/\*/);
  const lines = css.trim().split('\n').filter((l) => l.startsWith('@font-face'));
  assert.equal(lines.length, 4, 'one rule a line');
  assert.deepEqual(faces(css).map((f) => [f['font-family'], f['font-weight'], f['font-style'], f['font-display'], f.src, f['unicode-range']]), [
    ["'Orlet Mono'", '400', 'normal', 'swap', "url('./OrletMono400-latin.woff2') format('woff2')", undefined],
    ["'Orlet Mono'", '400', 'normal', 'swap', "url('./OrletMono400-hangul.woff2') format('woff2')", 'U+3131-318E,U+AC00-D7A3'],
    ["'Orlet Mono'", '700', 'normal', 'swap', "url('./OrletMono700-latin.woff2') format('woff2')", undefined],
    ["'Orlet Mono'", '700', 'normal', 'swap', "url('./OrletMono700-hangul.woff2') format('woff2')", 'U+3131-318E,U+AC00-D7A3'],
  ]);
  const lic = fs.readFileSync(path.join(OM, 'OFL-OrletMono.txt'), 'utf8').split('\n');
  assert.match(lic[0], /Orlet Mono/);
  assert.match(lic[1], /[가-힣]/);
  assert.match(lic.join('\n'), /SIL OPEN FONT LICENSE[\s\S]*DISCLAIMER/);
});
