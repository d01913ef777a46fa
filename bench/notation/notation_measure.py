#!/usr/bin/env python3
"""How a notation program reads the faithful files: each log converted, imported by MuseScore 3
headless (QT_QPA_PLATFORM=offscreen mscore3 -o out.musicxml in.mid), and its MusicXML counted:
pitched notes whose duration is a whole number of 16ths, and notes under <time-modification>
(tuplets). Beside them, from the MIDI file itself: notes of no length, tempos outside 70-180 bpm,
time signatures whose denominator is above 8 (a tempo in beats: dotted quarters in 12/8).

Usage: bench/notation/notation_measure.py CLI [LOG ...] [-- CLI OPTIONS]
(default logs: the real ones of tests/fixtures; needs musescore3: apt-get install musescore3)."""

import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
REAL_LOGS = ["arrow-flash.gym", "genesis-song.vgz", "sor2.vgm", "sonic1.vgm", "city-lights.vgm",
             "sonic2-emerald-hill.vgm"]


def midi_tracks(path):
    """Every track's events as (tick, status, data...) or (tick, 'meta', type, bytes)."""
    data = open(path, "rb").read()
    tracks = []
    at = 14
    for _ in range(struct.unpack(">H", data[10:12])[0]):
        length = struct.unpack(">I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + length]
        at += 8 + length
        i = tick = status = 0
        events = []

        def number():
            nonlocal i
            value = 0
            while True:
                byte = body[i]
                i += 1
                value = value << 7 | byte & 0x7F
                if byte < 0x80:
                    return value

        while i < len(body):
            tick += number()
            if body[i] == 0xFF:
                kind = body[i + 1]
                i += 2
                size = number()
                events.append((tick, "meta", kind, body[i:i + size]))
                i += size
            elif body[i] in (0xF0, 0xF7):
                i += 1
                i += number()
            else:
                if body[i] & 0x80:
                    status = body[i]
                    i += 1
                size = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
                events.append((tick, status, *body[i:i + size]))
                i += size
        tracks.append(events)
    return tracks


def midi_figures(path):
    zero = tempos_out = wide_signatures = 0
    for events in midi_tracks(path):
        started = {}
        # The beat a tempo counts is the metronome's click (24 MIDI clocks a quarter note; 36,
        # the dotted quarter of 12/8), as the signature in force at its tick says.
        clicks = sorted((e[0], e[3][2]) for e in events if e[1] == "meta" and e[2] == 0x58)
        for event in events:
            if event[1] == "meta":
                if event[2] == 0x51:
                    clocks = ([c for tick, c in clicks if tick <= event[0]] or [24])[-1]
                    bpm = 60e6 / int.from_bytes(event[3], "big") * 24 / clocks
                    tempos_out += not 70 <= bpm <= 180
                elif event[2] == 0x58:
                    wide_signatures += 2 ** event[3][1] > 8
                continue
            kind, key = event[1] & 0xF0, (event[1] & 0x0F, event[2])
            if kind == 0x90 and event[3] > 0:
                started[key] = event[0]
            elif kind in (0x80, 0x90) and key in started:
                zero += started.pop(key) == event[0]
    return zero, tempos_out, wide_signatures


def notation_figures(musicxml):
    """Pitched notes, those a whole number of 16ths long, those in tuplets."""
    notes = on_sixteenths = tuplets = 0
    for part in ElementTree.parse(musicxml).getroot().iter("part"):
        divisions = 1
        for measure in part.iter("measure"):
            for element in measure:
                if element.tag == "attributes" and element.find("divisions") is not None:
                    divisions = int(element.find("divisions").text)
                if element.tag != "note" or element.find("pitch") is None or element.find("grace") is not None:
                    continue
                notes += 1
                duration = int(element.find("duration").text)
                on_sixteenths += duration * 4 % divisions == 0
                tuplets += element.find("time-modification") is not None
    return notes, on_sixteenths, tuplets


def command_line(argv, usage):
    """The converter, the logs (the real fixtures unless named) and the converter's options of
    `CLI [LOG ...] [-- CLI OPTIONS]`."""
    if len(argv) < 2:
        sys.exit(usage)
    options = []
    if "--" in argv:
        options = argv[argv.index("--") + 1:]
        argv = argv[:argv.index("--")]
    logs = argv[2:] or [os.path.join(ROOT, "tests", "fixtures", name) for name in REAL_LOGS]
    return os.path.abspath(argv[1]), logs, options


def main(argv):
    cli, logs, options = command_line(argv, __doc__)
    mscore = shutil.which("mscore3") or shutil.which("musescore3")
    if not mscore:
        sys.exit("needs MuseScore 3: apt-get install musescore3")
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    shares, tuplet_shares = [], []
    with tempfile.TemporaryDirectory() as work:
        print(f"{'log':28} {'notes':>7} {'on 16ths':>9} {'tuplets':>8} {'no length':>9} {'tempos out':>10} {'sig > 8':>7}")
        for log in logs:
            midi = os.path.join(work, os.path.basename(log) + ".mid")
            musicxml = os.path.join(work, os.path.basename(log) + ".musicxml")
            subprocess.run([cli, "--faithful", "-q", "-f", *options, "-o", midi, log], check=True)
            subprocess.run([mscore, "-o", musicxml, midi], env=environment, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            notes, on, tuplets = notation_figures(musicxml)
            zero, tempos_out, wide = midi_figures(midi)
            share = on / notes if notes else 1
            tuplet_share = tuplets / notes if notes else 0
            shares.append(share)
            tuplet_shares.append(tuplet_share)
            print(f"{os.path.basename(log):28} {notes:7} {100 * share:8.1f}% {100 * tuplet_share:7.1f}% "
                  f"{zero:9} {tempos_out:10} {wide:7}")
    print(f"median: {100 * statistics.median(shares):.1f}% on 16ths, {100 * statistics.median(tuplet_shares):.1f}% "
          f"in tuplets; lowest {100 * min(shares):.1f}%")


if __name__ == "__main__":
    main(sys.argv)
