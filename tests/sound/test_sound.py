#!/usr/bin/python3
"""Checks of the tune's sampler (tools/assets/make_tune.py) and of the
measures that judge the rendering (tools/assets/loudness.py, measure.py),
on small signals made here: no piano samples needed.

Debian's python3 with numpy and scipy: run with
`python3 tests/sound/test_sound.py`.
"""

import math
import os
import sys
import unittest

import numpy as np
from scipy.signal import freqz

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'tools', 'assets'))

import loudness  # noqa: E402
import make_tune  # noqa: E402
import measure  # noqa: E402
import score  # noqa: E402


def sine(freq, seconds, rate, amplitude=1.0, phase=0.0):
    t = np.arange(int(seconds * rate)) / rate
    return amplitude * np.sin(2 * np.pi * freq * t + phase)


def tone_loudness(x, rate):
    return loudness.gated_loudness(loudness.block_powers(x, rate))


class Loudness(unittest.TestCase):
    def test_the_k_weighting_at_48_khz_is_the_standards(self):
        (b1, a1), (b2, a2) = loudness.k_weighting(48000)
        np.testing.assert_allclose(b1, [1.53512485958697, -2.69169618940638, 1.19839281085285], atol=1e-10)
        np.testing.assert_allclose(a1, [1.0, -1.69065929318241, 0.73248077421585], atol=1e-10)
        np.testing.assert_allclose(b2, [1.0, -2.0, 1.0])
        np.testing.assert_allclose(a2, [1.0, -1.99004745483398, 0.99007225036621], atol=1e-10)

    def test_the_k_weighting_is_the_same_curve_at_44_1_khz(self):
        freqs = np.array([20.0, 38.0, 100.0, 1000.0, 1700.0, 3000.0, 6000.0])
        gains = []
        for rate in (44100, 48000):
            total = np.zeros(len(freqs))
            for b, a in loudness.k_weighting(rate):
                total += 20 * np.log10(np.abs(freqz(b, a, worN=freqs, fs=rate)[1]))
            gains.append(total)
        np.testing.assert_allclose(gains[0], gains[1], atol=0.05)

    def test_a_full_scale_1_khz_sine_in_one_channel_is_minus_3_lufs(self):
        for rate in (44100, 48000):
            with self.subTest(rate=rate):
                tone = sine(997, 5, rate)
                left = np.stack([tone, np.zeros_like(tone)], axis=1)
                self.assertAlmostEqual(tone_loudness(left, rate), -3.01, delta=0.05)
                self.assertAlmostEqual(tone_loudness(np.stack([tone, tone], axis=1), rate), 0.0, delta=0.05)

    def test_the_gates(self):
        rate = 44100
        loud = sine(997, 4, rate, 10 ** (-20 / 20))
        alone = tone_loudness(loud, rate)
        # (the blocks across the change count, a little softer: 0.2 dB)
        cases = [  # what follows the tone, how much the loudness may move
            ('silence', np.zeros(4 * rate), 0.25),                                # ungated: -3 dB
            ('a tone 20 dB down', sine(997, 4, rate, 10 ** (-40 / 20)), 0.25),   # under the relative gate
        ]
        for name, after, delta in cases:
            with self.subTest(after=name):
                self.assertAlmostEqual(tone_loudness(np.concatenate([loud, after]), rate), alone, delta=delta)
        # 6 dB down is within the relative gate: it counts
        half = tone_loudness(np.concatenate([loud, sine(997, 4, rate, 10 ** (-26 / 20))]), rate)
        self.assertAlmostEqual(half, alone + 10 * math.log10((1 + 10 ** -0.6) / 2), delta=0.25)
        self.assertEqual(loudness.gated_loudness(np.zeros(10)), -math.inf)


class MonoFold(unittest.TestCase):
    rate = 44100
    f0 = 440.0

    def fold(self, left, right):
        return measure.mono_fold_db(np.stack([left, right], axis=1), 69, self.rate)

    def test_partials_in_and_out_of_phase(self):
        s = lambda h, phase=0.0: sine(h * self.f0, 0.25, self.rate, phase=phase)  # noqa: E731
        cases = [  # left, right, dB lost
            (s(1) + s(2), s(1) + s(2), 0.0),
            (s(1) + s(2), -s(1) + s(2), -3.01),          # the fundamental cancels, the octave stays
            (s(1), s(1, math.pi / 2), -3.01),             # a quarter period apart
            (s(1) + s(2) + s(1.5), -s(1) - s(2) + s(1.5), -40.0),   # what is not a partial does not count
        ]
        for left, right, lost in cases:
            with self.subTest(lost=lost):
                if lost < -30:
                    self.assertLess(self.fold(left, right), lost)
                else:
                    self.assertAlmostEqual(self.fold(left, right), lost, delta=0.1)

    def test_a_partials_level(self):
        tone = sine(self.f0, 0.25, self.rate, 0.5)
        el, er, em = measure.partial_energies(np.stack([tone, tone], axis=1), 69, self.rate)
        self.assertAlmostEqual(10 * math.log10(el), 20 * math.log10(0.5) - 3.01, delta=0.1)
        self.assertAlmostEqual(em, el, delta=1e-6 * el)


class Sampler(unittest.TestCase):
    def test_a_semitone_either_way_keeps_the_partials(self):
        rate = make_tune.SRC_RATE
        for shift, (up, down) in make_tune.RATIOS.items():
            for freq in (300.0, 3000.0, 12000.0):
                with self.subTest(shift=shift, freq=freq):
                    y = make_tune.resample_poly(sine(freq, 0.5, rate), up, down,
                                                window=make_tune.Sampler()._filter(up, down))
                    self.assertAlmostEqual(np.abs(y[2000:-2000]).max(), 1.0, delta=0.02)

    def recorded_key(self, pitch, late, gain=1.0, right_gain=1.0):
        """A decaying key with six partials, its right channel `late`
        frames behind the left, after a little silence."""
        rate = make_tune.SRC_RATE
        f0 = 440 * 2 ** ((pitch - 69) / 12)
        t = np.arange(2 * rate) / rate
        x = np.concatenate([np.zeros(200), sum(np.sin(2 * np.pi * h * f0 * t) / h for h in range(1, 7))
                            * np.exp(-t / 0.8) * gain])
        left = np.concatenate([x, np.zeros(late)])
        right = np.concatenate([np.zeros(late), x]) * right_gain
        return np.stack([left, right], axis=1)

    def test_the_channels_are_moved_into_phase(self):
        rate = make_tune.SRC_RATE
        for pitch in (57, 72):
            # half a period of the fundamental apart: it cancels in mono
            late = int(round(rate / (440 * 2 ** ((pitch - 69) / 12)) / 2))
            with self.subTest(pitch=pitch):
                x = self.recorded_key(pitch, late)
                # (the fundamental gone, the octave in phase: -7 dB)
                self.assertLess(measure.mono_fold_db(x[:rate // 4], pitch, rate), -6)
                ready = make_tune.prepare(x, pitch)
                self.assertGreater(measure.mono_fold_db(ready[:rate // 4].astype(np.float64), pitch, rate), -0.5)

    def test_every_sample_comes_out_at_one_loudness(self):
        rate = make_tune.SRC_RATE
        for gain, right_gain in ((1.0, 1.0), (0.25, 1.0), (0.5, 0.3)):
            with self.subTest(gain=gain, right_gain=right_gain):
                ready = make_tune.prepare(self.recorded_key(64, 0, gain, right_gain), 64)
                self.assertAlmostEqual(make_tune.sample_loudness(ready), make_tune.SAMPLE_LUFS, delta=0.05)
                # and the channels carry the same energy
                e = (ready[:rate].astype(np.float64) ** 2).sum(axis=0)
                self.assertAlmostEqual(e[0] / e[1], 1.0, delta=0.02)


class Hall(unittest.TestCase):
    def test_keys_struck_alike_come_out_alike(self):
        # A tone at each key's pitch from B3 to F5, decaying as a string
        # does: the hall may add to or take from it as its response at that
        # frequency falls, but within the quarter second after the strike
        # the keys stay within 2.5 dB of each other (loud early reflections
        # or a tail that is full at once leave them 4 dB apart).
        rate = make_tune.RATE
        t = np.arange(int(0.4 * rate)) / rate
        changes = []
        for pitch in range(59, 78):
            tone = np.sin(2 * np.pi * 440 * 2 ** ((pitch - 69) / 12) * t) * np.exp(-t)
            dry = np.stack([tone, tone], axis=1)
            before = measure.partial_energies(dry[441:441 + rate // 4], pitch)
            after = measure.partial_energies(make_tune.hall(dry)[441:441 + rate // 4], pitch)
            changes.append(10 * math.log10((after[0] + after[1]) / (before[0] + before[1])))
        self.assertLess(max(changes) - min(changes), 2.5, [round(c, 1) for c in changes])


class Company(unittest.TestCase):
    """The keys struck with a melody note whose partials fall on its own."""

    def test_which_keys_share_a_melody_notes_partials(self):
        m = score.Note(1000, 2000, 72, 70, 'melody')
        cases = [  # the other key, the partial of it found (None: not found)
            (score.Note(1000, 2000, 60, 50, 'alto'), 2),       # an octave under: its octave on the fundamental
            (score.Note(1030, 2000, 65, 50, 'alto'), 3),       # a fifth under: its twelfth on the octave
            (score.Note(1000, 2000, 53, 50, 'tenor'), 3),      # a twelfth under
            (score.Note(1000, 2000, 48, 50, 'octave'), 4),     # two octaves under
            (score.Note(1000, 2000, 41, 60, 'bass'), 6),       # two octaves and a fifth under: its sixth partial
            (score.Note(1000, 2000, 36, 60, 'bass'), None),    # three octaves under: its eighth, left out
            (score.Note(1000, 2000, 68, 50, 'alto'), None),    # a third under
            (score.Note(1000, 2000, 61, 50, 'alto'), None),    # an octave and a semitone under
            (score.Note(1500, 2000, 60, 50, 'alto'), None),    # struck half a second later
        ]
        perf = measure.Stem([], [])
        for other, partial in cases:
            with self.subTest(other=other):
                perf.notes = [m, other]
                found = measure.company(perf, m, lambda tick: tick / 1000.0)
                self.assertEqual(found, [] if partial is None else [(other.pitch, other.voice, partial)])


class FakeSampler:
    """A steady sine for every key, in place of the recorded samples."""

    def voice(self, pitch, layer, frames):
        f0 = 440 * 2 ** ((pitch - 69) / 12)
        tone = 0.1 * np.sin(2 * np.pi * f0 * np.arange(frames) / make_tune.RATE)
        return np.stack([tone, tone], axis=1)

    def release(self, pitch):
        return np.zeros((10, 2))

    def forget(self):
        pass


class Dampers(unittest.TestCase):
    def down_after(self, pitch, pedal, seconds=0.1):
        """How far a key is down `seconds` after it is let go (dB)."""
        real = make_tune.Sampler
        make_tune.Sampler = FakeSampler
        try:
            note = score.Note(0, 1000, pitch, 80, 'melody')
            y = make_tune.render_notes(measure.Stem([note], [(0, pedal)]), 2 * make_tune.RATE, lambda t: t / 1000.0)
        finally:
            make_tune.Sampler = real
        u = make_tune.RATE
        at = u + int(seconds * make_tune.RATE)
        return measure.db(y[at:at + 441], y[u - 4410:u])

    def test_a_damper_stops_a_string(self):
        cases = [  # key, pedal, seconds after the key-up, at most dB (None: at least -1 dB)
            (48, 0, 0.1, -40),     # from C3 up: some 40 dB within a tenth of a second
            (72, 0, 0.1, -40),
            (84, 0, 0.1, -40),
            (36, 0, 0.5, -15),     # a bass string takes longer, but stops
            (72, 127, 0.1, None),  # the pedal down holds it
            (89, 0, 0.1, None),    # F6 and up have no dampers
        ]
        for pitch, pedal, seconds, most in cases:
            with self.subTest(pitch=pitch, pedal=pedal):
                down = self.down_after(pitch, pedal, seconds)
                if most is None:
                    self.assertGreater(down, -1.0)
                else:
                    self.assertLess(down, most)
        # half pedal damps, but more slowly
        self.assertTrue(self.down_after(72, 0) < self.down_after(72, 75) < -3)


if __name__ == '__main__':
    unittest.main(verbosity=2)
