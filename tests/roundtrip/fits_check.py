#!/usr/bin/env python3
"""Reads a FITS table written by the table library with astropy, an
independent implementation, and compares it with what the round-trip test
expects (a JSON file written by the test).

Usage: fits_check.py LIST
LIST holds one line per file: FILE.fits, EXPECT.json and a tag, separated
by tabs. For each file that differs, one line "TAG: FILE: difference" (the
first difference) is printed. Exit status: 0 all checked (differences or
not); 77 python3 lacks astropy (the caller says so and skips).
"""
import json
import math
import sys
import warnings

try:
    import numpy as np
    from astropy.io import fits
except ImportError:  # pragma: no cover - depends on the machine
    print("astropy is not installed")
    sys.exit(77)

class Differs(Exception):
    pass


def fail(msg):
    raise Differs(msg)


def as_model(ctype, stored, raw):
    """The value the library's getter of the model's type gives for the raw
    element of a FITS column (CFITSIO converts a held int or double to the
    model's short or real without the library's bounds), in the JSON's terms
    (None for null). stored: the column's kind from its TFORM."""
    if stored == "ch*":
        text = raw.decode("latin-1") if isinstance(raw, bytes) else str(raw)
        # A NUL ends a FITS string; trailing blanks are not significant.
        text = text.split("\0", 1)[0].rstrip(" ")
        if ctype == "bool":
            return 1 if text.strip().lower() in ("yes", "y", "true", "t") else 0
        return text
    if stored == "bool":
        return 1 if bool(raw) else 0
    if stored in ("short", "int"):
        return int(raw)
    v = float(raw)
    if math.isnan(v):
        return None
    if ctype == "real":
        return float(np.float32(v))
    return v


def want_value(ctype, w):
    if w is None:
        return None
    if ctype.startswith("ch*"):
        return w
    if ctype in ("bool", "short", "int"):
        return int(float(w))
    v = float(w)
    return float(np.float32(v)) if ctype == "real" else v


def same(a, b):
    if a is None or b is None:
        return a is None and b is None
    if isinstance(a, float) and isinstance(b, float):
        return a == b and math.copysign(1, a) == math.copysign(1, b)
    return a == b


def main():
    # A real beyond the float range reads as inf here; that is a difference
    # the comparison reports, not a warning to print.
    warnings.simplefilter("ignore")
    with open(sys.argv[1]) as f:
        for line in f:
            path, expect, tag = line.rstrip("\n").split("\t")
            try:
                check(path, expect)
            except Differs as e:
                print(f"{tag}: {e}")
            except Exception as e:  # astropy refusing the file is a difference too
                print(f"{tag}: {path}: astropy: {type(e).__name__}: {e}")
    return 0


def check(path, expect):
    with open(expect) as f:
        want = json.load(f)
    with fits.open(path) as hdul:
        tabs = [h for h in hdul if isinstance(h, fits.BinTableHDU)]
        if len(tabs) != 1:
            fail(f"{path}: {len(tabs)} binary table extensions, expected 1")
        hdu = tabs[0]
        hdr = hdu.header
        names = list(hdu.columns.names)
        if len(names) != len(want["columns"]):
            fail(f"{path}: {len(names)} columns, expected {len(want['columns'])}")
        nrows = hdr["NAXIS2"]
        if nrows != want["nrows"]:
            fail(f"{path}: NAXIS2 {nrows}, expected {want['nrows']}")
        data = hdu.data
        for i, col in enumerate(want["columns"]):
            if names[i] != col["name"]:
                fail(f"{path}: column {i + 1} is named {names[i]!r}, expected {col['name']!r}")
            units = hdu.columns[i].unit or ""
            if units != col["units"]:
                fail(f"{path}: column {col['name']} units {units!r}, expected {col['units']!r}")
            tnull = hdr.get(f"TNULL{i + 1}")
            letter = str(hdu.columns[i].format).lstrip("0123456789")[:1]
            stored = {"L": "bool", "I": "short", "J": "int", "E": "real", "D": "double"}.get(letter, "ch*")
            field = data.field(i) if nrows > 0 else []
            for r in range(nrows):
                cell = field[r]
                if col["nelem"] == 1:
                    elems = [cell]
                else:
                    elems = list(cell)
                if len(elems) != col["nelem"]:
                    fail(f"{path}: column {col['name']} row {r + 1}: {len(elems)} elements, expected {col['nelem']}")
                for e, raw in enumerate(elems):
                    got = as_model(col["type"], stored, raw)
                    if stored in ("short", "int") and tnull is not None and got == int(tnull):
                        got = None
                    exp = want_value(col["type"], col["cells"][r][e])
                    if not same(got, exp):
                        fail(f"{path}: column {col['name']} ({col['type']}) row {r + 1} element {e + 1}: "
                             f"expected {exp!r}, astropy reads {got!r} (raw {raw!r})")
        history = [str(h).strip() for h in hdr.get("HISTORY", [])]
        comments = [str(c).strip() for c in hdr.get("COMMENT", [])]
        want_hist = [p["value"] for p in want["params"] if p["kind"] == "H"]
        want_comm = [p["value"] for p in want["params"] if p["kind"] == "C"]
        if history != want_hist:
            fail(f"{path}: HISTORY {history!r}, expected {want_hist!r}")
        if comments != want_comm:
            fail(f"{path}: COMMENT {comments!r}, expected {want_comm!r}")
        for p in want["params"]:
            kind, key = p["kind"], p["key"]
            if kind in "HC":
                continue
            if key not in hdr:
                fail(f"{path}: keyword {key} missing")
            got = hdr[key]
            exp = p["value"]
            if isinstance(got, fits.card.Undefined):
                got = None
            # An int parameter the library holds as null because it lies
            # past the int bound (INT_MIN) may reach a card as that number:
            # read through the library's int bound it is null again.
            if (kind == "i" and exp is None and got is not None and not isinstance(got, str)
                    and abs(float(got)) > 2147483647):
                continue
            if exp is None or got is None:
                if not (exp is None and got is None):
                    fail(f"{path}: keyword {key} ({kind}): expected {exp!r}, astropy reads {got!r}")
                continue
            if kind == "t":
                ok = str(got) == exp or card_text(hdr, key) == exp
            elif kind == "b":
                ok = (1 if got else 0) == int(float(exp))
            elif kind == "i":
                ok = not isinstance(got, str) and int(got) == int(float(exp))
            elif kind == "r":
                ok = not isinstance(got, str) and np.float32(got) == np.float32(float(exp))
            else:
                ok = not isinstance(got, str) and same(float(got), float(exp))
            if not ok:
                fail(f"{path}: keyword {key} ({kind}): expected {exp!r}, astropy reads {got!r}")



def card_text(hdr, key):
    """A string card's value decoded by the FITS rule itself (a quote
    doubled inside the quotes stands for one quote), for the values astropy
    splits where a doubled quote meets a blank or a slash."""
    image = hdr.cards[key].image
    rest = image[10:]
    if not rest.lstrip().startswith("'"):
        return None
    i = rest.index("'") + 1
    out = []
    while i < len(rest):
        if rest[i] == "'":
            if i + 1 < len(rest) and rest[i + 1] == "'":
                out.append("'")
                i += 2
                continue
            return "".join(out).rstrip()
        out.append(rest[i])
        i += 1
    return None

if __name__ == "__main__":
    sys.exit(main())
