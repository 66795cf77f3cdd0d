#!/usr/bin/env python3
"""gen_unicode_data.py - writes src/font/unicode_data.cpp from the Unicode
Character Database.

The tables the font layer needs to lay out right-to-left and joining
scripts on one line:
  - the bidirectional class of every code point (extracted/DerivedBidiClass.txt,
    with its @missing defaults), as ranges;
  - the mirroring pairs (BidiMirroring.txt);
  - the Arabic joining types (ArabicShaping.txt; code points it does not
    list are transparent when their general category is Mn, Me or Cf, as
    the file's header says, and non-joining otherwise);
  - the Arabic presentation forms (U+FB50..FDFF, U+FE70..FEFF) that stand
    for one letter in one position (<isolated>, <initial>, <medial>,
    <final> decompositions in UnicodeData.txt), and the lam-alef ligatures.

The files come from the Debian package unicode-data (/usr/share/unicode).

Usage:
  tools/gen_unicode_data.py [--ucd-dir DIR] [--out FILE] [--check]

--check compares with the file instead of writing it (exit status 1 when it
differs). Needs python3 only (and dpkg-query to name the package version).
"""

import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DEFAULT_UCD_DIR = "/usr/share/unicode"
DEFAULT_OUT = os.path.join(ROOT, "src", "font", "unicode_data.cpp")
PACKAGE = "unicode-data"
MAX_CP = 0x10FFFF

# In the order of enum class font_bidi_class (unicode_data.h).
BIDI_CLASSES = ["L", "R", "AL", "EN", "ES", "ET", "AN", "CS", "NSM", "BN", "B", "S", "WS",
                "ON", "LRE", "LRO", "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"]
BIDI_LONG = {
    "Left_To_Right": "L", "Right_To_Left": "R", "Arabic_Letter": "AL",
    "European_Number": "EN", "European_Separator": "ES", "European_Terminator": "ET",
    "Arabic_Number": "AN", "Common_Separator": "CS", "Nonspacing_Mark": "NSM",
    "Boundary_Neutral": "BN", "Paragraph_Separator": "B", "Segment_Separator": "S",
    "White_Space": "WS", "Other_Neutral": "ON", "Left_To_Right_Embedding": "LRE",
    "Left_To_Right_Override": "LRO", "Right_To_Left_Embedding": "RLE",
    "Right_To_Left_Override": "RLO", "Pop_Directional_Format": "PDF",
    "Left_To_Right_Isolate": "LRI", "Right_To_Left_Isolate": "RLI",
    "First_Strong_Isolate": "FSI", "Pop_Directional_Isolate": "PDI",
}
# In the order of enum class font_joining (unicode_data.h); U is the default.
JOINING = ["U", "R", "L", "D", "C", "T"]
FORMS = ["isolated", "final", "initial", "medial"]  # font_form order


def parse_range(field):
    field = field.strip()
    if ".." in field:
        a, b = field.split("..")
        return int(a, 16), int(b, 16)
    return int(field, 16), int(field, 16)


def data_lines(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            yield line.rstrip("\n")


def bidi_ranges(ucd):
    cls = bytearray(MAX_CP + 1)  # 0 = L
    explicit = []
    for line in data_lines(os.path.join(ucd, "extracted", "DerivedBidiClass.txt")):
        if line.startswith("# @missing:"):
            rng, name = line[len("# @missing:"):].split(";")
            a, b = parse_range(rng)
            v = BIDI_CLASSES.index(BIDI_LONG[name.strip()])
            cls[a:b + 1] = bytes([v]) * (b - a + 1)
            continue
        line = line.split("#")[0].strip()
        if not line:
            continue
        rng, short = line.split(";")
        explicit.append((parse_range(rng), BIDI_CLASSES.index(short.strip())))
    for (a, b), v in explicit:
        cls[a:b + 1] = bytes([v]) * (b - a + 1)
    ranges = []
    for cp in range(MAX_CP + 1):
        if not ranges or ranges[-1][1] != cls[cp]:
            ranges.append((cp, cls[cp]))
    return ranges


def mirroring(ucd):
    pairs = []
    for line in data_lines(os.path.join(ucd, "BidiMirroring.txt")):
        line = line.split("#")[0].strip()
        if not line:
            continue
        a, b = line.split(";")
        pairs.append((int(a, 16), int(b, 16)))
    return sorted(pairs)


def unicode_data(ucd):
    """(code point, general category, decomposition) of every listed code
    point; the <..., First>/<..., Last> pairs of a range give both ends."""
    rows = []
    for line in data_lines(os.path.join(ucd, "UnicodeData.txt")):
        f = line.split(";")
        rows.append((int(f[0], 16), f[2], f[5]))
    return rows


def joining_ranges(ucd, rows):
    jt = {}
    for cp, gc, _ in rows:
        if gc in ("Mn", "Me", "Cf"):
            jt[cp] = "T"
    for line in data_lines(os.path.join(ucd, "ArabicShaping.txt")):
        line = line.split("#")[0].strip()
        if not line:
            continue
        f = [x.strip() for x in line.split(";")]
        jt[int(f[0], 16)] = f[2]
    ranges = []  # (first, last, type) of the code points that are not U
    for cp in sorted(jt):
        t = jt[cp]
        if t == "U":
            continue
        if ranges and ranges[-1][1] == cp - 1 and ranges[-1][2] == t:
            ranges[-1] = (ranges[-1][0], cp, t)
        else:
            ranges.append((cp, cp, t))
    return ranges


def presentation_forms(rows):
    singles = {}
    lam_alef = {}
    for cp, _, decomp in rows:
        if not (0xFB50 <= cp <= 0xFDFF or 0xFE70 <= cp <= 0xFEFF):
            continue
        if not decomp.startswith("<"):
            continue
        tag, rest = decomp[1:].split(">")
        if tag not in FORMS:
            continue
        chars = [int(x, 16) for x in rest.split()]
        form = FORMS.index(tag)
        if len(chars) == 1:
            singles.setdefault((chars[0], form), cp)
        elif len(chars) == 2 and chars[0] == 0x0644 and 0xFEF5 <= cp <= 0xFEFC:
            lam_alef.setdefault((chars[1], form), cp)
    return sorted(singles.items()), sorted(lam_alef.items())


def package_version():
    try:
        r = subprocess.run(["dpkg-query", "-W", "-f=${Version}", PACKAGE],
                           capture_output=True, text=True, check=True)
        return r.stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown version"


def unicode_version(ucd):
    for line in data_lines(os.path.join(ucd, "extracted", "DerivedBidiClass.txt")):
        if line.startswith("# DerivedBidiClass-"):
            return line[len("# DerivedBidiClass-"):].split(".txt")[0]
    return "unknown"


def rows_of(items, per_line):
    out = []
    for i in range(0, len(items), per_line):
        out.append("    " + " ".join(items[i:i + per_line]))
    return out


def render(ucd):
    rows = unicode_data(ucd)
    bidi = bidi_ranges(ucd)
    mirror = mirroring(ucd)
    joining = joining_ranges(ucd, rows)
    singles, lam_alef = presentation_forms(rows)
    out = [
        "// Generated by tools/gen_unicode_data.py; do not edit by hand.",
        "//",
        "// Source: the Unicode Character Database %s, as the Debian package" % unicode_version(ucd),
        "// %s %s ships it: extracted/DerivedBidiClass.txt, BidiMirroring.txt," % (
            PACKAGE, package_version()),
        "// ArabicShaping.txt and UnicodeData.txt.",
        "",
        '#include "font/unicode_data.h"',
        "",
        "namespace quorvel {",
        "",
        "// Bidirectional classes: each entry is (first code point << 8) | class;",
        "// a range runs to the next entry's first code point.",
        "extern const uint32_t font_bidi_table[] = {",
        "    // clang-format off",
    ]
    out += rows_of(["0x%x," % ((a << 8) | v) for a, v in bidi], 8)
    out += ["    // clang-format on", "};",
            "extern const size_t font_bidi_table_size = %d;" % len(bidi), ""]
    out += ["// Mirroring pairs: (code point, its mirror), by code point.",
            "extern const uint32_t font_mirror_table[][2] = {", "    // clang-format off"]
    out += rows_of(["{0x%x, 0x%x}," % p for p in mirror], 6)
    out += ["    // clang-format on", "};",
            "extern const size_t font_mirror_table_size = %d;" % len(mirror), ""]
    out += ["// Joining types other than U: (first, last, type), by code point.",
            "extern const uint32_t font_joining_table[][3] = {", "    // clang-format off"]
    out += rows_of(["{0x%x, 0x%x, %d}," % (a, b, JOINING.index(t)) for a, b, t in joining], 4)
    out += ["    // clang-format on", "};",
            "extern const size_t font_joining_table_size = %d;" % len(joining), ""]
    out += ["// Presentation forms of one letter: (letter, form, presentation form),",
            "// by letter and form.",
            "extern const uint32_t font_form_table[][3] = {", "    // clang-format off"]
    out += rows_of(["{0x%x, %d, 0x%x}," % (b, f, p) for (b, f), p in singles], 4)
    out += ["    // clang-format on", "};",
            "extern const size_t font_form_table_size = %d;" % len(singles), ""]
    out += ["// Lam-alef ligatures: (alef, form, presentation form), by alef and form.",
            "extern const uint32_t font_lam_alef_table[][3] = {", "    // clang-format off"]
    out += rows_of(["{0x%x, %d, 0x%x}," % (b, f, p) for (b, f), p in lam_alef], 4)
    out += ["    // clang-format on", "};",
            "extern const size_t font_lam_alef_table_size = %d;" % len(lam_alef), "",
            "}  // namespace quorvel", ""]
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--ucd-dir", default=DEFAULT_UCD_DIR)
    ap.add_argument("--out", default=DEFAULT_OUT)
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    text = render(args.ucd_dir)
    if args.check:
        try:
            with open(args.out, encoding="utf-8") as f:
                same = f.read() == text
        except OSError:
            same = False
        if not same:
            print("%s differs from what %s generates" % (args.out, sys.argv[0]), file=sys.stderr)
            return 1
        print("%s is up to date" % args.out)
        return 0
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
