"""Measures whether each FM note of a faithful MIDI file is written at the pitch the chip sounds.
Run through bench/render/pitch_check, which checks the tools and owns the temporary folder.

For each log: each FM voice rendered alone with Game_Music_Emu; every note of its melodic track
lasting 90 ms or more with no other note of that voice (melodic or drum) overlapping it; in the
middle half of the note, YIN (de Cheveigne and Kawahara, 2002) frame by frame. A note whose
frames mostly dip under the threshold has a clear pitch: the median of those frames' pitches is
its fundamental, a hit when within a semitone of the written note (with the bend in effect at
the note's middle). The rest are left out, and counted.
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys

import mido
import numpy as np

from render_compare import RATE, STOPPED, measure_each, read_wav, run

MIN_NOTE_S = 0.090
YIN_THRESHOLD = 0.15
YIN_WINDOW = 1024        # samples integrated per frame: 23 ms
YIN_MAX_LAG = 1600       # the lowest pitch looked for: 27.6 Hz
YIN_MIN_LAG = 10         # the highest: 4.4 kHz
FRAME_HOP_S = 0.005
SILENT_FRAME = 1e-4      # RMS, full scale 1
HIT_CENTS = 100.0
# GME's VGM clock runs about 2 parts in 4,096 slow: the render's time is fitted to the log's
# key-ons, its rate within +-8 parts in 4,096 and its start within +-40 ms.
FIT_RATES = 1.0 + np.linspace(-8, 8, 321) / 4096
FIT_HOP_S = 0.002
FIT_SHIFT_S = 0.040


# --- the written notes ------------------------------------------------------------------------

def tempo_seconds(mid):
    """A function from ticks to seconds by the file's tempo changes, on any track."""
    changes = []
    for track in mid.tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type == "set_tempo":
                changes.append((tick, msg.tempo))
    changes.sort()
    ticks, seconds, tempo, last = [0], [0.0], 500000, 0
    for tick, new in changes:
        seconds.append(seconds[-1] + (tick - last) * tempo / 1e6 / mid.ticks_per_beat)
        ticks.append(tick)
        tempo, last = new, tick
    ticks, seconds = np.array(ticks), np.array(seconds)
    tempos = [500000] + [t for _, t in changes]

    def at(tick):
        i = np.searchsorted(ticks, tick, side="right") - 1
        return seconds[i] + (tick - ticks[i]) * tempos[i] / 1e6 / mid.ticks_per_beat
    return at


def voice_notes(midi_path):
    """{voice 0-5: (melodic notes, every note's span)}, a melodic note as (start s, end s, cents
    written), a span as (start s, end s)."""
    mid = mido.MidiFile(midi_path)
    seconds = tempo_seconds(mid)
    voices = {}
    for track in mid.tracks:
        name = next((m.name for m in track if m.type == "track_name"), "")
        parts = name.split()
        if len(parts) < 2 or parts[0] != "FM" or not parts[1].isdigit():
            continue
        voice = int(parts[1]) - 1
        melodic = len(parts) == 2
        notes, spans = voices.setdefault(voice, ([], []))
        tick, bend, bend_range, rpn, open_notes = 0, 0, 2.0, [127, 127], {}
        bends = []  # (tick, semitones)
        for msg in track:
            tick += msg.time
            if msg.type == "control_change":
                if msg.control in (101, 100):
                    rpn[101 - msg.control] = msg.value
                elif msg.control == 6 and rpn == [0, 0]:
                    bend_range = float(msg.value)
            elif msg.type == "pitchwheel":
                bend = msg.pitch * bend_range / 8192
                bends.append((tick, bend))
            elif msg.type == "note_on" and msg.velocity > 0:
                open_notes[msg.note] = tick
            elif msg.type in ("note_off", "note_on") and msg.note in open_notes:
                start = open_notes.pop(msg.note)
                spans.append((seconds(start), seconds(tick)))
                if melodic:
                    middle = (start + tick) / 2
                    at = [b for t, b in bends if t <= middle]
                    notes.append((seconds(start), seconds(tick), 100.0 * msg.note + 100.0 * (at[-1] if at else 0.0)))
    return voices


def alone(notes, spans):
    """The notes long enough and overlapped by no other note of their voice."""
    starts = np.array(sorted(s for s, _ in spans))
    ends = np.array([e for _, e in sorted(spans)])
    kept = []
    for start, end, cents in notes:
        if end - start < MIN_NOTE_S:
            continue
        overlapping = np.sum((starts < end) & (ends > start))
        if overlapping == 1:
            kept.append((start, end, cents))
    return kept


# --- the render's time ------------------------------------------------------------------------

def onset_strength(x):
    """How much the render rises at each step of FIT_HOP_S: its level over 10 ms against the 10 ms
    before, in dB, less 3 dB of a held tone's ripple, up to 10 dB (a note struck from silence
    counts no more than one struck over another's tail)."""
    hop = int(FIT_HOP_S * RATE)
    n = len(x) // hop
    energy = (x[:n * hop].reshape(n, hop) ** 2).mean(axis=1)
    span = 5
    smooth = np.convolve(energy, np.ones(span) / span)[:n]  # the 10 ms up to each step
    level = 10 * np.log10(smooth + 1e-9)
    rise = np.zeros(n)
    rise[span:] = level[span:] - level[:-span]
    rise = np.clip(rise - 3.0, 0.0, 10.0)
    return np.maximum(rise, np.maximum(np.roll(rise, 1), np.roll(rise, -1)))


def fit_time(renders, starts):
    """(rate, shift): a note-on at t seconds of the log sounds at rate x t + shift in the render,
    as best lines up the key-ons with the rises of the voices' renders."""
    strengths = [onset_strength(x) for x in renders]
    hop = int(FIT_HOP_S * RATE) / RATE
    shifts = np.arange(-int(FIT_SHIFT_S / hop), int(FIT_SHIFT_S / hop) + 1)
    best = (-1.0, 1.0, 0.0)
    for rate in FIT_RATES:
        score = np.zeros(len(shifts))
        for strength, times in zip(strengths, starts):
            if not len(times):
                continue
            base = np.round(np.asarray(times) * rate / hop).astype(int)
            idx = base[:, None] + shifts[None, :]
            valid = (idx >= 0) & (idx < len(strength))
            score += np.where(valid, strength[np.clip(idx, 0, len(strength) - 1)], 0.0).sum(axis=0)
        k = int(np.argmax(score))
        if score[k] > best[0]:
            best = (score[k], rate, shifts[k] * hop)
    return best[1], best[2]


# --- pitch ------------------------------------------------------------------------------------

def yin(frame):
    """(dip, Hz) of one frame of YIN_WINDOW + YIN_MAX_LAG samples: the cumulative-mean-normalised
    difference's first dip under the threshold (or its least, where none is), interpolated."""
    w, lags = YIN_WINDOW, YIN_MAX_LAG
    size = 1 << (w + lags).bit_length()
    spectrum = np.fft.rfft(frame, size)
    head = np.fft.rfft(frame[:w], size)
    correlation = np.fft.irfft(np.conj(head) * spectrum, size)[:lags + 1]
    squares = np.concatenate([[0.0], np.cumsum(frame ** 2)])
    energy = squares[w:w + lags + 1] - squares[:lags + 1]
    d = squares[w] + energy - 2 * correlation
    d[0] = 0.0
    cumulative = np.cumsum(d[1:])
    normalised = np.ones(lags + 1)
    normalised[1:] = d[1:] * np.arange(1, lags + 1) / np.maximum(cumulative, 1e-20)
    below = np.nonzero(normalised[YIN_MIN_LAG:lags] < YIN_THRESHOLD)[0]
    if len(below):
        tau = below[0] + YIN_MIN_LAG
        while tau + 1 < lags and normalised[tau + 1] < normalised[tau]:
            tau += 1
    else:
        tau = int(np.argmin(normalised[YIN_MIN_LAG:lags])) + YIN_MIN_LAG
    a, b, c = normalised[tau - 1], normalised[tau], normalised[tau + 1]
    denominator = a - 2 * b + c
    shift = 0.5 * (a - c) / denominator if denominator > 0 else 0.0
    return float(b), RATE / (tau + shift)


def note_pitch(x, start, end):
    """The fundamental (Hz) of the render between start and end seconds, or None where it is not
    clear: most frames of the middle half must dip under the threshold."""
    length = YIN_WINDOW + YIN_MAX_LAG
    dips, pitches = [], []
    for centre in np.arange(start + (end - start) / 4, end - (end - start) / 4 + 1e-9, FRAME_HOP_S):
        first = int(centre * RATE) - YIN_WINDOW // 2
        frame = x[max(0, first):first + length]
        if len(frame) < length:
            continue
        if np.sqrt(np.mean(frame[:YIN_WINDOW] ** 2)) < SILENT_FRAME:
            dips.append(1.0)
            continue
        dip, hz = yin(frame)
        dips.append(dip)
        if dip < YIN_THRESHOLD:
            pitches.append(hz)
    if not dips or len(pitches) * 2 <= len(dips):
        return None
    return float(np.median(pitches))


# --- one log ----------------------------------------------------------------------------------

def measure(log, work, args):
    midi = os.path.join(work, "faithful.mid")
    subprocess.run([args.cli, "-q", "-f", "--faithful", "-o", midi, log], check=True)
    voices = voice_notes(midi)
    fm = sorted(v for v in voices if voices[v][0])
    jobs = [[args.gme_render, "--solo", str(v), log, os.path.join(work, f"fm-{v}.wav")] for v in fm]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        warnings = list(pool.map(run, jobs))
    # Where the emulator stops early (a command it does not know), the notes after are not heard.
    stops = [float(m.group(1)) for m in (STOPPED.search(w) for w in warnings) if m]
    stopped = min(stops) if stops else None
    renders = {v: read_wav(os.path.join(work, f"fm-{v}.wav")) for v in fm}
    rate, shift = fit_time([renders[v] for v in fm], [[s for s, _, _ in voices[v][0]] for v in fm])

    total = judged = hits = 0
    misses = {}  # (voice, semitones off) -> count
    per_voice = []
    for v in fm:
        notes, spans = voices[v]
        kept = [n for n in alone(notes, spans) if stopped is None or n[1] * rate + shift < stopped]
        voice_judged = voice_hits = 0
        for start, end, cents in kept:
            hz = note_pitch(renders[v], start * rate + shift, end * rate + shift)
            if hz is None:
                continue
            voice_judged += 1
            heard = 6900.0 + 1200.0 * np.log2(hz / 440.0)
            if abs(heard - cents) <= HIT_CENTS:
                voice_hits += 1
            else:
                key = (v + 1, int(np.round((heard - cents) / 100.0)))
                misses[key] = misses.get(key, 0) + 1
        total += len(kept)
        judged += voice_judged
        hits += voice_hits
        per_voice.append((v + 1, len(kept), voice_judged, voice_hits))

    print(f"== {log}")
    print(f"   render time = log time x {rate:.6f} {shift * 1000:+.0f} ms")
    if stopped is not None:
        print(f"   caveat: the emulator stopped playing at {stopped:.1f} s: only the notes before are heard")
    share = hits / judged if judged else float("nan")
    left = total - judged
    print(f"   {hits} of {judged} notes within a semitone ({share:.1%}); "
          f"{left} of {total} left out as unclear ({left / total if total else 0:.0%})")
    for voice, kept, voice_judged, voice_hits in per_voice:
        print(f"   FM {voice}: {voice_hits}/{voice_judged} of {kept}")
    if misses:
        worst = sorted(misses.items(), key=lambda item: -item[1])[:8]
        print("   misses (voice, semitones heard above written: count): " +
              ", ".join(f"FM {v} {off:+d}: {n}" for (v, off), n in worst))
    print()
    return share, judged, total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--gme-render", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("logs", nargs="+")
    return measure_each(parser.parse_args(), measure)


if __name__ == "__main__":
    sys.exit(main())
