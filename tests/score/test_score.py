#!/usr/bin/python3
"""Checks of the tune's score (tools/assets/score.py) as a musician reads it,
and of the MIDI file made from it (assets/silent-night.mid).

Plain Python 3, no audio tools: run with `python3 tests/score/test_score.py`.
Each check is a function over a note list, run on the score itself and on
small hand-made fixtures that show the fault it is there to catch.
"""

import os
import struct
import sys
import unittest
from collections import namedtuple

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'tools', 'assets'))

import score  # noqa: E402

E = score.EIGHTH
# The pedal at or below this leaves the dampers on the strings.
DAMPED = 40
# A harmony change is heard a little late: the pedal is lifted just after
# the new chord sounds, and fingers let go of a key as the next is struck.
OVERLAP_SECONDS = 0.06

N = namedtuple('N', 'start end pitch vel voice')

# ---------------------------------------------------------------------------
# The carol as it is sung, in C, written out again here: (pitch, eighths).
CAROL = [
    'G4 3/2 A4 1/2 G4 1 E4 3', 'G4 3/2 A4 1/2 G4 1 E4 3',
    'D5 2 D5 1 B4 3', 'C5 2 C5 1 G4 3',
    'A4 2 A4 1 C5 3/2 B4 1/2 A4 1', 'G4 3/2 A4 1/2 G4 1 E4 3',
    'A4 2 A4 1 C5 3/2 B4 1/2 A4 1', 'G4 3/2 A4 1/2 G4 1 E4 3',
    'D5 2 D5 1 F5 3/2 D5 1/2 B4 1', 'C5 3 E5 3',
    'C5 3/2 G4 1/2 E4 1 G4 3/2 F4 1/2 D4 1', 'C4 6',
]
STEP = {'C': 0, 'D': 2, 'E': 4, 'F': 5, 'G': 7, 'A': 9, 'B': 11}


def carol(transpose):
    """[(bar, eighth, pitch)] of the sung melody, transposed."""
    out = []
    for bar, text in enumerate(CAROL):
        words = text.split()
        pos = 0.0
        for name, length in zip(words[::2], words[1::2]):
            pitch = 12 * (int(name[1]) + 1) + STEP[name[0]] + transpose
            out.append((bar, pos, pitch))
            num, _, den = length.partition('/')
            pos += float(num) / float(den or 1)
    return out


VERSES = [('verse 1', -2), ('verse 2', 0), ('verse 3', 10)]

# ---------------------------------------------------------------------------
# The checks. Each returns a list of faults, as text.


def sounding_end(note, pedal):
    """When a note's strings are damped: at its key-up if the pedal is up
    then, else when the pedal next comes up."""
    if score.pedal_at(pedal, note.end) <= DAMPED:
        return note.end
    for t, v in pedal:
        if t > note.end and v <= DAMPED:
            return t
    return float('inf')


def wrapped(perf):
    """The notes, pedal and harmony of one pass through the loop, with the
    next pass's pedal and harmonies after the loop point, for the notes that
    ring on into it."""
    L = perf.loop_tick
    pedal = [p for p in perf.pedal if p[0] < L] + [(t + L, v) for t, v in perf.pedal if t < 4 * score.BAR]
    harmony = list(perf.harmony) + [(t + L, pcs, name) for t, pcs, name in perf.harmony if t < 4 * score.BAR]
    return perf.notes, pedal, harmony


def old_harmony_ringing(notes, pedal, harmony, seconds):
    """Keys of a harmony still sounding, by finger or pedal, well into the
    next harmony they do not belong to."""
    faults = []
    for (t0, pcs0, _), (t1, pcs1, name) in zip(harmony, harmony[1:]):
        if pcs1 == pcs0:
            continue
        late = seconds(t1) + OVERLAP_SECONDS
        for n in notes:
            if n.start < t1 - E / 4 and n.pitch % 12 not in pcs1 and seconds(sounding_end(n, pedal)) > late:
                faults.append(f'pitch {n.pitch} struck at {seconds(n.start):.2f} s still sounds '
                              f'into {name} at {seconds(t1):.2f} s')
    return faults


def held_through_pedal_changes(notes, pedal, harmony):
    """Keys held down by a finger while the pedal is lifted and pressed
    again: the pedal catches them, and they sound on after the key is let
    go. Each must belong to every harmony it sounds into (a common tone),
    or be a pedal point the score means (a note of a voice in
    score.PEDAL_POINT_VOICES)."""
    faults = []
    lifts = [t for (t, v), (_, v0) in zip(pedal[1:], pedal) if v <= DAMPED < v0]
    presses = [t for (t, v), (_, v0) in zip(pedal[1:], pedal) if v > DAMPED >= v0]
    for n in notes:
        if n.voice in score.PEDAL_POINT_VOICES:
            continue
        lift = next((t for t in lifts if n.start < t), None)
        press = next((t for t in presses if lift is not None and lift < t < n.end), None)
        if press is None:
            continue
        end = sounding_end(n, pedal)
        for t, pcs, name in harmony:
            # (the pedal is lifted just after a new harmony sounds)
            if n.start < t < end - E // 4 and n.pitch % 12 not in pcs:
                faults.append(f'pitch {n.pitch} held through the pedal change at tick {press} into {name} at tick {t}')
                break
    return faults


def double_strikes(notes):
    """A key struck again while another voice still holds it down."""
    faults = []
    by_pitch = {}
    for n in notes:
        by_pitch.setdefault(n.pitch, []).append(n)
    for pitch, ns in by_pitch.items():
        ns.sort(key=lambda n: n.start)
        for a, b in zip(ns, ns[1:]):
            if b.start < a.end:
                faults.append(f'pitch {pitch} struck at tick {b.start} while held since {a.start} ({a.voice}, {b.voice})')
    return faults


def outer_voice_parallels(notes):
    """Parallel fifths or octaves between the top voice and the bass: both
    move in the same direction, to the same perfect interval."""
    events = sorted((n.start, 0 if n.voice == 'melody' else 1, n.pitch) for n in notes
                    if n.voice in ('melody', 'bass'))
    faults, top, bass, prev = [], None, None, None
    i = 0
    while i < len(events):
        # onsets within a sixteenth are one moment (a melody note leads its
        # chord by a few milliseconds)
        j = i
        while j < len(events) and events[j][0] - events[i][0] < E // 2:
            j += 1
        for _, voice, pitch in events[i:j]:
            if voice == 0:
                top = pitch
            else:
                bass = pitch
        if top is not None and bass is not None:
            if prev is not None:
                pt, pb = prev
                moved = top != pt and bass != pb and (top - pt > 0) == (bass - pb > 0)
                interval = (top - bass) % 12
                if moved and interval in (0, 7) and (pt - pb) % 12 == interval:
                    what = 'fifths' if interval == 7 else 'octaves'
                    faults.append(f'parallel {what} at tick {events[i][0]}: {pt}/{pb} to {top}/{bass}')
            prev = (top, bass)
        i = j
    return faults


# Broken-chord figuration is not a voice of its own (its notes are the
# harmony spread out in time), and the bell rings over everything.
UNVOICED = ('figure', 'bell')


def voice_motions(notes, change):
    """Each voice's step at a change of harmony (tick): {voice: (from, to)},
    from the key it last struck before the change (and was still sounding
    near it) to the first it strikes in the eighth and a half after (a
    chord rolled or its inner voices struck a beat late are still the
    chord), or to the same key when it holds it through."""
    before, after = {}, {}
    for n in sorted(notes, key=lambda n: n.start):
        if n.voice in UNVOICED:
            continue
        if n.start < change - E // 4 and n.end > change - E:
            before[n.voice] = n
        elif change - E // 4 <= n.start < change + 3 * E // 2 and n.voice not in after:
            after[n.voice] = n
    moves = {}
    for voice, old in before.items():
        new = after.get(voice)
        if new is None and old.end > change + E // 4:
            new = old
        if new is not None:
            moves[voice] = (old.pitch, new.pitch)
    return moves


def voice_parallels(notes, harmony):
    """Parallel fifths or octaves between any two voices, inner ones too,
    from one harmony to the next: both move the same way and land on the
    same perfect interval (compound or not) they left. The bass's own
    octave moves with it by design."""
    faults = []
    for tick in sorted({t for t, _, _ in harmony}):
        moves = voice_motions(notes, tick)
        names = sorted(moves)
        for i, v in enumerate(names):
            for w in names[i + 1:]:
                if {v, w} == {'bass', 'octave'}:
                    continue
                (v0, v1), (w0, w1) = moves[v], moves[w]
                if v0 == v1 or w0 == w1 or (v1 > v0) != (w1 > w0):
                    continue
                interval = abs(w0 - v0) % 12
                if interval in (0, 7) and abs(w1 - v1) % 12 == interval:
                    what = 'fifths' if interval == 7 else 'octaves'
                    faults.append(f'parallel {what} at tick {tick}: {v} {v0}-{v1}, {w} {w0}-{w1}')
    return faults


def doubled_sevenths(notes, harmony):
    """A dominant seventh's seventh sounding in two voices at once: it has
    one way to go, a step down, so two voices taking it go in octaves or
    one of them leaves it unresolved."""
    faults = []
    for (t0, pcs, name), (t1, _, _) in zip(harmony, harmony[1:]):
        # the seventh: a minor seventh over the root, a tritone over the third
        sevenths = {p for p in pcs if {(p - 10) % 12, (p - 6) % 12, (p - 3) % 12} <= pcs}
        held = [n for n in notes if n.voice not in UNVOICED and t0 - E // 4 <= n.start < t1 - E // 4
                and n.pitch % 12 in sevenths]
        for i, a in enumerate(held):
            for b in held[i + 1:]:
                if a.voice != b.voice and min(a.end, b.end) > max(a.start, b.start):
                    faults.append(f'{name} at tick {t0}: its seventh in the {a.voice} ({a.pitch}) '
                                  f'and the {b.voice} ({b.pitch})')
    return faults


def muddy_low_intervals(notes, pedal):
    """Thirds whose lower note is below C3, and anything closer than a
    fifth, or a sixth, over a bass below E2: the low strings' partials
    clash and the chord turns to mud."""
    faults = []
    spans = [(n.start, sounding_end(n, pedal), n.pitch) for n in notes]
    low = [s for s in spans if s[2] < 48]
    for s0, e0, p0 in low:
        for s1, e1, p1 in spans:
            if p1 <= p0 or min(e0, e1) - max(s0, s1) < E // 2:
                continue
            d = p1 - p0
            if d in (3, 4) or (p0 < 40 and (d < 7 or d in (8, 9, 10, 11))):
                faults.append(f'{p0} and {p1} sound together from tick {max(s0, s1)}')
    return faults


def bar_velocity_steps(notes, bars, limit):
    """Neighbouring bars whose mean velocities differ by `limit` or more."""
    means = []
    for b in range(bars):
        vs = [n.vel for n in notes if b * score.BAR <= n.start + E // 2 < (b + 1) * score.BAR]
        means.append(sum(vs) / len(vs) if vs else None)
    faults = []
    for b in range(1, bars):
        if means[b - 1] is not None and means[b] is not None and abs(means[b] - means[b - 1]) >= limit:
            faults.append(f'bar {b + 1}: mean velocity {means[b]:.1f} after {means[b - 1]:.1f}')
    return faults


def melody_not_on_top(notes):
    """A melody note struck no louder than the accompaniment struck with it."""
    faults = []
    melody = [n for n in notes if n.voice == 'melody']
    others = [n for n in notes if n.voice not in ('melody', 'bell')]
    for m in melody:
        for o in others:
            if abs(o.start - m.start) < E // 4 and o.vel >= m.vel:
                faults.append(f'melody {m.pitch} at tick {m.start} ({m.vel}) under {o.pitch} ({o.vel})')
    return faults


def melody_doubled_underneath(notes):
    """An inner voice struck with a melody note on the melody's own key an
    octave or two under it: its partials fall on the melody's first two,
    and in the mix they swell that note (or cancel it) against others
    struck alike. The bass and its octave sound the chord's root wherever
    the melody is; broken-chord figuration is not struck with the melody."""
    faults = []
    melody = [n for n in notes if n.voice == 'melody']
    inner = [n for n in notes if n.voice not in ('melody', 'bass', 'octave') + UNVOICED]
    for m in melody:
        for o in inner:
            if abs(o.start - m.start) < E // 2 and m.pitch - o.pitch in (12, 24):
                faults.append(f'{o.voice} {o.pitch} struck with the melody\'s {m.pitch} at tick {m.start}')
    return faults


# ---------------------------------------------------------------------------


class TheScore(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.perf = score.build()
        cls.seconds = staticmethod(lambda t: score.tick_to_seconds(cls.perf.tempo, t))

    def test_each_verse_sings_the_carol_note_for_note(self):
        marks = self.perf.marks
        for name, transpose in VERSES:
            with self.subTest(verse=name):
                t0 = marks[name]
                sung = sorted((n for n in self.perf.notes if n.voice == 'melody'
                               and t0 - E // 2 <= n.start < t0 + 12 * score.BAR - E // 2),
                              key=lambda n: n.start)
                expected = carol(transpose)
                self.assertEqual([n.pitch for n in sung], [p for _, _, p in expected])
                for n, (bar, pos, _) in zip(sung, expected):
                    self.assertLess(abs(n.start - (t0 + bar * score.BAR + pos * E)), E / 6,
                                    f'bar {bar + 1}, eighth {pos}')

    def test_no_key_of_a_harmony_rings_into_the_next(self):
        notes, pedal, harmony = wrapped(self.perf)
        self.assertEqual(old_harmony_ringing(notes, pedal, harmony, self.seconds), [])

    def test_a_key_held_through_a_pedal_change_belongs_to_what_follows(self):
        notes, pedal, harmony = wrapped(self.perf)
        self.assertEqual(held_through_pedal_changes(notes, pedal, harmony), [])

    def test_no_key_is_struck_while_another_voice_holds_it(self):
        self.assertEqual(double_strikes(self.perf.notes), [])

    def test_no_parallel_fifths_or_octaves_between_the_outer_voices(self):
        self.assertEqual(outer_voice_parallels(self.perf.notes), [])

    def test_no_parallel_fifths_or_octaves_between_any_two_voices(self):
        self.assertEqual(voice_parallels(self.perf.notes, self.perf.harmony), [])

    def test_a_dominant_seventh_is_never_doubled(self):
        self.assertEqual(doubled_sevenths(self.perf.notes, self.perf.harmony), [])

    def test_no_muddy_chords_low_down(self):
        notes, pedal, _ = wrapped(self.perf)
        self.assertEqual(muddy_low_intervals(notes, pedal), [])

    def test_loudness_changes_from_bar_to_bar_gradually(self):
        bars = self.perf.loop_tick // score.BAR
        self.assertEqual(bar_velocity_steps(self.perf.notes, bars, 8), [])

    def test_the_melody_sounds_over_its_accompaniment(self):
        self.assertEqual(melody_not_on_top(self.perf.notes), [])

    def test_no_inner_voice_strikes_the_melodys_key_under_it(self):
        self.assertEqual(melody_doubled_underneath(self.perf.notes), [])

    def test_played_unevenly_as_by_hand(self):
        # the bass's onsets off the beat by 10 to 20 ms at most, not all alike
        offs = []
        for n in self.perf.notes:
            if n.voice != 'bass':
                continue
            grid = round(n.start / E) * E
            offs.append(self.seconds(n.start) - self.seconds(grid))
        spread = max(abs(o) for o in offs)
        self.assertGreater(spread, 0.010)
        self.assertLess(spread, 0.025)
        self.assertGreater(len({round(o, 3) for o in offs}), 20)

    def test_the_pedal_uses_half_depths(self):
        values = {v for _, v in self.perf.pedal}
        self.assertTrue(any(DAMPED < v < score.FREE for v in values), sorted(values))

    def test_the_same_seed_plays_the_same(self):
        again = score.build()
        self.assertEqual(again.notes, self.perf.notes)
        self.assertEqual(again.pedal, self.perf.pedal)


class TheChecksCatchTheirFaults(unittest.TestCase):
    """Small fixtures: each shows one fault the checks above are for."""

    seconds = staticmethod(lambda t: t / E * 0.4)

    def test_a_key_held_by_the_pedal_into_a_new_harmony(self):
        harmony = [(0, frozenset({10, 2, 5}), 'Bb'), (3 * E, frozenset({5, 9, 0, 3}), 'F7')]
        d3 = N(E, 3 * E - 4, 50, 50, 'inner')        # D: not in F7
        f3 = N(E, 3 * E - 4, 53, 50, 'inner')        # F: in F7
        # pedal lifted in time and pressed again after the keys are up
        good = [(0, 110), (3 * E + 10, 0), (3 * E + 60, 110)]
        self.assertEqual(old_harmony_ringing([d3, f3], good, harmony, self.seconds), [])
        # a key held an eighth past the change, caught as the pedal goes down
        late = d3._replace(end=4 * E)
        self.assertEqual(len(old_harmony_ringing([late, f3], good, harmony, self.seconds)), 1)
        # the pedal never lifted: D rings on, F belongs to the new chord
        held = [(0, 110)]
        self.assertEqual(len(old_harmony_ringing([d3, f3], held, harmony, self.seconds)), 1)
        # half pedal still lets strings ring
        half = [(0, 110), (3 * E + 10, 70)]
        self.assertEqual(len(old_harmony_ringing([d3], half, harmony, self.seconds)), 1)

    def test_a_key_held_through_a_pedal_change(self):
        # G held by the finger while the pedal changes at tick 500: into
        # G7 (a common tone), into F (the pedal catches it: a fault), or as
        # a pedal point the score means
        C, G7, F = frozenset({0, 4, 7}), frozenset({2, 5, 7, 11}), frozenset({0, 5, 9})
        pedal = [(0, 100), (490, 0), (560, 100), (2000, 0)]
        cases = [
            (N(0, 1000, 55, 50, 'bass'), [(0, C, 'C'), (480, G7, 'G7')], False),
            (N(0, 1000, 55, 50, 'bass'), [(0, C, 'C'), (480, G7, 'G7'), (1500, F, 'F')], True),
            (N(0, 1000, 55, 50, 'bass'), [(0, C, 'C'), (800, F, 'F')], True),
            (N(0, 470, 55, 50, 'bass'), [(0, C, 'C'), (480, F, 'F')], False),   # let go before the change
            (N(0, 1000, 55, 50, score.PEDAL_POINT_VOICES[0]), [(0, C, 'C'), (800, F, 'F')], False),
        ]
        for note, harmony, fault in cases:
            with self.subTest(note=note, harmony=[h[2] for h in harmony]):
                self.assertEqual(bool(held_through_pedal_changes([note], pedal, harmony)), fault)

    def test_two_voices_on_one_key(self):
        tenor = N(0, 3 * E, 62, 50, 'inner')
        melody = N(2 * E, 3 * E, 62, 70, 'melody')
        self.assertEqual(len(double_strikes([tenor, melody])), 1)
        self.assertEqual(double_strikes([tenor._replace(end=2 * E), melody]), [])

    def test_parallel_fifths_and_octaves(self):
        def two(t0, t1, b0, b1):
            return [N(0, 3 * E, t0, 70, 'melody'), N(0, 3 * E, b0, 60, 'bass'),
                    N(3 * E, 6 * E, t1, 70, 'melody'), N(3 * E, 6 * E, b1, 60, 'bass')]
        cases = [  # top, top, bass, bass, faults
            (67, 64, 48, 45, 1),   # G/C to E/A: fifths, both falling
            (72, 74, 48, 50, 1),   # octaves rising
            (67, 64, 36, 45, 0),   # fifths by contrary motion
            (67, 67, 48, 43, 0),   # the top holds its note
            (67, 69, 48, 41, 0),   # fifth to third
        ]
        for t0, t1, b0, b1, faults in cases:
            with self.subTest(top=(t0, t1), bass=(b0, b1)):
                self.assertEqual(len(outer_voice_parallels(two(t0, t1, b0, b1))), faults)
        # a melody note that leads its chord by a few ticks is the same moment
        led = two(67, 64, 48, 45)
        led[2] = led[2]._replace(start=3 * E - 14)
        self.assertEqual(len(outer_voice_parallels(led)), 1)

    def test_parallels_between_inner_voices(self):
        harmony = [(0, frozenset(), 'I'), (3 * E, frozenset(), 'II')]

        def chord(voices, late=0):
            """Two chords, the second's inner voices struck `late` ticks
            after its change (a roll, or a beat late)."""
            notes = []
            for voice, (p0, p1) in voices.items():
                notes.append(N(0, 3 * E - 6, p0, 50, voice))
                if p1 is not None:
                    start = 3 * E + (late if voice not in ('bass', 'melody') else 0)
                    notes.append(N(start, 6 * E, p1, 50, voice))
            return notes
        cases = [  # voices, late, faults
            (dict(bass=(39, 38), tenor=(46, 45), melody=(67, 69)), 0, 1),      # bass and tenor in fifths
            (dict(bass=(39, 38), tenor=(46, 45)), E, 1),                      # ... the tenor a beat late
            (dict(alto=(60, 59), melody=(72, 71)), 0, 1),                     # octaves on the leading note
            (dict(tenor=(50, 55), alto=(57, 62)), 0, 1),                      # fifths, both rising
            (dict(bass=(31, 36), tenor=(50, 55)), 0, 1),                      # a twelfth to a twelfth
            (dict(bass=(36, 40), octave=(48, 52)), 0, 0),                     # the bass's own octave
            (dict(bass=(39, 38), tenor=(46, 53)), 0, 0),                      # contrary motion
            (dict(bass=(39, 38), tenor=(55, 53)), 0, 0),                      # a tenth to a... tenth
            (dict(bass=(43, 36), tenor=(62, 62)), 0, 0),                      # the tenor holds
            (dict(bass=(43, 36), figure=(50, 43)), 0, 0),                     # a broken chord is no voice
        ]
        for voices, late, faults in cases:
            with self.subTest(voices=voices, late=late):
                self.assertEqual(len(voice_parallels(chord(voices, late), harmony)), faults)
        # a common tone held through the change by one note is no motion
        held = [N(0, 3 * E - 6, 36, 50, 'bass'), N(3 * E, 6 * E, 29, 50, 'bass'), N(0, 6 * E, 43, 50, 'tenor')]
        self.assertEqual(voice_parallels(held, harmony), [])

    def test_a_doubled_seventh(self):
        g7 = frozenset({7, 11, 2, 5})
        harmony = [(0, g7, 'G7'), (3 * E, frozenset({0, 4, 7}), 'C')]
        f4, f5 = N(0, 3 * E, 65, 50, 'alto'), N(E, 2 * E, 77, 70, 'melody')
        self.assertEqual(len(doubled_sevenths([f4, f5], harmony)), 1)
        # the melody passes through F after the alto has let go of it
        self.assertEqual(doubled_sevenths([f4._replace(end=E), f5], harmony), [])
        # the seventh of a suspended chord or of a major seventh is free
        for pcs, name in ((frozenset({7, 0, 2, 5}), 'G7sus4'), (frozenset({3, 7, 10, 2}), 'Ebmaj7')):
            with self.subTest(chord=name):
                self.assertEqual(doubled_sevenths([f4, f5, f4._replace(pitch=62), f5._replace(pitch=74)],
                                                  [(0, pcs, name)] + harmony[1:]), [])
        # a figure's passing notes are no voice
        self.assertEqual(doubled_sevenths([f4, f5._replace(voice='figure')], harmony), [])

    def test_low_thirds(self):
        pedal = [(0, 0)]
        cases = [  # pitches struck together, faults
            ((45, 48), 1),         # A2-C3
            ((33, 45, 48), 1),     # A1-A2-C3
            ((34, 43), 1),         # B-flat 1 - G2, a sixth that low
            ((34, 41, 50), 0),     # B-flat 1, F2, D3
            ((48, 52), 0),         # C3-E3
            ((36, 48, 55, 64), 0),
        ]
        for pitches, faults in cases:
            with self.subTest(pitches=pitches):
                notes = [N(0, 3 * E, p, 50, 'inner') for p in pitches]
                self.assertEqual(len(muddy_low_intervals(notes, pedal)), faults)
        # the same third, one after the other with the pedal up, is clean
        apart = [N(0, E, 45, 50, 'bass'), N(E, 2 * E, 48, 50, 'inner')]
        self.assertEqual(muddy_low_intervals(apart, pedal), [])
        self.assertEqual(len(muddy_low_intervals(apart, [(0, 127)])), 1)

    def test_a_jump_in_loudness(self):
        bar = score.BAR
        soft = [N(b * bar + i * E, b * bar + i * E + E, 60, 45, 'inner') for b in range(2) for i in range(6)]
        loud = [N(2 * bar + i * E, 2 * bar + i * E + E, 60, 70, 'inner') for i in range(6)]
        self.assertEqual(len(bar_velocity_steps(soft + loud, 3, 8)), 1)
        ramp = [n._replace(vel=45 + 6 * (n.start // bar)) for n in soft + loud]
        self.assertEqual(bar_velocity_steps(ramp, 3, 8), [])

    def test_a_melody_drowned_by_its_chord(self):
        m = N(10, 3 * E, 72, 60, 'melody')
        self.assertEqual(len(melody_not_on_top([m, N(20, 3 * E, 48, 64, 'bass')])), 1)
        self.assertEqual(melody_not_on_top([m, N(20, 3 * E, 48, 52, 'bass')]), [])


    def test_the_melodys_key_struck_under_it(self):
        m = N(10, 3 * E, 72, 70, 'melody')
        cases = [  # the other key, faults
            (N(18, 3 * E, 60, 50, 'alto'), 1),       # an octave under, struck with it
            (N(40, 3 * E, 48, 50, 'tenor'), 1),      # two octaves under, a little late
            (N(18, 3 * E, 65, 50, 'alto'), 0),       # a fifth under
            (N(10 + E, 3 * E, 60, 50, 'alto'), 0),   # an eighth later
            (N(0, 3 * E, 48, 50, 'octave'), 0),      # the bass's octave: the root
            (N(0, E, 60, 50, 'figure'), 0),
        ]
        for other, faults in cases:
            with self.subTest(other=other):
                self.assertEqual(len(melody_doubled_underneath([m, other])), faults)


def read_midi(data):
    """(ticks per quarter, [(tick, status, data bytes)]) of a format 0 or 1
    standard MIDI file, all tracks merged; fails on a malformed file."""
    assert data[:4] == b'MThd', 'no header'
    hlen, fmt, ntrks, division = struct.unpack('>IHHH', data[4:14])
    assert hlen == 6 and fmt in (0, 1) and not division & 0x8000
    pos, events = 8 + hlen, []
    for _ in range(ntrks):
        assert data[pos:pos + 4] == b'MTrk', f'no track at {pos}'
        (length,) = struct.unpack('>I', data[pos + 4:pos + 8])
        i, end, tick, status, ended = pos + 8, pos + 8 + length, 0, None, False
        assert end <= len(data)
        while i < end:
            delta = 0
            while True:
                b = data[i]
                i += 1
                delta = delta << 7 | (b & 0x7F)
                if not b & 0x80:
                    break
            tick += delta
            if data[i] & 0x80:
                status = data[i]
                i += 1
            if status == 0xFF:
                kind, n = data[i], data[i + 1]
                assert n < 0x80
                i += 2 + n
                ended = ended or kind == 0x2F
                continue
            size = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
            events.append((tick, status, data[i:i + size]))
            i += size
        assert i == end and ended, 'track not closed by its end event'
        pos = end
    assert pos == len(data)
    return division, events


class TheMidiFile(unittest.TestCase):
    path = os.path.join(ROOT, 'assets', 'silent-night.mid')

    def test_is_the_score_as_written_now(self):
        with open(self.path, 'rb') as f:
            committed = f.read()
        self.assertEqual(committed, score.midi_bytes(score.build()),
                         'assets/silent-night.mid is not what score.py writes: run tools/assets/generate.sh')

    def test_holds_every_note_with_its_key_up(self):
        with open(self.path, 'rb') as f:
            division, events = read_midi(f.read())
        self.assertEqual(division, score.PPQ)
        perf = score.build()
        ons = sorted((t, d[0], d[1]) for t, s, d in events if s & 0xF0 == 0x90 and d[1] > 0)
        offs = sorted((t, d[0]) for t, s, d in events if s & 0xF0 == 0x80 or (s & 0xF0 == 0x90 and d[1] == 0))
        self.assertEqual(ons, sorted((n.start, n.pitch, n.vel) for n in perf.notes))
        self.assertEqual(offs, sorted((n.end, n.pitch) for n in perf.notes))
        pedal = [d[1] for t, s, d in events if s & 0xF0 == 0xB0 and d[0] == 64]
        self.assertEqual(pedal[-1], 0, 'the pedal is let up at the end')


if __name__ == '__main__':
    unittest.main(verbosity=2)
