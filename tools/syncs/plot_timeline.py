#!/usr/bin/python3
"""Draws a show's timeline: plot_timeline.py DATA OUT.png

DATA is what velmora-list-syncs --plot writes: a line 'tempo SPEED BPM', one
line 'code SECONDS 0xCC' per sync code in playing order and one line
'wave SECONDS LOW HIGH' per 10 ms of the rendered module. The picture shows
the waveform over time, each part as a coloured span from the code that makes
it current to the next part's start (or a stop), bar numbers along the top,
and every code as a line labelled with what it does.
Needs Debian's python3-matplotlib.
"""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

PARTS = ["intro", "credits", "water", "realtime raytracing", "displacement", "bubbles", "tunnel",
         "fractal zoom", "env objects", "picture", "second raytracing", "spline worm", "end"]

# What the codes with something of their own do (the others start, make
# current or stop a part).
CUES = {0x03: "opening fades", 0x04: "reveal", 0x05: "figure scene", 0x06: "title", 0x07: "title flash",
        0x13: "credit", 0x23: "torus gone, wipe", 0x33: "(no effect)", 0x34: "(no effect)",
        0x43: "next mode", 0x44: "fade", 0x53: "finale", 0x63: "fog pulse", 0x64: "gather",
        0x65: "burst", 0x66: "fade", 0x93: "fade out", 0xC4: "text fades / end"}


def describe(code):
    part, action = code >> 4, code & 0x0F
    name = PARTS[part] if part < len(PARTS) else f"part {part:X}"
    if code in CUES:
        return f"{code:02X} {CUES[code]}"
    return f"{code:02X} " + {0: f"{name} start", 1: f"{name} current", 2: "stop"}.get(action, "?")


def read(path):
    tempo, codes, wave = (6, 125), [], []
    for line in open(path):
        w = line.split()
        if w[0] == "tempo":
            tempo = (int(w[1]), int(w[2]))
        elif w[0] == "code":
            codes.append((float(w[1]), int(w[2], 16)))
        elif w[0] == "wave":
            wave.append((float(w[1]), float(w[2]), float(w[3])))
    return tempo, codes, wave


def spans(codes, end):
    """(first, last, part) for each part: from its current code to the next
    start, current or stop of another part."""
    out = []
    for i, (t, code) in enumerate(codes):
        if code & 0x0F != 1 or (out and out[-1][2] == code >> 4):
            continue
        until = end
        for t2, c2 in codes[i + 1:]:
            if (c2 & 0x0F in (0, 1) and c2 >> 4 != code >> 4) or c2 & 0x0F == 2:
                until = t2
                break
        out.append((t, until, code >> 4))
    return out


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: plot_timeline.py DATA OUT.png\n")
        return 2
    (speed, bpm), codes, wave = read(sys.argv[1])
    end = wave[-1][0] if wave else (codes[-1][0] if codes else 1.0)
    fig, ax = plt.subplots(figsize=(26, 8), dpi=100)
    colours = plt.get_cmap("tab20").colors
    for first, last, part in spans(codes, end):
        ax.axvspan(first, last, color=colours[(2 * part) % 20], alpha=0.35, linewidth=0)
        ax.text((first + last) / 2, 0.98, PARTS[part] if part < len(PARTS) else f"{part:X}", ha="center",
                va="top", fontsize=9, fontweight="bold", rotation=90 if last - first < 8 else 0,
                transform=ax.get_xaxis_transform())
    if wave:
        times = [w[0] for w in wave]
        ax.fill_between(times, [w[1] for w in wave], [w[2] for w in wave], color="#203060", linewidth=0)
    # Codes: starts and currents dashed, stops dotted, cues solid; labels in
    # three staggered rows under the part names.
    for i, (t, code) in enumerate(codes):
        kind = code & 0x0F
        style = {0: ("--", "#306030"), 1: ("-", "#306030"), 2: (":", "#707070")}.get(kind, ("-", "#c02020"))
        ax.axvline(t, linestyle=style[0], color=style[1], linewidth=0.9)
        ax.text(t, -1.0 + 0.14 * (i % 3), " " + describe(code), rotation=90, fontsize=7, ha="right", va="bottom",
                color=style[1])
    bar = 16 * speed * 2.5 / bpm
    top = ax.secondary_xaxis("top", functions=(lambda s: s / bar, lambda b: b * bar))
    top.set_xlabel("bar")
    top.set_xticks(range(0, int(end / bar) + 1, 8))
    ax.set_xlim(0, end)
    ax.set_ylim(-1.0, 1.0)
    ax.set_xlabel("seconds")
    ax.set_ylabel("waveform (mean of both channels)")
    ax.set_xticks(range(0, int(end) + 1, 10))
    ax.grid(axis="x", color="#dddddd", linewidth=0.5)
    ax.set_title(f"Timeline of the module: {len(codes)} sync codes, {end:.1f} s at {bpm} beats a minute", pad=34)
    fig.tight_layout()
    fig.savefig(sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
