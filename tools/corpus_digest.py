#!/usr/bin/env python3
"""corpus_digest.py - a fingerprint of what the tool writes for the corpus.

Flattens every PDF of the corpus in each mode with the quorvel tool and
prints one line per file and mode: the SHA-256 of the output, or "FAIL" with
the tool's message. Two runs compared with diff show exactly which outputs a
change altered, so a change meant to keep every output byte for byte (a
refactoring, a speed-up) can prove it.

Usage:
  tools/corpus_digest.py [--tool PATH] [--corpus DIR] [--modes all,forms,annotations]
                         [--jobs N] [--out FILE]

Needs python3 only. Exit status 0 when every file was processed.
"""

import argparse
import concurrent.futures
import hashlib
import os
import subprocess
import sys
import tempfile

from corpus_common import ROOT, corpus_files, find_tool


def digest(tool, corpus, rel, mode, extra, tmp):
    out = os.path.join(tmp, hashlib.sha1((rel + mode).encode()).hexdigest() + ".pdf")
    cmd = [tool, "flatten", "--mode", mode] + extra + [os.path.join(corpus, rel), out]
    try:
        p = subprocess.run(cmd, capture_output=True, timeout=300)
    except subprocess.TimeoutExpired:
        return f"{rel}\t{mode}\tFAIL timeout"
    if p.returncode not in (0, 3):  # 3: written, with warnings
        msg = p.stderr.decode("utf-8", "replace").strip().replace("\n", " ")
        return f"{rel}\t{mode}\tFAIL {msg}"
    with open(out, "rb") as f:
        h = hashlib.sha256(f.read()).hexdigest()
    os.unlink(out)
    return f"{rel}\t{mode}\t{h}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=find_tool())
    ap.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    ap.add_argument("--modes", default="all,forms,annotations")
    ap.add_argument("--extra", default="", help="more tool options, space separated")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--out")
    a = ap.parse_args()
    if not a.tool:
        sys.exit("corpus_digest.py: no quorvel tool found; build one or pass --tool")
    files = corpus_files(a.corpus)
    extra = a.extra.split()
    with tempfile.TemporaryDirectory() as tmp, \
            concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        jobs = [pool.submit(digest, a.tool, a.corpus, rel, m, extra, tmp)
                for rel in files for m in a.modes.split(",")]
        lines = [j.result() for j in jobs]
    text = "\n".join(lines) + "\n"
    if a.out:
        with open(a.out, "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
