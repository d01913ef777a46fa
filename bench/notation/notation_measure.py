#!/usr/bin/env python3
"""How a notation program reads the faithful files: each log converted, imported by MuseScore 3
headless (QT_QPA_PLATFORM=offscreen mscore3 -o out.musicxml in.mid), and its MusicXML counted:
pitched notes whose duration is a whole number of 16ths, and notes under <time-modification>
(tuplets). Beside them, from the MIDI file itself: notes of no length, tempos outside 70-180 bpm,
time signatures whose denominator is above 8 (a tempo in beats: dotted quarters in 12/8).

Then korvane's own score of each (--score, MusicXML), held against its MIDI file: whether MuseScore 3
opens it (converts it to PDF), measures whose notes and rests do not sum to their metre, parts not
named as the MIDI file's tracks, the loop's repeats (|: and :|, where the MIDI file marks a loop),
measures against the MIDI file's bars, pitched notes a whole number of 16ths long, how far
each MIDI onset lies from the nearest written one of its key in its part (grace notes at the note
they lead into), in 16ths: the mean and the largest; and the pages of MuseScore's PDF.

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


def midi_song(path):
    """Ticks a quarter, the tracks' names and onsets {key: [ticks]} (tracks with notes only, channel
    10's apart), the bars to the last track's end, and whether loop markers are there."""
    data = open(path, "rb").read()
    quarter = struct.unpack(">H", data[12:14])[0]
    named, meters, end, looped = [], [], 0, False
    for events in midi_tracks(path):
        name, onsets, drums = None, {}, True
        for event in events:
            end = max(end, event[0])
            if event[1] == "meta":
                if event[2] == 0x03 and name is None:
                    name = event[3].decode("latin-1")
                elif event[2] == 0x58:
                    meters.append((event[0], event[3][0], 2 ** event[3][1]))
                elif event[2] == 0x06 and event[3] in (b"loopStart", b"loopEnd"):
                    looped = True
                continue
            if event[1] & 0xF0 == 0x90 and event[3] > 0:
                onsets.setdefault(event[2], []).append(event[0])
                drums = drums and event[1] & 0x0F == 9
        if onsets:
            named.append((name or "", onsets, drums))
    meters.sort(key=lambda meter: meter[0])
    bars, at, meter = 0, 0, (0, 4, 4)
    while at < end:
        while meters and meters[0][0] <= at:
            meter = meters.pop(0)
        bar = meter[1] * 4 * quarter // meter[2]
        at = min(at + bar, meters[0][0]) if meters else at + bar
        bars += 1
    return quarter, named, bars, looped


def score_figures(musicxml, midi):
    """What the score keeps of the MIDI file: see the docstring."""
    quarter, tracks, bars, looped = midi_song(midi)
    root = ElementTree.parse(musicxml).getroot()
    names = [entry.findtext("part-name") for entry in root.iter("score-part")]
    misnamed = sum(a != b for a, b in zip(names, [name for name, _, _ in tracks])) + abs(len(names) - len(tracks))
    parts = root.findall("part")
    uneven = notes = on = 0
    moves = []
    forward = backward = False
    for index, part in enumerate(parts):
        divisions, beats, beat_type, at = 1, 4, 4, 0
        written, trills = {}, []
        drums = index < len(tracks) and tracks[index][2]
        measures = part.findall("measure")
        for measure in measures:
            length = 0
            graces = []
            for element in measure:
                if element.tag == "attributes":
                    divisions = int(element.findtext("divisions", divisions))
                    if element.find("time") is not None:
                        beats = int(element.find("time").findtext("beats"))
                        beat_type = int(element.find("time").findtext("beat-type"))
                elif element.tag == "barline" and element.find("repeat") is not None:
                    direction = element.find("repeat").get("direction")
                    forward = forward or direction == "forward"
                    backward = backward or direction == "backward"
                elif element.tag == "note":
                    step = element.find("pitch")
                    if element.find("grace") is not None:
                        graces.append(element)
                        continue
                    if element.find("chord") is None:
                        onset = at + length
                        length += int(element.findtext("duration"))
                    tied_in = any(tie.get("type") == "stop" for tie in element.findall("tie"))
                    if step is not None and not tied_in:
                        notes += 1
                        on += int(element.findtext("duration")) * 4 % divisions == 0
                    if element.find("rest") is None and not tied_in:
                        for struck in graces + [element]:
                            # A drum's kind is its line: two keys of one kind struck together are one note.
                            key = "drum" if drums else key_of(struck)
                            written.setdefault(key, []).append(onset * quarter / divisions)
                        if element.find("notations/ornaments/trill-mark") is not None:
                            trills.append((onset * quarter / divisions, (onset + int(element.findtext("duration")))
                                           * quarter / divisions, key_of(element)))
                    graces = []
            if measure.get("implicit") != "yes" and length != beats * 4 * divisions // beat_type:
                uneven += 1
            at += length
        if index < len(tracks):
            grid = quarter / 4
            for key, ticks in tracks[index][1].items():
                places = written.get("drum" if drums else key, [])
                for tick in ticks:
                    # The notes of a trill sound within it (from half a 16th before its rounded
                    # start), the mark standing for them.
                    if any(start - grid / 2 <= tick < end and abs(key - trilled) <= 2 for start, end, trilled in trills):
                        moves.append(0)
                    else:
                        moves.append(min((abs(tick - place) for place in places), default=float("inf")) / grid)
    measures = len(parts[0].findall("measure")) if parts else 0
    # Chords, not their notes: an arpeggio's first note carries no <chord/>.
    folded = (sum(1 for _ in root.iter("grace")),
              sum(1 for note in root.iter("note") if note.find("notations/arpeggiate") is not None
                  and note.find("chord") is None),
              sum(1 for _ in root.iter("trill-mark")))
    return {"misnamed": misnamed, "uneven": uneven, "repeats": (forward and backward) == looped, "measures": measures,
            "bars": bars, "notes": notes, "on": on, "moves": moves,
            "folded": folded}


def key_of(note):
    """The MIDI key a written note stands for: its pitch, or its drum's instrument (midi-unpitched - 1)."""
    pitch = note.find("pitch")
    if pitch is not None:
        steps = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
        return (int(pitch.findtext("octave")) + 1) * 12 + steps[pitch.findtext("step")] + int(pitch.findtext("alter", 0))
    return int(note.find("instrument").get("id").rsplit("-I", 1)[1]) - 1


def pages_of(pdf):
    """The PDF's page count, as pdfinfo (poppler-utils) reads it; '?' without it or the PDF."""
    if not shutil.which("pdfinfo") or not os.path.exists(pdf):
        return "?"
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    return next((line.split()[1] for line in info.splitlines() if line.startswith("Pages:")), "?")


def measure_scores(cli, logs, options, mscore, environment, work):
    print()
    print(f"{'score of':28} {'opens':>5} {'uneven':>6} {'misnamed':>8} {'repeats':>7} {'measures':>9} {'bars':>5} "
          f"{'on 16ths':>9} {'mean move':>9} {'most':>5} {'graces, arpeggios, trills':>26} {'pages':>5}")
    shares, all_moves = [], []
    for log in logs:
        midi = os.path.join(work, os.path.basename(log) + ".score.mid")
        score = os.path.join(work, os.path.basename(log) + ".score.musicxml")
        pdf = os.path.join(work, os.path.basename(log) + ".pdf")
        subprocess.run([cli, "--faithful", "-q", "-f", *options, "-o", midi, "--score", score, log], check=True)
        opened = subprocess.run([mscore, "-o", pdf, score], env=environment, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL).returncode == 0 and os.path.getsize(pdf) > 0
        f = score_figures(score, midi)
        share = f["on"] / f["notes"] if f["notes"] else 1
        shares.append(share)
        all_moves += f["moves"]
        mean = statistics.mean(f["moves"]) if f["moves"] else 0
        print(f"{os.path.basename(log):28} {'yes' if opened else 'NO':>5} {f['uneven']:6} {f['misnamed']:8} "
              f"{'right' if f['repeats'] else 'WRONG':>7} {f['measures']:9} {f['bars']:5} {100 * share:8.1f}% "
              f"{mean:9.3f} {max(f['moves'], default=0):5.2f} {'%d, %d, %d' % f['folded']:>26} {pages_of(pdf):>5}")
    print(f"scores: median {100 * statistics.median(shares):.1f}% of pitched notes on 16ths, lowest "
          f"{100 * min(shares):.1f}%; onsets moved {statistics.mean(all_moves):.3f} 16ths on average, at most "
          f"{max(all_moves):.2f}")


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
        measure_scores(cli, logs, options, mscore, environment, work)


if __name__ == "__main__":
    main(sys.argv)
