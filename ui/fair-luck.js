/*
 * FairLuck: did the judgement values and the outcomes themselves favour one team?
 *
 * Three measures (share of good judgements, points moved by luck, longest run of bad
 * judgements), each ranked against the same match replayed many times with fair dice, and per
 * player the expected against the actual points. Pure functions over the derived match data.
 * A page global in a window; a CommonJS module when loaded without one.
 */
(function () {
  'use strict';

  const Fair = typeof FairCore !== 'undefined' ? FairCore : require('./fair-core.js');

  const Q_MIN_N = 20;
  const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

  function qKeys(shot) {
    const k = shot.kind;
    const k1 = k + '|' + Fair.band(shot.contest);
    if ((k === 'mid' || k === 'three') && isNum(shot.base)) return [k1 + '|b' + Math.floor(shot.base / 5), k1, k];
    if ((k === 'dunk' || k === 'layup') && isNum(shot.ability)) return [k1 + '|a' + Fair.abin(shot.ability), k1, k];
    return [k1, k];
  }

  // The chance before the judgement value is seen, or null when no cell qualifies.
  function probQ(table, shot) {
    if (!table || !table.qCells) return null;
    for (const key of qKeys(shot)) {
      const c = table.qCells[key];
      if (c && c[1] >= Q_MIN_N) return (c[0] + 1) / (c[1] + 2);
    }
    return null;
  }

  function toGame(D, table, usableFn) {
    const shots = [];
    for (const s of D.shots) {
      const team = D.team[s.pl];
      if (team !== 0 && team !== 1) continue;
      const use = typeof usableFn === 'function' ? !!usableFn(D, s) : false;
      shots.push({
        team,
        t: s.t,
        pl: s.pl,
        J: isNum(s.judge) ? s.judge : null,
        made: !!s.made,
        pts: s.kind === 'three' ? 3 : 2,
        usable: use,
        q: use ? probQ(table, s) : null,
      });
    }
    return { shots };
  }

  function goodShare(game) {
    let nA = 0;
    let nB = 0;
    let gA = 0;
    let gB = 0;
    for (const s of game.shots) {
      if (s.J === null) continue;
      if (s.team === 0) {
        nA++;
        if (s.J < 50) gA++;
      } else {
        nB++;
        if (s.J < 50) gB++;
      }
    }
    const rA = nA ? gA / nA : null;
    const rB = nB ? gB / nB : null;
    let share = null;
    if (rA !== null && rB !== null) share = rA === 0 && rB === 0 ? 0.5 : rA / (rA + rB);
    return { nA, nB, gA, gB, rA, rB, share };
  }

  const tilt = (share) => (share === null ? null : Math.max(share, 1 - share));

  function shareLabel(share) {
    if (share === null) return null;
    if (share === 0.5) return '유불리 없음';
    const hi = Math.max(share, 1 - share);
    const lo = Math.min(share, 1 - share);
    return (share > 0.5 ? 'A' : 'B') + ' 팀 유리 ' + (hi * 100).toFixed(1) + ':' + (lo * 100).toFixed(1);
  }

  function luckPoints(game) {
    let A = 0;
    let B = 0;
    for (const s of game.shots) {
      if (!s.usable || s.q === null) continue;
      const moved = ((s.made ? 1 : 0) - s.q) * s.pts;
      if (s.team === 0) A += moved;
      else B += moved;
    }
    return { A, B, diff: A - B };
  }

  function longestBadRun(game, team) {
    let best = 0;
    let run = 0;
    for (const s of game.shots) {
      if (s.team !== team || s.J === null) continue;
      if (s.J >= 50) {
        run++;
        if (run > best) best = run;
      } else {
        run = 0;
      }
    }
    return best;
  }

  function mulberry32(seed) {
    let s = seed >>> 0;
    return function () {
      s = (s + 0x6d2b79f5) >>> 0;
      let t = Math.imul(s ^ (s >>> 15), s | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  // The match again with fair dice: per shot, J first (when it has one), then the outcome.
  function simulate(game, rnd) {
    return {
      shots: game.shots.map((s) => {
        const c = { team: s.team, J: s.J, q: s.q, made: s.made, pts: s.pts, usable: s.usable };
        if (c.J !== null) c.J = rnd() * 100;
        if (c.usable && c.q !== null) c.made = rnd() < c.q;
        return c;
      }),
    };
  }

  function luckReport(game, sims, rnd) {
    const gs = goodShare(game);
    const luck = luckPoints(game);
    const run = [longestBadRun(game, 0), longestBadRun(game, 1)];
    const obsTilt = tilt(gs.share);
    const obsDiff = Math.abs(luck.diff);
    const obsRun = Math.max(run[0], run[1]);
    let cShare = 0;
    let cLuck = 0;
    let cRun = 0;
    for (let i = 0; i < sims; i++) {
      const g = simulate(game, rnd);
      if (obsTilt !== null) {
        const sh = goodShare(g).share;
        if (sh !== null && tilt(sh) >= obsTilt - 1e-12) cShare++;
      }
      if (Math.abs(luckPoints(g).diff) >= obsDiff - 1e-9) cLuck++;
      if (Math.max(longestBadRun(g, 0), longestBadRun(g, 1)) >= obsRun) cRun++;
    }
    return {
      gs,
      label: shareLabel(gs.share),
      luck,
      run,
      sims,
      tailShare: obsTilt === null ? null : cShare / sims,
      tailLuck: cLuck / sims,
      tailRun: cRun / sims,
    };
  }

  function playerPoints(game) {
    const by = new Map();
    for (const s of game.shots) {
      if (!s.usable || s.q === null) continue;
      let e = by.get(s.pl);
      if (!e) {
        e = { pl: s.pl, team: s.team, n: 0, expected: 0, actual: 0, variance: 0 };
        by.set(s.pl, e);
      }
      e.n++;
      e.expected += s.q * s.pts;
      if (s.made) e.actual += s.pts;
      e.variance += s.q * (1 - s.q) * s.pts * s.pts;
    }
    return [...by.values()]
      .sort((a, b) => a.team - b.team || a.pl - b.pl)
      .map((e) => {
        const diff = e.actual - e.expected;
        const sd = Math.sqrt(e.variance);
        return { pl: e.pl, team: e.team, n: e.n, expected: e.expected, actual: e.actual, diff, sd, z: sd === 0 ? null : diff / sd };
      });
  }

  function gapClass(z, n) {
    if (n < 5 || z === null || z === undefined) return { key: 'few', dir: 'even', label: '슛이 적음' };
    const a = Math.abs(z);
    const key = a < 1 ? 'small' : a < 2 ? 'fair' : a < 3 ? 'large' : 'huge';
    const dir = z > 0 ? 'more' : z < 0 ? 'less' : 'even';
    if (key === 'small') return { key, dir, label: '차이 적음' };
    const baseText = { fair: '적당', large: '차이 큼', huge: '차이 매우 큼' }[key];
    const dirText = { more: '더 넣음', less: '덜 넣음', even: '같음' }[dir];
    return { key, dir, label: baseText + ' · ' + dirText };
  }

  const FairLuck = {
    toGame, luckReport, playerPoints, gapClass, goodShare, luckPoints, longestBadRun, tilt, mulberry32,
    simulate, qKeys, probQ,
  };

  if (typeof window === 'undefined' && typeof module === 'object' && module.exports) {
    module.exports = FairLuck;
  } else {
    globalThis.FairLuck = FairLuck;
  }
})();
