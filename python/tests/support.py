"""PDF fixtures and helpers shared by the tests of the quorvel package."""

import os
import pathlib
import shutil

REPO = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = REPO / "samples" / "sample.pdf"


def make_pdf(objects, root=1, trailer=""):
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
    out += b"trailer\n<< /Size %d /Root %d 0 R %s >>\nstartxref\n%d\n%%%%EOF\n" % (
        size, root, trailer.encode("latin-1"), xref)
    return bytes(out)


def stream(data, extra=""):
    return "<< %s /Length %d >>\nstream\n%s\nendstream" % (extra, len(data), data)


# Page 1: a text field with an appearance, a link and a square; page 2: a
# square. One field, four annotations.
FORM_OBJECTS = {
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
}
FORM = make_pdf(FORM_OBJECTS)


def form_with_pages(n):
    """FORM with n pages: the second page repeated (each with its square)."""
    objects = dict(FORM_OBJECTS)
    kids = ["3 0 R"]
    for k in range(n - 1):
        num = 100 + 2 * k
        objects[num] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
                        "/Annots [%d 0 R] >>" % (num + 1))
        objects[num + 1] = "<< /Type /Annot /Subtype /Square /Rect [10 90 60 110] >>"
        kids.append("%d 0 R" % num)
    objects[2] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), n)
    return make_pdf(objects)


# A page tree that announces 3 pages and holds 2: read, with a warning.
MISCOUNTED = make_pdf({**FORM_OBJECTS, 2: "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>"})
MISCOUNTED_WARNING = "the page tree announces 3 pages but only 2 can be read"

# Encrypted with a security handler the library does not read.
UNKNOWN_HANDLER = make_pdf(
    {**FORM_OBJECTS, 30: "<< /Filter /Acme /V 9 /R 9 /Length 128 >>"},
    trailer="/Encrypt 30 0 R /ID [<0123456789abcdef0123456789abcdef> "
            "<0123456789abcdef0123456789abcdef>]",
)

# Objects, but none of them a catalog: no output could be opened.
NO_CATALOG = make_pdf({
    2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
}, root=7)


def tool():
    """The quorvel tool to compare with: QUORVEL_TOOL, else the one on PATH."""
    path = os.environ.get("QUORVEL_TOOL") or shutil.which("quorvel")
    return path if path and os.access(path, os.X_OK) else None


def qpdf():
    return shutil.which("qpdf")
