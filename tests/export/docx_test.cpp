// Word-processing tables, sections, runs and links as exact fragments, and a
// page that fails taking the whole document with it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "document/qdxMemoView.h"
#include "export/package/qdxDOCXTable.h"
#include "export/package/qdxExportDOCX.h"
#include "export/qdxExportMatrix.h"
#include "tests/TestSupport.h"
#include "tests/export/ExportDoubles.h"

namespace {

// A matrix of memos, written as one page's table into memory.
class DocxTable : public ::testing::Test {
 protected:
  // Takes left, top, width and height. Views owns the view, so it lives across Write calls until
  // Views.clear().
  TqdxMemoView& Put(double l, double t, double w, double h, const char16_t* text) {
    auto v = std::make_unique<TqdxMemoView>();
    v->SetBounds(l, t, w, h);
    v->SetText(text);
    Views.push_back(std::move(v));
    return *Views.back();
  }
  std::string Write() {
    TqdxIEMatrix m;
    m.MergeTolerance = 2;
    m.ProgressWindow = false;
    for (auto& v : Views) m.AddObject(*v);
    // Prepare runs once all objects are added and before the page is written.
    m.Prepare();
    TMemoryStream doc, rels;
    {
      TqdxWriter d(doc), r(rels);
      TqdxDOCXContext c;
      c.Document = &d;
      c.Relationships = &r;
      // Only the table fragment is written, without a document around it, so the tests can match
      // exact fragments.
      TqdxDOCXTableWriter(c).WritePage(m);
    }
    // Keeps the relationships fragment for tests that look at links.
    Rels = rels.Data();
    return doc.Data();
  }
  // The cell element (<w:tc>...</w:tc>) that holds text.
  static std::string CellWith(const std::string& doc, const std::string& text) {
    // Matches the end of a text element, so "a" does not match inside "ab".
    size_t at = doc.find(">" + text + "</w:t>");
    if (at == std::string::npos) return {};
    // Backs up to the nearest cell opening before the text.
    size_t start = doc.rfind("<w:tc>", at);
    // 7 is the length of "</w:tc>", so the closing tag is included.
    return doc.substr(start, doc.find("</w:tc>", at) + 7 - start);
  }
  std::vector<std::unique_ptr<TqdxMemoView>> Views;
  std::string Rels;
};

TEST_F(DocxTable, SpansMergesAndEmptyCells) {
  // A 200-wide row on top, then "tall" on the left over three rows with a and b beside it and c
  // half as wide below. The column edges at 0, 100, 150 and 200 make the three grid columns.
  Put(0, 0, 200, 20, u"wide");
  Put(0, 20, 100, 60, u"tall");
  Put(100, 20, 100, 20, u"a");
  Put(100, 40, 100, 20, u"b");
  Put(100, 60, 50, 20, u"c");
  const std::string doc = Write();
  // A unit maps to 15.5 twips here: 200 gives 3100, 100 gives 1550 and 50 gives 775. "wide" spans
  // all three columns.
  EXPECT_NE(CellWith(doc, "wide").find("<w:tcW w:w=\"3100\" w:type=\"dxa\"/><w:gridSpan w:val=\"3\"/>"),
            std::string::npos)
      << doc;
  EXPECT_NE(CellWith(doc, "tall").find("<w:vMerge w:val=\"restart\"/>"), std::string::npos);
  // Its two other rows continue the merge, without text.
  size_t first = doc.find("<w:vMerge w:val=\"restart\"/>");
  // The first continuation after the restart.
  EXPECT_EQ(doc.find("<w:vMerge/>", first) != std::string::npos, true);
  // The second continuation, for the third row that "tall" covers.
  EXPECT_NE(doc.find("<w:vMerge/>", doc.find("<w:vMerge/>", first) + 1), std::string::npos);
  EXPECT_EQ(doc.find(">tall</w:t>"), doc.rfind(">tall</w:t>"));
  // Right of "c" an empty cell with its width and an empty paragraph only.
  EXPECT_NE(doc.find("<w:tc><w:tcPr><w:tcW w:w=\"775\" w:type=\"dxa\"/></w:tcPr><w:p><w:pPr>"), std::string::npos)
      << doc;
  // The fragment starts with the table itself.
  EXPECT_EQ(doc.rfind("<w:tbl>", 0), 0u);
  EXPECT_NE(doc.find("<w:tblGrid><w:gridCol w:w=\"1550\"/><w:gridCol w:w=\"775\"/><w:gridCol w:w=\"775\"/></w:tblGrid>"),
            std::string::npos);
  EXPECT_NE(doc.find("<w:trHeight w:hRule=\"exact\" w:val=\"290\"/>"), std::string::npos);
}

TEST_F(DocxTable, CellPropertiesInSchemaOrder) {
  struct TCase {
    TqdxColor Fill;
    int Rotation;
    TqdxFrameStyle Style;
    const char* Expected;
  } cases[] = {
      {clBlack, 0, fsSolid,
       "<w:tcBorders><w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"0000FF\"/><w:left w:val=\"nil\"/>"
       "<w:bottom w:val=\"nil\"/><w:right w:val=\"nil\"/></w:tcBorders><w:shd w:val=\"clear\" w:color=\"auto\" "
       "w:fill=\"000000\"/><w:tcMar><w:top w:w=\"15\" w:type=\"dxa\"/><w:left w:w=\"30\" w:type=\"dxa\"/><w:bottom "
       "w:w=\"15\" w:type=\"dxa\"/><w:right w:w=\"30\" w:type=\"dxa\"/></w:tcMar><w:vAlign w:val=\"top\"/>"},
      {clNone, 90, fsDashDot, "w:val=\"dotDash\"|w:fill=\"auto\"|</w:tcMar><w:textDirection w:val=\"btLr\"/><w:vAlign"},
      {0x00FF00, 270, fsDashDotDot, "w:val=\"dotDotDash\"|w:fill=\"00FF00\"|<w:textDirection w:val=\"tbRlV\"/>"},
      {0x0000FF, 0, fsAltDot, "w:val=\"dotDash\"|w:fill=\"FF0000\""},
      {0x0000FF, 0, fsSquare, "w:val=\"single\""},
      {0x0000FF, 0, fsDouble, "w:val=\"double\""},
  };
  // Writes each case alone. Expected holds fragments separated by '|', and each fragment must
  // appear in the cell.
  for (const TCase& k : cases) {
    Views.clear();
    TqdxMemoView& v = Put(0, 0, 100, 20, u"x");
    v.SetColor(k.Fill);
    v.Rotation = k.Rotation;
    v.GetFrame()->Typ = qdxBit(ftTop);
    v.GetFrame()->SetStyle(k.Style);
    // A frame colour of 0xFF0000 comes out as 0000FF and a fill of 0x0000FF as FF0000, so the byte
    // order is swapped in the output.
    v.GetFrame()->SetColor(0xFF0000);
    v.GapX = 2;
    v.GapY = 2;
    const std::string cell = CellWith(Write(), "x");
    std::string expected = k.Expected;
    // Splits at each '|' and stops after the fragment that no bar follows.
    for (size_t start = 0; start <= expected.size();) {
      size_t bar = expected.find('|', start);
      std::string part = expected.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      EXPECT_NE(cell.find(part), std::string::npos) << part << "\n" << cell;
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
  }
}

TEST_F(DocxTable, TextKeepsSpacesAndLinesAndFonts) {
  TqdxMemoView& v = Put(0, 0, 200, 40, u"  two  spaces\r\nline & <2>");
  TqdxFont f;
  f.SetName("A&B");
  f.SetSize(12);
  // Bold gives both b and bCs, and size 12 becomes w:sz 24 in half points.
  f.SetStyle(qdxBit(fsBold) | qdxBit(fsUnderline));
  f.SetColor(0x0000FF);
  v.SetFont(f);
  const std::string doc = Write();
  const std::string rpr =
      "<w:rPr><w:rFonts w:ascii=\"A&amp;B\" w:hAnsi=\"A&amp;B\" w:cs=\"A&amp;B\" w:eastAsia=\"A&amp;B\"/><w:b/><w:bCs/>"
      "<w:color w:val=\"FF0000\"/><w:w w:val=\"105\"/><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/><w:u "
      "w:val=\"single\"/><w:vertAlign w:val=\"baseline\"/></w:rPr>";
  // The \r\n splits the text into two runs, the second starting with a line break. Spaces are kept
  // with xml:space="preserve", and &, < and > are escaped, as in the font name.
  EXPECT_NE(doc.find("<w:r>" + rpr + "<w:t xml:space=\"preserve\">  two  spaces</w:t></w:r><w:r>" + rpr +
                     "<w:br/><w:t xml:space=\"preserve\">line &amp; &lt;2&gt;</w:t></w:r>"),
            std::string::npos)
      << doc;
  // One indentation, with the first-line gap.
  EXPECT_NE(doc.find("<w:spacing w:before=\"29\" w:after=\"0\" w:line=\"254\" w:lineRule=\"exact\"/><w:ind "
                     "w:left=\"15\" w:firstLine=\"0\"/><w:jc w:val=\"left\"/>"),
            std::string::npos)
      << doc;
  EXPECT_EQ(doc.find("<w:ind w:firstLine"), std::string::npos);
  // Regular text has no complex-script bold.
  Views.clear();
  Put(0, 0, 100, 20, u"plain");
  EXPECT_EQ(Write().find("<w:bCs/>"), std::string::npos);
}

TEST_F(DocxTable, TaggedTextBecomesRunsAndLinksRelationships) {
  // Each tag starts a new run: b gives bold, sub subscript and i italic, while the text between
  // tags stays on the baseline.
  TqdxMemoView& v = Put(0, 0, 200, 40, u"a<b>b</b>H<sub>2</sub>O\r\n<i>x</i>");
  v.AllowHTMLTags = true;
  v.URL = "https://example.org/?a=1&b=2";
  TqdxIEMatrix m;
  m.ProgressWindow = false;
  m.AddObject(v);
  m.Prepare();
  TMemoryStream doc, rels;
  TqdxDOCXContext c;
  {
    TqdxWriter d(doc), r(rels);
    c.Document = &d;
    c.Relationships = &r;
    TqdxDOCXTableWriter(c).WritePage(m);
  }
  const std::string& s = doc.Data();
  auto runText = [&](const std::string& text) {
    size_t at = s.find(">" + text + "</w:t>");
    // Returns the run from its start up to the text, that is, its properties; empty if the text is
    // absent.
    return at == std::string::npos ? std::string() : s.substr(s.rfind("<w:r>", at), at - s.rfind("<w:r>", at));
  };
  EXPECT_EQ(runText("a").find("<w:b/>"), std::string::npos);
  EXPECT_NE(runText("b").find("<w:b/>"), std::string::npos);
  EXPECT_NE(runText("2").find("<w:vertAlign w:val=\"subscript\"/>"), std::string::npos);
  EXPECT_NE(runText("O").find("<w:vertAlign w:val=\"baseline\"/>"), std::string::npos);
  EXPECT_NE(runText("x").find("<w:i/>"), std::string::npos);
  EXPECT_NE(s.find("<w:br/></w:r>"), std::string::npos);
  EXPECT_NE(s.find("<w:hyperlink r:id=\"rURLId1\"><w:r>"), std::string::npos);
  EXPECT_EQ(rels.Data(),
            "<Relationship Id=\"rURLId1\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
            "Target=\"https://example.org/?a=1&amp;b=2\" TargetMode=\"External\"/>");
  // LinkNumber is the next free number after rURLId1 is used.
  EXPECT_EQ(c.LinkNumber, 2);
}

TEST_F(DocxTable, EveryColumnIsWrittenAndAnEmptyPageIsAParagraph) {
  // 70 adjacent 10-unit columns, with the last one marked so that it can be found.
  for (int i = 0; i < 70; ++i) Put(10.0 * i, 0, 10, 20, i == 69 ? u"last" : u"c");
  const std::string doc = Write();
  size_t cells = 0;
  for (size_t at = 0; (at = doc.find("<w:tc>", at)) != std::string::npos; ++at) ++cells;
  EXPECT_EQ(cells, 70u);
  EXPECT_FALSE(CellWith(doc, "last").empty());
  Views.clear();
  // A page without objects gives a bare paragraph instead of a table.
  EXPECT_EQ(Write(), "<w:p/>");
}

TEST(DocxSections, PaperMarginsAndOrientation) {
  TqdxDOCXExport::TPageGeometry g;
  // 297 by 210 mm is 16838 by 11906 twips and 10 mm is 567; a page wider than it is tall is
  // written as landscape.
  g.Width = qdxMmToTwips(297);
  g.Height = qdxMmToTwips(210);
  g.Left = g.Right = g.Top = g.Bottom = qdxMmToTwips(10);
  EXPECT_EQ(TqdxDOCXExport::SectionProperties(g),
            "<w:sectPr><w:pgSz w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\"/><w:pgMar w:top=\"567\" "
            "w:right=\"567\" w:bottom=\"567\" w:left=\"567\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/><w:cols "
            "w:space=\"720\"/><w:noEndnote/></w:sectPr>");
  g.Height = g.Width;
  // A square page gets no orient attribute.
  EXPECT_EQ(TqdxDOCXExport::SectionProperties(g).find("orient"), std::string::npos);
}

// A page that fails: the run fails and leaves neither a document nor its
// temporary folder.
class TFailingDocx : public TqdxDOCXExport {
 public:
  TFailingDocx() : TqdxDOCXExport(nullptr, true) {}
  void ExportObject(TqdxComponent* obj) override {
    TqdxDOCXExport::ExportObject(obj);
    // Throws after the base class has exported the second object named M.
    if (obj->Name == "M" && ++FSeen == 2) throw std::runtime_error("broken object");
  }
  int FSeen = 0;
};

TEST(DocxRun, AFailingPageFailsTheRunAndKeepsNothing) {
  TTempDir dir;
  std::filesystem::create_directories(dir / "tmp");
  // TMPDIR points at an empty folder so that any temporary files left behind can be seen; it is
  // restored before the checks.
  const char* oldTmp = std::getenv("TMPDIR");
  std::string saved = oldTmp != nullptr ? oldTmp : "";
  setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  TBandedReport r(3);
  TFailingDocx f;
  f.SetFileName(dir / "out.docx");
  // Export returns false, and the exception message ends up in Report.Errors.
  EXPECT_FALSE(r.Report.Export(&f));
  if (oldTmp != nullptr)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_EQ(r.Report.Errors, std::vector<std::string>{"broken object"});
  // Neither the output file nor any temporary file may remain.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.docx"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
}

}  // namespace
