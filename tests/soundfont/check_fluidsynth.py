#!/usr/bin/env python3
"""FluidSynth plays each fixture's faithful MIDI file through its own SoundFont and nothing else.

Usage: check_fluidsynth.py KORVANE_CLI FIXTURES_DIR SCRATCH_DIR
Fails when the pair cannot be made, when FluidSynth refuses the SoundFont, names a bank, program
or key it lacks (it says "not found"), or renders silence.
"""
import array
import pathlib
import subprocess
import sys
import wave

FIXTURES = ["arrow-flash.gym", "sonic1.vgm", "sor2.vgm"]


def rms_of(path):
    with wave.open(str(path)) as w:
        frames = array.array("h", w.readframes(w.getnframes()))
    return (sum(x * x for x in frames[::97]) / max(1, len(frames[::97]))) ** 0.5, len(frames) / 2 / w.getframerate()


def main():
    cli, fixtures, scratch = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    scratch.mkdir(parents=True, exist_ok=True)
    failed = False
    for name in FIXTURES:
        stem = pathlib.Path(name).stem
        mid, sf2, wav = scratch / f"{stem}.mid", scratch / f"{stem}.sf2", scratch / f"{stem}.wav"
        made = subprocess.run([cli, "-f", "-q", "--faithful", "-o", str(mid), "--soundfont", str(sf2),
                               str(fixtures / name)], capture_output=True, text=True)
        if made.returncode != 0:
            print(f"{name}: korvane-cli failed: {made.stderr}")
            failed = True
            continue
        played = subprocess.run(["fluidsynth", "-ni", "-F", str(wav), "-r", "44100", str(sf2), str(mid)],
                                capture_output=True, text=True, timeout=240)
        said = played.stdout + played.stderr
        level, seconds = rms_of(wav) if wav.exists() else (0, 0)
        problems = [line for line in said.splitlines() if "not found" in line or "error" in line.lower()]
        if played.returncode != 0 or problems or level < 100 or seconds < 10:
            print(f"{name}: fluidsynth {played.returncode}, level {level:.0f}, {seconds:.1f} s: {problems[:3]}")
            failed = True
        else:
            print(f"{name}: {seconds:.1f} s at RMS {level:.0f}, every bank, program and key found")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
