// Presentation slides: exact shapes (text boxes with their frame lines,
// pictures), units, colours and texts, then whole packages written by the
// filter and read back through an independent zip reader.

#include <gtest/gtest.h>

#include <cmath>

#include "document/qdxClass.h"
#include "document/qdxLineView.h"
#include "document/qdxMemoView.h"
#include "document/qdxPage.h"
#include "document/qdxShapeView.h"
#include "export/package/qdxExportPPTX.h"
#include "export/package/qdxPPTXParts.h"
#include "export/package/qdxPPTXShapes.h"
#include "export/qdxIOTransport.h"
#include "platform/CodePage.h"
#include "tests/TestSupport.h"

namespace {

// Checks the PowerPoint export at two levels: single XML fragments built directly from memo, line
// and shape views, and whole .pptx packages produced by running the export filter over pages.
// Fragment tests call the shape builders with a shape counter that the builder advances and that
// numbers the shape ids and names. Package tests drive the filter through Start, StartPage,
// ExportObject, FinishPage and Finish in that order, with the package written to a memory stream.
// The package is then saved to disk and its parts are read back through python's zipfile, so the
// checks do not rely on the filter's own reading of the archive.
std::string TextBox(const TqdxCustomMemoView& memo, int& count) {
  std::string out;
  qdxPPTXTextBox(out, memo, count);
  return out;
}

// The part of a text box's XML between two markers.
std::string Between(const std::string& s, const std::string& from, const std::string& to) {
  // Returns an empty string when either marker is missing; the end marker is searched only after
  // the start marker, so a matching end earlier in the text is ignored.
  size_t a = s.find(from);
  if (a == std::string::npos) return {};
  a += from.size();
  size_t b = s.find(to, a);
  return b == std::string::npos ? std::string() : s.substr(a, b - a);
}

TEST(PptxShapes, TextBoxWithLeftAndBottomFrameLines) {
  TqdxMemoView memo;
  // 37.8 pixels at 9525 EMU each gives the expected offset of 360045; 100 and 20 give 952500 and
  // 190500, and the extents come out one EMU larger.
  memo.SetBounds(37.8, 37.8, 100, 20);
  memo.SetText(u"Total");
  memo.GetFrame()->Typ = qdxBit(ftLeft) | qdxBit(ftBottom);
  // The builder adds one to the counter for each shape it writes, names the shape after the new
  // count and gives it the id one above it: 4 becomes 5 for TextBox5 with id 6, and then 6 and 7
  // for Line6 and Line7.
  int count = 4;  // shapes of earlier objects
  const std::string xml = TextBox(memo, count);
  // One text box and the two frame sides that are set make three shapes.
  EXPECT_EQ(count, 7);
  const std::string style =
      "<p:style><a:lnRef idx=\"1\"><a:schemeClr val=\"accent1\"/></a:lnRef><a:fillRef idx=\"0\"><a:schemeClr "
      "val=\"accent1\"/></a:fillRef><a:effectRef idx=\"0\"><a:schemeClr val=\"accent1\"/></a:effectRef><a:fontRef "
      "idx=\"minor\"><a:schemeClr val=\"tx1\"/></a:fontRef></p:style></p:cxnSp>";
  EXPECT_EQ(xml,
            "<p:sp><p:nvSpPr><p:cNvPr id=\"6\" name=\"TextBox5\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr>"
            "<p:nvPr><p:ph/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"360045\"  y=\"360045\"/><a:ext "
            "cx=\"952501\" cy=\"190501\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr>"
            "<p:txBody><a:bodyPr vert=\"horz\" lIns=\"45720\" tIns=\"22860\" rIns=\"45720\" bIns=\"22860\" "
            "rtlCol=\"0\" anchor=\"t\"><a:normAutofit/></a:bodyPr><a:lstStyle/><a:p><a:pPr algn=\"l\"/><a:r><a:rPr "
            "lang=\"en-US\" sz=\"1000\" b=\"0\" i=\"0\"  smtClean=\"0\"><a:solidFill><a:srgbClr val=\"010101\" "
            "/></a:solidFill><a:latin typeface=\"Arial\"/></a:rPr><a:t>Total</a:t></a:r></a:p></p:txBody></p:sp>"
            // left side: from the top-left corner down the box's height
            "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"7\" name=\"Line6\"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr>"
            "<p:spPr><a:xfrm><a:off x=\"360045\"  y=\"360045\"/><a:ext cx=\"0\" cy=\"190501\"/></a:xfrm>"
            "<a:prstGeom prst=\"line\"><a:avLst/></a:prstGeom><a:ln w=\"9525\"><a:solidFill><a:srgbClr "
            "val=\"000000\"/></a:solidFill><a:prstDash val=\"solid\"/></a:ln></p:spPr>" +
                style +
                // bottom side: along the last row of the box
                "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"8\" name=\"Line7\"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr>"
                "<p:spPr><a:xfrm><a:off x=\"360045\"  y=\"550545\"/><a:ext cx=\"952501\" cy=\"0\"/></a:xfrm>"
                "<a:prstGeom prst=\"line\"><a:avLst/></a:prstGeom><a:ln w=\"9525\"><a:solidFill><a:srgbClr "
                "val=\"000000\"/></a:solidFill><a:prstDash val=\"solid\"/></a:ln></p:spPr>" +
                style);
}

// All four frame sides are switched on for each style, and the test checks each side's position,
// its Line name and its a:ln element.
TEST(PptxShapes, FrameSidesInOrderWithTheirStyles) {
  struct Case {
    TqdxFrameStyle Style;
    double Width;
    TqdxColor Color;
    const char* Line;  // the a:ln element, "" when no line is written
  } cases[] = {
      {fsSolid, 1, clBlack, "<a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill>"
                            "<a:prstDash val=\"solid\"/></a:ln>"},
      {fsDash, 2, clRed, "<a:ln w=\"19050\"><a:solidFill><a:srgbClr val=\"ff0000\"/></a:solidFill>"
                         "<a:prstDash val=\"dashed\"/></a:ln>"},
      {fsDot, 1, 0x00FF00, "<a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"00ff00\"/></a:solidFill>"
                           "<a:prstDash val=\"sysDot\"/></a:ln>"},
      {fsAltDot, 1, 0xFF0000, "<a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"0000ff\"/></a:solidFill>"
                              "<a:prstDash val=\"sysDot\"/></a:ln>"},
      {fsDashDot, 3, clBlack, "<a:ln w=\"28575\"><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill>"
                                "<a:prstDash val=\"sysDashDot\"/></a:ln>"},
      {fsDashDotDot, 1, clBlack, "<a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill>"
                                 "<a:prstDash val=\"sysDashDotDot\"/></a:ln>"},
      {fsDouble, 1, clBlack, "<a:ln w=\"28575\"><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill>"
                             "<a:prstDash val=\"solid\"/></a:ln>"},
      {fsSquare, 1, clBlack, "<a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill>"
                             "<a:prstDash val=\"solid\"/></a:ln>"},
      // A side without colour is not drawn by the report either.
      {fsSolid, 1, clNone, ""},
  };
  for (const Case& c : cases) {
    TqdxMemoView memo;
    memo.SetBounds(0, 0, 10, 10);
    // Frame type 15 sets every side, so a drawn frame adds four line shapes to the text box.
    memo.GetFrame()->Typ = 15;
    memo.GetFrame()->SetStyle(c.Style);
    memo.GetFrame()->SetWidth(c.Width);
    memo.GetFrame()->SetColor(c.Color);
    int count = 0;
    const std::string xml = TextBox(memo, count);
    // An empty expected line marks the case where no side should be written at all.
    const bool drawn = *c.Line != '\0';
    // The counter goes from 0 to 1 for the text box alone, or to 5 when the four sides follow it.
    EXPECT_EQ(count, drawn ? 5 : 1) << int(c.Style);
    if (!drawn) {
      EXPECT_EQ(xml.find("<p:cxnSp>"), std::string::npos);
      continue;
    }
    // Left, right, top, bottom of a box 95251 EMU each way.
    const char* places[] = {"<a:off x=\"0\"  y=\"0\"/><a:ext cx=\"0\" cy=\"95251\"/>",
                            "<a:off x=\"95250\"  y=\"0\"/><a:ext cx=\"0\" cy=\"95251\"/>",
                            "<a:off x=\"0\"  y=\"0\"/><a:ext cx=\"95251\" cy=\"0\"/>",
                            "<a:off x=\"0\"  y=\"95250\"/><a:ext cx=\"95251\" cy=\"0\"/>"};
    size_t at = 0;
    for (int side = 0; side < 4; ++side) {
      // Each search starts one byte past the previous match, which walks the connectors in the
      // order they were written.
      at = xml.find("<p:cxnSp>", at);
      ASSERT_NE(at, std::string::npos) << side;
      const std::string one = xml.substr(at, xml.find("</p:cxnSp>", at) - at);
      // The sides are named Line2 to Line5 because the text box has already taken count 1.
      EXPECT_NE(one.find("name=\"Line" + std::to_string(side + 2) + "\""), std::string::npos) << one;
      EXPECT_NE(one.find(places[side]), std::string::npos) << side << " " << one;
      EXPECT_NE(one.find(c.Line), std::string::npos) << int(c.Style) << " " << one;
      ++at;
    }
  }
}

TEST(PptxShapes, PictureElement) {
  // The first argument is 3, yet the shape gets id and name number 4, while the relationship id
  // rIdp3 keeps the value that was passed.
  EXPECT_EQ(qdxPPTXPicture(3, {9525, 19050, 952500, 9525}),
            "<p:pic><p:nvPicPr><p:cNvPr id=\"4\" name=\"Picture4\" descr=\"Picture4\"/><p:cNvPicPr><a:picLocks "
            "noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"rIdp3\" "
            "cstate=\"print\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"9525\"  "
            "y=\"19050\"/><a:ext cx=\"952500\" cy=\"9525\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
            "</a:prstGeom><a:noFill/></p:spPr></p:pic>");
}

TEST(PptxUnits, BoxesAndSlideSizes) {
  struct Case {
    double L, T, W, H;
    TqdxPPTXBox Box;
  } boxes[] = {
      {37.8, 37.8, 100, 20, {360045, 360045, 952501, 190501}},
      {10, 10, -5, -2, {47625, 76200, 47626, 19051}},  // drawn leftwards and upwards
      {0, 0, 0, 0, {0, 0, 1, 1}},
      {NAN, 1, 1, 1, {0, 9525, 9526, 9526}},
  };
  // Cases from the table: a negative width or height moves the offset back by that amount (10
  // minus 5 pixels gives 47625) and uses its absolute size; a zero size still gets a one-EMU
  // extent; a NaN left becomes 0.
  for (const Case& c : boxes) EXPECT_EQ(qdxPPTXObjectBox(c.L, c.T, c.W, c.H), c.Box) << c.L << " " << c.W;

  struct Size {
    double W, H;
    int64_t CX, CY;
  } sizes[] = {
      {210, 297, 7560005, 10692007},   // A4
      {297, 210, 10692007, 7560005},   // A4 landscape
      {20, 5000, 914400, 51206400},    // held within what readers accept
  };
  for (const Size& s : sizes) {
    const TqdxPPTXBox b = qdxPPTXSlideSize(s.W, s.H);
    EXPECT_EQ(b.CX, s.CX) << s.W;
    EXPECT_EQ(b.CY, s.CY) << s.H;
  }
  // An A4 slide is A4 paper in points, within one point.
  EXPECT_NEAR(qdxPPTXSlideSize(210, 297).CX / 12700.0, 595.276, 1);
  EXPECT_NEAR(qdxPPTXSlideSize(210, 297).CY / 12700.0, 841.89, 1);
}

TEST(PptxShapes, FillAndFontColours) {
  struct Case {
    TqdxColor Fill, Font;
    const char* FillXml;  // "" when the box has no fill
    const char* FontHex;
  } cases[] = {
      {clWhite, clBlack, "<a:solidFill><a:srgbClr val=\"ffffff\"/></a:solidFill>", "010101"},
      {clNone, clWhite, "", "ffffff"},
      {0x336699, 0x0000FF, "<a:solidFill><a:srgbClr val=\"996733\"/></a:solidFill>", "ff0101"},
      // A system colour (the active caption) is resolved to its RGB value.
      {TqdxColor(0x80000002), TqdxColor(0x80000002), "<a:solidFill><a:srgbClr val=\"99b5d1\"/></a:solidFill>",
       "99b5d1"},
  };
  for (const Case& c : cases) {
    TqdxMemoView memo;
    memo.SetBounds(0, 0, 10, 10);
    memo.SetColor(c.Fill);
    memo.GetFont()->SetColor(c.Font);
    int count = 0;
    const std::string xml = TextBox(memo, count);
    // The fill sits between the rectangle geometry and the end of the shape properties; with no
    // fill, nothing appears there.
    EXPECT_EQ(Between(xml, "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>", "</p:spPr>"), c.FillXml) << c.Fill;
    // Only the first solidFill after the run properties is searched, which is the font colour.
    EXPECT_EQ(Between(xml, "<a:rPr", "</a:solidFill>").find(std::string("<a:srgbClr val=\"") + c.FontHex + "\" />") !=
                  std::string::npos,
              true)
        << xml;
  }
}

TEST(PptxShapes, TextsAndTheirRuns) {
  struct Case {
    const char16_t* Text;
    bool Tags;
    const char* Runs;  // the texts of the paragraphs' runs, joined by "|"
  } cases[] = {
      {u"", false, " "},
      {u"\x01\x02", false, " "},  // nothing XML allows is left
      {u"a < b & \"c\"", false, "a &lt; b &amp; &quot;c&quot;"},
      {u"<b>bold</b> & <i>more</i>", true, "bold &amp; more"},
      {u"<b>bold</b>", false, "&lt;b&gt;bold&lt;/b&gt;"},
      {u"first\r\nsecond\r\n\r\nfourth", false, "first|second||fourth"},
      {u"tab\there\x0B end", false, "tab\there end"},
      {u"Gr\u00FC\u00DFe \u20AC \U0001F600", false, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    TqdxMemoView memo;
    memo.SetBounds(0, 0, 100, 20);
    memo.SetText(c.Text);
    // With HTML tags allowed, the b and i tags are removed from the text; without them, the tags
    // are written as escaped text.
    memo.AllowHTMLTags = c.Tags;
    int count = 0;
    const std::string xml = TextBox(memo, count);
    std::string runs;
    // Collects the text of every a:t element in order and puts a bar before each one except the
    // first.
    for (size_t at = xml.find("<a:t>"); at != std::string::npos; at = xml.find("<a:t>", at + 1))
      runs += (at == xml.find("<a:t>") ? "" : "|") + Between(xml.substr(at), "<a:t>", "</a:t>");
    EXPECT_EQ(runs, c.Runs) << xml;
  }
}

TEST(PptxShapes, RunPropertiesFollowTheObject) {
  struct Case {
    TqdxHAlign H;
    TqdxVAlign V;
    int Size;
    TqdxFontStyles Style;
    const char* Name;
    const char* Expect[3];
  } cases[] = {
      {haLeft, vaTop, 10, 0, "Arial",
       {"anchor=\"t\"", "<a:pPr algn=\"l\"/>", "sz=\"1000\" b=\"0\" i=\"0\"  smtClean"}},
      {haRight, vaBottom, 12, qdxBit(fsBold), "Courier New",
       {"anchor=\"b\"", "<a:pPr algn=\"r\"/>", "sz=\"1200\" b=\"1\" i=\"0\"  smtClean"}},
      {haCenter, vaCenter, 8, qdxBit(fsItalic) | qdxBit(fsUnderline), "A&B \"Sans\"",
       {"anchor=\"ctr\"", "<a:pPr algn=\"ctr\"/>", "sz=\"800\" b=\"0\" i=\"1\" u=\"sng\" smtClean"}},
      {haBlock, vaTop, 20, 0, "Arial", {"anchor=\"t\"", "<a:pPr algn=\"just\"/>", "sz=\"2000\""}},
  };
  for (const Case& c : cases) {
    TqdxMemoView memo;
    memo.SetBounds(0, 0, 100, 20);
    memo.HAlign = c.H;
    memo.VAlign = c.V;
    TqdxFont f;
    f.SetName(c.Name);
    f.SetSize(c.Size);
    f.SetStyle(c.Style);
    memo.SetFont(f);
    int count = 0;
    const std::string xml = TextBox(memo, count);
    for (const char* e : c.Expect) EXPECT_NE(xml.find(e), std::string::npos) << e << "\n" << xml;
    // Only the font with markup characters in its name needs the escaped typeface to be checked.
    if (std::string(c.Name) == "A&B \"Sans\"") {
      EXPECT_NE(xml.find("<a:latin typeface=\"A&amp;B &quot;Sans&quot;\"/>"), std::string::npos) << xml;
    }
  }
}

TEST(PptxShapes, PicturesCoverTheObjectAndItsShadowAtLeastOnePixel) {
  TqdxLineView line;
  line.SetBounds(10, 20, 100, 0);
  TqdxPPTXPicturePlace p = qdxPPTXPicturePlace(line);
  ASSERT_TRUE(p.Valid);
  EXPECT_EQ(p.Width, 100);
  // A horizontal line of zero height still gets a picture one pixel high.
  EXPECT_EQ(p.Height, 1);
  // 10 and 20 pixels become 95250 and 190500 EMU, and the 100 by 1 pixel picture becomes 952500 by
  // 9525.
  EXPECT_EQ(p.Box(), (TqdxPPTXBox{95250, 190500, 952500, 9525}));

  TqdxLineView up;  // drawn upwards: the picture starts at its upper end
  up.SetBounds(10, 50, 0, -30);
  p = qdxPPTXPicturePlace(up);
  // 50 minus 30 puts the top at 20, and the zero width is raised to one pixel.
  EXPECT_EQ(p.Top, 20);
  EXPECT_EQ(p.Width, 1);
  EXPECT_EQ(p.Height, 30);

  TqdxShapeView shape;
  shape.SetBounds(5, 5, 40, 30);
  shape.GetFrame()->DropShadow = true;
  shape.GetFrame()->ShadowWidth = 4;
  p = qdxPPTXPicturePlace(shape);
  EXPECT_EQ(p.Left, 5);
  // The shadow width is added to the width and the height (40 plus 4, 30 plus 4), while the left
  // edge stays at 5.
  EXPECT_EQ(p.Width, 44);
  EXPECT_EQ(p.Height, 34);

  shape.SetBounds(NAN, 5, 40, 30);
  // A non-numeric position gives no valid place, so no picture can be made.
  EXPECT_FALSE(qdxPPTXPicturePlace(shape).Valid);
}

// ---- whole packages written by the filter ----

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Runs the filter over pages built by the caller and returns the package.
struct TPackage {
  // Temporary directory that holds the exported package.
  TTempDir Dir;
  // Set by Export to the saved copy of the package that the zip reader opens.
  std::string File;
  // The text of a part ("" when missing), read with python's zipfile.
  std::string Part(const std::string& name) const {
    // Exit code 0 is expected even when the part is missing, since the script then writes nothing.
    TShellRun r = RunShell("/usr/bin/python3 -c 'import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
                           "n=sys.argv[2]; sys.stdout.buffer.write(z.read(n) if n in z.namelist() "
                           "else b\"\")' " +
                           Quoted(File) + " " + Quoted(name));
    EXPECT_EQ(r.Code, 0) << r.Output;
    return r.Output;
  }
  std::string Names() const {
    // Prints all entry names on one line, separated by spaces, so a test can search for a name
    // with find.
    return RunShell("/usr/bin/python3 -c 'import sys,zipfile; print(\" \".join(zipfile.ZipFile(sys.argv[1])"
                    ".namelist()))' " + Quoted(File))
        .Output;
  }
};

void Export(TPackage& pkg, std::vector<std::unique_ptr<TqdxReportPage>>& pages, TqdxPPTXExport& f) {
  TqdxIOTransportFile transport;
  transport.BasePath = pkg.Dir.Path().string() + "/";
  transport.FileName = "out.pptx";
  transport.FileAccess = faWrite;
  f.IOTransport = &transport;
  // The file name and the transport are set, but the package is written to the memory stream
  // assigned below.
  f.SetFileName(pkg.Dir / "out.pptx");
  TMemoryStream out;
  f.Stream = &out;
  // Without a successful Start, the page calls below would have no package to write to.
  ASSERT_TRUE(f.Start());
  for (size_t i = 0; i < pages.size(); ++i) {
    TqdxReportPage* page = pages[i].get();
    f.StartPage(page, int(i));
    // Every child on the page is passed to the filter in order; the filter itself decides which
    // objects it skips.
    for (TqdxComponent* o : page->Objects()) f.ExportObject(o);
    f.FinishPage(page, int(i));
  }
  f.Finish();
  transport.CloseConnection();
  // The transport and stream are locals of this function, so the filter's pointers to them are
  // cleared before they go out of scope.
  f.IOTransport = nullptr;
  f.Stream = nullptr;
  pkg.File = pkg.Dir / "read.pptx";
  // Saves the bytes from the stream to a separate file, which the zip reader then opens.
  WriteWholeFile(pkg.File, out.Data());
}

TEST(PptxPackage, NoPagesGiveAValidPresentationWithoutSlides) {
  TPackage pkg;
  std::vector<std::unique_ptr<TqdxReportPage>> pages;
  TqdxPPTXExport f(nullptr, true);
  Export(pkg, pages, f);
  const std::string pres = pkg.Part("ppt/presentation.xml");
  // With no pages, the slide list is empty and the slide size falls back to A4 portrait.
  EXPECT_NE(pres.find("<p:sldIdLst></p:sldIdLst><p:sldSz cx=\"7560005\" cy=\"10692007\" type=\"custom\"/>"),
            std::string::npos)
      << pres;
  EXPECT_EQ(pkg.Names().find("slides/slide"), std::string::npos);
  EXPECT_NE(pkg.Part("docProps/app.xml").find("<Slides>0</Slides>"), std::string::npos);
  // No picture, so no picture type is declared.
  EXPECT_EQ(pkg.Part("[Content_Types].xml").find("image/"), std::string::npos);
  EXPECT_NE(pkg.Part("ppt/theme/theme.xml").find("<a:bgFillStyleLst>"), std::string::npos);
}

TEST(PptxPackage, SlidesPicturesAndTheirMedia) {
  TPackage pkg;
  std::vector<std::unique_ptr<TqdxReportPage>> pages;
  for (int i = 0; i < 2; ++i) {
    auto page = std::make_unique<TqdxReportPage>();
    page->SetOrientation(poLandscape);
    // Each page holds a text box, a line exported as a picture, and a memo shown only in print
    // that the filter leaves out.
    auto* memo = static_cast<TqdxMemoView*>(page->AddChild(std::make_unique<TqdxMemoView>()));
    memo->SetBounds(10, 10, 100, 20);
    memo->SetText(u"page " + std::u16string(1, char16_t(u'1' + i)));
    auto* line = static_cast<TqdxLineView*>(page->AddChild(std::make_unique<TqdxLineView>()));
    line->SetBounds(10, 40, 200, 0);
    auto* hidden = static_cast<TqdxMemoView*>(page->AddChild(std::make_unique<TqdxMemoView>()));
    hidden->Visibility = qdxBit(vsPrint);
    pages.push_back(std::move(page));
  }
  TqdxPPTXExport f(nullptr, true);
  f.PictureType = gpBMP;
  Export(pkg, pages, f);
  // Two shapes per page, with the print-only memos not counted.
  EXPECT_EQ(f.ShapeCount(), 4);

  const std::string pres = pkg.Part("ppt/presentation.xml");
  // Slide ids start at 256 and the relationship ids follow the slide order; landscape swaps the
  // slide size.
  EXPECT_NE(pres.find("<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId1\"/><p:sldId id=\"257\" r:id=\"rId2\"/>"
                      "</p:sldIdLst><p:sldSz cx=\"10692007\" cy=\"7560005\""),
            std::string::npos)
      << pres;
  EXPECT_NE(pkg.Part("ppt/_rels/presentation.xml.rels")
                .find("<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships/slide\" Target=\"slides/slide2.xml\"/>"),
            std::string::npos);
  // The second slide's shapes go on numbering; its straight line is a
  // picture one pixel high.
  const std::string slide2 = pkg.Part("ppt/slides/slide2.xml");
  // The counter is not reset between slides: slide 1 used counts 1 and 2, so the second slide's
  // text box is count 3 with id 4.
  EXPECT_NE(slide2.find("<p:cNvPr id=\"4\" name=\"TextBox3\"/>"), std::string::npos) << slide2;
  // The picture's relationship id and media file take the counter value of its shape, so the first
  // slide's line is image2 and this one is image4.
  EXPECT_NE(slide2.find("<a:blip r:embed=\"rIdp4\""), std::string::npos) << slide2;
  // The 200 pixel line at (10, 40) becomes 1905000 EMU long at offset 95250, 381000, and one pixel
  // high.
  EXPECT_NE(slide2.find("<a:off x=\"95250\"  y=\"381000\"/><a:ext cx=\"1905000\" cy=\"9525\"/>"), std::string::npos);
  EXPECT_NE(pkg.Part("ppt/slides/_rels/slide2.xml.rels").find("Id=\"rIdp4\" Type=\"http://schemas.openxmlformats.org/"
                                                              "officeDocument/2006/relationships/image\" "
                                                              "Target=\"../media/image4.bmp\"/>"),
            std::string::npos);
  // Both media parts start with the BMP signature, because the picture type is set to BMP.
  EXPECT_EQ(pkg.Part("ppt/media/image4.bmp").substr(0, 2), "BM");
  EXPECT_EQ(pkg.Part("ppt/media/image2.bmp").substr(0, 2), "BM");
  const std::string types = pkg.Part("[Content_Types].xml");
  EXPECT_NE(types.find("<Default Extension=\"bmp\" ContentType=\"image/bmp\"/></Types>"), std::string::npos) << types;
  EXPECT_NE(types.find("<Override PartName=\"/ppt/slides/slide2.xml\""), std::string::npos);
  EXPECT_NE(pkg.Part("docProps/app.xml").find("<Slides>2</Slides>"), std::string::npos);
}

TEST(PptxPackage, SlidesOfEverySizeReadBackWhole) {
  // Small slides compressed whole by the workers and one too large for
  // that, compressed as it is written, in between: more slides than
  // workers, every one read back exactly as its shapes were built.
  std::vector<std::unique_ptr<TqdxReportPage>> pages;
  // Number of memos on each page; the 40-memo page and the huge page sit among small ones.
  std::vector<size_t> memos = {3, 1, 2, 40, 1, 1, 5, 1, 2, 1, 1, 3, 2, 1};
  const size_t huge = 2;  // this page's texts are longer than a slide held in memory
  for (size_t p = 0; p < memos.size(); ++p) {
    auto page = std::make_unique<TqdxReportPage>();
    for (size_t i = 0; i < memos[p]; ++i) {
      auto* memo = static_cast<TqdxMemoView*>(page->AddChild(std::make_unique<TqdxMemoView>()));
      memo->SetBounds(10, 10 + 30 * double(i), 200, 20);
      // Frame types cycle from 0 to 15, which covers every combination of sides on the larger
      // pages.
      memo->GetFrame()->Typ = int(i % 16);
      std::u16string text = u"page " + Utf8ToUtf16(std::to_string(p)) + u" text " + Utf8ToUtf16(std::to_string(i));
      // On the huge page each memo gets 2^20 extra letters, so that slide is over 2 MiB of XML.
      if (p == huge) text += std::u16string(size_t(1) << 20, char16_t(u'a' + i));
      memo->SetText(text);
    }
    pages.push_back(std::move(page));
  }
  std::vector<std::string> expected;
  int count = 0;
  for (auto& page : pages) {
    std::string shapes;
    // Builds the expected shapes with one counter that runs across all pages, the same numbering
    // the filter uses.
    for (TqdxComponent* o : page->Objects()) qdxPPTXTextBox(shapes, *static_cast<TqdxMemoView*>(o), count);
    expected.push_back(shapes);
  }
  ASSERT_GT(expected[huge].size(), size_t(2) << 20);
  TPackage pkg;
  TqdxPPTXExport f(nullptr, true);
  Export(pkg, pages, f);
  // The filter's final count must equal the total from building the shapes directly.
  EXPECT_EQ(f.ShapeCount(), count);
  for (size_t p = 0; p < pages.size(); ++p) {
    const std::string slide = pkg.Part("ppt/slides/slide" + std::to_string(p + 1) + ".xml");
    EXPECT_TRUE(slide.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><p:sld "));
    // Each slide must end with exactly the shapes built for its page, in page order.
    EXPECT_TRUE(slide.ends_with("</p:grpSpPr>" + expected[p] +
                                "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>"))
        << "slide " << p + 1 << " of " << slide.size() << " bytes";
  }
}

// A view whose drawing fails.
class TFailingView : public TqdxView {
 public:
  // Throws on every call, so any export that draws this view fails.
  void Draw(TCanvas&, double, double, double, double) override { throw EStreamError("cannot draw"); }
};

TEST(PptxPackage, AnObjectThatCannotDrawRaises) {
  TTempDir dir;
  TqdxIOTransportFile transport;
  transport.BasePath = dir.Path().string() + "/";
  transport.FileName = "out.pptx";
  transport.FileAccess = faWrite;
  TqdxPPTXExport f(nullptr, true);
  f.IOTransport = &transport;
  f.SetFileName(dir / "out.pptx");
  TMemoryStream out;
  f.Stream = &out;
  ASSERT_TRUE(f.Start());
  TqdxReportPage page;
  f.StartPage(&page, 0);
  TFailingView view;
  view.SetBounds(0, 0, 10, 10);
  // The error from drawing reaches the caller of ExportObject unchanged.
  EXPECT_THROW(f.ExportObject(&view), EStreamError);
  // The run still closes the page and the document.
  f.FinishPage(&page, 0);
  f.Finish();
  transport.CloseConnection();
}

TEST(PptxPackage, NoFileNameAndNoStreamStartsNothing) {
  TqdxPPTXExport f(nullptr, true);
  // With neither a file name nor a stream, Start fails.
  EXPECT_FALSE(f.Start());
  // Finish may be called after a failed Start.
  f.Finish();  // nothing to close
  EXPECT_EQ(f.DefaultExt, ".pptx");
  EXPECT_EQ(f.GetDescription(), "Microsoft PowerPoint 2007 XML");
}

}  // namespace
