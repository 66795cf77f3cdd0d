#!/usr/bin/env python3
"""Writes samples/sample.pdf: a one-page form with filled fields and several
kinds of annotation, some with appearance streams and some without, so that a
flattening run exercises both placed appearances and drawn ones.

Run from anywhere: python3 samples/make_sample.py
"""
import os
import zlib

objects = {}


def obj(num, body):
    objects[num] = body.encode("latin-1") if isinstance(body, str) else body


def stream(num, dict_entries, data, flate=False):
    if isinstance(data, str):
        data = data.encode("latin-1")
    if flate:
        data = zlib.compress(data)
        dict_entries += " /Filter /FlateDecode"
    obj(num, b"<< " + dict_entries.encode("latin-1") + b" /Length %d >>\nstream\n" % len(data)
        + data + b"\nendstream")


# Catalog, page tree, one Letter page.
obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 20 0 R >>")
obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> "
       "/Annots [21 0 R 22 0 R 23 0 R 30 0 R 31 0 R 32 0 R 33 0 R 34 0 R 35 0 R] >>")
stream(4, "", "BT /F1 20 Tf 72 720 Td (quorvel sample form) Tj ET\n"
              "BT /F1 12 Tf 72 680 Td (Name:) Tj ET\n"
              "BT /F1 12 Tf 72 640 Td (Subscribe to news:) Tj ET\n"
              "BT /F1 12 Tf 72 610 Td (Paper copy:) Tj ET\n"
              "BT /F1 12 Tf 72 540 Td (This sentence carries a highlight.) Tj ET\n",
       flate=True)
obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
obj(6, "<< /Font << /Helv 5 0 R >> >>")  # resources of the field appearances

# The form: a filled text field and two check boxes, one checked.
obj(20, "<< /Fields [21 0 R 22 0 R 23 0 R] /DA (/Helv 0 Tf 0 g) /DR 6 0 R >>")
obj(21, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Ada Lovelace) "
        "/Rect [180 672 420 694] /P 3 0 R /F 4 /DA (/Helv 12 Tf 0 g) /AP << /N 24 0 R >> >>")
stream(24, "/Type /XObject /Subtype /Form /BBox [0 0 240 22] /Resources 6 0 R",
       "/Tx BMC q 0.9 0.95 1 rg 0 0 240 22 re f Q "
       "BT /Helv 12 Tf 0 g 4 6 Td (Ada Lovelace) Tj ET EMC")
obj(22, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (Subscribe) /V /Yes /AS /Yes "
        "/Rect [200 634 216 650] /P 3 0 R /F 4 "
        "/AP << /D << /Off 27 0 R /Yes 27 0 R >> /N << /Off 26 0 R /Yes 25 0 R >> >> >>")
obj(23, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (Paper) /V /Off /AS /Off "
        "/Rect [200 604 216 620] /P 3 0 R /F 4 "
        "/AP << /D << /Off 27 0 R /Yes 27 0 R >> /N << /Yes 25 0 R >> >> >>")
stream(25, "/Type /XObject /Subtype /Form /BBox [0 0 16 16]",
       "0 0 0 RG 1 w 0.5 0.5 15 15 re S 0 0.4 0 RG 2 w 3 8 m 7 3 l 13 13 l S")
stream(26, "/Type /XObject /Subtype /Form /BBox [0 0 16 16]", "0 0 0 RG 1 w 0.5 0.5 15 15 re S")
stream(27, "/Type /XObject /Subtype /Form /BBox [0 0 16 16]",
       "0.6 g 0 0 16 16 re f")

# Annotations: a highlight with its own appearance, and a square, a note, a
# free-text comment, an ink stroke and a link without one.
obj(30, "<< /Type /Annot /Subtype /Highlight /Rect [70 534 280 556] /C [1 1 0] "
        "/QuadPoints [70 556 280 556 70 534 280 534] /AP << /N 36 0 R >> >>")
stream(36, "/Type /XObject /Subtype /Form /BBox [70 534 280 556] "
           "/Resources << /ExtGState << /H << /ca 0.4 /BM /Multiply >> >> >>",
       "/H gs 1 1 0 rg 70 534 210 22 re f")
obj(31, "<< /Type /Annot /Subtype /Square /Rect [360 420 520 500] /C [0 0 1] "
        "/BS << /W 2 >> /Contents (a box drawn from its own dictionary) >>")
obj(32, "<< /Type /Annot /Subtype /Text /Rect [540 700 560 720] /C [1 0.8 0] "
        "/Contents (A note) >>")
obj(33, "<< /Type /Annot /Subtype /FreeText /Rect [72 380 320 470] /DA (/Helv 11 Tf 0 g) "
        "/Contents (Free text is laid out in lines that fit the box, so this "
        "comment breaks into several lines when it is flattened.) >>")
obj(34, "<< /Type /Annot /Subtype /Ink /Rect [360 250 540 360] /C [0.8 0 0] "
        "/BS << /W 3 >> /InkList [[370 260 420 340 470 270 530 350] [380 300 520 300]] >>")
obj(35, "<< /Type /Annot /Subtype /Link /Rect [72 200 200 220] /Border [0 0 0] "
        "/A << /S /URI /URI (https://example.com/) >> >>")
obj(40, "<< /Title (quorvel sample) /Producer (samples/make_sample.py) >>")

out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
offsets = {}
for num in sorted(objects):
    offsets[num] = len(out)
    out += b"%d 0 obj\n" % num + objects[num] + b"\nendobj\n"
size = max(objects) + 1
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % size
for i in range(1, size):
    if i in offsets:
        out += b"%010d 00000 n \n" % offsets[i]
    else:
        out += b"0000000000 65535 f \n"
out += b"trailer\n<< /Size %d /Root 1 0 R /Info 40 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)

path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample.pdf")
with open(path, "wb") as f:
    f.write(out)
print(path)
