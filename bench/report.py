"""Turns one benchmark run into OUT_FOLDER/results.md and the data of the
bar chart, which results.md shows as results.png.

python3 report.py RUN_FOLDER OUT_FOLDER, where RUN_FOLDER holds ratio.txt
(rowvane_ratio's lines), first.txt (lines "MODE first_us second_us", one per
fresh process), peak.txt (lines "SHAPE size peak_rss start_rss table_heap")
and machine.txt, and, where Google Benchmark ran, bench-*.json (its JSON, one
file a process) and python.json (pycsv.py).
"""
import glob
import json
import re
import statistics
import sys

SHAPES = [
    ("short", "12 short columns, 10% quoted"),
    ("numeric", "8 numeric columns"),
    ("long", "4 long text columns"),
    ("quoted", "8 columns, all quoted"),
    ("crlf", "12 short columns, CR LF"),
]


def repetitions(run, name=None):
    """Every repetition of every benchmark (or of the one named)."""
    for path in sorted(glob.glob(f"{run}/bench-*.json")):
        for b in json.load(open(path))["benchmarks"]:
            b["name"] = re.sub(r"/(iterations:\d+|manual_time)", "", b["run_name"])
            if b.get("run_type") == "iteration" and name in (None, b["name"]):
                yield b


def load(run):
    """The fastest repetition of each benchmark: other work on the machine
    only ever slows a run down."""
    best = {}
    for b in repetitions(run):
        if b["name"] not in best or b["real_time"] < best[b["name"]]["real_time"]:
            best[b["name"]] = b
    return best


def main():
    run, out = sys.argv[1], sys.argv[2]
    lines = []
    put = lines.append
    put("Machine: " + open(f"{run}/machine.txt").read().strip())
    put("")
    if glob.glob(f"{run}/bench-*.json"):
        put("![Reading speed](results.png)")
        put("")
    put("### parse() against the construction limit, side by side in one process (median of the rounds' ratios)")
    put("")
    put("| corpus | parse / limit | lowest - highest | parse | limit | rounds |")
    put("|---|---|---|---|---|---|")
    for line in open(f"{run}/ratio.txt"):
        shape, size, ratio, low, high, parse, limit, rounds = line.split()
        mb = int(size) / 1e6
        put(f"| {shape} | {float(ratio):.2f} | {float(low):.2f} - {float(high):.2f} | "
            f"{mb / float(parse):,.0f} MB/s | {mb / float(limit):,.0f} MB/s | {rounds} |")
    put("")
    if glob.glob(f"{run}/bench-*.json"):
        benchmarks(run, lines)
    first_and_peak(run, lines)
    open(f"{out}/results.md", "w").write("\n".join(lines) + "\n")


def benchmarks(run, lines):
    """The Google Benchmark runs: reading, writing, and the chart's data."""
    best = load(run)
    py = json.load(open(f"{run}/python.json"))
    mbs = lambda name: best[name]["bytes_per_second"] / 1e6
    put = lines.append
    put("### Reading (MB/s, 10^6 bytes a second; in brackets, the time against the construction limit's)")
    put("")
    put("| corpus | limit | parse | parseFromFile | parseFromFile / parse | read() + limit | floor | libcsv "
        "| Python csv | memcpy | read() |")
    put("|---|---|---|---|---|---|---|---|---|---|---|")
    chart = []
    for shape, about in SHAPES:
        limit = mbs(f"limit/{shape}")
        both = 1 / (1 / mbs(f"read/{shape}") + 1 / limit)
        cell = lambda v: f"{v:,.0f} ({limit / v:.2f})"
        parse, file = mbs(f"parse/{shape}"), mbs(f"parseFromFile/{shape}")
        put(f"| {shape}: {about} | {limit:,.0f} | {cell(parse)} | {cell(file)} | {parse / file:.2f} | "
            f"{cell(both)} | {cell(mbs(f'floor/{shape}'))} | {cell(mbs(f'libcsv/{shape}'))} | "
            f"{cell(py[shape])} | {mbs(f'memcpy/{shape}'):,.0f} | {mbs(f'read/{shape}'):,.0f} |")
        chart.append((shape, limit, parse, file, both, mbs(f"floor/{shape}"), mbs(f"libcsv/{shape}"), py[shape]))
    put("")
    put("### Writing (1,000,000 rows; the floor writes the same bytes, pre-encoded, one write() call a row; "
        "each pair runs the two back to back)")
    put("")
    put("| table | write() | rows/s | floor | floor rows/s | ratio to floor, median of pairs |")
    put("|---|---|---|---|---|---|")
    for table, about in (("text", "text, 12 short columns"), ("numbers", "numbers, 8 columns")):
        pairs = [(b["real_time"] / 1000, b["floor_s"]) for b in repetitions(run, f"write/{table}")]
        ours, floor = min(w for w, _ in pairs), min(f for _, f in pairs)
        rows = best[f"write/{table}"]["items_per_second"] * ours
        put(f"| {about} | {ours:.2f} s | {rows / ours:,.0f} | {floor:.2f} s | {rows / floor:,.0f} | "
            f"{statistics.median(w / f for w, f in pairs):.2f} ({len(pairs)} pairs) |")
    put("")
    with open(f"{run}/chart.dat", "w") as f:
        f.write("corpus limit parse parseFromFile read+limit floor libcsv python\n")
        for row in chart:
            f.write(row[0] + " " + " ".join(f"{v:.1f}" for v in row[1:]) + "\n")


def first_and_peak(run, lines):
    put = lines.append
    put("### First call in a fresh process (1 MB of the short corpus; median over fresh processes)")
    put("")
    put("| call | first (cold) | second (warm) | first against the limit's first | processes |")
    put("|---|---|---|---|---|")
    first = {}
    for line in open(f"{run}/first.txt"):
        mode, cold, warm = line.split()
        first.setdefault(mode, []).append((float(cold), float(warm)))
    cold = {mode: statistics.median(c for c, _ in runs) for mode, runs in first.items()}
    for mode, label in (("parse", "parse()"), ("file", "parseFromFile()"), ("limit", "the limit's build")):
        runs = first[mode]
        put(f"| {label} | {cold[mode] / 1000:.2f} ms | "
            f"{statistics.median(w for _, w in runs) / 1000:.2f} ms | {cold[mode] / cold['limit']:.2f} | {len(runs)} |")
    put("")
    put("### Peak memory of one parseFromFile() in a fresh process")
    put("")
    put("| corpus | file | peak resident | peak / file | finished table | peak - start - table |")
    put("|---|---|---|---|---|---|")
    for line in open(f"{run}/peak.txt"):
        shape, size, peak, start, table = line.split()
        size, peak, start, table = (int(v) for v in (size, peak, start, table))
        put(f"| {shape} | {size / 1e6:.0f} MB | {peak / 1e6:,.0f} MB | {peak / size:.2f} | "
            f"{table / 1e6:,.0f} MB ({table / size:.2f}x) | {(peak - start - table) / 1e6:.1f} MB |")


main()
