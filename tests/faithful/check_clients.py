#!/usr/bin/env python3
"""Hands every NAME.mid in a folder to a real MIDI client and checks it takes the file whole.

  check_clients.py mido FOLDER            mido parses it strictly, and it lasts as long as the log
  check_clients.py timidity FOLDER        TiMidity++ renders it to at least the log's length
  check_clients.py fluidsynth FOLDER SF2  FluidSynth renders it to at least the log's length
"""
import glob
import os
import subprocess
import sys
import tempfile
import wave

# A synthesizer renders the release of the last notes past the end; more than this is wrong.
LONGEST_TAIL = 10.0


def rendered_seconds(path):
    with wave.open(path) as audio:
        return audio.getnframes() / audio.getframerate()


def check(kind, midi, seconds, extra):
    if kind == "mido":
        import mido
        parsed = mido.MidiFile(midi)  # strict: bad data bytes and lengths raise
        if parsed.type != 1:
            return "format %d, not 1" % parsed.type
        if abs(parsed.length - seconds) > 0.05:
            return "lasts %.2f s, the log %.2f s" % (parsed.length, seconds)
        return None
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "out.wav")
        if kind == "timidity":
            command = ["timidity", "-c", "/etc/timidity/fluidr3_gm.cfg", "-Ow", "-s", "22050", "-o", out, midi]
        else:
            command = ["fluidsynth", "-ni", "-q", "-r", "22050", "-F", out, extra, midi]
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        if run.returncode != 0 or not os.path.exists(out):
            return "%s failed: %s" % (kind, run.stdout.decode(errors="replace")[-500:])
        length = rendered_seconds(out)
    if not seconds - 0.1 <= length <= seconds + LONGEST_TAIL:
        return "rendered %.2f s, the log lasts %.2f s" % (length, seconds)
    return None


def main():
    kind, folder = sys.argv[1], sys.argv[2]
    extra = sys.argv[3] if len(sys.argv) > 3 else None
    files = sorted(glob.glob(os.path.join(folder, "*.mid")))
    if not files:
        print("no files in", folder)
        return 1
    failed = 0
    for midi in files:
        with open(midi[:-4] + ".seconds") as f:
            seconds = float(f.read())
        problem = check(kind, midi, seconds, extra)
        print("%s: %s" % (os.path.basename(midi), problem or "ok"))
        failed += problem is not None
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
