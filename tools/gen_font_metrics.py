#!/usr/bin/env python3
"""gen_font_metrics.py - writes src/text/font_metrics_data.cpp from AFM files.

The widths, heights and bounding boxes of the fourteen standard fonts come
from the AFM files of the URW base fonts (Debian package fonts-urw-base35),
which are metric-compatible with the PostScript base fonts that PDF names as
its standard fonts. Text fonts are tabulated by WinAnsiEncoding code, through
the standard glyph names of that encoding; Symbol and ZapfDingbats by the
codes their AFM files give them (their built-in encodings).

The AFM files carry no Ascender and Descender (both are 0), so they are taken
as AFM files conventionally define them: the top of "d" and the bottom of
"p"; for the symbolic fonts, which have neither, the top and bottom of the
font bounding box.

Usage:
  tools/gen_font_metrics.py [--afm-dir DIR] [--out FILE] [--check]

--check compares with the file instead of writing it (exit status 1 when it
differs). Needs python3 only (and dpkg-query to name the package version).
"""

import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DEFAULT_AFM_DIR = "/usr/share/fonts/type1/urw-base35"
DEFAULT_OUT = os.path.join(ROOT, "src", "text", "font_metrics_data.cpp")
PACKAGE = "fonts-urw-base35"

# (BaseFont name, AFM file, symbolic), in the order of txt_font_id.
FONTS = [
    ("Helvetica", "NimbusSans-Regular.afm", False),
    ("Helvetica-Bold", "NimbusSans-Bold.afm", False),
    ("Helvetica-Oblique", "NimbusSans-Italic.afm", False),
    ("Helvetica-BoldOblique", "NimbusSans-BoldItalic.afm", False),
    ("Times-Roman", "NimbusRoman-Regular.afm", False),
    ("Times-Bold", "NimbusRoman-Bold.afm", False),
    ("Times-Italic", "NimbusRoman-Italic.afm", False),
    ("Times-BoldItalic", "NimbusRoman-BoldItalic.afm", False),
    ("Courier", "NimbusMonoPS-Regular.afm", False),
    ("Courier-Bold", "NimbusMonoPS-Bold.afm", False),
    ("Courier-Oblique", "NimbusMonoPS-Italic.afm", False),
    ("Courier-BoldOblique", "NimbusMonoPS-BoldItalic.afm", False),
    ("Symbol", "StandardSymbolsPS.afm", True),
    ("ZapfDingbats", "D050000L.afm", True),
]

# WinAnsiEncoding: the glyph name of each code from 32 up (None: unused).
# Codes below 32 have no glyph.
_ASCII = (
    "space exclam quotedbl numbersign dollar percent ampersand quotesingle "
    "parenleft parenright asterisk plus comma hyphen period slash "
    "zero one two three four five six seven eight nine "
    "colon semicolon less equal greater question at "
    "A B C D E F G H I J K L M N O P Q R S T U V W X Y Z "
    "bracketleft backslash bracketright asciicircum underscore grave "
    "a b c d e f g h i j k l m n o p q r s t u v w x y z "
    "braceleft bar braceright asciitilde"
).split()
_HIGH = (
    # 0x80
    "Euro - quotesinglbase florin quotedblbase ellipsis dagger daggerdbl "
    "circumflex perthousand Scaron guilsinglleft OE - Zcaron - "
    # 0x90
    "- quoteleft quoteright quotedblleft quotedblright bullet endash emdash "
    "tilde trademark scaron guilsinglright oe - zcaron Ydieresis "
    # 0xA0
    "space exclamdown cent sterling currency yen brokenbar section "
    "dieresis copyright ordfeminine guillemotleft logicalnot hyphen registered macron "
    # 0xB0
    "degree plusminus twosuperior threesuperior acute mu paragraph periodcentered "
    "cedilla onesuperior ordmasculine guillemotright onequarter onehalf threequarters "
    "questiondown "
    # 0xC0
    "Agrave Aacute Acircumflex Atilde Adieresis Aring AE Ccedilla "
    "Egrave Eacute Ecircumflex Edieresis Igrave Iacute Icircumflex Idieresis "
    # 0xD0
    "Eth Ntilde Ograve Oacute Ocircumflex Otilde Odieresis multiply "
    "Oslash Ugrave Uacute Ucircumflex Udieresis Yacute Thorn germandbls "
    # 0xE0
    "agrave aacute acircumflex atilde adieresis aring ae ccedilla "
    "egrave eacute ecircumflex edieresis igrave iacute icircumflex idieresis "
    # 0xF0
    "eth ntilde ograve oacute ocircumflex otilde odieresis divide "
    "oslash ugrave uacute ucircumflex udieresis yacute thorn ydieresis"
).split()


def winansi_names():
    names = [None] * 256
    for i, n in enumerate(_ASCII):
        names[32 + i] = n
    assert len(_ASCII) == 95 and len(_HIGH) == 128
    for i, n in enumerate(_HIGH):
        names[128 + i] = None if n == "-" else n
    # Viewers draw every unused code above 32 as a bullet.
    for code in range(33, 256):
        if names[code] is None:
            names[code] = "bullet"
    return names


def read_afm(path):
    """The header keys and the char metrics (code, width, name, box) of one AFM."""
    header = {}
    chars = []
    in_chars = False
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            if line.startswith("StartCharMetrics"):
                in_chars = True
                continue
            if line.startswith("EndCharMetrics"):
                in_chars = False
                continue
            if not in_chars:
                key, _, value = line.partition(" ")
                header.setdefault(key, value.strip())
                continue
            fields = {}
            for part in line.split(";"):
                words = part.split()
                if words:
                    fields[words[0]] = words[1:]
            chars.append({
                "code": int(fields["C"][0]),
                "width": round(float(fields["WX"][0])),
                "name": fields["N"][0],
                "box": [int(v) for v in fields["B"]],
            })
    return header, chars


def font_record(base_name, afm_file, symbolic, afm_dir, names):
    header, chars = read_afm(os.path.join(afm_dir, afm_file))
    bbox = [int(v) for v in header["FontBBox"].split()]
    by_name = {c["name"]: c for c in chars}
    widths = [0] * 256
    if symbolic:
        for c in chars:
            if 0 <= c["code"] < 256:
                widths[c["code"]] = c["width"]
        ascent, descent = bbox[3], bbox[1]
    else:
        missing = [n for n in names if n is not None and n not in by_name]
        if missing:
            sys.exit(f"{afm_file}: no glyph {', '.join(sorted(set(missing)))}")
        for code, n in enumerate(names):
            if n is not None:
                widths[code] = by_name[n]["width"]
        ascent, descent = by_name["d"]["box"][3], by_name["p"]["box"][1]
    return {
        "name": base_name,
        "source": afm_file,
        "symbolic": symbolic,
        "fixed": header.get("IsFixedPitch") == "true",
        "ascent": ascent,
        "descent": descent,
        "cap": round(float(header["CapHeight"])),
        "xh": round(float(header["XHeight"])),
        "bbox": bbox,
        "widths": widths,
    }


def package_version():
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", PACKAGE],
                             capture_output=True, text=True, check=True)
        return out.stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "(version unknown)"


def table_name(font_name):
    return "k" + "".join(part for part in font_name.split("-")) + "Widths"


def render(records, version):
    b = lambda v: "true" if v else "false"
    out = []
    out.append("// Generated by tools/gen_font_metrics.py; do not edit by hand.")
    out.append("//")
    out.append(f"// Source: the AFM files of the Debian package {PACKAGE} {version}")
    out.append("// (URW base fonts, metric-compatible with the PostScript standard fonts),")
    out.append("// one per font:")
    for r in records:
        out.append(f"//   {r['name']:<22} {r['source']}")
    out.append("// Text fonts by WinAnsiEncoding code through the encoding's glyph names,")
    out.append("// Symbol and ZapfDingbats by their built-in codes. Ascent and descent are")
    out.append("// the top of \"d\" and the bottom of \"p\" (the files give none); for the")
    out.append("// symbolic fonts the top and bottom of the font bounding box. Fonts with")
    out.append("// the same widths (an upright face and its oblique) share one table.")
    out.append("")
    out.append('#include "text/font_metrics.h"')
    out.append("")
    out.append("namespace quorvel {")
    out.append("")
    out.append("namespace {")
    out.append("")
    out.append("// clang-format off")
    tables = {}  # widths -> table name
    for r in records:
        key = tuple(r["widths"])
        if key in tables:
            r["table"] = tables[key]
            continue
        r["table"] = tables[key] = table_name(r["name"])
        out.append(f"constexpr int16_t {r['table']}[256] = {{")
        w = r["widths"]
        for row in range(0, 256, 16):
            cells = ", ".join(f"{v:4d}" for v in w[row:row + 16])
            out.append(f"  {cells},  // 0x{row:02X}")
        out.append("};")
        out.append("")
    out.append("// clang-format on")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("// clang-format off")
    out.append("const txt_font txt_fonts[kTxtFontCount] = {")
    for r in records:
        out.append(f"  {{\"{r['name']}\", \"{r['source']}\", {b(r['symbolic'])}, {b(r['fixed'])}, "
                   f"{r['ascent']}, {r['descent']}, {r['cap']}, {r['xh']},")
        out.append(f"   {{{', '.join(str(v) for v in r['bbox'])}}}, {r['table']}}},")
    out.append("};")
    out.append("// clang-format on")
    out.append("")
    out.append("}  // namespace quorvel")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--afm-dir", default=DEFAULT_AFM_DIR)
    ap.add_argument("--out", default=DEFAULT_OUT)
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()

    names = winansi_names()
    records = [font_record(n, f, s, args.afm_dir, names) for n, f, s in FONTS]
    text = render(records, package_version())
    if args.check:
        try:
            with open(args.out, encoding="utf-8") as f:
                same = f.read() == text
        except OSError:
            same = False
        print("up to date" if same else f"{args.out} differs from what the AFM files give")
        return 0 if same else 1
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
