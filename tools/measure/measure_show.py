#!/usr/bin/python3
"""Measures the whole show as it is watched and heard, from one capture.

  measure_show.py --capture BIN --syncs BIN --show DIR [--loose DIR] [--work DIR]
                  [--report FILE] [--art-bounds] [--strict-flashes]

Plays the show in DIR once with velmora-capture (a frame every 0.7 s of show
time, every tick around each part change, the music as WAV and the log of
codes and first frames) and measures:

  - still and empty stretches: a frame is still when fewer than 0.1 % of its
    pixels change by more than 10 levels from the one 0.7 s before, empty when
    97 % of it is within 12 levels of one colour; a stretch of such frames may
    last 2 s, or 3 s while a picture part holds its picture;
  - cuts against the beat grid (125 beats a minute, four to the bar, from the
    song's start): every part's first frame lands within a row (0.12 s) of a
    bar line, every visible cue within a row of a beat (give or take the
    14 ms tick at which the show sees the row), and no part change shows a
    flash (a middle band of black or white that neither the frames before
    nor after it show);
  - the credit pictures' widths (from the loose tree): what they draw must stay
    inside the 320-pixel view while it sways by 64 pixels either way;
  - the mix, from the WAV: the share of energy above 2 kHz, the left/right
    correlation, the peak and clipped samples, and the loudness of each part.

Prints one line per figure with its bound and exits 1 when a figure falls
outside it (2 for bad arguments or a capture that failed). Two figures hang on
pictures rather than on the timeline or the music: the credit pictures'
widths, and the intro's group picture, which the reveal settles some 230
ticks before the figure scene may show; they are reported, and checked with
--art-bounds. A flash the part itself cannot avoid is listed as known and
only fails with --strict-flashes.
Needs Debian's python3-numpy and python3-pil.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import wave

import numpy as np
from PIL import Image

TICK = 0.014                # seconds of show time per timer tick
ROW = 6 * 2.5 / 125         # 0.12 s: six tracker ticks at 125 beats a minute
BEAT = 4 * ROW
BAR = 16 * ROW
SAMPLE_TICKS = 50           # a frame every 0.7 s
STILL_SHARE = 0.001         # fewer changed pixels than this: still
CHANGE_LEVELS = 10
EMPTY_SHARE = 0.97          # this much of one colour: empty
EMPTY_LEVELS = 12
MAX_STILL = 2.0             # seconds
MAX_HOLD = 3.0              # seconds, while a picture part holds its picture
PICTURE_PARTS = {5, 9, 12}  # the bubble picture, the picture part, the end part
# The intro's group picture: from the reveal's cue to the figure scene.
GROUP_PICTURE = (0x04, 0x05)
MIDDLE = slice(80, 400)     # the screen band every part draws into
FLASH_SHARE = 0.95
VIEW_WIDTH, SWAY = 320, 64  # the credits' view and its sway
CREDITS = ["team", "coding", "graphics", "music", "velmora"]
MIN_SHOW, MAX_SHOW = 240.0, 360.0

PART_NAMES = ["intro", "credits", "water", "realtime raytracing", "displacement", "bubbles", "tunnel",
              "fractal zoom", "env objects", "picture", "second raytracing", "spline worm", "end"]

# Cues with something to see, by code; the raytracing part's cues 0x33 and
# 0x34 do nothing.
VISIBLE_CUES = {0x03: "opening fades to white", 0x04: "group picture reveal", 0x05: "figure scene",
                0x06: "title strip", 0x07: "title flash", 0x13: "credit", 0x23: "water ends",
                0x43: "displacement mode", 0x44: "displacement fade", 0x53: "bubbles finale",
                0x63: "tunnel fog pulse", 0x64: "particles gather", 0x65: "particles burst",
                0x66: "tunnel fade", 0x93: "picture fade-out", 0xC4: "end text fades / show ends"}

# Flashes a part shows whatever its timeline: the water part's first frame
# shows its view as created (black) before its fade-in from grey begins.
KNOWN_FLASHES = {2: "the water's view is black on its first frame"}
# Flat frames that are the effect itself, by part and kind: the picture part
# fades in from near white.
EFFECT_FLASHES = {(9, "white"): "the picture fades in from near white"}

# Events the parts time themselves, in updates after their first frame: the
# environment-mapped knot bursts when its path time (0.095 a tick) passes 80,
# and reads as burst some 8 ticks later. (The star's burst at 140 comes after
# its path has taken it out of the view.)
TIMED_EVENTS = [(8, 843 + 8, "the knot bursts")]

# Mix bounds.
MIN_BRIGHT = 0.06
MAX_CORRELATION = 0.85
PEAK_RANGE = (-3.0, -0.5)
MIN_SPREAD = 8.0


class Figures:
    """Lines of the report; remembers whether a bound failed."""

    def __init__(self):
        self.lines = []
        self.failed = False

    def add(self, name, value, bound, ok, checked=True):
        mark = "ok" if ok else ("FAIL" if checked else "over (not checked)")
        if checked and not ok:
            self.failed = True
        self.lines.append(f"{name:<44} {value:<28} {bound:<26} {mark}")

    def note(self, text):
        self.lines.append("  " + text)


def run(command, **kw):
    result = subprocess.run(command, capture_output=True, text=True, **kw)
    if result.returncode != 0:
        sys.stderr.write(f"measure_show: {' '.join(command)} failed ({result.returncode}):\n{result.stderr}\n")
        sys.exit(2)
    return result.stdout


def module_codes(syncs, show):
    """(time, code) of every sync code of the module, from velmora-list-syncs."""
    codes = []
    for line in run([syncs, os.path.join(show, "velmora.xm")]).splitlines():
        w = line.split()  # order O row R time T code 0xCC
        codes.append((float(w[5]), int(w[7], 16)))
    return codes


def part_change_ticks(codes):
    """Every tick from a row before each part's start code to a row after its
    current code, where the cuts and their flashes are looked for."""
    ticks = set()
    starts = {}
    for time, code in codes:
        if code & 0x0F == 0 and code >> 4 not in starts:
            starts[code >> 4] = time
        if code & 0x0F == 1 and code >> 4 in starts:
            first = int((starts[code >> 4] - ROW) / TICK)
            last = int((time + ROW) / TICK) + 8
            ticks.update(range(max(first, 1), last + 1))
    return ticks


def capture(args, work, extra_ticks):
    frames = os.path.join(work, "frames")
    os.makedirs(frames, exist_ok=True)
    command = [args.capture, "--frames", frames, "--every", str(SAMPLE_TICKS),
               "--wav", os.path.join(work, "show.wav"), "--log", os.path.join(work, "show.log")]
    at = sorted(t for t in extra_ticks if t % SAMPLE_TICKS)
    if at:
        command += ["--at", ",".join(map(str, at))]
    run(command + [args.show])
    return frames


def read_log(path):
    """The capture's log: codes acted on, and each part's runs."""
    codes, runs = [], []
    for line in open(path):
        w = line.split()
        tick, song = int(w[1]), float(w[3])
        if w[4] == "code":
            codes.append((tick, song, int(w[5], 16)))
        elif w[6] == "first":
            runs.append([int(w[5], 16), tick, song, None, None])
        else:
            for r in reversed(runs):
                if r[0] == int(w[5], 16) and r[3] is None:
                    r[3], r[4] = tick, song
                    break
    return sorted(codes), runs


def load_frame(frames, tick):
    path = os.path.join(frames, f"frame-{tick:06d}.png")
    if not os.path.exists(path):
        return None
    return np.asarray(Image.open(path).convert("RGB"), dtype=np.int16)


def part_at(runs, tick):
    for digit, first, _, last, _ in runs:
        if first <= tick <= (last if last is not None else first):
            return digit
    return None


def still_stretches(frames, runs, codes, figures, art_bounds):
    """Runs of still or empty samples; their length in seconds."""
    group = [None, None]
    for tick, _, code in codes:
        for k in (0, 1):
            if code == GROUP_PICTURE[k] and group[k] is None:
                group[k] = tick
    ticks = sorted(int(n[6:12]) for n in os.listdir(frames) if n.startswith("frame-"))
    samples = [t for t in ticks if t % SAMPLE_TICKS == 0]
    dead = []  # (tick, why)
    previous = None
    for tick in samples:
        frame = load_frame(frames, tick)
        flat = frame.reshape(-1, 3)
        packed = (flat[::11, 0].astype(np.int32) << 16) | (flat[::11, 1].astype(np.int32) << 8) | flat[::11, 2]
        values, counts = np.unique(packed, return_counts=True)
        top = int(values[counts.argmax()])
        dominant = np.array([top >> 16, (top >> 8) & 255, top & 255], dtype=np.int16)
        empty = (np.abs(flat - dominant).max(axis=1) <= EMPTY_LEVELS).mean() >= EMPTY_SHARE
        still = previous is not None and (np.abs(frame - previous).max(axis=2) > CHANGE_LEVELS).mean() < STILL_SHARE
        if still or empty:
            dead.append((tick, "empty" if empty else "still"))
        previous = frame
    stretches = []  # [first tick, last tick, count, hold]
    def kind(tick):
        if group[0] is not None and group[1] is not None and group[0] <= tick <= group[1]:
            return "group"
        return "hold" if part_at(runs, tick) in PICTURE_PARTS else "still"

    for tick, why in dead:
        hold = kind(tick)
        if stretches and tick - stretches[-1][1] == SAMPLE_TICKS and stretches[-1][3] == hold:
            stretches[-1][1] = tick
            stretches[-1][2] += 1
        else:
            stretches.append([tick, tick, 1, hold])
    seconds = SAMPLE_TICKS * TICK
    total = len(samples) * seconds
    dead_time = len(dead) * seconds
    figures.add("still or empty time", f"{dead_time:.1f} s of {total:.1f} s", "report only", True, False)
    bounds = {"still": MAX_STILL, "hold": MAX_HOLD, "group": MAX_HOLD}
    worst = {k: (0, None) for k in bounds}
    for first, last, count, hold in stretches:
        if count * seconds > worst[hold][0]:
            worst[hold] = (count * seconds, (first, last))
    for hold, name, checked in (("still", "longest still or empty stretch", True),
                                ("hold", "longest picture hold", True),
                                ("group", "intro's group picture held", art_bounds)):
        length, where = worst[hold]
        at = f" at {where[0] * TICK:.1f}-{where[1] * TICK:.1f} s" if where else ""
        figures.add(name, f"{length:.1f} s{at}", f"<= {bounds[hold]:.1f} s", length <= bounds[hold], checked)
    for first, last, count, hold in stretches:
        if count * seconds > bounds[hold]:
            digit = part_at(runs, first)
            figures.note(f"{count * seconds:.1f} s still or empty from {first * TICK:.1f} s "
                         f"({PART_NAMES[digit] if digit is not None else 'no part'})")


# The show sees a row at the first 14 ms tick after it starts.
GRID_SLACK = ROW + TICK


def grid_offset(song, step):
    """Signed distance from the nearest multiple of step."""
    return song - round(song / step) * step


def cuts_and_events(codes, runs, frames, figures, strict_flashes):
    firsts = {}
    for digit, first, song, _, _ in runs:
        firsts.setdefault(digit, (first, song))
    order = [d for d, _, _, _, _ in runs]
    seen = []
    for d in order:
        if d not in seen:
            seen.append(d)
    figures.add("parts in show order", " ".join(f"{d:X}" for d in seen), "0 1 2 ... C",
                seen == list(range(13)))
    worst = 0.0
    for digit, (tick, song) in sorted(firsts.items()):
        off = grid_offset(song, BAR)
        worst = max(worst, abs(off))
        if abs(off) > GRID_SLACK:
            figures.note(f"{PART_NAMES[digit]}: first frame {off:+.3f} s from a bar line")
    figures.add("part first frames from a bar line", f"{worst:.3f} s", f"<= {GRID_SLACK:.3f} s",
                worst <= GRID_SLACK)

    events = [(song, VISIBLE_CUES[code]) for _, song, code in codes if code in VISIBLE_CUES]
    for digit, updates, what in TIMED_EVENTS:
        if digit in firsts:
            # the first update only starts the part's clock; the next frame shows it
            events.append((firsts[digit][1] + (updates + 1) * TICK, what))
    worst, where = 0.0, ""
    for song, what in events:
        off = grid_offset(song, BEAT)
        if abs(off) > abs(worst):
            worst, where = off, f" ({what} at {song:.2f} s)"
        if abs(off) > GRID_SLACK:
            figures.note(f"{what} at {song:.2f} s: {off:+.3f} s from a beat")
    figures.add("visible cues from a beat", f"{abs(worst):.3f} s{where}", f"<= {GRID_SLACK:.3f} s",
                abs(worst) <= GRID_SLACK)

    # Flashes: around each cut, a middle band of black or white that neither
    # the frame three ticks before nor the one six ticks after shows.
    def flat_kind(frame):
        band = frame[MIDDLE]
        if (band.max(axis=2) < 16).mean() >= FLASH_SHARE:
            return "black"
        if (band.min(axis=2) > 239).mean() >= FLASH_SHARE:
            return "white"
        return None

    flashes, known = [], []
    for digit, (tick, _) in sorted(firsts.items()):
        kinds = {}
        for t in range(tick - 8, tick + 12):
            frame = load_frame(frames, t)
            if frame is not None:
                kinds[t] = flat_kind(frame)
        for t in range(tick - 4, tick + 6):
            k = kinds.get(t)
            if k and kinds.get(t - 3) != k and kinds.get(t + 6) != k:
                if (digit, k) in EFFECT_FLASHES:
                    figures.note(f"{PART_NAMES[digit]}: {k} frame at tick {t} "
                                 f"(the effect: {EFFECT_FLASHES[(digit, k)]})")
                    continue
                (known if digit in KNOWN_FLASHES else flashes).append((digit, t, k))
    for digit, t, k in flashes + known:
        figures.note(f"{PART_NAMES[digit]}: {k} frame at tick {t}"
                     + (f" (known: {KNOWN_FLASHES[digit]})" if digit in KNOWN_FLASHES else ""))
    figures.add("flash frames at part changes", f"{len(flashes)} (+{len(known)} known)", "0",
                not flashes and (not strict_flashes or not known))


def credit_widths(loose, figures, checked):
    """Columns each credit picture draws (index other than 1), and whether
    they stay inside the view at both ends of the sway."""
    worst, worst_clip, names = 0, 0, []
    for name in CREDITS:
        path = os.path.join(loose, "data", "credits", "images", name + ".vio")
        with open(path, "rb") as f:
            data = f.read()
        if len(data) < 18 or data[:4] != b"VIO\0":
            figures.add(f"credit picture {name}", "unreadable", "a .vio picture", False)
            continue
        width, height, flags = (int.from_bytes(data[i:i + 4], "big") for i in (6, 10, 14))
        n = width * height
        if not flags & 1 or len(data) < 18 + 768 + n:
            figures.add(f"credit picture {name}", "no index plane", "indices", False)
            continue
        indices = np.frombuffer(data, dtype=np.uint8, count=n, offset=18 + 768).reshape(height, width)
        columns = np.nonzero((indices != 1).any(axis=0))[0]
        if not len(columns):
            continue
        x = VIEW_WIDTH // 2 - width // 2  # the part's placement, truncating
        left, right = x + columns[0] - SWAY, x + columns[-1] + SWAY
        clipped = max(0, -left) + max(0, right - (VIEW_WIDTH - 1))
        drawn = columns[-1] - columns[0] + 1
        worst = max(worst, drawn)
        worst_clip = max(worst_clip, clipped)
        names.append(f"{name} {drawn}" + (f" (clipped {clipped})" if clipped else ""))
    bound = VIEW_WIDTH - 2 * SWAY
    figures.add("credit pictures' drawn width", f"{worst} px, {worst_clip} px clipped",
                f"<= {bound} px, none clipped", worst <= bound and worst_clip == 0, checked)
    figures.note("widths: " + ", ".join(names))


def mix_figures(wav_path, runs, figures):
    w = wave.open(wav_path)
    rate, n = w.getframerate(), w.getnframes()
    pcm = np.frombuffer(w.readframes(n), dtype="<i2").reshape(-1, 2)
    audio = pcm.astype(np.float64) / 32768.0
    left, right = audio[:, 0], audio[:, 1]
    seconds = n / rate
    figures.add("show length", f"{seconds / 60:.2f} min", "4 to 6 min", MIN_SHOW <= seconds <= MAX_SHOW)

    segment = 4096
    window = np.hanning(segment)
    freqs = np.fft.rfftfreq(segment, 1.0 / rate)
    total = high = 0.0
    for channel in (left, right):
        usable = len(channel) // segment * segment
        blocks = channel[:usable].reshape(-1, segment) * window
        power = np.abs(np.fft.rfft(blocks, axis=1)) ** 2
        total += power.sum()
        high += power[:, freqs >= 2000].sum()
    share = high / total if total else 0
    figures.add("energy above 2 kHz", f"{100 * share:.1f} %", f">= {100 * MIN_BRIGHT:.0f} %", share >= MIN_BRIGHT)

    correlation = np.corrcoef(left, right)[0, 1]
    figures.add("left/right correlation", f"{correlation:.3f}", f"< {MAX_CORRELATION}",
                correlation < MAX_CORRELATION)

    peak = np.abs(pcm.astype(np.int32)).max()
    peak_db = 20 * np.log10(max(peak, 1) / 32768.0)
    clipped = int((np.abs(pcm.astype(np.int32)) >= 32767).sum())
    figures.add("peak", f"{peak_db:.2f} dBFS", f"{PEAK_RANGE[0]} to {PEAK_RANGE[1]} dBFS",
                PEAK_RANGE[0] <= peak_db <= PEAK_RANGE[1])
    figures.add("clipped samples", str(clipped), "0", clipped == 0)

    # Loudness of each part's run (RMS of both channels), and how much louder
    # its last two beats are than the two bars before them (the build into
    # the next part).
    loud, builds = [], []
    for digit, first, song, last, last_song in runs:
        if last_song is None or last_song - song < 2 * BAR:
            continue
        a, b = int(song * rate), int(last_song * rate)
        db = 10 * np.log10(np.mean(audio[a:b] ** 2) + 1e-12)
        loud.append((db, PART_NAMES[digit]))
        bar, beats = int(BAR * rate), int(2 * BEAT * rate)
        before = 10 * np.log10(np.mean(audio[b - beats - 2 * bar:b - beats] ** 2) + 1e-12)
        end = 10 * np.log10(np.mean(audio[b - beats:b] ** 2) + 1e-12)
        builds.append(end - before)
    if loud:
        spread = max(loud)[0] - min(loud)[0]
        figures.add("loudness spread between parts", f"{spread:.1f} dB", f">= {MIN_SPREAD:.0f} dB",
                    spread >= MIN_SPREAD)
        figures.note("parts: " + ", ".join(f"{name} {db:.1f}" for db, name in loud) + " dB")
        rising = sum(1 for b in builds if b > 0.5)
        figures.add("parts whose last beats rise by 0.5 dB", f"{rising} of {len(builds)}", "report only", True, False)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--capture", required=True, help="the velmora-capture program")
    parser.add_argument("--syncs", required=True, help="the velmora-list-syncs program")
    parser.add_argument("--show", required=True, help="the show's folder (velmora.xm and data)")
    parser.add_argument("--loose", help="the loose data tree, for the credit pictures")
    parser.add_argument("--work", help="keep the capture in this folder (default: a temporary one)")
    parser.add_argument("--report", help="also write the report to this file")
    parser.add_argument("--art-bounds", action="store_true",
                        help="check the credit pictures' widths and the intro's group-picture hold too")
    parser.add_argument("--strict-flashes", action="store_true", help="fail on known flashes too")
    args = parser.parse_args()
    for program in (args.capture, args.syncs):
        if not os.access(program, os.X_OK):
            parser.error(f"not a program: {program}")
    if not os.path.isfile(os.path.join(args.show, "velmora.xm")):
        parser.error(f"no velmora.xm in {args.show}")

    work = args.work or tempfile.mkdtemp(prefix="velmora-measure-")
    try:
        codes = module_codes(args.syncs, args.show)
        frames = capture(args, work, part_change_ticks(codes))
        acted, runs = read_log(os.path.join(work, "show.log"))
        figures = Figures()
        still_stretches(frames, runs, acted, figures, args.art_bounds)
        cuts_and_events(acted, runs, frames, figures, args.strict_flashes)
        if args.loose:
            credit_widths(args.loose, figures, args.art_bounds)
        mix_figures(os.path.join(work, "show.wav"), runs, figures)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    text = "\n".join(figures.lines) + "\n" + ("measure_show: a figure is out of bounds\n" if figures.failed else
                                              "measure_show: every figure within its bound\n")
    sys.stdout.write(text)
    if args.report:
        with open(args.report, "w") as out:
            out.write(text)
    return 1 if figures.failed else 0


if __name__ == "__main__":
    sys.exit(main())
