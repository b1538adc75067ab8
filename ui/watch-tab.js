// The main window's watch tab: pick a replay (replay folder, Google Drive or any file) and open
// it in the watch window; choose which of the watch window's cards are shown.
// Published as window.QelWatchTab = { paint }. Loads after account.js, before app.js.
(function () {
  'use strict';

  const shell = window.__SHELL__;
  const invoke = (cmd, args) => shell.core.invoke(cmd, args || {});
  const Acct = window.QelAcct;
  const $ = (id) => document.getElementById(id);

  const PARTS_KEY = 'qel.watch.parts';
  const LIST_MAX = 100;
  const BUTTONS = ['btnWtRecent', 'btnWtDrive', 'btnWtFile'];

  let busy = false;
  let loadedOnce = false;

  function msg(e) {
    if (typeof e === 'string') return e;
    if (e && e.message) return e.message;
    return String(e);
  }

  function say(text) { $('wtStat').textContent = text; }

  // ---- names, sizes and times as the list shows them ---------------------------------

  const READABLE = /^(.+)_VS_(.+)_(\d{2})(\d{2})(\d{2})_(\d{2})(\d{2})(?:_\d+)?$/;

  function pretty(name) {
    let rest = String(name);
    if (rest.endsWith('.gz')) rest = rest.slice(0, -3);
    if (rest.endsWith('.rep')) rest = rest.slice(0, -4);
    const m = READABLE.exec(rest);
    if (!m) return { title: rest, subtitle: '' };
    const team = (t) => t.replace(/[,.]/g, ', ');
    return {
      title: team(m[1]) + ' vs ' + team(m[2]),
      subtitle: m[3] + '-' + m[4] + '-' + m[5] + ' ' + m[6] + ':' + m[7] + ' 경기',
    };
  }

  function kb(n) {
    if (n >= 1048576) return (n / 1048576).toFixed(1) + ' MB';
    return Math.max(1, Math.round(n / 1024)) + ' KB';
  }

  function when(ms) {
    if (!ms) return '';
    const d = new Date(ms);
    const two = (v) => String(v).padStart(2, '0');
    return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()) + ' '
      + two(d.getHours()) + ':' + two(d.getMinutes());
  }

  // ---- the list -----------------------------------------------------------------------

  function render(items, fromDrive) {
    const list = $('wtList');
    list.textContent = '';
    if (items.length === 0) {
      const li = document.createElement('li');
      li.textContent = fromDrive ? '드라이브 「QEL 리플레이」 폴더에 리플레이가 없습니다.'
        : 'replay 폴더에 리플레이가 없습니다.';
      list.append(li);
      return;
    }
    for (const item of items.slice(0, LIST_MAX)) {
      const p = pretty(item.name);
      let sub = p.subtitle || (fromDrive ? '' : when(item.mtime));
      if (sub || !fromDrive) sub += ' · ';
      sub += kb(item.size);
      const li = document.createElement('li');
      const t = document.createElement('span');
      t.className = 't';
      t.textContent = p.title;
      const s = document.createElement('span');
      s.className = 's';
      s.textContent = sub;
      const btn = document.createElement('button');
      btn.type = 'button';
      btn.className = 'btn';
      btn.textContent = '같이 보기';
      btn.disabled = busy;
      const src = fromDrive
        ? { kind: 'drive', id: item.id, name: item.name, hash: item.hash || '' }
        : { kind: 'local', name: item.name };
      btn.addEventListener('click', () => { open(src); });
      li.append(t, s, btn);
      list.append(li);
    }
  }

  function setDisabled(on) {
    for (const id of BUTTONS) $(id).disabled = on;
    for (const b of $('wtList').querySelectorAll('button')) b.disabled = on;
  }

  function paint() {
    setDisabled(busy);
    if (!loadedOnce && $('p-watch').classList.contains('on')) {
      loadedOnce = true;
      loadRecent();
    }
  }

  // ---- picking ------------------------------------------------------------------------

  function loadRecent() {
    if (busy) return;
    say('replay 폴더를 읽는 중…');
    invoke('watch_recent').then((entries) => {
      render(entries, false);
      say(entries.length + '개 — 최근 것이 위입니다.');
    }, (e) => { say(msg(e)); });
  }

  function loadDrive() {
    if (busy) return;
    const st = Acct && typeof Acct.state === 'function' ? Acct.state() : null;
    if (!st || st.drive !== true) {
      say('구글 드라이브가 연결돼 있지 않습니다 — 「구글 드라이브」 탭에서 로그인하면 됩니다.');
      return;
    }
    say('드라이브 목록을 받는 중…');
    invoke('drive_list').then((files) => {
      render(files, true);
      say('드라이브에 ' + files.length + '개');
    }, (e) => { say(msg(e)); });
  }

  function pickFile() {
    if (busy) return;
    Promise.resolve()
      .then(() => shell.dialog.open({
        directory: false,
        multiple: false,
        title: '리플레이 파일 고르기',
        filters: [{ name: '리플레이', extensions: ['rep'] }],
      }))
      .then((path) => {
        if (typeof path === 'string' && path) open({ kind: 'path', path });
      }, () => { /* a failed picker changes nothing */ });
  }

  function open(src) {
    if (busy) return;
    busy = true;
    setDisabled(true);
    say(src.kind === 'drive' ? '드라이브에서 받는 중…' : '여는 중…');
    const done = () => {
      busy = false;
      setDisabled(false);
      paint();
    };
    invoke('watch_open', { src }).then((answer) => {
      say('같이 보기 창에 띄웠습니다 — ' + pretty(answer.name).title);
      done();
    }, (e) => {
      say(msg(e));
      done();
    });
  }

  $('btnWtRecent').addEventListener('click', loadRecent);
  $('btnWtDrive').addEventListener('click', loadDrive);
  $('btnWtFile').addEventListener('click', pickFile);

  // ---- which cards the watch window shows --------------------------------------------

  function readParts() {
    try {
      const v = JSON.parse(window.localStorage.getItem(PARTS_KEY));
      return v && typeof v === 'object' ? v : {};
    } catch (e) {
      return {};
    }
  }

  const boxes = [...$('wtParts').querySelectorAll('input[data-part]')];
  const stored = readParts();
  for (const box of boxes) {
    box.checked = stored[box.dataset.part] !== false;
    box.addEventListener('change', () => {
      const parts = {};
      for (const b of boxes) parts[b.dataset.part] = b.checked;
      try { window.localStorage.setItem(PARTS_KEY, JSON.stringify(parts)); } catch (e) { /* not kept */ }
    });
  }

  if (Acct && typeof Acct.onChange === 'function') Acct.onChange(paint);

  window.QelWatchTab = { paint };
}());
