"""The exceptions of the quorvel package, and the one place that decides which
exception a failure of the library raises.

The library reports a failure as a text (quorvel.h lists every one, with the
start callers may match). :func:`error_from` turns that text into an
exception of the matching class; where the system gave a reason ("No such
file or directory"), the exception is also an :class:`OSError` with that
``errno``, of the built-in subclass for it, so that ``except
FileNotFoundError`` works as it does for Python's own file functions.
"""

from __future__ import annotations

import errno as _errno
import os
import re
from typing import Dict, Optional, Tuple, Type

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
    "error_from",
]


class Error(Exception):
    """A failure reported by libquorvel for one call (one file).

    ``message`` (and ``str()``) is the library's own text, for example
    ``"input: cannot open missing.pdf: No such file or directory"``;
    ``filename`` is the file the text names (the input, or for a failed
    write the output or its directory), ``None`` when it names none;
    ``code`` is the library's error code, ``None`` as long as the library
    reports none (the class tells the kind of failure).
    """

    code: Optional[int] = None

    def __init__(self, message: str, filename: Optional[str] = None) -> None:
        super().__init__(message)
        self.message = message
        self.filename = filename

    def __str__(self) -> str:
        return self.message

    def __reduce__(self) -> Tuple[object, ...]:
        # Exceptions travel between processes (multiprocessing, Dask): the
        # class, the text, the file and the errno come back as they were.
        errno = getattr(self, "errno", None)
        return (_restore, (type(self), self.message, self.filename, errno, self.code))


class PasswordError(Error):
    """An encrypted input that neither the empty password nor the one given
    opens ("encrypted PDF: a password is required: ...", "... wrong
    password: ...")."""


class UnsupportedEncryptionError(Error):
    """An input encrypted with a security handler, revision or method the
    library does not read."""


class NotAPdfError(Error):
    """An input that is empty or holds no PDF objects at all."""


class DamagedPdfError(Error):
    """An input too damaged to flatten: no document catalog, a page tree
    that cannot be resolved, an encrypted file cut short before what its
    decryption needs. (A file damaged less is flattened, with warnings.)"""


class OutputCheckError(Error):
    """The output failed the check it gets before it is published ("output
    check failed: ..."); the destination was left as it was."""


class _SystemError(Error, OSError):
    # Error's message with OSError's errno, strerror and filename. OSError
    # itself is never called: its arguments would replace the text.
    def __init__(
        self, message: str, filename: Optional[str] = None, errno: Optional[int] = None
    ) -> None:
        Error.__init__(self, message, filename)
        self.errno = errno  # type: ignore[assignment]
        reason = os.strerror(errno) if errno is not None else None
        self.strerror = reason  # type: ignore[assignment]


class OpenError(_SystemError):
    """The input could not be opened or read ("cannot open ...", "read error
    on ...", "input is a directory: ..."). Also an :class:`OSError`:
    ``errno`` holds the system's reason (``None`` when it gave none), and the
    exception is a :class:`FileNotFoundError`, :class:`PermissionError`,
    :class:`IsADirectoryError` or :class:`NotADirectoryError` when its errno
    is one of theirs."""


class WriteError(_SystemError):
    """The output could not be written ("cannot write ...", "short write to
    ...", "close error on ...", "cannot create a temporary file in ...").
    Also an :class:`OSError` with ``errno``, as :class:`OpenError` is (a full
    disk is ``errno.ENOSPC``)."""


# The built-in OSError subclasses for the errno values a path can fail with.
# Each pairs with OpenError and WriteError below.
class OpenFileNotFoundError(OpenError, FileNotFoundError):
    """:class:`OpenError` with errno ENOENT."""


class OpenPermissionError(OpenError, PermissionError):
    """:class:`OpenError` with errno EACCES or EPERM."""


class OpenIsADirectoryError(OpenError, IsADirectoryError):
    """:class:`OpenError` with errno EISDIR."""


class OpenNotADirectoryError(OpenError, NotADirectoryError):
    """:class:`OpenError` with errno ENOTDIR."""


class WriteFileNotFoundError(WriteError, FileNotFoundError):
    """:class:`WriteError` with errno ENOENT."""


class WritePermissionError(WriteError, PermissionError):
    """:class:`WriteError` with errno EACCES or EPERM."""


class WriteIsADirectoryError(WriteError, IsADirectoryError):
    """:class:`WriteError` with errno EISDIR."""


class WriteNotADirectoryError(WriteError, NotADirectoryError):
    """:class:`WriteError` with errno ENOTDIR."""


_BY_ERRNO: Dict[Type[_SystemError], Dict[int, Type[_SystemError]]] = {
    OpenError: {
        _errno.ENOENT: OpenFileNotFoundError,
        _errno.EACCES: OpenPermissionError,
        _errno.EPERM: OpenPermissionError,
        _errno.EISDIR: OpenIsADirectoryError,
        _errno.ENOTDIR: OpenNotADirectoryError,
    },
    WriteError: {
        _errno.ENOENT: WriteFileNotFoundError,
        _errno.EACCES: WritePermissionError,
        _errno.EPERM: WritePermissionError,
        _errno.EISDIR: WriteIsADirectoryError,
        _errno.ENOTDIR: WriteNotADirectoryError,
    },
}


class LibraryNotFoundError(ImportError):
    """libquorvel could not be loaded: no file operation was tried.

    Deliberately not a :class:`quorvel.Error` nor an :class:`OSError`, so
    that a loop catching per-file failures (``except quorvel.Error``,
    ``except OSError``) stops at once instead of failing every file. It is
    an :class:`ImportError`, as a module without its library is one that
    could not be imported, also when it shows only at the first call.
    ``tried`` lists every place looked at, with the loader's reason.
    """

    def __init__(self, message: str, tried: Tuple[str, ...] = ()) -> None:
        super().__init__(message, name="quorvel")
        self.message = message
        self.tried = tried

    def __str__(self) -> str:
        return self.message

    def __reduce__(self) -> Tuple[object, ...]:
        return (type(self), (self.message, self.tried))


def _restore(
    cls: Type[Error],
    message: str,
    filename: Optional[str],
    errno: Optional[int],
    code: Optional[int] = None,
) -> Error:
    e = cls(message, filename, errno) if issubclass(cls, _SystemError) else cls(message, filename)
    e.code = code
    return e


# --- From a failure to its exception ----------------------------------------

# What a failure is about. These are the categories the library's texts fall
# into; each has one exception class.
_OPEN, _WRITE = "open", "write"
_CLASS_OF_KIND: Dict[str, Type[Error]] = {
    _OPEN: OpenError,
    _WRITE: WriteError,
    "not_pdf": NotAPdfError,
    "damaged": DamagedPdfError,
    "password": PasswordError,
    "encryption": UnsupportedEncryptionError,
    "check": OutputCheckError,
}

# The kind of each error code of the library. The library reports no codes
# yet (quorvel_last_error_code() is not exported), so the kind is read from
# the text below; once it has them, their values go here and the texts are
# only read for the file and the system's reason.
_KIND_OF_CODE: Dict[int, Optional[str]] = {}

# The library's texts, without the "input: " that a flattening run puts
# before the loader's: (kind, pattern). "path" is the file named; for the
# kinds that are OSErrors it may end with the system's reason, which
# _split_reason takes off. A longer start comes before a shorter one.
_TEXTS = [
    (_OPEN, r"cannot open (?P<path>.*)"),
    (_OPEN, r"read error on (?P<path>.*): the file ended before its \d+ bytes were read"),
    (_OPEN, r"read error on (?P<path>.*)"),
    (_OPEN, r"input is a directory: (?P<path>.*)"),
    ("not_pdf", r"empty input file: (?P<path>.*)"),
    ("not_pdf", "no PDF objects found \u2014 not a PDF: (?P<path>.*)"),
    ("password", r"encrypted PDF: a password is required: (?P<path>.*)"),
    ("password", r"encrypted PDF: wrong password: (?P<path>.*)"),
    ("damaged", r"encrypted PDF: .*, so it cannot be decrypted: (?P<path>.*)"),
    ("encryption", r"encrypted PDFs with this security handler are not supported: (?P<path>.*)"),
    ("damaged", r"the document catalog is missing: (?P<path>.*)"),
    ("damaged", r"could not resolve the page tree .*"),
    ("damaged", r"object number \d+ out of range for a \d+-byte file"),
    (_WRITE, r"cannot write (?P<path>.*)"),
    (_WRITE, r"short write to (?P<path>.*)"),
    (_WRITE, r"close error on (?P<path>.*)"),
    (_WRITE, r"cannot create a temporary file in (?P<path>.*)"),
    ("check", r"output check failed: .*"),
]
_PATTERNS = [(kind, re.compile("(?:input: )?" + p + r"\Z", re.S)) for kind, p in _TEXTS]

# The system's reasons as strerror() words them, back to their errno. The
# library and this process share the C library, so the words are the same.
_ERRNO_OF_REASON: Dict[str, int] = {os.strerror(c): c for c in _errno.errorcode}


def _split_reason(text: str) -> Tuple[str, Optional[int]]:
    """text without the system's reason at its end (": No such file or
    directory"), and the reason's errno; text and None without one."""
    at = len(text)
    for _ in range(3):  # a reason has at most one ": " of its own
        at = text.rfind(": ", 0, at)
        if at < 0:
            break
        err = _ERRNO_OF_REASON.get(text[at + 2 :])
        if err is not None:
            return text[:at], err
    return text, None


def error_from(message: str, code: Optional[int] = None) -> Error:
    """The exception for a failure of the library: its text, and its error
    code when the library gave one (``None`` until it reports codes).

    This is the one place that decides the class of every failure."""
    kind = _KIND_OF_CODE.get(code) if code is not None else None
    filename: Optional[str] = None
    for k, pattern in _PATTERNS:
        m = pattern.match(message)
        if m:
            kind = kind or k
            filename = m.groupdict().get("path")
            break
    cls = _CLASS_OF_KIND.get(kind or "", Error)
    if not issubclass(cls, _SystemError):
        return _restore(cls, message, filename, None, code)
    err = None
    if filename is not None:
        filename, err = _split_reason(filename)
    if err is None and re.match(r"(?:input: )?input is a directory: ", message):
        err = _errno.EISDIR
    system_cls = _BY_ERRNO[cls].get(err, cls) if err is not None else cls
    return _restore(system_cls, message, filename, err, code)
