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


    def test_a_keys_overtones_and_body_stand_in_one_place(self):
        # the right microphone hears the overtones 6 dB louder than the
        # left, the body alike: balanced band by band, neither moved
        rate = make_tune.SRC_RATE
        t = np.arange(2 * rate) / rate
        x = np.random.default_rng(5).standard_normal((len(t), 2)) * np.exp(-t / 0.8)[:, None]
        f = np.fft.rfftfreq(len(x), 1 / rate)
        bins = np.fft.rfft(x[:, 1])
        bins[f > 2000] *= 2.0
        x[:, 1] = np.fft.irfft(bins, len(x))
        y = make_tune.balance_bands(x)
        for lo, hi in ((200, 1500), (2600, 8000)):
            with self.subTest(band=(lo, hi)):
                before = measure.band_share_db(x[:, :1], lo, hi, rate) - measure.band_share_db(x[:, 1:], lo, hi, rate)
                e = [(np.abs(np.fft.rfft(y[:, c])) ** 2)[(f >= lo) & (f < hi)].sum() for c in range(2)]
                self.assertLess(abs(10 * math.log10(e[0] / e[1])), 0.5)
        self.assertGreater(abs(before), 0.0)


class Touch(unittest.TestCase):
    def test_velocity_spans_the_recorded_layers(self):
        layers = [make_tune.velocity_layer(v) for v in range(1, 128)]
        self.assertEqual(layers, sorted(layers))
        self.assertEqual((layers[0], layers[-1]), (1, 16))
        # the score's soft accompaniment and its loud melody far apart
        self.assertLessEqual(make_tune.velocity_layer(40), 6)
        self.assertGreaterEqual(make_tune.velocity_layer(90), 14)
        self.assertGreater(make_tune.velocity_layer(70, 'melody'), make_tune.velocity_layer(70))

    def test_a_repeated_note_is_not_the_same_recording(self):
        sec = lambda tick: tick / 1000.0  # noqa: E731
        cases = [  # (start, pitch, velocity) of the strikes; which must differ from the one before
            ([(0, 62, 70), (500, 62, 70)], [True]),
            ([(0, 62, 70), (500, 62, 70), (1000, 62, 70)], [True, True]),
            ([(0, 62, 70), (9000, 62, 70)], [False]),             # long after: the same is fine
            ([(0, 62, 70), (500, 64, 70)], [False]),              # another key
            ([(0, 62, 127), (500, 62, 127)], [True]),             # the loudest layer: one under it
            ([(0, 62, 1), (500, 62, 1)], [True]),                 # the softest: one over it
        ]
        for strikes, differ in cases:
            with self.subTest(strikes=strikes):
                notes = [score.Note(s, s + 400, p, v, 'melody') for s, p, v in strikes]
                layers = make_tune.choose_layers(notes, sec)
                self.assertTrue(all(1 <= l <= 16 for l in layers))
                for (a, b), d in zip(zip(layers, layers[1:]), differ):
                    if d:
                        self.assertNotEqual(a, b)
                        self.assertEqual(abs(a - b), 1)     # a neighbour, not another tone
                    else:
                        self.assertEqual(a, b)
                self.assertEqual(measure.repeated_strikes(notes, layers, sec, within=make_tune.REPEAT_SECONDS), [])
        # the measure finds a replayed recording
        notes = [score.Note(s, s + 400, 62, 70, 'melody') for s in (0, 500)]
        self.assertEqual(measure.repeated_strikes(notes, [9, 9], sec), [(0.5, 62)])

    def test_no_strike_of_the_tune_replays_the_last(self):
        perf = score.build()
        sec, _ = measure.timing(perf)
        layers = make_tune.choose_layers(perf.notes, sec)
        # (the score's repeated melody notes come within a second or two)
        self.assertEqual(measure.repeated_strikes(perf.notes, layers, sec, within=3.0), [])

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


    def test_the_hall_is_heard_as_a_hall(self):
        # an impulse through it: the room well under the direct sound but
        # not far (8-10 dB), most of it late (C80 near +8 dB), a tail that
        # lasts two seconds in the middle and is wide (its channels apart)
        n = int(make_tune.REVERB_SECONDS * make_tune.RATE) + 1
        impulse = np.zeros((n, 2))
        impulse[0] = 1.0
        fig = measure.hall_figures(make_tune.hall(impulse))
        self.assertTrue(-10.0 <= fig['reverb_db'] <= -7.5, fig)
        self.assertTrue(6.5 <= fig['c80'] <= 10.0, fig)
        self.assertLess(abs(fig['correlation']), 0.2, fig)
        self.assertTrue(1.8 <= fig['rt'][500] <= 3.0, fig)
        self.assertGreater(fig['rt'][250], fig['rt'][4000])


class HallFigures(unittest.TestCase):
    def test_a_room_of_known_level_and_clarity(self):
        # the direct sound, then noise decaying by 60 dB in `rt` seconds
        # from 10 ms on, at a planted level: the figures come back
        rate = make_tune.RATE
        rng = np.random.default_rng(3)
        for rt, level_db in ((1.0, -8.0), (2.0, -18.0)):
            with self.subTest(rt=rt, level_db=level_db):
                n = int(3 * rt * rate)
                t = np.arange(n) / rate
                tail = rng.standard_normal((n, 2)) * np.exp(-6.91 * t / rt)[:, None]
                tail[:int(0.01 * rate)] = 0
                tail *= math.sqrt(10 ** (level_db / 10) / (tail ** 2).sum() * 2)
                h = np.concatenate([np.ones((1, 2)), tail])
                fig = measure.hall_figures(h)
                self.assertAlmostEqual(fig['reverb_db'], level_db, delta=0.1)
                # the energy after 80 ms of an exponential decay from 10 ms
                late = 10 ** (level_db / 10) * math.exp(-13.82 * 0.07 / rt)
                self.assertAlmostEqual(fig['c80'], 10 * math.log10((1 + 10 ** (level_db / 10) - late) / late),
                                       delta=0.3)
                self.assertAlmostEqual(fig['rt'][1000], rt, delta=0.1 * rt)
                self.assertLess(abs(fig['correlation']), 0.05)


class Strings(unittest.TestCase):
    def test_the_strings_ring_in_sympathy_only_while_the_pedal_is_down(self):
        # a chord's tone for half a second, then silence; the pedal down
        # throughout, up throughout, or lifted at 1 s
        rate = make_tune.RATE
        t = np.arange(2 * rate) / rate
        tone = sum(np.sin(2 * np.pi * 440 * 2 ** ((p - 69) / 12) * t) for p in (60, 64, 67)) * (t < 0.5)
        dry = np.stack([tone, tone], axis=1)
        after = slice(int(0.7 * rate), int(0.9 * rate))
        late = slice(int(1.2 * rate), int(1.4 * rate))
        down = make_tune.sympathetic(dry, np.ones(len(t)))
        up = make_tune.sympathetic(dry, np.zeros(len(t)))
        lifted = make_tune.sympathetic(dry, (t < 1.0).astype(float))
        ring = measure.db(down[after], dry[:int(0.5 * rate)])
        self.assertTrue(-40 < ring < -15, ring)          # heard, well under the piano
        self.assertEqual(np.abs(up).max(), 0.0)
        self.assertLess(np.abs(lifted[late]).max(), 1e-9)
        self.assertGreater(np.abs(down[late]).max(), 1e-4)


class Voicing(unittest.TestCase):
    def noise_with_spectrum(self, level_at, seconds=4.0):
        """Seeded stereo noise whose spectrum (dB) is level_at(f)."""
        rate = make_tune.RATE
        n = int(seconds * rate)
        rng = np.random.default_rng(7)
        f = np.fft.rfftfreq(n, 1 / rate)
        out = []
        for _ in range(2):
            bins = np.fft.rfft(rng.standard_normal(n)) * 10 ** (level_at(np.maximum(f, 1.0)) / 20)
            out.append(np.fft.irfft(bins, n))
        return np.stack(out, axis=1)

    def test_the_spectrum_comes_out_smooth_with_some_air(self):
        cases = [  # a spectrum (dB at f) that steps or falls away too fast
            ('a dip at 4 kHz', lambda f: -6 * np.log2(f / 500) - 8 * (np.abs(np.log2(f / 4000)) < 1 / 6)),
            ('a bump at 1.25 kHz', lambda f: -4 * np.log2(f / 500) + 7 * (np.abs(np.log2(f / 1250)) < 1 / 6)),
            ('a treble falling 18 dB an octave', lambda f: -18 * np.maximum(0, np.log2(f / 1000))),
        ]
        for name, level_at in cases:
            with self.subTest(name):
                x = self.noise_with_spectrum(level_at)
                c, lv = measure.third_octaves(x)
                self.assertGreater(measure.spectrum_step(c, lv)[0], measure.STEP_DB)
                y = make_tune.voicing(x, make_tune.fit_voicing(x))
                c, lv = measure.third_octaves(y)
                self.assertLess(measure.spectrum_step(c, lv)[0], measure.STEP_DB)
                # the air: 8-16 kHz no more than 40 dB under the whole
                self.assertGreater(measure.band_share_db(y, 8000, 16000), -40.0)

    def test_the_measure_finds_a_step(self):
        centres = list(make_tune.THIRDS)
        flat = [0.0] * len(centres)
        self.assertEqual(measure.spectrum_step(centres, flat)[0], 0.0)
        for i, c in enumerate(centres):
            if 500 <= c <= 8000 * 1.01:
                stepped = flat[:i] + [-3.5] * (len(centres) - i)
                with self.subTest(band=c):
                    self.assertAlmostEqual(measure.spectrum_step(centres, stepped)[0], 0.0 if c < 501 else 3.5)
        # outside the range, a step is not counted
        outside = [0.0 if c < 10000 else -9.0 for c in centres]
        self.assertEqual(measure.spectrum_step(centres, outside)[0], 0.0)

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
