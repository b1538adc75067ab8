/*
 * WatchCore: the watch window's clock and the match data derived once per loaded replay.
 *
 * Pure functions and constants only: nothing here touches the document, storage or bridge.
 * A page global in a window; a CommonJS module when loaded without one.
 *
 *   makeClock(dur, holds)   clock kept in step by the player, stopping by itself at goals
 *   nearHold, snap          alignment searches around a press
 *   derive(model, R, env)   derived match data D (shots, blocks, steals, goals, stops, names)
 *   statsAt(D, t), events(D), gameClockAt(D, t), fmtMs(ms), rollText(roll, tag)
 */
(function () {
  'use strict';

  const RATES = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4];
  const HOLD_PASS_WIN = 4000; // how long after a restart the inbound pass is looked for
  const HOLD_REACT = 250; // time to see the inbound pass and press
  const PRESS_LAG = 300; // a press follows the goal or shot it answers by this much
  const SEARCH_WIN = 8000;

  const KINDS = ['mid', 'three', 'dunk', 'layup', 'under', 'other'];
  const KIND_KO = {
    mid: '미들', three: '3점', dunk: '덩크', layup: '레이업', under: '골밑', other: '그 밖',
  };
  const THREE_DIST = 6.25;

  const clamp = (v, lo, hi) => (v < lo ? lo : v > hi ? hi : v);
  const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
  const roundHalfUp = (v) => Math.floor(v + 0.5);
  const orNull = (v) => (v === undefined ? null : v);

  // A sort that keeps equal elements in their order whatever the engine's sort does.
  function stableSortBy(list, key) {
    return list
      .map((v, i) => [v, i])
      .sort((a, b) => key(a[0]) - key(b[0]) || a[1] - b[1])
      .map((p) => p[0]);
  }

  // ---- clock -------------------------------------------------------------------------------

  function makeClock(dur, holds) {
    let base = 0;
    let wall = 0;
    let rate = 1;
    let running = false;
    let autoHold = true;
    let waiting = null;
    const stops = Array.isArray(holds) ? holds : [];

    const raw = (now) => clamp(running ? base + (now - wall) * rate : base, 0, dur);

    function at(now) {
      const v = raw(now);
      if (running && autoHold) {
        for (const h of stops) {
          if (h.at > v) break;
          if (h.at > base) {
            base = h.at;
            wall = now;
            running = false;
            waiting = h;
            return h.at;
          }
        }
      }
      return v;
    }

    function start(now) {
      if (running) return;
      wall = now;
      running = true;
      waiting = null;
    }

    function pause(now) {
      if (!running) return;
      base = at(now);
      running = false;
    }

    function seek(ms, now) {
      base = clamp(ms, 0, dur);
      wall = now;
      waiting = null;
    }

    function setRate(r, now) {
      base = at(now);
      wall = now;
      rate = r;
    }

    function stepRate(dir, now) {
      let next;
      if (dir === 1) next = RATES.find((r) => r > rate);
      else if (dir === -1) next = [...RATES].reverse().find((r) => r < rate);
      if (next !== undefined) setRate(next, now);
    }

    function toggle(now) {
      const v = at(now);
      if (waiting) {
        base = clamp(Math.max(waiting.to, waiting.at), 0, dur);
        wall = now;
        waiting = null;
        running = true;
      } else if (v >= dur) {
        seek(0, now);
        start(now);
      } else if (running) {
        pause(now);
      } else {
        start(now);
      }
    }

    function holdOn(h, now) {
      base = clamp(h.at, 0, dur);
      wall = now;
      running = false;
      waiting = h;
    }

    return {
      at,
      start,
      pause,
      seek,
      nudge: (dms, now) => seek(at(now) + dms, now),
      setRate,
      stepRate,
      toggle,
      holdOn,
      ended: (now) => at(now) >= dur,
      get running() { return running; },
      set running(v) { running = !!v; },
      get rate() { return rate; },
      set rate(v) { rate = v; },
      get autoHold() { return autoHold; },
      set autoHold(v) { autoHold = !!v; },
      get waiting() { return waiting; },
    };
  }

  // The goal stop nearest to a press at clock value est (press lag included), within win.
  function nearHold(holds, est, win) {
    if (!Array.isArray(holds) || holds.length === 0) return null;
    const w = isNum(win) ? win : SEARCH_WIN;
    let best = null;
    let bestD = Infinity;
    for (const h of holds) {
      const d = Math.abs(h.at + PRESS_LAG - est);
      if (d <= w && d < bestD) {
        best = h;
        bestD = d;
      }
    }
    return best;
  }

  // The event time plus lead nearest to est, within win; null when none is.
  function snap(times, est, opts) {
    const o = opts || {};
    const lead = isNum(o.lead) ? o.lead : PRESS_LAG;
    const win = isNum(o.win) ? o.win : SEARCH_WIN;
    let best = null;
    let bestD = Infinity;
    for (const t of times || []) {
      const c = t + lead;
      const d = Math.abs(c - est);
      if (d <= win && d < bestD) {
        best = c;
        bestD = d;
      }
    }
    return best;
  }

  // ---- derived match data --------------------------------------------------------------------

  const flight = (dist) => clamp(500 + 70 * dist, 600, 1400);

  // When the ball of a goal went in: the linked shot's time plus its flight, at most the board.
  function ballInTime(model, ev) {
    if (ev.shotT === null || ev.shotT === undefined) return null;
    const shot = model.shots.find((s) => s.t === ev.shotT && s.pl === ev.pl);
    if (!shot) return null;
    return Math.min(ev.t, shot.t + flight(shot.dist));
  }

  function goalStops(model, scoreEvents) {
    const acts = model.acts || [];
    const clocks = model.clocks || [];
    const taken = new Set();
    const stops = [];
    for (const ev of scoreEvents) {
      const rsIdx = acts.findIndex((a) => a[1] === 'rs' && a[0] >= ev.t - 500 && a[0] <= ev.t + 3000);
      if (rsIdx < 0 || taken.has(rsIdx)) continue;
      taken.add(rsIdx);
      const rs = acts[rsIdx][0];
      const passAct = acts.find((a) => a[1] === 'po' && a[0] > rs && a[0] <= rs + HOLD_PASS_WIN);
      const pass = passAct ? passAct[0] : null;
      let at = ballInTime(model, ev);
      if (at === null) {
        let last = null;
        for (const c of clocks) {
          if (c[0] >= rs) break;
          if (c[1] !== null && c[1] !== undefined) last = c;
        }
        at = last ? last[0] + 500 : ev.t;
      }
      if (at > rs) at = rs;
      const atR = roundHalfUp(at);
      const resume = roundHalfUp((pass === null ? rs : pass) + HOLD_REACT);
      stops.push({ at: atR, to: Math.max(resume, atR), board: ev.t, rs, pass, pl: ev.pl, pts: ev.pts });
    }
    return stableSortBy(stops, (h) => h.at);
  }

  function kindOf(cat, dist) {
    switch (cat) {
      case 'j': return dist >= THREE_DIST ? 'three' : 'mid';
      case 'l': return 'layup';
      case 'd': return 'dunk';
      case 'u': return 'under';
      case 'f':
      case 'h': return 'other';
      default: return dist >= THREE_DIST ? 'three' : 'other';
    }
  }

  // A base rate, or null when it cannot be had.
  function tryBaseShot(R, calc, stats, pos, rec) {
    try {
      const v = R.baseShot(calc, stats, pos, rec);
      return isNum(v) ? v : null;
    } catch (e) {
      return null;
    }
  }

  function deriveShot(model, R, db, calc, blocks, s) {
    const sn = R.shotName(s);
    const kind = kindOf(sn.cat, s.dist);
    const pts = R.shotResult(model, s);
    const roll = orNull(s.roll);
    const tag = orNull(s.tag);
    const ro = model.roster ? model.roster[s.pl] : undefined;
    let stats = null;
    try {
      stats = db ? R.baseStats(db, ro) || null : null;
    } catch (e) {
      stats = null;
    }
    const pos = (ro && ro.pos) || '';
    const base = calc && stats ? tryBaseShot(R, calc, stats, pos, s) : null;
    let baseLo = null;
    if (base !== null) {
      baseLo = base;
      for (const d of [-0.5, -0.25, 0, 0.25, 0.5]) {
        const v = tryBaseShot(R, calc, stats, pos, { ...s, dist: Math.max(0, s.dist + d) });
        if (v !== null && v < baseLo) baseLo = v;
      }
    }
    let ability = null;
    if (stats) {
      const i = kind === 'dunk' || kind === 'layup' ? 10 : kind === 'under' ? 11 : -1;
      if (i >= 0 && isNum(stats[i])) ability = stats[i];
    }
    const contest = orNull(R.contestAt(model, s.pl, s.t, s.x, s.z));
    const found = roll === null ? null : R.findRoll(model, s.t, roll);
    return {
      t: s.t,
      pl: s.pl,
      x: s.x,
      z: s.z,
      dist: s.dist,
      kind,
      label: sn.label,
      techName: sn.name || '',
      base0: sn.base || sn.label,
      pts,
      made: pts > 0,
      roll,
      tag,
      judge: orNull(R.judgeValue(roll, tag)),
      base,
      baseLo,
      ability,
      contest,
      odds: R.shotOdds(s.dist, contest),
      blocked: blocks.some((b) => b.success && b.target === s.pl && b.t >= s.t - 300 && b.t <= s.t + 1500),
      setIdx: found ? found.set : -1,
      valIdx: found ? found.idx : -1,
    };
  }

  function derive(model, R, env) {
    const db = (env && env.db) || null;
    const calc = (env && env.calc) || null;
    const players = [...model.players].sort((a, b) => a - b);
    const roster = model.roster || {};
    const names = {};
    const labels = {};
    const pos = {};
    const team = {};
    const rank = [0, 0];
    for (const pl of players) {
      const tm = R.team(pl);
      team[pl] = tm;
      const fallback = tm === 0 || tm === 1 ? (tm === 0 ? 'A' : 'B') + ++rank[tm] : '';
      const ro = roster[pl];
      const name = ro && ro.nick ? ro.nick : fallback;
      names[pl] = name;
      labels[pl] = name.length <= 7 ? name : name.slice(0, 6) + '…';
      pos[pl] = (ro && ro.pos) || '';
    }

    const blocks = stableSortBy(
      model.blocks.filter((b) => b.target !== 0).map((b) => ({ t: b.t, pl: b.pl, target: b.target, success: b.success })),
      (b) => b.t,
    );

    const shots = stableSortBy(
      model.shots.filter((s) => s.phase === 'release').map((s) => deriveShot(model, R, db, calc, blocks, s)),
      (s) => s.t,
    );

    let bb = null;
    let steals = [];
    if (model.acts.length > 0) {
      try {
        bb = R.buildBall(model);
        steals = bb.feed
          .filter((f) => f.k === 'steal' || f.k === 'intercept')
          .map((f) => ({ t: f.t, pl: f.pl, from: f.from, kind: f.k }));
      } catch (e) {
        bb = null;
        steals = [];
      }
    }

    const scoreEvents = R.scoreEvents(model);
    const goals = stableSortBy(
      scoreEvents.map((ev) => {
        const t = ballInTime(model, ev);
        return { t: t === null ? ev.t : t, pl: ev.pl, pts: ev.pts };
      }),
      (g) => g.t,
    );

    const sets = model.rolls.map((r) => ({ t: r.t, n: r.vals.length, vals: r.vals }));
    const emb = [];
    for (const e of model.emb) {
      const em = R.emblem(e.id);
      if (em) emb.push({ t: e.t, pl: e.pl, name: em.name, colorName: em.colorName, what: em.what });
    }

    return {
      dur: model.dur,
      players,
      names,
      labels,
      pos,
      team,
      shots,
      blocks,
      steals,
      goals,
      holds: goalStops(model, scoreEvents),
      sets,
      emb,
      bb,
      model,
    };
  }

  // ---- counts, events, clocks, texts ------------------------------------------------------------

  const pct = (m, a) => (a === 0 ? null : Math.round((m / a) * 100));

  function statsAt(D, t) {
    const rows = D.players.map((pl) => {
      const kinds = KINDS.map(() => [0, 0]);
      let fga = 0;
      let fgm = 0;
      for (const s of D.shots) {
        if (s.pl !== pl || s.t > t) continue;
        fga++;
        const k = kinds[KINDS.indexOf(s.kind)];
        k[1]++;
        if (s.made) {
          fgm++;
          k[0]++;
        }
      }
      let blkA = 0;
      let blkM = 0;
      for (const b of D.blocks) {
        if (b.pl !== pl || b.t > t) continue;
        blkA++;
        if (b.success) blkM++;
      }
      const stl = D.steals.filter((s) => s.pl === pl && s.t <= t).length;
      const pts = D.goals.reduce((sum, g) => sum + (g.pl === pl && g.t <= t ? g.pts : 0), 0);
      return {
        pl,
        team: D.team[pl],
        name: D.names[pl],
        label: D.labels[pl],
        pos: D.pos[pl],
        fga,
        fgm,
        pct: pct(fgm, fga),
        kinds,
        blkA,
        blkM,
        blkPct: pct(blkM, blkA),
        stl,
        pts,
      };
    });

    const score = [0, 0];
    for (const g of D.goals) {
      if (g.t > t) continue;
      const tm = D.team[g.pl];
      if (tm === 0 || tm === 1) score[tm] += g.pts;
    }

    let last = null;
    for (const s of D.shots) if (s.t <= t) last = s;

    let set = null;
    D.sets.forEach((s, idx) => {
      if (s.t <= t) set = { idx, n: s.n, t: s.t, vals: s.vals };
    });
    if (set) {
      const idx = set.idx;
      set.used = D.shots
        .filter((s) => s.setIdx === idx && s.t <= t)
        .map((s) => ({ idx: s.valIdx, pl: s.pl, made: s.made }));
    }

    return { rows, score, last, lastAge: last ? t - last.t : null, set };
  }

  function rollText(roll, tag) {
    if (roll === null || roll === undefined) return '';
    const s = ' · 난수 ' + roll.toFixed(1);
    if (tag === null || tag === undefined) return s;
    return tag % 2 === 0 ? s + ' 짝' : s + ' 홀 → ' + (100 - roll).toFixed(1);
  }

  function events(D) {
    const nameOf = (pl) => (D.names[pl] ? D.names[pl] : '?');
    const list = [];
    const add = (t, kind, pl, text) => list.push({ t, kind, team: pl === null ? -1 : D.team[pl], text });
    for (const s of D.shots) {
      const result = s.made ? '+' + s.pts : s.blocked ? '블록당함' : '실패';
      add(s.t, 'shot', s.pl,
        nameOf(s.pl) + ' ' + s.label + ' ' + s.dist.toFixed(1) + ' m → ' + result + rollText(s.roll, s.tag));
    }
    for (const b of D.blocks) {
      if (b.success) add(b.t, 'block', b.pl, nameOf(b.pl) + ' 블록 → ' + nameOf(b.target));
    }
    for (const s of D.steals) {
      add(s.t, 'steal', s.pl, nameOf(s.pl) + (s.kind === 'intercept' ? ' 가로채기 ← ' : ' 스틸 ← ') + nameOf(s.from));
    }
    D.sets.forEach((s, i) => add(s.t, 'set', null, '난수 묶음 ' + (i + 1) + '번째 — 새로 ' + s.n + '개'));
    for (const e of D.emb) add(e.t, 'emb', e.pl, nameOf(e.pl) + ' 엠블렘 · ' + e.name);
    return stableSortBy(list, (e) => e.t);
  }

  // The recorded match and shot clocks at t (no counting down between entries).
  function gameClockAt(D, t) {
    let game = null;
    let shot = null;
    for (const c of D.model.clocks || []) {
      if (c[0] > t) break;
      if (c[1] !== null && c[1] !== undefined) game = c[1];
      if (c[2] !== null && c[2] !== undefined) shot = c[2];
    }
    return { game, shot };
  }

  function fmtMs(ms) {
    const v = typeof ms === 'number' && ms >= 0 ? ms : 0;
    const s = Math.floor(v / 1000);
    const sec = s % 60;
    return Math.floor(s / 60) + ':' + (sec < 10 ? '0' : '') + sec;
  }

  const WatchCore = {
    RATES,
    makeClock,
    nearHold,
    snap,
    KINDS,
    KIND_KO,
    derive,
    statsAt,
    events,
    gameClockAt,
    fmtMs,
    rollText,
  };

  if (typeof window === 'undefined' && typeof module === 'object' && module.exports) {
    module.exports = WatchCore;
  } else {
    globalThis.WatchCore = WatchCore;
  }
})();
