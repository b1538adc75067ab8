// The main window's Drive tab: send new replays of the replay folder to the player's Google
// Drive (by hand, or after each organiser run), list the packed replays there, fetch the picked
// ones into the replay folder and optionally move them to the Drive trash. All Drive work is
// native; the tab runs one action at a time and cuts work into calls of at most 20 items.
// Published as window.QelDriveTab = { sendNew, paint, list, autoOn }. Loads after
// replay-core.js and account.js, before app.js.
(function () {
  'use strict';

  const shell = window.__SHELL__;
  const invoke = (cmd, args) => shell.core.invoke(cmd, args || {});
  const Acct = window.QelAcct;
  const Core = window.ReplayCore;
  const $ = (id) => document.getElementById(id);

  const MOVE_KEY = 'qel.drv.move';
  const AUTO_KEY = 'qel.drv.auto';
  const SENT_KEY = 'qel.drv.sent';
  const HEADS_PER_CALL = 50;
  const ITEMS_PER_CALL = 20;
  const SHOWN_MAX = 300;
  const SETTLE_MS = 20000;

  let files = [];
  const picked = new Set();
  let busy = false;
  let have = new Set();

  // ---- storage -------------------------------------------------------------------------------

  function getK(key, fallback) {
    try {
      const v = window.localStorage.getItem(key);
      return v === null ? fallback : v;
    } catch (e) {
      return fallback;
    }
  }

  function setK(key, value) {
    try { window.localStorage.setItem(key, value); } catch (e) { /* a failed write is ignored */ }
  }

  function readSent() {
    try {
      const o = JSON.parse(getK(SENT_KEY, '{}'));
      return new Set(o && typeof o === 'object' && !Array.isArray(o) ? Object.keys(o) : []);
    } catch (e) {
      return new Set();
    }
  }

  function storeSent(set) {
    const o = {};
    for (const k of set) o[k] = 1;
    setK(SENT_KEY, JSON.stringify(o));
  }

  // ---- texts ---------------------------------------------------------------------------------

  function msg(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string' && e.message !== '') return e.message;
    return String(e);
  }

  function say(text) { $('drvStat').textContent = text; }

  const MATCH = /^(.+?)_VS_(.+?)_(\d{2})(\d{2})(\d{2})_(\d{2})(\d{2})(?:_\d+)?$/;

  // A Drive file's title and, for the game's match names, its match line.
  function pretty(name) {
    let rest = String(name);
    if (/\.gz$/i.test(rest)) rest = rest.slice(0, -3);
    if (/\.rep$/i.test(rest)) rest = rest.slice(0, -4);
    const m = MATCH.exec(rest);
    if (!m) return { title: rest, line: '' };
    const team = (t) => t.split(',').join(', ');
    return {
      title: team(m[1]) + ' vs ' + team(m[2]),
      line: m[3] + '-' + m[4] + '-' + m[5] + ' ' + m[6] + ':' + m[7] + ' 경기',
    };
  }

  function kb(n) {
    let v = Number(n);
    if (!Number.isFinite(v)) v = 0;
    if (v >= 1048576) return (v / 1048576).toFixed(1) + ' MB';
    return Math.max(1, Math.round(v / 1024)) + ' KB';
  }

  // Standard Base64 text to bytes, read as atob reads it (ASCII white space skipped, padding
  // optional): by the engine's own decoder where it has one, else through a table. Text that
  // atob refuses throws atob's kind of error. The same code stands in app.js, drive.js and watch.js.
  const b64 = (function () {
    const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
    const VALUE = new Uint8Array(256).fill(64); // 64: not a Base64 character
    for (let i = 0; i < 64; i++) VALUE[ALPHABET.charCodeAt(i)] = i;
    const native = typeof Uint8Array.fromBase64 === 'function';

    function table(text) {
      const s = /[\t\n\f\r ]/.test(text) ? text.replace(/[\t\n\f\r ]+/g, '') : text;
      let n = s.length;
      if (n % 4 === 0 && s.charCodeAt(n - 1) === 61) n -= s.charCodeAt(n - 2) === 61 ? 2 : 1;
      if (n % 4 === 1) return null;
      const out = new Uint8Array(Math.floor((n * 3) / 4));
      let acc = 0, bits = 0, o = 0;
      for (let i = 0; i < n; i++) {
        const c = s.charCodeAt(i);
        const v = c < 256 ? VALUE[c] : 64;
        if (v === 64) return null;
        acc = ((acc << 6) | v) & 0xffff;
        bits += 6;
        if (bits >= 8) {
          bits -= 8;
          out[o++] = (acc >> bits) & 0xff;
        }
      }
      return out;
    }

    return function (text) {
      if (native) {
        try {
          return Uint8Array.fromBase64(text);
        } catch (e) { /* refused below, as atob refuses it */ }
      }
      const out = table(String(text));
      if (out === null) throw new DOMException('The string to be decoded is not correctly encoded.', 'InvalidCharacterError');
      return out;
    };
  })();

  // ---- painting ------------------------------------------------------------------------------

  function accountState() { return Acct && typeof Acct.state === 'function' ? Acct.state() : null; }

  function canDrive() {
    const s = accountState();
    return !!(s && s.drive === true);
  }

  function paint() {
    const s = accountState();
    const can = canDrive();
    const lock = $('drvLock');
    lock.hidden = can;
    lock.textContent = !s || !s.logged_in
      ? '구글 계정으로 로그인하면 드라이브를 쓸 수 있습니다.'
      : '로그인할 때 「Google Drive 파일」 권한을 주지 않았습니다. 로그아웃한 뒤 다시 로그인하며 그 칸에 체크해 주세요.';
    $('btnDrvSend').disabled = !can || busy;
    $('btnDrvList').disabled = !can || busy;
    $('btnDrvGet').disabled = !can || busy || picked.size === 0;
    $('drvAll').disabled = !can || busy || files.length === 0;
  }

  function renderList() {
    const list = $('drvFiles');
    list.textContent = '';
    if (files.length === 0) {
      const li = document.createElement('li');
      li.textContent = '드라이브 「QEL 리플레이」 폴더에 리플레이가 없습니다.';
      list.appendChild(li);
      return;
    }
    for (const f of files.slice(0, SHOWN_MAX)) {
      const li = document.createElement('li');
      const label = document.createElement('label');
      label.className = 'pick';
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = picked.has(f.id);
      box.addEventListener('change', () => {
        if (box.checked) picked.add(f.id);
        else picked.delete(f.id);
        paint();
      });
      const p = pretty(f.name);
      const title = document.createElement('span');
      title.className = 'new';
      title.textContent = p.title;
      const hint = document.createElement('span');
      hint.className = 'hint';
      hint.textContent = (p.line ? ' · ' + p.line : '') + ' · ' + kb(f.size);
      label.append(box, title, hint);
      li.appendChild(label);
      list.appendChild(li);
    }
  }

  function takeList(answer) {
    files = Array.isArray(answer) ? answer : [];
    have = new Set();
    for (const f of files) if (f && f.hash) have.add(f.hash);
  }

  // ---- actions -------------------------------------------------------------------------------

  async function listDrive() {
    if (busy || !canDrive()) return;
    busy = true;
    paint();
    say('드라이브 목록을 읽는 중…');
    try {
      takeList(await invoke('drive_list'));
      picked.clear();
      $('drvAll').checked = false;
      renderList();
      say('드라이브에 리플레이 ' + files.length + '개가 있습니다.');
    } catch (e) {
      say(msg(e));
    } finally {
      busy = false;
      paint();
    }
  }

  async function sendNew(manual) {
    if (busy || !canDrive()) return;
    busy = true;
    paint();
    const sent = readSent();
    const n = { sent: 0, skipped: 0, failed: 0, total: 0, done: 0 };
    if (manual) say('보낼 리플레이를 찾는 중…');
    try {
      takeList(await invoke('drive_list'));
      const entries = await invoke('list_names');
      const now = Date.now();
      const names = [];
      for (const e of Array.isArray(entries) ? entries : []) {
        const name = String(e.name);
        if (!/\.rep$/i.test(name)) continue;
        if (!(Number(e.mtime) < now - SETTLE_MS)) continue;
        if (sent.has(name.toLowerCase())) continue;
        names.push(name);
      }
      n.total = names.length;
      for (let g = 0; g < names.length; g += HEADS_PER_CALL) {
        const group = names.slice(g, g + HEADS_PER_CALL);
        const heads = await invoke('read_heads', { names: group });
        const withHeads = group.map((name, k) => ({ name, head: heads[k] ? b64(heads[k]) : new Uint8Array(0) }));
        const pairs = Core.plan(withHeads, [], true).map((p) => [p.old, (p.status === 0 ? p.new : p.old) + '.gz']);
        for (let i = 0; i < pairs.length; i += ITEMS_PER_CALL) {
          const items = pairs.slice(i, i + ITEMS_PER_CALL);
          const r = await invoke('drive_upload', { items, have: Array.from(have) });
          for (const h of r.hashes || []) have.add(h);
          n.sent += r.sent;
          n.skipped += r.skipped;
          n.failed += r.failed;
          n.done += items.length;
          if (r.failed === 0) for (const [old] of items) sent.add(old.toLowerCase());
          say('드라이브로 보내는 중… ' + n.done + ' / ' + n.total);
        }
      }
      storeSent(sent);
      if (manual || n.sent !== 0 || n.failed !== 0) {
        let text = n.sent !== 0 ? n.sent + '개를 드라이브로 보냈습니다' : '보낼 새 리플레이가 없습니다';
        if (n.skipped !== 0) text += ' · 이미 있는 ' + n.skipped + '개 건너뜀';
        if (n.failed !== 0) text += ' · ' + n.failed + '개 실패';
        say(text + '.');
      }
    } catch (e) {
      storeSent(sent);
      say(msg(e));
    } finally {
      busy = false;
      paint();
      if (manual && files.length) renderList();
    }
  }

  async function getPicked() {
    if (busy || !canDrive()) return;
    const items = files.filter((f) => picked.has(f.id)).map((f) => [f.id, f.name, f.hash]);
    if (items.length === 0) {
      say('가져올 것을 고르세요.');
      return;
    }
    busy = true;
    paint();
    const n = { added: 0, same: 0, failed: 0, trashed: 0, done: 0 };
    try {
      for (let i = 0; i < items.length; i += ITEMS_PER_CALL) {
        const group = items.slice(i, i + ITEMS_PER_CALL);
        say('가져오는 중… ' + n.done + ' / ' + items.length);
        const r = await invoke('drive_download', { items: group, trashAfter: $('drvMove').checked });
        n.added += r.added;
        n.same += r.same;
        n.failed += r.failed;
        n.trashed += r.trashed;
        n.done += group.length;
      }
      let text = n.added + '개를 replay 폴더에 넣었습니다';
      if (n.same !== 0) text += ' · 이미 있는 ' + n.same + '개 건너뜀';
      if (n.failed !== 0) text += ' · ' + n.failed + '개 실패';
      if (n.trashed !== 0) text += ' · 드라이브에서 ' + n.trashed + '개를 휴지통으로 옮김';
      say(text + '. 곧 영문 닉네임 이름으로 바뀝니다.');
    } catch (e) {
      say(msg(e));
    }
    busy = false;
    paint();
    if (typeof window.QelHelperRefresh === 'function') {
      try { Promise.resolve(window.QelHelperRefresh()).catch(() => {}); } catch (e) { /* its own card reports */ }
    }
    await listDrive();
  }

  function pickAll() {
    picked.clear();
    if ($('drvAll').checked) for (const f of files.slice(0, SHOWN_MAX)) picked.add(f.id);
    renderList();
    paint();
  }

  // ---- wiring --------------------------------------------------------------------------------

  const move = $('drvMove');
  const auto = $('drvAuto');
  move.checked = getK(MOVE_KEY, '0') === '1';
  auto.checked = getK(AUTO_KEY, '0') === '1';
  move.addEventListener('change', () => setK(MOVE_KEY, move.checked ? '1' : '0'));
  auto.addEventListener('change', () => setK(AUTO_KEY, auto.checked ? '1' : '0'));
  $('drvAll').addEventListener('change', pickAll);
  $('btnDrvSend').addEventListener('click', () => { sendNew(true); });
  $('btnDrvList').addEventListener('click', () => { listDrive(); });
  $('btnDrvGet').addEventListener('click', () => { getPicked(); });
  if (Acct && typeof Acct.onChange === 'function') Acct.onChange(paint);
  paint();

  window.QelDriveTab = {
    sendNew,
    paint,
    list: listDrive,
    autoOn: () => auto.checked,
  };
})();
