"""Reads XLSX workbooks with openpyxl, an independent reader, for the tests.

  xlsx_read.py dump FILE        one line per sheet, merge and non-empty cell
  xlsx_read.py compare FILE CSVPREFIX
                                every sheet's values against the CSV files a
                                second reader wrote (CSVPREFIX-<sheet>.csv);
                                merged cells count at their top-left cell
"""
import csv
import sys
import zipfile

import openpyxl


def rgb_of(color, palette):
    if color is None:
        return "-"
    if color.type == "indexed":
        if palette and color.indexed < len(palette):
            return "FF" + palette[color.indexed][-6:].upper()
        return "idx%d" % color.indexed
    if color.type == "rgb":
        return str(color.rgb).upper()
    return color.type


def text_of(value):
    if value is None:
        return ""
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    if isinstance(value, float):
        return repr(value)
    return str(value)


def dump(path):
    assert zipfile.ZipFile(path).testzip() is None
    wb = openpyxl.load_workbook(path)
    palette = getattr(wb, "_colors", None)
    archive = zipfile.ZipFile(path)
    for ws in wb.worksheets:
        # Rows as written, empty ones included (openpyxl counts only rows
        # with cells).
        part = archive.read("xl/worksheets/sheet%s.xml" % ws.title.split()[-1]).decode("utf-8")
        breaks = ",".join(str(b.id) for b in ws.row_breaks.brk)
        print("SHEET %s dims=%s rows=%d breaks=%s images=%d" % (
            ws.title, ws.dimensions, part.count("<row "), breaks, len(ws._images)))
        for rng in sorted(str(r) for r in ws.merged_cells.ranges):
            print("MERGE %s %s" % (ws.title, rng))
        for row in ws.iter_rows():
            for c in row:
                if c.value is None:
                    continue
                f = c.font
                b = c.border
                print("CELL %s!%s %s %r fmt=%s font=%s,%s,b%d,i%d,u%s,s%d,%s fill=%s:%s border=%s,%s,%s,%s "
                      "rot=%s h=%s v=%s wrap=%s" % (
                          ws.title, c.coordinate, type(c.value).__name__, c.value, c.number_format,
                          f.name, f.sz, bool(f.b), bool(f.i), f.u, bool(f.strike), rgb_of(f.color, palette),
                          c.fill.patternType, rgb_of(c.fill.fgColor, palette),
                          b.left.style, b.right.style, b.top.style, b.bottom.style,
                          c.alignment.textRotation, c.alignment.horizontal, c.alignment.vertical,
                          c.alignment.wrap_text))


def compare(path, prefix):
    wb = openpyxl.load_workbook(path)
    failures = 0
    for ws in wb.worksheets:
        expected = [[text_of(v) for v in row] for row in ws.iter_rows(values_only=True)]
        with open("%s-%s.csv" % (prefix, ws.title), newline="", encoding="utf-8") as f:
            actual = list(csv.reader(f))
        width = max([len(r) for r in expected + actual] or [0])
        trim = lambda rows: [r + [""] * (width - len(r)) for r in rows]
        expected, actual = trim(expected), trim(actual)
        while expected and not any(expected[-1]):
            expected.pop()
        while actual and not any(actual[-1]):
            actual.pop()
        if len(expected) != len(actual):
            print("%s: %d rows, the other reader %d" % (ws.title, len(expected), len(actual)))
            failures += 1
        for i, (e, a) in enumerate(zip(expected, actual)):
            for j, (x, y) in enumerate(zip(e, a)):
                same = x == y.replace("\r\n", "\n")
                if not same:
                    try:
                        same = float(x) == float(y)
                    except ValueError:
                        pass
                if not same:
                    failures += 1
                    if failures < 20:
                        print("%s row %d col %d: %r, the other reader %r" % (ws.title, i + 1, j + 1, x, y))
        print("SHEET %s rows=%d" % (ws.title, len(expected)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    if sys.argv[1] == "dump":
        dump(sys.argv[2])
    else:
        compare(sys.argv[2], sys.argv[3])
