#!/usr/bin/env python3
"""Least-squares spline controls from scipy, as an oracle independent of the banded solve.

Curve convention: degree d, knots t0..tn-1 in fitting time (sample i at t = i), one control
per knot; the span that ends at knot j covers (tj-1, tj] and uses controls j-d..j. The fitted
curve is clamped at both ends: scipy's basis on the knots [t0]*d + knots + [tn-1]*d has
n + d - 1 functions, the first d of which all carry control 0 (their columns are summed), and
column d - 1 + j carries control j. Degree 0 holds control j on (tj-1, tj], so control 0
takes control 1. A control that no sample reaches (an all-zero column) takes the control after
it, the last one 0. The controls are numpy's least-squares solution of the rest.

Writes one text file (argument 1) of blocks:
  solve <degree> <dimension> <knot count> <sample count>
  knots ...
  samples ...
  controls ...
  end
and blocks "fit <degree> <dimension> <flags> <jump tolerance> <crease tolerance> <knot count>
<sample count>" with the same lines: the knots a fit places first for those flags, and the
controls of its first solve with the ends pinned to the first and last samples (flag 0x20).
"""
import sys

import numpy as np
from scipy.interpolate import BSpline

rng = np.random.default_rng(20240611)


def f32(values):
    return np.asarray(values, dtype=np.float32).astype(np.float64)


def design(knots, degree, count):
    d = degree
    x = np.arange(count, dtype=np.float64)
    if d == 0:
        # Piecewise constant: the first knot greater than x, the last knot past the end.
        column = np.minimum(np.searchsorted(knots, x, side="right"), len(knots) - 1)
        return np.eye(len(knots))[column]
    u = np.concatenate([np.repeat(knots[:1], d), knots, np.repeat(knots[-1:], d)])
    m = BSpline.design_matrix(x, u, d).toarray()
    first = m[:, :d].sum(axis=1, keepdims=True)
    return np.hstack([first, m[:, d:]])


def least_squares(knots, degree, samples):
    a = design(knots, degree, len(samples))
    used = np.abs(a).sum(axis=0) > 0
    solution, *_ = np.linalg.lstsq(a[:, used], samples, rcond=None)
    controls = np.zeros((a.shape[1], samples.shape[1]))
    controls[used] = solution
    for j in range(a.shape[1] - 2, -1, -1):
        if not used[j]:
            controls[j] = controls[j + 1]
    return controls


def smooth_samples(count, dimension):
    t = np.arange(count, dtype=np.float64)
    columns = []
    for c in range(dimension):
        phase, rate = rng.uniform(0, 6.3), rng.uniform(0.02, 0.3)
        columns.append(np.sin(rate * t + phase) * (1 + 0.3 * c) + 0.05 * rng.standard_normal(count))
    return f32(np.stack(columns, axis=1))


def stepped_samples(count, dimension, steps):
    samples = smooth_samples(count, dimension)
    for at in steps:
        samples[at:] += 2.0
    return f32(samples)


def cornered_samples(count, dimension, at):
    samples = smooth_samples(count, dimension)
    samples[at:] += 0.6 * np.arange(count - at)[:, None]
    return f32(samples)


def interior_knots(count, spacing, halves):
    knots = [0.0]
    while knots[-1] + spacing < count - 1:
        knots.append(knots[-1] + spacing + (0.5 if halves and len(knots) % 2 else 0.0))
    knots[-1] = float(count - 1)
    return f32(knots)


def with_repeats(knots, at, copies):
    knots = list(knots)
    position = next(i for i, k in enumerate(knots) if k > at)
    return f32(knots[:position] + [float(at)] * copies + knots[position:])


def fmt(values):
    return " ".join("%.9g" % v for v in np.ravel(values))


def write_block(out, header, knots, samples, controls):
    out.write(header + "\n")
    out.write("knots " + fmt(knots) + "\n")
    out.write("samples " + fmt(samples) + "\n")
    out.write("controls " + fmt(controls) + "\n")
    out.write("end\n")


def solve_cases():
    for degree in range(4):
        for dimension in (1, 3, 4, 9):
            for count, spacing, halves in ((40, 6.0, False), (200, 9.0, True), (13, 12.0, False)):
                knots = interior_knots(count, spacing, halves)
                if len(knots) < degree + 1:
                    continue
                yield degree, knots, smooth_samples(count, dimension)
            if degree >= 2:
                # The extra start knots of flag 0x10.
                knots = f32([0.0] + [0.125 * k for k in range(1, degree)] + list(interior_knots(60, 7.0, False)[1:]))
                yield degree, knots, smooth_samples(60, dimension)
            knots = interior_knots(80, 8.0, False)
            # A crease (d copies) and a jump (d + 1 copies), and jumps at two neighbouring
            # samples, whose middle piece leaves controls without samples.
            if degree >= 1:
                knots = with_repeats(knots, 21, degree)
            knots = with_repeats(knots, 43, degree + 1)
            knots = with_repeats(knots, 59, degree + 1)
            knots = with_repeats(knots, 60, degree + 1)
            yield degree, knots, stepped_samples(80, dimension, (43, 60))


def error(flags, a, b):
    if flags & 1:
        return (1.0 - float(np.dot(a, b))) ** 2
    return float(np.sum((a - b) ** 2))


def initial_knots(flags, degree, samples, jump, crease):
    """The knots a fit places before its first solve."""
    n = len(samples)
    knots = [0.0]
    if flags & 0x10:
        knots += [0.125 * k for k in range(1, degree)]
    for i in range(1, n - 1):
        copies = 0
        if flags & 4:
            if flags & 1:
                bend = (np.dot(samples[i + 1], samples[i]) - np.dot(samples[i - 1], samples[i])) ** 2
            else:
                bend = float(np.sum((2 * samples[i] - samples[i - 1] - samples[i + 1]) ** 2))
            if bend > crease * crease:
                copies = degree
        if flags & 2:
            step = max(error(flags, samples[i - 1], samples[i]), error(flags, samples[i + 1], samples[i]))
            if step > jump * jump:
                copies = degree + 1
        knots += [float(i)] * copies
    knots.append(float(n - 1))
    if len(knots) == 2:
        count = degree + 1 if degree > 0 else 2
        knots = [np.float32(i) * np.float32(n - 1) / np.float32(count - 1) for i in range(count)]
    return f32(knots)


def fit_cases():
    for degree in range(4):
        for flags in (0x20, 0x30, 0x32, 0x36):
            yield degree, flags, 1.5, 0.8, stepped_samples(50, 3, (31,))
        yield degree, 0x34, 1.5, 0.8, cornered_samples(50, 3, 20)
        yield degree, 0x20, 0.0, 0.0, smooth_samples(2, 2)
        # Few samples, as many as the controls the fit starts with.
        yield degree, 0x30, 0.0, 0.0, smooth_samples(max(3, 2 * degree), 1)


def main():
    with open(sys.argv[1], "w") as out:
        for degree, knots, samples in solve_cases():
            controls = least_squares(knots, degree, samples)
            header = "solve %d %d %d %d" % (degree, samples.shape[1], len(knots), len(samples))
            write_block(out, header, knots, samples, controls)
        for degree, flags, jump, crease, samples in fit_cases():
            knots = initial_knots(flags, degree, samples, jump, crease)
            controls = least_squares(knots, degree, samples)
            controls[0] = samples[0]
            controls[-1] = samples[-1]
            header = "fit %d %d %d %.9g %.9g %d %d" % (degree, samples.shape[1], flags, jump, crease, len(knots),
                                                     len(samples))
            write_block(out, header, knots, samples, controls)


if __name__ == "__main__":
    main()
