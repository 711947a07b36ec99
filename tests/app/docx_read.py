"""Reads DOCX documents with python-docx, an independent reader, for the tests.

  docx_read.py FILE   one line per section, table (its distinct cell texts in
                      reading order), run and picture count
"""
import sys

import docx


def main(path):
    d = docx.Document(path)
    for s in d.sections:
        print("SECTION %.1f %.1f %s" % (s.page_width.mm, s.page_height.mm,
                                        "landscape" if s.orientation == 1 else "portrait"))
    for i, t in enumerate(d.tables):
        texts = []
        for row in t.rows:
            for c in row.cells:
                if c.text and (not texts or texts[-1] != c.text) and c.text not in texts:
                    texts.append(c.text)
        print("TABLE %d %s" % (i, "|".join(x.replace("\n", "/") for x in texts)))
        seen, alive = set(), []
        for row in t.rows:
            for c in row.cells:
                # A spanned cell comes once per grid column; the elements are
                # kept alive so that their ids stay theirs.
                if id(c._tc) in seen:
                    continue
                seen.add(id(c._tc))
                alive.append(c._tc)
                for p in c.paragraphs:
                    for r in p.runs:
                        if r.text.strip():
                            f = r.font
                            print("RUN %r %s %s %s %s" % (r.text, f.name, f.size.pt if f.size else None,
                                                          bool(f.bold), f.color.rgb if f.color and f.color.type else None))
    print("PICTURES %d" % len(d.inline_shapes))


if __name__ == "__main__":
    main(sys.argv[1])
