#!/usr/bin/env python3
"""render_diff.py - how much flattening changes what the pages look like.

Flattens each PDF of the corpus (or the files named) with the quorvel tool,
renders the input (the renderer drawing the annotations itself) and the
output with pdftoppm at a low resolution in grey, and prints per file and
page the share of pixels whose grey level differs by more than a threshold,
then a summary with the worst pages. Use it to see regressions: run it before
and after a change and compare the lists (--tsv writes them to a file).

Usage:
  tools/render_diff.py [options] [FILE.pdf ...]

Options:
  --tool PATH       the quorvel tool (default: the newest build/*/tools/quorvel)
  --corpus DIR      corpus with MANIFEST.tsv (default: ../shared/corpus next
                    to the project); used when no FILE is named
  --mode MODE       all, forms or annotations (default: all)
  --dpi N           rendering resolution (default: 36)
  --max-pages N     pages compared per file, from the first (default: 5)
  --threshold L     grey levels a pixel must move to count (default: 64)
  --jobs N          files processed at once (default: 2)
  --worst N         pages listed in the summary (default: 20)
  --tsv PATH        also write "file<TAB>page<TAB>share" lines to PATH
  --timeout S       seconds allowed per tool or renderer call (default: 120)

Needs python3 (standard library only), pdftoppm and pdfinfo. Exit status 0
when every file was processed (flattening failures that the tool reports
cleanly are listed, not fatal), 2 on usage errors.

Example:
  cmake --preset release && cmake --build --preset release
  tools/render_diff.py --tool build/release/tools/quorvel --worst 10
"""

import argparse
import concurrent.futures
import glob
import os
import shutil
import subprocess
import sys
import tempfile

from corpus_common import ROOT, corpus_files, find_tool


def page_count(path, timeout):
    try:
        r = subprocess.run(["pdfinfo", path], capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return -1
    for line in r.stdout.decode("latin-1").splitlines():
        if line.startswith("Pages:"):
            try:
                return int(line.split(":", 1)[1])
            except ValueError:
                return -1
    return -1


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    # P5 <w> <h> <maxval> then one whitespace byte, then the pixels.
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    if fields[0] != b"P5":
        raise ValueError("not a binary PGM")
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos + 1:pos + 1 + w * h]


def render(pdf, pages, dpi, prefix, timeout):
    """Renders pages 1..pages; returns the PGM paths in page order (None for
    a page that did not render)."""
    cmd = ["pdftoppm", "-q", "-gray", "-r", str(dpi), "-f", "1", "-l", str(pages), pdf, prefix]
    try:
        subprocess.run(cmd, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        pass
    found = sorted(glob.glob(prefix + "-*.pgm"))
    by_page = {}
    for p in found:
        try:
            by_page[int(p[len(prefix) + 1:-4])] = p
        except ValueError:
            pass
    return [by_page.get(i) for i in range(1, pages + 1)]


def share(a, b, threshold):
    if a[0] != b[0] or a[1] != b[1]:
        return None
    n = sum(1 for x, y in zip(a[2], b[2]) if x - y > threshold or y - x > threshold)
    return n / max(1, a[0] * a[1])


def process(path, args):
    """Returns (path, status text, [(page, share or None, note)])."""
    work = tempfile.mkdtemp(prefix="render-diff-")
    try:
        out = os.path.join(work, "out.pdf")
        try:
            r = subprocess.run([args.tool, "flatten", "--mode", args.mode, path, out],
                               capture_output=True, timeout=args.timeout)
        except subprocess.TimeoutExpired:
            return path, "tool timed out", []
        # 3: flattened, with warnings about a damaged input.
        if r.returncode not in (0, 3) or not os.path.exists(out):
            msg = r.stderr.decode("utf-8", "replace").strip().splitlines()
            return path, "not flattened (%d): %s" % (r.returncode, msg[-1] if msg else ""), []
        n_in = page_count(path, args.timeout)
        n_out = page_count(out, args.timeout)
        if n_in < 0:
            return path, "renderer cannot read the input", []
        if n_out != n_in:
            return path, "page count %d became %d" % (n_in, n_out), []
        pages = min(n_in, args.max_pages)
        a = render(path, pages, args.dpi, os.path.join(work, "in"), args.timeout)
        b = render(out, pages, args.dpi, os.path.join(work, "out"), args.timeout)
        rows = []
        for i in range(pages):
            if a[i] is None:
                rows.append((i + 1, None, "input page did not render"))
            elif b[i] is None:
                rows.append((i + 1, None, "output page did not render"))
            else:
                s = share(read_pgm(a[i]), read_pgm(b[i]), args.threshold)
                rows.append((i + 1, s, "" if s is not None else "page size changed"))
        return path, "ok", rows
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(add_help=True, description=__doc__.split("\n")[0])
    ap.add_argument("files", nargs="*")
    ap.add_argument("--tool")
    ap.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    ap.add_argument("--mode", default="all", choices=["all", "forms", "annotations"])
    ap.add_argument("--dpi", type=int, default=36)
    ap.add_argument("--max-pages", type=int, default=5)
    ap.add_argument("--threshold", type=int, default=64)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--worst", type=int, default=20)
    ap.add_argument("--tsv")
    ap.add_argument("--timeout", type=float, default=120)
    args = ap.parse_args()
    args.tool = args.tool or find_tool()
    if not args.tool or not os.access(args.tool, os.X_OK):
        print("render_diff: no quorvel tool found; build it or pass --tool", file=sys.stderr)
        return 2
    for prog in ("pdftoppm", "pdfinfo"):
        if not shutil.which(prog):
            print("render_diff: %s is not installed" % prog, file=sys.stderr)
            return 2
    files = args.files or [os.path.join(args.corpus, f) for f in corpus_files(args.corpus)]
    if not files:
        print("render_diff: no files", file=sys.stderr)
        return 2
    base = os.path.abspath(args.corpus)

    def name(p):
        ap_ = os.path.abspath(p)
        return os.path.relpath(ap_, base) if ap_.startswith(base + os.sep) else p

    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for path, status, rows in pool.map(lambda p: process(p, args), files):
            results.append((path, status, rows))
            if status != "ok":
                print("%s\t-\t%s" % (name(path), status), flush=True)
            for page, s, note in rows:
                print("%s\t%d\t%s" % (name(path), page,
                                      "%.2f%%" % (100 * s) if s is not None else note),
                      flush=True)

    if args.tsv:
        with open(args.tsv, "w", encoding="utf-8") as f:
            for path, status, rows in results:
                for page, s, note in rows:
                    f.write("%s\t%d\t%s\n" % (name(path), page, "%.6f" % s if s is not None
                                                else note))

    pages = [(s, name(p), page) for p, _, rows in results for page, s, _ in rows if s is not None]
    odd = [(name(p), page, note) for p, _, rows in results for page, s, note in rows if s is None]
    failed = [(name(p), st) for p, st, _ in results if st != "ok"]
    print("\nsummary: %d files, %d flattened and compared, %d not (listed above); "
          "%d pages compared at %d dpi, threshold %d levels"
          % (len(results), len(results) - len(failed), len(failed), len(pages), args.dpi,
             args.threshold))
    for limit in (0.001, 0.01, 0.05):
        print("  pages with more than %.1f%% of pixels changed: %d"
              % (100 * limit, sum(1 for s, _, _ in pages if s > limit)))
    if odd:
        print("  pages not comparable: %d" % len(odd))
    print("worst pages:")
    for s, n, page in sorted(pages, reverse=True)[:args.worst]:
        print("  %7.2f%%  %s page %d" % (100 * s, n, page))
    return 0


if __name__ == "__main__":
    sys.exit(main())
