#!/usr/bin/env python3
"""corpus_memory.py - peak memory of flattening each corpus file, against
its size and against the run's memory budget (64 x the input + 256 MiB).

Runs the quorvel tool once per corpus file (mode all) under /usr/bin/time
and prints the files with the highest peak resident set per input byte, the
largest peaks, and whether any run came near the budget. A real file must
stay far below it.

Usage: bench/corpus_memory.py [--tool PATH] [--corpus DIR] [--top N]
"""

import argparse
import glob
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUDGET_PER_BYTE = 64
BUDGET_BASE = 256 << 20


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(ROOT, "build", "release", "tools", "quorvel"))
    ap.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    ap.add_argument("--top", type=int, default=10)
    a = ap.parse_args()
    files = sorted(glob.glob(os.path.join(a.corpus, "**", "*.pdf"), recursive=True))
    if not files:
        sys.exit("corpus_memory.py: no corpus")
    # The tool's own footprint: a run that fails at once.
    helptext = subprocess.run([a.tool, "flatten", "--help"], capture_output=True, text=True)
    exact = ["--no-compress"] if "--no-compress" in helptext.stdout + helptext.stderr else []
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.pdf")
        for f in files:
            p = subprocess.run(["/usr/bin/time", "-f", "%M", a.tool, "flatten"] + exact + [f, out],
                               capture_output=True, text=True)
            lines = p.stderr.strip().splitlines()
            try:
                peak = int(lines[-1]) * 1024
            except (ValueError, IndexError):
                continue
            size = os.path.getsize(f)
            rows.append((peak, size, os.path.relpath(f, a.corpus), p.returncode))
    base = min(r[0] for r in rows)
    print(f"{len(rows)} files; smallest peak (the process itself): {base / 2**20:.1f} MiB")
    worst = sorted(rows, key=lambda r: (r[0] - base) / max(r[1], 1), reverse=True)[:a.top]
    print("\nhighest (peak - smallest peak) per input byte:")
    for peak, size, name, rc in worst:
        print(f"  {(peak - base) / max(size, 1):8.1f} x  {peak / 2**20:7.1f} MiB  "
              f"{size / 2**10:9.1f} KiB  {name}{'' if rc == 0 else '  (rc %d)' % rc}")
    print("\nlargest peaks:")
    for peak, size, name, rc in sorted(rows, reverse=True)[:a.top]:
        budget = size * BUDGET_PER_BYTE + BUDGET_BASE
        print(f"  {peak / 2**20:7.1f} MiB of a {budget / 2**20:8.1f} MiB budget  "
              f"({size / 2**10:.1f} KiB)  {name}")
    near = [r for r in rows if r[0] - base > 0.5 * (r[1] * BUDGET_PER_BYTE + BUDGET_BASE)]
    print(f"\nruns above half their budget: {len(near)}")


if __name__ == "__main__":
    main()
