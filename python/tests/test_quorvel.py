"""Tests of the quorvel package against the shared library it loads."""

import concurrent.futures
import os
import pathlib
import re
import shutil
import subprocess
import sys
import warnings

import pytest

import quorvel

REPO = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = REPO / "samples" / "sample.pdf"


def make_pdf(objects, root=1):
    """A PDF file of the given {number: body} objects with a valid table."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for num in sorted(objects):
        offsets[num] = len(out)
        out += b"%d 0 obj\n%s\nendobj\n" % (num, objects[num].encode("latin-1"))
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for num in range(1, size):
        if num in offsets:
            out += b"%010d 00000 n \n" % offsets[num]
        else:
            out += b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, root, xref)
    return bytes(out)


def stream(data, extra=""):
    return "<< %s /Length %d >>\nstream\n%s\nendstream" % (extra, len(data), data)


# Page 1: a text field with an appearance, a link and a square; page 2: a
# square. One field, four annotations.
FORM = make_pdf({
    1: "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>",
    2: "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
    3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
       "/Annots [10 0 R 11 0 R 12 0 R] >>",
    4: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [13 0 R] >>",
    10: "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /Rect [10 10 60 30] "
        "/AP << /N 20 0 R >> >>",
    11: "<< /Type /Annot /Subtype /Link /Rect [10 50 60 70] >>",
    12: "<< /Type /Annot /Subtype /Square /Rect [10 90 60 110] >>",
    13: "<< /Type /Annot /Subtype /Square /Rect [10 90 60 110] >>",
    20: stream("0 0 1 rg 0 0 50 20 re f", "/Type /XObject /Subtype /Form /BBox [0 0 50 20]"),
})


@pytest.fixture
def form(tmp_path):
    path = tmp_path / "form.pdf"
    path.write_bytes(FORM)
    return path


def test_version_is_the_headers():
    header = (REPO / "include" / "quorvel.h").read_text()
    want = re.search(r'#define QUORVEL_VERSION_STRING "([^"]+)"', header).group(1)
    assert quorvel.version() == want
    assert quorvel.__version__ == want


def test_counts_of_the_sample():
    assert quorvel.field_count(SAMPLE) == 3
    assert quorvel.annotation_count(str(SAMPLE)) == 9
    assert quorvel.count(os.fsencode(SAMPLE)) == (3, 9)


@pytest.mark.parametrize(
    "kwargs, after",
    [
        ({}, (0, 0)),
        ({"mode": "forms"}, (0, 3)),
        ({"mode": "annotations"}, (1, 1)),
        ({"keep_links": True}, (0, 1)),
        ({"pages": 2}, (1, 3)),
        ({"pages": "1"}, (0, 1)),
        ({"pages": [1, 2]}, (0, 0)),
        ({"generate": False}, (0, 0)),
        ({"compress": True}, (0, 0)),
        ({"compress": True, "object_streams": True}, (0, 0)),
        ({"password": "unused"}, (0, 0)),
        ({"threads": 1}, (0, 0)),
        ({"verify": False}, (0, 0)),
    ],
)
def test_flatten_options(form, tmp_path, kwargs, after):
    out = tmp_path / "out.pdf"
    quorvel.flatten(form, out, **kwargs)
    assert quorvel.count(out) == after
    # The memory entry point gives the same bytes.
    assert quorvel.flatten_bytes(FORM, **kwargs) == out.read_bytes()
    assert quorvel.flatten_bytes(bytearray(FORM), **kwargs) == out.read_bytes()
    assert quorvel.flatten_bytes(memoryview(FORM), **kwargs) == out.read_bytes()


@pytest.mark.parametrize(
    "pages, text",
    [
        (3, "3"),
        ([1, 3], "1,3"),
        (range(1, 4), "1-3"),
        (range(1, 9, 2), "1,3,5,7"),
        ([(2, None)], "2-"),
        ([(1, 2), 5], "1-2,5"),
    ],
)
def test_page_selections_read_like_their_text(pages, text):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", quorvel.QuorvelWarning)
        assert quorvel.flatten_bytes(FORM, pages=pages) == quorvel.flatten_bytes(FORM, pages=text)


def test_flattening_in_place(form):
    quorvel.flatten(form, form)
    assert quorvel.count(form) == (0, 0)


def test_failures_carry_the_library_message(tmp_path, form):
    missing = tmp_path / "missing.pdf"
    nowhere = tmp_path / "no" / "dir.pdf"
    enoent = ": No such file or directory"
    cases = [
        (
            lambda: quorvel.flatten(missing, tmp_path / "o"),
            "input: cannot open %s%s" % (missing, enoent),
        ),
        (lambda: quorvel.field_count(missing), "cannot open %s%s" % (missing, enoent)),
        (lambda: quorvel.annotation_count(missing), "cannot open %s%s" % (missing, enoent)),
        (lambda: quorvel.count(missing), "cannot open %s%s" % (missing, enoent)),
        (lambda: quorvel.flatten_bytes(b""), "input: empty input file: <memory>"),
        (
            lambda: quorvel.flatten_bytes(b"hello"),
            "input: no PDF objects found \u2014 not a PDF: <memory>",
        ),
        (lambda: quorvel.flatten(form, nowhere), "cannot write %s%s" % (nowhere, enoent)),
    ]
    for call, message in cases:
        with pytest.raises(quorvel.Error) as e:
            call()
        assert e.value.message == message
        assert str(e.value) == message
    with pytest.raises(quorvel.Error, match=r"^invalid options: page selection"):
        quorvel.flatten_bytes(FORM, pages="3-1")
    assert issubclass(quorvel.Error, Exception)


@pytest.mark.parametrize(
    "kwargs, error",
    [
        ({"mode": "everything"}, ValueError),
        ({"pages": 0}, ValueError),
        ({"pages": [(3, 1)]}, ValueError),
        ({"pages": []}, ValueError),
        ({"pages": [range(1, 9, 2)]}, ValueError),
        ({"pages": [range(3, 3)]}, ValueError),
        ({"pages": ["1"]}, TypeError),
        ({"threads": -1}, ValueError),
    ],
)
def test_bad_arguments(kwargs, error):
    with pytest.raises(error):
        quorvel.flatten_bytes(FORM, **kwargs)


def test_warnings_are_issued(form, tmp_path):
    message = "page 5 does not exist: the document has 2 pages"
    with pytest.warns(quorvel.QuorvelWarning, match=message):
        quorvel.flatten(form, tmp_path / "o.pdf", pages="1,5")
    with pytest.warns(quorvel.QuorvelWarning):
        quorvel.flatten_bytes(FORM, pages=[7])
    with warnings.catch_warnings():
        warnings.simplefilter("error", quorvel.QuorvelWarning)
        with pytest.raises(quorvel.QuorvelWarning):
            quorvel.flatten_bytes(FORM, pages=7)
        quorvel.flatten_bytes(FORM)  # no warning, nothing raised


def test_threads_read_their_own_errors(tmp_path, form):
    want = quorvel.flatten_bytes(FORM)

    def work(k):
        missing = str(tmp_path / ("missing-%d.pdf" % k))
        for _ in range(20):
            try:
                quorvel.flatten(missing, tmp_path / "never.pdf")
            except quorvel.Error as e:
                if e.message != "input: cannot open " + missing + ": No such file or directory":
                    return "thread %d read %r" % (k, e.message)
            if quorvel.flatten_bytes(FORM) != want:
                return "thread %d: output differs" % k
        return None

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        assert [r for r in pool.map(work, range(8)) if r] == []


def run_python(code, env):
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)


def test_library_lookup(tmp_path):
    """QUORVEL_LIBRARY first, else a bundled copy, else the library path."""
    loaded = os.path.realpath(quorvel.library_path())
    env = {k: v for k, v in os.environ.items() if k not in ("QUORVEL_LIBRARY", "LD_LIBRARY_PATH")}
    probe = "import quorvel; print(quorvel.library_path()); print(quorvel.version())"

    r = run_python(probe, dict(env, QUORVEL_LIBRARY=str(tmp_path / "nowhere.so")))
    assert r.returncode != 0
    assert "cannot load libquorvel (looked QUORVEL_LIBRARY=" in r.stderr

    # A copy of the package with the library bundled beside it.
    bundle = tmp_path / "bundle"
    shutil.copytree(os.path.dirname(quorvel.__file__), bundle / "quorvel")
    shutil.copy(loaded, bundle / "quorvel" / "libquorvel.so.0")
    r = run_python(probe, dict(env, PYTHONPATH=str(bundle)))
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines()[0] == str(bundle / "quorvel" / "libquorvel.so.0")

    # The system's search path.
    libdir = tmp_path / "lib"
    libdir.mkdir()
    shutil.copy(loaded, libdir / "libquorvel.so.0")
    r = run_python(probe, dict(env, LD_LIBRARY_PATH=str(libdir)))
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == ["libquorvel.so.0", quorvel.version()]
