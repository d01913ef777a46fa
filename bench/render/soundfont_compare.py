"""Measures how a faithful MIDI file played through its own SoundFont (korvane-cli --soundfont)
sounds beside the chips' own rendering of its log (Game_Music_Emu), and the same file through
FluidR3_GM. Run through bench/render/soundfont_compare, which checks the tools.

For each log, the first 40 s of both renders, each aligned at its first onset: the median over
50 ms frames of the correlation of loudness-free log-mel spectra (48 mel bands, 40 Hz-12 kHz,
2048-sample frames, each frame's log spectrum less its own mean; frames where both sound), the
spectral centroid's ratio, the chroma similarity; and the SoundFont's size and the time to make
the pair on one processor. With --voices, the log-mel correlation of each of the emulator's voices
alone against its MIDI tracks alone (through the log's own SoundFont and through FluidR3), each
render cut where its mix's first onset is.
"""

import argparse
import os
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import render_compare as rc  # noqa: E402

RATE = rc.RATE
SECONDS = 40
MEL_FFT = 2048
MEL_HOP = RATE // 20  # 50 ms
MEL_BANDS = 48
MEL_LOW_HZ, MEL_HIGH_HZ = 40.0, 12000.0
ONSET_DB = 50.0  # the first 10 ms within this of the render's loudest is its first onset


def mel(hz):
    return 2595.0 * np.log10(1.0 + hz / 700.0)


def mel_filters():
    freqs = np.fft.rfftfreq(MEL_FFT, 1.0 / RATE)
    edges = 700.0 * (10 ** (np.linspace(mel(MEL_LOW_HZ), mel(MEL_HIGH_HZ), MEL_BANDS + 2) / 2595.0) - 1.0)
    bank = np.zeros((MEL_BANDS, len(freqs)))
    for b in range(MEL_BANDS):
        lo, mid, hi = edges[b], edges[b + 1], edges[b + 2]
        bank[b] = np.clip(np.minimum((freqs - lo) / (mid - lo), (hi - freqs) / (hi - mid)), 0, None)
    return bank


def first_onset(x):
    n = len(x) // rc.ONSET_HOP * rc.ONSET_HOP
    rms = np.sqrt((x[:n].reshape(-1, rc.ONSET_HOP) ** 2).mean(axis=1))
    if not len(rms) or rms.max() <= 0:
        return 0
    return int(np.argmax(rms >= rms.max() * 10 ** (-ONSET_DB / 20))) * rc.ONSET_HOP


def from_onset(x, first):
    return x[first:first + SECONDS * RATE]


def from_first_onset(x):
    return from_onset(x, first_onset(x))


def log_mel(x):
    mag = rc.magnitudes(x, MEL_FFT, MEL_HOP).astype(np.float64)
    energy = (mag ** 2) @ mel_filters().T
    return 10 * np.log10(energy + 1e-12), rc.sounding(mag, rc.SOUNDING_DB)


def mel_correlation(a, b):
    la, sa = log_mel(a)
    lb, sb = log_mel(b)
    n = min(len(la), len(lb))
    both = sa[:n] & sb[:n]
    if not both.any():
        return float("nan")
    ma = la[:n][both] - la[:n][both].mean(axis=1, keepdims=True)
    mb = lb[:n][both] - lb[:n][both].mean(axis=1, keepdims=True)
    norm = np.linalg.norm(ma, axis=1) * np.linalg.norm(mb, axis=1)
    return float(np.median((ma * mb).sum(axis=1) / np.maximum(norm, 1e-30)))


def figures(chip, midi):
    n = min(len(chip), len(midi))
    chip, midi = chip[:n], midi[:n]
    cm, mm = rc.magnitudes(chip, rc.ONSET_FFT, rc.ONSET_HOP), rc.magnitudes(midi, rc.ONSET_FFT, rc.ONSET_HOP)
    cc, mc = rc.centroid(chip, cm), rc.centroid(midi, mm)
    return {"mel": mel_correlation(chip, midi), "centroid": (mc / cc) if cc and mc else float("nan"),
            "chroma": rc.chroma_correlation(chip, midi)["pearson"]}


def fluidsynth(args, font, mid, wav):
    return [args.fluidsynth, "-ni", "-F", wav, "-r", str(RATE), font, mid]


def measure(log, work, args):
    name = os.path.splitext(os.path.basename(log))[0]
    mid, sf2 = os.path.join(work, name + ".mid"), os.path.join(work, name + ".sf2")
    start = time.monotonic()
    subprocess.run(["taskset", "-c", "0", args.cli, "-f", "-q", "--faithful", "-o", mid, "--soundfont", sf2, log],
                   check=True)
    made = time.monotonic() - start
    chip_wav, own_wav, gm_wav = (os.path.join(work, f"{name}-{k}.wav") for k in ("chip", "own", "gm"))
    subprocess.run([args.gme_render, "--seconds", str(SECONDS + 5), log, chip_wav], check=True,
                   stderr=subprocess.DEVNULL)
    for font, wav in ((sf2, own_wav), (args.soundfont, gm_wav)):
        subprocess.run(fluidsynth(args, font, mid, wav), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    chip_all, own_all, gm_all = (rc.read_wav(w) for w in (chip_wav, own_wav, gm_wav))
    chip = from_first_onset(chip_all)
    own = figures(chip, from_first_onset(own_all))
    gm = figures(chip, from_first_onset(gm_all))
    row = {"log": os.path.basename(log), "own": own, "gm": gm, "size": os.path.getsize(sf2), "seconds": made}
    if args.voices:
        onsets = {"chip": first_onset(chip_all), "own": first_onset(own_all), "gm": first_onset(gm_all)}
        row["voices"] = voice_figures(log, mid, sf2, name, onsets, work, args)
    return row


def voice_figures(log, mid, sf2, name, onsets, work, args):
    """[(voice name, log-mel own, log-mel FluidR3)] of each voice the MIDI file has tracks for."""
    names = set(rc.track_names(mid))
    listing = subprocess.run([args.gme_render, "--voices", log], stdout=subprocess.PIPE, text=True, check=True)
    jobs, voices = [], []
    for line in listing.stdout.splitlines():
        index, voice = line.split(" ", 1)
        tracks = {t for t in rc.VOICE_TRACKS.get(voice, []) if t in names}
        if not tracks or voice in ("Square 1", "Square 2", "Square 3", "Noise"):
            continue
        stem = os.path.join(work, f"{name}-{index}")
        rc.keep_tracks(mid, stem + ".mid", tracks)
        jobs.append([args.gme_render, "--solo", index, "--seconds", str(SECONDS + 5), log, stem + "-chip.wav"])
        for font, kind in ((sf2, "own"), (args.soundfont, "gm")):
            jobs.append(fluidsynth(args, font, stem + ".mid", f"{stem}-{kind}.wav"))
        voices.append((voice, stem))
    rc.run_all(jobs, 3)
    out = []
    for voice, stem in voices:
        chip = from_onset(rc.read_wav(stem + "-chip.wav"), onsets["chip"])
        own = from_onset(rc.read_wav(stem + "-own.wav"), onsets["own"])
        gm = from_onset(rc.read_wav(stem + "-gm.wav"), onsets["gm"])
        out.append((voice, mel_correlation(chip, own), mel_correlation(chip, gm)))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--gme-render", required=True)
    parser.add_argument("--fluidsynth", required=True)
    parser.add_argument("--soundfont", required=True, help="the General MIDI SoundFont to hold it against")
    parser.add_argument("--work", required=True)
    parser.add_argument("--voices", action="store_true", help="also each voice alone")
    parser.add_argument("logs", nargs="+")
    args = parser.parse_args()
    print(f"{'log':28} {'mel own':>8} {'mel GM':>7} {'goal':>5} {'centroid own':>12} {'GM':>5} "
          f"{'chroma own':>10} {'GM':>5} {'SF2 MiB':>8} {'made s':>7}")
    rows = []
    for log in args.logs:
        r = measure(log, args.work, args)
        rows.append(r)
        goal = min(0.9, r["gm"]["mel"] + 0.2)
        print(f"{r['log']:28} {r['own']['mel']:8.3f} {r['gm']['mel']:7.3f} {goal:5.2f} "
              f"{r['own']['centroid']:12.2f} {r['gm']['centroid']:5.2f} {r['own']['chroma']:10.3f} "
              f"{r['gm']['chroma']:5.3f} {r['size'] / 2**20:8.2f} {r['seconds']:7.2f}")
        for voice, own, gm in r.get("voices", []):
            print(f"  {voice:26} {own:8.3f} {gm:7.3f}")
    print(f"median log: mel {np.median([r['own']['mel'] for r in rows]):.3f} own, "
          f"{np.median([r['gm']['mel'] for r in rows]):.3f} FluidR3")


if __name__ == "__main__":
    main()
