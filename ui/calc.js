/*
 * Calc: the game's stat formulas for jump shots, as a page global.
 *
 *   midFinal(d, M, T, pos, options)   → mid-range success rate in percent
 *   threeFinal(d, T, pos, options)    → three-point success rate in percent
 *
 * d is the distance in metres from the centre of the basket; M and T are the mid-range and
 * three-point stats (0 to 99); pos is the position text ("PG", "SG", "SF", "PF", "C", "SW").
 * The building blocks and constants are exported beside them. Pure functions only.
 */
var Calc = (function () {
  'use strict';

  var ZONE = Object.freeze({ close: 2.425, three: 6.25, openRange: 8, farThree: 10.8 });
  var SHOT_FLOOR = 4.9;
  var MID_CAP = 88;
  var THREE_POS_CAP = Object.freeze({ C: 42, PF: 42, PG: 48, SF: 51.5, SW: 51.5, SG: 53 });

  function clamp(v, a, b) { return v < a ? a : v > b ? b : v; }

  // A stat as the formulas see it: a number clamped to 0..99; anything else counts as 0.
  function s99(v) {
    var n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
    if (n !== n) n = 0;
    return clamp(n, 0, 99);
  }

  function zoneOf(d) {
    if (d < ZONE.close) return 'close';
    if (d <= ZONE.three) return 'mid';
    return 'three';
  }

  function floor49(p) { return Math.max(p, SHOT_FLOOR); }

  function capOf(pos) {
    return Object.prototype.hasOwnProperty.call(THREE_POS_CAP, pos) ? THREE_POS_CAP[pos] : null;
  }

  // A straight line between 0.4·M + 55.4 at 2 m and 0.2·(M + T) + 25 at 6.25 m, also used
  // outside that range; shooting guards get a tenth more.
  function midBase(d, M, T, pos) {
    M = s99(M); T = s99(T);
    var v = ((6.25 - d) * (0.4 * M + 55.4) + (d - 2) * (0.2 * (M + T) + 25)) / 4.25;
    return pos === 'SG' ? v * 1.1 : v;
  }

  // Multiplier of an open mid-range shot. null: a small forward after a nice pass, whose rate
  // becomes 100 outright.
  function midOpenMult(pos, nice) {
    if (nice) {
      if (pos === 'SF') return null;
      if (pos === 'PF') return 1.2;
      if (pos === 'PG') return 1.3;
      if (pos === 'SG') return 1.4;
      return 1;
    }
    if (pos === 'SF' || pos === 'SG') return 1.2;
    if (pos === 'SW') return 1.1;
    return 1;
  }

  // Share (percent) of the rate left when a defender contests a mid-range shot.
  function midContest(M, B, stance) {
    var X = 100 + s99(M) - s99(B);
    if (stance === 'jump') return clamp(0.3 * X + 15, 30, 80);
    if (stance === 'motion') return clamp(0.25 * X + 5, 20, 70);
    return clamp(0.35 * X + 25, 40, 90);
  }

  function midFinal(d, M, T, pos, options) {
    var o = options || {};
    var situ = o.situ === undefined ? 'none' : o.situ;
    var p = midBase(d, M, T, pos);
    if (situ === 'open') {
      var m = midOpenMult(pos, !!o.nice);
      p = m === null ? 100 : p * m;
    }
    if (situ === 'contest') p = p * midContest(M, o.B === undefined ? 50 : o.B, o.stance || 'normal') / 100;
    p = Math.min(p, MID_CAP);
    if (o.tight) p = Math.min(p, 10);
    return floor49(p);
  }

  // The two pieces do not meet at 6.65 m: the rate drops there, as it does in the game.
  function threeBase(d, T, pos) {
    if (d > ZONE.farThree) return SHOT_FLOOR;
    var S = 0.5 * s99(T) + 10;
    var v = d <= 6.65
      ? ((10.8 - d) * S + (d - 6.25) * 4.9) / 4.55
      : ((16.3 - 2 * d) * S + (d - 6.25) * 4.9) / 4.55;
    if (pos) {
      var cap = capOf(pos);
      if (cap !== null) v = Math.min(v, cap);
    }
    if (d > 7.25) v = v * 0.9;
    return v;
  }

  function threeOpenMult(pos, T, nice, d) {
    if (pos === 'PG' || pos === 'SG') {
      var t = s99(T);
      if (d >= 6.25 && d <= 6.65) {
        // The stat at which the base reaches the position cap: the multiplier stops shrinking there.
        var T0 = Math.max(0, 2 * (4.55 * capOf(pos) - 4.9 * (d - 6.25)) / (10.8 - d) - 20);
        t = Math.min(t, T0);
      }
      return (nice ? 1.25 : 1.15) + 0.008 * (108 - t);
    }
    if (pos === 'SF' || pos === 'SW') return nice ? 1.4 : 1.3;
    return 1;
  }

  // Share (percent) of the rate left when a defender contests a three-point shot.
  function threeContest(T, B, angle) {
    var Y = 0.1 * (100 + s99(T) - s99(B));
    return angle === 'side' ? clamp(Y + 10, 20, 30) : clamp(Y + 10, 10, 20);
  }

  function threeCap(open, nice) {
    if (open) return nice ? 82 : 80;
    return 77;
  }

  function threeFinal(d, T, pos, options) {
    var o = options || {};
    var situ = o.situ === undefined ? 'none' : o.situ;
    var nice = !!o.nice;
    var p = threeBase(d, T, pos);
    var open = situ === 'open' && d < ZONE.openRange;
    if (open) p = p * threeOpenMult(pos, T, nice, d);
    if (situ === 'contest') p = p * threeContest(T, o.B === undefined ? 50 : o.B, o.angle || 'front') / 100;
    p = Math.min(p, threeCap(open, nice));
    if (o.near) p = p * 0.6;
    return floor49(p);
  }

  return Object.freeze({
    ZONE: ZONE, SHOT_FLOOR: SHOT_FLOOR, MID_CAP: MID_CAP, THREE_POS_CAP: THREE_POS_CAP,
    s99: s99, zoneOf: zoneOf, floor49: floor49,
    midBase: midBase, midOpenMult: midOpenMult, midContest: midContest, midFinal: midFinal,
    threeBase: threeBase, threeOpenMult: threeOpenMult, threeContest: threeContest,
    threeCap: threeCap, threeFinal: threeFinal,
  });
})();
