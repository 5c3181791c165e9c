"""Loudness as ITU-R BS.1770 measures it: the K-weighting filter, the
power of 400 ms blocks, and the gated (integrated) loudness in LUFS.

Used by make_tune.py (each piano sample matched to one loudness) and by
measure.py (the rendered tune's loudness by bar and section).
"""

import math

import numpy as np
from scipy.signal import lfilter


def k_weighting(rate):
    """The K-weighting at `rate` as two biquads ((b, a), (b, a)): a high
    shelf of about +4 dB above 1.7 kHz (the head), then a high pass at
    38 Hz. These analogue prototypes, mapped by the bilinear transform,
    give the standard's own coefficients at 48 kHz."""
    k = math.tan(math.pi * 1681.974450955533 / rate)
    q = 0.7071752369554196
    vh = 10 ** (3.999843853973347 / 20)
    vb = vh ** 0.4996667741545416
    a0 = 1 + k / q + k * k
    shelf = ([(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0],
             [1.0, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0])
    k = math.tan(math.pi * 38.13547087602444 / rate)
    q = 0.5003270373238773
    a0 = 1 + k / q + k * k
    high_pass = ([1.0, -2.0, 1.0], [1.0, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0])
    return shelf, high_pass


def block_powers(x, rate, block=0.4, step=0.1):
    """The K-weighted power, summed over the channels, of each `block`
    seconds of x (frames, or frames x channels), one every `step`
    seconds; the last block ends at or before the end of x."""
    x = np.asarray(x, dtype=np.float64)
    if x.ndim == 1:
        x = x[:, None]
    for b, a in k_weighting(rate):
        x = lfilter(b, a, x, axis=0)
    n, hop = int(round(block * rate)), int(round(step * rate))
    if len(x) < n:
        return np.zeros(0)
    sq = np.concatenate([np.zeros((1, x.shape[1])), np.cumsum(x * x, axis=0)])
    starts = np.arange(0, len(x) - n + 1, hop)
    return ((sq[starts + n] - sq[starts]) / n).sum(axis=1)


def lufs(power):
    """A K-weighted power as loudness (LUFS)."""
    return -0.691 + 10 * math.log10(power) if power > 0 else -math.inf


ABSOLUTE_GATE = -70.0
RELATIVE_GATE = -10.0


def gated_loudness(powers):
    """The integrated loudness (LUFS) of a run of block powers: blocks
    under -70 LUFS are left out, then those more than 10 LU under the
    mean of the rest."""
    p = np.asarray(powers, dtype=np.float64)
    p = p[p > 10 ** ((ABSOLUTE_GATE + 0.691) / 10)]
    if not len(p):
        return -math.inf
    p = p[p > p.mean() * 10 ** (RELATIVE_GATE / 10)]
    return lufs(float(p.mean()))
