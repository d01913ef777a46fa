"""Measures how a faithful MIDI file, rendered with FluidSynth, sounds beside the chips' own
rendering of its log (Game_Music_Emu). Run through bench/render/render_compare, which checks the
tools and owns the temporary folder.

For each log: the chroma correlation and the onset recall of the whole song, and for each of the
emulator's voices alone the spectral centroid of the chip beside that of the MIDI track(s)
playing it.
"""

import argparse
import concurrent.futures
import os
import re
import struct
import subprocess
import sys

import mido
import numpy as np

RATE = 44100

# Onsets and centroids: 2048-sample frames every 10 ms.
ONSET_FFT = 2048
ONSET_HOP = 441
# Chroma: 186 ms frames resolve a semitone from about 100 Hz, every 50 ms.
CHROMA_FFT = 8192
CHROMA_HOP = 2205
CHROMA_LOW_HZ = 65.0
CHROMA_HIGH_HZ = 4200.0
# A frame sounds when it is within this of its render's loudest frame.
SOUNDING_DB = 50.0
CENTROID_DB = 40.0
# A voice quieter than this (RMS of its loudest frame, full scale 1) is taken as silent.
SILENT_VOICE = 1e-4
ONSET_TOLERANCE_S = 0.050
# The least rise of the flux that is an onset, whatever the render: a held tone's flux, only
# rounding, is below 1, a note struck from silence some hundreds.
ONSET_FLOOR = 5.0
MAX_LAG_S = 3.0

# Which MIDI tracks play each of the emulator's voices. GME mixes the four PSG voices into one
# when the log has a YM2612, so that voice is all the PSG tracks together.
VOICE_TRACKS = {
    **{f"FM {n}": [f"FM {n}", f"FM {n} drums"] for n in range(1, 7)},  # a voice's drums are its own
    "PCM": ["DAC"] + [f"PCM {n}" for n in range(1, 7)],
    "PSG": ["PSG 1", "PSG 2", "PSG 3", "PSG noise"],
    "Square 1": ["PSG 1"],
    "Square 2": ["PSG 2"],
    "Square 3": ["PSG 3"],
    "Noise": ["PSG noise"],
}


# --- WAV --------------------------------------------------------------------------------------

def read_wav(path):
    """The file's samples mixed to mono, full scale 1. PCM 16/24/32-bit or 32-bit float."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    fmt = None
    pos = 12
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
            if fmt[0] == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE: the real format opens the sub-GUID
                fmt = (struct.unpack_from("<H", body, 24)[0],) + fmt[1:]
        elif tag == b"data":
            if fmt is None:
                raise ValueError(f"{path}: data before its format")
            return _samples(path, fmt, body)
        pos += 8 + size + (size & 1)
    raise ValueError(f"{path}: no data chunk")


def _samples(path, fmt, body):
    code, channels, rate, _, _, bits = fmt
    if rate != RATE:
        raise ValueError(f"{path}: {rate} Hz, not {RATE}")
    width = bits // 8
    body = body[:len(body) - len(body) % (width * channels)]
    if code == 3 and bits == 32:
        x = np.frombuffer(body, "<f4").astype(np.float64)
    elif code == 1 and bits == 16:
        x = np.frombuffer(body, "<i2") / 32768.0
    elif code == 1 and bits == 32:
        x = np.frombuffer(body, "<i4") / 2147483648.0
    elif code == 1 and bits == 24:
        b = np.frombuffer(body, np.uint8).reshape(-1, 3).astype(np.int32)
        x = ((b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)) << 8 >> 8) / 8388608.0
    else:
        raise ValueError(f"{path}: WAV format {code} at {bits} bits is not read here")
    return x.reshape(-1, channels).mean(axis=1)


# --- MIDI -------------------------------------------------------------------------------------

def track_names(midi_path):
    mid = mido.MidiFile(midi_path)
    names = []
    for track in mid.tracks:
        name = next((m.name for m in track if m.type == "track_name"), "")
        names.append(name)
    return names


def keep_tracks(midi_path, out_path, keep):
    """The file with only the conductor (track 1: its tempo) and the tracks named in keep."""
    mid = mido.MidiFile(midi_path)
    out = mido.MidiFile(type=mid.type, ticks_per_beat=mid.ticks_per_beat)
    for i, track in enumerate(mid.tracks):
        name = next((m.name for m in track if m.type == "track_name"), "")
        if i == 0 or name in keep:
            out.tracks.append(track)
    out.save(out_path)


# --- features ---------------------------------------------------------------------------------

def magnitudes(x, n_fft, hop):
    """|STFT| frame by frame (Hann window), a frame every hop samples from sample 0."""
    x = np.concatenate([np.zeros(n_fft // 2), x, np.zeros(n_fft // 2)])
    count = max(1, 1 + (len(x) - n_fft) // hop)
    window = np.hanning(n_fft)
    out = np.empty((count, n_fft // 2 + 1), np.float32)
    step = 1024
    for start in range(0, count, step):
        idx = np.arange(start, min(count, start + step))[:, None] * hop + np.arange(n_fft)[None, :]
        out[start:start + len(idx)] = np.abs(np.fft.rfft(x[idx] * window, axis=1))
    return out


def sounding(mag, db):
    """Frames whose energy is within db of the loudest frame."""
    energy = (mag.astype(np.float64) ** 2).sum(axis=1)
    peak = energy.max()
    if peak <= 0:
        return np.zeros(len(energy), bool)
    return energy >= peak * 10 ** (-db / 10)


def onset_envelope(mag):
    """Spectral flux of the log-compressed spectrum, after scaling the render to a common level."""
    scale = np.sqrt((mag.astype(np.float64) ** 2).sum(axis=1).mean()) or 1.0
    log_mag = np.log1p(1000.0 * mag / scale)
    flux = np.maximum(0.0, np.diff(log_mag, axis=0)).sum(axis=1)
    return np.concatenate([[0.0], flux])


def pick_onsets(flux, active):
    """Onset times in seconds: local maxima of the flux over +-30 ms that stand above its mean
    over the 100 ms before and 70 ms after by a tenth of the flux's 95th percentile (ONSET_FLOOR
    at least), 30 ms apart at least, in sounding frames only."""
    fps = RATE / ONSET_HOP
    n = len(flux)
    if n == 0:
        return np.array([])
    padded = np.concatenate([np.zeros(10), flux, np.zeros(10)])
    windows = np.lib.stride_tricks.sliding_window_view(padded, 21)
    local_max = windows[:, 7:14].max(axis=1)
    local_mean = windows[:, 0:18].mean(axis=1)
    delta = max(ONSET_FLOOR, 0.1 * (np.percentile(flux[active], 95) if active.any() else 0.0))
    candidates = np.nonzero((flux == local_max) & (flux >= local_mean + delta) & (flux > 0) & active)[0]
    onsets = []
    for c in candidates:
        if not onsets or c - onsets[-1] >= 3:
            onsets.append(c)
    return np.array(onsets) / fps


def match_count(reference, estimate, tolerance):
    """How many reference onsets have an estimate within tolerance, each estimate used once."""
    i = j = hits = 0
    while i < len(reference) and j < len(estimate):
        if abs(reference[i] - estimate[j]) <= tolerance:
            hits += 1
            i += 1
            j += 1
        elif estimate[j] < reference[i]:
            j += 1
        else:
            i += 1
    return hits


def chroma(x):
    mag = magnitudes(x, CHROMA_FFT, CHROMA_HOP).astype(np.float64)
    freqs = np.fft.rfftfreq(CHROMA_FFT, 1.0 / RATE)
    band = (freqs >= CHROMA_LOW_HZ) & (freqs <= CHROMA_HIGH_HZ)
    # Pitch class 0 is C: A4 (440 Hz) is 9 semitones above C4.
    pitch_class = (np.round(12 * np.log2(freqs[band] / 440.0)).astype(int) + 9) % 12
    weights = np.zeros((band.sum(), 12))
    weights[np.arange(band.sum()), pitch_class] = 1.0
    return mag[:, band] @ weights, sounding(mag, SOUNDING_DB)


def chroma_correlation(a, b):
    """Frame-wise cosine similarity of the two chromagrams, averaged over the frames where either
    render sounds, and the same of the chromagrams less each frame's mean (Pearson's
    correlation). Chroma is never negative, so even unrelated frames have a cosine well above 0:
    each figure also comes by chance, each chip frame paired with the MIDI frame half the song
    away. Returns {cosine, cosine_chance, pearson, pearson_chance, frames}."""
    ca, sa = chroma(a)
    cb, sb = chroma(b)
    n = min(len(ca), len(cb))
    ca, cb, frames = ca[:n], cb[:n], (sa[:n] | sb[:n])
    if not frames.any():
        nan = float("nan")
        return {"cosine": nan, "cosine_chance": nan, "pearson": nan, "pearson_chance": nan, "frames": 0}
    shifted = np.roll(cb, n // 2, axis=0)
    ma, mb, ms = (c - c.mean(axis=1, keepdims=True) for c in (ca, cb, shifted))
    return {"cosine": _mean_cosine(ca, cb, frames), "cosine_chance": _mean_cosine(ca, shifted, frames),
            "pearson": _mean_cosine(ma, mb, frames), "pearson_chance": _mean_cosine(ma, ms, frames),
            "frames": int(frames.sum())}


def _mean_cosine(ca, cb, frames):
    norm = np.linalg.norm(ca, axis=1) * np.linalg.norm(cb, axis=1)
    cos = np.where(norm > 0, (ca * cb).sum(axis=1) / np.maximum(norm, 1e-30), 0.0)
    return float(cos[frames].mean())


def loudest_rms(x):
    """RMS of the loudest 10 ms of x."""
    n = len(x) // ONSET_HOP * ONSET_HOP
    if n == 0:
        return 0.0
    return float(np.sqrt((x[:n].reshape(-1, ONSET_HOP) ** 2).mean(axis=1).max()))


def centroid(x, mag):
    """Mean spectral centroid in Hz over the frames within CENTROID_DB of the loudest; None for a
    silent render."""
    if loudest_rms(x) < SILENT_VOICE:
        return None
    freqs = np.fft.rfftfreq(ONSET_FFT, 1.0 / RATE)
    m = mag[sounding(mag, CENTROID_DB)].astype(np.float64)
    total = m.sum(axis=1)
    return float(((m @ freqs)[total > 0] / total[total > 0]).mean())


def align_lag(chip_flux, midi_flux):
    """Samples by which the MIDI render starts later than the chip's (negative: earlier), from
    the peak of the cross-correlation of the two onset envelopes within +-MAX_LAG_S."""
    a = chip_flux - chip_flux.mean()
    b = midi_flux - midi_flux.mean()
    n = len(a) + len(b)
    size = 1 << (n - 1).bit_length()
    xc = np.fft.irfft(np.fft.rfft(b, size) * np.conj(np.fft.rfft(a, size)), size)
    max_lag = int(MAX_LAG_S * RATE / ONSET_HOP)
    lags = np.concatenate([np.arange(0, max_lag + 1), np.arange(-max_lag, 0)])
    best = lags[np.argmax(xc[lags])]
    return int(best) * ONSET_HOP


def aligned(chip, midi, lag):
    if lag > 0:
        midi = midi[lag:]
    elif lag < 0:
        chip = chip[-lag:]
    n = min(len(chip), len(midi))
    return chip[:n], midi[:n]


def compare(chip, midi):
    """The figures of one pair of renders already aligned: chroma, onsets, centroids."""
    cm, mm = magnitudes(chip, ONSET_FFT, ONSET_HOP), magnitudes(midi, ONSET_FFT, ONSET_HOP)
    chip_on = pick_onsets(onset_envelope(cm), sounding(cm, SOUNDING_DB))
    midi_on = pick_onsets(onset_envelope(mm), sounding(mm, SOUNDING_DB))
    hits = match_count(chip_on, midi_on, ONSET_TOLERANCE_S)
    return {
        **chroma_correlation(chip, midi),
        "chip_onsets": len(chip_on),
        "midi_onsets": len(midi_on),
        "recall": hits / len(chip_on) if len(chip_on) else float("nan"),
        "precision": hits / len(midi_on) if len(midi_on) else float("nan"),
        "chip_centroid": centroid(chip, cm),
        "midi_centroid": centroid(midi, mm),
    }


# --- rendering --------------------------------------------------------------------------------

def run(cmd):
    """Runs cmd; returns its standard error, where the renderers put their warnings."""
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{os.path.basename(cmd[0])} failed ({result.returncode}): "
                           f"{result.stderr.strip()[-400:]}")
    return result.stderr


def run_all(jobs, count):
    with concurrent.futures.ThreadPoolExecutor(count) as pool:
        return [f.result() for f in [pool.submit(run, job) for job in jobs]]


def fluidsynth(args, midi, wav):
    return [args.fluidsynth, "-ni", "-F", wav, "-r", str(RATE), args.soundfont, midi]


STOPPED = re.compile(r"stopped at ([0-9.]+) s")


def render_all(log, work, args):
    """Every render one log needs: the chip's mix and each voice alone, then the MIDI file's mix
    and each voice's tracks. Returns the voices as (index, name, tracks), the tracks left out of
    the MIDI mix for voices the emulator leaves silent, and where the emulator stopped (None if it
    played the whole length)."""
    midi = os.path.join(work, "faithful.mid")
    subprocess.run([args.cli, "-q", "-f", "--faithful", "-o", midi, log], check=True)
    names = set(track_names(midi))
    listing = subprocess.run([args.gme_render, "--voices", log], stdout=subprocess.PIPE, text=True, check=True)
    voices = []
    for line in listing.stdout.splitlines():
        index, name = line.split(" ", 1)
        voices.append((int(index), name, [t for t in VOICE_TRACKS.get(name, []) if t in names]))

    chip_jobs = [[args.gme_render, log, os.path.join(work, "chip.wav")]]
    chip_jobs += [[args.gme_render, "--solo", str(i), log, os.path.join(work, f"chip-{i}.wav")] for i, _, _ in voices]
    stopped = STOPPED.search(run_all(chip_jobs, args.jobs)[0])

    # A voice the emulator does not play (DAC data gme_render cannot play out) would count against
    # the MIDI file in the mix for sounds the reference lacks: its tracks are left out of the mix.
    left_out = set()
    for i, _, tracks in voices:
        if tracks and loudest_rms(read_wav(os.path.join(work, f"chip-{i}.wav"))) < SILENT_VOICE:
            left_out.update(tracks)
    mix = midi
    if left_out:
        mix = os.path.join(work, "mix.mid")
        keep_tracks(midi, mix, names - left_out)
    midi_jobs = [fluidsynth(args, mix, os.path.join(work, "midi.wav"))]
    for i, _, tracks in voices:
        if tracks:
            part = os.path.join(work, f"midi-{i}.mid")
            keep_tracks(midi, part, set(tracks))
            midi_jobs.append(fluidsynth(args, part, os.path.join(work, f"midi-{i}.wav")))
    run_all(midi_jobs, args.jobs)
    return voices, sorted(left_out), float(stopped.group(1)) if stopped else None


def fmt(value, pattern):
    if value is None or (isinstance(value, float) and np.isnan(value)):
        return "-"
    return format(value, pattern)


def measure(log, work, args):
    voices, left_out, stopped = render_all(log, work, args)
    # Where the emulator stopped early only what it played is compared.
    limit = int(stopped * RATE) if stopped is not None else None
    chip = read_wav(os.path.join(work, "chip.wav"))[:limit]
    midi = read_wav(os.path.join(work, "midi.wav"))
    lag = align_lag(onset_envelope(magnitudes(chip, ONSET_FFT, ONSET_HOP)),
                    onset_envelope(magnitudes(midi, ONSET_FFT, ONSET_HOP)))
    whole = compare(*aligned(chip, midi, lag))

    print(f"== {log}")
    print(f"   alignment: MIDI render {1000.0 * lag / RATE:+.0f} ms against the chip's; "
          f"{len(chip) / RATE:.1f} s chip, {len(midi) / RATE:.1f} s MIDI")
    if stopped is not None:
        print(f"   caveat: the emulator stopped playing at {stopped:.1f} s: only that much is compared")
    if left_out:
        print(f"   caveat: left out of the MIDI mix, as the emulator plays no sound for them: {', '.join(left_out)}")
    print(f"   chroma correlation {fmt(whole['cosine'], '.3f')} (by chance {fmt(whole['cosine_chance'], '.3f')}), "
          f"centred {fmt(whole['pearson'], '.3f')} (by chance {fmt(whole['pearson_chance'], '.3f')}), "
          f"over {whole['frames']} frames of 50 ms")
    print(f"   onset recall {fmt(whole['recall'], '.1%')} of {whole['chip_onsets']} chip onsets, "
          f"precision {fmt(whole['precision'], '.1%')} of {whole['midi_onsets']} MIDI onsets")
    print(f"   {'voice':<7} {'MIDI tracks':<30} {'chip Hz':>8} {'MIDI Hz':>8} {'ratio':>6} {'chroma':>7} {'recall':>7}")
    for index, name, tracks in voices:
        chip_voice = read_wav(os.path.join(work, f"chip-{index}.wav"))[:limit]
        if tracks:
            v = compare(*aligned(chip_voice, read_wav(os.path.join(work, f"midi-{index}.wav")), lag))
        else:
            v = compare(chip_voice, np.zeros_like(chip_voice))
            v["midi_centroid"] = None
        if v["chip_centroid"] is None:
            if v["midi_centroid"] is None:
                continue
            v["cosine"] = v["recall"] = None
        ratio = (v["midi_centroid"] / v["chip_centroid"]
                 if v["chip_centroid"] and v["midi_centroid"] else None)
        print(f"   {name:<7} {', '.join(tracks) or '(none)':<30} {fmt(v['chip_centroid'], '8.0f'):>8} "
              f"{fmt(v['midi_centroid'], '8.0f'):>8} {fmt(ratio, '6.2f'):>6} {fmt(v['cosine'], '7.3f'):>7} "
              f"{fmt(v['recall'], '7.1%'):>7}")
    print()
    return whole


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--gme-render", required=True)
    parser.add_argument("--fluidsynth", required=True)
    parser.add_argument("--soundfont", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("logs", nargs="+")
    return measure_each(parser.parse_args(), measure)


def measure_each(args, measure):
    """Runs measure(log, work, args) on each of args.logs in a folder of its own under args.work,
    telling of a log it could not measure and going on; 1 if any was not measured."""
    failed = 0
    for i, log in enumerate(args.logs):
        work = os.path.join(args.work, str(i))
        os.makedirs(work)
        try:
            measure(log, work, args)
        except (RuntimeError, ValueError, OSError, subprocess.CalledProcessError) as err:
            print(f"== {log}\n   not measured: {err}\n")
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
