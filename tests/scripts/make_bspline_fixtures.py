#!/usr/bin/env python3
"""Tabulates B-spline values with scipy, as an oracle independent of the C++ evaluation.

Curve convention: degree d, knots t0..tn-1, one control per knot; the span that ends at knot j
covers (tj-1, tj] and uses controls j-d..j. A clamped curve is scipy's BSpline on the knots
[t0]*d + knots + [tn-1]*d with the coefficients [c0]*(d-1) + controls; in general a sequence of
knots U with controls C is BSpline(U, C[1:len(U)-d], d). A loop is the curve unrolled over
neighbouring laps (the last knot and control of a lap are the first of the next).

Writes one text file (argument 1) of blocks:
  curve <degree> <dimension> <loop 0|1> <duration> <knot count>
  knots ...
  controls ...
  point <t> <2d window knots> <d+1 window controls> <value>     (degree 0: 1 knot, 1 control)
  end
and, for BasisValuesAt at every degree it serves:
  basis <degree> <t> <2d knots> <d+1 values>
Times at knots, between them, and past the end come from scipy; times before the start are
the clamped value, control 0, which scipy does not extrapolate to.
"""
import sys

import numpy as np
from scipy.interpolate import BSpline

rng = np.random.default_rng(20240519)


def random_knots(count, repeat_at=None, copies=0):
    steps = rng.uniform(0.15, 0.9, size=count - 1)
    knots = [0.25]
    for step in steps:
        knots.append(knots[-1] + step)
    if repeat_at is not None:
        for i in range(1, copies):
            knots[repeat_at + i] = knots[repeat_at]
        # keep the sequence ascending after the repeated run
        for i in range(repeat_at + copies, count):
            knots[i] = max(knots[i], knots[i - 1] + 0.2)
    return np.array(knots, dtype=np.float32).astype(np.float64)


def clamped_sequence(knots, controls, degree):
    d = degree
    u = np.concatenate([np.repeat(knots[:1], d), knots, np.repeat(knots[-1:], d)])
    c = np.concatenate([np.repeat(controls[:1], d, axis=0), controls, np.repeat(controls[-1:], d, axis=0)])
    return u, c


def looped_sequence(knots, controls, degree, laps=3):
    n = len(knots)
    duration = knots[-1] - knots[0]
    u, c = [], []
    for lap in range(-laps, laps + 1):
        for i in range(n - 1):
            u.append(knots[i] + lap * duration)
            c.append(controls[i])
    return np.array(u), np.array(c), duration, laps * (n - 1)


def evaluate(u, c, degree, t):
    if degree == 0:
        spline = BSpline(u, c[1:len(u)], 0, extrapolate=True)
    else:
        spline = BSpline(u, c[1:len(u) - degree], degree, extrapolate=True)
    return np.atleast_1d(spline(t))


def window(u, c, degree, t, offset, count):
    """The entries a kernel reads for t: the span ends at the first of the curve's own knots
    (at u[offset:offset + count]) greater than t, or at its last."""
    j = min(int(np.searchsorted(u[offset:offset + count], t, side="right")), count - 1) + offset
    d = degree
    if d == 0:
        return u[j:j + 1], c[j:j + 1]
    return u[j - d:j + d], c[j - d:j + 1]


def fmt(values):
    return " ".join("%.9g" % v for v in np.ravel(values))


def write_curve(out, degree, knots, controls, loop, times):
    n, dimension = controls.shape
    # Times as the C++ side reads them, so both evaluate at the same float.
    times = [float(np.float32(t)) for t in times]
    if loop:
        u, c, duration, offset = looped_sequence(knots, controls, degree)
    else:
        u, c = clamped_sequence(knots, controls, degree)
        duration, offset = knots[-1] - knots[0], degree
    out.write("curve %d %d %d %.9g %d\n" % (degree, dimension, loop, duration, n))
    out.write("knots %s\n" % fmt(knots))
    out.write("controls %s\n" % fmt(controls))
    for t in times:
        if n == 1 or t < knots[0]:
            value = controls[0]
            wk = np.full(max(2 * degree, 1), knots[0])
            wc = np.tile(controls[0], (degree + 1, 1))
        else:
            value = evaluate(u, c, degree, t)
            wk, wc = window(u, c, degree, t, offset, n)
        out.write("point %.9g %s %s %s\n" % (t, fmt(wk), fmt(wc), fmt(value)))
    out.write("end\n")


def curve_times(knots, degree, loop, past=True):
    times = list(knots)
    times += [(a + b) / 2 for a, b in zip(knots[:-1], knots[1:])]
    times += [a + (b - a) * 0.13 for a, b in zip(knots[:-1], knots[1:])]
    if loop:
        # Within the curve; a degree-0 loop's last knot belongs to the next lap.
        if degree == 0:
            times = [t for t in times if t < knots[-1]]
        return times
    if past:
        times += [knots[-1] + 0.05, knots[-1] + 0.4]
    times += [knots[0] - 0.3]
    return times


def main(path):
    with open(path, "w") as out:
        for degree in range(4):
            for dimension in (1, 2, 3, 4, 9, 10, 15):
                n = 9
                knots = random_knots(n)
                controls = rng.uniform(-1, 1, size=(n, dimension)).astype(np.float32).astype(np.float64)
                write_curve(out, degree, knots, controls, 0, curve_times(knots, degree, False))
                looped = controls.copy()
                looped[-1] = looped[0]
                write_curve(out, degree, knots, looped, 1, curve_times(knots, degree, True))
            for dimension in (1, 3, 4):
                # Repeated interior knots: d and d+1 copies.
                for copies in (max(degree, 1), degree + 1):
                    n = 10
                    knots = random_knots(n, repeat_at=3, copies=copies)
                    controls = rng.uniform(-1, 1, size=(n, dimension)).astype(np.float32).astype(np.float64)
                    write_curve(out, degree, knots, controls, 0, curve_times(knots, degree, False))
                # Two knots, and one knot (a flat curve).
                for n in (2, 1):
                    knots = random_knots(n)
                    controls = rng.uniform(-1, 1, size=(n, dimension)).astype(np.float32).astype(np.float64)
                    times = [knots[0], knots[0] + 0.1, knots[-1] + 0.3]
                    write_curve(out, degree, knots, controls, 0, times)
        for degree in range(6):
            for _ in range(4):
                span = sorted(rng.uniform(0, 3, size=2 * max(degree, 1)))
                span = np.array(span, dtype=np.float32).astype(np.float64)
                d = degree
                if d == 0:
                    continue
                lo, hi = span[d - 1], span[d]
                t = float(np.float32(lo + (hi - lo) * rng.uniform(0.05, 0.95)))
                u = np.concatenate([[span[0] - 1.0], span, [span[-1] + 1.0]])
                values = []
                for m in range(d + 1):
                    c = np.zeros(len(u))
                    c[m + 1] = 1.0
                    values.append(BSpline(u, c[1:len(u) - d], d)(t))
                out.write("basis %d %.9g %s %s\n" % (d, t, fmt(span), fmt(values)))


if __name__ == "__main__":
    main(sys.argv[1])
