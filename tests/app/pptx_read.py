"""Reads PPTX presentations with zipfile and ElementTree, for the tests.

  pptx_read.py check FILE...   the package holds together: every part is
                               well-formed XML with a content type, every
                               override names a part, every internal
                               relationship target exists, relationship ids
                               are unique per part, every r:id or r:embed a
                               part uses is one of its relationships, shape
                               ids are unique per slide, slide ids are
                               unique and the slide size is one readers
                               accept. Prints OK or the problems (exit 1).
  pptx_read.py dump FILE       the slide size, then one line per slide and
                               per shape: kind, id, offset and extent, and
                               for text boxes the fill, the run properties
                               and the paragraphs joined by "|"; for lines
                               the width, colour and dash; for pictures the
                               media part.
"""
import posixpath
import sys
import xml.etree.ElementTree as ET
import zipfile

NS = {
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "p": "http://schemas.openxmlformats.org/presentationml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "ct": "http://schemas.openxmlformats.org/package/2006/content-types",
    "rel": "http://schemas.openxmlformats.org/package/2006/relationships",
}
R = "{%s}" % NS["r"]


def rels_name(part):
    folder, name = posixpath.split(part)
    return posixpath.join(folder, "_rels", name + ".rels")


def relationships(z, part):
    """Id -> (type, target part or external target, mode) of a part."""
    name = rels_name(part)
    if name not in z.namelist():
        return {}
    out = {}
    folder = posixpath.dirname(part)
    for r in ET.fromstring(z.read(name)).findall("rel:Relationship", NS):
        target = r.get("Target")
        mode = r.get("TargetMode", "Internal")
        if mode == "Internal":
            target = posixpath.normpath(posixpath.join(folder, target)) if not target.startswith("/") else target[1:]
        out[r.get("Id")] = (r.get("Type").rsplit("/", 1)[-1], target, mode)
    return out


def check(path):
    problems = []
    z = zipfile.ZipFile(path)
    if z.testzip() is not None:
        return ["bad zip entry"]
    names = z.namelist()
    if len(set(names)) != len(names):
        problems.append("duplicate zip entries")
    types = ET.fromstring(z.read("[Content_Types].xml"))
    defaults = {}
    for d in types.findall("ct:Default", NS):
        ext = d.get("Extension").lower()
        if ext in defaults:
            problems.append("two defaults for " + ext)
        defaults[ext] = d.get("ContentType")
    overrides = {}
    for o in types.findall("ct:Override", NS):
        part = o.get("PartName")
        if part in overrides:
            problems.append("two overrides for " + part)
        overrides[part] = o.get("ContentType")
        if part[1:] not in names:
            problems.append("override of a missing part " + part)
    trees = {}
    for n in names:
        if n == "[Content_Types].xml" or n.endswith("/"):
            continue
        ext = n.rsplit(".", 1)[-1].lower()
        if "/" + n not in overrides and ext not in defaults:
            problems.append("no content type for " + n)
        if ext in ("xml", "rels"):
            try:
                trees[n] = ET.fromstring(z.read(n))
            except ET.ParseError as e:
                problems.append("%s: %s" % (n, e))
    # Relationships: unique ids, existing targets.
    for n in names:
        if not n.endswith(".rels") or n not in trees:
            continue
        ids = [r.get("Id") for r in trees[n].findall("rel:Relationship", NS)]
        if len(set(ids)) != len(ids):
            problems.append("repeated relationship id in " + n)
    # The package's own relationships belong to the part named "".
    for part in [""] + [n for n in names if not n.endswith(".rels")]:
        rels = relationships(z, part)
        for rid, (kind, target, mode) in rels.items():
            if mode == "Internal" and target not in names:
                problems.append("%s: %s points at missing %s" % (part, rid, target))
        tree = trees.get(part)
        if tree is None:
            continue
        for e in tree.iter():
            for attr in (R + "id", R + "embed", R + "link"):
                v = e.get(attr)
                if v is not None and v not in rels:
                    problems.append("%s: unknown relationship %s" % (part, v))
    # Slides: unique shape ids.
    for n in names:
        if n.startswith("ppt/slides/slide") and n.endswith(".xml"):
            ids = [e.get("id") for e in trees[n].iter("{%s}cNvPr" % NS["p"])]
            if len(set(ids)) != len(ids):
                problems.append("repeated shape id in " + n)
    pres = trees.get("ppt/presentation.xml")
    if pres is None:
        problems.append("no presentation")
    else:
        sld_ids = [int(s.get("id")) for s in pres.iter("{%s}sldId" % NS["p"])]
        if len(set(sld_ids)) != len(sld_ids) or any(i < 256 for i in sld_ids):
            problems.append("bad slide ids %s" % sld_ids)
        size = pres.find("p:sldSz", NS)
        for k in ("cx", "cy"):
            if not 914400 <= int(size.get(k)) <= 51206400:
                problems.append("slide size %s=%s" % (k, size.get(k)))
    return problems


def text_of(p):
    return "".join(t.text or "" for t in p.iter("{%s}t" % NS["a"]))


def xfrm(e):
    off = e.find(".//a:xfrm/a:off", NS)
    ext = e.find(".//a:xfrm/a:ext", NS)
    return "%s,%s %sx%s" % (off.get("x"), off.get("y"), ext.get("cx"), ext.get("cy"))


def dump(path):
    z = zipfile.ZipFile(path)
    pres = ET.fromstring(z.read("ppt/presentation.xml"))
    size = pres.find("p:sldSz", NS)
    print("SIZE %sx%s" % (size.get("cx"), size.get("cy")))
    rels = relationships(z, "ppt/presentation.xml")
    for s in pres.iter("{%s}sldId" % NS["p"]):
        slide = rels[s.get(R + "id")][1]
        print("SLIDE %s %s" % (s.get("id"), slide))
        slide_rels = relationships(z, slide)
        tree = ET.fromstring(z.read(slide)).find("p:cSld/p:spTree", NS)
        for e in tree:
            tag = e.tag.split("}")[1]
            if tag == "sp":
                pid = e.find("p:nvSpPr/p:cNvPr", NS).get("id")
                fill = e.find("p:spPr/a:solidFill/a:srgbClr", NS)
                r = e.find(".//a:rPr", NS)
                run = "sz=%s b=%s i=%s u=%s color=%s font=%s" % (
                    r.get("sz"), r.get("b"), r.get("i"), r.get("u", "-"),
                    r.find("a:solidFill/a:srgbClr", NS).get("val"), r.find("a:latin", NS).get("typeface"))
                paras = "|".join(text_of(p) for p in e.iter("{%s}p" % NS["a"]))
                print("TEXT %s %s fill=%s %s %r" % (pid, xfrm(e), fill.get("val") if fill is not None else "-",
                                                   run, paras))
            elif tag == "cxnSp":
                pid = e.find("p:nvCxnSpPr/p:cNvPr", NS).get("id")
                ln = e.find("p:spPr/a:ln", NS)
                print("LINE %s %s w=%s color=%s dash=%s" % (
                    pid, xfrm(e), ln.get("w"), ln.find("a:solidFill/a:srgbClr", NS).get("val"),
                    ln.find("a:prstDash", NS).get("val")))
            elif tag == "pic":
                pid = e.find("p:nvPicPr/p:cNvPr", NS).get("id")
                embed = e.find("p:blipFill/a:blip", NS).get(R + "embed")
                print("PIC %s %s %s" % (pid, xfrm(e), slide_rels[embed][1]))


if __name__ == "__main__":
    if sys.argv[1] == "check":
        failed = False
        for f in sys.argv[2:]:
            for p in check(f):
                print("%s: %s" % (f, p))
                failed = True
        print("FAILED" if failed else "OK")
        sys.exit(1 if failed else 0)
    dump(sys.argv[2])
