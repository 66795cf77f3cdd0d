"""Flatten the form fields and annotations of PDF files with libquorvel.

The functions draw the appearances of form fields and annotations into the
page content as ordinary graphics and remove the interactive objects::

    import quorvel
    result = quorvel.flatten("form.pdf", "flat.pdf")
    print(result.fields_flattened, result.pages, result.warnings)
    flat = quorvel.flatten_bytes(open("form.pdf", "rb").read(), mode="forms").data
    fields, annotations = quorvel.count("flat.pdf")

The defaults are the tool's: compact output (``compress=True``), no object
streams, every output checked before it is published.

Inputs are paths (``str``, ``bytes``, :class:`os.PathLike`), PDF data
(``bytes``, ``bytearray``, ``memoryview``) or binary file objects (read to
their end). A ``bytes`` object is PDF data when it starts with ``%PDF``,
holds a NUL, CR or LF byte, or is longer than 4096 bytes (no path is);
otherwise it is a path. :func:`flatten_bytes` takes every ``bytes`` object
as data.

Failures raise :class:`quorvel.Error` or one of its subclasses
(:class:`PasswordError`, :class:`NotAPdfError`, :class:`DamagedPdfError`,
:class:`UnsupportedEncryptionError`, :class:`OutputCheckError`, and
:class:`OpenError` / :class:`WriteError`, which are also :class:`OSError`
with ``errno``, so ``except FileNotFoundError`` works); ``message`` is the
library's own text. A library that cannot be loaded raises
:class:`LibraryNotFoundError`, an :class:`ImportError` and never a
:class:`quorvel.Error`.

A damaged input that could be read in part is flattened as far as it goes;
what was repaired is in the result's ``warnings`` and is also issued through
the :mod:`warnings` module as :class:`QuorvelWarning`, each text starting
with the input's name.

The shared library is looked for, in this order: the file named by the
environment variable ``QUORVEL_LIBRARY`` (only there, when it is set; it is
then loaded at import); a copy bundled next to this module
(``libquorvel.so*``); the system's library path (``libquorvel.so.0``, as
``ld.so`` finds it, ``LD_LIBRARY_PATH`` included), loaded on first use.

Every function may be called from several threads at once: the library's
calls run without the global interpreter lock, and its error and warning
texts belong to the calling thread, which reads them right after its call.
"""

from __future__ import annotations

import contextlib
import ctypes
import ctypes.util
import errno
import glob
import os
import stat
import tempfile
import threading
import warnings
from dataclasses import dataclass, field, replace
from typing import Iterable, Iterator, List, Optional, Protocol, Tuple, Union

from ._errors import (
    DamagedPdfError,
    Error,
    LibraryNotFoundError,
    NotAPdfError,
    OpenError,
    OutputCheckError,
    PasswordError,
    UnsupportedEncryptionError,
    WriteError,
    error_from,
)
from ._pages import page_count_of_bytes, page_count_of_file

__all__ = [
    "Error",
    "PasswordError",
    "UnsupportedEncryptionError",
    "NotAPdfError",
    "DamagedPdfError",
    "OutputCheckError",
    "OpenError",
    "WriteError",
    "LibraryNotFoundError",
    "QuorvelWarning",
    "Result",
    "flatten",
    "flatten_bytes",
    "field_count",
    "annotation_count",
    "count",
    "version",
    "library_path",
    "__version__",
]

__version__ = "0.3.0"


class ReadableFile(Protocol):
    """A binary file object to read the input from (``open(p, "rb")``,
    :class:`io.BytesIO`, ...)."""

    def read(self, __size: int = ...) -> bytes: ...


class WritableFile(Protocol):
    """A binary file object to write the output to."""

    def write(self, __data: bytes) -> Optional[int]: ...


#: A file path: text, bytes or an :class:`os.PathLike`.
Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
#: An input: a path, PDF data, or a binary file object.
Source = Union[Path, bytes, bytearray, memoryview, ReadableFile]
#: A page selection: ``None`` (all pages), a text the library reads
#: (``"1-3,7"``, ``"5-"``), a page number, or an iterable of page numbers,
#: :class:`range` objects and ``(first, last)`` pairs (``last`` ``None``: to
#: the end). Pages are numbered from 1.
Pages = Union[None, str, int, Iterable[Union[int, range, Tuple[int, Optional[int]]]]]
Password = Union[None, str, bytes]

_MODES = {"forms": 1, "annotations": 2, "all": 3}
_ENV = "QUORVEL_LIBRARY"
_MEMORY = "<memory>"  # how the library names an input held in memory
_PATH_MAX = 4096


class QuorvelWarning(UserWarning):
    """Something the library repaired or could not find in a damaged input
    (a page the page tree announces but that cannot be reached, a missing
    object), or a selected page the document does not have. The text starts
    with the input's name; ``filename`` is that name."""

    def __init__(self, message: str, filename: Optional[str] = None) -> None:
        super().__init__(message)
        self.filename = filename

    def __reduce__(self) -> Tuple[object, ...]:
        return (type(self), (str(self), self.filename))


@dataclass(frozen=True)
class Result:
    """What a flattening run did.

    The counts are the library's (:func:`count`) on the input before the run
    and on the output after it; annotations count every annotation
    reference, form field widgets included. A count is ``None`` when it
    could not be taken (an output written to a pipe or a device).
    """

    input: str
    """The input's name, as messages and warnings give it."""
    output: Optional[str]
    """The output's path; ``None`` for memory or a file object without one."""
    fields_flattened: Optional[int]
    annotations_flattened: Optional[int]
    fields_left: Optional[int]
    annotations_left: Optional[int]
    pages: Optional[int]
    """The number of pages written (read from the output's page tree)."""
    warnings: Tuple[str, ...]
    """What the library repaired, one text each, starting with the input's name."""
    data: Optional[bytes] = field(default=None, repr=False)
    """The output file's bytes (:func:`flatten_bytes` only; not in ``repr``)."""

    def __bytes__(self) -> bytes:
        if self.data is None:
            raise TypeError("the result of flatten() holds no output bytes; see flatten_bytes()")
        return self.data


class _Options(ctypes.Structure):
    # The leading fields of the C record quorvel_options, in order. The
    # library reads only the fields within `size`, so a newer library with a
    # longer record reads these and keeps its defaults for the rest.
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("mode", ctypes.c_int32),
        ("keep_links", ctypes.c_int32),
        ("pages", ctypes.c_char_p),
        ("no_generate", ctypes.c_int32),
        ("compress", ctypes.c_int32),
        ("object_streams", ctypes.c_int32),
        ("password", ctypes.c_char_p),
        ("threads", ctypes.c_int32),
        ("unsafe_in_place", ctypes.c_int32),
        ("verify", ctypes.c_int32),
    ]


# --- The library ------------------------------------------------------------

_lock = threading.Lock()
_lib: Optional[ctypes.CDLL] = None
_lib_path: Optional[str] = None
_has_codes = False


def _candidates() -> List[Tuple[str, str]]:
    """What to load, in order, each with how the message names the place."""
    env = os.environ.get(_ENV)
    if env:
        return [(env, "%s=%s" % (_ENV, env))]
    here = os.path.dirname(os.path.abspath(__file__))
    bundled = sorted(glob.glob(os.path.join(here, "libquorvel.so*")), key=len)
    found = [(p, p) for p in bundled]
    if not bundled:
        found.append(("", os.path.join(here, "libquorvel.so*")))  # a place with nothing
    found.append(("libquorvel.so.0", "libquorvel.so.0 on the system's library path"))
    system = ctypes.util.find_library("quorvel")
    if system and system != "libquorvel.so.0":
        found.append((system, "%s on the system's library path" % system))
    return found


def _declare(lib: ctypes.CDLL) -> None:
    i32, p = ctypes.c_int32, ctypes.POINTER
    opt = p(_Options)
    for name, res, args in [
        ("quorvel_version", ctypes.c_char_p, []),
        ("quorvel_last_error", ctypes.c_char_p, []),
        ("quorvel_last_warnings", ctypes.c_char_p, [p(i32)]),
        ("quorvel_flatten", i32, [ctypes.c_char_p, ctypes.c_char_p, opt]),
        (
            "quorvel_flatten_mem",
            i32,
            [ctypes.c_void_p, ctypes.c_size_t, p(ctypes.c_void_p), p(ctypes.c_size_t), opt],
        ),
        ("quorvel_free", None, [ctypes.c_void_p]),
        ("quorvel_field_count", i32, [ctypes.c_char_p]),
        ("quorvel_annotation_count", i32, [ctypes.c_char_p]),
        ("quorvel_count", i32, [ctypes.c_char_p, opt, p(i32), p(i32)]),
    ]:
        fn = getattr(lib, name)
        fn.restype = res
        fn.argtypes = args


def _library() -> ctypes.CDLL:
    global _lib, _lib_path, _has_codes
    if _lib is not None:
        return _lib
    with _lock:
        if _lib is None:
            tried = []
            for name, place in _candidates():
                if not name:
                    tried.append("%s: no such file" % place)
                    continue
                try:
                    lib = ctypes.CDLL(name)
                    _declare(lib)
                except (OSError, AttributeError) as e:
                    tried.append("%s: %s" % (place, e))
                    continue
                # Error codes, where the library has them (see _errors).
                code = getattr(lib, "quorvel_last_error_code", None)
                if code is not None:
                    code.restype, code.argtypes = ctypes.c_int32, []
                    _has_codes = True
                _lib_path = name
                _lib = lib
                break
            else:
                if os.environ.get(_ENV):
                    text = "cannot load libquorvel from %s" % tried[0]
                else:
                    text = "cannot load libquorvel; looked at: %s (set %s to its path)" % (
                        "; ".join(tried), _ENV)
                raise LibraryNotFoundError(text, tuple(tried))
    assert _lib is not None
    return _lib


def library_path() -> str:
    """The file or name the shared library was loaded from."""
    _library()
    assert _lib_path is not None
    return _lib_path


def version() -> str:
    """The version of the loaded library, ``"MAJOR.MINOR.PATCH"``."""
    return _text(_library().quorvel_version())


def _text(raw: Optional[bytes]) -> str:
    # The library's texts hold paths as the system has them: decoded as
    # file names are, so that a name in a text is the name given.
    return os.fsdecode(raw or b"")


# --- Inputs -----------------------------------------------------------------


class _Input:
    """An input: a path the library reads, or bytes held here (data), or
    both for a pipe or device, which is read once. name is what messages
    call it; prefix starts the messages of failures to read it ("input: "
    in a flattening run, as the library's own)."""

    def __init__(
        self, name: str, prefix: str, path: Optional[bytes] = None, data: Optional[bytes] = None
    ) -> None:
        self.name = name
        self.prefix = prefix
        self.path = path
        self.data = data


def _is_data(b: bytes) -> bool:
    return b.startswith(b"%PDF") or len(b) > _PATH_MAX or any(c in b for c in (b"\0", b"\n", b"\r"))


def _input(src: Source, name: Optional[str], run: bool, bytes_are_data: bool = False) -> _Input:
    if name is not None and not isinstance(name, str):
        raise TypeError("name must be a str, not %s" % type(name).__name__)
    prefix = "input: " if run else ""
    if isinstance(src, (bytearray, memoryview)) or (
        isinstance(src, bytes) and (bytes_are_data or _is_data(src))
    ):
        data = src if isinstance(src, bytes) else memoryview(src).tobytes()
        return _Input(name or _MEMORY, prefix, data=data)
    if isinstance(src, (str, bytes, os.PathLike)):
        path = os.fsencode(src)
        inp = _Input(name or os.fsdecode(path), prefix, path=path)
        try:
            st = os.stat(path)
        except OSError:
            return inp  # the library says what is wrong with the path
        if not stat.S_ISREG(st.st_mode) and not stat.S_ISDIR(st.st_mode):
            # A pipe or a device is read once, to its end: the run and its
            # counts read the bytes held here.
            inp.data = _read_path(inp)
        return inp
    read = getattr(src, "read", None)
    if read is None:
        raise TypeError(
            "expected a path, PDF bytes or a binary file object, not %s" % type(src).__name__
        )
    data = read()
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError("the file object must be opened in binary mode ('rb'): read() gave %s"
                        % type(data).__name__)
    file_name = getattr(src, "name", None)
    if name is None and isinstance(file_name, str):
        name = file_name
    return _Input(name or _MEMORY, prefix, data=bytes(data))


def _read_path(inp: _Input) -> bytes:
    """The bytes of an input file, failing in the library's words."""
    assert inp.path is not None
    try:
        f = open(inp.path, "rb")
    except OSError as e:
        if e.errno == errno.EISDIR:
            raise error_from("%sinput is a directory: %s" % (inp.prefix, inp.name))
        reason = os.strerror(e.errno or 0)
        raise error_from("%scannot open %s: %s" % (inp.prefix, inp.name, reason))
    with f:
        try:
            return f.read()
        except OSError as e:
            reason = os.strerror(e.errno or 0)
            raise error_from("%sread error on %s: %s" % (inp.prefix, inp.name, reason))


def _data(inp: _Input) -> bytes:
    if inp.data is None:
        inp.data = _read_path(inp)
    return inp.data


@contextlib.contextmanager
def _by_path(inp: _Input) -> Iterator[bytes]:
    """A path the library reads the input from: its own, or, for bytes held
    here, a memory file (/proc/self/fd/N) or else a temporary file."""
    if inp.data is None:
        assert inp.path is not None
        yield inp.path
        return
    fd, path, remove = -1, b"", False
    try:
        if hasattr(os, "memfd_create"):
            try:
                fd = os.memfd_create("quorvel", os.MFD_CLOEXEC)
                path = b"/proc/self/fd/%d" % fd
                if not os.access(path, os.R_OK):
                    os.close(fd)
                    fd = -1
            except OSError:
                fd = -1
        if fd < 0:
            fd, name = tempfile.mkstemp(prefix="quorvel-input-")
            path, remove = os.fsencode(name), True
        view = memoryview(inp.data)
        while view:
            view = view[os.write(fd, view) :]
        yield path
    finally:
        if fd >= 0:
            os.close(fd)
        if remove:
            os.unlink(path)


def _name_in(text: str, lib_path: Optional[bytes], name: str) -> str:
    """A library text with the input called by its name."""
    if lib_path is not None:
        shown = _text(lib_path)
        if shown != name:
            text = text.replace(shown, name)
    return text.replace(_MEMORY, name) if name != _MEMORY else text


# --- Running ----------------------------------------------------------------


def _failure(lib: ctypes.CDLL, lib_path: Optional[bytes], name: str) -> Error:
    """The exception for the failure just reported on this thread."""
    code = lib.quorvel_last_error_code() if _has_codes else None
    return error_from(_name_in(_text(lib.quorvel_last_error()), lib_path, name), code)


def _run_warnings(lib: ctypes.CDLL, lib_path: Optional[bytes], name: str) -> Tuple[str, ...]:
    # Read right after the run, on the same thread: the texts are this
    # thread's own, of this run.
    raw = _name_in(_text(lib.quorvel_last_warnings(None)), lib_path, name)
    return tuple("%s: %s" % (name, line) for line in raw.splitlines() if line)


def _issue(texts: Iterable[str], name: str) -> None:
    for text in texts:
        # stacklevel: _issue, the public function, its caller.
        warnings.warn(QuorvelWarning(text, name), stacklevel=3)


def _counts(lib: ctypes.CDLL, path: bytes, opt: Optional[_Options]) -> Tuple[Optional[int], ...]:
    fields, annotations = ctypes.c_int32(), ctypes.c_int32()
    o = ctypes.byref(opt) if opt is not None else None
    if lib.quorvel_count(path, o, ctypes.byref(fields), ctypes.byref(annotations)) != 0:
        return (None, None)
    return (fields.value, annotations.value)


def _difference(a: Optional[int], b: Optional[int]) -> Optional[int]:
    return None if a is None or b is None else a - b


def _result(
    name: str,
    output: Optional[str],
    before: Tuple[Optional[int], ...],
    after: Tuple[Optional[int], ...],
    pages: Optional[int],
    texts: Tuple[str, ...],
    data: Optional[bytes] = None,
) -> Result:
    return Result(
        input=name,
        output=output,
        fields_flattened=_difference(before[0], after[0]),
        annotations_flattened=_difference(before[1], after[1]),
        fields_left=after[0],
        annotations_left=after[1],
        pages=pages,
        warnings=texts,
        data=data,
    )


def _flatten_to_memory(inp: _Input, opt: _Options) -> Result:
    lib = _library()
    with _by_path(inp) as lib_path:  # by its path when it has one
        before = _counts(lib, lib_path, opt)
    data = _data(inp)
    out = ctypes.c_void_p()
    out_len = ctypes.c_size_t()
    rc = lib.quorvel_flatten_mem(
        data, len(data), ctypes.byref(out), ctypes.byref(out_len), ctypes.byref(opt)
    )
    if rc != 0:
        raise _failure(lib, None, inp.name)
    texts = _run_warnings(lib, None, inp.name)
    try:
        result = ctypes.string_at(out, out_len.value) if out_len.value else b""
    finally:
        lib.quorvel_free(out)
    with _by_path(_Input(inp.name, "", data=result)) as out_path:
        after = _counts(lib, out_path, None)
    return _result(inp.name, None, before, after, page_count_of_bytes(result), texts, result)


def _write_all(dst: WritableFile, data: bytes) -> None:
    while data:
        n = dst.write(data)
        if n is None or n >= len(data):
            break  # a buffered file takes everything
        data = data[n:]


# --- Options ----------------------------------------------------------------


def _pages_text(pages: Pages) -> Optional[bytes]:
    if pages is None:
        return None
    if isinstance(pages, (str, bytes)):
        return pages.encode("utf-8") if isinstance(pages, str) else pages
    if isinstance(pages, bool):
        raise TypeError("pages: expected page numbers, ranges or pairs, got %r" % (pages,))
    if isinstance(pages, int):
        pages = [pages]
    elif isinstance(pages, range) and pages.step == 1:
        pages = [pages]  # one range, however long
    parts = []
    first: int
    last: Optional[int]
    for item in pages:
        if isinstance(item, range):
            if item.step != 1 or len(item) == 0:
                raise ValueError("pages: a range must be non-empty and step 1: %r" % (item,))
            first, last = item.start, item.stop - 1
        elif isinstance(item, tuple) and len(item) == 2:
            first, last = item
        elif isinstance(item, int) and not isinstance(item, bool):
            first = last = item
        else:
            raise TypeError("pages: expected page numbers, ranges or pairs, got %r" % (item,))
        if (
            not isinstance(first, int)
            or isinstance(first, bool)
            or first < 1
            or (last is not None and (not isinstance(last, int) or last < first))
        ):
            raise ValueError("pages: pages are numbered from 1, ranges run upwards: %r" % (item,))
        if last is None:
            parts.append("%d-" % first)
        elif last == first:
            parts.append("%d" % first)
        else:
            parts.append("%d-%d" % (first, last))
    if not parts:
        raise ValueError("pages: an empty selection")
    return ",".join(parts).encode("ascii")


def _flag(name: str, value: object) -> int:
    # The tool's switches are on or off; so are these. A text such as 'no'
    # would count as true.
    if not isinstance(value, bool):
        raise TypeError("%s must be True or False, not %r" % (name, value))
    return int(value)


def _password(password: Password) -> Optional[bytes]:
    if password is None or isinstance(password, bytes):
        return password
    if isinstance(password, str):
        return password.encode("utf-8")
    raise TypeError("password must be a str or bytes, not %s" % type(password).__name__)


def _options(
    mode: str = "all",
    keep_links: bool = False,
    pages: Pages = None,
    generate: bool = True,
    compress: bool = True,
    password: Password = None,
    object_streams: bool = False,
    threads: int = 0,
    unsafe_in_place: bool = False,
    verify: bool = True,
) -> _Options:
    if not isinstance(mode, str) or mode not in _MODES:
        raise ValueError("mode must be 'all', 'forms' or 'annotations', not %r" % (mode,))
    if not isinstance(threads, int) or isinstance(threads, bool):
        raise TypeError("threads must be an int, not %r" % (threads,))
    if threads < 0:
        raise ValueError("threads must be 0 (as many as help) or more")
    o = _Options()
    o.size = ctypes.sizeof(_Options)
    o.mode = _MODES[mode]
    o.keep_links = _flag("keep_links", keep_links)
    o.pages = _pages_text(pages)
    o.no_generate = not _flag("generate", generate)
    o.compress = _flag("compress", compress)
    o.object_streams = _flag("object_streams", object_streams)
    if o.object_streams and not o.compress:
        raise ValueError("object_streams=True needs compress=True: object streams are compressed")
    o.password = _password(password)
    o.threads = threads
    o.unsafe_in_place = _flag("unsafe_in_place", unsafe_in_place)
    o.verify = _flag("verify", verify)
    return o


# --- The functions ----------------------------------------------------------


def flatten(
    src: Source,
    dst: Union[Path, WritableFile],
    mode: str = "all",
    keep_links: bool = False,
    pages: Pages = None,
    generate: bool = True,
    compress: bool = True,
    password: Password = None,
    *,
    object_streams: bool = False,
    threads: int = 0,
    unsafe_in_place: bool = False,
    verify: bool = True,
    name: Optional[str] = None,
) -> Result:
    """Flatten the PDF ``src`` into a new file ``dst``; returns a :class:`Result`.

    src:             a path, PDF data or a binary file object (see the module's help).
    dst:             a path, or a binary file object the output is written to.
    mode:            ``"all"`` (fields and annotations), ``"forms"`` (form
                     fields only) or ``"annotations"`` (the others only).
    keep_links:      leave link annotations interactive.
    pages:           only these pages (see :data:`Pages`); ``None``: all.
    generate:        ``False``: draw stored appearances only, never one made
                     from a field's value.
    compress:        compress the streams the run writes and leave out
                     objects nothing uses any more (the default, as the
                     tool's); ``False``: the exact, uncompressed form.
    password:        for an encrypted input (the output is not encrypted).
    object_streams:  pack objects into object streams (PDF 1.5); needs ``compress``.
    threads:         threads the run may use (0: as many as help).
    unsafe_in_place: when no temporary file can be made beside ``dst``,
                     rewrite it in place (not atomic).
    verify:          ``False``: publish the output without reading it back
                     and checking it first (by default a failed check raises
                     :class:`OutputCheckError` and ``dst`` stays as it was);
                     for callers that check outputs themselves.
    name:            what messages, warnings and the result call the input
                     (default: its path; for data a file object's ``name``,
                     else ``<memory>``).

    The switches must be ``True`` or ``False`` (anything else raises
    :class:`TypeError`). ``dst`` may be ``src`` itself: a file is replaced
    only once the new one is complete. Written to a file object, the output
    is complete and checked before the first byte is written; that object's
    own errors pass through unchanged. Raises :class:`Error` (a subclass of
    it) with the library's message on failure; warnings are in the result
    and issued as :class:`QuorvelWarning`.
    """
    opt = _options(
        mode, keep_links, pages, generate, compress, password, object_streams, threads,
        unsafe_in_place, verify,
    )
    inp = _input(src, name, run=True)
    if hasattr(dst, "write") and not isinstance(dst, (str, bytes, os.PathLike)):
        result = _flatten_to_memory(inp, opt)
        assert result.data is not None
        _write_all(dst, result.data)
        out_name = getattr(dst, "name", None)
        result = replace(result, data=None, output=out_name if isinstance(out_name, str) else None)
        _issue(result.warnings, inp.name)
        return result
    if not isinstance(dst, (str, bytes, os.PathLike)):
        raise TypeError("dst: expected a path or a binary file object, not %s" % type(dst).__name__)
    out_path = os.fsencode(dst)
    lib = _library()
    with _by_path(inp) as lib_path:
        before = _counts(lib, lib_path, opt)
        if lib.quorvel_flatten(lib_path, out_path, ctypes.byref(opt)) != 0:
            raise _failure(lib, lib_path, inp.name)
        texts = _run_warnings(lib, lib_path, inp.name)
    after: Tuple[Optional[int], ...] = (None, None)
    pages_written = None
    try:
        regular = stat.S_ISREG(os.stat(out_path).st_mode)
    except OSError:
        regular = False
    if regular:  # a pipe or a device cannot be read back
        after = _counts(lib, out_path, None)
        pages_written = page_count_of_file(out_path)
    result = _result(inp.name, os.fsdecode(out_path), before, after, pages_written, texts)
    _issue(texts, inp.name)
    return result


def flatten_bytes(
    data: Source,
    mode: str = "all",
    keep_links: bool = False,
    pages: Pages = None,
    generate: bool = True,
    compress: bool = True,
    password: Password = None,
    *,
    object_streams: bool = False,
    threads: int = 0,
    unsafe_in_place: bool = False,
    verify: bool = True,
    name: Optional[str] = None,
) -> Result:
    """Flatten a PDF into memory; returns a :class:`Result` whose ``data``
    holds the new file's bytes (``bytes(result)`` gives them too).

    ``data`` is PDF data (any ``bytes``), a binary file object, or a path
    (``str``, :class:`os.PathLike`). The options are those of
    :func:`flatten`, and the bytes are exactly those :func:`flatten` would
    write. Messages and warnings name an input given as data ``name``
    (default: a file object's ``name``, else ``<memory>``).
    """
    opt = _options(
        mode, keep_links, pages, generate, compress, password, object_streams, threads,
        unsafe_in_place, verify,
    )
    result = _flatten_to_memory(_input(data, name, run=True, bytes_are_data=True), opt)
    _issue(result.warnings, result.input)
    return result


def count(
    src: Source, password: Password = None, *, name: Optional[str] = None
) -> Tuple[int, int]:
    """The numbers of terminal form fields and of annotation references of a
    file, as ``(fields, annotations)``. ``src`` is a path, PDF data or a
    binary file object. Raises :class:`Error` (a subclass of it) on failure;
    warnings are issued as :class:`QuorvelWarning`."""
    opt = _options(password=password)
    inp = _input(src, name, run=False)
    lib = _library()
    fields, annotations = ctypes.c_int32(), ctypes.c_int32()
    with _by_path(inp) as lib_path:
        r = lib.quorvel_count(
            lib_path, ctypes.byref(opt), ctypes.byref(fields), ctypes.byref(annotations)
        )
        if r != 0:
            raise _failure(lib, lib_path, inp.name)
        texts = _run_warnings(lib, lib_path, inp.name)
    _issue(texts, inp.name)
    return fields.value, annotations.value


def _one_count(fn_name: str, src: Source, name: Optional[str]) -> int:
    inp = _input(src, name, run=False)
    lib = _library()
    with _by_path(inp) as lib_path:
        n = getattr(lib, fn_name)(lib_path)
        if n < 0:
            raise _failure(lib, lib_path, inp.name)
    return int(n)


def field_count(src: Source, *, name: Optional[str] = None) -> int:
    """The number of terminal form fields of a file (0 without a form).
    Raises :class:`Error` (a subclass of it) on failure."""
    return _one_count("quorvel_field_count", src, name)


def annotation_count(src: Source, *, name: Optional[str] = None) -> int:
    """The number of annotation references on all pages of a file (widgets,
    links and popups alike). Raises :class:`Error` (a subclass of it) on
    failure."""
    return _one_count("quorvel_annotation_count", src, name)


if os.environ.get(_ENV):
    # A library named by hand that is not there fails the import, not a
    # first call somewhere later.
    _library()
