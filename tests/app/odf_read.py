"""Reads OpenDocument files with zipfile, xml.etree and odfpy (independent
readers) for the tests.

  odf_read.py check FILE   checks the package (mimetype first and stored,
                           manifest, every part parses, every style named is
                           defined) and prints one line per table and cell
  odf_read.py compare FILE CSVPREFIX
                           every table's values against the CSV files another
                           reader wrote (CSVPREFIX-<table>.csv)
"""
import csv
import sys
import zipfile
import xml.etree.ElementTree as ET

from odf.opendocument import load
from odf import table, text
from odf.namespaces import TABLENS, OFFICENS

NS = {
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "manifest": "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0",
}
STYLE = "{%s}" % NS["style"]


def fail(message):
    print("FAIL " + message)
    sys.exit(1)


def check_package(path):
    z = zipfile.ZipFile(path)
    first = z.infolist()[0]
    kind = "spreadsheet" if path.endswith(".ods") else "text"
    if first.filename != "mimetype" or first.compress_type != 0 or first.extra:
        fail("mimetype is not the first entry, stored, without extra field")
    if z.read("mimetype") != ("application/vnd.oasis.opendocument." + kind).encode():
        fail("mimetype bytes")
    raw = open(path, "rb").read()
    if raw[30:38] != b"mimetype" or raw[38:38 + len("application/")] != b"application/":
        fail("mimetype not at offset 38")
    names = set(z.namelist())
    trees = {}
    for n in names:
        if n.endswith(".xml"):
            trees[n] = ET.fromstring(z.read(n))
    manifest = trees["META-INF/manifest.xml"]
    listed = {e.get("{%s}full-path" % NS["manifest"]) for e in manifest}
    expected = {"/"} | {n for n in names if n not in ("mimetype", "META-INF/manifest.xml")
                        and not n.startswith("Thumbnails/")}
    if listed != expected:
        fail("manifest lists %s, package holds %s" % (sorted(listed), sorted(expected)))
    # Every style named is defined: by name and, for families that need it,
    # in content.xml or styles.xml.
    defined = set()
    for part in ("styles.xml", "content.xml"):
        for e in trees[part].iter():
            name = e.get(STYLE + "name")
            if name is not None and e.tag.split("}")[1] in ("style", "page-layout", "master-page",
                                                             "number-style", "font-face"):
                defined.add(name)
    for part in ("styles.xml", "content.xml"):
        for e in trees[part].iter():
            for attr, value in e.attrib.items():
                local = attr.split("}")[1]
                if local in ("style-name", "parent-style-name", "data-style-name", "master-page-name",
                             "page-layout-name", "font-name") and value not in defined:
                    if local == "font-name":
                        continue  # the default style names installed fonts
                    fail("%s names undefined %s %r" % (part, local, value))
    return kind


def cell_text(cell):
    parts = []
    for p in cell.getElementsByType(text.P):
        parts.append(str(p))
    return "\n".join(parts)


def rows_of(t):
    out = []
    for row in t.getElementsByType(table.TableRow):
        cells = []
        for cell in row.childNodes:
            if cell.qname[1] not in ("table-cell", "covered-table-cell"):
                continue
            repeat = int(cell.getAttrNS(TABLENS, "number-columns-repeated") or 1)
            value = ""
            if cell.qname[1] == "table-cell":
                kind = cell.getAttrNS(OFFICENS, "value-type")
                value = cell.getAttrNS(OFFICENS, "value") if kind == "float" else cell_text(cell)
            cells.extend([value or ""] * repeat)
        out.append(cells)
    return out


def check(path):
    check_package(path)
    doc = load(path)
    for t in doc.getElementsByType(table.Table):
        print("TABLE %s" % t.getAttrNS(TABLENS, "name"))
        for row in t.getElementsByType(table.TableRow):
            for cell in row.getElementsByType(table.TableCell):
                kind = cell.getAttrNS(OFFICENS, "value-type")
                if kind:
                    print("CELL %s %r %r" % (kind, cell.getAttrNS(OFFICENS, "value"), cell_text(cell)))


def compare(path, prefix):
    doc = load(path)
    failures = 0
    for t in doc.getElementsByType(table.Table):
        name = t.getAttrNS(TABLENS, "name")
        expected = rows_of(t)
        with open("%s-%s.csv" % (prefix, name), newline="", encoding="utf-8") as f:
            actual = list(csv.reader(f))
        width = max([len(r) for r in expected + actual] or [0])
        norm = lambda rows: [[c.replace("\r\n", "\n") for c in r] + [""] * (width - len(r)) for r in rows]
        expected, actual = norm(expected), norm(actual)
        while expected and not any(expected[-1]):
            expected.pop()
        while actual and not any(actual[-1]):
            actual.pop()
        for i in range(max(len(expected), len(actual))):
            e = expected[i] if i < len(expected) else []
            a = actual[i] if i < len(actual) else []
            for j in range(width):
                x = e[j] if j < len(e) else ""
                y = a[j] if j < len(a) else ""
                same = x == y
                if not same:
                    try:
                        same = float(x) == float(y)
                    except ValueError:
                        pass
                if not same:
                    failures += 1
                    if failures < 20:
                        print("%s row %d col %d: %r, the other reader %r" % (name, i + 1, j + 1, x, y))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    if sys.argv[1] == "check":
        check(sys.argv[2])
    else:
        compare(sys.argv[2], sys.argv[3])
