"""The piano arrangement of "Silent Night" (Franz Xaver Gruber, 1818), as MIDI.

The carol is written here once, in C major, 6/8, twelve bars: the melody as
(pitch, length in eighths) and the harmony as one chord per half bar. The
arrangement plays it three times in different textures, framed by an
introduction, two modulating links and a coda:

  intro  4 bars  B-flat  rocking broken chords; the last line as a high echo
  verse 1 12 bars B-flat  melody over broken chords, mezzo piano
  link    2 bars          E-flat, D minor 7, G7 sus, G7: up to C
  verse 2 12 bars C       a fuller chorale: chords under the melody, bass
                          octaves, swelling to the climax of bars 9 and 10
  link    2 bars          C, G minor 7, F7 sus, F7: back to B-flat
  verse 3 12 bars B-flat  quiet: the melody an octave up, soft rocking chords
  coda    2 bars B-flat  the last line once more, then the final chord

Played like a pianist: the melody voiced over the accompaniment, velocity
shaped by each two-bar phrase, legato pedalling at every change of harmony,
a little rubato (phrases breathe at their ends, each verse slows into its
last bar) and a few milliseconds of seeded human unevenness.

Time is kept in MIDI ticks (480 to the quarter, so an eighth is 240 ticks and
a bar 1440); the rubato is a tempo change at every eighth. The loop point is
the end of the coda's last bar: the first bar of the introduction follows it.
"""

import random
import struct

PPQ = 480
EIGHTH = PPQ // 2
BAR = 6 * EIGHTH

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
# with; the chorale colours a few half bars.
HARMONY = [
    ('C', 'C'), ('C', 'C'), ('G', 'G7'), ('C', 'C'),
    ('F', 'F'), ('C', 'C'), ('F', 'F'), ('C', 'C'),
    ('G', 'G7'), ('C', 'C'), ('C/G', 'G7'), ('C', 'C'),
]
CHORALE_HARMONY = [
    ('C', 'C'), ('C', 'Am'), ('G', 'G7'), ('C', 'C7'),
    ('F', 'Dm7'), ('C', 'C'), ('F', 'Dm7'), ('C', 'C'),
    ('G', 'G7'), ('C', 'Am'), ('C/G', 'G7'), ('C', 'C'),
]

NOTE = {'C': 0, 'D': 2, 'E': 4, 'F': 5, 'G': 7, 'A': 9, 'B': 11}

# chord symbol -> (bass pitch class, pitch classes above the root as intervals,
# intervals above the bass used for the broken-chord ladder)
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
    elif rest.startswith('#'):
        root += 1
        rest = rest[1:]
    if rest == '7sus4':
        rest = 'sus4'
    tones, ladder = QUALITY[rest]
    pcs = {(root + t) % 12 for t in tones}
    if bass_name is None:
        return root % 12, pcs, root % 12, ladder
    bass = NOTE[bass_name[0]] + (-1 if bass_name[1:] == 'b' else 0)
    # a second inversion: bass, root a fourth up, third a sixth up
    return root % 12, pcs, bass % 12, (0, 12, 17, 21)


def bass_pitch(pc, low, transpose=0):
    """The pitch of class pc (after transposing) at or above `low`."""
    p = low + ((pc + transpose - low) % 12)
    return p


# ----------------------------------------------------------------------------
# Collecting the performance


class Performance:
    def __init__(self, seed=1818):
        self.notes = []       # (start tick, end tick, pitch, velocity)
        self.pedal = []       # (tick, value)
        self.tempo = []       # (tick, seconds per eighth)
        self.rng = random.Random(seed)
        self.marks = {}

    def note(self, start, length, pitch, vel, lead=0):
        """A note; `lead` ticks early (melody over accompaniment), with a
        little seeded unevenness in time and force."""
        jitter = self.rng.randint(-2, 2)
        s = max(0, int(round(start)) - lead + jitter)
        e = int(round(start + length)) - 6
        v = int(round(vel + self.rng.uniform(-2.5, 2.5)))
        self.notes.append((s, max(s + 20, e), pitch, max(1, min(127, v))))

    def chord(self, start, length, pitches, vel, roll=0):
        for i, p in enumerate(sorted(pitches)):
            self.note(start + i * roll, length - i * roll, p, vel - (0 if i == len(pitches) - 1 else 4))

    def pedal_change(self, tick):
        """Legato pedalling: lift just after the new harmony sounds, then
        press again once the old one is damped."""
        self.pedal.append((tick + 12, 0))
        self.pedal.append((tick + 60, 127))


def phrase_velocity(base, bar, pos, span):
    """Velocity for a melody note: each two-bar phrase swells to its middle
    and relaxes at its end; the carol's climax (bars 9 and 10) is lifted."""
    import math
    u = ((bar % 2) * 6 + pos) / 12.0
    shape = math.sin(math.pi * min(1.0, u * 1.1)) * span
    lift = {8: 6, 9: 8, 2: 3, 3: 1}.get(bar, 0)
    beat = 3 if pos in (0, 3) else (-4 if pos % 1 else 0)
    return base + shape + lift + beat


def melody_events(bar, transpose=0, octave=0):
    """(position in eighths, length, pitch) for one bar of the carol."""
    out, pos = [], 0.0
    for pitch, length in MELODY[bar]:
        out.append((pos, length, pitch + transpose + 12 * octave))
        pos += length
    return out


def play_broken(perf, t, bar_harmony, transpose, vel, low=34, pattern=(0, 1, 2, 3, 2, 1)):
    """Left hand: a rocking broken chord through the bar (or one per half
    bar when the harmony changes)."""
    h1, h2 = bar_harmony
    for half, sym in enumerate((h1, h2)):
        _, _, bass_pc, ladder = parse_chord(sym)
        b = bass_pitch(bass_pc, low, transpose)
        idx = pattern[half * 3:half * 3 + 3]
        if half == 1 and bass_moves(h1, h2):
            idx = pattern[:3]
        for k, i in enumerate(idx):
            start = t + (half * 3 + k) * EIGHTH
            # each note rings under the pedal to the end of its half bar
            length = (3 - k) * EIGHTH + EIGHTH
            v = vel + (6 if k == 0 else 0) - (3 if k == 2 else 0)
            perf.note(start, length, b + ladder[i], v)


def bass_moves(h1, h2):
    """Whether the bass changes between two chords (and so the pedal)."""
    return parse_chord(h1)[2] != parse_chord(h2)[2]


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
    chime (G-A-G, the opening's neighbour notes, high up), then the carol's
    last line as an echo, into the first verse."""
    k = -2
    harm = [('C', 'C'), ('F/C', 'F/C'), ('C/G', 'G7'), ('C', 'G7')]
    chimes = [[(3, 3, 79)], [(0, 3, 81), (3, 3, 79)], None, [(0, 3, 72)]]
    for i in range(4):
        bt = t + i * BAR
        h = harm[i]
        if h[0] == 'F/C':
            # IV over a tonic pedal
            b = bass_pitch(0, 34, k)
            for j, iv in enumerate((0, 9, 17, 21, 17, 9)):
                perf.note(bt + j * EIGHTH, (6 - j) * EIGHTH, b + iv, 38 + (5 if j == 0 else 0))
        else:
            play_broken(perf, bt, h, k, 38 if i < 2 else 40)
        if chimes[i] is None:
            for pos, length, pitch in melody_events(10, k, 1):
                perf.note(bt + pos * EIGHTH, length * EIGHTH, pitch, 54 - pos * 1.5, lead=8)
        else:
            for pos, length, pitch in chimes[i]:
                perf.note(bt + pos * EIGHTH, length * EIGHTH, pitch + k, 50, lead=8)
        perf.pedal_change(bt)
        if bass_moves(*h):
            perf.pedal_change(bt + 3 * EIGHTH)
    return t + 4 * BAR


def verse_broken(perf, t):
    """Verse 1: the melody, sung out, over rocking broken chords."""
    k = -2
    for bar in range(12):
        bt = t + bar * BAR
        play_broken(perf, bt, HARMONY[bar], k, 42 + (4 if bar in (8, 9) else 0))
        for pos, length, pitch in melody_events(bar, k):
            perf.note(bt + pos * EIGHTH, length * EIGHTH, pitch, phrase_velocity(64, bar, pos, 9), lead=10)
        # a soft sixth under the long notes at the ends of phrases
        if bar in (3, 7):
            last = melody_events(bar, k)[-1]
            pcs = {(p + k) % 12 for p in parse_chord(HARMONY[bar][1])[1]}
            perf.note(bt + 3 * EIGHTH + 30, 3 * EIGHTH, chord_pitches_below(pcs, last[2] - 2, 1, 50)[0], 44)
        perf.pedal_change(bt)
        if bass_moves(*HARMONY[bar]):
            perf.pedal_change(bt + 3 * EIGHTH)
    return t + 12 * BAR


def link_up(perf, t):
    """From B-flat up to C: E-flat maj7, D minor 7, G7 sus4, G7."""
    chords = [('Ebmaj7', (39, 46, 55, 58, 62), 70), ('Dm7', (38, 45, 53, 57, 60), 69),
              ('G7sus4', (31, 43, 53, 60, 62), 72), ('G7', (31, 43, 53, 59, 62), 71)]
    for i, (_, pitches, top) in enumerate(chords):
        st = t + i * 3 * EIGHTH
        bass, inner = pitches[0], pitches[1:]
        perf.note(st, 3 * EIGHTH, bass, 50)
        for j, p in enumerate(inner):
            perf.note(st + EIGHTH + j * 10, 2 * EIGHTH - j * 10, p, 42)
        perf.note(st, 3 * EIGHTH, top, 56, lead=8)
        perf.pedal_change(st)
    return t + 2 * BAR


def verse_chorale(perf, t):
    """Verse 2, in C: a chorale. The right hand carries the melody with two
    chord tones under each note of the harmony; the left hand plays bass
    octaves and a tenor that fills in the chord tone the right hand lacks
    (the seventh of C7, say). It swells into bars 9 and 10."""
    k = 0
    for bar in range(12):
        bt = t + bar * BAR
        h = CHORALE_HARMONY[bar]
        loud = 8 if bar in (8, 9) else (4 if bar in (2, 10) else 0)
        basses = [bass_pitch(parse_chord(sym)[2], 33, k) for sym in h]
        # right hand: melody on top, inner voices under its chord tones
        events = melody_events(bar, k)
        right = [[], []]   # pitches the right hand sounds in each half
        for i, (pos, length, pitch) in enumerate(events):
            half = 0 if pos < 3 else 1
            pcs = parse_chord(h[half])[1]
            vel = phrase_velocity(78, bar, pos, 10) + loud
            perf.note(bt + pos * EIGHTH, length * EIGHTH, pitch, vel, lead=10)
            right[half].append(pitch)
            if pitch % 12 not in pcs or length < 1:
                continue
            # inner voices last until the next chord tone of the melody, and
            # keep clear of notes the melody is about to sing
            end, touched = pos + length, set()
            for pos2, length2, pitch2 in events[i + 1:]:
                half2 = 0 if pos2 < 3 else 1
                if pitch2 % 12 in parse_chord(h[half2])[1] and length2 >= 1:
                    break
                end = pos2 + length2
                touched.add(pitch2)
            inner, p = [], pitch - 1
            while len(inner) < 2 and p > basses[half] + 14:
                if p % 12 in pcs and p not in touched:
                    inner.append(p)
                p -= 1
            for p in inner:
                perf.note(bt + pos * EIGHTH + 6, (end - pos) * EIGHTH, p, vel - 16)
                right[half].append(p)
        # left hand
        for half, sym in enumerate(h):
            ht = bt + half * 3 * EIGHTH
            _, pcs, bass_pc, _ = parse_chord(sym)
            b = basses[half]
            held = {p % 12 for p in right[half]} | {bass_pc}
            floor = min(right[half] + [72])
            options = [p for p in range(b + 13, floor) if p % 12 in pcs and p % 12 != bass_pc]
            missing = [p for p in options if p % 12 not in held]
            tenor = (missing or options or [b + 19])[0]
            if half == 1 and sym == h[0]:
                # the same chord: re-sound only the tenor, softly
                perf.note(ht, 3 * EIGHTH, tenor, 50 + loud)
                continue
            roll = 14 if bar in (8, 9) and half == 0 else 0
            perf.note(ht, 3 * EIGHTH, b, 66 + loud)
            perf.note(ht + roll, 3 * EIGHTH, b + 12, 62 + loud)
            perf.note(ht + 2 * roll, 3 * EIGHTH, tenor, 54 + loud)
            perf.pedal_change(ht)
    return t + 12 * BAR


def link_down(perf, t):
    """From C back to B-flat: C, G minor 7, F7 sus4, F7; the treble falls
    gently to the new key."""
    chords = [((36, 48, 55, 64), 76), ((43, 50, 55, 58, 65), 74),
              ((41, 48, 51, 58, 60), 72), ((41, 48, 51, 57, 60), 75)]
    for i, (pitches, top) in enumerate(chords):
        st = t + i * 3 * EIGHTH
        perf.note(st, 3 * EIGHTH, pitches[0], 46 - 2 * i)
        for j, p in enumerate(pitches[1:]):
            perf.note(st + EIGHTH + j * 12, 2 * EIGHTH - j * 12, p, 38 - 2 * i)
        perf.note(st, 3 * EIGHTH, top, 50 - 3 * i, lead=8)
        perf.pedal_change(st)
    return t + 2 * BAR


def verse_quiet(perf, t):
    """Verse 3, quiet: the melody an octave higher, a soft third or sixth
    under its long notes, and the left hand rocking gently: a bass note,
    then the rest of the chord."""
    k = -2
    for bar in range(12):
        bt = t + bar * BAR
        h = HARMONY[bar]
        for half, sym in enumerate(h):
            ht = bt + half * 3 * EIGHTH
            _, pcs, bass_pc, _ = parse_chord(sym)
            b = bass_pitch(bass_pc, 38, k)
            perf.note(ht, 3 * EIGHTH, b, 36)
            upper = sorted(chord_pitches_below({(p + k) % 12 for p in pcs}, 65, 2, 50))
            for j, p in enumerate(upper):
                perf.note(ht + EIGHTH + j * 8, 2 * EIGHTH - j * 8, p, 30)
            if half == 0 or bass_moves(*h):
                perf.pedal_change(ht)
        for pos, length, pitch in melody_events(bar, k, 1):
            vel = phrase_velocity(50, bar, pos, 7) - (4 if bar == 11 else 0)
            perf.note(bt + pos * EIGHTH, length * EIGHTH, pitch, vel, lead=10)
            if length >= 3:
                half = 0 if pos < 3 else 1
                pcs = {(p + k) % 12 for p in parse_chord(h[half])[1]}
                under = chord_pitches_below(pcs, pitch - 2, 1, 60)
                if under:
                    perf.note(bt + pos * EIGHTH + 20, length * EIGHTH, under[0], vel - 14)
    return t + 12 * BAR


def coda(perf, t):
    """The last line once more, softly and high, then the final chord,
    rolled, with a bell-like top note ringing into the loop."""
    k = -2
    play_broken(perf, t, ('C/G', 'G7'), k, 34)
    for pos, length, pitch in melody_events(10, k, 1):
        perf.note(t + pos * EIGHTH, length * EIGHTH, pitch, 46 - pos, lead=8)
    perf.pedal_change(t)
    ft = t + BAR
    final = [34, 41, 46, 50, 53, 58, 62, 65, 70]   # B-flat, spread over five octaves
    for i, p in enumerate(final):
        perf.note(ft + i * 28, 5 * BAR - i * 28, p, 44 + (6 if p == 70 else 0))
    perf.note(ft + 3 * EIGHTH + 40, 4 * BAR, 82, 34)   # a high B-flat, like a distant bell
    perf.pedal_change(ft)
    return ft + BAR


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


def eighth_seconds(section, bar, eighth, bars):
    """Length of one eighth in seconds: the section's tempo, phrases that
    move on a little in their middle and breathe at their ends, and a
    ritardando into each section's last bar."""
    name, _, _, dq = section
    base = 60.0 / dq / 3.0
    u = ((bar % 2) * 6 + eighth) / 12.0
    m = 1.0 + 0.035 * (2 * u - 1) ** 2 - 0.012
    if bar % 2 == 1 and eighth >= 4:
        m *= 1.05   # breath at the end of each phrase
    if name.startswith('verse') and bar in (3, 7) and eighth >= 3:
        m *= 1.04
    if name == 'coda':
        # slowing through the last line; the final chord is simply held
        m = 1.0 + 0.05 * eighth if bar == 0 else 1.15
    elif bar == bars - 1:
        m *= 1.0 + 0.05 * eighth   # slowing into the last bar
    if bar == bars - 2 and name.startswith('verse'):
        m *= 1.0 + 0.015 * eighth
    return base * m


def build(seed=1818):
    perf = Performance(seed)
    t = 0
    for section in SECTIONS:
        name, builder, bars, _ = section
        perf.marks[name] = t
        end = builder(perf, t)
        assert end == t + bars * BAR, name
        for bar in range(bars):
            for e in range(6):
                perf.tempo.append((t + bar * BAR + e * EIGHTH, eighth_seconds(section, bar, e, bars)))
        t = end
    perf.loop_tick = t
    return perf


def tick_to_seconds(tempo, tick):
    """Seconds at a tick, through the tempo map (one entry per eighth)."""
    seconds = 0.0
    for i, (t0, spe) in enumerate(tempo):
        t1 = tempo[i + 1][0] if i + 1 < len(tempo) else None
        if t1 is None or tick < t1:
            return seconds + (tick - t0) / EIGHTH * spe
        seconds += (t1 - t0) / EIGHTH * spe
    return seconds


# ----------------------------------------------------------------------------
# Standard MIDI file


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def midi_bytes(perf, release_tick):
    """Format 0, one track, channel 1, grand piano. After the loop point the
    final chord is left to ring; everything is released at release_tick."""
    ev = []  # (tick, order, bytes)
    ev.append((0, 0, b'\xff\x58\x04\x06\x03\x18\x08'))            # 6/8
    ev.append((0, 0, b'\xff\x59\x02' + bytes([0xFE, 0])))         # two flats
    ev.append((0, 1, bytes([0xC0, 0])))                           # acoustic grand
    for cc, v in ((7, 110), (10, 64), (91, 52), (93, 0), (64, 0)):
        ev.append((0, 1, bytes([0xB0, cc, v])))
    for tick, spe in perf.tempo:
        us = int(round(spe * 2 * 1e6))                            # per quarter
        ev.append((tick, 0, b'\xff\x51\x03' + us.to_bytes(3, 'big')))
    ev.append((perf.loop_tick, 0, b'\xff\x51\x03' + int(round(perf.tempo[-1][1] * 2e6)).to_bytes(3, 'big')))
    # A key struck again while it still sounds is first let go: a note-off
    # arriving later would otherwise silence the new note.
    notes = sorted(perf.notes, key=lambda n: (n[2], n[0]))
    for i, (s, e, p, v) in enumerate(notes):
        if i + 1 < len(notes) and notes[i + 1][2] == p:
            e = min(e, notes[i + 1][0])
        e = min(e, release_tick)
        ev.append((s, 3, bytes([0x90, p, v])))
        ev.append((e, 2, bytes([0x80, p, 0])))
    for tick, v in perf.pedal:
        ev.append((tick, 1, bytes([0xB0, 64, v])))
    ev.append((release_tick, 4, bytes([0xB0, 64, 0])))
    ev.sort(key=lambda x: (x[0], x[1]))
    track = bytearray()
    last = 0
    for tick, _, data in ev:
        track += vlq(tick - last) + data
        last = tick
    track += vlq(0) + b'\xff\x2f\x00'
    header = b'MThd' + struct.pack('>IHHH', 6, 0, 1, PPQ)
    return header + b'MTrk' + struct.pack('>I', len(track)) + bytes(track)
