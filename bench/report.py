#!/usr/bin/env python3
"""Turns the benchmark program's JSON output into the Markdown tables of docs/performance.md.

Usage: bench/report.py build/bench/results.json   (with --benchmark_repetitions, the medians)
"""
import json
import re
import sys
from collections import OrderedDict

# Gestures of their own size report µs per gesture; gestures over the whole page, ns per line (or per
# removed annotation, per selected line).
PER_GESTURE = "us_per_gesture"
NOT_HEADLINES = ("ns_per_selected_squared", "ns_per_removed_per_line")
EXTRAS = ("bytes_per_line", "floor_bytes_per_line", "floor_us_per_gesture", "lines_per_gesture",
          "groups_per_gesture", "ok_ms", "save_ms", "cancel_ms", "ns_per_removed", "floor_ns_per_removed",
          "ns_per_selected_squared", "ns_per_removed_per_line")


def headline(bench):
    if PER_GESTURE in bench:
        return PER_GESTURE, bench[PER_GESTURE]
    for key, value in bench.items():
        if key.startswith("ns_per_") and key not in NOT_HEADLINES:
            return key, value
    return None, None


def number(value):
    return f"{value:,.1f}" if value is not None else ""


def extras(ordered, key):
    cells = []
    for counter in EXTRAS:
        if counter != key and counter in ordered[-1]:
            cells.append(counter + " " + " / ".join(number(bench.get(counter)) for bench in ordered))
    return "; ".join(cells)


def read(path):
    with open(path) as source:
        results = json.load(source)
    families = {"Gesture": OrderedDict(), "Host": OrderedDict(), "ByK": OrderedDict(),
                "Bookkeeping": OrderedDict(), "Check": OrderedDict()}
    # With repetitions, only the medians are read.
    medians = any(bench.get("aggregate_name") == "median" for bench in results["benchmarks"])
    for bench in results["benchmarks"]:
        if medians and bench.get("aggregate_name") != "median":
            continue
        if bench.get("error_occurred"):
            print(f"error in {bench['name']}: {bench.get('error_message')}", file=sys.stderr)
            continue
        match = re.match(r"(Gesture|Host|ByK|Check)/(.+)/(\d+)/", bench["name"])
        if match:
            families[match.group(1)].setdefault(match.group(2), {})[int(match.group(3))] = bench
            continue
        match = re.match(r"Bookkeeping/(.+)/(off|counted|journalled)/", bench["name"])
        if match:
            families["Bookkeeping"].setdefault(match.group(1), {})[match.group(2)] = bench
    return families


def print_scaling(family):
    """One row per benchmark of the family: its headline at each size, last over first, and its floors."""
    for name, sizes in family.items():
        ordered = [sizes[size] for size in sorted(sizes)]
        key, _ = headline(ordered[0])
        values = [bench.get(key) for bench in ordered]
        ratio = values[-1] / values[0] if values[0] else float("nan")
        floors = ", ".join(f"{bench['vs_floor']:.2f}" for bench in ordered if "vs_floor" in bench)
        print(f"| {name} | {key} | " + " | ".join(number(value) for value in values) +
              f" | {ratio:.2f} | {floors} | {extras(ordered, key)} |")


def main(path):
    families = read(path)

    print("| gesture | unit | 100 | 1,000 | 10,000 | 10,000 / 100 | module / floor at 100, 1,000, 10,000 | other |")
    print("|---|---|---|---|---|---|---|---|")
    print_scaling(families["Gesture"])

    if families["ByK"]:
        print()
        print("| gesture, about 20,000 lines | unit | K = 1 | 8 | 100 | 1,000 | 1,000 / 1 | module / floor at 1, 8, 100, 1,000 | other |")
        print("|---|---|---|---|---|---|---|---|---|")
        print_scaling(families["ByK"])

    if families["Bookkeeping"]:
        print()
        print("| gesture, 1,000 annotations | unit | bookkeeping off | on (counts) | on, journalling | on / off | journalling / off |")
        print("|---|---|---|---|---|---|---|")
        for name, modes in families["Bookkeeping"].items():
            if not all(mode in modes for mode in ("off", "counted", "journalled")):
                continue
            key, _ = headline(modes["off"])
            off, counted, journalled = (modes[mode][key] for mode in ("off", "counted", "journalled"))
            print(f"| {name} | {key} | {number(off)} | {number(counted)} | {number(journalled)} | "
                  f"{counted / off:.2f} | {journalled / off:.2f} |")

    if families["Check"]:
        print()
        print("| check | K | host calls, gesture / floor | kinds of call | kinds called as often |")
        print("|---|---|---|---|---|")
        for name, sizes in families["Check"].items():
            for size in sorted(sizes):
                bench = sizes[size]
                print(f"| {name} | {size:,} | {bench['gesture_calls']:,.0f} / {bench['floor_calls']:,.0f} | "
                      f"{bench['kinds']:,.0f} | {bench['kinds_counted_alike']:,.0f} |")

    if families["Host"]:
        print()
        print("| host structure | sizes | ns per call | largest / smallest |")
        print("|---|---|---|---|")
        for name, sizes in families["Host"].items():
            ordered = [sizes[size] for size in sorted(sizes)]
            values = [bench["ns_per_call"] * 1e9 if bench["ns_per_call"] < 1e-3 else bench["ns_per_call"]
                      for bench in ordered]
            print(f"| {name} | " + ", ".join(f"{size:,}" for size in sorted(sizes)) + " | " +
                  " / ".join(f"{value:,.0f}" for value in values) + f" | {values[-1] / values[0]:.2f} |")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build/bench/results.json")
