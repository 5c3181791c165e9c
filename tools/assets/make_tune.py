#!/usr/bin/python3
"""Renders the piano arrangement to a seamlessly looping Ogg Vorbis file.

  make_tune.py OUT.ogg [--work DIR]

1. score.py writes the arrangement as a MIDI file.
2. FluidSynth renders it offline with the MuseScore General soundfont (MIT)
   to 32-bit float samples, past the loop point until the last chord dies.
3. Everything after the loop point (the final chord ringing on, and the
   reverb) is folded back onto the start, so the end flows into the
   beginning; the file is cut at exactly the loop length in samples.
4. Peak normalised to -1 dBFS, dithered to 16 bits with a seeded generator,
   encoded by oggenc at quality 5 with a fixed stream serial.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

import score

RATE = 44100
SOUNDFONT = '/usr/share/sounds/sf3/MuseScore_General_Lite.sf3'
SERIAL = 1818
PEAK_DBFS = -1.0
RING_SECONDS = 9.0   # how long the final chord is left to ring past the loop point


def render(midi_path, raw_path):
    cmd = ['fluidsynth', '-n', '-i', '-q',
           '-r', str(RATE), '-g', '0.6',
           '-o', 'synth.chorus.active=0',
           '-o', 'synth.reverb.active=1',
           '-o', 'synth.reverb.room-size=0.62',
           '-o', 'synth.reverb.damp=0.35',
           '-o', 'synth.reverb.width=0.9',
           '-o', 'synth.reverb.level=0.55',
           '-o', 'synth.polyphony=256',
           '-o', 'synth.cpu-cores=1',
           '-T', 'raw', '-O', 'float', '-E', 'little',
           '-F', raw_path, SOUNDFONT, midi_path]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return np.fromfile(raw_path, dtype='<f4').reshape(-1, 2).astype(np.float64)


def fold(x, loop_frames, fade_at, fade_len):
    """The loop: the samples from the loop point on are added to the start.
    The ringing chord is damped, as a pianist's pedal change would, at
    fade_at seconds into the loop (over fade_len seconds)."""
    out = x[:loop_frames].copy()
    tail = x[loop_frames:]
    n = min(len(tail), loop_frames)
    t = np.arange(n) / RATE
    w = np.clip((fade_at + fade_len - t) / fade_len, 0.0, 1.0)
    w = 0.5 - 0.5 * np.cos(np.pi * w)
    out[:n] += tail[:n] * w[:, None]
    return out


def to_int16(x, seed=1818):
    rng = np.random.default_rng(seed)
    tpdf = rng.random(x.shape) - rng.random(x.shape)
    return np.clip(np.round(x * 32767.0 + tpdf), -32768, 32767).astype('<i2')


def write_wav(path, samples):
    with wave.open(path, 'wb') as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(samples.tobytes())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('out')
    ap.add_argument('--work', help='keep the MIDI and WAV files here')
    args = ap.parse_args()
    if not os.path.exists(SOUNDFONT):
        sys.exit(f'{SOUNDFONT} is missing: install musescore-general-soundfont-small')

    perf = score.build()
    spe = perf.tempo[-1][1]
    release_tick = perf.loop_tick + int(RING_SECONDS / spe * score.EIGHTH)
    loop_seconds = score.tick_to_seconds(perf.tempo, perf.loop_tick)
    loop_frames = int(round(loop_seconds * RATE))
    # the pedal changes for the second bar of the introduction
    fade_at = score.tick_to_seconds(perf.tempo, score.BAR) - 0.05

    work = args.work or tempfile.mkdtemp(prefix='snowscene-tune-')
    os.makedirs(work, exist_ok=True)
    midi = os.path.join(work, 'silent-night.mid')
    with open(midi, 'wb') as f:
        f.write(score.midi_bytes(perf, release_tick))
    x = render(midi, os.path.join(work, 'render.f32'))
    if len(x) < loop_frames:
        sys.exit(f'render too short: {len(x)} < {loop_frames} frames')
    # FluidSynth may start a few samples late or early; what it rendered
    # before the first note is silence and stays part of the loop.
    y = fold(x, loop_frames, fade_at, 0.35)
    y *= 10 ** (PEAK_DBFS / 20.0) / np.max(np.abs(y))
    pcm = to_int16(y)
    wav = os.path.join(work, 'silent-night.wav')
    write_wav(wav, pcm)
    subprocess.run(['oggenc', '-Q', '-q', '5', '--serial', str(SERIAL),
                    '-a', 'Quillmere', '-t', 'Silent night (piano)',
                    '-c', 'COMPOSER=Franz Xaver Gruber',
                    '-o', args.out, wav], check=True)
    print(f'tune: {loop_frames} frames ({loop_frames / RATE:.3f} s) loop, rendered {len(x)} frames')
    if not args.work:
        for name in os.listdir(work):
            os.remove(os.path.join(work, name))
        os.rmdir(work)


if __name__ == '__main__':
    main()
