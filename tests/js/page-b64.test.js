'use strict';
// The pages' Base64 decoder: one block of code, the same in every page script that decodes, read
// out of the scripts and run alone, against atob followed by a byte copy (what the pages did
// before) as the reference.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const S = require('../gen/stream-gen.js');

const SCRIPTS = ['app.js', 'drive.js', 'watch.js'];

function blockOf(name) {
  const src = fs.readFileSync(path.join(__dirname, '../../ui', name), 'utf8');
  const at = src.indexOf('  const b64 = (function () {');
  assert.ok(at > 0, `${name} holds the decoder`);
  const end = src.indexOf('\n  })();\n', at);
  return src.slice(src.lastIndexOf('\n\n', at) + 2, end + 8);
}

// The decoder as a function, in a context whose Uint8Array may carry a fromBase64 of its own.
function load(fromBase64) {
  const ctx = vm.createContext({ DOMException });
  if (fromBase64) vm.runInContext('(f) => { Uint8Array.fromBase64 = f; }', ctx)(fromBase64);
  vm.runInContext(blockOf('app.js') + '\nthis.decode = b64;', ctx);
  return ctx.decode;
}

// What atob makes of the text, as bytes, or 'refused'.
function reference(text) {
  try {
    return Array.from(atob(text), (c) => c.charCodeAt(0));
  } catch (e) {
    return 'refused';
  }
}
function outcome(decode, text) {
  try {
    return Array.from(decode(text));
  } catch (e) {
    assert.ok(e instanceof DOMException && e.name === 'InvalidCharacterError', `${JSON.stringify(text)}: ${e}`);
    return 'refused';
  }
}

test('every page script that decodes Base64 holds the same decoder', () => {
  const blocks = SCRIPTS.map(blockOf);
  for (let i = 1; i < blocks.length; i++) assert.equal(blocks[i], blocks[0], SCRIPTS[i]);
  for (const name of SCRIPTS) {
    assert.doesNotMatch(fs.readFileSync(path.join(__dirname, '../../ui', name), 'utf8'), /\batob\(/, name);
  }
});

test('the table decodes and refuses exactly as atob does', () => {
  const decode = load(null);
  const all = Buffer.from(Array.from({ length: 256 * 3 }, (_, i) => (i * 7) & 255));
  const texts = [
    '', 'QQ', 'QQ=', 'QQ==', 'QUI', 'QUI=', 'QUJD', 'Q', 'QUJDR', 'QR==', 'QUJ=', '====', '=', 'QQ===', 'QQ==QQ==',
    ' Q Q = = ', 'QU\tJD\n\f\r', 'QU\vJD', 'QUJD\u00a0', 'QQ\u0100=', '\u0151Q==', 'QQ-_', 'Q+/=', null, undefined, 5,
    all.toString('base64'), all.subarray(1).toString('base64'), all.subarray(2).toString('base64').replace(/=/g, ''),
    all.toString('base64').replace(/(.{76})/g, '$1\r\n'),
  ];
  const rand = S.rng(3);
  const chars = 'AZaz09+/=  \n\t-_.\u00ff\u0100';
  for (let i = 0; i < 3000; i++) {
    let t = '';
    for (let k = (rand() * 14) | 0; k > 0; k--) t += chars[(rand() * chars.length) | 0];
    texts.push(t);
  }
  for (const text of texts) assert.deepEqual(outcome(decode, text), reference(text), JSON.stringify(text));
});

test("the engine's own decoder is used where present; what it refuses is refused as atob does", () => {
  const seen = [];
  const decode = load((text) => {
    seen.push(text);
    if (typeof text !== 'string' || text.includes('!')) throw new SyntaxError('not Base64');
    return Uint8Array.from(Buffer.from(text, 'base64'));
  });
  assert.deepEqual(Array.from(decode('AAEC/w==')), [0, 1, 2, 255]);
  assert.deepEqual(seen, ['AAEC/w==']);
  assert.equal(outcome(decode, 'AA!C'), 'refused');
  assert.deepEqual(outcome(decode, null), reference(null), 'a text that is not a string is read as atob reads it');
});
