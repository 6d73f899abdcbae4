#!/usr/bin/python3
"""The show's measuring script on small made-up captures: still stretches and
picture holds, flashes at a part change, the credit pictures' widths read from
.vio bytes, and the mix figures of known signals."""

import importlib.util
import os
import struct
import sys
import tempfile
import unittest
import wave

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "..", "tools", "measure", "measure_show.py")
spec = importlib.util.spec_from_file_location("measure_show", SCRIPT)
measure = importlib.util.module_from_spec(spec)
spec.loader.exec_module(measure)

RNG = np.random.default_rng(7)


def noise_frame():
    return RNG.integers(0, 256, size=(480, 640, 3), dtype=np.uint8)


def write_frames(folder, frames):
    for tick, pixels in frames.items():
        Image.fromarray(pixels).save(os.path.join(folder, f"frame-{tick:06d}.png"))


def failed_names(figures):
    return [line.split("  ")[0].strip() for line in figures.lines if line.endswith("FAIL")]


class StillStretches(unittest.TestCase):
    # Samples every 50 ticks; five equal frames make four still samples, 2.8 s:
    # too long for a moving part, within a picture part's 3 s hold.
    def test_a_still_run_fails_unless_a_picture_holds_it(self):
        cases = [(3, True), (9, False)]
        with tempfile.TemporaryDirectory() as folder:
            still = noise_frame()
            frames = {t: noise_frame() for t in (50, 100, 400)}
            frames.update({t: still for t in (150, 200, 250, 300, 350)})
            write_frames(folder, frames)
            for part, fails in cases:
                with self.subTest(part=part):
                    figures = measure.Figures()
                    measure.still_stretches(folder, [[part, 1, 0.0, 400, 5.6]], [], figures, False)
                    self.assertEqual(figures.failed, fails, figures.lines)
                    line = [l for l in figures.lines if l.startswith("longest " + ("still" if fails else "picture"))]
                    self.assertIn("2.8 s", line[0])

    def test_an_empty_screen_counts_as_dead_air(self):
        with tempfile.TemporaryDirectory() as folder:
            grey = np.full((480, 640, 3), 192, dtype=np.uint8)
            frames = {50: noise_frame(), 100: grey, 150: grey + 1, 200: grey + 2, 250: noise_frame()}
            write_frames(folder, frames)
            figures = measure.Figures()
            measure.still_stretches(folder, [[6, 1, 0.0, 250, 3.5]], [], figures, False)
            self.assertEqual(failed_names(figures), ["longest still or empty stretch"])


class Flashes(unittest.TestCase):
    # A black middle band for one tick at a part's first frame is a flash; for
    # the water part it is known, and fails only when asked to be strict.
    def test_black_frame_at_a_cut(self):
        cases = [(3, False, True), (2, False, False), (2, True, True)]
        with tempfile.TemporaryDirectory() as folder:
            frames = {t: noise_frame() for t in range(90, 115)}
            frames[100] = np.zeros((480, 640, 3), dtype=np.uint8)
            write_frames(folder, frames)
            for part, strict, fails in cases:
                with self.subTest(part=part, strict=strict):
                    figures = measure.Figures()
                    runs = [[0, 1, 0.0, 99, 99 * measure.TICK], [part, 100, 100 * measure.TICK, 114, 1.6]]
                    measure.cuts_and_events([], runs, folder, figures, strict)
                    self.assertEqual("flash frames at part changes" in failed_names(figures), fails, figures.lines)


def vio_with_indices(width, height, drawn):
    """A .vio picture with a palette and an index plane: index 1 (clear)
    everywhere but the columns drawn[0]..drawn[1], which hold index 2."""
    header = struct.pack(">IHIII", 0x56494F00, 288, width, height, 0x01)
    indices = bytearray([1] * (width * height))
    for y in range(height):
        for x in range(drawn[0], drawn[1] + 1):
            indices[y * width + x] = 2
    return header + bytes(768) + bytes(indices)


class CreditWidths(unittest.TestCase):
    # What a picture draws must fit the 320-pixel view swaying 64 pixels each
    # way: 192 columns at most, centred as the part centres the picture.
    def test_drawn_columns_against_the_sway(self):
        cases = [((240, 20, 211), True), ((240, 24, 215), False), ((192, 0, 191), False), ((300, 0, 299), True)]
        for (width, first, last), fails in cases:
            with self.subTest(width=width, first=first, last=last), tempfile.TemporaryDirectory() as loose:
                images = os.path.join(loose, "data", "credits", "images")
                os.makedirs(images)
                for name in measure.CREDITS:
                    data = vio_with_indices(width, 4, (first, last)) if name == "coding" else vio_with_indices(8, 2, (0, 7))
                    with open(os.path.join(images, name + ".vio"), "wb") as out:
                        out.write(data)
                figures = measure.Figures()
                measure.credit_widths(loose, figures, True)
                self.assertEqual(figures.failed, fails, figures.lines)

    def test_the_header_is_checked(self):
        with tempfile.TemporaryDirectory() as loose:
            images = os.path.join(loose, "data", "credits", "images")
            os.makedirs(images)
            for name in measure.CREDITS:
                with open(os.path.join(images, name + ".vio"), "wb") as out:
                    out.write(b"VIO\0\x01\x20" if name == "team" else vio_with_indices(8, 2, (0, 7)))
            figures = measure.Figures()
            measure.credit_widths(loose, figures, False)
            self.assertEqual(failed_names(figures), ["credit picture team"])


def write_wav(path, left, right):
    pcm = np.stack([left, right], axis=1)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(np.clip(np.round(pcm * 32768), -32768, 32767).astype("<i2").tobytes())


class Mix(unittest.TestCase):
    # Four minutes of a known signal: a mono low tone is dark, fully
    # correlated and too quiet; two independent bright noises at -1 dBFS pass,
    # with a loud and a quiet part 14 dB apart; a full-scale one clips.
    def test_figures_of_known_signals(self):
        n = 44100 * 250
        t = np.arange(n) / 44100.0
        tone = 0.25 * np.sin(2 * np.pi * 220 * t)
        a, b = RNG.uniform(-1, 1, n), RNG.uniform(-1, 1, n)
        level = np.where(t < 125, 0.89, 0.18)
        cases = [("mono tone", tone, tone, {"energy above 2 kHz", "left/right correlation", "peak"}),
                 ("wide noise", a * level, b * level, set()),
                 ("clipping noise", a * 1.2, b, {"peak", "clipped samples"})]
        runs = [[3, 1, 0.0, 8900, 124.6], [4, 8929, 125.0, 17800, 249.2]]
        for name, left, right, fails in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "show.wav")
                write_wav(path, left, right)
                figures = measure.Figures()
                measure.mix_figures(path, runs, figures)
                self.assertEqual(set(failed_names(figures)) - {"loudness spread between parts"}, fails, figures.lines)
                spread = [l for l in figures.lines if l.startswith("loudness spread")][0]
                self.assertEqual(name == "wide noise", "ok" in spread.split()[-1], spread)


if __name__ == "__main__":
    unittest.main()
