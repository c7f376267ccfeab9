#!/usr/bin/env python3
"""Draws a run's timeline (the file PROCTOR_TRACE_FILE names) as an SVG
picture: a row per lane (the harness, then each worker process), a box per
test coloured by its outcome, the harness's phases on its row.

    python3 tools/timeline_svg.py trace.json > timeline.svg
"""
import json
import sys
from xml.sax.saxutils import escape

COLOURS = {"ok": "#4caf50", "FAILED": "#e53935", "ignored": "#9e9e9e", "measured": "#1e88e5",
           None: "#b0bec5"}
ROW, LABEL, WIDTH = 28, 130, 900


def main(path):
    with open(path, encoding="utf-8") as file:
        events = json.load(file)["traceEvents"]
    names = {e["tid"]: e["args"]["name"] for e in events if e["name"] == "thread_name"}
    lanes = list(names)
    slices = [e for e in events if e["ph"] == "X"]
    end = max(e["ts"] + e["dur"] for e in slices) or 1
    scale = (WIDTH - LABEL - 10) / end
    height = ROW * len(lanes) + 30
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{height}" '
           'font-family="sans-serif" font-size="11">',
           f'<rect width="{WIDTH}" height="{height}" fill="white"/>']
    for row, lane in enumerate(lanes):
        y = row * ROW + 4
        out.append(f'<text x="4" y="{y + 16}">{escape(names[lane])}</text>')
        for e in (s for s in slices if s["tid"] == lane):
            x, w = LABEL + e["ts"] * scale, max(e["dur"] * scale, 1)
            colour = COLOURS.get(e.get("args", {}).get("outcome"), COLOURS[None])
            title = f'{e["name"]}: {e["dur"] / 1000:.1f} ms'
            out.append(f'<rect x="{x:.1f}" y="{y}" width="{w:.1f}" height="{ROW - 8}" '
                       f'fill="{colour}" stroke="white"><title>{escape(title)}</title></rect>')
            if w > 7 * len(e["name"]):
                out.append(f'<text x="{x + 3:.1f}" y="{y + 14}" fill="white">'
                           f'{escape(e["name"])}</text>')
    out.append(f'<text x="{LABEL}" y="{height - 6}">0</text>')
    out.append(f'<text x="{WIDTH - 10}" y="{height - 6}" text-anchor="end">'
               f'{end / 1000:.0f} ms</text>')
    out.append("</svg>")
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
