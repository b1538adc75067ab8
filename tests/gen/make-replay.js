#!/usr/bin/env node
'use strict';
/*
 * Writes generated .rep files (see replay-gen.js) for tests of the native half.
 *
 *   make-replay.js OUT.rep [options]
 *     --layout 104|102|100        roster layout (default 104)
 *     --version F                 the format version float at offset 0 (default: the layout)
 *     --time YYYY-MM-DDTHH:MM[:SS[.mmm]]   match start (default 2026-10-03T21:05:07.123)
 *     --dow N                     day of the week stored with the time (default 6)
 *     --team NICK,NICK,...        one team per option, in side order (default Alpha / Bravo)
 *     --enc utf8|euc-kr           nickname encoding (default: UTF-8 for 104, else EUC-KR)
 *     --match N                   the 64-bit match number, decimal (default 0)
 *     --stream FILE               record stream bytes to place after the header
 *     --stream-at N               offset of the stream (decimal or 0x hex)
 *     --size N                    pad the file with zeros to at least N bytes
 *
 *   make-replay.js --json REPLAYS.json
 *     REPLAYS is one object or a list of objects, each with "out" (the path to write) and the
 *     options of replay(): layout, version, time {y,mo,dow,dd,h,mi,s,ms}, teams or players,
 *     enc, matchNo (decimal text), size, streamFile or streamBase64, streamAt.
 */
const fs = require('fs');
const path = require('path');
const gen = require('./replay-gen');

function num(s) { return /^0x/i.test(s) ? parseInt(s, 16) : Number(s); }

function parseTime(s, dow) {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?$/.exec(s);
  if (!m) throw new Error(`bad --time ${s}`);
  return { y: +m[1], mo: +m[2], dd: +m[3], h: +m[4], mi: +m[5], s: m[6] ? +m[6] : 0,
    ms: m[7] ? +m[7].padEnd(3, '0') : 0, dow: dow !== undefined ? dow : 6 };
}

function fromArgs(argv) {
  const o = { teams: [] };
  let time, dow;
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const v = () => { if (i + 1 >= argv.length) throw new Error(`${a} needs a value`); return argv[++i]; };
    switch (a) {
      case '--layout': o.layout = num(v()); break;
      case '--version': o.version = Number(v()); break;
      case '--time': time = v(); break;
      case '--dow': dow = num(v()); break;
      case '--team': o.teams.push(v().split(',')); break;
      case '--enc': o.enc = v(); break;
      case '--match': o.matchNo = v(); break;
      case '--stream': o.stream = fs.readFileSync(v()); break;
      case '--stream-at': o.streamAt = num(v()); break;
      case '--size': o.size = num(v()); break;
      default:
        if (a.startsWith('--') || o.out) throw new Error(`unknown argument ${a}`);
        o.out = a;
    }
  }
  if (!o.out) throw new Error('no output file given');
  if (!o.teams.length) delete o.teams;
  if (time) o.time = parseTime(time, dow);
  else if (dow !== undefined) o.time = { dow };
  return [o];
}

function fromJson(file) {
  const list = JSON.parse(fs.readFileSync(file, 'utf8'));
  return (Array.isArray(list) ? list : [list]).map((s) => {
    const o = Object.assign({}, s);
    if (o.streamFile) o.stream = fs.readFileSync(path.resolve(path.dirname(file), o.streamFile));
    if (o.streamBase64) o.stream = Buffer.from(o.streamBase64, 'base64');
    return o;
  });
}

function main(argv) {
  const files = argv[0] === '--json' ? fromJson(argv[1]) : fromArgs(argv);
  for (const s of files) {
    if (!s.out) throw new Error('a replay without "out"');
    fs.writeFileSync(s.out, gen.replay(s));
  }
}

try {
  main(process.argv.slice(2));
} catch (e) {
  process.stderr.write(`make-replay: ${e.message}\n`);
  process.exit(2);
}
