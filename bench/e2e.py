#!/usr/bin/env python3
"""What a user pays end to end: `qelhost replay` on generated documents, from reading the file to the saved one.

For each size a document is generated (8 elements per annotation; not timed) and replayed twice: "open +
cancel" (load, open, Cancel) and the full journal (show, select every line, select every tenth annotation
line, the contextual menu, Remove, OK and the save). Each run's wall-clock time and max RSS are the
process's own (wait4); its phase log (`--times`) shows where the time goes. The growth from each size to
the next is printed beside it.

usage: e2e.py QELHOST WORKDIR [ANNOTATIONS...]   (default 1000 10000 100000)
"""
import os
import subprocess
import sys
import time

ELEMENTS = 8
# The generator writes every fiftieth annotation with an older version: the page lists it as one line
# without its elements.
OLD_EVERY = 50


def annotation_lines(annotations):
    """The first line of each annotation in the page, and the number of lines."""
    first, line = [], 0
    for i in range(1, annotations + 1):
        first.append(line)
        line += 1 if i % OLD_EVERY == 0 else 1 + ELEMENTS
    return first, line


def full_journal(annotations):
    first, lines = annotation_lines(annotations)
    tenth = [first[i] for i in range(0, annotations, 10)]
    return "".join([
        "show\n",
        "select " + " ".join(map(str, range(lines))) + "\n",
        "select " + " ".join(map(str, tenth)) + "\n",
        f"menu {tenth[0]}\n",
        "click TPSMCXEditionRemove\n",
        "ok\n",
    ])


def run(qelhost, args, out_path):
    """Runs qelhost; returns (seconds, max RSS in KiB, user seconds, system seconds, minor faults)."""
    with open(out_path, "wb") as out:
        start = time.monotonic()
        child = subprocess.Popen([qelhost] + args, stdout=out, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.monotonic() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        err = child.stderr.read().decode()
        child.stderr.close()
    if child.returncode != 0:
        sys.exit(f"qelhost {' '.join(args[:2])} failed ({child.returncode}): {err}")
    return seconds, usage.ru_maxrss, usage.ru_utime, usage.ru_stime, usage.ru_minflt


def read_phases(path):
    phases = []
    with open(path) as lines:
        for line in lines:
            name, seconds, peak = line.rstrip("\n").split("\t")[:3]
            phases.append((name, float(seconds), int(peak)))
    return phases


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    qelhost, work = sys.argv[1], sys.argv[2]
    sizes = [int(n) for n in sys.argv[3:]] or [1000, 10000, 100000]
    os.makedirs(work, exist_ok=True)
    rows = []
    for n in sizes:
        doc = os.path.join(work, f"doc{n}.json")
        subprocess.run([qelhost, "generate", "--annotations", str(n), "--out", doc], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, lines = annotation_lines(n)
        cancel_journal = os.path.join(work, f"cancel{n}.journal")
        with open(cancel_journal, "w") as f:
            f.write("cancel\n")
        journal = os.path.join(work, f"full{n}.journal")
        with open(journal, "w") as f:
            f.write(full_journal(n))
        saved = os.path.join(work, f"saved{n}.json")
        cancel = run(qelhost, ["replay", doc, cancel_journal, "--out", saved],
                     os.path.join(work, f"cancel{n}.txt"))
        times = os.path.join(work, f"times{n}.tsv")
        transcript = os.path.join(work, f"full{n}.txt")
        full = run(qelhost, ["replay", doc, journal, "--out", saved, "--times", times], transcript)
        rows.append((n, lines, cancel, full, read_phases(times), os.path.getsize(transcript)))

    print("| annotations | lines | open + cancel | full journal | growth of the full journal"
          " | max RSS per line | full journal: user + system CPU, minor faults | transcript |")
    print("|---|---|---|---|---|---|---|---|")
    previous = None
    for n, lines, cancel, full, _, transcript in rows:
        growth = f"{full[0] / previous:.1f}x" if previous else "-"
        previous = full[0]
        print(f"| {n:,} | {lines:,} | {cancel[0]:.2f} s, {cancel[1] / 1024:.0f} MB"
              f" | {full[0]:.2f} s, {full[1] / 1024:.0f} MB | {growth}"
              f" | {full[1] * 1024 / lines:,.0f} B | {full[2]:.2f} + {full[3]:.2f} s, {full[4]:,}"
              f" | {transcript / 1e6:.1f} MB |")
    print()
    names = [name for name, _, _ in rows[0][4]]
    print("| phase (s) | " + " | ".join(f"{n:,}" for n, *_ in rows) + " |")
    print("|---|" + "---|" * len(rows))
    for index, name in enumerate(names):
        cells = []
        for row in rows:
            phases = row[4]
            cells.append(f"{phases[index][1]:.3f}" if index < len(phases) and phases[index][0] == name
                         else "?")
        print(f"| {name} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
