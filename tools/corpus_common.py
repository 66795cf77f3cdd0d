"""corpus_common.py - what the corpus scripts share: the tool to run and the
corpus's file list."""

import glob
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def find_tool():
    """The newest build/*/tools/quorvel of this checkout, or None."""
    cands = [p for p in glob.glob(os.path.join(ROOT, "build", "*", "tools", "quorvel"))
             if os.access(p, os.X_OK)]
    return max(cands, key=os.path.getmtime) if cands else None


def corpus_files(corpus):
    """The files MANIFEST.tsv lists (its local_path column, else the first),
    relative to the corpus, sorted."""
    with open(os.path.join(corpus, "MANIFEST.tsv"), encoding="utf-8", errors="replace") as f:
        header = f.readline().rstrip("\n").split("\t")
        col = header.index("local_path") if "local_path" in header else 0
        files = []
        for line in f:
            cols = line.rstrip("\n").split("\t")
            if len(cols) > col and cols[col]:
                files.append(cols[col])
    return sorted(files)
