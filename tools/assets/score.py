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

# A key held by a finger through a pedal change is caught by the pedal
# again and sounds on after it is let go. The score holds keys so only as
# common tones of the harmonies they sound through (the bass, octave and
# alto G under G and G7 in the chorale's third bar, the alto's G4 into C
# and C4 into F); a key held on purpose under harmonies it is not part of,
# a pedal point, is played by one of these voices, and the score checks
# let it ring.
PEDAL_POINT_VOICES = ('pedal point',)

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

# Verse 3 sings over other chords: a bass that walks down through passing
# chords (C, C major 7 over B, A minor 7, A minor 7 over G) in the first
# phrase, a C7 over B-flat leaning into F over A, A7 into D minor 7 and G7
# before the climax, A minor and C over E under the high "peace".
QUIET_HARMONY = [
    ('C', 'Cmaj7/B'), ('Am7', 'Am7/G'), ('Dm7/F', 'G7'), ('Am7', 'C7/Bb'),
    ('F/A', 'Dm7'), ('C/G', 'Am7'), ('F', 'Dm7'), ('C/G', 'A7'),
    ('Dm7', 'G7'), ('Am7', 'C/E'), ('C/G', 'G7'), ('C', 'C'),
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
        self.last = {}        # voice -> the key it last struck
        self.last_note = {}   # voice -> index of its last note in `notes`

    def note(self, start, end, pitch, vel, voice, lead=0, tie=False):
        """A key struck at `start` (ticks; `lead` ticks early) and let go at
        `end`, with seeded unevenness: onsets spread by about +-15 ms,
        velocities by a few steps. Keys are never let go late: a harmony's
        keys are up when it ends. With `tie`, a voice that holds the same
        key it played up to `start` (a common tone) keeps it down instead
        of striking it again."""
        i = self.last_note.get(voice)
        if tie and i is not None:
            old = self.notes[i]
            if old.pitch == pitch and start - EIGHTH // 2 <= old.end <= start + EIGHTH // 4:
                self.notes[i] = old._replace(end=max(old.end, int(round(end)) - self.rng.randint(2, 14)))
                return
        self.last[voice] = pitch
        self.last_note[voice] = len(self.notes)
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
    between them; and each two-bar phrase its own seeded arch, but the
    climax's phrase (from bar `climax`, counted from 0) swells fully and
    across its bar line, so that the verse is loudest there."""

    def __init__(self, points, rng, span=(4, 9), climax=None, arrival=0):
        self.points = points
        # the last bar, one long note dying away, struck with more weight
        self.arrival = (points[-1][0] - 1, arrival)
        self.phrases = [(rng.uniform(0.3, 0.65), rng.uniform(*span), rng.uniform(0.45, 0.7))
                        for _ in range(8)]
        if climax is not None:
            self.phrases[climax // 2] = (0.5, span[1], 0.75)

    def level(self, bar, pos=0.0):
        x = bar + pos / 6.0
        if bar == self.arrival[0]:
            return self.line(x) + self.arrival[1]
        return self.line(x)

    def line(self, x):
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

    def melody(self, bar, pos, lift=12, length=1):
        """A melody note's velocity; a long note is struck a little
        firmer, to carry over its length."""
        beat = 2 if pos in (0, 3) else (-3 if pos % 1 else 0)
        carry = (3 if length >= 3 else 0) + (2 if length >= 6 else 0)
        return self.level(bar, pos) + lift + self.arch(bar, pos) + beat + carry


def parallel_pairs(before, after):
    """The pairs of voices that go from `before` to `after` (voice -> key)
    in parallel fifths or octaves: both move the same way and land on the
    perfect interval they left. The bass's own octave moves with it by
    design."""
    out = []
    names = sorted(set(before) & set(after))
    for i, v in enumerate(names):
        for w in names[i + 1:]:
            if {v, w} == {'bass', 'octave'}:
                continue
            v0, v1, w0, w1 = before[v], after[v], before[w], after[w]
            if v0 == v1 or w0 == w1 or (v1 > v0) != (w1 > w0):
                continue
            interval = abs(w0 - v0) % 12
            if interval in (0, 7) and abs(w1 - v1) % 12 == interval:
                out.append((v, w))
    return out


def dominant_seventh(pcs):
    """The pitch class of a dominant seventh chord's seventh (a minor
    seventh over the root, a tritone over the third), or None."""
    for p in pcs:
        if {(p - 10) % 12, (p - 6) % 12, (p - 3) % 12} <= set(pcs):
            return p
    return None


def lead_voices(before, fixed, names, options, seventh=None):
    """Of `options` (tuples of keys for the voices `names`, best first),
    the one that moves least from `before` without parallel fifths or
    octaves against `fixed` (voice -> key) or each other, and that takes
    a voice holding the last chord's seventh (a pitch class) down a step:
    None when every option has parallels."""
    best = None
    for rank, keys in enumerate(options):
        after = dict(fixed)
        after.update(zip(names, keys))
        if parallel_pairs(before, after):
            continue
        cost = 2 * rank + sum(abs(after[v] - before[v]) for v in names if v in before)
        cost += sum(20 for v in names if v in before and before[v] % 12 == seventh
                    and not 1 <= before[v] - after[v] <= 2)
        if best is None or cost < best[0]:
            best = (cost, keys)
    return None if best is None else best[1]


def seventh_before(perf, tick):
    """The seventh (pitch class) of the dominant seventh chord in force
    just before `tick`, or None."""
    earlier = [pcs for t, pcs, _ in perf.harmony if t < tick]
    return dominant_seventh(earlier[-1]) if earlier else None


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
            voice = 'bass' if j == 0 else 'figure'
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
    dyn = Dynamics([(0, 46), (2, 46), (4, 47)], perf.rng, span=(2, 4))
    harm = [('C', 'C'), ('F/C', 'F/C'), ('G', 'G7'), ('C', 'C')]
    chimes = [[(3, 3, 79)], [(0, 3, 81), (3, 3, 77)], None, None]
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
    dyn = Dynamics([(0, 43), (4, 45), (8, 50), (10, 50), (11, 50), (12, 50)], perf.rng, climax=8, arrival=9)
    for bar in range(12):
        bt = t + bar * BAR
        for pos, _, sym in halves(HARMONY[bar]):
            perf.chord_at(bt + pos * EIGHTH, sym, k, linger=BASS_LINGER)
        play_broken(perf, bt, HARMONY[bar], k, dyn.level(bar) - 2, pattern=perf.rng.randrange(3),
                    accent=perf.rng.uniform(2, 8))
        for pos, length, pitch in melody_events(bar, k):
            perf.note(bt + pos * EIGHTH, bt + (pos + length) * EIGHTH, pitch,
                      dyn.melody(bar, pos, 10, length), 'melody', lead=10)
        # a soft sixth under the long notes at the ends of phrases
        if bar in (3, 7):
            last = melody_events(bar, k)[-1]
            pcs = pcs_of(HARMONY[bar][1], k)
            under = chord_pitches_below(pcs, last[2] - 2, 1, 55)[0]
            perf.note(bt + 3 * EIGHTH + 30, bt + 6 * EIGHTH, under, dyn.level(bar) - 2, 'second')
    return t + 12 * BAR


def play_link(perf, t, chords, levels, lift, linger, spread):
    """Two bars of four chords, each a dotted quarter: the bass and the
    melody on the beat, the inner voices a beat later, rolled; an inner
    voice that keeps its key holds it into the next chord."""
    for i, (sym, voices) in enumerate(chords):
        st = t + i * 3 * EIGHTH
        end = st + 3 * EIGHTH
        perf.chord_at(st, sym, 0, linger=linger)
        level = levels[i]
        perf.note(st, end, voices['bass'], level + 2, 'bass')
        for j, voice in enumerate(('tenor', 'alto2', 'alto')):
            if voice in voices:
                perf.note(st + EIGHTH + j * spread, end, voices[voice], level - 4, voice, tie=True)
        perf.note(st, end, voices['melody'], level + lift, 'melody', lead=10, tie=True)
    return t + 2 * BAR


def link_up(perf, t):
    """From B-flat up to C: E-flat maj7, D minor 7, G7 sus4, G7; the bass
    falls while the treble rises, a crescendo into the chorale. The
    voices move against the bass or hold their common tones: the sus4's C
    falls to the leading note B, the F of G7 waits in the alto for the
    chorale's E."""
    chords = [('Ebmaj7', dict(bass=39, tenor=46, alto2=55, alto=62, melody=67)),
              ('Dm7', dict(bass=38, tenor=53, alto2=60, alto=65, melody=69)),
              ('G7sus4', dict(bass=31, tenor=53, alto2=60, alto=65, melody=72)),
              ('G7', dict(bass=31, tenor=50, alto2=59, alto=65, melody=74))]
    return play_link(perf, t, chords, [52 + 3.5 * i for i in range(4)], 14, BASS_LINGER, 12)


def last_bar(perf, bt, h, k, dyn, events, lift, lead, low, drop, depth=None, linger=0):
    """A verse's last bar: the melody's long note over the chord rocking
    gently beneath it, so that the bar does not simply die away."""
    for pos, _, sym in halves(h):
        perf.chord_at(bt + pos * EIGHTH, sym, k, depth=depth, linger=linger)
    for pos, length, pitch in events:
        perf.note(bt + pos * EIGHTH, bt + (pos + length) * EIGHTH, pitch, dyn.melody(11, pos, lift, length),
                  'melody', lead=lead)
    play_broken(perf, bt, h, k, dyn.level(11) - drop, low=low, accent=4)


def verse_chorale(perf, t):
    """Verse 2, in C: a chorale. The right hand carries the melody with up
    to two chord tones under each chord tone of the melody; the left hand
    plays bass octaves and a tenor from the chord that the right hand does
    not play. The inner voices move as little as they can, hold their
    common tones, never double a seventh and never go in fifths or octaves
    with another voice. It swells into bars 9 and 10."""
    k = 0
    dyn = Dynamics([(0, 51), (4, 54), (8, 60), (10, 58.5), (11, 55.5), (12, 54.5)], perf.rng, span=(4, 8), climax=8, arrival=5)
    for bar in range(12):
        bt = t + bar * BAR
        h = CHORALE_HARMONY[bar]
        events = melody_events(bar, k)
        if bar == 11:
            last_bar(perf, bt, h, k, dyn, events, 19, 10, low=34, drop=-3, linger=BASS_LINGER)
            continue
        basses = [bass_pitch(parse_chord(sym)[2], 36 if parse_chord(sym)[2] in (0, 2, 4) else 33, k)
                  for sym in h]
        for half in (0, 3):
            sym = h[half // 3]
            _, pcs, bass_pc, _ = parse_chord(sym)
            b = basses[half // 3]
            ht = bt + half * EIGHTH
            level = dyn.level(bar, half)
            again = half == 3 and sym == h[0]
            before = dict(perf.last)        # the voices as the half begins
            mine = [e for e in events if (0 if e[0] < 3 else 3) == half]
            seventh = dominant_seventh(pcs)
            sung = {pitch % 12 for _, _, pitch in mine}
            right = []                      # the right hand's keys
            for i, (pos, length, pitch) in enumerate(mine):
                vel = dyn.melody(bar, pos, 14, length)
                perf.note(bt + pos * EIGHTH, bt + (pos + length) * EIGHTH, pitch, vel, 'melody', lead=10)
                right.append(pitch)
                if pitch % 12 not in pcs or length < 1:
                    continue
                # inner voices last until the melody's next chord tone or the
                # end of the half, and keep clear of notes the melody sings
                end, touched = pos + length, set()
                for pos2, length2, pitch2 in mine[i + 1:]:
                    if pitch2 % 12 in pcs and length2 >= 1:
                        break
                    end = pos2 + length2
                    touched.add(pitch2)
                end = min(end, half + 3)
                # (not the melody's own key an octave down: struck with it,
                # its partials fall on the melody's and swell some of its
                # notes over others struck alike)
                below = [p for p in range(pitch - 1, max(54, b + 12), -1)
                         if p % 12 in pcs and p % 12 != pitch % 12 and p not in touched
                         and not (p % 12 == seventh and seventh in sung)][:4]
                options = [(x, y) for x in below for y in below if y < x and not (x % 12 == y % 12 == seventh)]
                options.sort(key=lambda o: below.index(o[0]) + below.index(o[1]))
                fixed = dict(melody=pitch, bass=b, octave=b + 12)
                last = perf.last if pos > half else before
                resolve = seventh_before(perf, bt + pos * EIGHTH)
                chosen = lead_voices(last, fixed, ('alto', 'alto2'), options, resolve)
                if chosen is None and below:
                    chosen = lead_voices(last, fixed, ('alto',), [(p,) for p in below], resolve)
                for j, p in enumerate(chosen or ()):
                    perf.note(bt + pos * EIGHTH + 8 + 6 * j, bt + end * EIGHTH, p, vel - 20, ('alto', 'alto2')[j],
                              tie=True)
                    right.append(p)
            # left hand: the tenor, a chord tone the right hand lacks, clear
            # of the bass octave by a third or more (no third at all over a
            # bass octave under C3) and under the right hand; none rather
            # than the melody's own key an octave or two under the note it
            # strikes with it
            held = {p % 12 for p in right} | {bass_pc}
            floor = min(set(right) | {72})
            options = [p for p in range(max(b + 15, 48), floor)
                       if p % 12 in pcs and p % 12 != bass_pc and p not in right
                       and not (p % 12 == seventh and seventh in held)
                       and not (b + 12 < 48 and p - b - 12 in (3, 4))]
            options.sort(key=lambda p: (p % 12 in held) * 6 + (p < b + 19) * 4 + p / 100)
            now = {v: perf.last[v] for v in ('melody', 'alto', 'alto2') if v in perf.last}
            now.update(bass=b, octave=b + 12)
            struck = {pitch % 12 for pos, _, pitch in mine if pos == half}
            tenor = lead_voices(before, now, ('tenor',), [(p,) for p in options if p % 12 not in struck],
                                seventh_before(perf, ht))
            if again and bar < 11:
                # the same chord again: only the tenor, softly (in the last
                # bar the whole chord, under the melody's long note)
                if tenor is not None:
                    perf.note(ht, ht + 3 * EIGHTH, tenor[0], level - 6, 'tenor', tie=True)
                continue
            perf.chord_at(ht, sym, k, linger=BASS_LINGER)
            roll = 16 if bar in (8, 9) and half == 0 else 0
            perf.note(ht, ht + 3 * EIGHTH, b, level + 4, 'bass', tie=not again)
            perf.note(ht + roll, ht + 3 * EIGHTH, b + 12, level, 'octave', tie=not again)
            if tenor is not None:
                perf.note(ht + 2 * roll, ht + 3 * EIGHTH, tenor[0], level - 6, 'tenor', tie=True)
    return t + 12 * BAR


def link_down(perf, t):
    """From C back to B-flat: C, G minor 7 over B-flat, F7 sus4, F7; the
    treble rises to the new key's fifth while the bass falls, dying away.
    The inner voices hold their common tones or move against the bass;
    the F7's seventh (E-flat) falls to the D of verse 3's first chord."""
    chords = [('C', dict(bass=48, tenor=55, alto=64, melody=76)),
              ('Gm7/Bb', dict(bass=46, tenor=55, alto=65, melody=74)),
              ('F7sus4', dict(bass=41, tenor=58, alto=65, melody=75)),
              ('F7', dict(bass=41, tenor=57, alto=63, melody=77))]
    return play_link(perf, t, chords, [66 - 3 * i for i in range(4)], 10, 0, 14)


def verse_quiet(perf, t):
    """Verse 3, quiet: the melody an octave higher, a soft third or sixth
    under its long notes, and the left hand rocking gently: a bass note,
    then the rest of the chord (two keys near middle C, moving as little as
    they can, never doubling a seventh the melody sings, never in fifths
    or octaves with another voice); the pedal only half down."""
    k = -2
    dyn = Dynamics([(0, 50), (2, 48.5), (8, 50), (10, 50), (11, 48), (12, 48)], perf.rng, span=(3, 6), climax=8, arrival=9)
    for bar in range(12):
        bt = t + bar * BAR
        h = QUIET_HARMONY[bar]
        events = melody_events(bar, k, 1)
        if bar == 11:
            last_bar(perf, bt, h, k, dyn, events, 8, 12, low=38, drop=2, depth=perf.rng.randint(70, 92))
            continue
        for pos, length, sym in halves(h):
            perf.chord_at(bt + pos * EIGHTH, sym, k, depth=perf.rng.randint(70, 92))
        for half, sym in ((0, h[0]), (3, h[1])):
            ht = bt + half * EIGHTH
            end = ht + 3 * EIGHTH
            _, pcs, bass_pc, _ = parse_chord(sym)
            pcs = {(p + k) % 12 for p in pcs}
            b = bass_pitch(bass_pc, 38, k)
            level = dyn.level(bar, half) - 5
            mine = [e for e in events if (0 if e[0] < 3 else 3) == half]
            seventh = dominant_seventh(pcs)
            sung = {pitch % 12 for _, _, pitch in mine}
            top = [pitch for pos, length, pitch in events if pos <= half < pos + length][0]
            before = dict(perf.last)
            perf.note(ht, end, b, level + perf.rng.uniform(0, 4), 'bass')
            # (not the key of a melody note struck with them an octave or
            # two down: its partials would fall on the melody's)
            with_them = [pitch for pos, _, pitch in events if abs(pos - half - 1) <= 0.5]
            near = [p for p in chord_pitches_below(pcs, 66, 5, 50) if not (p % 12 == seventh and seventh in sung)
                    and not any(m - p in (12, 24, 36) for m in with_them)]
            options = [(lo, hi) for hi in near for lo in near if lo < hi and lo % 12 != hi % 12]
            options.sort(key=lambda o: near.index(o[0]) + near.index(o[1]))
            upper = lead_voices(before, dict(bass=b, melody=top), ('tenor', 'alto'), options,
                                seventh_before(perf, ht)) or ()
            for j, p in enumerate(upper):
                perf.note(ht + EIGHTH + j * 10, end, p, level - 4, ('tenor', 'alto')[j], tie=True)
            for pos, length, pitch in mine:
                vel = dyn.melody(bar, pos, 8, length)
                perf.note(bt + pos * EIGHTH, bt + (pos + length) * EIGHTH, pitch, vel, 'melody', lead=12)
                if length >= 3:
                    below = [p for p in chord_pitches_below(pcs, pitch - 2, 3, 60)
                             if p not in upper and p % 12 != pitch % 12 and not (p % 12 == seventh and seventh in sung | {q % 12 for q in upper})]
                    under = lead_voices(perf.last, dict(perf.last, melody=pitch), ('second',), [(p,) for p in below])
                    if under:
                        perf.note(bt + pos * EIGHTH + 24, bt + (pos + length) * EIGHTH, under[0], vel - 16, 'second')
    return t + 12 * BAR


def coda(perf, t):
    """The chime once more over a plagal close (E-flat over B-flat, then
    B-flat), then the final chord, rolled, and a high B-flat like a
    distant bell, ringing on into the loop."""
    k = -2
    perf.chord_at(t, 'F/C', k)
    perf.chord_at(t + 3 * EIGHTH, 'C', k)
    play_broken(perf, t, ('F/C', 'C'), k, 50, accent=4)
    for pos, length, pitch in ((0, 3, 81), (3, 3, 79)):
        perf.note(t + pos * EIGHTH, t + (pos + length) * EIGHTH, pitch + k, 62 - pos, 'melody', lead=12)
    ft = t + BAR
    perf.chord_at(ft, 'C', k, depth=120)
    final = [34, 41, 46, 53, 58, 62, 65, 70]   # B-flat, spread over four octaves
    loop = ft + BAR
    for i, p in enumerate(final):
        # the hands leave the keys at the loop point; the pedal holds them
        perf.note(ft + i * 26, loop, p, 45 + (8 if p == 70 else 0) - (3 if p < 46 else 0),
                  'melody' if p == 70 else ('bass' if p == 34 else 'figure'))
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
