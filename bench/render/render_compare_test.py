"""Checks render_compare's measures on signals whose answers are known, so that a figure it prints
can be trusted: /usr/bin/python3 bench/render/render_compare_test.py (by hand; no CI time)."""

import os
import struct
import tempfile
import unittest

import mido
import numpy as np

import render_compare as rc

RATE = rc.RATE


def tone(freq, seconds, level=0.3):
    t = np.arange(int(seconds * RATE)) / RATE
    return level * np.sin(2 * np.pi * freq * t)


def bursts(times, seconds, freq=440.0, length=0.36):
    """Tone bursts struck at the given times (s), each decaying to -100 dB: a burst cut short
    would end in a click, an onset of its own."""
    x = np.zeros(int(seconds * RATE))
    burst = tone(freq, length) * np.exp(-np.arange(int(length * RATE)) / (0.03 * RATE))
    for t in times:
        start = int(t * RATE)
        x[start:start + len(burst)] += burst[:len(x) - start]
    return x


class Alignment(unittest.TestCase):
    def test_finds_the_delay_of_the_midi_render(self):
        rng = np.random.default_rng(1)
        times = np.sort(rng.uniform(0.2, 9.5, 40))
        chip = bursts(times, 11.0, 330.0)
        # (delay in s of the MIDI render, expected lag in samples): whole hops either way.
        for delay in (0.0, 0.25, -0.4, 1.5):
            midi = bursts(times + delay, 11.0 + max(delay, 0), 330.0)
            lag = rc.align_lag(rc.onset_envelope(rc.magnitudes(chip, rc.ONSET_FFT, rc.ONSET_HOP)),
                               rc.onset_envelope(rc.magnitudes(midi, rc.ONSET_FFT, rc.ONSET_HOP)))
            self.assertLessEqual(abs(lag - delay * RATE), rc.ONSET_HOP, f"delay {delay}")
            a, b = rc.aligned(chip, midi, lag)
            self.assertEqual(len(a), len(b))


class Onsets(unittest.TestCase):
    def test_bursts_are_found_where_they_are_struck(self):
        times = np.arange(0.5, 9.5, 0.37)
        x = bursts(times, 10.0)
        mag = rc.magnitudes(x, rc.ONSET_FFT, rc.ONSET_HOP)
        found = rc.pick_onsets(rc.onset_envelope(mag), rc.sounding(mag, rc.SOUNDING_DB))
        self.assertEqual(len(found), len(times))
        self.assertLess(np.abs(found - times).max(), 0.02)

    def test_a_held_tone_has_one_onset(self):
        held = tone(440.0, 5.0) * np.minimum(1.0, np.linspace(50.0, 0.0, 5 * RATE))  # 100 ms fade-out
        x = np.concatenate([np.zeros(RATE), held])
        mag = rc.magnitudes(x, rc.ONSET_FFT, rc.ONSET_HOP)
        self.assertEqual(len(rc.pick_onsets(rc.onset_envelope(mag), rc.sounding(mag, rc.SOUNDING_DB))), 1)

    def test_matching_uses_each_onset_once(self):
        cases = [  # reference, estimate, hits
            ([1.0, 2.0, 3.0], [1.0, 2.0, 3.0], 3),
            ([1.0, 2.0, 3.0], [1.049, 2.051, 2.95], 2),  # 2.051 is 51 ms late
            ([1.0, 1.03], [1.01], 1),  # one estimate cannot answer two onsets
            ([1.0], [0.96, 0.99, 1.02], 1),
            ([], [1.0], 0),
            ([1.0, 2.0], [], 0),
        ]
        for i, (ref, est, hits) in enumerate(cases):
            self.assertEqual(rc.match_count(ref, est, rc.ONSET_TOLERANCE_S), hits, f"case {i}")


class Chroma(unittest.TestCase):
    def test_a_tone_falls_in_its_pitch_class(self):
        # A3, C4, E4 at 220, 261.63, 329.63 Hz: pitch classes 9, 0, 4 counted from C.
        for freq, pitch_class in ((220.0, 9), (261.63, 0), (329.63, 4), (880.0, 9)):
            c, _ = rc.chroma(tone(freq, 2.0))
            self.assertEqual(int(np.argmax(c[5:-5].sum(axis=0))), pitch_class, f"{freq} Hz")

    def test_the_same_notes_correlate_and_other_notes_do_not(self):
        melody = np.concatenate([tone(f, 0.5) for f in (220.0, 261.63, 329.63, 392.0) * 4])
        same = rc.chroma_correlation(melody, 0.5 * melody)
        self.assertGreater(same["cosine"], 0.99)
        self.assertGreater(same["pearson"], 0.99)
        other = np.concatenate([tone(f * 2 ** (6 / 12), 0.5) for f in (220.0, 261.63, 329.63, 392.0) * 4])
        moved = rc.chroma_correlation(melody, other)
        self.assertLess(moved["pearson"], 0.3)
        self.assertLess(moved["cosine"], same["cosine"])


class Centroid(unittest.TestCase):
    def test_a_sine_has_its_frequency_and_silence_none(self):
        for freq in (500.0, 2000.0, 6000.0):
            x = tone(freq, 1.0)
            c = rc.centroid(x, rc.magnitudes(x, rc.ONSET_FFT, rc.ONSET_HOP))
            self.assertAlmostEqual(c, freq, delta=0.05 * freq)
        silent = np.zeros(RATE)
        self.assertIsNone(rc.centroid(silent, rc.magnitudes(silent, rc.ONSET_FFT, rc.ONSET_HOP)))

    def test_brighter_sound_has_the_higher_centroid(self):
        dull = tone(440.0, 1.0)
        bright = dull + sum(tone(440.0 * k, 1.0, 0.3 / k) for k in range(2, 12))
        centroids = [rc.centroid(x, rc.magnitudes(x, rc.ONSET_FFT, rc.ONSET_HOP)) for x in (dull, bright)]
        self.assertGreater(centroids[1], 2 * centroids[0])


class Files(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def write_wav(self, name, code, bits, frames, fmt_size=16):
        """A stereo WAV with an odd-sized chunk before its data, which the reader must skip."""
        width = bits // 8
        data = frames.astype({(1, 16): "<i2", (3, 32): "<f4"}[(code, bits)]).tobytes()
        fmt = struct.pack("<HHIIHH", code, 2, RATE, RATE * 2 * width, 2 * width, bits) + b"\0" * (fmt_size - 16)
        body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"LIST" + struct.pack("<I", 3) + b"abc\0"
                + b"data" + struct.pack("<I", len(data)) + data)
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
        return path

    def test_wav_is_read_as_mono_at_full_scale_one(self):
        left_right = np.array([[16384, -16384], [32767, 32767], [-32768, 0]])
        mono = rc.read_wav(self.write_wav("pcm.wav", 1, 16, left_right))
        np.testing.assert_allclose(mono, [0.0, 32767 / 32768, -0.5])
        floats = np.array([[0.25, 0.75], [-1.0, -1.0]], np.float32)
        np.testing.assert_allclose(rc.read_wav(self.write_wav("float.wav", 3, 32, floats)), [0.5, -1.0])

    def test_a_wav_at_another_rate_is_refused(self):
        path = self.write_wav("pcm.wav", 1, 16, np.zeros((4, 2)))
        with open(path, "r+b") as f:
            f.seek(24)
            f.write(struct.pack("<I", 48000))
        with self.assertRaisesRegex(ValueError, "48000 Hz"):
            rc.read_wav(path)

    def test_keep_tracks_keeps_the_conductor_and_the_named_tracks(self):
        mid = mido.MidiFile(type=1, ticks_per_beat=480)
        mid.tracks.append(mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=400000)]))
        for n, name in enumerate(("FM 1", "FM 2", "PSG 1")):
            mid.tracks.append(mido.MidiTrack([mido.MetaMessage("track_name", name=name),
                                              mido.Message("note_on", channel=n, note=60, velocity=100),
                                              mido.Message("note_off", channel=n, note=60, time=480)]))
        path = os.path.join(self.dir.name, "in.mid")
        out = os.path.join(self.dir.name, "out.mid")
        mid.save(path)
        rc.keep_tracks(path, out, {"FM 2", "PSG 1"})
        self.assertEqual(rc.track_names(out), ["", "FM 2", "PSG 1"])
        kept = mido.MidiFile(out)
        self.assertEqual(kept.tracks[0][0].tempo, 400000)
        self.assertEqual([m.channel for m in kept.tracks[1] if m.type == "note_on"], [1])


if __name__ == "__main__":
    unittest.main()
