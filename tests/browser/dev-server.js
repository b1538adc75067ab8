'use strict';
// Temporary stand-in for the asset server: serves ui/ on 127.0.0.1 with the page policy.
// Prints "http://127.0.0.1:<port>/" on its first line.
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');

const UI = path.resolve(__dirname, '../../ui');
const POLICY = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
const TYPES = { html: 'text/html', js: 'text/javascript', css: 'text/css', json: 'application/json', txt: 'text/plain' };

const hashes = fs.readdirSync(UI).filter((f) => f.endsWith('.js')).map((f) => {
  const text = fs.readFileSync(path.join(UI, f), 'utf8').replace(/\r\n/g, '\n');
  return `'sha256-${crypto.createHash('sha256').update(text).digest('base64')}'`;
}).sort();

http.createServer((req, res) => {
  let p = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/\\/g, '/').replace(/\/$/, '');
  if (p === '') p = '/index.html';
  let file = null;
  for (const k of [p, p + '.html', p + '/index.html', '/index.html']) {
    const f = path.join(UI, k);
    if (f.startsWith(UI + path.sep) && fs.existsSync(f) && fs.statSync(f).isFile()) { file = f; break; }
  }
  let body = fs.readFileSync(file);
  const headers = {};
  const ext = path.extname(p).slice(1);
  if (body.subarray(0, 4).toString('latin1') === 'wOF2') headers['content-type'] = 'application/font-woff';
  else if (TYPES[ext]) headers['content-type'] = TYPES[ext];
  if (file.endsWith('.html')) {
    const nonces = [];
    body = Buffer.from(body.toString('utf8').replace(/<style>/g, () => {
      const n = crypto.randomBytes(8).readBigUInt64LE().toString();
      nonces.push(`'nonce-${n}'`);
      return `<style nonce="${n}">`;
    }));
    headers['content-security-policy'] = POLICY
      .replace("script-src 'self'", "script-src 'self' " + hashes.join(' '))
      .replace("style-src 'self' 'unsafe-inline'", "style-src 'self' 'unsafe-inline' " + nonces.join(' '));
  }
  res.writeHead(200, headers);
  res.end(body);
}).listen(0, '127.0.0.1', function () {
  process.stdout.write(`http://127.0.0.1:${this.address().port}/\n`);
});
