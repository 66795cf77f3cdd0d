"""The number of pages of a PDF file the library has written.

The library's calls say how many fields and annotations a file holds, not
how many pages it has. A flattening run's output is a file the library has
just written (and, by default, read back and checked): its trailer names the
catalog, whose page tree root holds /Count, the number of pages. This module
reads exactly that path through the file, in the layouts the library writes:
a cross-reference table, or a cross-reference stream with objects packed in
object streams (Flate, PNG predictors). It reads a few small pieces of the
file, never the whole of it. Anything else it meets gives ``None`` ("not
known"), never a guess.
"""

from __future__ import annotations

import os
import re
import zlib
from typing import Callable, Dict, List, Optional, Set, Tuple, Union

# A value read from a PDF object: int, float, a name ("/Count"), a reference
# (number, generation), a dict, a list, or None for anything else.
Value = Union[None, int, float, str, Tuple[int, int], Dict[str, "Value"], List["Value"]]

Read = Callable[[int, int], bytes]  # (offset, length) -> bytes (shorter at the end)

_WS = b" \t\r\n\f\x00"
_DELIM = b"()<>[]{}/%"
_NUMBER = re.compile(rb"[+-]?(?:\d+\.?\d*|\.\d+)")
_REF = re.compile(rb"(\d+)\s+(\d+)\s+R(?![^\s()<>\[\]{}/%])")
_PLAIN_ARRAY = re.compile(rb"\[([0-9.+\-R \t\r\n]*)\]")
_MAX_DEPTH = 32


class _Bad(Exception):
    pass


def _skip_ws(b: bytes, i: int) -> int:
    while i < len(b):
        c = b[i : i + 1]
        if c == b"%":
            while i < len(b) and b[i : i + 1] not in b"\r\n":
                i += 1
        elif c in _WS:
            i += 1
        else:
            break
    return i


def _value(b: bytes, i: int, depth: int = 0) -> Tuple[Value, int]:
    """The value at b[i:] and the index after it."""
    if depth > _MAX_DEPTH:
        raise _Bad()
    i = _skip_ws(b, i)
    if i >= len(b):
        raise _Bad()
    c = b[i : i + 1]
    if b.startswith(b"<<", i):
        d: Dict[str, Value] = {}
        i += 2
        while True:
            i = _skip_ws(b, i)
            if b.startswith(b">>", i):
                return d, i + 2
            key, i = _value(b, i, depth + 1)
            if not isinstance(key, str):
                raise _Bad()
            d[key], i = _value(b, i, depth + 1)
    if c == b"[":
        # Arrays of numbers (/W, /Index) are read at once; arrays of
        # references (a page tree's /Kids, thousands long) are skipped.
        m = _PLAIN_ARRAY.match(b, i)
        if m:
            if b"R" in m.group(1):
                return None, m.end()
            numbers = m.group(1).split()
            return [int(t) if t.lstrip(b"+-").isdigit() else float(t) for t in numbers], m.end()
        items: List[Value] = []
        i += 1
        while True:
            i = _skip_ws(b, i)
            if b.startswith(b"]", i):
                return items, i + 1
            v, i = _value(b, i, depth + 1)
            items.append(v)
    if c == b"(":
        level, i = 1, i + 1
        while level:
            if i >= len(b):
                raise _Bad()
            ch = b[i : i + 1]
            i += 2 if ch == b"\\" else 1
            level += {b"(": 1, b")": -1}.get(ch, 0)
        return None, i
    if c == b"<":
        end = b.find(b">", i)
        if end < 0:
            raise _Bad()
        return None, end + 1
    if c == b"/":
        j = i + 1
        while j < len(b) and b[j : j + 1] not in _WS and b[j : j + 1] not in _DELIM:
            j += 1
        return b[i:j].decode("latin-1"), j
    m = _REF.match(b, i)
    if m:
        return (int(m.group(1)), int(m.group(2))), m.end()
    m = _NUMBER.match(b, i)
    if m:
        t = m.group(0)
        return (float(t) if b"." in t else int(t)), m.end()
    j = i
    while j < len(b) and b[j : j + 1] not in _WS and b[j : j + 1] not in _DELIM:
        j += 1
    if j == i:
        raise _Bad()
    return None, j  # true, false, null, a keyword


class _Rows:
    """One cross-reference section: entries first .. first + count - 1,
    decoded when asked for (a file has as many as it has objects, a run
    needs three or four of them)."""

    def __init__(self, first: int, count: int, data: bytes, widths: List[int], up: bool) -> None:
        self.first, self.count, self.data, self.widths = first, count, data, widths
        self.up = up  # rows PNG-filtered "Up", each with its type byte

    def entry(self, num: int) -> Optional[Tuple[int, int, int]]:
        k = num - self.first
        if not 0 <= k < self.count:
            return None
        if not self.widths:  # a table's 20-byte rows
            f = re.match(rb"(\d{10}) (\d{5}) ([nf])", self.data[20 * k : 20 * k + 20])
            if not f:
                raise _Bad()
            return (1 if f.group(3) == b"n" else 0, int(f.group(1)), int(f.group(2)))
        row = sum(self.widths)
        if self.up:
            # Up adds the byte above: a row is the sum of its column so far.
            stride = row + 1
            raw = bytes(
                sum(self.data[1 + j : k * stride + 2 + j : stride]) & 0xFF for j in range(row)
            )
        else:
            raw = self.data[k * row : k * row + row]
        fields, p = [], 0
        for width in self.widths:
            fields.append(int.from_bytes(raw[p : p + width], "big"))
            p += width
        return (fields[0] if self.widths[0] else 1, fields[1], fields[2])


class _File:
    def __init__(self, read: Read, size: int) -> None:
        self.read, self.size = read, size
        self.sections: List[_Rows] = []  # the newest first
        self.trailer: Dict[str, Value] = {}
        self.streams: Dict[int, Tuple[bytes, Dict[str, Value]]] = {}

    def chunk(self, offset: int, want: int = 4096) -> bytes:
        if not 0 <= offset < self.size:
            raise _Bad()
        return self.read(offset, want)

    def object_at(self, offset: int, num: int) -> Tuple[Value, bytes, int]:
        """The object num written at offset: its value, and the bytes read
        with the index after the value in them (for a stream's data)."""
        want = 4096
        while True:
            b = self.chunk(offset, want)
            try:
                m = re.match(rb"\s*(\d+)\s+(\d+)\s+obj", b)
                if not m or int(m.group(1)) != num:
                    raise _Bad()
                v, end = _value(b, m.end())
                return v, b, end
            except _Bad:
                if len(b) < want or want >= 1 << 24:
                    raise
                want *= 8

    def stream_data(
        self, offset: int, num: int, keep_up: bool = False
    ) -> Tuple[bytes, Dict[str, Value], bool]:
        d, b, end = self.object_at(offset, num)
        if not isinstance(d, dict):
            raise _Bad()
        m = re.compile(rb"\s*stream\r?\n").match(b, end)
        length = d.get("/Length")
        if isinstance(length, tuple):
            length = self.resolve(length)
        if not m or not isinstance(length, int) or length < 0:
            raise _Bad()
        data = self.read(offset + m.end(), length)
        if len(data) != length:
            raise _Bad()
        decoded, up = _decode(data, d, keep_up)
        return decoded, d, up

    def read_xref(self, offset: int) -> None:
        seen: Set[int] = set()
        while offset not in seen and len(seen) < 64:
            seen.add(offset)
            head = self.chunk(offset, 16)
            if head.startswith(b"xref"):
                trailer = self.read_table(offset)
            else:
                m = re.match(rb"\s*(\d+)\s+\d+\s+obj", head)
                if not m:
                    raise _Bad()
                trailer = self.read_xref_stream(offset, int(m.group(1)))
            for k, v in trailer.items():
                self.trailer.setdefault(k, v)
            prev = trailer.get("/Prev")
            if not isinstance(prev, int):
                return
            offset = prev

    def read_table(self, offset: int) -> Dict[str, Value]:
        pos = offset + 4
        while True:
            b = self.chunk(pos, 64)
            i = _skip_ws(b, 0)
            if b.startswith(b"trailer", i):
                want = 4096
                while True:
                    t = self.chunk(pos + i + 7, want)
                    try:
                        d, _ = _value(t, 0)
                        break
                    except _Bad:
                        if len(t) < want or want >= 1 << 20:
                            raise
                        want *= 8
                if not isinstance(d, dict):
                    raise _Bad()
                return d
            m = re.match(rb"(\d+)[ \t]+(\d+)[ \t]*\r?\n?", b[i:])
            if not m:
                raise _Bad()
            first, count = int(m.group(1)), int(m.group(2))
            pos += i + m.end()
            rows = self.read(pos, 20 * count)
            if len(rows) != 20 * count:
                raise _Bad()
            self.sections.append(_Rows(first, count, rows, [], False))
            pos += 20 * count

    def read_xref_stream(self, offset: int, num: int) -> Dict[str, Value]:
        data, d, up = self.stream_data(offset, num, keep_up=True)
        w = d.get("/W")
        if not (isinstance(w, list) and len(w) == 3 and all(isinstance(x, int) for x in w)):
            raise _Bad()
        widths = [x for x in w if isinstance(x, int)]
        index = d.get("/Index", [0, d.get("/Size")])
        if not isinstance(index, list) or len(index) % 2:
            raise _Bad()
        stride = sum(widths) + (1 if up else 0)
        at = 0
        for first, count in zip(index[::2], index[1::2]):
            if not isinstance(first, int) or not isinstance(count, int) or count < 0:
                raise _Bad()
            part = data[at : at + count * stride]
            if len(part) != count * stride:
                raise _Bad()
            self.sections.append(_Rows(first, count, part, widths, up))
            at += count * stride
        return d

    def entry(self, num: int) -> Tuple[int, int, int]:
        for section in self.sections:
            e = section.entry(num)
            if e is not None:
                return e
        return (0, 0, 0)

    def resolve(self, ref: Value) -> Value:
        if not isinstance(ref, tuple):
            return ref
        num = ref[0]
        kind, f2, _ = self.entry(num)
        if kind == 1:
            return self.object_at(f2, num)[0]
        if kind == 2:
            data, d = self.object_stream(f2)
            n, first = d.get("/N"), d.get("/First")
            if not isinstance(n, int) or not isinstance(first, int):
                raise _Bad()
            pairs = re.findall(rb"(\d+)\s+(\d+)", data[:first])
            for member, at in pairs[:n]:
                if int(member) == num:
                    return _value(data, first + int(at))[0]
        raise _Bad()

    def object_stream(self, num: int) -> Tuple[bytes, Dict[str, Value]]:
        if num not in self.streams:
            kind, offset, _ = self.entry(num)
            if kind != 1:
                raise _Bad()
            data, d, _ = self.stream_data(offset, num)
            self.streams[num] = (data, d)
        return self.streams[num]


def _decode(data: bytes, d: Dict[str, Value], keep_up: bool = False) -> Tuple[bytes, bool]:
    """The stream's data decoded, and whether it is left as rows filtered
    "Up" (with keep_up, when every row is: _Rows reads those directly)."""
    f = d.get("/Filter")
    filters = f if isinstance(f, list) else [f] if f is not None else []
    if not filters:
        return data, False
    if filters != ["/FlateDecode"]:
        raise _Bad()
    try:
        out = zlib.decompress(data)
    except zlib.error:
        raise _Bad()
    parms = d.get("/DecodeParms")
    if isinstance(parms, list):
        parms = parms[0] if parms else None
    if not isinstance(parms, dict):
        return out, False
    predictor = parms.get("/Predictor", 1)
    if predictor == 1:
        return out, False
    columns = parms.get("/Columns", 1)
    if not isinstance(predictor, int) or predictor < 10 or not isinstance(columns, int):
        raise _Bad()
    stride = columns + 1
    rows = len(out) // stride
    if keep_up and out[::stride][:rows].count(2) == rows:
        return out, True
    return _png_unfilter(out, columns), False


def _png_unfilter(data: bytes, columns: int) -> bytes:
    out = bytearray()
    prev = bytearray(columns)
    stride = columns + 1
    for at in range(0, len(data) - len(data) % stride, stride):
        kind, row = data[at], bytearray(data[at + 1 : at + stride])
        for x in range(columns):
            left = row[x - 1] if x else 0
            up = prev[x]
            if kind == 1:
                row[x] = (row[x] + left) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + up) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                corner = prev[x - 1] if x else 0
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                row[x] = (row[x] + pred) & 0xFF
            elif kind != 0:
                raise _Bad()
        out += row
        prev = row
    return bytes(out)


def page_count(read: Read, size: int) -> Optional[int]:
    """The /Count of the page tree the trailer's catalog names, or None."""
    try:
        f = _File(read, size)
        tail = read(max(0, size - 1024), min(size, 1024))
        at = tail.rfind(b"startxref")
        m = re.match(rb"startxref\s+(\d+)", tail[at:]) if at >= 0 else None
        if not m:
            return None
        f.read_xref(int(m.group(1)))
        catalog = f.resolve(f.trailer.get("/Root"))
        if not isinstance(catalog, dict):
            return None
        pages = f.resolve(catalog.get("/Pages"))
        count = pages.get("/Count") if isinstance(pages, dict) else None
        return count if isinstance(count, int) and count >= 0 else None
    except (_Bad, RecursionError, ValueError, OSError):
        return None


def page_count_of_bytes(data: Union[bytes, memoryview]) -> Optional[int]:
    view = memoryview(data)
    return page_count(lambda offset, n: bytes(view[offset : offset + n]), len(view))


def page_count_of_file(path: Union[str, bytes]) -> Optional[int]:
    try:
        fd = os.open(path, os.O_RDONLY | getattr(os, "O_CLOEXEC", 0))
    except OSError:
        return None
    try:
        size = os.fstat(fd).st_size
        return page_count(lambda offset, n: os.pread(fd, n, offset), size)
    finally:
        os.close(fd)
