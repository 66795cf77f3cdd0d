#!/usr/bin/env python3
"""Batch mode of the quorvel tool against one process per file.

Flattens every PDF of the corpus (../shared/corpus/**/*.pdf), --copies times
over (links of distinct names to the same files, so that one run lasts long
enough to time), into a scratch directory, in these ways, each timed as the
best of --repeat runs:

  processes, one at a time    quorvel flatten FILE OUT, once per file, in turn
  processes, N at a time      the same, N processes at once (like xargs -P N)
  batch -j K                  one quorvel flatten -j K -o DIR FILE... call,
                              for K = 1, 2, 4, ... up to N

N is the number of processors (os.sched_getaffinity). It prints the wall
time, the processor time of the children (user + system), files per second,
the speed-up over batch -j 1 and the parallel efficiency (speed-up / K), and
checks that every way writes the same bytes.

Usage: bench/batch_bench.py --tool build/release/tools/quorvel [--corpus DIR]
       [--copies 5] [--repeat 3] [--jobs 1,2,4,8,15] [-- extra flatten options]
"""

import argparse
import concurrent.futures
import glob
import hashlib
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def corpus_files(root):
    return sorted(glob.glob(os.path.join(root, "**", "*.pdf"), recursive=True))


def linked_inputs(files, copies, directory):
    """Links named <copy>-<index>-<name> in one directory: every input has a
    name of its own, as the batch's outputs into one directory need."""
    os.makedirs(directory)
    links = []
    for c in range(copies):
        for i, f in enumerate(files):
            link = os.path.join(directory, "%d-%d-%s" % (c, i, os.path.basename(f)))
            os.symlink(os.path.abspath(f), link)
            links.append(link)
    return links


def digests(directory):
    out = {}
    for name in os.listdir(directory):
        with open(os.path.join(directory, name), "rb") as f:
            out[name] = hashlib.sha256(f.read()).hexdigest()
    return out


def fresh(directory):
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)


def per_process(tool, files, out_dir, extra, workers):
    def one(path):
        target = os.path.join(out_dir, os.path.basename(path))
        return subprocess.run(
            [tool, "flatten", "-q", "-j", "1"] + extra + [path, target],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        ).returncode

    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        return sum(1 for rc in pool.map(one, files) if rc == 1)


def batch(tool, files, out_dir, extra, jobs):
    r = subprocess.run(
        [tool, "flatten", "-j", str(jobs), "-o", out_dir] + extra + files,
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
    )
    if r.returncode not in (0, 1, 3):
        sys.exit("batch run failed with status %d: %s" % (r.returncode, r.stderr[-2000:]))
    summary = [l for l in r.stderr.splitlines() if " flattened into " in l]
    failed = int(summary[-1].rsplit(", ", 1)[1].split()[0]) if summary else -1
    return failed


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def timed(fn, out_dir, repeat):
    best, cpu, failed, sums = None, None, None, None
    for _ in range(repeat):
        fresh(out_dir)
        c0 = children_cpu()
        t0 = time.perf_counter()
        failed = fn()
        t = time.perf_counter() - t0
        c = children_cpu() - c0
        if best is None or t < best:
            best, cpu = t, c
        sums = digests(out_dir)
    return best, cpu, failed, sums


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", default=os.path.join(HERE, "..", "..", "shared", "corpus"))
    ap.add_argument("--copies", type=int, default=5)
    ap.add_argument("--scratch", default=None,
                    help="where inputs are linked and outputs written (default: TMPDIR); "
                         "/dev/shm leaves the disk out")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--jobs", default="")
    ap.add_argument("extra", nargs="*", help="options passed to every flatten call")
    args = ap.parse_args()

    tool = os.path.abspath(args.tool)
    corpus = corpus_files(args.corpus)
    if not corpus:
        sys.exit("no PDF files under %s" % args.corpus)
    n = len(os.sched_getaffinity(0))
    jobs = [int(j) for j in args.jobs.split(",")] if args.jobs else sorted(
        {1, n} | {k for k in (2, 4, 8, 16, 32, 64) if k < n})
    size = sum(os.path.getsize(f) for f in corpus)
    print("corpus: %d files, %.1f MB, %d times over; %d processors; load %.1f; tool %s %s" % (
        len(corpus), size / 1e6, args.copies, n, os.getloadavg()[0], tool, " ".join(args.extra)))

    scratch = tempfile.mkdtemp(prefix="quorvel-batch-bench-", dir=args.scratch)
    out_dir = os.path.join(scratch, "out")
    files = linked_inputs(corpus, args.copies, os.path.join(scratch, "in"))
    rows = []
    try:
        for label, fn in [
            ("processes, one at a time", lambda: per_process(tool, files, out_dir, args.extra, 1)),
            ("processes, %d at a time" % n, lambda: per_process(tool, files, out_dir, args.extra, n)),
        ] + [
            ("batch -j %d" % k, (lambda k=k: batch(tool, files, out_dir, args.extra, k)))
            for k in jobs
        ]:
            t, cpu, failed, sums = timed(fn, out_dir, args.repeat)
            rows.append((label, t, cpu, failed, sums))
            print("  %-28s %7.3f s  %7.1f files/s  (%d failed)" % (label, t, len(files) / t, failed),
                  flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    reference = rows[0][4]
    for label, _, _, _, sums in rows[1:]:
        if sums != reference:
            differ = sorted(k for k in set(sums) | set(reference) if sums.get(k) != reference.get(k))
            print("OUTPUTS DIFFER for %s: %s" % (label, ", ".join(differ[:10])))

    base = dict((r[0], r[1]) for r in rows)["batch -j 1"] if 1 in jobs else None
    print("\n%-28s %9s %9s %11s %9s %11s" % (
        "", "time (s)", "cpu (s)", "files/s", "speed-up", "efficiency"))
    for label, t, cpu, _, _ in rows:
        k = int(label.split()[-1]) if label.startswith("batch") else None
        speed = base / t if base else float("nan")
        eff = "%10.0f%%" % (100 * speed / k) if k else ""
        print("%-28s %9.3f %9.3f %11.1f %8.2fx %11s" % (
            label, t, cpu, len(files) / t, speed, eff))


if __name__ == "__main__":
    main()
