// The account card at the top of the main page: who is signed in, the sign-in and sign-out
// buttons and one message line. All sign-in work is native; the card draws the last account
// state a command answered and hands it to the other page modules.
// Published as window.QelAcct = { load, refresh, state, onChange }. Loads before drive.js,
// watch-tab.js and app.js.
(function () {
  'use strict';

  const shell = window.__SHELL__;
  const invoke = (cmd, args) => shell.core.invoke(cmd, args || {});
  const $ = (id) => document.getElementById(id);

  const REFRESH_EVERY_MS = 300000;
  const FOCUS_GAP_MS = 60000;
  const OFFLINE_NOTE = '웹 서비스에 닿지 않아 마지막으로 확인한 계정 정보를 씁니다.';

  let S = null;
  const listeners = [];
  let lastRefresh = 0;
  let offlineSaid = false;

  function msg(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string' && e.message !== '') return e.message;
    return String(e);
  }

  function say(text) {
    const line = $('acctMsg');
    if (line) line.textContent = text;
    offlineSaid = false;
  }

  function paint() {
    if (!S) return;
    const name = $('acctName');
    const login = $('btnLogin');
    const logout = $('btnLogout');
    if (S.logged_in) {
      if (name) name.textContent = S.name + (S.email ? ' (' + S.email + ')' : '');
      if (login) login.hidden = true;
      if (logout) logout.hidden = false;
    } else {
      if (name) name.textContent = '로그인하지 않음';
      if (login) login.hidden = false;
      if (logout) logout.hidden = true;
    }
    const line = $('acctMsg');
    if (line) {
      if (S.offline) {
        if (line.textContent === '' || line.textContent === OFFLINE_NOTE) {
          line.textContent = OFFLINE_NOTE;
          offlineSaid = true;
        }
      } else if (offlineSaid) {
        line.textContent = '';
        offlineSaid = false;
      }
    }
    for (const fn of listeners) {
      try {
        fn();
      } catch (e) {
        // one listener's fault never stops the others
      }
    }
  }

  function set(state) {
    S = state;
    paint();
    return S;
  }

  function refresh() {
    lastRefresh = Date.now();
    return invoke('account_refresh').then(set, (e) => { say(msg(e)); });
  }

  function load() {
    return invoke('account_state').then(
      (st) => {
        set(st);
        if (S && S.logged_in) return refresh();
        return undefined;
      },
      (e) => { say(msg(e)); }
    ).catch((e) => { say(msg(e)); });
  }

  function wire() {
    const login = $('btnLogin');
    const logout = $('btnLogout');
    if (login) {
      login.addEventListener('click', () => {
        say('브라우저에서 구글 로그인 창이 열립니다. 로그인을 마치면 여기로 돌아옵니다.');
        login.disabled = true;
        invoke('account_login').then(
          (st) => { set(st); say('로그인했습니다.'); },
          (e) => { say(msg(e)); }
        ).then(() => { login.disabled = false; });
      });
    }
    if (logout) {
      logout.addEventListener('click', () => {
        logout.disabled = true;
        invoke('account_logout').then(
          (st) => { set(st); say('로그아웃했습니다.'); },
          (e) => { say(msg(e)); }
        ).then(() => { logout.disabled = false; });
      });
    }
    window.setInterval(() => {
      if (S && S.logged_in) refresh();
    }, REFRESH_EVERY_MS);
    window.addEventListener('focus', () => {
      if (S && S.logged_in && Date.now() - lastRefresh > FOCUS_GAP_MS) refresh();
    });
  }

  wire();

  window.QelAcct = {
    load,
    refresh,
    state: () => S,
    onChange: (fn) => { if (typeof fn === 'function') listeners.push(fn); },
  };
})();
