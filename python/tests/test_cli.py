"""``python -m quorvel``: the tool's command line, run side by side with the
tool (QUORVEL_TOOL, else quorvel on PATH) where it is installed."""

import os
import re
import shlex
import subprocess
import sys

import pytest

from support import FORM, MISCOUNTED, MISCOUNTED_WARNING, qpdf, tool

PYTHON_Q = "%s -m quorvel" % shlex.quote(sys.executable)


@pytest.fixture
def work(tmp_path):
    (tmp_path / "form.pdf").write_bytes(FORM)
    (tmp_path / "warned.pdf").write_bytes(MISCOUNTED)
    (tmp_path / "bad.pdf").write_bytes(b"not a pdf at all")
    (tmp_path / "list.txt").write_bytes(b"form.pdf\r\n\nwarned.pdf\n")
    (tmp_path / "args.txt").write_bytes(b"flatten\n-o\nat\n--pages=1\nform.pdf\n")
    (tmp_path / "pw.txt").write_bytes(b"user\n")
    (tmp_path / "adir").mkdir()
    if qpdf():
        subprocess.run([qpdf(), "--encrypt", "user", "owner", "256", "--",
                        str(tmp_path / "form.pdf"), str(tmp_path / "enc.pdf")], check=True)
    return tmp_path


def run(q, script, cwd):
    """Runs script with $Q the command; its status, output, errors and the
    files it wrote (out*.pdf, out*/..., reports)."""
    r = subprocess.run(["sh", "-c", script.replace("$Q", q)], cwd=str(cwd),
                       stdin=subprocess.DEVNULL, capture_output=True)
    written = {}
    for root, _, files in os.walk(str(cwd)):
        for name in files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, str(cwd))
            if rel.startswith(("out", "at", "report")):
                with open(path, "rb") as f:
                    written[rel] = report_lines(f.read()) if rel.startswith("report") else f.read()
                os.unlink(path)
    out = report_lines(r.stdout) if "--report -" in script else r.stdout
    return r.returncode, out, r.stderr, written


def report_lines(data):
    """A report's lines in one order (they come as the files are done) and
    without their seconds, which differ from run to run."""
    data = re.sub(rb'"seconds": [0-9]+\.[0-9]{3}}', b'"seconds": S}', data)
    return sorted(data.splitlines())


# (script, exit status, a text the errors hold). $Q is the command.
CASES = [
    ("$Q count form.pdf", 0, ""),
    ("$Q count form.pdf warned.pdf missing.pdf", 1, "cannot open missing.pdf"),
    ("$Q count --files-from list.txt", 3, MISCOUNTED_WARNING),
    ("$Q count -q - < form.pdf", 0, ""),
    ("$Q count adir", 1, "quorvel: input is a directory: adir\n"),
    ("$Q flatten form.pdf out.pdf", 0, ""),
    ("$Q flatten --no-compress form.pdf out.pdf", 0, ""),
    ("$Q flatten --object-streams --pages 1 --mode forms form.pdf - > out.pdf", 0, ""),
    ("$Q flatten --keep-links --no-generate --no-verify -j 2 form.pdf out.pdf", 0, ""),
    ("$Q flatten -v form.pdf out.pdf", 0, "4 annotations flattened, all pages"),
    ("$Q flatten -v --pages 2 --mode=forms form.pdf - < /dev/null", 0, "pages 2"),
    ("cat form.pdf | $Q flatten -v - out.pdf", 0, "standard input -> out.pdf"),
    ("$Q flatten --pages 1,5 form.pdf out.pdf", 3, "page 5 does not exist"),
    ("$Q flatten --warning-exit-0 warned.pdf out.pdf", 0, MISCOUNTED_WARNING),
    ("$Q flatten -j 1 -o out form.pdf warned.pdf bad.pdf missing.pdf adir", 1,
     "quorvel: failed: input: cannot open missing.pdf: No such file or directory\n"),
    ("$Q flatten -o out --report=report.jsonl --files-from list.txt bad.pdf", 1, "failed"),
    ("printf 'form.pdf\\0warned.pdf\\0' | $Q flatten -q -o out -0 --files-from - --report -",
     3, ""),
    ("$Q flatten --report - form.pdf out.pdf", 0, ""),
    ("$Q @args.txt", 0, "1 file: 1 flattened into at"),
    ("$Q @missing.txt", 1, "cannot read the argument file missing.txt"),
    ("$Q count --files-from missing.txt", 1, "cannot read the list of files missing.txt"),
    ("$Q flatten adir out.pdf", 1, "quorvel: input is a directory: adir\n"),
    ("$Q flatten form.pdf nodir/x.pdf", 1, "cannot write nodir/x.pdf: No such file or directory"),
    ("$Q flatten form.pdf - >&-", 1, "cannot write standard output: Bad file descriptor"),
    ("$Q flatten form.pdf - > /dev/full", 1, "cannot write standard output: No space left"),
    ("$Q flatten --report=/dev/full form.pdf out.pdf", 1, "cannot write the report /dev/full"),
    ("$Q flatten --report=nodir/r.jsonl form.pdf out.pdf", 1, "cannot write the report"),
    ("$Q flatten -o form.pdf/sub form.pdf", 1, "cannot create directory form.pdf/sub"),
    ("$Q flatten --password-file=missing.txt form.pdf out.pdf", 1, "cannot open password file"),
    ("$Q --version", 0, ""),
    ("$Q --help", 0, ""),
    ("$Q help flatten", 0, ""),
    ("$Q help count", 0, ""),
    ("$Q flatten -h", 0, ""),
    ("$Q count --help", 0, ""),
    # Usage errors: the message, then the command's usage.
    ("$Q", 2, "usage: quorvel flatten"),
    ("$Q bogus", 2, "unknown command bogus"),
    ("$Q help bogus", 2, "no help for bogus"),
    ("$Q flatten", 2, "flatten needs INPUT and OUTPUT"),
    ("$Q flatten a b c", 2, "too many files"),
    ("$Q flatten --compress=yes a b", 2, "quorvel: --compress takes no value\n"),
    ("$Q count --quiet=1 a", 2, "quorvel: --quiet takes no value\n"),
    ("$Q flatten --password-file=- - out.pdf", 2,
     "standard input cannot be both the password file and an input"),
    ("$Q flatten --mode x a b", 2, "unknown mode x"),
    ("$Q flatten --mode", 2, "--mode needs a value"),
    ("$Q flatten --pages 3-1 a b", 2, "a range must run upwards"),
    ("$Q flatten --pages 1,,2 a b", 2, "expected a page number"),
    ("$Q flatten -j 0 a b", 2, "give a number of jobs"),
    ("$Q flatten --jobs=x a b", 2, "give a number of jobs"),
    ("$Q flatten --object-streams --no-compress a b", 2, "needs compression"),
    ("$Q flatten --files-from list.txt a b", 2, "--files-from needs -o DIR"),
    ("$Q flatten -0 -o out a", 2, "-0 goes with --files-from"),
    ("$Q flatten -o out - a", 2, "standard input cannot go into a directory"),
    ("$Q flatten --report - form.pdf -", 2, "cannot both be standard output"),
    ("$Q flatten --x a b", 2, "unknown option --x"),
    ("$Q count", 2, "count needs a FILE"),
]
if qpdf():
    CASES += [
        ("$Q flatten enc.pdf out.pdf", 1, "a password is required: enc.pdf"),
        ("$Q flatten --password=user enc.pdf out.pdf", 0, ""),
        ("$Q count --password-file=pw.txt enc.pdf", 0, ""),
        ("$Q count --password wrong enc.pdf", 1, "wrong password: enc.pdf"),
    ]


@pytest.mark.parametrize("script, status, err", CASES, ids=[c[0] for c in CASES])
def test_the_command_line_is_the_tools(work, script, status, err):
    py = run(PYTHON_Q, script, work)
    assert py[0] == status, py[2].decode()
    assert err.encode() in py[2], py[2].decode()
    if "usage error" and status == 2:
        assert b"usage: quorvel" in py[2]
    q = tool()
    if not q:
        pytest.skip("the quorvel tool is not installed (QUORVEL_TOOL): nothing to compare")
    t = run(shlex.quote(q), script, work)
    assert py[0] == t[0]
    assert py[1] == t[1]  # standard output: counts, help, output bytes, report lines
    assert py[2].decode() == t[2].decode()  # messages, warnings, summaries
    assert py[3] == t[3]  # the files written, byte for byte


def test_the_report_is_json(work):
    r = subprocess.run(
        [sys.executable, "-m", "quorvel", "flatten", "-o", "out", "--report=-", "form.pdf",
         "warned.pdf", "bad.pdf"],
        cwd=str(work), capture_output=True, text=True)
    import json

    lines = sorted((json.loads(line) for line in r.stdout.splitlines()),
                   key=lambda d: d["input"])
    assert [(d["input"], d["status"], d["pages"], d["error_code"]) for d in lines] == [
        ("bad.pdf", "failed", None, None),
        ("form.pdf", "ok", 2, None),
        ("warned.pdf", "warnings", 2, None),
    ]
    assert lines[2]["warnings"] == [MISCOUNTED_WARNING]
    assert lines[1]["bytes_out"] == os.path.getsize(str(work / "out" / "form.pdf"))
    assert (lines[1]["fields_flattened"], lines[1]["annotations_flattened"]) == (1, 4)
    assert lines[0]["message"].startswith("input: no PDF objects found")
