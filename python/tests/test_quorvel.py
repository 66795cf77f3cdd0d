"""Tests of the quorvel package against the shared library it loads."""

import concurrent.futures
import errno
import io
import os
import pathlib
import pickle
import re
import shutil
import subprocess
import sys
import warnings

import pytest

import quorvel
from quorvel import _errors
from support import (
    FORM,
    MISCOUNTED,
    MISCOUNTED_WARNING,
    NO_CATALOG,
    REPO,
    SAMPLE,
    UNKNOWN_HANDLER,
    form_with_pages,
    qpdf,
    tool,
)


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
        ({"compress": False}, (0, 0)),
        ({"object_streams": True}, (0, 0)),
        ({"password": "unused"}, (0, 0)),
        ({"threads": 1}, (0, 0)),
        ({"verify": False}, (0, 0)),
    ],
)
def test_flatten_options(form, tmp_path, kwargs, after):
    out = tmp_path / "out.pdf"
    r = quorvel.flatten(form, out, **kwargs)
    assert quorvel.count(out) == after
    assert (r.fields_left, r.annotations_left) == after
    assert (r.fields_flattened, r.annotations_flattened) == (1 - after[0], 4 - after[1])
    assert r.pages == 2
    assert r.input == str(form) and r.output == str(out)
    # The memory entry point gives the same bytes, from any kind of data.
    for data in (FORM, bytearray(FORM), memoryview(FORM), io.BytesIO(FORM)):
        assert quorvel.flatten_bytes(data, **kwargs).data == out.read_bytes()


def test_defaults_are_the_tools(form, tmp_path):
    """Compact output, no object streams, the check on."""
    compact = quorvel.flatten_bytes(FORM).data
    assert compact == quorvel.flatten_bytes(FORM, compress=True, object_streams=False).data
    assert len(compact) < len(quorvel.flatten_bytes(FORM, compress=False).data)
    assert compact != quorvel.flatten_bytes(FORM, object_streams=True).data
    q = tool()
    if q:
        r = subprocess.run([q, "flatten", str(form), "-"], capture_output=True, check=True)
        assert r.stdout == compact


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
        a = quorvel.flatten_bytes(FORM, pages=pages)
        b = quorvel.flatten_bytes(FORM, pages=text)
    assert a.data == b.data
    assert a.warnings == b.warnings


def test_flattening_in_place(form):
    r = quorvel.flatten(form, form)
    assert quorvel.count(form) == (0, 0)
    assert (r.fields_flattened, r.annotations_flattened) == (1, 4)


def test_results(form, tmp_path):
    r = quorvel.flatten_bytes(form_with_pages(5), mode="forms")
    assert (r.fields_flattened, r.annotations_flattened) == (1, 1)
    assert (r.fields_left, r.annotations_left) == (0, 6)
    assert (r.pages, r.warnings, r.input, r.output) == (5, (), "<memory>", None)
    assert bytes(r) == r.data and r.data.startswith(b"%PDF-")
    assert "data=" not in repr(r) and "%PDF" not in repr(r)
    with pytest.raises(Exception):
        r.pages = 3  # frozen
    back = pickle.loads(pickle.dumps(r))
    assert back == r and type(back) is quorvel.Result
    # Written to a file object: the same bytes, named by the file object.
    buf = io.BytesIO()
    w = quorvel.flatten(form, buf)
    assert buf.getvalue() == quorvel.flatten_bytes(FORM).data
    assert (w.output, w.data, w.pages, w.fields_flattened) == (None, None, 2, 1)
    with open(tmp_path / "f.pdf", "wb") as f:
        assert quorvel.flatten(FORM, f).output == f.name
    assert (tmp_path / "f.pdf").read_bytes() == buf.getvalue()
    # The pages of every output layout, large page trees included.
    for n in (1, 2, 300):
        data = form_with_pages(n)
        for kw in ({"compress": False}, {}, {"object_streams": True}):
            assert quorvel.flatten_bytes(data, **kw).pages == n, (n, kw)
    with pytest.raises(TypeError, match="flatten_bytes"):
        bytes(w)


def test_output_to_a_device_has_no_counts_after(form):
    r = quorvel.flatten(form, os.devnull)
    assert (r.fields_flattened, r.fields_left, r.pages, r.output) == (None, None, None, os.devnull)


def test_inputs_of_every_kind(form, tmp_path):
    """Paths, data and file objects, for count and flatten alike."""
    with open(form, "rb") as f:
        opened = f.read()
    inputs = [
        str(form), os.fsencode(form), pathlib.Path(form), FORM, bytearray(FORM),
        memoryview(FORM), io.BytesIO(FORM), open(form, "rb"),
    ]
    want = quorvel.flatten_bytes(FORM).data
    for k, src in enumerate(inputs):
        if hasattr(src, "seek"):
            src.seek(0)
        assert quorvel.count(src) == (1, 4), k
        if hasattr(src, "seek"):
            src.seek(0)
        out = tmp_path / ("out%d.pdf" % k)
        r = quorvel.flatten(src, out)
        assert out.read_bytes() == want, k
        assert (r.fields_flattened, r.annotations_flattened, r.pages) == (1, 4, 2), k
        if hasattr(src, "close"):
            src.close()
    assert opened == FORM
    assert quorvel.field_count(FORM) == 1 and quorvel.annotation_count(bytearray(FORM)) == 4
    assert quorvel.flatten_bytes(str(form)).data == want
    assert quorvel.flatten_bytes(pathlib.Path(form)).data == want
    # A pipe (here a FIFO) is read once: the counts and the run see it all.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    pid = os.fork()
    if pid == 0:
        with open(fifo, "wb") as w:
            w.write(FORM)
        os._exit(0)
    r = quorvel.flatten(fifo, tmp_path / "from-fifo.pdf")
    os.waitpid(pid, 0)
    assert (tmp_path / "from-fifo.pdf").read_bytes() == want
    assert (r.fields_flattened, r.annotations_flattened) == (1, 4)


def test_bytes_are_data_or_a_path(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "name.pdf").write_bytes(FORM)
    assert quorvel.count(b"name.pdf") == (1, 4)  # a path
    cases = [
        (b"%PDF-1.4 but nothing else", "no PDF objects found \u2014 not a PDF: <memory>"),
        (b"x" * 5000, "no PDF objects found \u2014 not a PDF: <memory>"),
        (b"no\nnewline.pdf", "no PDF objects found \u2014 not a PDF: <memory>"),
        (b"a\0b", "no PDF objects found \u2014 not a PDF: <memory>"),
        (b"missing.pdf", "cannot open missing.pdf: No such file or directory"),
    ]
    for data, message in cases:
        with pytest.raises(quorvel.Error) as e:
            quorvel.count(data)
        assert e.value.message == message, data[:20]
    # The data never shows in the message, and a name given shows instead.
    with pytest.raises(quorvel.NotAPdfError) as e:
        quorvel.flatten(b"%PDF" + b"z" * 100000, tmp_path / "o.pdf", name="big.pdf")
    assert e.value.message == "input: no PDF objects found \u2014 not a PDF: big.pdf"
    assert e.value.filename == "big.pdf"
    # flatten_bytes takes every bytes object as data.
    with pytest.raises(quorvel.NotAPdfError):
        quorvel.flatten_bytes(b"name.pdf")


def test_files_and_switches_are_checked():
    for call in [
        lambda: quorvel.count(12),
        lambda: quorvel.flatten(FORM, 12),
        lambda: quorvel.count(io.StringIO("%PDF-1.4")),
        lambda: quorvel.flatten_bytes(FORM, name=b"x"),
    ]:
        with pytest.raises(TypeError):
            call()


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
        ({"pages": True}, TypeError),
        ({"threads": -1}, ValueError),
        ({"threads": 1.5}, TypeError),
        ({"compress": "no"}, TypeError),
        ({"compress": 0}, TypeError),
        ({"keep_links": "yes"}, TypeError),
        ({"generate": None}, TypeError),
        ({"object_streams": 1}, TypeError),
        ({"verify": "false"}, TypeError),
        ({"unsafe_in_place": 1}, TypeError),
        ({"password": 1234}, TypeError),
        ({"object_streams": True, "compress": False}, ValueError),
    ],
)
def test_bad_arguments(kwargs, error):
    with pytest.raises(error):
        quorvel.flatten_bytes(FORM, **kwargs)


# --- Failures and their exceptions ------------------------------------------

ENOENT = ": No such file or directory"


def failures(tmp_path, form):
    """(call, message, class, errno, filename) of failures the library reports."""
    missing = tmp_path / "missing.pdf"
    nowhere = tmp_path / "no" / "dir.pdf"
    not_pdf = tmp_path / "hello.txt"
    not_pdf.write_bytes(b"hello")
    damaged = tmp_path / "damaged.pdf"
    damaged.write_bytes(NO_CATALOG)
    handler = tmp_path / "handler.pdf"
    handler.write_bytes(UNKNOWN_HANDLER)
    m, f, t = str(missing), str(form), str(tmp_path)
    o = str(tmp_path / "o.pdf")
    cases = [
        (lambda: quorvel.flatten(missing, o), "input: cannot open %s%s" % (m, ENOENT),
         quorvel._errors.OpenFileNotFoundError, errno.ENOENT, m),
        (lambda: quorvel.field_count(missing), "cannot open %s%s" % (m, ENOENT),
         quorvel._errors.OpenFileNotFoundError, errno.ENOENT, m),
        (lambda: quorvel.annotation_count(missing), "cannot open %s%s" % (m, ENOENT),
         quorvel._errors.OpenFileNotFoundError, errno.ENOENT, m),
        (lambda: quorvel.count(missing), "cannot open %s%s" % (m, ENOENT),
         quorvel._errors.OpenFileNotFoundError, errno.ENOENT, m),
        (lambda: quorvel.flatten_bytes(missing), "input: cannot open %s%s" % (m, ENOENT),
         quorvel._errors.OpenFileNotFoundError, errno.ENOENT, m),
        (lambda: quorvel.flatten(tmp_path, o), "input: input is a directory: " + t,
         quorvel._errors.OpenIsADirectoryError, errno.EISDIR, t),
        (lambda: quorvel.flatten_bytes(tmp_path), "input: input is a directory: " + t,
         quorvel._errors.OpenIsADirectoryError, errno.EISDIR, t),
        (lambda: quorvel.count(tmp_path), "input is a directory: " + t,
         quorvel._errors.OpenIsADirectoryError, errno.EISDIR, t),
        (lambda: quorvel.flatten_bytes(b""), "input: empty input file: <memory>",
         quorvel.NotAPdfError, None, "<memory>"),
        (lambda: quorvel.flatten_bytes(b"hello"),
         "input: no PDF objects found \u2014 not a PDF: <memory>", quorvel.NotAPdfError, None,
         "<memory>"),
        (lambda: quorvel.flatten(not_pdf, o),
         "input: no PDF objects found \u2014 not a PDF: " + str(not_pdf), quorvel.NotAPdfError,
         None, str(not_pdf)),
        (lambda: quorvel.flatten(damaged, o),
         "input: the document catalog is missing: " + str(damaged), quorvel.DamagedPdfError,
         None, str(damaged)),
        (lambda: quorvel.count(handler),
         "encrypted PDFs with this security handler are not supported: " + str(handler),
         quorvel.UnsupportedEncryptionError, None, str(handler)),
        (lambda: quorvel.flatten(form, nowhere), "cannot write %s%s" % (nowhere, ENOENT),
         quorvel._errors.WriteFileNotFoundError, errno.ENOENT, str(nowhere)),
        (lambda: quorvel.flatten(form, tmp_path), "cannot write %s: Is a directory" % t,
         quorvel._errors.WriteIsADirectoryError, errno.EISDIR, t),
        (lambda: quorvel.flatten(form, form / "x.pdf"),
         "cannot write %s/x.pdf: Not a directory" % f,
         quorvel._errors.WriteNotADirectoryError, errno.ENOTDIR, f + "/x.pdf"),
        (lambda: quorvel.flatten_bytes(FORM, pages="3-1"),
         "invalid options: page selection \"3-1\": a range must run upwards",
         quorvel.Error, None, None),
    ]
    if os.access("/dev/full", os.W_OK):
        cases.append((lambda: quorvel.flatten(form, "/dev/full"),
                      "short write to /dev/full: No space left on device", quorvel.WriteError,
                      errno.ENOSPC, "/dev/full"))
    if qpdf():
        enc = tmp_path / "enc.pdf"
        subprocess.run([qpdf(), "--encrypt", "user", "owner", "256", "--", str(form), str(enc)],
                       check=True)
        cases += [
            (lambda: quorvel.flatten(enc, o), "input: encrypted PDF: a password is required: "
             + str(enc), quorvel.PasswordError, None, str(enc)),
            (lambda: quorvel.count(enc, password="nope"),
             "encrypted PDF: wrong password: " + str(enc), quorvel.PasswordError, None, str(enc)),
        ]
    return cases


def test_failures_raise_by_kind(tmp_path, form):
    for call, message, cls, err, filename in failures(tmp_path, form):
        with pytest.raises(quorvel.Error) as e:
            call()
        assert type(e.value) is cls, message
        assert e.value.message == message
        assert str(e.value) == message
        assert e.value.filename == filename, message
        assert getattr(e.value, "errno", None) == err, message
        # Exceptions cross processes (multiprocessing, Dask) whole.
        back = pickle.loads(pickle.dumps(e.value))
        assert type(back) is cls
        assert (back.message, str(back), back.filename, getattr(back, "errno", None)) == (
            message, message, filename, err)
        assert back.args == e.value.args
        assert back.code is None and e.value.code is None  # the library reports no codes yet
    assert not os.path.exists(tmp_path / "o.pdf")


def test_system_failures_are_oserrors(tmp_path, form):
    with pytest.raises(FileNotFoundError):
        quorvel.flatten(tmp_path / "missing.pdf", tmp_path / "o.pdf")
    with pytest.raises(quorvel.OpenError):
        quorvel.count(tmp_path / "missing.pdf")
    with pytest.raises(NotADirectoryError) as e:
        quorvel.flatten(form, form / "o.pdf")
    assert isinstance(e.value, quorvel.WriteError) and isinstance(e.value, OSError)
    assert e.value.strerror == "Not a directory"
    with pytest.raises(IsADirectoryError):
        quorvel.count(tmp_path)
    # A file the system refuses to read (root reads any file whose mode
    # forbids it, but may only write this one).
    unreadable = tmp_path / "secret.pdf"
    unreadable.write_bytes(FORM)
    unreadable.chmod(0)
    if os.geteuid() == 0:
        unreadable = pathlib.Path("/proc/sys/vm/drop_caches")
    if os.access(unreadable, os.R_OK):
        pytest.skip("no unreadable file here")
    with pytest.raises(PermissionError) as p:
        quorvel.flatten(unreadable, tmp_path / "o.pdf")
    assert isinstance(p.value, quorvel.OpenError) and p.value.errno == errno.EACCES


@pytest.mark.parametrize(
    "message, cls, err, filename",
    [
        # Every text quorvel.h lists, in the words of a flattening run and of
        # a count (without "input: ").
        ("input: cannot open a: b.pdf: Permission denied", _errors.OpenPermissionError,
         errno.EACCES, "a: b.pdf"),
        ("read error on x.pdf: Input/output error", quorvel.OpenError, errno.EIO, "x.pdf"),
        ("input: read error on x.pdf: the file ended before its 9 bytes were read",
         quorvel.OpenError, None, "x.pdf"),
        ("input: input is a directory: d", _errors.OpenIsADirectoryError, errno.EISDIR, "d"),
        ("empty input file: e.pdf", quorvel.NotAPdfError, None, "e.pdf"),
        ("input: encrypted PDF: a password is required: p.pdf", quorvel.PasswordError, None,
         "p.pdf"),
        ("encrypted PDF: wrong password: p.pdf", quorvel.PasswordError, None, "p.pdf"),
        ("input: encrypted PDFs with this security handler are not supported: s.pdf",
         quorvel.UnsupportedEncryptionError, None, "s.pdf"),
        ("input: encrypted PDF: its encryption dictionary is cut short, so it cannot be "
         "decrypted: c.pdf", quorvel.DamagedPdfError, None, "c.pdf"),
        ("input: encrypted PDF: the trailer that holds its /ID is missing, so it cannot be "
         "decrypted: c.pdf", quorvel.DamagedPdfError, None, "c.pdf"),
        ("input: no PDF objects found \u2014 not a PDF: n.pdf", quorvel.NotAPdfError, None,
         "n.pdf"),
        ("input: object number 9 out of range for a 12-byte file", quorvel.DamagedPdfError,
         None, None),
        ("input: object 4 is larger than 4 GiB, which is not supported: b.pdf", quorvel.Error,
         None, None),
        ("input: the document catalog is missing: m.pdf", quorvel.DamagedPdfError, None,
         "m.pdf"),
        ("input: could not resolve the page tree (obj 2 is not a /Pages or /Page object, or "
         "tree is broken)", quorvel.DamagedPdfError, None, None),
        ("flatten plan failed: out of memory", quorvel.Error, None, None),
        ("failed to build output", quorvel.Error, None, None),
        ("out of memory", quorvel.Error, None, None),
        ("input needs more memory than allowed: decoded streams", quorvel.Error, None, None),
        ("invalid options: unknown mode 7", quorvel.Error, None, None),
        ("cannot write out/x.pdf: No such file or directory", _errors.WriteFileNotFoundError,
         errno.ENOENT, "out/x.pdf"),
        ("short write to out.pdf: No space left on device", quorvel.WriteError, errno.ENOSPC,
         "out.pdf"),
        ("close error on out.pdf: Disk quota exceeded", quorvel.WriteError, errno.EDQUOT,
         "out.pdf"),
        ("cannot create a temporary file in /ro: Read-only file system", quorvel.WriteError,
         errno.EROFS, "/ro"),
        ("cannot write x: Too many references: cannot splice", quorvel.WriteError,
         errno.ETOOMANYREFS, "x"),
        ("cannot write x", quorvel.WriteError, None, "x"),
        ("output check failed: page 1 lost its content: 22896 bytes in the input, 0 in the "
         "output", quorvel.OutputCheckError, None, None),
    ],
)
def test_the_kind_of_every_message(message, cls, err, filename):
    e = _errors.error_from(message)
    assert type(e) is cls
    assert (e.message, e.filename, getattr(e, "errno", None)) == (message, filename, err)
    back = pickle.loads(pickle.dumps(e))
    assert type(back) is cls and (back.message, back.filename) == (message, filename)


def test_exception_hierarchy():
    for cls in (quorvel.PasswordError, quorvel.UnsupportedEncryptionError, quorvel.NotAPdfError,
                quorvel.DamagedPdfError, quorvel.OutputCheckError, quorvel.OpenError,
                quorvel.WriteError):
        assert issubclass(cls, quorvel.Error)
    assert issubclass(quorvel.OpenError, OSError) and issubclass(quorvel.WriteError, OSError)
    assert issubclass(quorvel.LibraryNotFoundError, ImportError)
    assert not issubclass(quorvel.LibraryNotFoundError, (quorvel.Error, OSError))


# --- Warnings ---------------------------------------------------------------


def test_warnings_name_the_input(form, tmp_path):
    bad = tmp_path / "bad.pdf"
    bad.write_bytes(MISCOUNTED)
    text = "%s: %s" % (bad, MISCOUNTED_WARNING)
    with pytest.warns(quorvel.QuorvelWarning) as record:
        r = quorvel.flatten(bad, tmp_path / "o.pdf")
    assert r.warnings == (text,)
    assert [str(w.message) for w in record] == [text]
    assert record[0].message.filename == str(bad)
    assert record[0].filename == __file__  # issued at the caller's line
    with pytest.warns(quorvel.QuorvelWarning, match="^<memory>: page 7 does not exist"):
        r = quorvel.flatten_bytes(FORM, pages=[7])
    assert r.warnings == ("<memory>: page 7 does not exist: the document has 2 pages",)
    with pytest.warns(quorvel.QuorvelWarning, match="^in.pdf: page 7 does not exist"):
        quorvel.flatten_bytes(FORM, pages=[7], name="in.pdf")
    with pytest.warns(quorvel.QuorvelWarning, match="^%s: " % re.escape(str(bad))):
        assert quorvel.count(bad) == (1, 4)
    with warnings.catch_warnings():
        warnings.simplefilter("error", quorvel.QuorvelWarning)
        with pytest.raises(quorvel.QuorvelWarning):
            quorvel.flatten_bytes(FORM, pages=7)
        assert quorvel.flatten_bytes(FORM).warnings == ()  # no warning, nothing raised
    w = pickle.loads(pickle.dumps(quorvel.QuorvelWarning("a.pdf: x", "a.pdf")))
    assert (str(w), w.filename) == ("a.pdf: x", "a.pdf")


def test_identical_warnings_of_several_files_all_show(tmp_path):
    """Python shows a warning once per text and place: the input's name in
    the text keeps those of different files apart."""
    for k in range(5):
        (tmp_path / ("copy%d.pdf" % k)).write_bytes(MISCOUNTED)
    code = (
        "import quorvel, sys\n"
        "for k in range(5):\n"
        "    quorvel.flatten('%s/copy%%d.pdf' %% k, '%s/out.pdf')\n" % (tmp_path, tmp_path)
    )
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    shown = [line for line in r.stderr.splitlines() if "QuorvelWarning" in line]
    assert len(shown) == 5, r.stderr
    for k in range(5):
        assert any("copy%d.pdf: %s" % (k, MISCOUNTED_WARNING) in line for line in shown)


def test_threads_get_their_own_warnings_and_errors(tmp_path):
    """Runs on 8 threads at once: each result has exactly the warnings of its
    own file, each failure its own message, and the warnings module gets
    every warning once."""
    jobs = 8 * 6
    for k in range(jobs):
        (tmp_path / ("in%d.pdf" % k)).write_bytes(MISCOUNTED if k % 3 == 0 else FORM)

    def work(k):
        src = tmp_path / ("in%d.pdf" % k)
        if k % 3 == 2:
            missing = tmp_path / ("missing%d.pdf" % k)
            try:
                quorvel.flatten(missing, tmp_path / "never.pdf")
            except FileNotFoundError as e:
                return (k, e.message)
        pages = "1,%d" % (10 + k)  # a page the document lacks: its own warning
        if k % 2:
            return (k, quorvel.flatten(src, tmp_path / ("out%d.pdf" % k), pages=pages))
        return (k, quorvel.flatten_bytes(src.read_bytes(), pages=pages, name=src.name))

    with warnings.catch_warnings(record=True) as record:
        warnings.simplefilter("always")
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            results = list(pool.map(work, range(jobs)))
    expected_warnings = set()
    for k, r in results:
        src = tmp_path / ("in%d.pdf" % k)
        if k % 3 == 2:
            missing = tmp_path / ("missing%d.pdf" % k)
            assert r == "input: cannot open %s%s" % (missing, ENOENT)
            continue
        name = str(src) if k % 2 else src.name
        want = ["%s: page %d does not exist: the document has 2 pages" % (name, 10 + k)]
        if k % 3 == 0:
            want.insert(0, "%s: %s" % (name, MISCOUNTED_WARNING))
        assert list(r.warnings) == want, k
        expected_warnings.update(want)
    got = [str(w.message) for w in record if issubclass(w.category, quorvel.QuorvelWarning)]
    assert sorted(got) == sorted(expected_warnings)


# --- Loading the library ----------------------------------------------------


def run_python(code, env):
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)


def test_library_lookup(tmp_path):
    """QUORVEL_LIBRARY first, else a bundled copy, else the library path."""
    loaded = os.path.realpath(quorvel.library_path())
    env = {k: v for k, v in os.environ.items() if k not in ("QUORVEL_LIBRARY", "LD_LIBRARY_PATH")}
    probe = "import quorvel; print(quorvel.library_path()); print(quorvel.version())"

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


def test_a_missing_library_is_no_file_failure(tmp_path):
    """Not a quorvel.Error (nor an OSError) that a loop over files would
    take for one file failing: at import when QUORVEL_LIBRARY names nothing,
    else at the first call, naming QUORVEL_LIBRARY and where it looked."""
    env = {k: v for k, v in os.environ.items() if k not in ("QUORVEL_LIBRARY", "LD_LIBRARY_PATH")}
    # The package alone, without the library anywhere it looks.
    alone = tmp_path / "alone"
    shutil.copytree(os.path.dirname(quorvel.__file__), alone / "quorvel",
                    ignore=shutil.ignore_patterns("libquorvel.so*", "__pycache__"))
    env["PYTHONPATH"] = str(alone)
    probe = (
        "import pickle, sys\n"
        "try:\n"
        "    import quorvel\n"
        "    print('imported')\n"
        "    for f in ['a.pdf', 'b.pdf']:\n"
        "        try:\n"
        "            quorvel.count(f)\n"
        "        except (quorvel.Error, OSError):\n"
        "            print('caught as a file failure')\n"
        "except ImportError as e:\n"
        "    print(type(e).__name__)\n"
        "    print(e)\n"
        "    if 'quorvel' in sys.modules:  # imported, failed at the first call\n"
        "        back = pickle.loads(pickle.dumps(e))\n"
        "        print(type(back).__name__, str(back) == str(e), back.tried == e.tried)\n"
    )
    nowhere = str(tmp_path / "nowhere.so")
    r = run_python(probe, dict(env, QUORVEL_LIBRARY=nowhere))
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == [  # the import failed
        "LibraryNotFoundError",
        "cannot load libquorvel from QUORVEL_LIBRARY=%s: %s: cannot open shared object file: "
        "No such file or directory" % (nowhere, nowhere),
    ]

    if subprocess.run(["sh", "-c", "ldconfig -p | grep -q libquorvel.so.0"]).returncode == 0:
        pytest.skip("libquorvel is installed on the system's library path")
    r = run_python(probe, env)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[:2] == ["imported", "LibraryNotFoundError"]  # at the first call
    assert lines[2] == (
        "cannot load libquorvel; looked at: %s/quorvel/libquorvel.so*: no such file; "
        "libquorvel.so.0 on the system's library path: libquorvel.so.0: cannot open shared "
        "object file: No such file or directory (set QUORVEL_LIBRARY to its path)" % alone)
    assert lines[3] == "LibraryNotFoundError True True"


def test_type_hints_check():
    """The package's hints are complete (py.typed): mypy --strict finds
    nothing. Only where mypy is installed (Debian's python3-mypy); it is no
    dependency."""
    pytest.importorskip("mypy")
    package = os.path.dirname(quorvel.__file__)
    r = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", os.devnull,
         package],
        capture_output=True, text=True)
    assert r.returncode == 0, r.stdout + r.stderr
