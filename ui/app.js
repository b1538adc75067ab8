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

  // ---- folder picker and write access ----------------------------------------------------

  $('btnPick').addEventListener('click', () => {
    const start = (INFO && (INFO.replay_dir || INFO.game_root)) || 'C:/Program Files/JOYCITY/FreeStyleReboot';
    Promise.resolve()
      .then(() => shell.dialog.open({ directory: true, title: '게임 폴더 안의 replay 폴더를 고르세요', defaultPath: start }))
      .then((dir) => {
        if (dir === null || dir === undefined) return undefined;
        return invoke('set_replay_dir', { dir }).then(paintInfo);
      })
      .catch((e) => { $('renameStat').textContent = msg(e); });
  });

  $('btnGrant').addEventListener('click', () => {
    const stat = $('renameStat');
    stat.textContent = '관리자 확인 창이 뜹니다 — 「예」를 누르면 이 폴더에 쓸 권한을 받습니다(처음 한 번만).';
    invoke('grant_access').then(
      (info) => {
        paintInfo(info);
        stat.textContent = '권한을 받았습니다. 이제 묻지 않고 정리합니다.';
        return runScan(true);
      },
      (e) => {
        stat.textContent = msg(e);
        return refresh();
      })
      .catch(() => { /* the card keeps its last paint */ });
  });

  // ---- organiser --------------------------------------------------------------------------

  const SETTLE_MS = 20000;
  const CHUNK = 50;
  const ORIG_RE = /^VozAdoviz_[0-9]{4}(_[0-9]{2}){4}_[0-9]{4}(_[0-9]+)?\.rep$/i;
  const AUTO_KEY = 'qel.helper.auto';
  const LINKED_KEY = 'qel.helper.linked';
  const STUCK_KEY = 'qel.helper.stuck3';

  const lower = (s) => String(s).toLowerCase();

  // A stored set: a JSON object whose keys are lower-cased file names.
  function readSet(key) {
    try {
      const o = JSON.parse(getK(key, '{}'));
      return new Set(o && typeof o === 'object' && !Array.isArray(o) ? Object.keys(o) : []);
    } catch (e) {
      return new Set();
    }
  }

  function storeSet(key, set) {
    const o = {};
    for (const k of set) o[k] = 1;
    setK(key, JSON.stringify(o));
  }

  // Sizes of the last listing, by name.
  const listedSize = new Map();

  // The files to plan, with their heads. A file that gave no bytes although it was listed with
  // some has gone (or cannot be read just now) since the listing: it is left out of this run.
  function headsOf(names) {
    return invoke('read_heads', { names }).then((heads) =>
      names.map((name, k) => ({ name, head: heads[k] ? b64(heads[k]) : new Uint8Array(0) }))
        .filter((f) => f.head.length > 0 || listedSize.get(f.name) === 0));
  }

  // The renamed pairs of the last rename call, newest first.
  function showRenamed(pairs) {
    const list = $('renameList');
    list.textContent = '';
    for (const [from, to] of pairs.slice(-CHUNK).reverse()) {
      const li = document.createElement('li');
      const o = document.createElement('span');
      o.className = 'old';
      o.textContent = from;
      const n = document.createElement('span');
      n.className = 'new';
      n.textContent = to;
      li.append(o, ' → ', n);
      list.append(li);
    }
  }

  // Step 1: names the game accepts, in the replay folder. Adds what it says to `say`.
  async function renameStep(fix, all, hangul, sets, fresh, say) {
    const stat = $('renameStat');
    const { linked, stuck } = sets;
    if (!INFO.writable) {
      say.push(hangul > 0
        ? hangul + '개는 이름에 한글이 있어 게임이 재생하지 못합니다 — 「쓰기 권한 받기」를 누르면 고칩니다'
        : fix.length + '개를 게임 목록에서 알아볼 수 있는 닉네임 이름으로 바꾸려면 「쓰기 권한 받기」를 누르세요');
      return;
    }
    const fixed = new Set(fix.map(lower));
    const others = all.filter((n) => !fixed.has(lower(n)));
    const renamed = [];
    let done = 0, failed = 0, denied = false, back = 0, bad = 0;
    for (let i = 0; i < fix.length; i += CHUNK) {
      const chunk = fix.slice(i, i + CHUNK);
      stat.textContent = '게임이 읽는 이름으로 바꾸는 중… ' + (i + chunk.length) + ' / ' + fix.length;
      const files = await headsOf(chunk);
      const items = Core.plan(files, others.concat(renamed), false);
      const taken = new Set(others.concat(renamed, chunk).map(lower));
      for (const it of items) if (it.status === 0) taken.add(lower(it.new));
      const headOf = new Map(files.map((f) => [f.name, f.head]));
      const pairs = [];
      for (const it of items) {
        if (it.status === 0) {
          pairs.push([it.old, it.new]);
        } else if (it.status === 2) {
          stuck.add(lower(it.old));
          const orig = Core.isGameSafe(it.old) ? null : Core.originalName(headOf.get(it.old));
          if (orig && !taken.has(lower(orig))) {
            // A name the game cannot play goes back to the game's own name.
            taken.add(lower(orig));
            stuck.add(lower(orig));
            pairs.push([it.old, orig]);
            back++;
          } else {
            bad++;
          }
        }
      }
      if (pairs.length) {
        const r = await invoke('rename_batch', { pairs });
        done += r.done;
        failed += r.failed;
        if (r.denied) denied = true;
        for (const [, to] of r.pairs) {
          renamed.push(to);
          if (!linked.has(lower(to))) fresh.push(to);
        }
        showRenamed(r.pairs);
      }
    }
    storeSet(STUCK_KEY, stuck);
    if (done || failed) {
      say.push(done + '개를 게임이 읽는 영문 닉네임 이름으로 바꿨습니다'
        + (back > 0 ? '(닉네임을 못 읽은 ' + back + '개는 원래 이름으로)' : '')
        + (failed > 0 ? ' · ' + failed + '개 실패' : '')
        + (denied ? ' — 쓰기 권한이 없습니다. 「쓰기 권한 받기」를 눌러 주세요' : ''));
    }
    if (bad > 0) say.push('닉네임을 못 읽은 ' + bad + '개는 지금 이름 그대로 둡니다');
  }

  // Step 2: Korean names in the nickname folder. Adds what it says to `say`.
  //
  // link_batch places a pair only under a free name or one that already holds that very
  // replay. A name the nickname folder holds for another match (a second match of the same
  // teams and minute, linked in an earlier run) is passed by: the replay is planned again with
  // that name reserved, until it finds a free name or its own.
  async function linkStep(fresh, linked, manual, say) {
    const stat = $('renameStat');
    const nicks = [];
    let inNick = null; // lower-cased names of the nickname folder, read when first needed
    let made = 0, copied = 0, lfail = 0, nobody = 0;

    // Links the pairs; answers those not placed because their name holds another match.
    async function link(pairs) {
      const r = await invoke('link_batch', { pairs });
      const placed = new Set(r.names.map(lower));
      for (const n of r.names) linked.add(lower(n));
      made += r.linked + r.copied;
      copied += r.copied;
      const missed = pairs.filter(([from]) => !placed.has(lower(from)));
      if (missed.length && !inNick) inNick = new Set((await invoke('nick_list')).map(lower));
      const taken = [];
      for (const pair of missed) {
        const k = nicks.indexOf(pair[1]);
        if (k >= 0) nicks.splice(k, 1);
        if (inNick.has(lower(pair[1]))) taken.push(pair);
        else lfail++;
      }
      return taken;
    }

    for (let i = 0; i < fresh.length; i += CHUNK) {
      const chunk = fresh.slice(i, i + CHUNK);
      stat.textContent = '닉네임 폴더에 넣는 중… ' + (i + chunk.length) + ' / ' + fresh.length;
      const files = await headsOf(chunk);
      const pairs = [];
      for (const it of Core.plan(files, nicks, true)) {
        if (it.status === 0) {
          pairs.push([it.old, it.new]);
          nicks.push(it.new);
        } else if (it.status === 1) {
          pairs.push([it.old, it.old]);
        } else {
          nobody++;
          linked.add(lower(it.old));
        }
      }
      let again = pairs.length ? await link(pairs) : [];
      const tried = new Map(); // file name → its names found holding another match
      while (again.length) {
        const next = [];
        for (const [from, to] of again) {
          const own = (tried.get(from) || []).concat([to]);
          tried.set(from, own);
          const [it] = Core.plan(files.filter((f) => f.name === from), nicks.concat(own), true);
          if (it.status === 0) {
            next.push([from, it.new]);
            nicks.push(it.new);
          } else {
            lfail++; // its Korean name is its own name: there is no other to try
          }
        }
        again = next.length ? await link(next) : [];
      }
      storeSet(LINKED_KEY, linked);
    }
    if (made) say.push(made + '개를 닉네임 폴더에 넣었습니다' + (copied > 0 ? '(' + copied + '개는 하드 링크가 안 돼 복사)' : ''));
    if (lfail) say.push(lfail + '개는 닉네임 폴더에 못 넣었습니다');
    if (nobody) say.push('닉네임을 못 읽은 ' + nobody + '개는 닉네임 폴더에 안 넣습니다');
    if (manual && !made && !lfail && !nobody) say.push('닉네임 폴더에 이미 모두 있습니다');
  }

  // One organiser run: rename, then link. Resolves when the run and the card's refresh are
  // over; rejects only when that last refresh fails.
  async function runScan(manual) {
    if (busy || !INFO || !INFO.replay_dir) return;
    busy = true;
    paintInfo(INFO);
    const stat = $('renameStat');
    if (manual) stat.textContent = '리플레이 폴더를 읽는 중…';
    try {
      const say = [];
      const sets = { linked: readSet(LINKED_KEY), stuck: readSet(STUCK_KEY) };
      const now = Date.now();
      const entries = await invoke('list_names');
      const all = [], fix = [], fresh = [];
      let hangul = 0;
      listedSize.clear();
      for (const e of entries) {
        all.push(e.name);
        listedSize.set(e.name, e.size);
        if (now - e.mtime <= SETTLE_MS) continue;
        const unsafe = !Core.isGameSafe(e.name);
        if (unsafe) hangul++;
        if ((unsafe || ORIG_RE.test(e.name)) && !sets.stuck.has(lower(e.name))) fix.push(e.name);
        else if (!sets.linked.has(lower(e.name))) fresh.push(e.name);
      }
      if (fix.length) await renameStep(fix, all, hangul, sets, fresh, say);
      if (fresh.length) await linkStep(fresh, sets.linked, manual, say);
      if (say.length) stat.textContent = say.join(' · ') + '.';
      else if (manual) stat.textContent = '정리할 것이 없습니다(리플레이 ' + all.length + '개).';
      else if (/중… [0-9]/.test(stat.textContent)) stat.textContent = '';
    } catch (e) {
      stat.textContent = msg(e);
    } finally {
      busy = false;
    }
    const drive = window.QelDriveTab;
    try {
      if (drive && drive.autoOn()) Promise.resolve(drive.sendNew(false)).catch(() => {});
    } catch (e) { /* the Drive tab reports its own failures */ }
    // When the card cannot be refreshed, the last one is painted again so that the
    // organiser's button comes back.
    return refresh().catch((e) => { paintInfo(INFO); throw e; });
  }

  const autoOn = $('autoOn');
  autoOn.checked = getK(AUTO_KEY, '1') === '1';
  autoOn.addEventListener('change', () => {
    setK(AUTO_KEY, autoOn.checked ? '1' : '0');
    if (autoOn.checked) runScan(false).catch(() => {});
  });
  setInterval(() => { if (autoOn.checked) runScan(false).catch(() => {}); }, 30000);

  $('btnScan').addEventListener('click', () => {
    runScan(true).catch((e) => { $('renameStat').textContent = msg(e); });
  });
  $('btnRelink').addEventListener('click', () => {
    if (busy) return;
    setK(LINKED_KEY, '{}');
    setK(STUCK_KEY, '{}');
    runScan(true).catch((e) => { $('renameStat').textContent = msg(e); });
  });
  $('btnNick').addEventListener('click', () => {
    invoke('open_nick_dir').catch((e) => { $('renameStat').textContent = msg(e); });
  });

  // ---- ZIP import -------------------------------------------------------------------------

  function importOne(path) {
    const stat = $('importStat');
    stat.textContent = '넣는 중…';
    return invoke('import_zip', { path }).then((r) => {
      stat.textContent = r.added + '개를 넣었습니다'
        + (r.same ? ' · 같은 경기가 이미 있어 ' + r.same + '개 건너뜀' : '')
        + (r.renamed ? ' · 한글 이름 ' + r.renamed + '개는 원래 이름으로 넣고 곧 영문 닉네임 이름으로 바꿉니다' : '')
        + (r.bad ? ' · ' + r.bad + '개는 리플레이가 아니거나 못 넣음' : '')
        + (r.denied ? ' — 쓰기 권한이 없습니다. 「리플레이 정리」 탭에서 「쓰기 권한 받기」를 먼저 해 주세요' : '')
        + '.';
      return refresh().catch(() => {});
    }, (e) => { stat.textContent = msg(e); });
  }

  function findZips() {
    return invoke('find_zips').then((zips) => {
      const list = $('zipList');
      const stat = $('importStat');
      list.textContent = '';
      if (!zips.length) {
        stat.textContent = '다운로드 폴더에 사이트에서 받은 ZIP(qel_replays_….zip)이 없습니다.';
        return;
      }
      for (const z of zips.slice(0, 10)) {
        const li = document.createElement('li');
        const btn = document.createElement('button');
        btn.type = 'button';
        btn.className = 'btn';
        btn.textContent = '넣기';
        btn.addEventListener('click', () => { importOne(z.path); });
        li.append(z.name + ' · ' + new Date(z.mtime).toLocaleString('ko-KR') + ' ', btn);
        list.append(li);
      }
      stat.textContent = '다운로드 폴더에서 ' + zips.length + '개를 찾았습니다. 넣을 것을 누르세요.';
    }, () => { /* nothing to show */ });
  }

  $('btnZip').addEventListener('click', () => {
    Promise.resolve()
      .then(() => shell.dialog.open({
        filters: [{ name: 'ZIP', extensions: ['zip'] }],
        title: '사이트에서 받은 ZIP(qel_replays_….zip)을 고르세요',
      }))
      .then((path) => { if (path !== null && path !== undefined) return importOne(path); return undefined; })
      .catch((e) => { $('importStat').textContent = msg(e); });
  });
  $('btnZipAuto').addEventListener('click', () => { findZips(); });

  // ---- game-PC tuning ---------------------------------------------------------------------

  const HIGH_PERF_GUID = '8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c';
  const FPS = [['0', '60'], ['1', '120'], ['2', '240'], ['3', '제한 없음']];
  const ONOFF = [['true', '켜기'], ['false', '끄기']];

  const GAME_OPTS = [
    { id: 'cfg:fpstype', t: 'FPS 제한', c: FPS,
      d: '게임 설정 「FPS 제한 설정」과 같은 칸입니다. 모니터 주사율(60 · 144 · 240Hz)에 맞추면 부드럽고, 낮추면 그래픽카드 부담과 발열이 줄어듭니다.' },
    { id: 'cfg:bEnableVsync', t: '수직동기화', c: ONOFF,
      d: '끄면 입력이 빨리 반영되고, 켜면 화면이 찢어지는 줄이 줄어듭니다(게임 안내문).' },
    { id: 'cfg:motionblur', t: '모션 블러 이펙트', c: ONOFF,
      d: '끄면 움직이는 장면이 선명하고 그리는 양이 조금 줄어듭니다.' },
    { id: 'cfg:footdusteffect', t: '발먼지 이펙트', c: ONOFF,
      d: '끄면 경기 중 그리는 효과가 줄어 사양이 낮은 PC 에서 프레임이 덜 떨어집니다.' },
    { id: 'cfg:itemeffect', t: '아이템 이펙트', c: ONOFF,
      d: '끄면 아이템 등 일부 효과를 안 그립니다(게임 안내문).' },
    { id: 'cfg:balleffect', t: '농구공 이펙트', c: ONOFF,
      d: '끄면 농구공 효과를 안 그립니다. 공이 덜 눈에 띌 수 있습니다.' },
    { id: 'cfg:windowmode', t: '창 모드', c: [['false', '전체화면'], ['true', '창 모드']],
      d: '전체화면이 대개 더 매끄럽고, 창 모드는 다른 창과 오가기 쉽습니다. 게임을 다시 켤 때 적용됩니다(게임 안내문).' },
  ];

  const WIN_OPTS = [
    { id: 'win:gamemode', t: 'Windows 게임 모드 켜기',
      d: '게임하는 동안 Windows 업데이트 설치 · 알림 같은 뒤 작업을 줄입니다(마이크로소프트 안내). 많은 PC 에 이미 켜져 있습니다.' },
    { id: 'win:dvroff', t: '게임 중 백그라운드 녹화 끄기',
      d: 'Xbox Game Bar 가 게임 화면을 계속 녹화해 두는 기능입니다. Windows 설정 화면이 「게임 성능에 영향을 줄 수 있다」고 직접 안내합니다. 끄면 지나간 장면 녹화(Win+Alt+G)를 못 씁니다.' },
    { id: 'win:gpu', t: '게임을 고성능 그래픽카드로',
      d: '그래픽카드가 둘인 PC(노트북 등)에서 게임이 내장 그래픽으로 도는 것을 막습니다. Windows 설정 › 디스플레이 › 그래픽의 그 칸과 같습니다.' },
    { id: 'win:power', t: '전원 계획 「고성능」',
      d: 'CPU 가 절전으로 느려지지 않게 합니다. 노트북은 배터리가 빨리 닳습니다. 되돌리면 원래 계획으로 돌아갑니다.' },
  ];

  const PRESETS = [
    { t: '사양이 낮은 PC', v: {
      'cfg:fpstype': '0', 'cfg:bEnableVsync': 'false', 'cfg:motionblur': 'false', 'cfg:footdusteffect': 'false',
      'cfg:itemeffect': 'false', 'cfg:windowmode': 'false', 'win:gamemode': 'true', 'win:dvroff': 'true', 'win:power': 'true' } },
    { t: '주사율 높은 모니터(144Hz 이상)', v: {
      'cfg:fpstype': '2', 'cfg:bEnableVsync': 'false', 'cfg:motionblur': 'false', 'cfg:windowmode': 'false',
      'win:gamemode': 'true', 'win:dvroff': 'true', 'win:gpu': 'true', 'win:power': 'true' } },
    { t: '노트북(그래픽카드 둘)', v: {
      'cfg:fpstype': '1', 'cfg:motionblur': 'false', 'win:gamemode': 'true', 'win:dvroff': 'true', 'win:gpu': 'true' } },
  ];

  let TS = null;

  const has = (obj, key) => obj !== null && typeof obj === 'object' && Object.prototype.hasOwnProperty.call(obj, key);
  const cfgKey = (o) => o.id.slice(4);
  const isCfg = (o) => o.id.startsWith('cfg:');

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function nowText(o) {
    const s = TS || {};
    if (isCfg(o)) {
      if (!has(s.cfg, cfgKey(o))) return '이 PC 의 game.cfg 에 칸이 없습니다';
      const cur = s.cfg[cfgKey(o)];
      const choice = (o.c || []).find((c) => c[0] === cur);
      return '지금: ' + (choice ? choice[1] : cur);
    }
    switch (o.id) {
      case 'win:gamemode':
        return '지금: ' + (s.game_mode === 0 ? '꺼짐' : s.game_mode === 1 ? '켜짐' : '정해 둔 값 없음(Windows 기본 — 대개 켜짐)');
      case 'win:dvroff':
        return '지금: ' + (s.dvr === 0 || s.app_capture === 0 ? '꺼짐' : '켜져 있거나 Windows 기본');
      case 'win:gpu': {
        const g = typeof s.gpu === 'string' ? s.gpu : '';
        return '지금: ' + (g.includes('GpuPreference=2') ? '고성능' : g !== '' ? g : 'Windows 가 고름');
      }
      case 'win:power':
        if (s.high_perf !== true) return '이 PC 에는 「고성능」 계획이 없습니다';
        return '지금: ' + (s.power === HIGH_PERF_GUID ? '고성능' : '다른 계획');
      default:
        return '';
    }
  }

  function row(o, box, locked) {
    const s = TS || {};
    const label = el('label', 'opt');
    const cb = el('input');
    cb.type = 'checkbox';
    cb.setAttribute('data-id', o.id);
    const body = el('div');
    body.append(el('div', 't', o.t));
    if (o.c) {
      const sel = el('select');
      sel.setAttribute('data-for', o.id);
      for (const [v, l] of o.c) {
        const opt = el('option', '', l);
        opt.value = v;
        sel.append(opt);
      }
      if (has(s.cfg, cfgKey(o))) sel.value = s.cfg[cfgKey(o)];
      // A locked row stays unticked: picking a choice there changes nothing.
      sel.addEventListener('change', () => { if (!cb.disabled) cb.checked = true; });
      body.append(sel);
    }
    body.append(el('div', 'd', o.d), el('div', 'now', nowText(o)));
    label.append(cb, body);
    const off = isCfg(o) ? (locked || !has(s.cfg, cfgKey(o)))
      : (o.id === 'win:power' && s.high_perf !== true) || (o.id === 'win:gpu' && (s.game_exe === null || s.game_exe === undefined));
    if (off) {
      cb.disabled = true;
      label.style.opacity = '0.55';
    }
    box.append(label);
  }

  function optionBoxes() {
    return [...document.querySelectorAll('#tuneGame input[data-id], #tuneWin input[data-id]')];
  }

  function pickPreset(p) {
    for (const cb of optionBoxes()) {
      const id = cb.getAttribute('data-id');
      const wanted = has(p.v, id);
      cb.checked = !cb.disabled && wanted;
      const sel = cb.closest('.opt').querySelector('select');
      if (sel && wanted) sel.value = p.v[id];
    }
    $('tuneStat').textContent = '「' + p.t + '」에 맞는 항목을 골랐습니다. 확인한 뒤 「고른 것 적용」을 누르세요.';
  }

  function loadTune() {
    return invoke('tune_state').then((s) => {
      TS = s;
      $('gameRun').hidden = s.game_running !== true;
      const noCfg = s.cfg_path === null || s.cfg_path === undefined;
      const locked = s.game_running === true || noCfg || s.cfg_writable !== true;
      const game = $('tuneGame');
      const win = $('tuneWin');
      game.textContent = '';
      win.textContent = '';
      if (noCfg) {
        game.append(el('p', 'hint', '게임 설정 파일(game.cfg)을 못 찾았습니다.'));
      } else if (s.cfg_writable !== true) {
        game.append(el('p', 'hint', 'game.cfg 를 바꾸려면 「리플레이 정리」 탭의 「쓰기 권한 받기」를 먼저 해 주세요(같은 확인 한 번으로 둘 다 받습니다).'));
      }
      for (const o of GAME_OPTS) row(o, game, locked);
      for (const o of WIN_OPTS) row(o, win, false);
      $('btnTuneUndo').disabled = s.backup !== true;
      if (!$('presets')) {
        const bar = el('div', 'row');
        bar.id = 'presets';
        bar.append(el('b', '', '한 번에 고르기:'));
        for (const p of PRESETS) {
          const b = el('button', 'btn', p.t);
          b.type = 'button';
          b.addEventListener('click', () => pickPreset(p));
          bar.append(b);
        }
        const heading = game.previousElementSibling;
        heading.parentNode.insertBefore(bar, heading);
      }
    }, (e) => { $('tuneStat').textContent = msg(e); });
  }

  $('btnTuneApply').addEventListener('click', () => {
    const changes = [];
    for (const cb of optionBoxes()) {
      if (!cb.checked || cb.disabled) continue;
      const sel = cb.closest('.opt').querySelector('select');
      // A select showing no choice (a value outside the list) has nothing to send.
      if (sel && sel.value === '') continue;
      changes.push({ id: cb.getAttribute('data-id'), value: sel ? sel.value : 'true' });
    }
    const stat = $('tuneStat');
    if (!changes.length) {
      stat.textContent = '고른 항목이 없습니다.';
      return;
    }
    invoke('tune_apply', { changes }).then(
      () => { stat.textContent = changes.length + '개를 적용했습니다. 바꾸기 전 값은 저장해 두었습니다(「모두 되돌리기」).'; },
      (e) => { stat.textContent = msg(e); })
      .then(() => loadTune());
  });

  $('btnTuneUndo').addEventListener('click', () => {
    const stat = $('tuneStat');
    invoke('tune_undo').then(
      () => { stat.textContent = '바꾸기 전 값으로 되돌렸습니다.'; },
      (e) => { stat.textContent = msg(e); })
      .then(() => loadTune());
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
