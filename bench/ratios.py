#!/usr/bin/env python3
"""Runs vornel_bench with TERM=xterm and with TERM unset, and prints the
table of bench/README.md in Markdown.

    bench/ratios.py build/bench/bench/vornel_bench [extra benchmark flags]

Each case runs in several repetitions, interleaved at random with the others
so that drift in the machine falls on all sides; the table uses medians.
"""
import json
import os
import subprocess
import sys

binary, *extra = sys.argv[1:]


def medians(term):
    env = dict(os.environ)
    env.pop("TERM", None)
    if term:
        env["TERM"] = term
    out = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_repetitions=15",
         "--benchmark_min_time=0.05", "--benchmark_enable_random_interleaving=true",
         "--benchmark_report_aggregates_only=true", *extra],
        check=True, capture_output=True, text=True, env=env).stdout
    return {b["run_name"]: b["real_time"] for b in json.loads(out)["benchmarks"]
            if b.get("aggregate_name") == "median"}  # ns


print("| call | output | TERM | vornel (ns) | floor (ns) | vornel/floor "
      "| cost.py floor (ns) | vornel/it | spdlog (ns) | vornel/spdlog | fmt (ns) | write (ns) | vornel/write |")
print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
order = {"devnull": 0, "pipe": 1, "pty": 2, "Info": 0, "Begin": 1, "EndTrue": 2, "EndFalse": 3}
worst = {}
for term in ("xterm", None):
    m = medians(term)
    cases = sorted((n.split("/")[1:] for n in m if n.startswith("lib/")),
                   key=lambda c: (order.get(c[1], 9), order.get(c[0], 9)))
    for call, output in cases:
        name = call + "/" + output
        lib, floor, shared = m["lib/" + name], m["floor/" + name], m["costfloor/" + name]
        spdlog, fmt = m.get("spdlog/" + name), m.get("fmt/" + name)
        bare = m.get("write/" + name)
        cells = [call, output, term or "unset", f"{lib:.0f}", f"{floor:.0f}", f"{lib / floor:.3f}",
                 f"{shared:.0f}", f"{lib / shared:.3f}", f"{spdlog:.0f}" if spdlog else "", f"{lib / spdlog:.3f}" if spdlog else "",
                 f"{fmt:.0f}" if fmt else "", f"{bare:.0f}" if bare else "",
                 f"{lib / bare:.3f}" if bare else ""]
        print("| " + " | ".join(cells) + " |")
        worst["floor"] = max(worst.get("floor", 0), lib / floor)
        worst["cost.py floor"] = max(worst.get("cost.py floor", 0), lib / shared)
        if spdlog and output != "pty":
            key = "spdlog, TERM=" + (term or "unset")
            worst[key] = max(worst.get(key, 0), lib / spdlog)
print()
for key, value in worst.items():
    print(f"worst vornel/{key}: {value:.3f}")
