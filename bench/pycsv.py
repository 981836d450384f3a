"""Python's csv module on the benchmark corpora, for comparison.

python3 pycsv.py CORPUS_FOLDER SHAPE... prints one JSON object: for each
shape, the better of two runs in MB/s (10^6 bytes of file a second). The text
is in memory before the clock starts (decoded as Latin-1, which maps every
byte to one character); the rows become lists of str.
"""
import csv
import io
import json
import sys
import time


def main():
    folder, shapes = sys.argv[1], sys.argv[2:]
    results = {}
    for shape in shapes:
        with open(f"{folder}/{shape}.csv", "r", encoding="latin-1", newline="") as f:
            text = f.read()
        best = None
        for _ in range(2):
            start = time.perf_counter()
            rows = list(csv.reader(io.StringIO(text, newline="")))
            took = time.perf_counter() - start
            del rows
            best = took if best is None else min(best, took)
        results[shape] = len(text) / best / 1e6
    json.dump(results, sys.stdout)


main()
