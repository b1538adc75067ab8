/*
 * The watch window's page: takes the replay the main window chose, decodes and derives it once,
 * runs the watch clock and repaints, on every animation frame, what is true at the clock's time.
 * Cards remember a key of what they show and rebuild only when it changes. Text from the replay
 * (names, labels, file names) only ever reaches the document as text.
 */
(function () {
  'use strict';

  const shell = window.__SHELL__;
  const R = typeof ReplayPlay !== 'undefined' ? ReplayPlay : null;
  const W = typeof WatchCore !== 'undefined' ? WatchCore : null;
  const Fair = typeof FairCore !== 'undefined' ? FairCore : null;
  const Luck = typeof FairLuck !== 'undefined' ? FairLuck : null;
  const CalcMod = typeof Calc !== 'undefined' ? Calc : null;

  const LUCK_SIMS = 2000;
  const LUCK_SEED = 20261130;
  const FRESH_MS = 3600;
  const SYNC_CLEAR_MS = 4000;
  const STATS_STEP_MS = 200;
  const BAD_REPLAY = '리플레이를 읽지 못했습니다 — 리플레이(.rep) 파일인지 확인해 주세요.';
  const LOADED = '불러왔습니다 — 게임에서 재생을 누르는 순간 「시작」(Ctrl+Alt+P)을 누르세요. 골마다 이 창이 멈추고, 게임에서 공을 넘겨줄 때 다시 누르면 이어 갑니다.';
  const TEAM_COLOR = ['#7fd3ff', '#ffb86b'];
  const BALL_COLOR = '#ff9f43';

  const $ = (id) => document.getElementById(id);
  const fmtMs = (ms) => (W ? W.fmtMs(ms) : '0:00');
  const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
  const errText = (e) => (typeof e === 'string' ? e : e && e.message ? e.message : String(e));
  const teamCls = (tm) => (tm === 0 ? 'a' : tm === 1 ? 'b' : '');
  const group = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  const plain1 = (v) => String(Math.round(v * 10) / 10);

  // ---- settings ---------------------------------------------------------------------------------

  function getS(key) {
    try {
      return window.localStorage.getItem(key);
    } catch (e) {
      return null;
    }
  }

  function setS(key, value) {
    try {
      window.localStorage.setItem(key, value);
    } catch (e) {
      // a setting that cannot be stored is simply not kept
    }
  }

  function invoke(cmd, args) {
    try {
      return Promise.resolve(shell.core.invoke(cmd, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  // ---- state ------------------------------------------------------------------------------------

  let m = null;
  let D = null;
  let clock = null;
  let DB = null;
  let FM = null;
  let fmFailed = false; // the judgement table's last fetch failed: say so until the next load
  let evs = [];
  let keys = {};
  let stats = null; // { S, t }
  let loadSeq = 0;
  let syncTimer = null;

  const now = () => window.performance.now();

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  function setText(e, text) {
    const s = String(text);
    if (e.textContent !== s) e.textContent = s;
  }

  function setClass(e, cls) {
    if (e.className !== cls) e.className = cls;
  }

  function clear(e) {
    while (e.firstChild) e.removeChild(e.firstChild);
  }

  // ---- messages ---------------------------------------------------------------------------------

  // Writes a line that stays until the next one.
  function syncText(text) {
    if (syncTimer !== null) {
      window.clearTimeout(syncTimer);
      syncTimer = null;
    }
    $('wSync').textContent = text;
  }

  // Writes a line that clears itself after a while; a newer line restarts the wait.
  function syncMsg(text) {
    syncText(text);
    syncTimer = window.setTimeout(() => {
      syncTimer = null;
      $('wSync').textContent = '';
    }, SYNC_CLEAR_MS);
  }

  // ---- titles -----------------------------------------------------------------------------------

  function pretty(name) {
    const rest = String(name === null || name === undefined ? '' : name).replace(/\.gz$/i, '').replace(/\.rep$/i, '');
    const p = /^(.+)_VS_(.+)_(\d{2})(\d{2})(\d{2})_(\d{2})(\d{2})(?:_\d+)?$/.exec(rest);
    if (!p) return rest;
    const team = (s) => s.replace(/[,.]/g, ', ');
    return team(p[1]) + ' vs ' + team(p[2]) + ' · ' + p[3] + '-' + p[4] + '-' + p[5] + ' ' + p[6] + ':' + p[7];
  }

  // ---- cards shown ------------------------------------------------------------------------------

  function applyParts() {
    let parts = {};
    try {
      const raw = getS('qel.watch.parts');
      const v = raw === null ? null : JSON.parse(raw);
      if (v && typeof v === 'object' && !Array.isArray(v)) parts = v;
    } catch (e) {
      parts = {};
    }
    for (const sec of document.querySelectorAll('section.part')) {
      const name = sec.getAttribute('data-part');
      sec.hidden = Object.prototype.hasOwnProperty.call(parts, name) && parts[name] === false;
    }
  }

  // ---- loading ----------------------------------------------------------------------------------

  function showEmpty(text) {
    $('wEmpty').textContent = text;
    $('wEmpty').hidden = false;
    $('wMain').hidden = true;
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

  function decodeB64(text) {
    if (typeof text !== 'string') return null;
    try {
      return b64(text);
    } catch (e) {
      return null;
    }
  }

  function deriveNow(model) {
    return W.derive(model, R, { db: DB, calc: CalcMod });
  }

  function storedRate() {
    const v = Number(getS('qel.watch.rate') ?? '1');
    return W && W.RATES.includes(v) ? v : 1;
  }

  async function load() {
    const seq = ++loadSeq;
    fetchData();
    let ans;
    try {
      ans = await invoke('watch_take');
    } catch (e) {
      if (seq === loadSeq) showEmpty(errText(e));
      return;
    }
    if (seq !== loadSeq) return;
    let model = null;
    let derived = null;
    const bytes = ans && R && W ? decodeB64(ans.b64) : null;
    if (bytes) {
      try {
        const parsed = R.parse(bytes);
        if (parsed && parsed.ok) {
          model = parsed;
          derived = deriveNow(parsed);
        }
      } catch (e) {
        derived = null;
      }
    }
    if (!derived) {
      showEmpty(BAD_REPLAY);
      return;
    }
    m = model;
    D = derived;
    const t = now();
    clock = W.makeClock(D.dur, D.holds);
    clock.autoHold = getS('qel.watch.hold') !== '0';
    clock.setRate(storedRate(), t);
    $('selRate').value = String(clock.rate);
    evs = W.events(D);
    keys = {};
    stats = null;
    $('wTitle').textContent = pretty(ans.name);
    $('tlEnd').textContent = fmtMs(D.dur);
    buildTimeline();
    $('wEmpty').hidden = true;
    $('wMain').hidden = false;
    syncText(LOADED);
    paint(true);
    paintFair();
  }

  function fetchJson(file) {
    return window.fetch(file).then((r) => {
      if (!r || !r.ok) return { ok: false };
      return r.json().then((v) => ({ ok: true, v }));
    });
  }

  function fetchData() {
    fetchJson('statdb.json').then((r) => {
      if (!r.ok || !r.v || typeof r.v !== 'object') return;
      DB = r.v;
      if (!D) return;
      let again;
      try {
        again = deriveNow(m);
      } catch (e) {
        return;
      }
      D = again;
      evs = W.events(D);
      stats = null;
      for (const k of ['card', 'table', 'rng', 'log']) delete keys[k];
      buildTimeline();
      paint(true);
      paintFair();
    }, () => {});

    fmFailed = false;
    fetchJson('fair-model.json').then((r) => (r.ok && r.v && typeof r.v === 'object' ? r.v : null), () => null)
      .then((table) => {
        FM = table;
        fmFailed = !table;
        delete keys.card;
        if (D) {
          paint(true);
          paintFair();
        } else {
          paintFairHead();
        }
      });
  }

  // ---- actions ----------------------------------------------------------------------------------

  function showRate() {
    $('selRate').value = String(clock.rate);
    setS('qel.watch.rate', String(clock.rate));
    syncMsg('배율 ×' + clock.rate);
  }

  function snapTo(times, n, found, none) {
    const r = W.snap(times, clock.at(n));
    if (r === null) {
      syncMsg(none);
      return;
    }
    clock.seek(r, n);
    syncMsg(found + fmtMs(r));
  }

  function act(action) {
    if (!clock || !D) return;
    const n = now();
    switch (action) {
      case 'toggle': {
        clock.at(n);
        const waited = !!clock.waiting;
        clock.toggle(n);
        if (waited) syncMsg('이어 갑니다 — 공을 넘겨준 장면 ' + fmtMs(clock.at(n)));
        break;
      }
      case 'back': clock.nudge(-500, n); syncMsg('0.5초 뒤로'); break;
      case 'fwd': clock.nudge(500, n); syncMsg('0.5초 앞으로'); break;
      case 'back5': clock.nudge(-5000, n); syncMsg('5초 뒤로'); break;
      case 'fwd5': clock.nudge(5000, n); syncMsg('5초 앞으로'); break;
      case 'slower': clock.stepRate(-1, n); showRate(); break;
      case 'faster': clock.stepRate(1, n); showRate(); break;
      case 'goal': {
        const h = clock.autoHold ? W.nearHold(D.holds, clock.at(n)) : null;
        if (h) {
          clock.holdOn(h, n);
          syncMsg('골에 세워 두었습니다 — ' + fmtMs(h.at) + ' · 게임에서 공을 넘겨주면 Ctrl+Alt+P');
        } else {
          snapTo(D.goals.map((g) => g.t), n, '골에 맞췄습니다 — ', '앞뒤 8초 안에 골이 없습니다');
        }
        break;
      }
      case 'shot':
        snapTo(D.shots.map((s) => s.t), n, '슛에 맞췄습니다 — ', '앞뒤 8초 안에 슛이 없습니다');
        break;
      case 'zero':
        clock.pause(n);
        clock.seek(0, n);
        syncMsg('처음으로 — 게임에서 재생을 누르는 순간 시작하세요');
        break;
      default:
        return;
    }
    paint(true);
  }

  const KEY_ACTIONS = {
    ' ': 'toggle', p: 'toggle', P: 'toggle', ',': 'back', '.': 'fwd', '<': 'back5', '>': 'fwd5',
    '[': 'slower', ']': 'faster', g: 'goal', G: 'goal', s: 'shot', S: 'shot', 0: 'zero',
  };

  function onKey(e) {
    if (!clock) return;
    const tag = e.target && e.target.tagName ? e.target.tagName : '';
    if (tag === 'SELECT' || tag === 'INPUT' || tag === 'TEXTAREA') return;
    if ((tag === 'BUTTON' || tag === 'SUMMARY') && (e.key === ' ' || e.key === 'Enter')) return;
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    if (!Object.prototype.hasOwnProperty.call(KEY_ACTIONS, e.key)) return;
    e.preventDefault();
    act(KEY_ACTIONS[e.key]);
  }

  function setKeys(on) {
    invoke('watch_keys', { on }).then((ans) => {
      const failed = ans && Array.isArray(ans.failed) ? ans.failed.map(String) : [];
      const note = $('wKeysNote');
      if (failed.length) {
        note.textContent = '다른 프로그램이 이미 쓰고 있어 못 건 키: ' + failed.join(', ') + ' — 그 일은 이 창의 단추나 창 안 키로 하세요.';
        note.hidden = false;
      } else {
        note.hidden = true;
        syncMsg(on ? '단축키를 켰습니다 — 게임 화면에서도 됩니다' : '단축키를 껐습니다');
      }
    }, (e) => syncText(errText(e)));
  }

  function setPin(on) {
    invoke('watch_pin', { on }).catch((e) => syncText(errText(e)));
  }

  // ---- painting ---------------------------------------------------------------------------------

  function paint(force) {
    if (!clock || !D) return;
    const n = now();
    const t = clock.at(n);
    const waiting = clock.waiting;

    let st = '멈춤';
    let cls = 'stop';
    if (waiting) {
      st = '골 — 기다림';
      cls = 'hold';
    } else if (clock.ended(n)) {
      st = '끝';
      cls = 'end';
    } else if (clock.running) {
      st = '재생 중 ×' + clock.rate;
      cls = 'run';
    }
    setText($('wState'), st);
    setClass($('wState'), cls);
    setText($('wTime'), fmtMs(t) + ' / ' + fmtMs(D.dur));

    const gc = W.gameClockAt(D, t);
    let clk = '';
    if (gc.game !== null && gc.game !== undefined) {
      clk = '경기 ' + fmtMs(gc.game * 1000);
      if (gc.shot !== null && gc.shot !== undefined) clk += ' · 공격 ' + gc.shot;
    }
    setText($('wClock'), clk);

    const holdKey = waiting ? waiting.at : null;
    if (force || keys.hold !== holdKey) {
      keys.hold = holdKey;
      $('wHold').hidden = !waiting;
      if (waiting) {
        const name = D.names[waiting.pl];
        $('wHoldTx').textContent = (name ? name + ' +' + waiting.pts + ' — ' : '')
          + '게임에서 공을 넘겨주면 Ctrl+Alt+P(또는 「이어 가기」)';
      }
    }
    setText($('btnPlay'), waiting ? '이어 가기' : clock.running ? '멈춤' : '시작');

    if (force || !stats || t < stats.t || t > stats.t + STATS_STEP_MS) stats = { S: W.statsAt(D, t), t };
    const S = stats.S;
    setText($('wScA'), 'A ' + S.score[0]);
    setText($('wScB'), S.score[1] + ' B');

    paintShot(S);
    paintTable(S);
    paintRng(S);
    paintNow(t);
    paintLog(t);
    if (!$('partCourt').hidden) drawCourt(t);
  }

  function paintShot(S) {
    const s = S.last;
    const age = S.lastAge;
    const fresh = s ? age <= FRESH_MS : false;
    const key = s ? s.t + ':' + s.pl + ':' + (fresh ? 'f' : Math.floor(age / 1000)) : 'none';
    if (keys.card === key) return;
    keys.card = key;
    const bnRoll = $('bnRoll');
    const bnRate = $('bnRate');
    if (!s) {
      $('shotCard').className = 'shot none';
      $('scWho').textContent = '아직 슛이 없습니다';
      $('scWhat').textContent = '';
      $('scRoll').textContent = '—';
      $('scRollSub').textContent = '';
      $('scRateK').textContent = '성공률';
      $('scRate').textContent = '—';
      $('scRateSub').textContent = '';
      bnRoll.className = 'big off';
      bnRate.className = 'big off';
      $('scRes').textContent = '';
      return;
    }
    const tm = D.team[s.pl];
    $('shotCard').className = 'shot ' + (fresh ? 'fresh' : 'old') + ' ' + (s.made ? 'made' : 'miss') + ' ' + (tm === 0 ? 'a' : 'b');
    const pos = D.pos[s.pl];
    $('scWho').textContent = D.names[s.pl] + ' · ' + (tm === 0 ? 'A팀' : 'B팀') + (pos ? ' ' + pos : '');
    let what = s.label + (s.techName ? '(' + s.base0 + ')' : '') + ' ' + s.dist.toFixed(1) + ' m';
    if (isNum(s.contest)) what += ' · 수비 ' + s.contest.toFixed(1) + ' m';
    $('scWhat').textContent = what;

    if (!isNum(s.roll)) {
      $('scRoll').textContent = '—';
      $('scRollSub').textContent = '이 슛은 난수 기록이 없습니다';
      bnRoll.className = 'big off';
    } else {
      $('scRoll').textContent = (isNum(s.judge) ? s.judge : s.roll).toFixed(1);
      let sub;
      if (s.tag === null || s.tag === undefined) sub = '짝 · 홀 모름';
      else if (s.tag % 2 === 0) sub = '짝 — 값 그대로';
      else sub = '홀 — 100 − ' + s.roll.toFixed(1);
      sub += ' · 낮을수록 들어감';
      if (FM && Fair && Fair.usable(D, s)) sub += ' · 들어갈 확률 ' + Fair.fmtP(Fair.prob(FM, s));
      $('scRollSub').textContent = sub;
      bnRoll.className = 'big';
    }

    const hasBase = isNum(s.base);
    const hasOdds = isNum(s.odds);
    $('scRateK').textContent = hasBase ? '기본 성공률' : '비슷한 슛 평균';
    if (hasBase) $('scRate').textContent = s.base.toFixed(1) + '%';
    else if (hasOdds) $('scRate').textContent = s.odds + '%';
    else $('scRate').textContent = '—';
    bnRate.className = hasBase || hasOdds ? 'big' : 'big off';
    if (hasBase) $('scRateSub').textContent = hasOdds ? '비슷한 슛 평균 ' + s.odds + '%' : '';
    else $('scRateSub').textContent = '이 슛은 기본값이 없습니다';

    let res = s.made ? '성공 +' + s.pts : s.blocked ? '블록당함' : '실패';
    if (!fresh) res += ' · ' + Math.floor(age / 1000) + '초 전';
    $('scRes').textContent = res;
  }

  function paintTable(S) {
    let key = S.score[0] + ':' + S.score[1];
    for (const r of S.rows) key += '|' + [r.fga, r.fgm, r.blkA, r.blkM, r.stl, r.pts].join(',');
    if (keys.table === key) return;
    keys.table = key;
    const body = $('pBody');
    clear(body);
    const three = W.KINDS.indexOf('three');
    for (const tm of [0, 1]) {
      const head = el('tr', 'tm');
      const th = el('th', teamCls(tm), (tm === 0 ? 'A팀 ' : 'B팀 ') + S.score[tm] + '점');
      th.colSpan = 6;
      head.appendChild(th);
      body.appendChild(head);
      for (const r of S.rows) {
        if (r.team !== tm) continue;
        const tr = el('tr', teamCls(tm));
        const who = el('td');
        who.appendChild(el('b', '', r.label));
        if (r.pos) who.appendChild(el('small', 'dim', r.pos));
        tr.appendChild(who);
        const shots = el('td', '', r.fgm + '/' + r.fga);
        if (r.pct !== null) {
          shots.appendChild(document.createTextNode(' '));
          shots.appendChild(el('span', 'pct', r.pct + '%'));
        }
        const tip = [];
        W.KINDS.forEach((k, i) => {
          if (r.kinds[i][1] > 0) tip.push(W.KIND_KO[k] + ' ' + r.kinds[i][0] + '/' + r.kinds[i][1]);
        });
        shots.title = tip.join(' · ');
        tr.appendChild(shots);
        tr.appendChild(el('td', '', r.kinds[three][0] + '/' + r.kinds[three][1]));
        const blk = el('td', '', r.blkM + '/' + r.blkA);
        if (r.blkPct !== null) {
          blk.appendChild(document.createTextNode(' '));
          blk.appendChild(el('span', 'bpct', r.blkPct + '%'));
        }
        tr.appendChild(blk);
        tr.appendChild(el('td', '', r.stl));
        tr.appendChild(el('td', '', r.pts));
        body.appendChild(tr);
      }
    }
  }

  function paintRng(S) {
    const set = S.set;
    const key = set ? set.idx + ':' + set.used.length : 'none';
    if (keys.rng === key) return;
    keys.rng = key;
    const grid = $('rngGrid');
    clear(grid);
    if (!set) {
      $('rngHead').textContent = '난수 묶음 — 아직 안 뽑음';
      return;
    }
    const usedBy = new Map();
    for (const u of set.used) usedBy.set(u.idx, u);
    const lastIdx = set.used.length ? set.used[set.used.length - 1].idx : -1;
    $('rngHead').textContent = '난수 묶음 ' + (set.idx + 1) + '번째 · ' + set.n + '개 · ' + fmtMs(set.t)
      + '에 새로 뽑음 · 이 묶음에서 쓴 값 ' + usedBy.size + '개';
    set.vals.forEach((pair, i) => {
      const v = Number(pair[0]);
      const even = Number(pair[1]) % 2 === 0;
      const u = usedBy.get(i);
      let cls = 'cell ' + (even ? 'ev' : 'od');
      if (u) cls += ' used ' + (u.made ? 'made' : 'miss') + ' ' + teamCls(D.team[u.pl]);
      if (i === lastIdx) cls += ' last';
      const cell = el('div', cls.trim());
      cell.title = (i + 1) + '번째 · ' + v.toFixed(3);
      cell.appendChild(el('div', 'v', v.toFixed(1)));
      cell.appendChild(el('div', 'w', u ? D.labels[u.pl] : even ? '짝' : '홀'));
      grid.appendChild(cell);
    });
  }

  function buildTimeline() {
    const marks = $('tlMarks');
    clear(marks);
    if (!D) return;
    const dur = Math.max(1, D.dur);
    let k = 0;
    for (const ev of evs) {
      if (ev.kind === 'emb') continue;
      let cls = 'mk ' + ev.kind;
      if (ev.kind === 'shot') {
        const s = D.shots[k++];
        if (s) cls += ' ' + teamCls(D.team[s.pl]) + (s.made ? ' made' : ' miss');
      } else if (ev.kind === 'steal') {
        cls += ' ' + teamCls(ev.team);
      }
      const mk = el('span', cls.trim());
      mk.style.left = (ev.t / dur) * 100 + '%';
      mk.title = fmtMs(ev.t) + ' ' + ev.text;
      marks.appendChild(mk);
    }
  }

  function paintNow(t) {
    const pos = ((t / Math.max(1, D.dur)) * 100).toFixed(1);
    if (keys.now === pos) return;
    keys.now = pos;
    $('tlNow').style.left = pos + '%';
  }

  function onTimelineClick(e) {
    if (!clock || !D) return;
    const rect = $('tlBar').getBoundingClientRect();
    let ratio = rect.width > 0 ? (e.clientX - rect.left) / rect.width : 0;
    if (!(ratio > 0)) ratio = 0;
    if (ratio > 1) ratio = 1;
    const to = ratio * D.dur;
    clock.seek(to, now());
    syncMsg('그 장면으로 옮겼습니다 — ' + fmtMs(to));
    paint(true);
  }

  function paintLog(t) {
    let count = 0;
    while (count < evs.length && evs[count].t <= t) count++;
    if (keys.log === count) return;
    keys.log = count;
    const list = $('log');
    clear(list);
    const past = evs.slice(0, count).map((e, i) => [e, i]);
    past.sort((a, b) => b[0].t - a[0].t || a[1] - b[1]);
    for (const [ev] of past.slice(0, 8)) {
      const li = el('li', (ev.kind + ' ' + teamCls(ev.team)).trim());
      li.appendChild(el('span', 'tm', fmtMs(ev.t)));
      li.appendChild(document.createTextNode(' ' + ev.text));
      list.appendChild(li);
    }
  }

  function drawCourt(t) {
    const cv = $('court');
    const w = cv.clientWidth;
    if (!w) return;
    const h = Math.round(w * 0.737);
    const dpr = window.devicePixelRatio || 1;
    const pw = Math.round(w * dpr);
    const ph = Math.round(h * dpr);
    if (cv.width !== pw) cv.width = pw;
    if (cv.height !== ph) cv.height = ph;
    if (cv.style.height !== h + 'px') cv.style.height = h + 'px';
    const g = cv.getContext('2d');
    if (!g) return;
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    const s = w / 15.02;
    const X = (z) => (z + 7.51) * s;
    const Y = (x) => (12.07 - x) * s;

    g.fillStyle = '#1d2a3a';
    g.fillRect(0, 0, w, h);
    g.strokeStyle = 'rgba(255,255,255,0.55)';
    g.lineWidth = 1.5;
    g.strokeRect(0.75, 0.75, w - 1.5, (12.07 - 1.0) * s - 1.5);
    g.save();
    g.beginPath();
    g.rect(0, 0, w, h);
    g.clip();
    g.beginPath();
    g.arc(X(0), Y(10.5), 6.25 * s, 0, Math.PI * 2);
    g.stroke();
    g.restore();
    g.beginPath();
    g.arc(X(0), Y(10.5), 0.23 * s, 0, Math.PI * 2);
    g.strokeStyle = BALL_COLOR;
    g.lineWidth = 2;
    g.stroke();

    const r = 0.34 * s;
    g.font = '600 12px "Pretendard Variable", "Malgun Gothic", system-ui, sans-serif';
    g.textAlign = 'center';
    g.textBaseline = 'alphabetic';
    for (const pl of D.players) {
      const p = R.posAt(m, pl, t);
      if (!p) continue;
      const cx = X(p.z);
      const cy = Y(p.x);
      g.beginPath();
      g.arc(cx, cy, r, 0, Math.PI * 2);
      g.fillStyle = D.team[pl] === 0 ? TEAM_COLOR[0] : TEAM_COLOR[1];
      g.fill();
      g.strokeStyle = 'rgba(0,0,0,0.55)';
      g.lineWidth = 1;
      g.stroke();
      g.fillStyle = '#fff';
      g.fillText(D.labels[pl], cx, cy + r + 13);
    }

    if (D.bb) {
      let b = null;
      try {
        b = R.ballAt(D.bb, m, t);
      } catch (e) {
        b = null;
      }
      if (b && isNum(b.x) && isNum(b.z)) {
        g.beginPath();
        g.arc(X(b.z), Y(b.x), 0.18 * s, 0, Math.PI * 2);
        g.fillStyle = BALL_COLOR;
        g.fill();
      }
    }
  }

  // ---- fairness panel -----------------------------------------------------------------------------

  function oneIn(tail) {
    if (tail === null || tail === undefined) return '—';
    if (tail <= 0) return group(LUCK_SIMS) + '번 굴려 한 번도 안 나옴';
    const x = 1 / tail;
    if (x < 1.5) return '거의 늘 나옴';
    return group(Math.round(x)) + '판에 1판';
  }

  function luckLevel(tail) {
    if (tail === null || tail === undefined) return 0;
    if (tail < 0.001) return 3;
    if (tail < 0.01) return 2;
    if (tail < 0.05) return 1;
    return 0;
  }

  const tbodyOf = (id) => $(id).querySelector('tbody');

  function paintPoints(game) {
    const body = tbodyOf('fairPts');
    for (const p of Luck.playerPoints(game)) {
      const tr = el('tr', teamCls(p.team));
      const name = D.names[p.pl];
      tr.appendChild(el('td', '', name ? name : p.pl));
      tr.appendChild(el('td', '', p.n));
      tr.appendChild(el('td', '', p.expected.toFixed(1)));
      tr.appendChild(el('td', '', p.actual));
      tr.appendChild(el('td', '', (p.diff >= 0 ? '+' : '') + p.diff.toFixed(1)));
      const gap = Luck.gapClass(p.z, p.n);
      tr.appendChild(el('td', 'gap-' + gap.key, gap.label));
      body.appendChild(tr);
    }
  }

  function paintLuck(table) {
    const list = $('fairLuck');
    clear(list);
    clear(tbodyOf('fairPts'));
    if (!Luck || !Fair) return;
    const game = Luck.toGame(D, table, Fair.usable);
    paintPoints(game);
    const r = Luck.luckReport(game, LUCK_SIMS, Luck.mulberry32(LUCK_SEED));
    if (r.label === null) {
      list.appendChild(el('li', '', '판정 유불리: 판정 값이 있는 슛이 한 팀에만 있어 나눌 수 없습니다'));
      return;
    }
    const gs = r.gs;
    list.appendChild(el('li', '', '판정 유불리(50:50 기준): ' + r.label + ' — 좋은 판정(판정 값 50 미만) A ' + gs.gA + '/' + gs.nA
      + ' · B ' + gs.gB + '/' + gs.nB));
    const d = r.luck.diff;
    const moved = Math.abs(d) < 0.05 ? '두 팀 같음' : (d > 0 ? 'A' : 'B') + ' 팀 +' + Math.abs(d).toFixed(1) + '점';
    list.appendChild(el('li', '', '운이 바꾼 점수: ' + moved + ' (성공률 높은 슛이 안 들어가고 낮은 슛이 들어간 만큼)'));
    list.appendChild(el('li', '', '나쁜 판정(판정 값 50 이상)을 연달아 받은 가장 긴 줄: A ' + r.run[0] + '번 · B ' + r.run[1] + '번'));
    const lv = Math.max(luckLevel(r.tailShare), luckLevel(r.tailLuck), luckLevel(r.tailRun));
    list.appendChild(el('li', lv > 0 ? 'lv' + lv : '', '조작 없는 주사위로 같은 판을 굴리면 이만큼 또는 더 — 판정 몫 기울기 '
      + oneIn(r.tailShare) + ' · 운이 바꾼 점수 ' + oneIn(r.tailLuck) + ' · 연속 ' + oneIn(r.tailRun)));
  }

  // The head while there is no judgement table: still coming, or failed for this load.
  function paintFairHead() {
    if (FM) return;
    setClass($('fairHead'), 'few');
    $('fairHead').textContent = fmFailed ? '판정표를 불러오지 못했습니다' : '판정표를 불러오는 중';
  }

  function paintFair() {
    if (!D) return;
    const head = $('fairHead');
    const body = $('fairBody');
    const tbl = tbodyOf('fairTbl');
    const odd = $('fairOdd');
    clear(body);
    clear(tbl);
    clear(odd);
    if (!Fair) {
      setClass(head, 'few');
      head.textContent = '판정기를 불러오지 못했습니다';
      return;
    }
    if (!FM) {
      paintFairHead();
      return;
    }
    const a = Fair.assess(D, FM);
    const v = Fair.verdictText(a, D, FM);
    setClass(head, v.code);
    head.textContent = v.head;
    paintLuck(FM);
    for (const text of v.body) body.appendChild(el('li', '', text));

    for (const p of a.players) {
      const tr = el('tr', teamCls(p.team));
      tr.appendChild(el('td', '', p.nick));
      tr.appendChild(el('td', '', p.n));
      tr.appendChild(el('td', '', plain1(p.expected)));
      tr.appendChild(el('td', '', p.made));
      if (p.n < 5) {
        tr.appendChild(el('td', 'few', '슛이 적음'));
        tr.appendChild(el('td', 'few', '—'));
      } else {
        tr.appendChild(el('td', 'lv lv' + p.levelLow, Fair.fmtP(p.low)));
        tr.appendChild(el('td', 'lv lv' + p.levelHigh, Fair.fmtP(p.high)));
      }
      tbl.appendChild(tr);
    }

    const mg = Fair.mustGoIn(D);
    body.appendChild(el('li', '', '반드시 들어가야 했는데 노골: 강한 ' + mg.strong.length + '개 · 약한 ' + mg.weak.length
      + '개(이 판에서 「반드시 들어가야 하는」 슛 ' + mg.checked + '개)'));
    const cases = mg.strong.map((c) => ['강한 모순 ', c]).concat(mg.weak.map((c) => ['약한 모순 ', c]));
    for (const [what, c] of cases) {
      let text = what + fmtMs(c.t) + ' ' + c.nick + ' ' + c.label + ' ' + c.dist.toFixed(1) + 'm · 수비 ' + c.contest.toFixed(1)
        + 'm · 판정 값 ' + c.judge.toFixed(1) + ' < 바닥 ' + c.base.toFixed(1) + ' → 노골';
      if (c.why && c.why.length) text += '(' + c.why.join(' · ') + ')';
      odd.appendChild(el('li', what === '강한 모순 ' ? 'lv3' : 'lv1', text));
    }
    for (const o of a.odd) {
      odd.appendChild(el('li', '', fmtMs(o.t) + ' ' + o.nick + ' ' + o.label + ' · 판정 값 ' + (isNum(o.judge) ? o.judge.toFixed(1) : '—')
        + ' · 들어갈 확률 ' + Fair.fmtP(o.p) + ' → ' + (o.made ? '골' : '노골')));
    }
  }

  // ---- start ----------------------------------------------------------------------------------------

  function frame() {
    window.requestAnimationFrame(frame);
    paint(false);
  }

  function listen(name, fn) {
    try {
      Promise.resolve(shell.event.listen(name, fn)).catch(() => {});
    } catch (e) {
      // without the event bridge the page still works on its own buttons
    }
  }

  function init() {
    applyParts();
    window.addEventListener('storage', (e) => {
      if (e.key === 'qel.watch.parts' || e.key === null) applyParts();
    });

    const sel = $('selRate');
    for (const r of W ? W.RATES : []) {
      const o = document.createElement('option');
      o.value = String(r);
      o.textContent = '×' + r;
      sel.appendChild(o);
    }
    sel.value = String(storedRate());
    sel.addEventListener('change', () => {
      if (!clock) return;
      const r = Number(sel.value);
      clock.setRate(r, now());
      setS('qel.watch.rate', String(r));
    });

    const pin = $('chkPin');
    pin.checked = getS('qel.watch.pin') === '1';
    if (pin.checked) setPin(true);
    pin.addEventListener('change', () => {
      setS('qel.watch.pin', pin.checked ? '1' : '0');
      setPin(pin.checked);
    });

    const keysBox = $('chkKeys');
    keysBox.checked = (getS('qel.watch.keys') ?? '1') === '1';
    if (keysBox.checked) setKeys(true);
    keysBox.addEventListener('change', () => {
      setS('qel.watch.keys', keysBox.checked ? '1' : '0');
      setKeys(keysBox.checked);
    });

    const hold = $('chkHold');
    hold.checked = getS('qel.watch.hold') !== '0';
    hold.addEventListener('change', () => {
      setS('qel.watch.hold', hold.checked ? '1' : '0');
      if (clock) clock.autoHold = hold.checked;
      syncMsg(hold.checked ? '골마다 멈춥니다' : '골에서 멈추지 않습니다');
    });

    const buttons = { btnPlay: 'toggle', btnBack: 'back', btnFwd: 'fwd', btnGoal: 'goal', btnShot: 'shot', btnZero: 'zero' };
    for (const [id, action] of Object.entries(buttons)) $(id).addEventListener('click', () => act(action));

    document.addEventListener('keydown', onKey);
    $('tlBar').addEventListener('click', onTimelineClick);

    listen('watch-new', () => { load(); });
    listen('watch-key', (e) => act(e ? e.payload : null));

    load();
    window.requestAnimationFrame(frame);
  }

  init();
})();
