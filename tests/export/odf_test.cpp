// OpenDocument text, number styles and table cells as exact fragments.

#include <gtest/gtest.h>

#include "document/qdxMemoView.h"
#include "export/package/qdxExportODF.h"
#include "export/package/qdxODFTables.h"
#include "export/package/qdxODFText.h"
#include "export/qdxExportMatrix.h"

namespace {

// Checks the OpenDocument writers against exact XML fragments: line text with its space, tab and
// escape rules, colours, number styles built from format strings, and table cells written from a
// prepared export matrix. The OdfCells fixture owns the memo views and feeds them to a
// TqdxIEMatrix. It writes the rows through TqdxODFTables into a memory stream and keeps the styles
// the tables collected. Each cell test therefore places views with Put first and then calls Write.
TEST(OdfText, LinesKeepTheirSpacesTabsAndEscapes) {
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"a  b", "a <text:s/>b"},
      {u"   x", "<text:s text:c=\"3\"/>x"},
      {u"x    ", "x <text:s text:c=\"3\"/>"},
      {u"a\tb", "a<text:tab/>b"},
      {u"& < > \" '", "&amp; &lt; &gt; &quot; '"},
      {u"a\x01\x1f\nb\r\n", "ab"},
      {u"\x00e9t\x00e9", "\xC3\xA9t\xC3\xA9"},
  };
  // A run of spaces keeps its first space and folds the rest into text:s with a count, while
  // leading spaces fold entirely. Apostrophes stay as they are, control characters and line breaks
  // are dropped, and non-ASCII text is written as UTF-8.
  for (auto [in, out] : cases) EXPECT_EQ(qdxODFLineText(in), out) << out;
  // With the second argument set, a leading space is kept as a plain space.
  EXPECT_EQ(qdxODFLineText(u" that", true), " that");
  // Colour values hold red in the low byte, so 0x0000FF writes #ff0000.
  EXPECT_EQ(qdxODFColor(0x0000FF), "#ff0000");
}

TEST(OdfText, NumberStyles) {
  const std::pair<const char*, const char*> cases[] = {
      {"#,##0", "number:decimal-places=\"0\" number:min-integer-digits=\"1\"/>"},
      {"#,##0.00", "number:decimal-places=\"2\" number:min-integer-digits=\"1\"/>"},
      {"%2.2n", "number:decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/>"},
      {"%2.3f", "number:decimal-places=\"3\" number:min-integer-digits=\"1\"/>"},
  };
  // Picture strings and %w.dn forms both give the decimal places, and only the n form sets
  // grouping.
  for (auto [f, tail] : cases)
    EXPECT_EQ(qdxODFNumberStyle("N0", f),
              std::string("<number:number-style style:name=\"N0\"><number:number ") + tail + "</number:number-style>")
        << f;
}

class OdfCells : public ::testing::Test {
 protected:
  // Views are held by unique_ptr so each keeps its address while the vector grows, because the
  // matrix receives references to them.
  TqdxMemoView& Put(double l, double t, double w, double h, const char16_t* text) {
    auto v = std::make_unique<TqdxMemoView>();
    v->SetBounds(l, t, w, h);
    v->SetText(text);
    Views.push_back(std::move(v));
    return *Views.back();
  }
  std::string Write(bool text = false) {
    TqdxIEMatrix m;
    m.MergeTolerance = 0.5;
    m.ProgressWindow = false;
    for (auto& v : Views) m.AddObject(*v);
    m.Prepare();
    TMemoryStream body;
    {
      TqdxWriter w(body);
      TqdxODFBodyContext c;
      c.Out = &w;
      c.Text = text;
      TqdxODFTables t(c);
      t.BeginTable("Page 1", "PageDef0ta1", m.XPositions());
      t.WriteRows(m, 0, m.RowCount() - 2, false);
      t.EndTable();
      Styles = t.CollectedStyles();
    }
    // The body is read only after the writer and the table object have gone out of scope.
    return body.Data();
  }
  std::vector<std::unique_ptr<TqdxMemoView>> Views;
  std::string Styles;
};

TEST_F(OdfCells, SpansAndCoveredCells) {
  // The big cell covers x 0 to 100 and y 0 to 40, while the columns break at 0, 50 and 100 and the
  // rows at 0, 20 and 40. It therefore spans two of each, and the cells it hides in both rows are
  // written as covered.
  Put(0, 0, 100, 40, u"big");
  Put(100, 0, 50, 20, u"a");
  Put(100, 20, 50, 20, u"b");
  Put(0, 40, 50, 20, u"c");
  Put(50, 40, 50, 20, u"d");
  const std::string body = Write();
  EXPECT_NE(body.find("table:number-columns-spanned=\"2\" table:number-rows-spanned=\"2\" "
                      "office:value-type=\"string\"><text:p>big</text:p></table:table-cell><table:covered-table-cell "
                      "table:style-name=\"ceb\"/><table:table-cell"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("<table:covered-table-cell table:style-name=\"ceb\" table:number-columns-repeated=\"2\"/>"),
            std::string::npos)
      << body;
  EXPECT_NE(Styles.find("<style:style style:name=\"ro0.519\" style:family=\"table-row\"><style:table-row-properties "
                        "fo:break-before=\"auto\" style:row-height=\"0.519cm\"/></style:style>"),
            std::string::npos)
      << Styles;
}

TEST_F(OdfCells, NumbersOnlyWhenTheTextIsOne) {
  for (const char16_t* text : {u"1,234.50", u"N/A", u"12 pcs"}) {
    // Views.size() is read before Put adds the new view, so the three views stack at tops 0, 20
    // and 40.
    TqdxMemoView& v = Put(0, 20.0 * Views.size(), 100, 20, text);
    TqdxFormat& f = v.Formats().Add();
    f.Kind = fkNumeric;
    f.FormatStr = "%2.2n";
    f.DecimalSeparator = ".";
    f.ThousandSeparator = ",";
  }
  const std::string body = Write();
  // Only text that parses with the given separators becomes a float cell, whose value drops the
  // thousands separator; the other two stay strings.
  EXPECT_NE(body.find("office:value-type=\"float\" office:value=\"1234.50\"><text:p>1,234.50</text:p>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("office:value-type=\"string\"><text:p>N/A</text:p>"), std::string::npos);
  EXPECT_NE(body.find("office:value-type=\"string\"><text:p>12 pcs</text:p>"), std::string::npos);
}

TEST_F(OdfCells, LinksTaggedTextAndEmptyTables) {
  Put(0, 0, 100, 20, u"outside").URL = "https://example.org/?a=1&b=2";
  Put(0, 20, 100, 20, u"anchor").URL = "#Bradford";
  Put(0, 40, 100, 20, u"page").URL = "@3";
  TqdxMemoView& tagged = Put(0, 60, 200, 20, u"<b>bold</b> & <i>it</i>");
  tagged.AllowHTMLTags = true;
  const std::string body = Write(true);
  // The external link is wrapped in text:a with its & escaped, while the #anchor and @3 texts are
  // written as plain paragraphs.
  EXPECT_NE(body.find("<text:p text:style-name=\"p0\"><text:a xlink:type=\"simple\" "
                      "xlink:href=\"https://example.org/?a=1&amp;b=2\">outside</text:a></text:p>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("<text:p text:style-name=\"p0\">anchor</text:p>"), std::string::npos);
  EXPECT_NE(body.find("<text:p text:style-name=\"p0\">page</text:p>"), std::string::npos);
  // With AllowHTMLTags set, each tagged part and the text between the tags become spans, each with
  // its own collected text style.
  EXPECT_NE(body.find("<text:span text:style-name=\"ss-1\">bold</text:span><text:span text:style-name=\"ss-2\"> "
                      "&amp; </text:span><text:span text:style-name=\"ss-3\">it</text:span>"),
            std::string::npos)
      << body;
  EXPECT_NE(Styles.find("<style:style style:name=\"ss-1\" style:family=\"text\"><style:text-properties "
                        "fo:color=\"#000000\" fo:font-weight=\"bold\" style:font-weight-asian=\"bold\" "
                        "style:font-weight-complex=\"bold\"/></style:style>"),
            std::string::npos)
      << Styles;
  Views.clear();
  // With no views, the table still has one column, one row and one empty cell.
  EXPECT_EQ(Write(), "<table:table table:name=\"Page 1\" table:style-name=\"PageDef0ta1\" table:print=\"false\">"
                     "<table:table-column/><table:table-row><table:table-cell/></table:table-row></table:table>");
}

}  // namespace
