"""Flatten the form fields and annotations of PDF files with libquorvel.

The functions draw the appearances of form fields and annotations into the
page content as ordinary graphics and remove the interactive objects::

    import quorvel
    quorvel.flatten("form.pdf", "flat.pdf")
    flat = quorvel.flatten_bytes(open("form.pdf", "rb").read(), mode="forms")
    fields, annotations = quorvel.count("flat.pdf")

Failures raise :class:`quorvel.Error`, whose ``message`` is the library's
own text. A damaged input that could be read in part is flattened as far as
it goes; what was repaired is reported through the :mod:`warnings` module as
:class:`quorvel.QuorvelWarning`, one warning per repair (turn them into
errors with ``warnings.simplefilter("error", quorvel.QuorvelWarning)``, or
collect them with ``warnings.catch_warnings(record=True)``).

The shared library is looked for, in this order: the file named by the
environment variable ``QUORVEL_LIBRARY`` (only there, when it is set); a copy
bundled next to this module (``libquorvel.so*``); the system's library path
(``libquorvel.so.0``, as ``ld.so`` finds it, ``LD_LIBRARY_PATH`` included).
It is loaded on first use.

Every function may be called from several threads at once: the library's
calls run without the global interpreter lock, and its error and warning
texts belong to the calling thread.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import glob
import os
import threading
import warnings
from typing import Iterable, Optional, Tuple, Union

__all__ = [
    "Error",
    "QuorvelWarning",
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

#: A file path: text, bytes or an :class:`os.PathLike`.
Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
#: A page selection: ``None`` (all pages), a text the library reads
#: (``"1-3,7"``, ``"5-"``), a page number, or an iterable of page numbers,
#: :class:`range` objects and ``(first, last)`` pairs (``last`` ``None``: to
#: the end). Pages are numbered from 1.
Pages = Union[None, str, int, Iterable[Union[int, range, Tuple[int, Optional[int]]]]]

_MODES = {"forms": 1, "annotations": 2, "all": 3}
_ENV = "QUORVEL_LIBRARY"


class Error(Exception):
    """A failure reported by libquorvel.

    ``message`` holds the library's text, for example
    ``"input: cannot open missing.pdf: No such file or directory"``.
    """

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message


class QuorvelWarning(UserWarning):
    """Something the library repaired or could not find in a damaged input
    (a page the page tree announces but that cannot be reached, a missing
    object), or a selected page the document does not have."""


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


_lock = threading.Lock()
_lib: Optional[ctypes.CDLL] = None
_lib_path: Optional[str] = None


def _candidates() -> Tuple[list, str]:
    env = os.environ.get(_ENV)
    if env:
        return [env], "%s=%s" % (_ENV, env)
    here = os.path.dirname(os.path.abspath(__file__))
    found = sorted(glob.glob(os.path.join(here, "libquorvel.so*")), key=len)
    found += ["libquorvel.so.0"]
    system = ctypes.util.find_library("quorvel")
    if system:
        found.append(system)
    return found, "next to the package, or on the library path"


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
    global _lib, _lib_path
    if _lib is not None:
        return _lib
    with _lock:
        if _lib is None:
            names, where = _candidates()
            problems = []
            for name in names:
                try:
                    lib = ctypes.CDLL(name)
                    _declare(lib)
                except (OSError, AttributeError) as e:
                    problems.append(str(e))
                    continue
                _lib_path = name
                _lib = lib
                break
            else:
                raise Error(
                    "cannot load libquorvel (looked %s): %s" % (where, "; ".join(problems))
                )
    return _lib


def library_path() -> str:
    """The file or name the shared library was loaded from."""
    _library()
    assert _lib_path is not None
    return _lib_path


def _text(raw: Optional[bytes]) -> str:
    return (raw or b"").decode("utf-8", "backslashreplace")


def _fail() -> Error:
    return Error(_text(_library().quorvel_last_error()))


def _warn() -> None:
    # Called right after a run, on the same thread: the texts are this
    # thread's own.
    for line in _text(_library().quorvel_last_warnings(None)).splitlines():
        if line:
            warnings.warn(line, QuorvelWarning, stacklevel=3)


def _path(p: Path) -> bytes:
    return os.fsencode(os.fspath(p))


def _pages_text(pages: Pages) -> Optional[bytes]:
    if pages is None:
        return None
    if isinstance(pages, (str, bytes)):
        return pages.encode("utf-8") if isinstance(pages, str) else pages
    if isinstance(pages, int) and not isinstance(pages, bool):
        pages = [pages]
    elif isinstance(pages, range) and pages.step == 1:
        pages = [pages]  # one range, however long
    parts = []
    for item in pages:  # type: ignore[union-attr]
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
        if not isinstance(first, int) or first < 1 or (last is not None and last < first):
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


def _options(
    mode: str = "all",
    keep_links: bool = False,
    pages: Pages = None,
    generate: bool = True,
    compress: bool = False,
    password: Union[None, str, bytes] = None,
    object_streams: bool = False,
    threads: int = 0,
    unsafe_in_place: bool = False,
    verify: bool = True,
) -> _Options:
    if mode not in _MODES:
        raise ValueError("mode must be 'all', 'forms' or 'annotations', not %r" % (mode,))
    if threads < 0:
        raise ValueError("threads must be 0 (as many as help) or more")
    o = _Options()
    o.size = ctypes.sizeof(_Options)
    o.mode = _MODES[mode]
    o.keep_links = bool(keep_links)
    o.pages = _pages_text(pages)
    o.no_generate = not generate
    o.compress = bool(compress)
    o.object_streams = bool(object_streams)
    o.password = password.encode("utf-8") if isinstance(password, str) else password
    o.threads = threads
    o.unsafe_in_place = bool(unsafe_in_place)
    o.verify = bool(verify)
    return o


def flatten(
    src: Path,
    dst: Path,
    mode: str = "all",
    keep_links: bool = False,
    pages: Pages = None,
    generate: bool = True,
    compress: bool = False,
    password: Union[None, str, bytes] = None,
    *,
    object_streams: bool = False,
    threads: int = 0,
    unsafe_in_place: bool = False,
    verify: bool = True,
) -> None:
    """Flatten the PDF file ``src`` into a new file ``dst``.

    mode:            ``"all"`` (fields and annotations), ``"forms"`` (form
                     fields only) or ``"annotations"`` (the others only).
    keep_links:      leave link annotations interactive.
    pages:           only these pages (see :data:`Pages`); ``None``: all.
    generate:        ``False``: draw stored appearances only, never one made
                     from a field's value.
    compress:        compress the streams the run writes and leave out
                     objects nothing uses any more (the library's exact,
                     uncompressed output when ``False``).
    password:        for an encrypted input (the output is not encrypted).
    object_streams:  with ``compress``, pack objects into object streams (PDF 1.5).
    threads:         threads the run may use (0: as many as help).
    unsafe_in_place: when no temporary file can be made beside ``dst``,
                     rewrite it in place (not atomic).
    verify:          ``False``: publish the output without reading it back
                     and checking it first (by default a failed check raises
                     :class:`Error` with "output check failed: ..." and
                     ``dst`` stays as it was); for callers that check
                     outputs themselves.

    ``dst`` may be ``src`` itself: a file is replaced only once the new one
    is complete. Raises :class:`Error` with the library's message on failure;
    warnings are issued as :class:`QuorvelWarning`.
    """
    opt = _options(
        mode, keep_links, pages, generate, compress, password, object_streams, threads,
        unsafe_in_place, verify,
    )
    if _library().quorvel_flatten(_path(src), _path(dst), ctypes.byref(opt)) != 0:
        raise _fail()
    _warn()


def flatten_bytes(
    data: Union[bytes, bytearray, memoryview],
    mode: str = "all",
    keep_links: bool = False,
    pages: Pages = None,
    generate: bool = True,
    compress: bool = False,
    password: Union[None, str, bytes] = None,
    *,
    object_streams: bool = False,
    threads: int = 0,
    unsafe_in_place: bool = False,
    verify: bool = True,
) -> bytes:
    """Flatten a PDF file held in memory; returns the new file's bytes.

    The options are those of :func:`flatten`; the bytes are exactly those
    :func:`flatten` would write. Messages name the input ``<memory>``.
    """
    opt = _options(
        mode, keep_links, pages, generate, compress, password, object_streams, threads,
        unsafe_in_place, verify,
    )
    buf = data if isinstance(data, bytes) else bytes(data)
    lib = _library()
    out = ctypes.c_void_p()
    out_len = ctypes.c_size_t()
    r = lib.quorvel_flatten_mem(
        buf, len(buf), ctypes.byref(out), ctypes.byref(out_len), ctypes.byref(opt)
    )
    if r != 0:
        raise _fail()
    try:
        result = ctypes.string_at(out, out_len.value) if out_len.value else b""
    finally:
        lib.quorvel_free(out)
    _warn()
    return result


def count(path: Path, password: Union[None, str, bytes] = None) -> Tuple[int, int]:
    """The numbers of terminal form fields and of annotation references of a
    file, as ``(fields, annotations)``. Raises :class:`Error` on failure."""
    opt = _options(password=password)
    fields, annotations = ctypes.c_int32(), ctypes.c_int32()
    lib = _library()
    r = lib.quorvel_count(
        _path(path), ctypes.byref(opt), ctypes.byref(fields), ctypes.byref(annotations)
    )
    if r != 0:
        raise _fail()
    _warn()
    return fields.value, annotations.value


def field_count(path: Path) -> int:
    """The number of terminal form fields of a file (0 without a form).
    Raises :class:`Error` on failure."""
    n = _library().quorvel_field_count(_path(path))
    if n < 0:
        raise _fail()
    return int(n)


def annotation_count(path: Path) -> int:
    """The number of annotation references on all pages of a file (widgets,
    links and popups alike). Raises :class:`Error` on failure."""
    n = _library().quorvel_annotation_count(_path(path))
    if n < 0:
        raise _fail()
    return int(n)


def version() -> str:
    """The version of the loaded library, ``"MAJOR.MINOR.PATCH"``."""
    return _text(_library().quorvel_version())
