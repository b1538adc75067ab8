/*
 * FairCore: did a match go the way its recorded judgement values say it should?
 *
 * For every usable shot the judgement table (fair-model.json) gives the chance that such a shot
 * goes in; per player and per team the made count is ranked against the exact distribution of
 * makes (Poisson binomial). Separately, open jumpers whose judgement value lay below the base
 * rate and still missed are listed (mustGoIn). Pure functions over the derived match data D.
 * A page global in a window; a CommonJS module when loaded without one.
 */
(function () {
  'use strict';

  const END_MS = 7000;
  const BUZZER_S = 0.5;
  const MUST = Object.freeze({
    DEF: 3, DEF_STRONG: 4, MARGIN: 5, BLOCK_BEFORE: 500, BLOCK_AFTER: 2000, LATE: 15000, CONTROL: 50,
  });
  const SHOT_KINDS = ['mid', 'three', 'dunk', 'layup', 'under', 'other'];
  const DEFAULT_MIN_N = 20;

  const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
  const clamp = (v, lo, hi) => (v < lo ? lo : v > hi ? hi : v);
  // The page's own rounding: to the nearest, an exact half upward, written without trailing zeros.
  const r1 = (v) => String(Math.round(v * 10) / 10);

  // ---- bins and keys --------------------------------------------------------------------------

  function band(def) {
    if (!isNum(def)) return 'x';
    if (def < 1) return '0';
    if (def < 2) return '1';
    if (def < 3) return '2';
    return '3';
  }
  const mbin = (m) => clamp(Math.floor(m / 10), -5, 5);
  const jbin = (J) => clamp(Math.floor(J / 10), 0, 9);
  const abin = (a) => (a < 45 ? 0 : a < 65 ? 1 : 2);

  function cellKeys(shot) {
    const k = shot.kind;
    const B = band(shot.contest);
    const J = shot.judge;
    const Jb = jbin(J);
    const key = (...f) => f.join('|');
    if ((k === 'mid' || k === 'three') && isNum(shot.base)) {
      const M = mbin(shot.base - J);
      return [key('m', k, B, M), key('m', k, '*', M), key('j', '*', '*', Jb)];
    }
    if ((k === 'dunk' || k === 'layup') && isNum(shot.ability)) {
      const A = abin(shot.ability);
      return [key('s', k, B, Jb, A), key('s', k, '*', Jb, A), key('j', k, B, Jb), key('j', k, '*', Jb),
        key('j', '*', '*', Jb)];
    }
    return [key('j', k, B, Jb), key('j', k, '*', Jb), key('j', '*', '*', Jb)];
  }

  // ---- which shots count ----------------------------------------------------------------------

  const eligible = (shot) => isNum(shot.judge) && !shot.blocked && SHOT_KINDS.includes(shot.kind);

  // The recorded match clock (seconds left) at t, or null.
  function gameLeft(D, t) {
    let game = null;
    for (const c of (D.model && D.model.clocks) || []) {
      if (c[0] > t) break;
      if (c[1] !== null && c[1] !== undefined) game = c[1];
    }
    return game;
  }

  function usable(D, shot) {
    if (!eligible(shot) || shot.t > D.dur - END_MS) return false;
    const left = gameLeft(D, shot.t);
    return left === null || left > BUZZER_S;
  }

  // The shot's chance from the first qualifying cell (rule of succession), 0.5 when none.
  function prob(table, shot) {
    if (!eligible(shot)) return null;
    const cells = (table && table.cells) || {};
    const minN = table && isNum(table.minN) ? table.minN : DEFAULT_MIN_N;
    for (const k of cellKeys(shot)) {
      const c = cells[k];
      if (c && c[1] >= minN) return (c[0] + 1) / (c[1] + 2);
    }
    return 0.5;
  }

  // ---- distributions and levels ---------------------------------------------------------------

  function poissonBinomial(ps) {
    let dist = [1];
    ps.forEach((p, i) => {
      const next = new Array(i + 2).fill(0);
      for (let k = 0; k <= i + 1; k++) {
        if (k <= i) next[k] += (1 - p) * dist[k];
        if (k >= 1) next[k] += p * dist[k - 1];
      }
      dist = next;
    });
    return dist;
  }

  function tails(ps, A) {
    const dist = poissonBinomial(ps);
    let low = 0;
    let high = 0;
    dist.forEach((v, k) => {
      if (k <= A) low += v;
      if (k >= A) high += v;
    });
    return { low: Math.min(1, low), high: Math.min(1, high), expected: ps.reduce((a, b) => a + b, 0) };
  }

  const level = (p) => (p < 0.001 ? 3 : p < 0.01 ? 2 : p < 0.05 ? 1 : 0);

  // Share of the sorted list at most p (with room for the list's four significant digits).
  function percentile(sorted, p) {
    if (!Array.isArray(sorted) || sorted.length === 0) return null;
    const lim = p * 1.001;
    let lo = 0;
    let hi = sorted.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (sorted[mid] <= lim) lo = mid + 1;
      else hi = mid;
    }
    return lo / sorted.length;
  }

  // ---- assessment -----------------------------------------------------------------------------

  const nickOf = (D, pl) => (D.names && D.names[pl]) || pl;

  function assess(D, table) {
    const byPlayer = new Map();
    const sides = [0, 1].map((team) => ({ team, n: 0, made: 0, expected: 0, ps: [] }));
    const odd = [];
    for (const s of D.shots) {
      if (!usable(D, s)) continue;
      const p = prob(table, s);
      const tm = D.team && D.team[s.pl] !== undefined ? D.team[s.pl] : 0;
      let row = byPlayer.get(s.pl);
      if (!row) {
        row = { pl: s.pl, nick: nickOf(D, s.pl), team: tm, n: 0, made: 0, expected: 0, ps: [] };
        byPlayer.set(s.pl, row);
      }
      // A number of neither team counts in its own row only, never in a team's test.
      for (const r of tm === 0 || tm === 1 ? [row, sides[tm]] : [row]) {
        r.n++;
        r.expected += p;
        r.ps.push(p);
        if (s.made) r.made++;
      }
      if ((!s.made && p >= 0.95) || (s.made && p <= 0.05)) {
        odd.push({
          t: s.t, pl: s.pl, nick: nickOf(D, s.pl), kind: s.kind, label: s.label || s.kind,
          judge: s.judge, p, made: s.made, why: s.made ? 'goal' : 'miss',
        });
      }
    }

    const nullLow = table && table.nullPlayerLow;
    const players = [...byPlayer.values()]
      .sort((a, b) => a.team - b.team || a.pl - b.pl)
      .map((r) => {
        const tl = tails(r.ps, r.made);
        const few = r.n < 5;
        return {
          pl: r.pl, nick: r.nick, team: r.team, n: r.n, made: r.made, expected: r.expected,
          low: tl.low, high: tl.high,
          levelLow: few ? -1 : level(tl.low), levelHigh: few ? -1 : level(tl.high),
          rank: few ? null : percentile(nullLow, tl.low),
        };
      });

    const tests = [];
    const teams = sides.map((sd) => {
      const tl = tails(sd.ps, sd.made);
      if (sd.n >= 5) {
        tests.push({ side: sd.team, dir: 'against', p: tl.low });
        tests.push({ side: sd.team, dir: 'for', p: tl.high });
      }
      return { team: sd.team, n: sd.n, made: sd.made, expected: sd.expected, low: tl.low, high: tl.high };
    });

    let verdict;
    if (tests.length === 0) {
      verdict = { code: 'few', side: null, dir: null, pAdj: null, levelAdj: -1 };
    } else {
      let min = tests[0];
      for (const t of tests) if (t.p < min.p) min = t;
      const pAdj = Math.min(1, min.p * tests.length);
      const code = pAdj < 0.001 ? 'unfair' : pAdj < 0.01 ? 'tilted' : 'fair';
      verdict = { code, side: min.side, dir: min.dir, pAdj, levelAdj: level(pAdj) };
    }
    return { players, teams, odd, verdict };
  }

  // ---- must-go-in check -----------------------------------------------------------------------

  function mustGoIn(D) {
    const out = {
      checked: 0, strongChecked: 0, strong: [], weak: [], dropped: 0, controlChecked: 0, controlGoals: 0,
    };
    const openJumper = (s) => usable(D, s) && (s.kind === 'mid' || s.kind === 'three') && isNum(s.base)
      && isNum(s.contest) && s.contest >= MUST.DEF;
    const blockTry = (s) => D.blocks.some((b) => b.target === s.pl && b.t >= s.t - MUST.BLOCK_BEFORE
      && b.t <= s.t + MUST.BLOCK_AFTER);
    const lateBoard = (s) => {
      const next = D.shots.find((o) => o.pl === s.pl && o.t > s.t);
      const limit = next && next.t < s.t + MUST.LATE ? next.t : s.t + MUST.LATE;
      return D.goals.some((g) => g.pl === s.pl && g.t > s.t && g.t <= limit);
    };

    for (const s of D.shots) {
      const open = openJumper(s);
      if (!open || s.setIdx < 0 || blockTry(s) || (!s.made && lateBoard(s))) {
        if (open && !s.made && s.judge < s.base) out.dropped++;
        continue;
      }
      const J = s.judge;
      if (J - s.base >= MUST.CONTROL) {
        out.controlChecked++;
        if (s.made) out.controlGoals++;
      }
      if (!(J < s.base)) continue;
      out.checked++;
      const lo = isNum(s.baseLo) ? s.baseLo : s.base;
      const why = [];
      if (!(J < lo)) why.push('거리가 ±0.5m 틀리면 바닥이 ' + r1(lo) + '%까지 내려간다');
      if (s.contest < MUST.DEF_STRONG) why.push('수비가 ' + s.contest.toFixed(1) + 'm — 3m 견제선에 가깝다');
      if (s.base - J < MUST.MARGIN) why.push('여유 ' + r1(s.base - J) + ' — 5 미만');
      if (why.length === 0) out.strongChecked++;
      if (s.made) continue;
      (why.length === 0 ? out.strong : out.weak).push({
        t: s.t,
        gameLeft: gameLeft(D, s.t),
        pl: s.pl,
        nick: nickOf(D, s.pl),
        team: D.team ? D.team[s.pl] : null,
        label: s.label || s.kind,
        kind: s.kind,
        dist: s.dist,
        contest: s.contest,
        roll: s.roll,
        tag: s.tag,
        judge: J,
        base: s.base,
        baseLo: lo,
        margin: s.base - J,
        setIdx: s.setIdx,
        valIdx: s.valIdx,
        why,
      });
    }
    return out;
  }

  // ---- texts ----------------------------------------------------------------------------------

  function fmtP(p) {
    if (p === null || p === undefined) return '—';
    if (p < 0.0001) return '0.01% 미만';
    const v = p * 100;
    const r = v >= 10 ? Math.round(v) : v >= 1 ? Math.round(v * 10) / 10 : Math.round(v * 100) / 100;
    return String(r) + '%';
  }

  function teamNames(D, team) {
    return [...D.players]
      .sort((a, b) => a - b)
      .filter((pl) => D.team[pl] === team)
      .map((pl) => nickOf(D, pl))
      .join(' · ');
  }

  function verdictText(a, D, table) {
    const v = a.verdict;
    const nullAdj = (table && table.nullMatchAdj) || [];
    const many = nullAdj.length;
    if (v.code === 'few') {
      return {
        code: v.code,
        head: '판정할 슛이 모자랍니다',
        body: ['팀마다 판정 값이 기록된 슛이 5개는 있어야 잽니다(블록당한 슛 · 끝나기 직전 슛은 뺍니다).'],
      };
    }
    const who = v.side === null ? '' : teamNames(D, v.side) + ' 팀';
    let head;
    if (v.code === 'unfair') {
      head = '공정하지 않은 판 의심 — ' + who + ' 쪽으로 ' + (v.dir === 'against' ? '불리하게' : '유리하게') + ' 기울었습니다';
    } else if (v.code === 'tilted') {
      head = '한쪽으로 기운 판 — 다만 우연으로도 나옵니다';
    } else {
      head = '공정 — 기록된 판정 값대로 흘러간 판입니다';
    }
    const body = a.teams
      .filter((t) => t.n >= 1)
      .map((t) => teamNames(D, t.team) + ' 팀 — 슛 ' + t.n + '개 · 기대 ' + r1(t.expected) + '골 · 실제 ' + t.made + '골');
    if (v.code === 'fair') {
      const less = nullAdj.filter((x) => x < v.pAdj).length;
      body.push('두 팀 모두 기대와의 차이가 우연으로 흔히 나오는 정도입니다'
        + (many ? '(이 판정표를 만든 ' + many + '판 가운데 이 판보다 더 어긋난 판이 ' + fmtP(less / many) + ').' : '.'));
      return { code: v.code, head, body };
    }
    const way = v.dir === 'against' ? '기대보다 덜 들어갔습니다' : '기대보다 더 들어갔습니다';
    const share = percentile(nullAdj, v.pAdj);
    body.push(who + ' 쪽이 ' + way + ' — 두 팀 · 두 방향을 함께 본 우연 확률 ' + fmtP(v.pAdj)
      + (share === null ? '.' : ' · 이 판정표를 만든 ' + many + '판 가운데 이만큼 또는 더 어긋난 판은 '
        + Math.round(share * many) + '판입니다.'));
    if (v.code === 'unfair') {
      body.push('기록된 판정 값으로는 설명하기 어렵습니다 — 서버 쪽에서 결과를 바꿨다는 근거가 됩니다. 증명은 아닙니다: 우연만으로도 '
        + many + '판이면 약 ' + r1(many * 0.001) + '판은 이 정도가 나옵니다. 같은 사람 · 같은 쪽으로 이런 판이 되풀이되는지가 더 강한 근거입니다.');
    } else {
      body.push('운이 한쪽으로 쏠린 정도입니다. 보정이 끼었다고 말하기에는 모자랍니다.');
    }
    return { code: v.code, head, body };
  }

  const FairCore = {
    band, mbin, jbin, abin, cellKeys, eligible, usable, gameLeft, prob, poissonBinomial, tails, level,
    percentile, assess, mustGoIn, fmtP, teamNames, verdictText, END_MS, BUZZER_S, MUST,
  };

  if (typeof window === 'undefined' && typeof module === 'object' && module.exports) {
    module.exports = FairCore;
  } else {
    globalThis.FairCore = FairCore;
  }
})();
