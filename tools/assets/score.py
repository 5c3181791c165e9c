"""The piano arrangement of "Silent Night" (Franz Xaver Gruber, 1818).

The carol is written here once, in C major, 6/8, twelve bars: the melody as
(pitch, length in eighths) and the harmony as one chord per half bar. The
arrangement plays it three times in different textures, framed by an
introduction, two modulating links and a coda:

  intro   4 bars  B-flat  rocking broken chords with a high chime, then
                          "All is calm, all is bright" as an echo
  verse 1 12 bars B-flat  melody over broken chords, mezzo piano
  link    2 bars          E-flat maj7, D minor 7, G7 sus, G7: up to C, the
                          bass falling while the treble rises, a crescendo
  verse 2 12 bars C       a fuller chorale: chords under the melody, bass
                          octaves and a tenor, swelling to bars 9 and 10
  link    2 bars          C, G minor 7, F7 sus, F7: back to B-flat, treble
                          rising over a falling bass, dying away
  verse 3 12 bars B-flat  quiet: the melody an octave up, soft rocking chords
  coda    2 bars  B-flat  the chime over a plagal close, then the final chord
                          with a high B-flat bell that rings into the loop

Played like a pianist: the melody voiced over the accompaniment and sounded a
little ahead of it; one dynamic line through the whole piece (a crescendo
through the first link into the chorale, its climax at bars 9 and 10, a
long diminuendo into the quiet verse) with each two-bar phrase shaped in its
own way; rubato from a tempo change at every eighth, each phrase with its own
push and breath; keys let go at the end of their harmony, and the pedal
changed just after each new harmony sounds, pressed again only when the old
keys are up, to depths that vary (half pedal in the quiet verse); seeded
unevenness of a few milliseconds and velocity steps.

Time is kept in MIDI ticks (480 to the quarter, so an eighth is 240 ticks
and a bar 1440). The loop point is the end of the coda's last bar: the first
bar of the introduction follows it, so the final chord and its bell ring on
into the introduction, whose first harmony is theirs.
"""

import math
import random
import struct
from collections import namedtuple

PPQ = 480
EIGHTH = PPQ // 2
BAR = 6 * EIGHTH

# A pedal below this leaves the dampers on the strings; above it a string
# whose key is up rings on (between DAMPED and FREE, half pedal: it dies
# away faster than with the pedal down).
DAMPED = 40
FREE = 100
# Over the low basses of the introduction, the first two verses and the
# link between them the pedal stays up this much longer after a change: a
# bass string takes about a quarter second to fall by 1/e under its damper,
# and the old bass must be some 13 dB down before the pedal holds the
# strings again.
BASS_LINGER = 130

Note = namedtuple('Note', 'start end pitch vel voice')

# ----------------------------------------------------------------------------
# The carol, in C major. MIDI pitches: C4 = 60.

G4, A4, B4, C5, D5, E5, F5 = 67, 69, 71, 72, 74, 76, 77
C4, D4, E4, F4 = 60, 62, 64, 65

MELODY = [
    [(G4, 1.5), (A4, 0.5), (G4, 1), (E4, 3)],                 # 1  Silent night
    [(G4, 1.5), (A4, 0.5), (G4, 1), (E4, 3)],                 # 2  Holy night
    [(D5, 2), (D5, 1), (B4, 3)],                              # 3  All is calm
    [(C5, 2), (C5, 1), (G4, 3)],                              # 4  All is bright
    [(A4, 2), (A4, 1), (C5, 1.5), (B4, 0.5), (A4, 1)],        # 5  Round yon Virgin
    [(G4, 1.5), (A4, 0.5), (G4, 1), (E4, 3)],                 # 6  Mother and Child
    [(A4, 2), (A4, 1), (C5, 1.5), (B4, 0.5), (A4, 1)],        # 7  Holy Infant so
    [(G4, 1.5), (A4, 0.5), (G4, 1), (E4, 3)],                 # 8  tender and mild
    [(D5, 2), (D5, 1), (F5, 1.5), (D5, 0.5), (B4, 1)],        # 9  Sleep in heavenly
    [(C5, 3), (E5, 3)],                                       # 10 peace
    [(C5, 1.5), (G4, 0.5), (E4, 1), (G4, 1.5), (F4, 0.5), (D4, 1)],  # 11 Sleep in heavenly
    [(C4, 6)],                                                # 12 peace
]

# One chord per half bar. The plain harmony is the one the carol is sung
# with; the chorale colours a few half bars (the bass rising C-E-G under
# "holy night", F moving to F/A before C, A minor under the high "peace").
HARMONY = [
    ('C', 'C'), ('C', 'C'), ('G', 'G7'), ('C', 'C'),
    ('F', 'F'), ('C', 'C'), ('F', 'F'), ('C', 'C'),
    ('G', 'G7'), ('C', 'C'), ('C/G', 'G7'), ('C', 'C'),
]
CHORALE_HARMONY = [
    ('C', 'C'), ('C', 'C/E'), ('G', 'G7'), ('C', 'C7'),
    ('F', 'F/A'), ('C', 'C'), ('F', 'F/A'), ('C', 'C'),
    ('G', 'G7'), ('C', 'Am'), ('C/G', 'G7'), ('C', 'C'),
]

NOTE = {'C': 0, 'D': 2, 'E': 4, 'F': 5, 'G': 7, 'A': 9, 'B': 11}

# quality -> (intervals above the root, the broken-chord ladder above the bass)
QUALITY = {
    '': ((0, 4, 7), (0, 7, 16, 19)),
    'm': ((0, 3, 7), (0, 7, 15, 19)),
    '7': ((0, 4, 7, 10), (0, 7, 10, 16)),
    'm7': ((0, 3, 7, 10), (0, 7, 10, 15)),
    'maj7': ((0, 4, 7, 11), (0, 7, 16, 23)),
    'sus4': ((0, 5, 7, 10), (0, 7, 10, 17)),
}


def parse_chord(sym):
    """'G7' -> (root pc, set of pcs, bass pc, ladder intervals above bass)."""
    bass_name = None
    if '/' in sym:
        sym, bass_name = sym.split('/')
    root = NOTE[sym[0]]
    rest = sym[1:]
    if rest.startswith('b'):
        root -= 1
        rest = rest[1:]
    if rest == '7sus4':
        rest = 'sus4'
    tones, ladder = QUALITY[rest]
    pcs = {(root + t) % 12 for t in tones}
    if bass_name is None:
        return root % 12, pcs, root % 12, ladder
    bass = (NOTE[bass_name[0]] + (-1 if bass_name[1:] == 'b' else 0)) % 12
    if (bass - root) % 12 == 7:
        ladder = (0, 12, 17, 21)    # second inversion: bass, root a fourth up
    elif (bass - root) % 12 in (3, 4):
        ladder = (0, 8 if (bass - root) % 12 == 4 else 9, 15, 20)   # first inversion
    else:
        ladder = (0, 12, 17, 21)    # a chord over a tonic pedal
    return root % 12, pcs, bass, ladder


def pcs_of(sym, k):
    return frozenset((p + k) % 12 for p in parse_chord(sym)[1])


def bass_pitch(pc, low, transpose=0):
    """The pitch of class pc (after transposing) at or above `low`."""
    return low + ((pc + transpose - low) % 12)


# ----------------------------------------------------------------------------
# Collecting the performance


class Performance:
    def __init__(self, seed=1818):
        self.notes = []       # Note(start tick, key-up tick, pitch, velocity, voice)
        self.pedal = [(0, 110)]   # (tick, CC64 value); down from the start
        self.tempo = []       # (tick, seconds per eighth)
        self.harmony = []     # (tick, pitch classes, name)
        self.marks = {}
        self.rng = random.Random(seed)

    def note(self, start, end, pitch, vel, voice, lead=0):
        """A key struck at `start` (ticks; `lead` ticks early) and let go at
        `end`, with seeded unevenness: onsets spread by about +-15 ms,
        velocities by a few steps. Keys are never let go late: a harmony's
        keys are up when it ends."""
        g = max(-8.0, min(8.0, self.rng.gauss(0, 3.5)))
        s = max(0, int(round(start - lead + g)))
        e = int(round(end)) - self.rng.randint(2, 14)
        v = int(round(vel + max(-5.0, min(5.0, self.rng.gauss(0, 2.2)))))
        self.notes.append(Note(s, max(s + 30, e), pitch, max(1, min(127, v)), voice))

    def chord_at(self, tick, sym, k, depth=None, change_pedal=True, linger=0):
        """A new harmony at `tick`: lift the pedal just after it sounds
        (the old keys are already up) and press it again once the old
        strings are damped; `linger` ticks later where low bass strings,
        which take longest to stop, must fall silent (the new chord is held
        by the fingers meanwhile)."""
        pcs = pcs_of(sym, k)
        self.harmony.append((tick, pcs, sym))
        if not change_pedal or tick == 0:
            return
        if depth is None:
            depth = self.rng.randint(96, 118)
        up = tick + self.rng.randint(8, 20)
        down = tick + self.rng.randint(52, 78) + linger
        last = self.pedal[-1][1]
        self.pedal += [(up - 6, last // 2), (up, 0), (down, depth // 2), (down + 10, depth)]

    def pedal_to(self, tick, value, ramp=0):
        """Moves the pedal to `value` by `tick`, gradually over `ramp` ticks."""
        last = self.pedal[-1][1]
        steps = max(1, ramp // 24)
        for i in range(1, steps + 1):
            self.pedal.append((tick - ramp + ramp * i // steps, int(round(last + (value - last) * i / steps))))


class Dynamics:
    """One dynamic line through a section: (bar, level) points, linear
    between them; and each two-bar phrase its own seeded arch."""

    def __init__(self, points, rng, span=(4, 9)):
        self.points = points
        self.phrases = [(rng.uniform(0.3, 0.65), rng.uniform(*span), rng.uniform(0.45, 0.7))
                        for _ in range(8)]

    def level(self, bar, pos=0.0):
        x = bar + pos / 6.0
        pts = self.points
        for (b0, l0), (b1, l1) in zip(pts, pts[1:]):
            if x <= b1:
                return l0 + (l1 - l0) * (x - b0) / (b1 - b0)
        return pts[-1][1]

    def arch(self, bar, pos):
        """The phrase's swell at a point of it: 0 at its edges, up to its
        span at its own peak."""
        peak, span, width = self.phrases[bar // 2 % len(self.phrases)]
        u = ((bar % 2) * 6 + pos) / 12.0
        return span * max(0.0, 1.0 - ((u - peak) / width) ** 2)

    def melody(self, bar, pos, lift=12):
        beat = 2 if pos in (0, 3) else (-3 if pos % 1 else 0)
        return self.level(bar, pos) + lift + self.arch(bar, pos) + beat


def melody_events(bar, transpose=0, octave=0):
    """(position in eighths, length, pitch) for one bar of the carol."""
    out, pos = [], 0.0
    for pitch, length in MELODY[bar]:
        out.append((pos, length, pitch + transpose + 12 * octave))
        pos += length
    return out


def halves(h):
    """The harmonic spans of a bar: [(start eighth, length, symbol)]."""
    if h[0] == h[1]:
        return [(0, 6, h[0])]
    return [(0, 3, h[0]), (3, 3, h[1])]


PATTERNS = [(0, 1, 2, 3, 2, 1), (0, 1, 2, 1, 3, 1), (0, 2, 1, 3, 2, 1)]


def play_broken(perf, t, h, k, vel, low=34, pattern=0, accent=6):
    """Left hand: a rocking broken chord through each harmonic span of the
    bar, each key held to the end of its span."""
    for pos, length, sym in halves(h):
        _, _, bass_pc, ladder = parse_chord(sym)
        b = bass_pitch(bass_pc, low, k)
        idx = PATTERNS[pattern] if length == 6 else (0, 1, 2)
        for j, i in enumerate(idx):
            # held to the end of the span, or let go as it is struck again
            again = [j2 for j2 in range(j + 1, len(idx)) if idx[j2] == i]
            end = t + (pos + (again[0] if again else length)) * EIGHTH
            v = vel + (accent if j == 0 else 0) + (accent / 3 if j == 3 else 0) - (2 if j % 3 == 2 else 0)
            voice = 'bass' if j == 0 else 'inner'
            perf.note(t + (pos + j) * EIGHTH, end, b + ladder[i], v, voice)


def chord_pitches_below(pcs, top, count, floor):
    """The `count` chord tones just below `top`, not under `floor`."""
    out, p = [], top - 1
    while len(out) < count and p >= floor:
        if p % 12 in pcs:
            out.append(p)
        p -= 1
    return out


# ----------------------------------------------------------------------------
# The sections


def intro(perf, t):
    """Four bars in B-flat: the rocking accompaniment alone with a soft
    chime (G-A-G, the opening's neighbour notes, high up), then "All is
    calm, all is bright" as an echo an octave up, into the first verse."""
    k = -2
    dyn = Dynamics([(0, 36), (2, 38), (4, 42)], perf.rng, span=(2, 4))
    harm = [('C', 'C'), ('F/C', 'F/C'), ('G', 'G7'), ('C', 'C')]
    chimes = [[(3, 3, 79)], [(0, 3, 81), (3, 3, 76)], None, None]
    for i in range(4):
        bt = t + i * BAR
        for pos, _, sym in halves(harm[i]):
            # the final chord of the coda rings on under the first bar
            perf.chord_at(bt + pos * EIGHTH, sym, k, depth=100 + 4 * i, linger=BASS_LINGER)
        play_broken(perf, bt, harm[i], k, dyn.level(i) - 2, pattern=(0, 2, 1, 0)[i],
                    accent=perf.rng.uniform(3, 7))
        if chimes[i] is None:
            for pos, length, pitch in melody_events(i, k, 1):
                perf.note(bt + pos * EIGHTH, bt + (pos + length) * EIGHTH, pitch,
                          dyn.melody(i, pos, 10), 'melody', lead=12)
        else:
            for pos, length, pitch in chimes[i]:
                perf.note(bt + pos * EIGHTH, bt + (pos + length) * EIGHTH, pitch + k,
                          dyn.melody(i, pos, 8), 'melody', lead=12)
    return t + 4 * BAR


def verse_broken(perf, t):
    """Verse 1: the melody, sung out, over rocking broken chords."""
    k = -2
    dyn = Dynamics([(0, 43), (4, 45), (8, 50), (10, 49), (12, 47)], perf.rng)
    for bar in range(12):
        bt = t + bar * BAR
        for pos, _, sym in halves(HARMONY[bar]):
            perf.chord_at(bt + pos * EIGHTH, sym, k, linger=BASS_LINGER)
        play_broken(perf, bt, HARMONY[bar], k, dyn.level(bar) - 2, pattern=perf.rng.randrange(3),
                    accent=perf.rng.uniform(2, 8))
        for pos, length, pitch in melody_events(bar, k):
            perf.note(bt + pos * EIGHTH, bt + (pos + length) * EIGHTH, pitch,
                      dyn.melody(bar, pos, 10), 'melody', lead=10)
        # a soft sixth under the long notes at the ends of phrases
        if bar in (3, 7):
            last = melody_events(bar, k)[-1]
            pcs = pcs_of(HARMONY[bar][1], k)
            under = chord_pitches_below(pcs, last[2] - 2, 1, 55)[0]
            perf.note(bt + 3 * EIGHTH + 30, bt + 6 * EIGHTH, under, dyn.level(bar) - 2, 'inner')
    return t + 12 * BAR


def link_up(perf, t):
    """From B-flat up to C: E-flat maj7, D minor 7, G7 sus4, G7; the bass
    falls while the treble rises, a crescendo into the chorale."""
    chords = [('Ebmaj7', (39, 46, 55, 62), 67), ('Dm7', (38, 45, 53, 60), 69),
              ('G7sus4', (31, 50, 53, 60), 72), ('G7', (31, 50, 53, 59), 71)]
    for i, (sym, pitches, top) in enumerate(chords):
        st = t + i * 3 * EIGHTH
        end = st + 3 * EIGHTH
        perf.chord_at(st, sym, 0, linger=BASS_LINGER)
        level = 47 + 2.5 * i
        bass, inner = pitches[0], pitches[1:]
        perf.note(st, end, bass, level + 2, 'bass')
        for j, p in enumerate(inner):
            perf.note(st + EIGHTH + j * 12, end, p, level - 4, 'inner')
        perf.note(st, end, top, level + 14, 'melody', lead=10)
    return t + 2 * BAR


def verse_chorale(perf, t):
    """Verse 2, in C: a chorale. The right hand carries the melody with up
    to two chord tones under each chord tone of the melody; the left hand
    plays bass octaves and a tenor from the chord that the right hand does
    not play. It swells into bars 9 and 10."""
    k = 0
    dyn = Dynamics([(0, 51), (4, 54), (8, 61), (10, 58), (12, 52)], perf.rng, span=(4, 8))
    for bar in range(12):
        bt = t + bar * BAR
        h = CHORALE_HARMONY[bar]
        spans = halves(h) if h[0] != h[1] else [(0, 3, h[0]), (3, 3, h[1])]
        events = melody_events(bar, k)
        right = {0: [], 3: []}   # the right hand's keys in each half
        basses = [bass_pitch(parse_chord(sym)[2], 36 if parse_chord(sym)[2] in (0, 2, 4) else 33, k)
                  for sym in h]
        for i, (pos, length, pitch) in enumerate(events):
            half = 0 if pos < 3 else 3
            sym = h[half // 3]
            pcs = parse_chord(sym)[1]
            vel = dyn.melody(bar, pos, 14)
            perf.note(bt + pos * EIGHTH, bt + (pos + length) * EIGHTH, pitch, vel, 'melody', lead=10)
            right[half].append((pos, pitch))
            if pitch % 12 not in pcs or length < 1:
                continue
            # inner voices last until the melody's next chord tone or the
            # end of the half, and keep clear of notes the melody sings
            end, touched = pos + length, set()
            for pos2, length2, pitch2 in events[i + 1:]:
                if pos2 >= half + 3 or (pitch2 % 12 in pcs and length2 >= 1):
                    break
                end = pos2 + length2
                touched.add(pitch2)
            end = min(end, half + 3)
            inner, p = [], pitch - 1
            while len(inner) < 2 and p >= 55 and p > basses[half // 3] + 12:
                if p % 12 in pcs and p not in touched:
                    inner.append(p)
                p -= 1
            for j, p in enumerate(inner):
                perf.note(bt + pos * EIGHTH + 8 + 6 * j, bt + end * EIGHTH, p, vel - 20, 'inner')
                right[half].append((pos, p))
        # left hand
        for pos, length, sym in spans:
            ht = bt + pos * EIGHTH
            end = ht + length * EIGHTH
            level = dyn.level(bar, pos)
            _, pcs, bass_pc, _ = parse_chord(sym)
            b = basses[pos // 3]
            struck = {p for _, p in right[pos]}
            held = {p % 12 for p in struck} | {bass_pc}
            # the tenor: a chord tone the right hand lacks, clear of the
            # bass octave by a fifth or more and under the right hand
            floor = min(struck | {72})
            options = [p for p in range(max(b + 19, 48), floor)
                       if p % 12 in pcs and p % 12 != bass_pc and p not in struck]
            missing = [p for p in options if p % 12 not in held]
            tenor = (missing or options or [None])[0]
            if pos == 3 and sym == h[0]:
                # the same chord again: only the tenor, softly
                if tenor is not None:
                    perf.note(ht, end, tenor, level - 6, 'inner')
                continue
            perf.chord_at(ht, sym, k, linger=BASS_LINGER)
            roll = 16 if bar in (8, 9) and pos == 0 else 0
            perf.note(ht, end, b, level + 4, 'bass')
            perf.note(ht + roll, end, b + 12, level, 'inner')
            if tenor is not None:
                perf.note(ht + 2 * roll, end, tenor, level - 6, 'inner')
    return t + 12 * BAR


def link_down(perf, t):
    """From C back to B-flat: C, G minor 7 over B-flat, F7 sus4, F7; the
    treble rises to the new key's fifth while the bass falls, dying away.
    The F7's seventh (E-flat) falls to the D of verse 3's first chord."""
    chords = [('C', (48, 55, 64), 76), ('Gm7/Bb', (46, 53, 62, 65), 74),
              ('F7sus4', (41, 48, 58, 63), 75), ('F7', (41, 48, 57, 63), 77)]
    for i, (sym, pitches, top) in enumerate(chords):
        st = t + i * 3 * EIGHTH
        end = st + 3 * EIGHTH
        perf.chord_at(st, sym, 0)
        level = 55 - 2.5 * i
        perf.note(st, end, pitches[0], level + 2, 'bass')
        for j, p in enumerate(pitches[1:]):
            perf.note(st + EIGHTH + j * 14, end, p, level - 4, 'inner')
        perf.note(st, end, top, level + 10, 'melody', lead=10)
    return t + 2 * BAR


def verse_quiet(perf, t):
    """Verse 3, quiet: the melody an octave higher, a soft third or sixth
    under its long notes, and the left hand rocking gently: a bass note,
    then the rest of the chord; the pedal only half down."""
    k = -2
    dyn = Dynamics([(0, 46), (8, 49), (10, 48), (12, 44)], perf.rng, span=(3, 6))
    for bar in range(12):
        bt = t + bar * BAR
        h = HARMONY[bar]
        for pos, length, sym in halves(h):
            perf.chord_at(bt + pos * EIGHTH, sym, k, depth=perf.rng.randint(70, 92))
        for pos, length, sym in ((0, 3, h[0]), (3, 3, h[1])):
            ht = bt + pos * EIGHTH
            end = bt + (pos + length) * EIGHTH
            _, pcs, bass_pc, _ = parse_chord(sym)
            b = bass_pitch(bass_pc, 38, k)
            level = dyn.level(bar, pos) - 5
            perf.note(ht, end, b, level + perf.rng.uniform(0, 4), 'bass')
            upper = sorted(chord_pitches_below({(p + k) % 12 for p in pcs}, 65, 2, 50))
            for j, p in enumerate(upper):
                perf.note(ht + EIGHTH + j * 10, end, p, level - 4, 'inner')
        for pos, length, pitch in melody_events(bar, k, 1):
            vel = dyn.melody(bar, pos, 8)
            perf.note(bt + pos * EIGHTH, bt + (pos + length) * EIGHTH, pitch, vel, 'melody', lead=12)
            if length >= 3:
                half = 0 if pos < 3 else 1
                pcs = pcs_of(h[half], k)
                under = chord_pitches_below(pcs, pitch - 2, 1, 60)
                if under:
                    perf.note(bt + pos * EIGHTH + 24, bt + (pos + length) * EIGHTH, under[0], vel - 16, 'inner')
    return t + 12 * BAR


def coda(perf, t):
    """The chime once more over a plagal close (E-flat over B-flat, then
    B-flat), then the final chord, rolled, and a high B-flat like a
    distant bell, ringing on into the loop."""
    k = -2
    perf.chord_at(t, 'F/C', k)
    perf.chord_at(t + 3 * EIGHTH, 'C', k)
    play_broken(perf, t, ('F/C', 'C'), k, 35, accent=4)
    for pos, length, pitch in ((0, 3, 81), (3, 3, 79)):
        perf.note(t + pos * EIGHTH, t + (pos + length) * EIGHTH, pitch + k, 46 - pos, 'melody', lead=12)
    ft = t + BAR
    perf.chord_at(ft, 'C', k, depth=120)
    final = [34, 41, 46, 53, 58, 62, 65, 70]   # B-flat, spread over four octaves
    loop = ft + BAR
    for i, p in enumerate(final):
        # the hands leave the keys at the loop point; the pedal holds them
        perf.note(ft + i * 26, loop, p, 40 + (8 if p == 70 else 0) - (3 if p < 46 else 0),
                  'melody' if p == 70 else ('bass' if p == 34 else 'inner'))
    # the bell: struck after the chord, held by a finger through the
    # introduction's first two bars (B-flat is in both their harmonies)
    perf.note(ft + 3 * EIGHTH + 40, loop + 2 * BAR, 82, 52, 'bell')
    return loop


# ----------------------------------------------------------------------------
# Tempo: base tempo of each section (dotted quarters a minute) and rubato


SECTIONS = [  # (name, builder, bars, dotted quarters per minute)
    ('intro', intro, 4, 42),
    ('verse 1', verse_broken, 12, 45),
    ('link up', link_up, 2, 45),
    ('verse 2', verse_chorale, 12, 48),
    ('link down', link_down, 2, 45),
    ('verse 3', verse_quiet, 12, 41),
    ('coda', coda, 2, 38),
]


def eighth_seconds(section, bar, eighth, bars, phrase):
    """Length of one eighth in seconds: the section's tempo, each phrase
    moving on in its own way through its middle and breathing at its end,
    and a ritardando into each section's last bar."""
    name, _, _, dq = section
    push, centre, breath = phrase
    base = 60.0 / dq / 3.0
    u = ((bar % 2) * 6 + eighth) / 12.0
    m = 1.0 + push * ((u - centre) * 2) ** 2 - push / 3
    if bar % 2 == 1 and eighth >= 4:
        m *= 1.0 + breath   # a breath at the end of the phrase
    if name.startswith('verse') and bar in (3, 7) and eighth >= 3:
        m *= 1.03
    if name == 'coda':
        # slowing through the plagal close; the final chord is simply held
        m = 1.0 + 0.05 * eighth if bar == 0 else 1.15
    elif bar == bars - 1:
        m *= 1.0 + 0.05 * eighth   # slowing into the last bar
    if bar == bars - 2 and name.startswith('verse'):
        m *= 1.0 + 0.015 * eighth
    return base * m


def build(seed=1818):
    perf = Performance(seed)
    timing = random.Random(seed + 1)
    t = 0
    for section in SECTIONS:
        name, builder, bars, _ = section
        perf.marks[name] = t
        end = builder(perf, t)
        assert end == t + bars * BAR, name
        for bar in range(bars):
            if bar % 2 == 0:
                phrase = (timing.uniform(0.02, 0.05), timing.uniform(0.4, 0.6), timing.uniform(0.03, 0.07))
            for e in range(6):
                perf.tempo.append((t + bar * BAR + e * EIGHTH, eighth_seconds(section, bar, e, bars, phrase)))
        t = end
    perf.loop_tick = t
    # A key struck again just as it is let go (a repeated note, or a key
    # passed from one voice to the next, struck a little early) comes up
    # first. A key held well into another voice's note is left for the
    # checks to find.
    notes = sorted(perf.notes, key=lambda n: (n.pitch, n.start))
    fixed = []
    for i, n in enumerate(notes):
        nxt = notes[i + 1] if i + 1 < len(notes) else None
        if nxt is not None and nxt.pitch == n.pitch and nxt.start - 4 < n.end <= nxt.start + EIGHTH // 4:
            n = n._replace(end=max(n.start + 20, nxt.start - 4))
        fixed.append(n)
    perf.notes = sorted(fixed, key=lambda n: (n.start, n.pitch))
    perf.pedal.sort()
    return perf


def tick_to_seconds(tempo, tick):
    """Seconds at a tick, through the tempo map (one entry per eighth); past
    its end, at its last tempo."""
    seconds = 0.0
    for i, (t0, spe) in enumerate(tempo):
        t1 = tempo[i + 1][0] if i + 1 < len(tempo) else None
        if t1 is None or tick < t1:
            return seconds + (tick - t0) / EIGHTH * spe
        seconds += (t1 - t0) / EIGHTH * spe
    return seconds


def pedal_at(pedal, tick):
    """The CC64 value in force at a tick."""
    value = pedal[0][1]
    for t, v in pedal:
        if t > tick:
            break
        value = v
    return value


# ----------------------------------------------------------------------------
# Standard MIDI file


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def midi_bytes(perf, ring_ticks=4 * BAR):
    """Format 0, one track, channel 1, acoustic grand piano: the whole
    performance, with the notes held past the loop point let go as played,
    and the pedal lifted `ring_ticks` after the loop point."""
    ev = []  # (tick, order, bytes)
    ev.append((0, 0, b'\xff\x03' + vlq(len(b'Silent night')) + b'Silent night'))
    ev.append((0, 0, b'\xff\x58\x04\x06\x03\x18\x08'))            # 6/8
    ev.append((0, 0, b'\xff\x59\x02' + bytes([0xFE, 0])))         # two flats
    ev.append((0, 1, bytes([0xC0, 0])))                           # acoustic grand
    for tick, spe in perf.tempo:
        us = int(round(spe * 2 * 1e6))                            # per quarter
        ev.append((tick, 0, b'\xff\x51\x03' + us.to_bytes(3, 'big')))
    for n in perf.notes:
        ev.append((n.start, 3, bytes([0x90, n.pitch, n.vel])))
        ev.append((n.end, 2, bytes([0x80, n.pitch, 0])))
    for tick, v in perf.pedal:
        ev.append((tick, 1, bytes([0xB0, 64, v])))
    end = perf.loop_tick + ring_ticks
    ev.append((end, 4, bytes([0xB0, 64, 0])))
    ev.sort(key=lambda x: (x[0], x[1]))
    track = bytearray()
    last = 0
    for tick, _, data in ev:
        track += vlq(tick - last) + data
        last = tick
    track += vlq(0) + b'\xff\x2f\x00'
    header = b'MThd' + struct.pack('>IHHH', 6, 0, 1, PPQ)
    return header + b'MTrk' + struct.pack('>I', len(track)) + bytes(track)
