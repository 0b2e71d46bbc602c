#!/usr/bin/env python3
"""Turns the benchmark program's JSON output into the Markdown tables of docs/performance.md.

Usage: bench/report.py build/bench/results.json   (with --benchmark_repetitions, the medians)
"""
import json
import re
import sys
from collections import OrderedDict


def per_item(bench):
    for key, value in bench.items():
        if key.startswith("ns_per_") and key not in ("ns_per_selected_squared", "ns_per_removed_per_line"):
            return key, value
    return None, None


def main(path):
    with open(path) as source:
        results = json.load(source)
    gestures = OrderedDict()
    host = OrderedDict()
    # With repetitions, only the medians are read.
    medians = any(bench.get("aggregate_name") == "median" for bench in results["benchmarks"])
    for bench in results["benchmarks"]:
        if medians and bench.get("aggregate_name") != "median":
            continue
        if bench.get("error_occurred"):
            print(f"error in {bench['name']}: {bench.get('error_message')}", file=sys.stderr)
            continue
        match = re.match(r"(Gesture|Host)/(.+)/(\d+)/", bench["name"])
        if not match:
            continue
        family, name, size = match.group(1), match.group(2), int(match.group(3))
        (gestures if family == "Gesture" else host).setdefault(name, {})[size] = bench

    print("| gesture | unit | 100 | 1,000 | 10,000 | 10,000 / 100 | module / floor at 100, 1,000, 10,000 | other |")
    print("|---|---|---|---|---|---|---|---|")
    for name, sizes in gestures.items():
        ordered = [sizes[size] for size in sorted(sizes)]
        key, _ = per_item(ordered[0])
        values = [bench.get(key) for bench in ordered]
        cells = [f"{value:,.1f}" if value is not None else "" for value in values]
        ratio = values[-1] / values[0] if values[0] else float("nan")
        floors = ", ".join(f"{bench['vs_floor']:.2f}" for bench in ordered if "vs_floor" in bench)
        extra = []
        for counter in ("bytes_per_line", "floor_bytes_per_line", "us_per_click", "us_per_gesture", "us_per_rename",
                        "ok_ms", "cancel_ms", "ns_per_selected_squared", "ns_per_removed_per_line"):
            if counter in ordered[-1]:
                extra.append(counter + " " + " / ".join(f"{bench[counter]:,.1f}" for bench in ordered))
        print(f"| {name} | {key} | " + " | ".join(cells) + f" | {ratio:.2f} | {floors} | {'; '.join(extra)} |")

    print()
    print("| host structure | sizes | ns per call | largest / smallest |")
    print("|---|---|---|---|")
    for name, sizes in host.items():
        ordered = [sizes[size] for size in sorted(sizes)]
        values = [bench["ns_per_call"] * 1e9 if bench["ns_per_call"] < 1e-3 else bench["ns_per_call"] for bench in ordered]
        print(f"| {name} | " + ", ".join(f"{size:,}" for size in sorted(sizes)) + " | " +
              " / ".join(f"{value:,.0f}" for value in values) + f" | {values[-1] / values[0]:.2f} |")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build/bench/results.json")
