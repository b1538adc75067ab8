#!/usr/bin/env node
'use strict';
// Stand-ins for the web service and Google's OAuth endpoints on one 127.0.0.1 port, for the
// end-to-end checks of the account card.
//   node fake-services.js <folder>
// Writes <folder>/port when listening and appends every request to <folder>/requests.jsonl
// ({ method, path, query, headers, body }). The authorization page sends the browser straight
// back to redirect_uri with a code; the code exchange checks the PKCE verifier against the
// challenge that came with that code. <folder>/user.json, when present, is the `user` of /api/a/me.
const http = require('node:http');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const dir = process.argv[2];
const codes = new Map();  // code -> challenge
const sessions = new Set();
const json = (res, status, value) => {
  const body = JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
};
const b64url = (buf) => buf.toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks).toString('utf8');
    const url = new URL(req.url, 'http://127.0.0.1');
    const query = Object.fromEntries(url.searchParams);
    fs.appendFileSync(path.join(dir, 'requests.jsonl'),
      JSON.stringify({ method: req.method, path: url.pathname, query, headers: req.headers, body }) + '\n');
    const form = Object.fromEntries(new URLSearchParams(body));
    switch (url.pathname) {
      case '/api/a/dnonce': return json(res, 200, { nonce: 'nonce-' + crypto.randomBytes(4).toString('hex') });
      case '/o/oauth2/v2/auth': {
        const code = '4/' + crypto.randomBytes(6).toString('hex');
        codes.set(code, query.code_challenge);
        const back = query.redirect_uri + '?state=' + encodeURIComponent(query.state) + '&code=' + encodeURIComponent(code);
        res.writeHead(302, { Location: back, 'Content-Length': 0 });
        return res.end();
      }
      case '/token': {
        if (form.grant_type === 'authorization_code') {
          const challenge = codes.get(form.code);
          codes.delete(form.code);
          if (!challenge || b64url(crypto.createHash('sha256').update(form.code_verifier || '').digest()) !== challenge) {
            return json(res, 400, { error: 'invalid_grant' });
          }
          return json(res, 200, {
            id_token: 'id.' + crypto.randomBytes(4).toString('hex'), access_token: 'ya29.first', refresh_token: '1//refresh-e2e',
            expires_in: 3599, scope: 'openid https://www.googleapis.com/auth/userinfo.email https://www.googleapis.com/auth/drive.file',
          });
        }
        if (form.grant_type === 'refresh_token') return json(res, 200, { access_token: 'ya29.next', expires_in: 3599 });
        return json(res, 400, { error: 'unsupported_grant_type' });
      }
      case '/api/a/desktop': {
        const token = 'sess-' + crypto.randomBytes(6).toString('hex');
        sessions.add(token);
        return json(res, 200, { token, user: { name: '농구왕', email: 'king@example.com' } });
      }
      case '/api/a/me': {
        const cookie = String(req.headers.cookie || '');
        const token = cookie.startsWith('__Yxza-hidf=') ? cookie.slice('__Yxza-hidf='.length) : '';
        if (!sessions.has(token)) return json(res, 200, { user: null });
        let user = { name: '농구왕', email: 'king@example.com' };
        try { user = JSON.parse(fs.readFileSync(path.join(dir, 'user.json'), 'utf8')); } catch (e) { /* default */ }
        return json(res, 200, { user });
      }
      case '/api/a/logout': return json(res, 200, { ok: true });
      case '/revoke': return json(res, 200, {});
      default: return json(res, 404, { error: 'not_found' });
    }
  });
});
server.listen(0, '127.0.0.1', () => {
  fs.writeFileSync(path.join(dir, 'port'), String(server.address().port));
});
