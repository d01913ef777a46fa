#!/usr/bin/env python3
"""How well the faithful files' tempo maps hold their notes: each log converted, and of every
note-on of its MIDI file, the share within a frame (1/60 s, 1/50 s for a 50 Hz VGM) of a 16th of
the map, counted from the bar lines its time signatures set (12/8's 8ths and its triplets are
16ths too). Beside it, the same for the same map with every beat 7% longer, from the same bar
lines: what a grid that fine catches by chance, so that the margin is what the map is worth.

Usage: bench/notation/grid_measure.py CLI [LOG ...] [-- CLI OPTIONS]
(default logs: the real ones of tests/fixtures)."""

import bisect
import gzip
import os
import statistics
import struct
import subprocess
import sys
import tempfile

from notation_measure import command_line, midi_tracks

SIXTEENTH = 120  # ticks: the faithful files' 480 a quarter note
DETUNED = 1.07


def frame_seconds(log):
    """A 50 Hz VGM (its header's rate, at 0x24) has frames of 1/50 s; every other log 1/60 s."""
    data = open(log, "rb").read(64)
    if data[:2] == b"\x1f\x8b":
        data = gzip.open(log).read(64)
    if data[:4] == b"Vgm " and len(data) >= 0x28 and struct.unpack("<I", data[0x24:0x28])[0] == 50:
        return 1 / 50
    return 1 / 60


class Map:
    """The conductor's tempos (each `factor` times as long) and where its signatures start."""

    def __init__(self, conductor, division, factor=1.0):
        self.division = division
        tempos = [(e[0], int.from_bytes(e[3], "big")) for e in conductor if e[1] == "meta" and e[2] == 0x51]
        if not tempos or tempos[0][0] != 0:
            tempos.insert(0, (0, 500000))
        self.ticks, self.seconds, self.us = [], [], []
        at = 0.0
        for i, (tick, us) in enumerate(tempos):
            if i:
                at += (tick - tempos[i - 1][0]) * self.us[-1] / 1e6 / division
            self.ticks.append(tick)
            self.seconds.append(at)
            self.us.append(us * factor)
        self.bar_lines = sorted({e[0] for e in conductor if e[1] == "meta" and e[2] == 0x58}) or [0]

    def seconds_of(self, tick):
        i = bisect.bisect_right(self.ticks, tick) - 1
        return self.seconds[i] + (tick - self.ticks[i]) * self.us[i] / 1e6 / self.division

    def tick_of(self, seconds):
        i = max(0, bisect.bisect_right(self.seconds, seconds) - 1)
        return self.ticks[i] + (seconds - self.seconds[i]) * 1e6 * self.division / self.us[i]

    def nearest_sixteenth(self, seconds):
        """Seconds from `seconds` to the nearest 16th counted from the bar line before it."""
        tick = self.tick_of(seconds)
        start = self.bar_lines[max(0, bisect.bisect_right(self.bar_lines, tick) - 1)]
        below = start + (tick - start) // SIXTEENTH * SIXTEENTH
        return min(abs(self.seconds_of(t) - seconds) for t in (below, below + SIXTEENTH) if t >= 0)


def shares(midi, frame):
    data = open(midi, "rb").read()
    division = struct.unpack(">H", data[12:14])[0]
    tracks = midi_tracks(midi)
    found, detuned = Map(tracks[0], division), Map(tracks[0], division, DETUNED)
    ons = [found.seconds_of(e[0]) for events in tracks for e in events
           if e[1] != "meta" and e[1] & 0xF0 == 0x90 and e[3] > 0]
    within = frame + 1e-6  # the ticks' rounding
    on = sum(found.nearest_sixteenth(t) <= within for t in ons)
    off = sum(detuned.nearest_sixteenth(t) <= within for t in ons)
    return len(ons), on / max(1, len(ons)), off / max(1, len(ons))


def main(argv):
    cli, logs, options = command_line(argv, __doc__)
    found_shares, margins = [], []
    with tempfile.TemporaryDirectory() as work:
        print(f"{'log':28} {'note-ons':>8} {'on 16ths':>9} {'beats 7% longer':>16} {'margin':>7}")
        for log in logs:
            midi = os.path.join(work, os.path.basename(log) + ".mid")
            subprocess.run([cli, "--faithful", "-q", "-f", *options, "-o", midi, log], check=True,
                           stderr=subprocess.DEVNULL)
            count, on, off = shares(midi, frame_seconds(log))
            found_shares.append(on)
            margins.append(on - off)
            print(f"{os.path.basename(log):28} {count:8} {100 * on:8.1f}% {100 * off:15.1f}% {100 * (on - off):6.1f}")
    print(f"median: {100 * statistics.median(found_shares):.1f}% on 16ths; least margin "
          f"{100 * min(margins):.1f} points")


if __name__ == "__main__":
    main(sys.argv)
