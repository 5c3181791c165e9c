#!/usr/bin/python3
"""Measures the tune where a listener would hear its faults.

  measure.py smear [SECTION ...] [--dry] [--limit DB]
  measure.py levels OGG
  measure.py voices OGG [--score SCORE.py] [--offset SECONDS]
  measure.py notes OGG [--offset SECONDS] [--all] [--alone]
  measure.py loudness OGG [--offset SECONDS] [--step LU]
  measure.py keys [--from PITCH] [--to PITCH]
  measure.py spectrum OGG [--window SECONDS] [--limit DB]
  measure.py hall [OGG] [--check]
  measure.py touch [OGG] [--samples] [--offset SECONDS]
  measure.py image OGG [--offset SECONDS]

smear: at every change of harmony, how long the old harmony rings on. Each
  key of the old harmony that the new one does not hold is rendered alone
  (its own notes of the old harmony, the pedal as played) and, unless --dry,
  through the hall; its level 0.5 to 1.0 s after the change is compared with
  its own level in the last 0.5 s before it. The worst key of each change
  is printed. With --limit, the status is 1 when a change rings on louder
  than DB (for instance --limit -13). Sections by name, as score.py marks
  them ("intro", "verse 1", "link up", "verse 2", "link down", "verse 3",
  "coda"); all of them when none is named. From ten seconds (a link) to
  forty (a verse); about three minutes for the whole piece.

levels: the rendered file's loudness bar by bar (RMS of both channels in dB
  against full scale), each section's average, the largest step between
  neighbouring bars, the share of the energy above 1.6 kHz and the level in
  4-8 and 8-16 kHz, the first sample and the peak. Decodes with oggdec.

voices: the outer voices as heard, and parallel fifths or octaves between
  them. The score says only when to listen: at every moment its highest or
  lowest key changes, a pitch estimator (harmonic sums over the spectrum
  that is new after the onset, the strongest pitch taken out in turn) picks
  the highest pitch struck and the lowest pitch of the bass range. How often
  these agree with the score is printed first: the estimator sometimes hears
  a note as the one an octave and a fifth below it. --score takes another
  version of score.py (to measure an older rendering); --offset is how much
  earlier than the loop point the file begins (make_tune.py prints it).

notes: each melody note of the file as a listener on one speaker hears it.
  At the note's first two partials (the 0.25 s after it is struck), the
  level of each channel and the mono fold: the energy in (L+R)/2 against
  the mean of L's and R's (0 dB when both channels carry the partials in
  phase, far below when they cancel). Then the median loss, the share of
  notes losing more than 4.5 dB and the worst; and each note's level (the
  mean of L's and R's at those partials) against its velocity: a line
  fitted through the notes from B3 to F5, how far each key lies off it
  (the median of its notes), and the spread of notes struck at the same
  velocity. In the mix a partial is shared with whatever else sounds at
  its pitch, and the two add in phase or against it: so each note's
  company is named (the other voices' keys struck within 0.1 s of it with
  one of their first six partials on its first two: an inner voice an
  octave under it, a bass a twelfth or two octaves under), and the spread
  is given over all the notes and over those struck without company.
  With --alone each note from B3 to F5 is also rendered by itself as the
  tune plays it (its pedal, the hall; the piano samples needed), its level
  brought to the file's scale (the median over the notes without
  company), and what the rest of the music adds at its partials printed:
  the note's own level and its company's share, told apart. `keys` hears
  the sampler alone, key by key.

loudness: the file's loudness in LUFS as ITU-R BS.1770 measures it (K-weighted,
  400 ms blocks every 100 ms, gated at -70 LUFS and 10 LU under the
  ungated mean): the whole file, each section, each bar, which bar of each
  verse is loudest, the largest steps between neighbouring bars (from one
  section into the next and round the loop too) and how many exceed
  --step (3 LU unless given), and the spectrum's centroid and its level in
  the octaves above 1 kHz.

keys: the sampler alone, key by key, as the melody plays it (dry, the
  pedal up): at velocities 40, 60, 80 and 100, each key's loudness over its
  first second, the level of its first two partials and their mono fold, and how far its damper has taken it down 0.1 s
  after the key is let go (its release noise left out). Then the spread of loudness at each velocity
  from B3 to F5 and the least damping from C3 up. Needs the piano samples.

spectrum: the file's long-term spectrum in third-octave bands (both
  channels summed, dB of the whole), the largest step between neighbouring
  bands from 500 Hz to 8 kHz, the share of 4-8 and 8-16 kHz (the air); the
  same steps in windows of --window seconds (the notes of a few seconds
  stand out in single bands). With --limit, the status is 1 when the whole
  file steps by more than DB.

hall: the hall's impulse response as the sampler has it: its level under
  the direct sound, the clarity C80, the decay time in octave bands (from
  the backward-integrated energy) and how alike its two channels are after
  80 ms; with a file, also the file's channel correlation. --check: status
  1 unless the hall is 7.5 to 10.5 dB under the direct sound with C80 from
  +6 to +10 dB.

touch: which recorded layers the score's notes take (melody and the rest),
  and the strikes that would replay the recording the same key's last
  strike played within make_tune.REPEAT_SECONDS (status 1 if any). With a
  file, the melody's brightness against its velocity in it (the energy at
  partials 3 to 8 against that at the first two). With --samples, each of
  a few keys' spectral centroid struck soft and loud (status 1 when the
  median ratio is under TONE_SPREAD).

image: where the melody stands in the stereo image, section by section:
  its first two partials and its overtones (2-8 kHz), each as left
  against right; apart by a few dB when a key's hammer and its string
  would be heard in two places.

Run from anywhere with Debian's python3 (numpy and scipy; tools/deps.sh
assets installs them, and fetches the piano samples that smear plays).
"""

import argparse
import math
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import score  # noqa: E402
from loudness import block_powers, gated_loudness  # noqa: E402

RATE = 44100
# How much earlier than the loop point the committed file begins
# (make_tune.py prints it as it writes the file).
FILE_OFFSET = 0.0139


def timing(perf):
    """sec(tick) through the loop, and the pedal after it, as the renderer
    plays them."""
    loop_seconds = score.tick_to_seconds(perf.tempo, perf.loop_tick)

    def sec(tick):
        if tick <= perf.loop_tick:
            return score.tick_to_seconds(perf.tempo, tick)
        return loop_seconds + score.tick_to_seconds(perf.tempo, tick - perf.loop_tick)

    pedal = ([e for e in perf.pedal if e[0] < perf.loop_tick]
             + [(t + perf.loop_tick, v) for t, v in perf.pedal])
    return sec, pedal


def section_bounds(perf):
    names = sorted(perf.marks, key=perf.marks.get)
    ticks = [perf.marks[n] for n in names] + [perf.loop_tick]
    return {n: (ticks[i], ticks[i + 1]) for i, n in enumerate(names)}


class Stem:
    """What make_tune's renderer needs of a performance: notes and pedal."""

    def __init__(self, notes, pedal_events):
        self.notes = notes
        self.pedal_events = pedal_events


def db(a, b):
    return 10 * math.log10(float((a ** 2).mean()) / float((b ** 2).mean() + 1e-30) + 1e-30)


def smear(args):
    import make_tune as mt
    mt.piano_samples.fetch_all()
    perf = score.build()
    sec, pedal = timing(perf)
    bounds = section_bounds(perf)
    names = args.sections or sorted(bounds, key=lambda n: bounds[n][0])
    unknown = [n for n in names if n not in bounds]
    if unknown:
        sys.exit(f'measure.py: no section "{unknown[0]}" (sections: {", ".join(sorted(bounds, key=lambda n: bounds[n][0]))})')
    worst_all = None
    for name in names:
        a, b = bounds[name]
        # the section's harmonies and the one after it (across the loop, the
        # introduction's first)
        after = [h for h in perf.harmony if h[0] >= b][:1] or [(b, perf.harmony[0][1], perf.harmony[0][2])]
        changes = [h for h in perf.harmony if a <= h[0] < b] + after
        for (t0, _, s0), (t1, pcs1, s1) in zip(changes, changes[1:]):
            # the keys struck in the old harmony (a little early: notes lead
            # their beat) whose pitch class the new harmony does not hold
            old = [n for n in perf.notes if t0 - 60 <= n.start < t1 - 60 and n.pitch % 12 not in pcs1]
            if not old:
                continue
            change = sec(t1)
            c = int(change * RATE)
            total = c + 3 * RATE
            worst = None
            for pitch in sorted({n.pitch for n in old}):
                notes = [n for n in perf.notes if n.pitch == pitch and t0 - 2000 <= n.start < t1 - 60]
                y = mt.render_notes(Stem(notes, pedal), total, sec)
                off = c
                if not args.dry:
                    off = min(c, 5 * RATE)
                    y = mt.hall(y[c - off:])
                level = db(y[off + RATE // 2:off + RATE], y[off - RATE // 2:off])
                if worst is None or level > worst[1]:
                    worst = (pitch, level)
            print(f'{name:10s} {change:7.2f} s  {s0:>7s} -> {s1:<7s} worst key {worst[0]:3d}: {worst[1]:6.1f} dB',
                  flush=True)
            if worst_all is None or worst[1] > worst_all[1]:
                worst_all = (f'{name} at {change:.2f} s, key {worst[0]}', worst[1])
    if worst_all:
        print(f'worst: {worst_all[0]}: {worst_all[1]:.1f} dB')
        if args.limit is not None and worst_all[1] > args.limit:
            return 1
    return 0


def decode(path):
    """The tune's frames as floats; an Ogg Vorbis file or a WAV file (an
    excerpt that make_tune.py rendered)."""
    with tempfile.TemporaryDirectory(prefix='snowscene-measure-') as work:
        wav = os.path.join(work, 'tune.wav')
        if path.endswith('.wav'):
            wav = path
        elif subprocess.run(['oggdec', '-Q', '-o', wav, path]).returncode != 0:
            sys.exit(f'measure.py: {path}: cannot be decoded as Ogg Vorbis')
        with wave.open(wav) as w:
            if w.getframerate() != RATE or w.getnchannels() != 2 or w.getsampwidth() != 2:
                sys.exit(f'measure.py: {path}: not 44.1 kHz 16-bit stereo')
            data = w.readframes(w.getnframes())
    return np.frombuffer(data, dtype='<i2').reshape(-1, 2) / 32768.0


def band_db(y, lo, hi):
    spectrum = np.abs(np.fft.rfft(y.mean(axis=1))) ** 2
    f = np.fft.rfftfreq(len(y), 1 / RATE)
    return spectrum, f, 10 * math.log10(spectrum[(f >= lo) & (f < hi)].sum() / spectrum.sum())


def read_tune(path):
    """(the file's frames, the performance, sec(tick), the sections'
    bounds in ticks)."""
    if not os.path.isfile(path):
        sys.exit(f'measure.py: {path}: no such file')
    y = decode(path)
    perf = score.build()
    sec, _ = timing(perf)
    return y, perf, sec, section_bounds(perf)


def levels(args):
    y, perf, sec, bounds = read_tune(args.ogg)

    def rms_db(a, b):
        seg = y[int(sec(a) * RATE):int(sec(b) * RATE)]
        return 10 * math.log10(float((seg ** 2).mean()) + 1e-30)

    bars = []
    for name in sorted(bounds, key=lambda n: bounds[n][0]):
        a, b = bounds[name]
        mine = [rms_db(t, min(t + score.BAR, b)) for t in range(a, b, score.BAR)]
        print(f'{name:10s} {sec(a):7.2f} s  average {rms_db(a, b):6.1f} dB  bars '
              + ' '.join(f'{v:.1f}' for v in mine))
        bars += [(sec(t), v) for t, v in zip(range(a, b, score.BAR), mine)]
    step = max(((abs(v1 - v0), t1) for (_, v0), (t1, v1) in zip(bars, bars[1:])))
    print(f'largest step between neighbouring bars: {step[0]:.1f} dB at {step[1]:.2f} s')
    spectrum, f, _ = band_db(y, 0, RATE)
    share = spectrum[f >= 1600].sum() / spectrum.sum()
    print(f'energy above 1.6 kHz: {100 * share:.1f} %, 4-8 kHz {band_db(y, 4000, 8000)[2]:.1f} dB, '
          f'8-16 kHz {band_db(y, 8000, 16000)[2]:.1f} dB')
    first = np.abs(y[0]).max()
    print(f'first sample {20 * math.log10(first + 1e-12):.1f} dBFS, peak '
          f'{20 * math.log10(np.abs(y).max()):.1f} dBFS, {len(y)} frames ({len(y) / RATE:.2f} s)')
    return 0


def loudness(args):
    y, perf, sec, bounds = read_tune(args.ogg)
    shift = args.offset
    step = 0.1
    powers = block_powers(y, RATE, 0.4, step)

    def over(t0, t1):
        """Loudness of the blocks that lie within [t0, t1) seconds of the loop."""
        a = int(math.ceil((t0 + shift) / step))
        b = int(math.floor((t1 + shift - 0.4) / step)) + 1
        if a < 0 or b > len(powers):
            return -math.inf      # not wholly in this file (an excerpt)
        return gated_loudness(powers[a:max(a, b)])

    print(f'whole file {gated_loudness(powers):.1f} LUFS')
    every = []      # (seconds, section, bar in it, loudness) of every bar in order
    for name in sorted(bounds, key=lambda n: bounds[n][0]):
        a, b = bounds[name]
        bars = [over(sec(t), sec(min(t + score.BAR, b))) for t in range(a, b, score.BAR)]
        every += [(sec(t), name, i + 1, v) for i, (t, v) in enumerate(zip(range(a, b, score.BAR), bars))]
        if all(v == -math.inf for v in bars):
            continue      # not in this file (an excerpt)
        line = f'{name:10s} {sec(a):7.2f} s  {over(sec(a), sec(b)):6.1f} LUFS  bars ' + ' '.join(f'{v:.1f}' for v in bars)
        if name.startswith('verse'):
            line += f'  (loudest: bar {int(np.argmax(bars)) + 1})'
        print(line)
    # neighbouring bars, from one section into the next too, and from the
    # coda's last bar round into the introduction's first
    steps = [(abs(v1 - v0), t1, f'{name} bar {bar}') for (_, _, _, v0), (t1, name, bar, v1)
             in zip(every, every[1:]) if -math.inf not in (v0, v1)]
    if -math.inf not in (every[-1][3], every[0][3]):
        steps.append((abs(every[0][3] - every[-1][3]), 0.0, 'the loop point'))
    steps.sort(reverse=True)
    if steps:
        print('largest steps between neighbouring bars: '
              + ', '.join(f'{d:.1f} LU at {t:.2f} s (into {where})' for d, t, where in steps[:4]))
        print(f'steps of more than {args.step:.1f} LU: {sum(d > args.step for d, _, _ in steps)} of {len(steps)}')
    mono = y.mean(axis=1)
    for label, seg in (('whole file', mono), ('first 30 s', mono[:30 * RATE])):
        spectrum = np.abs(np.fft.rfft(seg)) ** 2
        f = np.fft.rfftfreq(len(seg), 1 / RATE)
        centroid = float((f * spectrum).sum() / spectrum.sum())
        octaves = ' '.join(f'{lo // 1000}-{2 * lo // 1000} kHz '
                           f'{10 * math.log10(spectrum[(f >= lo) & (f < 2 * lo)].sum() / spectrum.sum()):.1f} dB'
                           for lo in (1000, 2000, 4000, 8000))
        print(f'{label}: spectral centroid {centroid:.0f} Hz; of the whole: {octaves}')
    return 0


# ---------------------------------------------------------------------------
# The melody's notes, one by one


def partial_bands(pitch, f, partials=(1, 2)):
    """Masks of the frequencies `f` near the given partials of a key."""
    f0 = 440 * 2 ** ((pitch - 69) / 12)
    stretch = 3e-4 if f0 < 300 else 1e-4      # the strings' inharmonicity
    for h in partials:
        fh = h * f0 * math.sqrt(1 + stretch * h * h)
        half = max(fh * (2 ** (50 / 1200) - 1), 12.0)
        yield (f >= fh - half) & (f <= fh + half)


def partial_energies(seg, pitch, rate=RATE, size=1 << 15):
    """(energy in L, in R, in (L+R)/2) at a key's first two partials in a
    stereo stretch, each as a mean square (a full-scale sine: 0.5)."""
    w = np.hanning(len(seg))
    size = max(size, len(seg))
    f = np.fft.rfftfreq(size, 1 / rate)
    # Parseval: the one-sided spectrum's energy is size/2 times the
    # windowed signal's, and a sine's windowed energy is its mean square
    # times the window's
    norm = 2.0 / (size * (w ** 2).sum())
    stereo = np.concatenate([seg, seg.mean(axis=1, keepdims=True)], axis=1)
    chans = np.abs(np.fft.rfft(stereo * w[:, None], size, axis=0)).T
    out = [0.0, 0.0, 0.0]
    for band in partial_bands(pitch, f):
        for i, s in enumerate(chans):
            out[i] += float((np.abs(s[band]) ** 2).sum()) * norm
    return out


def mono_fold_db(seg, pitch, rate=RATE):
    """How much a key's first two partials lose when the stereo stretch is
    folded to mono: (L+R)/2 against the mean of L and R, in dB."""
    el, er, em = partial_energies(seg, pitch, rate)
    return 10 * math.log10((em + 1e-30) / (0.5 * (el + er) + 1e-30))


def velocity_fit(vels, levels):
    """The straight line through (velocity, level in dB): (slope, offset)."""
    slope, offset = np.polyfit(np.asarray(vels, float), np.asarray(levels, float), 1)
    return float(slope), float(offset)


def company(perf, note, sec, within=0.1):
    """The other voices' keys struck within `within` seconds of a melody
    note whose partials (the first six) fall on its first two, as
    (pitch, voice, partial): an inner voice an octave under the melody, a
    bass two octaves or a twelfth under it. In the mix their partials add
    to the note's, in phase or against it."""
    out = []
    t = sec(note.start)
    for o in perf.notes:
        if o.voice == 'melody' or o is note or abs(sec(o.start) - t) > within:
            continue
        for h in range(1, 7):
            above = o.pitch + 12 * math.log2(h) - note.pitch
            if min(abs(above), abs(above - 12)) < 0.5:
                out.append((o.pitch, o.voice, h))
                break
    return out


def widest_same_velocity(rows, level):
    """Of the notes struck at one velocity on different keys, the pair
    furthest apart by `level(row)`: (difference, louder, softer, velocity),
    or None."""
    by_vel = {}
    for r in rows:
        by_vel.setdefault(r['vel'], []).append(r)
    pairs = [(level(max(v, key=level)) - level(min(v, key=level)), max(v, key=level), min(v, key=level), vel)
             for vel, v in by_vel.items() if len({r['pitch'] for r in v}) > 1]
    return max(pairs, key=lambda p: p[0]) if pairs else None


def alone_levels(perf, sec, rows):
    """Each note of `rows` rendered alone, as the tune plays it (its own
    pedal, through the hall): the level of its first two partials, in dB
    against the rendering's own full scale."""
    import make_tune as mt
    mt.piano_samples.fetch_all()
    _, pedal = timing(perf)
    for r in rows:
        n = r['note']
        y = mt.render_notes(Stem([n], pedal), RATE, lambda tick: sec(tick) - r['t'] + 0.5)
        y = mt.voicing(mt.hall(y))
        c = RATE // 2 + int(0.01 * RATE)
        el, er, _ = partial_energies(y[c:c + RATE // 4], n.pitch)
        r['alone'] = 10 * math.log10(0.5 * (el + er) + 1e-30)


def notes(args):
    y, perf, sec, bounds = read_tune(args.ogg)
    shift = int(round(args.offset * RATE))
    rows = []
    for n in sorted((n for n in perf.notes if n.voice == 'melody' and n.start < perf.loop_tick), key=lambda n: n.start):
        t = sec(n.start)
        c = int(t * RATE) + shift + int(0.01 * RATE)
        if c < 0 or c + RATE // 4 > len(y):
            continue      # not in this file (an excerpt)
        seg = y[c:c + RATE // 4]
        el, er, em = partial_energies(seg, n.pitch)
        section = max((name for name in bounds if bounds[name][0] <= n.start), key=lambda name: bounds[name][0])
        rows.append(dict(t=t, note=n, pitch=n.pitch, vel=n.vel, section=section,
                         level=10 * math.log10(0.5 * (el + er) + 1e-30),
                         fold=10 * math.log10((em + 1e-30) / (0.5 * (el + er) + 1e-30)),
                         company=company(perf, n, sec)))
    mid = [r for r in rows if 59 <= r['pitch'] <= 77]
    if args.alone and mid:
        alone_levels(perf, sec, mid)
        # the file's scale against the rendering's: the notes struck alone
        # tell it (their level in the mix is their own)
        clear = [r['level'] - r['alone'] for r in mid if not r['company']] or [r['level'] - r['alone'] for r in mid]
        scale = float(np.median(clear))
        for r in mid:
            r['alone'] += scale
            r['added'] = r['level'] - r['alone']
    for r in rows:
        if args.all or r['fold'] < -4.5:
            line = (f'{r["t"]:7.2f} s  {r["section"]:10s} {note_name(r["pitch"]):4s} velocity {r["vel"]:3d}  '
                    f'level {r["level"]:6.1f} dB  mono fold {r["fold"]:6.1f} dB')
            if 'added' in r:
                line += f'  alone {r["alone"]:6.1f} dB ({r["added"]:+.1f} in the mix)'
            if r['company']:
                line += '  with ' + ', '.join(f'{note_name(p)} ({v}, partial {h})' for p, v, h in r['company'])
            print(line)
    for label, subset in (('all melody notes', rows), ('the verses', [r for r in rows if r['section'].startswith('verse')])):
        folds = np.array([r['fold'] for r in subset])
        worst = min(subset, key=lambda r: r['fold'])
        print(f'{label} ({len(subset)}): mono fold median {np.median(folds):.1f} dB, '
              f'{100 * np.mean(folds < -4.5):.0f} % lose more than 4.5 dB, '
              f'{int(np.sum(folds < -10))} more than 10 dB, worst {worst["fold"]:.1f} dB '
              f'({note_name(worst["pitch"])} at {worst["t"]:.2f} s)')
    if not mid:
        return 0
    slope, offset = velocity_fit([r['vel'] for r in mid], [r['level'] for r in mid])
    print(f'level against velocity, B3 to F5 ({len(mid)} notes): {slope:.2f} dB a step; each key off the line:')
    by_key = {}
    for r in mid:
        by_key.setdefault(r['pitch'], []).append(r['level'] - (offset + slope * r['vel']))
    medians = {p: float(np.median(v)) for p, v in by_key.items()}
    print('  ' + ' '.join(f'{note_name(p)} {m:+.1f}' for p, m in sorted(medians.items())))
    print(f'  spread of the keys\' medians {max(medians.values()) - min(medians.values()):.1f} dB')
    print(f'  struck with a key whose partials fall on theirs: {sum(1 for r in mid if r["company"])} of {len(mid)}')
    views = [('in the mix', mid, lambda r: r['level']),
             ('struck without such a key', [r for r in mid if not r['company']], lambda r: r['level'])]
    if args.alone:
        views.append(('each alone', mid, lambda r: r['alone']))
    for label, subset, level in views:
        widest = widest_same_velocity(subset, level)
        if widest is None:
            continue
        d, hi, lo, vel = widest
        print(f'  notes of the same velocity on different keys, {label}: the widest apart {d:.1f} dB '
              f'(velocity {vel}: {note_name(hi["pitch"])} at {hi["t"]:.2f} s, {note_name(lo["pitch"])} at {lo["t"]:.2f} s)')
    if args.alone:
        added = np.array([r['added'] for r in mid])
        print(f'  what the rest of the music adds at a note\'s partials: median {np.median(added):+.1f} dB, '
              f'from {added.min():+.1f} to {added.max():+.1f} dB')
    return 0


def keys(args):
    import make_tune as mt
    mt.piano_samples.fetch_all()
    # the damper alone: the key's release noise would be measured with it
    mt.RELEASE_GAIN = 0.0
    n_sec = 2.0
    up = 1.0
    rows = {}
    for pitch in range(args.lo, args.hi + 1):
        for vel in (40, 60, 80, 100):
            note = score.Note(0, int(up * 1000), pitch, vel, 'melody')
            y = mt.render_notes(Stem([note], [(0, 0)]), int(n_sec * RATE), lambda t: t / 1000.0)
            loud = gated_loudness(block_powers(y[:int(up * RATE)], RATE))
            el, er, em = partial_energies(y[int(0.01 * RATE):int(0.26 * RATE)], pitch)
            fold = 10 * math.log10((em + 1e-30) / (0.5 * (el + er) + 1e-30))
            u = int(up * RATE)
            damped = db(y[u + RATE // 10:u + RATE // 10 + RATE // 50], y[u - RATE // 10:u])
            rows[pitch, vel] = (loud, fold, damped, 10 * math.log10(0.5 * (el + er) + 1e-30))
        print(f'{note_name(pitch):4s} ' + '  '.join(
            f'v{vel} {rows[pitch, vel][0]:6.1f} LUFS {rows[pitch, vel][3]:6.1f} dB fold {rows[pitch, vel][1]:5.1f}'
            for vel in (40, 60, 80, 100)) + f'  damped {rows[pitch, 80][2]:6.1f} dB', flush=True)
    for vel in (40, 60, 80, 100):
        span = [rows[p, vel] for p in range(max(args.lo, 59), min(args.hi, 77) + 1)]
        if span:
            print(f'velocity {vel}, B3 to F5: loudness within {max(r[0] for r in span) - min(r[0] for r in span):.1f} '
                  f'dB, first two partials within {max(r[3] for r in span) - min(r[3] for r in span):.1f} dB')
    damped = [(rows[p, 80][2], p) for p in range(max(args.lo, 48), args.hi + 1) if p < mt.FIRST_UNDAMPED]
    if damped:
        worst = max(damped)
        print(f'0.1 s after the key is let go, from C3 up: at least {-worst[0]:.1f} dB down '
              f'(the least: {note_name(worst[1])})')
    folds = [rows[p, v][1] for p in range(args.lo, args.hi + 1) for v in (40, 60, 80, 100)]
    print(f'mono fold: worst {min(folds):.1f} dB, median {np.median(folds):.1f} dB')
    return 0


def note_name(p):
    return 'C C# D Eb E F F# G Ab A Bb B'.split()[p % 12] + str(p // 12 - 1)


class Pitches:
    """Pitch estimation on a mono signal: which keys a stretch of it holds
    that the stretch before it did not."""

    SIZE = 1 << 16

    def __init__(self, mono):
        self.y = mono
        self.f = np.fft.rfftfreq(self.SIZE, 1 / RATE)

    def spectrum(self, a, b):
        seg = self.y[max(0, a):max(0, b)]
        return np.abs(np.fft.rfft(seg * np.hanning(len(seg)), self.SIZE))

    def struck(self, c, seconds):
        """The magnitude spectrum that is new at frame c: the next `seconds`
        against the ones before."""
        gap, n = int(0.02 * RATE), int(seconds * RATE)
        return np.maximum(self.spectrum(c + gap, c + n) - self.spectrum(c - n, c - gap), 0)

    def partials(self, p):
        f0 = 440 * 2 ** ((p - 69) / 12)
        stretch = 3e-4 if f0 < 300 else 1e-4      # the strings' inharmonicity
        for h in range(1, 11):
            fh = h * f0 * math.sqrt(1 + stretch * h * h)
            if fh > 10000:
                break
            lo, hi = np.searchsorted(self.f, fh * 2 ** (-40 / 1200)), np.searchsorted(self.f, fh * 2 ** (40 / 1200)) + 1
            yield (f0 + 20) / (h * f0 + 320), lo, hi

    def estimate(self, spectrum, lo, hi, most):
        """Up to `most` pitches in [lo, hi], strongest first, as (pitch,
        salience); each found pitch's partials taken out before the next."""
        s = spectrum.copy()
        found = []
        for _ in range(most):
            best = max(((p, sum(w * s[a:b].max() for w, a, b in self.partials(p))) for p in range(lo, hi + 1)),
                       key=lambda x: x[1])
            if found and best[1] < 0.15 * found[0][1]:
                break
            found.append(best)
            for _, a, b in self.partials(best[0]):
                s[a:b] *= 0.1
        return found

    def highest(self, c, seconds):
        est = self.estimate(self.struck(c, seconds), 24, 100, 6)
        return max(p for p, v in est if v >= 0.3 * est[0][1])

    def lowest_bass(self, c):
        est = self.estimate(self.struck(c, 0.6), 24, 55, 3)
        return min(p for p, v in est if v >= 0.3 * est[0][1])


def voices(args):
    if not os.path.isfile(args.ogg):
        sys.exit(f'measure.py: {args.ogg}: no such file')
    if args.score:
        if not os.path.isfile(args.score):
            sys.exit(f'measure.py: {args.score}: no such file')
        import runpy
        import types
        other = types.SimpleNamespace(**runpy.run_path(args.score))
        perf = other.build()

        def sec(tick):
            return other.tick_to_seconds(perf.tempo, tick)
    else:
        perf = score.build()
        sec, _ = timing(perf)
    ears = Pitches(decode(args.ogg).mean(axis=1))
    shift = int(round(args.offset * RATE))
    # (start, end, pitch) of every key struck in one pass
    notes = [(n[0], n[1], n[2]) for n in perf.notes if n[0] < perf.loop_tick]
    moments = []
    for s in sorted({n[0] for n in notes}):
        held = [p for a, e, p in notes if a <= s + 30 < e]
        new = {p for a, e, p in notes if abs(a - s) <= 30}
        if held and (not moments or sec(s) - moments[-1][0] >= 0.04):
            top, bottom = max(held), min(held)
            moments.append((sec(s), top if top in new else None, bottom if bottom in new else None))
    heard, top, bottom = [], None, None
    agree = [0, 0, 0, 0]
    for i, (t, new_top, new_bottom) in enumerate(moments):
        c = int(t * RATE) + shift
        if t < 0.4:
            continue
        if new_top is not None:
            following = moments[i + 1][0] - t if i + 1 < len(moments) else 1.0
            top = ears.highest(c, min(0.3, max(0.12, following)))
            agree[0] += top == new_top
            agree[1] += 1
        if new_bottom is not None:
            bottom = ears.lowest_bass(c)
            agree[2] += bottom % 12 == new_bottom % 12
            agree[3] += 1
        if (new_top is not None or new_bottom is not None) and top is not None and bottom is not None:
            heard.append((t, top, bottom))
    print(f'highest key heard as the score has it at {agree[0]} of {agree[1]} onsets, '
          f'the bass (pitch class) at {agree[2]} of {agree[3]}')
    found = 0
    for (_, m0, b0), (t, m1, b1) in zip(heard, heard[1:]):
        i0, i1 = (m0 - b0) % 12, (m1 - b1) % 12
        if m0 != m1 and b0 % 12 != b1 % 12 and i0 == i1 and i0 in (0, 7):
            found += 1
            print(f'parallel {"fifths" if i0 == 7 else "octaves"} at {t:.2f} s: '
                  f'{note_name(m0)} over {note_name(b0)}, then {note_name(m1)} over {note_name(b1)}')
    print(f'{found} parallel fifths or octaves heard between the outer voices')
    return 0


# ---------------------------------------------------------------------------
# The sound as a whole: its spectrum, the hall, the touch, the stereo image


# The bands between which the spectrum may not step by more than STEP_DB.
SMOOTH_FROM, SMOOTH_TO, STEP_DB = 500.0, 8000.0, 3.0


def third_octaves(x, rate=RATE):
    """(centres, levels in dB against the whole) of a stretch, both
    channels summed."""
    import make_tune as mt
    centres, powers = mt.third_octave_powers(x, rate)
    return centres, 10 * np.log10(powers / powers.sum() + 1e-30)


def spectrum_step(centres, levels, lo=SMOOTH_FROM, hi=SMOOTH_TO):
    """The largest step between neighbouring third-octave bands from `lo`
    to `hi`: (dB, the lower band's centre)."""
    keep = [i for i, c in enumerate(centres) if lo / 1.01 <= c <= hi * 1.01]
    return max((abs(levels[j] - levels[i]), centres[i]) for i, j in zip(keep, keep[1:]))


def band_share_db(x, lo, hi, rate=RATE):
    """The energy from `lo` to `hi` Hz against the whole (dB), both
    channels summed."""
    x = np.asarray(x, dtype=np.float64).reshape(len(x), -1)
    power = (np.abs(np.fft.rfft(x, axis=0)) ** 2).sum(axis=1)
    f = np.fft.rfftfreq(len(x), 1 / rate)
    return 10 * math.log10(power[(f >= lo) & (f < hi)].sum() / power.sum() + 1e-30)


def centroid(x, rate=RATE):
    """The spectral centroid (Hz) of a stretch, both channels summed."""
    x = np.asarray(x, dtype=np.float64).reshape(len(x), -1)
    power = (np.abs(np.fft.rfft(x, axis=0)) ** 2).sum(axis=1)
    f = np.fft.rfftfreq(len(x), 1 / rate)
    return float((f * power).sum() / (power.sum() + 1e-30))


def hall_figures(response, rate=RATE, direct=0):
    """What a listener hears of a room from its stereo impulse response
    (the direct sound at frame `direct`, the room after it): the room's
    level under the direct sound (dB), the clarity C80 (the energy of the
    first 80 ms against the rest, dB), the decay time in octave bands
    (from the backward-integrated energy's fall from -5 to -25 dB, times
    three) and the correlation of the two channels after 80 ms."""
    from scipy.signal import butter, sosfiltfilt
    h = np.asarray(response, dtype=np.float64)[direct:]
    e_direct = float((h[0] ** 2).sum())
    room = h[1:]
    e80 = int(0.080 * rate)
    reverb_db = 10 * math.log10((room ** 2).sum() / e_direct)
    c80 = 10 * math.log10((h[:e80] ** 2).sum() / ((h[e80:] ** 2).sum() + 1e-30))
    late = h[e80:]
    corr = float((late[:, 0] * late[:, 1]).sum() / math.sqrt((late[:, 0] ** 2).sum() * (late[:, 1] ** 2).sum()))
    rt = {}
    for f0 in (125, 250, 500, 1000, 2000, 4000, 8000):
        sos = butter(3, [f0 / math.sqrt(2), min(f0 * math.sqrt(2), 0.45 * rate)], 'bandpass', fs=rate, output='sos')
        e = (sosfiltfilt(sos, room, axis=0) ** 2).sum(axis=1)
        curve = 10 * np.log10(np.cumsum(e[::-1])[::-1] / e.sum() + 1e-30)
        a, b = int(np.argmax(curve < -5)), int(np.argmax(curve < -25))
        rt[f0] = 3.0 * (b - a) / rate if b > a else float('nan')
    return dict(reverb_db=reverb_db, c80=c80, rt=rt, correlation=corr)


def repeated_strikes(notes, layers, sec, within=1.0):
    """Strikes of a key that replay the recording its last strike played
    (the same layer), less than `within` seconds after it:
    [(seconds, pitch)]."""
    out, last = [], {}
    for i in sorted(range(len(notes)), key=lambda i: notes[i].start):
        n = notes[i]
        t = sec(n.start)
        prev = last.get(n.pitch)
        if prev is not None and prev[1] == layers[i] and t - prev[0] < within:
            out.append((t, n.pitch))
        last[n.pitch] = (t, layers[i])
    return out


def spectrum(args):
    y = decode(args.ogg)
    centres, levels = third_octaves(y)
    print('third-octave bands (dB of the whole): ' + ', '.join(
        f'{c:.0f} {v:.1f}' for c, v in zip(centres, levels) if 250 <= c <= 16100))
    step, at = spectrum_step(centres, levels)
    print(f'largest step from {SMOOTH_FROM:.0f} Hz to {SMOOTH_TO:.0f} Hz: {step:.1f} dB above the {at:.0f} Hz band; '
          f'4-8 kHz {band_share_db(y, 4000, 8000):.1f} dB, 8-16 kHz {band_share_db(y, 8000, 16000):.1f} dB')
    worst = []
    w = int(args.window * RATE)
    for a in range(0, len(y) - w + 1, w // 2):
        c, lv = third_octaves(y[a:a + w])
        worst.append(spectrum_step(c, lv) + (a / RATE,))
    s, at, t = max(worst)
    print(f'in {args.window:.0f} s windows: the largest step {s:.1f} dB above {at:.0f} Hz at {t:.0f} s, '
          f'the median window\'s largest {np.median([x[0] for x in worst]):.1f} dB')
    return 1 if args.limit is not None and step > args.limit else 0


def hall_measure(args):
    import make_tune as mt
    n = int(mt.REVERB_SECONDS * RATE) + 1
    impulse = np.zeros((n, 2))
    impulse[0] = 1.0
    fig = hall_figures(mt.hall(impulse))
    print(f'the hall: {-fig["reverb_db"]:.1f} dB under the direct sound, C80 {fig["c80"]:+.1f} dB, '
          f'channels after 80 ms correlated {fig["correlation"]:.2f}; decay time '
          + ', '.join(f'{f} Hz {t:.2f} s' for f, t in fig['rt'].items()))
    if args.ogg:
        y = decode(args.ogg)
        l, r = y[:, 0] - y[:, 0].mean(), y[:, 1] - y[:, 1].mean()
        print(f'the file\'s channels correlated {float((l * r).sum() / math.sqrt((l * l).sum() * (r * r).sum())):.2f}')
    bad = not (-10.5 <= fig['reverb_db'] <= -7.5 and 6.0 <= fig['c80'] <= 10.0)
    return 1 if args.check and bad else 0


def overtone_ratio_db(seg, pitch, rate=RATE, size=1 << 15):
    """A note's brightness in a stretch: the energy at its partials 3 to 8
    against that at its first two (dB), both channels summed."""
    w = np.hanning(len(seg))
    size = max(size, len(seg))
    f = np.fft.rfftfreq(size, 1 / rate)
    power = (np.abs(np.fft.rfft(seg * w[:, None], size, axis=0)) ** 2).sum(axis=1)
    low = sum(power[b].sum() for b in partial_bands(pitch, f, (1, 2)))
    high = sum(power[b].sum() for b in partial_bands(pitch, f, range(3, 9)))
    return 10 * math.log10((high + 1e-30) / (low + 1e-30))


def melody_brightness(y, perf, sec, offset):
    """[(velocity, overtone ratio in dB)] of the melody's notes from B3 to
    F5 in the file, the 0.25 s after each is struck."""
    shift = int(round(offset * RATE))
    out = []
    for n in perf.notes:
        if n.voice != 'melody' or n.start >= perf.loop_tick or not 59 <= n.pitch <= 77:
            continue
        c = int(sec(n.start) * RATE) + shift + int(0.01 * RATE)
        if 0 <= c and c + RATE // 4 <= len(y):
            out.append((n.vel, overtone_ratio_db(y[c:c + RATE // 4], n.pitch)))
    return out


# A key struck loud (velocity 100) has at least this many times the
# spectral centroid of the same key struck soft (40), at the median of the
# keys `touch --samples` plays: its tone follows its touch.
TONE_SPREAD = 1.1


def touch(args):
    import make_tune as mt
    perf = score.build()
    sec, _ = timing(perf)
    if args.ogg:
        rows = melody_brightness(decode(args.ogg), perf, sec, args.offset)
        slope, _ = velocity_fit([v for v, _ in rows], [b for _, b in rows])
        soft = np.median([b for v, b in rows if v <= 62])
        loud = np.median([b for v, b in rows if v >= 75])
        print(f'the melody\'s overtones (partials 3-8 against 1-2), B3 to F5: {10 * slope:+.2f} dB for ten '
              f'velocity steps; struck softly (velocity 62 or less) {soft:+.1f} dB, loudly (75 or more) {loud:+.1f} dB')
    layers = mt.choose_layers(perf.notes, sec)
    for name, pick in (('melody', lambda n: n.voice == 'melody'), ('the rest', lambda n: n.voice != 'melody')):
        used = sorted(l for n, l in zip(perf.notes, layers) if pick(n))
        counts = {l: used.count(l) for l in sorted(set(used))}
        print(f'{name}: {len(used)} notes on layers ' + ' '.join(f'{l}:{c}' for l, c in counts.items()))
    same = repeated_strikes(perf.notes, layers, sec, within=mt.REPEAT_SECONDS)
    mel = [n for n in perf.notes if n.voice == 'melody']
    again = sum(1 for a, b in zip(mel, mel[1:]) if a.pitch == b.pitch)
    print(f'{again} repeated melody notes; strikes replaying the last strike\'s recording within '
          f'{mt.REPEAT_SECONDS:.0f} s: {len(same)}' + ''.join(f'  {note_name(p)} at {t:.2f} s' for t, p in same[:8]))
    if args.samples:
        mt.piano_samples.fetch_all()
        sampler = mt.Sampler()
        print('spectral centroid of a key\'s first half second, soft (velocity 40) and loud (100):')
        ratios = []
        for pitch in (43, 55, 62, 67, 74, 79):
            soft, loud = (centroid(sampler.voice(pitch, mt.velocity_layer(v), RATE // 2)) for v in (40, 100))
            ratios.append(loud / soft)
            print(f'  {note_name(pitch):4s} {soft:6.0f} Hz  {loud:6.0f} Hz  ({loud / soft:.2f} times)')
            sampler.forget()
        print(f'  median {np.median(ratios):.2f} times (at least {TONE_SPREAD:.2f} wanted)')
        if np.median(ratios) < TONE_SPREAD:
            return 1
    return 1 if same else 0


def image(args):
    """Where the melody stands: its body (first two partials) and its
    overtones (2-8 kHz) each as left against right (dB), per section."""
    y, perf, sec, bounds = read_tune(args.ogg)
    shift = int(round(args.offset * RATE))
    rows = {}
    f = np.fft.rfftfreq(RATE // 4, 1 / RATE)
    over = (f >= 2000) & (f < 8000)
    for n in perf.notes:
        if n.voice != 'melody' or n.start >= perf.loop_tick:
            continue
        c = int(sec(n.start) * RATE) + shift + int(0.01 * RATE)
        if c < 0 or c + RATE // 4 > len(y):
            continue
        seg = y[c:c + RATE // 4]
        el, er, _ = partial_energies(seg, n.pitch)
        power = np.abs(np.fft.rfft(seg * np.hanning(len(seg))[:, None], axis=0)) ** 2
        section = max((name for name in bounds if bounds[name][0] <= n.start), key=lambda name: bounds[name][0])
        rows.setdefault(section, []).append((10 * math.log10(el / er), 10 * math.log10(power[over, 0].sum() / power[over, 1].sum())))
    worst = 0.0
    for name in sorted(rows, key=lambda n: bounds[n][0]):
        body, tops = np.median([r[0] for r in rows[name]]), np.median([r[1] for r in rows[name]])
        worst = max(worst, abs(body - tops))
        print(f'{name:10s} body {body:+.1f} dB, overtones {tops:+.1f} dB (left over right), apart {abs(body - tops):.1f} dB')
    return 0


def main():
    ap = argparse.ArgumentParser(description='Measures the tune where a listener would hear its faults.')
    sub = ap.add_subparsers(dest='what', required=True)
    s = sub.add_parser('smear', help='how long the old harmony rings on at each change')
    s.add_argument('sections', nargs='*')
    s.add_argument('--dry', action='store_true', help='without the hall')
    s.add_argument('--limit', type=float, help='status 1 when a change rings on louder than this (dB)')
    l = sub.add_parser('levels', help='loudness by bar and section, spectrum, first sample, peak')
    l.add_argument('ogg')
    v = sub.add_parser('voices', help='the outer voices as heard, and parallels between them')
    v.add_argument('ogg')
    v.add_argument('--score', help='another version of score.py, for an older rendering')
    v.add_argument('--offset', type=float, default=FILE_OFFSET,
                   help='seconds before the loop point at which the file begins')
    n = sub.add_parser('notes', help='each melody note: its level against its velocity, its mono fold')
    n.add_argument('ogg')
    n.add_argument('--all', action='store_true', help='print every note, not only those that fold badly')
    n.add_argument('--alone', action='store_true',
                   help='also render each note from B3 to F5 alone (needs the piano samples; a minute or two)')
    d = sub.add_parser('loudness', help='loudness in LUFS by section and bar, the spectrum\'s centroid')
    d.add_argument('ogg')
    d.add_argument('--step', type=float, default=3.0, help='count the steps between neighbouring bars over this (LU)')
    for p in (n, d):
        p.add_argument('--offset', type=float, default=FILE_OFFSET,
                       help='seconds before the loop point at which the file begins')
    k = sub.add_parser('keys', help='the sampler key by key: loudness, mono fold, dampers')
    k.add_argument('--from', dest='lo', type=int, default=45, help='lowest key (MIDI), A2 unless given')
    k.add_argument('--to', dest='hi', type=int, default=89, help='highest key (MIDI), F6 unless given')
    sp = sub.add_parser('spectrum', help='third-octave bands, their largest step, the air')
    sp.add_argument('ogg')
    sp.add_argument('--window', type=float, default=20.0, help='also in windows of this many seconds')
    sp.add_argument('--limit', type=float, help='status 1 when the whole file steps by more than this (dB)')
    hl = sub.add_parser('hall', help="the hall's level, clarity, decay times and width")
    hl.add_argument('ogg', nargs='?', help="also the file's channel correlation")
    hl.add_argument('--check', action='store_true', help='status 1 unless 7.5-10.5 dB under, C80 +6 to +10 dB')
    tc = sub.add_parser('touch', help='the layers the notes take, repeated strikes, soft against loud tone')
    tc.add_argument('--samples', action='store_true', help='also the centroids of soft and loud keys')
    tc.add_argument('ogg', nargs='?', help="also the melody's brightness against its velocity in this file")
    tc.add_argument('--offset', type=float, default=FILE_OFFSET,
                    help='seconds before the loop point at which the file begins')
    im = sub.add_parser('image', help="the melody's body and overtones, left against right")
    im.add_argument('ogg')
    im.add_argument('--offset', type=float, default=FILE_OFFSET,
                    help='seconds before the loop point at which the file begins')
    args = ap.parse_args()
    return {'spectrum': spectrum, 'hall': hall_measure, 'touch': touch, 'image': image, 'smear': smear, 'levels': levels, 'voices': voices, 'notes': notes, 'loudness': loudness,
            'keys': keys}[args.what](args)


if __name__ == '__main__':
    sys.exit(main())
