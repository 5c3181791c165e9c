#!/usr/bin/python3
"""Renders the piano arrangement to a seamlessly looping Ogg Vorbis file.

  make_tune.py OUT.ogg [--midi OUT.mid] [--wav OUT.wav]
  make_tune.py --excerpt FROM TO OUT.wav
  make_tune.py --fit-voicing

With --excerpt only the stretch from FROM to TO seconds of the loop is
rendered (the notes struck from ten seconds before it, through the hall),
peak normalised on its own, to a WAV file: for listening to a change
without waiting for the whole tune.

1. score.py gives the performance: every key's strike and release in ticks,
   the velocities, the sustain pedal (CC64, with half-pedal values) and the
   tempo map. With --midi it is also written as a standard MIDI file.
2. A small sampler plays it on the Salamander Grand Piano V3 (piano_samples):
   each note from its nearest recorded key, resampled from 48 kHz by at most
   a semitone with a polyphase windowed-sinc filter; from the velocity layer
   its velocity falls on, across the recorded range (a soft note is a soft
   recording, duller as well as quieter), a key struck again soon after
   from the neighbouring layer; each recorded key's channels balanced band
   by band, so that its overtones and its body stand in one place; the
   strings damped when the key is up and the pedal is not holding them
   (half pedal damps them slowly; the top keys have no dampers), with the
   key's release noise as its damper falls; each key placed in the stereo
   image as the pianist hears it, low notes on the left; and while the
   pedal is down the undamped strings ringing in sympathy.
3. A hall: convolution with a seeded synthetic impulse response (a few soft
   early reflections, then a dense, wide tail that builds up over 160 ms
   and decays faster in the treble), 8 dB under the direct sound; then the
   voicing EQ (VOICING_DB, fitted to the whole tune), which leaves a smooth
   long-term spectrum with some air.
4. The loop: after the loop point the pedal does what the introduction's
   pedal does, so the final chord and its bell ring on as they would into
   the next pass; everything rendered past the loop point is added back on
   to the start. The file then begins at the quietest sample in the last
   20 ms before the loop point, so the very first start has no tick.
5. Peak normalised to -1 dBFS, dithered to 16 bits with a seeded generator,
   encoded by oggenc at quality 5 with a fixed stream serial.
"""

import argparse
import math
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np
from scipy.fft import irfft, next_fast_len, rfft, rfftfreq
from scipy.signal import firwin, lfilter, oaconvolve, resample_poly

import piano_samples
import score
from loudness import block_powers, lufs

RATE = 44100
SRC_RATE = 48000
SERIAL = 1818
PEAK_DBFS = -1.0
SEED = 1818



def lowest_terms(up, down):
    g = math.gcd(up, down)
    return up // g, down // g


# The sample rate change and a semitone up or down, as ratios of small
# integers: 89/84 is a semitone to within 0.1 cent. In lowest terms: the
# resampler reduces a ratio itself, and a filter made for the unreduced
# one would cut off far below the partials it should pass.
RATIOS = {0: lowest_terms(147, 160), 1: lowest_terms(147 * 84, 160 * 89), -1: lowest_terms(147 * 89, 160 * 84)}
FIRST_UNDAMPED = 89        # F6 and above have no dampers
RELEASE_GAIN = 0.035       # the key-release noise against the note
REVERB_SECONDS = 3.4
# The hall: its whole response this far under the direct sound (dB), the
# share of it in the early reflections, how many of them, the time to the
# first, how long the diffuse tail takes to build up (seconds) and its
# decay times in the bands of 0-200, 200-500, 500-1000 Hz, 1-2, 2-4, 4-8
# kHz and above.
REVERB_DB = -8.0
EARLY_SHARE = 0.08
EARLY_COUNT = 10
PRE_DELAY = 0.024
TAIL_BUILD = 0.16
HALL_RT60 = [2.5, 2.4, 2.2, 2.0, 1.8, 1.5, 1.1]
# The strings' sympathetic ring under the pedal, its length (seconds) and
# how far under the piano's own sound (dB).
RESONANCE_SECONDS = 4.0
RESONANCE_DB = -36.0
# Every sample is brought to this loudness (its first 400 ms, both channels
# folded to one, K-weighted); a key then sounds as loud as its velocity says.
SAMPLE_LUFS = -20.0
# Loudness grows as velocity to this power: about 22 dB from 40 to 100,
# the range of the recorded layers and the pianist's hand together.
VELOCITY_POWER = 2.8
# The right channel may be moved this far against the left to bring a
# sample's partials into phase (3 ms: a spaced pair of microphones a metre
# apart).
MAX_CHANNEL_SHIFT = 144


def damper_amount(cc):
    """How hard the dampers press on the strings for a pedal value: 1 with
    the pedal up, 0 with it down, smoothly between (half pedal)."""
    u = np.clip((score.FREE - np.asarray(cc, dtype=np.float64)) / (score.FREE - score.DAMPED), 0.0, 1.0)
    return u * u * (3 - 2 * u)


def damping_time(pitch):
    """Seconds for a damped string to fall by 1/e. From C3 up the felt
    stops a string within a tenth of a second (some 40 dB); the heavier
    bass strings, wound and long, take longer, up to a quarter second at
    the bottom."""
    x = min(1.0, max(0.0, (48 - pitch) / 27.0))
    return 0.02 + 0.22 * x ** 1.5


def channel_shift(x, pitch, rate=SRC_RATE):
    """How many frames to delay the right channel of a recorded key
    (negative: the left) so that its first partials sound in phase in
    both: the microphones stood apart, and a partial that reaches one a
    half period after the other cancels when the channels are added, as a
    phone or a single speaker adds them. Chosen over the key's first half
    second, the lowest partials counting most; the smallest shift among
    equals."""
    seg = x[:rate // 2].astype(np.float64)
    w = np.hanning(len(seg))
    f = rfftfreq(len(seg), 1 / rate)
    left, right = rfft(seg[:, 0] * w), rfft(seg[:, 1] * w)
    shifts = np.arange(-MAX_CHANNEL_SHIFT, MAX_CHANNEL_SHIFT + 1)
    f0 = 440 * 2 ** ((pitch - 69) / 12)
    score_db = -0.02 * np.abs(shifts) / (rate / 1000.0)     # 0.02 dB a millisecond
    for h, weight in ((1, 1.0), (2, 0.7), (3, 0.4), (4, 0.2)):
        fh = h * f0 * math.sqrt(1 + 2e-4 * h * h)
        band = np.nonzero((f > fh * 2 ** (-0.4 / 12)) & (f < fh * 2 ** (0.4 / 12)))[0]
        if not len(band) or fh > 8000:
            continue
        turn = np.exp(-2j * np.pi * np.outer(shifts, f[band]) / rate)
        l, r = left[band], right[band]
        folded = (np.abs(l + r * turn) ** 2).sum(axis=1) / 4
        each = 0.5 * ((np.abs(l) ** 2).sum() + (np.abs(r) ** 2).sum()) + 1e-30
        score_db += weight * 10 * np.log10(folded / each + 1e-12)
    return int(shifts[int(np.argmax(score_db))])


def shift_channels(x, d):
    """x with its right channel delayed by d frames (the left by -d)."""
    out = np.zeros((len(x) + abs(d), 2), dtype=x.dtype)
    if d >= 0:
        out[:len(x), 0] = x[:, 0]
        out[d:d + len(x), 1] = x[:, 1]
    else:
        out[-d:-d + len(x), 0] = x[:, 0]
        out[:len(x), 1] = x[:, 1]
    return out


def balance_bands(x, rate=SRC_RATE, most_db=8.0):
    """x with its channels brought to one energy in every third of an
    octave: the microphones stood apart, and a key's overtones may reach
    one of them louder than its body does, so that in the stereo image
    its hammer and its string would stand in two places. Measured over
    the first two seconds (smoothed over a third of an octave each way),
    corrected by at most `most_db` either way, without changing the
    phase."""
    n = next_fast_len(len(x), real=True)
    spectra = rfft(x, n, axis=0)
    head = rfft(x[:2 * rate], n, axis=0)
    f = rfftfreq(n, 1 / rate)
    power = np.abs(head) ** 2
    # a third of an octave each way, as a running sum over log frequency
    centres = 20.0 * 2 ** (np.arange(0, 31) / 3.0)
    centres = centres[centres < rate / 2]
    edges = np.sqrt(centres[:-1] * centres[1:])
    band = np.searchsorted(edges, np.maximum(f, 1.0))
    sums = np.stack([np.bincount(band, weights=power[:, c], minlength=len(centres)) for c in range(2)], axis=1)
    smooth = sums.copy()
    smooth[1:] += sums[:-1]
    smooth[:-1] += sums[1:]
    smooth += 1e-20
    gain_db = np.clip(10.0 * np.log10(smooth.prod(axis=1, keepdims=True) ** 0.5 / smooth), -most_db, most_db)
    lf = np.log2(np.maximum(f, 1.0))
    gains = np.stack([np.interp(lf, np.log2(centres), gain_db[:, c]) for c in range(2)], axis=1)
    return irfft(spectra * 10 ** (gains / 20), n, axis=0)[:len(x)]


def sample_loudness(x, rate=SRC_RATE):
    """The loudness of a recorded key's strike: its first 400 ms, both
    channels folded to one, K-weighted (LUFS)."""
    mono = x[:int(0.4 * rate)].astype(np.float64).mean(axis=1)
    return lufs(float(block_powers(mono, rate)[0]))


def prepare(x, pitch, rate=SRC_RATE):
    """A recorded key made ready to play: from its onset, its channels of
    one energy and moved into phase, brought to SAMPLE_LUFS."""
    a = np.abs(x).max(axis=1)
    onset = max(0, int(np.argmax(a > 0.02 * a.max())) - rate // 1000)
    x = x[onset:].astype(np.float64)
    e = (x[:rate * 2] ** 2).sum(axis=0) + 1e-12
    x *= np.sqrt(e.mean() / e)
    x = balance_bands(x, rate)
    x = shift_channels(x, channel_shift(x, pitch, rate))
    x *= 10 ** ((SAMPLE_LUFS - sample_loudness(x, rate)) / 20)
    x[:24] *= np.linspace(0, 1, 24)[:, None]
    return x.astype(np.float32)


class Sampler:
    def __init__(self):
        self.filters = {}
        self.sources = {}
        self.resampled = {}

    def _filter(self, up, down):
        key = (up, down)
        if key not in self.filters:
            m = max(up, down)
            self.filters[key] = firwin(2 * 12 * m + 1, 1.0 / m, window=('kaiser', 8.0))
        return self.filters[key]

    def _source(self, sp, layer):
        """A recorded key, from its onset, channels balanced."""
        key = (sp, layer)
        if key not in self.sources:
            rate, x = piano_samples.note_sample(sp, layer)
            assert rate == SRC_RATE
            self.sources[key] = prepare(x, sp)
        return self.sources[key]

    def voice(self, pitch, layer, frames):
        """`frames` output frames of key `pitch` from layer `layer`."""
        sp = piano_samples.sample_pitch(pitch)
        shift = pitch - sp
        key = (pitch, layer)
        have = self.resampled.get(key)
        if have is None or len(have) < frames:
            up, down = RATIOS[shift]
            src = self._source(sp, layer)
            need = min(len(src), int(frames * down / up) + 64)
            y = resample_poly(src[:need].astype(np.float64), up, down, axis=0, window=self._filter(up, down))
            self.resampled[key] = have = y.astype(np.float32)
        return have[:frames]

    def forget(self):
        self.sources.clear()
        self.resampled.clear()

    def release(self, pitch):
        key = ('release', pitch)
        if key not in self.resampled:
            rate, x = piano_samples.release_sample(pitch)
            up, down = RATIOS[0]
            self.resampled[key] = resample_poly(x.astype(np.float64), up, down, axis=0,
                                                window=self._filter(up, down)).astype(np.float32)
        return self.resampled[key]


# The velocities the score plays, mapped on to the recorded layers across
# their range: SOFTEST and under on the softest layer, LOUDEST and over on
# the loudest, evenly between. A soft note is then a soft recording, duller
# as well as quieter, and a loud one brighter.
SOFTEST, LOUDEST = 16, 96
# How many layers brighter than its velocity a voice is played: the melody
# sings out with a little more of a firmer touch's tone, at its own loudness.
BRIGHTER = {'melody': 1, 'bell': 1}
# A key struck again within this many seconds of its last strike is not
# played from the same recording: a pianist's repeated note never sounds
# twice alike.
REPEAT_SECONDS = 4.0


def layer_position(vel, voice=None):
    """Where on the layers 1..16 a velocity falls, as a real number."""
    u = min(1.0, max(0.0, (vel - SOFTEST) / float(LOUDEST - SOFTEST)))
    return min(16.0, 1.0 + 15.0 * u + BRIGHTER.get(voice, 0))


def velocity_layer(vel, voice=None):
    """The velocity layer (1..16) whose tone a velocity takes. One layer
    only: two recordings of a key added together beat against each other
    and cancel some of their partials. The loudness does not come from the
    layer (every sample is matched to one loudness) but from the velocity."""
    return min(16, max(1, int(round(layer_position(vel, voice)))))


def choose_layers(notes, sec):
    """The layer each note is played from, in the order of `notes`: its
    velocity's, except that a key struck again within REPEAT_SECONDS of
    its last strike on the same layer takes the neighbouring layer on the
    side its velocity leans to (the other side at the ends of the range)."""
    layers = [0] * len(notes)
    last = {}
    for i in sorted(range(len(notes)), key=lambda i: notes[i].start):
        n = notes[i]
        pos = layer_position(n.vel, n.voice)
        layer = velocity_layer(n.vel, n.voice)
        prev = last.get(n.pitch)
        if prev is not None and prev[1] == layer and sec(n.start) - prev[0] < REPEAT_SECONDS:
            step = 1 if pos >= layer else -1
            if not 1 <= layer + step <= 16:
                step = -step
            layer += step
        layers[i] = layer
        last[n.pitch] = (sec(n.start), layer)
    return layers


def velocity_gain(vel):
    """The gain of a key struck at `vel` (1 at 100)."""
    return (vel / 100.0) ** VELOCITY_POWER


def pan_gains(pitch):
    """Constant-power placement, low keys left, as seen from the bench."""
    p = max(-1.0, min(1.0, (pitch - 64) / 40.0)) * 0.55
    a = (p + 1) * math.pi / 4
    return math.cos(a) * math.sqrt(2), math.sin(a) * math.sqrt(2)


def damper_track(pedal_events, total_frames, sec):
    """How hard the dampers press at every frame (see damper_amount): the
    pedal's events are steps; the foot and the dampers take a few
    milliseconds to move."""
    cc = np.full(total_frames, float(pedal_events[0][1]))
    for tick, v in pedal_events:
        i = int(round(sec(tick) * RATE))
        if i < total_frames:
            cc[i:] = v
    k = np.exp(-1.0 / (0.006 * RATE))
    cc = lfilter([1 - k], [1, -k], cc, zi=[cc[0] * k])[0]
    return damper_amount(cc)


def render_notes(perf, total_frames, sec):
    """The dry piano: every note of `perf`, with `sec(tick)` giving times."""
    out = np.zeros((total_frames, 2), dtype=np.float64)
    sampler = Sampler()
    damp = damper_track(perf.pedal_events, total_frames, sec)
    longest = 24 * RATE

    def envelope(n):
        """(first frame, key-up frame, frames, envelope after the key-up)"""
        s = int(round(sec(n.start) * RATE))
        u = min(int(round(sec(n.end) * RATE)), total_frames)
        if n.pitch >= FIRST_UNDAMPED:
            after = np.ones(min(total_frames, s + longest) - u)
        else:
            rate = damp[u:min(total_frames, u + longest)] / (damping_time(n.pitch) * RATE)
            after = np.exp(-np.cumsum(rate))
        below = np.nonzero(after < 1e-4)[0]
        if len(below):
            after = after[:int(below[0])]
        return s, u, max(0, u + len(after) - s), after

    def play(n, layer, s, u, frames, after):
        if frames <= 0:
            return
        held = u - s
        env = np.concatenate([np.ones(held), after])[:frames]
        sound = np.zeros((frames, 2))
        v = sampler.voice(n.pitch, layer, frames)
        sound[:len(v)] += v
        gl, gr = pan_gains(n.pitch)
        mid = 0.5 * (sound[:, 0] + sound[:, 1])
        side = 0.5 * (sound[:, 0] - sound[:, 1]) * 0.6
        g = velocity_gain(n.vel) * env
        out[s:s + frames, 0] += (mid * gl + side) * g
        out[s:s + frames, 1] += (mid * gr - side) * g
        # the damper falling on the string as the key rises
        if n.pitch < FIRST_UNDAMPED and u < total_frames and damp[u] > 0.5:
            r = sampler.release(n.pitch)[:total_frames - u]
            out[u:u + len(r)] += r * (RELEASE_GAIN * velocity_gain(n.vel) * damp[u])

    # key by key: each key's layers resampled once, as long as its longest
    # note needs, and let go when its notes are played
    layers = choose_layers(perf.notes, sec)
    for pitch in sorted({n.pitch for n in perf.notes}):
        plan = [(n, layer, envelope(n)) for n, layer in zip(perf.notes, layers)
                if n.pitch == pitch and sec(n.start) * RATE < total_frames]
        need = {}
        for n, layer, (s, u, frames, _) in plan:
            need[layer] = max(need.get(layer, 0), frames)
        for layer, frames in sorted(need.items()):
            sampler.voice(pitch, layer, frames)
        for n, layer, (s, u, frames, after) in plan:
            play(n, layer, s, u, frames, after)
        sampler.forget()
    return out


def impulse_response(seed=SEED):
    """A hall's stereo impulse response, without the direct sound: 24 ms
    before the first of a handful of soft early reflections, then a diffuse
    tail that builds up over the next 160 ms and whose decay time falls
    from 2.5 s in the bass to 1.1 s at the top. Each channel has its own
    tail (the hall is wide, its two ears hear it apart). Altogether the
    hall is REVERB_DB under the direct sound, most of it arriving after
    the first 80 ms (clarity C80 near +8.5 dB).

    The reflections and the tail add to the piano's own sound at every
    partial, in phase or against it as the hall's response at that
    frequency happens to fall: loud early reflections or a tail already
    full within a tenth of a second of the strike make neighbouring keys
    struck alike differ by several dB in their first partials. Soft, late
    reflections and a tail that grows as a large hall's does keep that
    small while the hall is heard."""
    rng = np.random.default_rng(seed)
    n = int(REVERB_SECONDS * RATE)
    t = np.arange(n) / RATE
    edges = [0, 200, 500, 1000, 2000, 4000, 8000, RATE / 2]
    freqs = rfftfreq(n, 1 / RATE)
    ir = np.zeros((n, 2))
    for c in range(2):
        spectrum = rfft(rng.standard_normal(n))
        tail = np.zeros(n)
        for (f0, f1), rt in zip(zip(edges, edges[1:]), HALL_RT60):
            # bands with soft edges that add up to one
            lo = 0.5 + 0.5 * np.tanh((freqs - f0) / (0.15 * max(f0, 50)))
            hi = 0.5 - 0.5 * np.tanh((freqs - f1) / (0.15 * f1))
            band = irfft(spectrum * lo * hi, n)
            tail += band * np.exp(-6.91 * t / rt)
        onset = np.clip((t - PRE_DELAY - 0.006) / TAIL_BUILD, 0, 1)
        tail *= onset ** 2
        early = np.zeros(n)
        for _ in range(EARLY_COUNT):
            d = PRE_DELAY + rng.uniform(0.0, 0.05)
            early[int(d * RATE)] += rng.choice((-1, 1)) * math.exp(-(d - PRE_DELAY) / 0.03)
        early *= math.sqrt(EARLY_SHARE / (early ** 2).sum())
        tail *= math.sqrt((1 - EARLY_SHARE) / (tail ** 2).sum())
        ir[:, c] = (tail + early) * 10 ** (REVERB_DB / 20)
    return ir


def hall(dry):
    """The piano in the hall: its own sound and the hall's response."""
    ir = impulse_response()
    wet = np.stack([oaconvolve(dry[:, c], ir[:, c])[:len(dry)] for c in range(2)], axis=1)
    return dry + wet


def string_response(seed=SEED + 1):
    """How the piano's undamped strings answer a sound, as a stereo
    impulse response: every string from A0 to C8 rings at its partials
    (up to the twelfth, below 5 kHz; slightly stretched, as a stiff
    string's are) and dies away as a free string does, the bass slowly,
    the treble fast; each partial's phase its own in each channel, the low
    strings a little to the left. One in energy per channel."""
    rng = np.random.default_rng(seed)
    n = int(RESONANCE_SECONDS * RATE)
    t = np.arange(n) / RATE
    ir = np.zeros((n, 2))
    for pitch in range(21, 109):
        f0 = 440 * 2 ** ((pitch - 69) / 12)
        t60 = lerp_clamped(4.0, 0.8, (pitch - 21) / 87.0)
        pan = pan_gains(pitch)
        for h in range(1, 13):
            fh = h * f0 * math.sqrt(1 + 1e-4 * h * h)
            if fh > 5000:
                break
            decay = np.exp(-6.91 * t / (t60 / math.sqrt(h)))
            for c in range(2):
                ir[:, c] += pan[c] / h * decay * np.sin(2 * np.pi * fh * t + rng.uniform(0, 2 * np.pi))
    ir[:32] *= np.linspace(0, 1, 32)[:, None]
    return ir / np.sqrt((ir ** 2).sum(axis=0))


def lerp_clamped(a, b, u):
    return a + (b - a) * min(1.0, max(0.0, u))


def sympathetic(dry, down):
    """The strings that ring in sympathy while the pedal is down (`down`,
    0..1 a frame: how far the pedal holds the dampers off): what sounds
    then excites every string at its partials, and the strings' ring is
    stopped as the dampers fall back. RESONANCE_DB under the piano."""
    ir = string_response()
    mono = dry.mean(axis=1) * down
    ring = np.stack([oaconvolve(mono, ir[:, c])[:len(dry)] for c in range(2)], axis=1)
    return ring * (down[:, None] * 10 ** (RESONANCE_DB / 20))


# Third-octave band centres (Hz), 20 Hz to 20 kHz, as the voicing and
# its measure take them.
THIRDS = 1000.0 * 2 ** (np.arange(-17, 14) / 3.0)


def third_octave_powers(x, rate=RATE):
    """The power of x (frames, or frames by channels, channels summed) in
    each band of THIRDS: (centres, powers)."""
    x = np.asarray(x, dtype=np.float64)
    if x.ndim == 1:
        x = x[:, None]
    n = next_fast_len(len(x), real=True)
    power = (np.abs(rfft(x, n, axis=0)) ** 2).sum(axis=1)
    f = rfftfreq(n, 1 / rate)
    edges = np.sqrt(THIRDS[:-1] * THIRDS[1:])
    band = np.searchsorted(edges, f)
    keep = (f >= THIRDS[0] / 2 ** (1 / 6)) & (f < THIRDS[-1] * 2 ** (1 / 6))
    return THIRDS, np.bincount(band[keep], weights=power[keep], minlength=len(THIRDS))


def voicing_curve(f):
    """The piano as heard from a good seat rather than from under the lid:
    the lowest octave a little lighter and a touch less of the low
    middle's boom (dB: -7 at 60 Hz, -2 around 200 Hz, 0 from 500 Hz)."""
    lf = np.log2(np.maximum(f, 1.0))
    low = -7.0 * np.clip((np.log2(250) - lf) / 2.0, 0, 1)
    boom = -2.0 * np.clip(1 - np.abs(lf - np.log2(200)), 0, 1)
    return low + boom


# The voicing's spectrum falls by at most this much (dB) from one third of
# an octave to the next, from 500 Hz to 8 kHz, and by at most AIR_FALL
# above, up to 16 kHz; it lifts a band by at most MOST_LIFT dB and takes
# away at most MOST_CUT.
MOST_FALL, AIR_FALL = 2.5, 4.0
NO_CUT_BELOW = 1000.0
MOST_LIFT, MOST_CUT = 26.0, 6.0


def voicing_target(centres, level):
    """The long-term spectrum the voicing leaves (dB by band): the one it
    is given smoothed over about an octave (a Gaussian of 2.5 bands, the
    ends held at the end bands) but no lower than it under NO_CUT_BELOW,
    falling no faster than MOST_FALL a band from 500 Hz to 8 kHz and
    AIR_FALL above."""
    k = np.arange(-8, 9)
    kernel = np.exp(-0.5 * (k / 2.5) ** 2)
    padded = np.concatenate([np.full(8, level[0]), level, np.full(8, level[-1])])
    target = np.convolve(padded, kernel / kernel.sum(), mode='same')[8:-8]
    # nothing taken away under NO_CUT_BELOW: the melody's own fundamentals
    # live there, and a cut would lower some of its keys under the others
    low = np.asarray(centres) < NO_CUT_BELOW
    target[low] = np.maximum(target[low], level[low])
    for i in range(1, len(centres)):
        if 500 / 1.01 < centres[i] <= 16000 * 1.01:
            fall = MOST_FALL if centres[i] <= 8000 * 1.01 else AIR_FALL
            target[i] = max(target[i], target[i - 1] - fall)
    return target


def fit_voicing(x):
    """The voicing EQ fitted to a rendering x (the dry piano through the
    hall): a gain (dB) at each band centre of THIRDS that brings x's
    long-term spectrum, which the samples and the hall leave with bumps
    and dips of a few dB between neighbouring thirds of an octave and a
    treble that falls away fast (the more so from the softer layers), to
    voicing_target from 200 Hz to 16 kHz, by at most MOST_LIFT or MOST_CUT
    dB a band, and above 8 kHz by no more than at 8 kHz (the recordings'
    own faint hiss lives up there; the air comes from the treble below)."""
    n = next_fast_len(len(x), real=True)
    f = rfftfreq(n, 1 / RATE)
    power = (np.abs(rfft(x, n, axis=0)) ** 2).sum(axis=1)
    edges = np.sqrt(THIRDS[:-1] * THIRDS[1:])
    band = np.searchsorted(edges, f)
    keep = (f >= THIRDS[0] / 2 ** (1 / 6)) & (f < THIRDS[-1] * 2 ** (1 / 6))

    def levels(gain_db):
        p = power * 10 ** (gain_db / 10)
        return 10 * np.log10(np.bincount(band[keep], weights=p[keep], minlength=len(THIRDS)) + 1e-30)

    lc = np.log2(THIRDS)
    lf = np.log2(np.maximum(f, 1.0))
    weight = np.clip(np.minimum(lc - np.log2(200), np.log2(16000) - lc) / 0.5 + 1, 0, 1)
    target = voicing_target(THIRDS, levels(np.zeros(len(f))))
    # a gain at each band's centre, straight between them in log
    # frequency, so that each band's power comes out on the target (the
    # gain varies across a band: a few rounds of correction)
    top = int(np.argmin(np.abs(THIRDS - 8000)))
    correction = np.zeros(len(THIRDS))
    for _ in range(4):
        correction = np.clip(correction + (target - levels(np.interp(lf, lc, correction))) * weight,
                             -MOST_CUT, MOST_LIFT)
        correction[top + 1:] = np.minimum(correction[top + 1:], correction[top])
    return correction


# The voicing EQ (dB at each band centre of THIRDS, 20 Hz to 20 kHz), as
# fit_voicing fits it to the whole tune (make_tune.py --fit-voicing prints
# it; fitted again whenever the score or the sampler changes the tune's
# spectrum, and `measure.py spectrum --limit 3` checks the result). One
# fixed EQ, so that an excerpt or a note rendered alone sounds as it does
# in the tune.
VOICING_DB = [
    0.00, 0.00, 0.00, 0.00, 0.00, 0.00, 0.00, 0.00,
    0.00, -0.13, 0.81, 1.11, -0.14, -0.01, 0.11, -0.85,
    2.73, 2.61, 3.01, 3.33, 4.80, 2.54, 3.18, 6.62,
    13.18, 16.57, 21.42, 21.42, 21.42, 21.42, 2.14,
]


def voicing(x, correction=None):
    """The voicing EQ (VOICING_DB unless `correction` is given), then
    voicing_curve: a smooth curve through the band centres, applied
    without changing the phase."""
    if correction is None:
        correction = VOICING_DB
    n = next_fast_len(len(x), real=True)
    f = rfftfreq(n, 1 / RATE)
    lf = np.log2(np.maximum(f, 1.0))
    g = 10 ** ((np.interp(lf, np.log2(THIRDS), correction) + voicing_curve(f)) / 20)
    return irfft(rfft(x, n, axis=0) * g[:, None], n, axis=0)[:len(x)]


def fold(x, loop_frames):
    """The loop: everything from the loop point on is added to the start."""
    out = x[:loop_frames].copy()
    tail = x[loop_frames:]
    n = min(len(tail), loop_frames)
    out[:n] += tail[:n]
    return out


def quiet_start(y, before):
    """The frame, in the last `before` frames of the loop or its first, at
    which both channels are nearest to zero: the file begins there."""
    candidates = np.concatenate([np.arange(len(y) - before, len(y)), [0]])
    level = np.abs(y[candidates]).max(axis=1)
    return int(candidates[int(np.argmin(level))])


def to_int16(x, seed=SEED):
    rng = np.random.default_rng(seed)
    tpdf = rng.random(x.shape) - rng.random(x.shape)
    return np.clip(np.round(x * 32767.0 + tpdf), -32768, 32767).astype('<i2')


def write_wav(path, samples):
    with wave.open(path, 'wb') as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(samples.tobytes())


def render_excerpt(perf, a, b):
    """Seconds a to b of one pass, with what rings into it from the ten
    seconds before."""
    def sec(tick):
        return score.tick_to_seconds(perf.tempo, tick)

    perf.pedal_events = perf.pedal
    keep = [n for n in perf.notes if a - 10.0 <= sec(n.start) < b]
    dry = render_notes(Excerpt(keep, perf.pedal), int((b + 1.0) * RATE), sec)
    dry += sympathetic(dry, 1.0 - damper_track(perf.pedal, len(dry), sec))
    return voicing(hall(dry))[int(a * RATE):int(b * RATE)]


class Excerpt:
    def __init__(self, notes, pedal_events):
        self.notes = notes
        self.pedal_events = pedal_events


def render(perf, fit=False):
    """(the folded loop as float stereo, loop frames, where the file
    starts); with `fit`, the voicing EQ fitted to it instead."""
    loop_seconds = score.tick_to_seconds(perf.tempo, perf.loop_tick)
    loop_frames = int(round(loop_seconds * RATE))

    def sec(tick):
        if tick <= perf.loop_tick:
            return score.tick_to_seconds(perf.tempo, tick)
        return loop_seconds + score.tick_to_seconds(perf.tempo, tick - perf.loop_tick)

    # after the loop point the pedal does what it does at the start
    perf.pedal_events = ([e for e in perf.pedal if e[0] < perf.loop_tick]
                         + [(t + perf.loop_tick, v) for t, v in perf.pedal])
    last = max(sec(n.end) for n in perf.notes)
    total = int((last + 12.0 + REVERB_SECONDS) * RATE)
    dry = render_notes(perf, total, sec)
    # trim what has died away
    level = np.abs(dry).max(axis=1)
    alive = np.nonzero(level > 1e-5 * level.max())[0]
    dry = dry[:int(alive[-1]) + 1 + int(REVERB_SECONDS * RATE)]
    if os.environ.get('SNOWSCENE_DRY_WAV'):
        write_wav(os.environ['SNOWSCENE_DRY_WAV'], to_int16(dry / np.abs(dry).max() * 0.9))
    dry += sympathetic(dry, 1.0 - damper_track(perf.pedal_events, len(dry), sec))
    wet = hall(dry)
    if fit:
        return fit_voicing(wet)
    wet = voicing(wet)
    if len(wet) < loop_frames:
        wet = np.concatenate([wet, np.zeros((loop_frames - len(wet), 2))])
    y = fold(wet, loop_frames)
    start = quiet_start(y, int(0.020 * RATE))
    return np.roll(y, -start, axis=0), loop_frames, start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('out', nargs='?')
    ap.add_argument('--fit-voicing', action='store_true',
                    help='print the voicing EQ fitted to the tune as it renders now, for VOICING_DB')
    ap.add_argument('--midi', help='also write the score as a standard MIDI file')
    ap.add_argument('--wav', help='also keep the 16-bit WAV file')
    ap.add_argument('--excerpt', nargs=2, type=float, metavar=('FROM', 'TO'),
                    help='render only these seconds of the loop, to OUT as WAV')
    args = ap.parse_args()
    if not args.fit_voicing and not args.out:
        ap.error('the output file is needed')

    piano_samples.fetch_all()
    perf = score.build()
    if args.fit_voicing:
        gains = render(perf, fit=True)
        rows = [', '.join(f'{g:.2f}' for g in gains[i:i + 8]) for i in range(0, len(gains), 8)]
        print('VOICING_DB = [\n    ' + ',\n    '.join(rows) + ',\n]')
        return
    if args.excerpt:
        y = render_excerpt(perf, *args.excerpt)
        write_wav(args.out, to_int16(y * 10 ** (PEAK_DBFS / 20.0) / np.max(np.abs(y))))
        return
    if args.midi:
        with open(args.midi, 'wb') as f:
            f.write(score.midi_bytes(perf))
    y, loop_frames, start = render(perf)
    y *= 10 ** (PEAK_DBFS / 20.0) / np.max(np.abs(y))
    pcm = to_int16(y)
    work = tempfile.mkdtemp(prefix='snowscene-tune-')
    wav = args.wav or os.path.join(work, 'silent-night.wav')
    try:
        write_wav(wav, pcm)
        subprocess.run(['oggenc', '-Q', '-q', '5', '--serial', str(SERIAL),
                        '-a', 'Quillmere', '-t', 'Silent night (piano)',
                        '-c', 'COMPOSER=Franz Xaver Gruber',
                        '-c', 'PERFORMER=Salamander Grand Piano V3 by Alexander Holm (CC BY 3.0)',
                        '-o', args.out, wav], check=True)
    finally:
        if not args.wav and os.path.exists(wav):
            os.remove(wav)
        os.rmdir(work)
    shift = start - loop_frames if start else 0
    print(f'tune: {loop_frames} frames ({loop_frames / RATE:.3f} s) loop, '
          f'starting {shift / RATE * 1000:.1f} ms from the loop point', file=sys.stderr)


if __name__ == '__main__':
    main()
