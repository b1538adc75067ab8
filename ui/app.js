// Main page controller: tabs, start-up, the replay-folder card and the autostart box.
// Loads last, after replay-core.js, account.js, drive.js and watch-tab.js.
(function () {
  'use strict';

  const shell = window.__SHELL__;
  const invoke = (cmd, args) => shell.core.invoke(cmd, args || {});
  const Core = window.ReplayCore;
  const Acct = window.QelAcct;

  const $ = (id) => document.getElementById(id);

  function getK(key, fallback) {
    try {
      const v = window.localStorage.getItem(key);
      return v === null ? fallback : v;
    } catch (e) {
      return fallback;
    }
  }

  function setK(key, text) {
    try { window.localStorage.setItem(key, text); } catch (e) { /* keep the value in memory */ }
  }

  function msg(e) {
    if (typeof e === 'string') return e;
    if (e && e.message) return e.message;
    return String(e);
  }

  function b64(text) {
    const bin = atob(text);
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  }

  // ---- replay-folder card -------------------------------------------------

  let INFO = null;

  let busy = false;

  function paintInfo(i) {
    INFO = i;
    $('ver').textContent = 'v' + i.version;
    const has = i.replay_dir !== null && i.replay_dir !== undefined;
    $('dirPath').textContent = has ? i.replay_dir
      : '못 찾았습니다 — 「폴더 직접 고르기」로 게임 폴더 안의 replay 폴더를 골라 주세요';
    const pill = $('dirState');
    pill.hidden = false;
    if (!has) {
      pill.textContent = '폴더 없음';
      pill.className = 'pill no';
    } else if (i.writable) {
      pill.textContent = '정리할 수 있음 · 리플레이 ' + i.rep_count + '개';
      pill.className = 'pill ok';
    } else {
      pill.textContent = '읽기만 됨 · 리플레이 ' + i.rep_count
        + '개 — 닉네임 폴더는 만들 수 있고, 이름 되돌리기 · ZIP 넣기에는 쓰기 권한이 필요합니다';
      pill.className = 'pill no';
    }
    $('btnGrant').hidden = !has || i.writable === true;
    const scan = $('btnScan');
    if (scan) scan.disabled = !has || busy;
    $('startOn').checked = i.autostart === true;
  }

  function refresh() {
    return invoke('info').then(paintInfo);
  }

  // ---- tabs ---------------------------------------------------------------

  const TAB_ACTIONS = {
    rename: null,
    drive: () => { if (window.QelDriveTab) window.QelDriveTab.paint(); },
    watch: () => { if (window.QelWatchTab) window.QelWatchTab.paint(); },
    import: () => { if (typeof findZips === 'function') findZips(); },
    tune: () => { if (typeof loadTune === 'function') loadTune(); },
  };

  function openTab(btn) {
    const tab = btn.dataset.tab;
    for (const b of document.querySelectorAll('#tabs button')) b.classList.toggle('on', b === btn);
    for (const p of document.querySelectorAll('.panel')) p.classList.toggle('on', p.id === 'p-' + tab);
    const act = TAB_ACTIONS[tab];
    if (act) act();
  }

  for (const b of document.querySelectorAll('#tabs button')) {
    b.addEventListener('click', () => openTab(b));
  }

  // ---- autostart box ------------------------------------------------------

  $('startOn').addEventListener('change', () => {
    const box = $('startOn');
    invoke('set_autostart', { on: box.checked }).then(
      (on) => { box.checked = on === true; },
      (e) => { $('renameStat').textContent = msg(e); });
  });

  // ---- start-up -----------------------------------------------------------

  window.QelHelperRefresh = refresh;

  refresh()
    .then(() => (Acct ? Acct.load() : undefined))
    .then(() => {
      if (typeof runScan !== 'function') return undefined;
      const auto = $('autoOn');
      const on = auto ? auto.checked : getK('qel.helper.auto', '1') === '1';
      return on ? runScan(false) : undefined;
    })
    .catch(() => { /* a failed first info stops the start-up without a message */ });
})();
