#!/usr/bin/env python3
"""Runs vornel_bench and prints the library/floor table in Markdown.

    bench/ratios.py build/bench/bench/vornel_bench [extra benchmark flags]

Each case runs in several repetitions, interleaved at random with the others
so that drift in the machine falls on both sides; the table uses medians.
"""
import json
import subprocess
import sys

binary, *extra = sys.argv[1:]
out = subprocess.run(
    [binary, "--benchmark_format=json", "--benchmark_repetitions=15",
     "--benchmark_min_time=0.05", "--benchmark_enable_random_interleaving=true",
     "--benchmark_report_aggregates_only=true", *extra],
    check=True, capture_output=True, text=True).stdout
medians = {}
for b in json.loads(out)["benchmarks"]:
    if b.get("aggregate_name") == "median":
        medians[b["run_name"]] = b["real_time"]  # ns

print("| call | output | library (ns) | floor (ns) | ratio |")
print("|---|---|---:|---:|---:|")
worst = 0.0
order = {"devnull": 0, "pipe": 1, "pty": 2, "Info": 0, "Begin": 1, "EndTrue": 2, "EndFalse": 3}
cases = sorted((n.split("/")[1:] for n in medians if n.startswith("lib/")),
               key=lambda c: (order.get(c[1], 9), order.get(c[0], 9)))
for call, output in cases:
    lib = medians["lib/" + call + "/" + output]
    floor = medians["floor/" + call + "/" + output]
    ratio = lib / floor
    worst = max(worst, ratio)
    print(f"| {call} | {output} | {lib:.0f} | {floor:.0f} | {ratio:.3f} |")
print(f"\nworst ratio: {worst:.3f}")
