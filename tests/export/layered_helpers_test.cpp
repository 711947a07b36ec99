// The shared pieces of the layered exports: number, colour and text markup,
// links, CSS rules found by their text, pictures stored once, identifiers,
// and the SVG of shapes, hatches and lines.

#include "export/graphic/qdxExportHelpers.h"

#include "document/qdxLineView.h"
#include "document/qdxShapeView.h"
#include "export/qdxIOTransport.h"
#include "platform/Canvas.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace fs = std::filesystem;

namespace {

// Checks, each by exact expected strings, the helpers that the layered SVG and HTML exports share.
// These cover number and length formatting, colour and cursor names, text escaping, URL encoding
// and script-link detection, hashing and Base64, the SVG identifier counter, CSS rule collection,
// picture storage that writes equal pictures once, the filter's published options, and SVG for
// hatches, shapes, dashes and lines. Most tests stand alone. The identifier and CSS tests depend
// on state held by a TqdxSVGIdScope or a TqdxCSS instance, so their expected names follow the
// order of calls within each test.
TEST(LayeredMarkup, NumbersAndLengths) {
  struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {{12.5, 3, "12.5"},   {3.0, 3, "3"},     {-0.0004, 3, "0"}, {1.23456, 1, "1.2"},
               {-2.25, 3, "-2.25"}, {1e3, 0, "1000"}, {std::nan(""), 3, "0"},
               {std::numeric_limits<double>::infinity(), 3, "0"}};
  // Trailing zeros are dropped and a tiny negative rounds to plain "0", never "-0"; NaN and
  // infinity also print as "0".
  for (const auto& c : cases) EXPECT_EQ(qdxSVGNumber(c.value, c.decimals), c.text) << c.value;
  // Lengths round to whole pixels, so 12.4 gives 12px, and a result of zero is written without a
  // unit.
  EXPECT_EQ(qdxHTMLLength(12.4), "12px");
  EXPECT_EQ(qdxHTMLLength(0.4), "0");
  EXPECT_EQ(qdxHTMLLength(-3), "0");
  // Negatives clamp to 0 unless the second argument allows them.
  EXPECT_EQ(qdxHTMLLength(-3, true), "-3px");
}

TEST(LayeredMarkup, ColoursAndCursors) {
  struct {
    TqdxColor color;
    const char* text;
  } cases[] = {{0x000000, "black"},      {0xC0C0C0, "silver"},     {0x808080, "gray"},   {0x0000FF, "red"},
               {0xFF0000, "blue"},       {clNone, "transparent"},  {0x123456, "#563412"},
               {TqdxColor(0x80000005), "white"}};  // the window colour
  // Standard colours come out by name, others as a hex triple with red taken from the low byte, so
  // 0x123456 gives #563412 and 0x0000FF gives red.
  for (const auto& c : cases) EXPECT_EQ(qdxSVGColor(c.color), c.text) << std::hex << c.color;
  // Cursor codes map to CSS cursor names, and code 0 maps to an empty string.
  EXPECT_EQ(qdxSVGCursor(-21), "pointer");
  EXPECT_EQ(qdxSVGCursor(-4), "text");
  EXPECT_EQ(qdxSVGCursor(0), "");
}

TEST(LayeredMarkup, EscapingForSvgAndHtml) {
  struct {
    const char* in;
    const char* svg;
    const char* html;
  } cases[] = {
      {"a  b", "a &#160;b", "a &nbsp;b"},
      {" a ", "&#160;a&#160;", " a "},
      {"<&>\"'", "&lt;&amp;&gt;&quot;&apos;", "&lt;&amp;&gt;&quot;&#39;"},
      {"l1\r\nl2", "l1&#10;l2", "l1<br />l2"},
      {"x\x01y\x7f" "z", "xyz", "xyz"},
      {"\xef\xbf\xbe!", "!", "!"},  // U+FFFE
      {"\xed\xa0\x80!", "!", "!"},  // a lone surrogate
  };
  // SVG turns every space of a run except the first, and spaces at either end, into &#160;, while
  // HTML uses &nbsp; only inside a run. Control characters, U+FFFE and lone surrogates are dropped
  // by both.
  for (const auto& c : cases) {
    EXPECT_EQ(qdxSVGEscapeText(c.in), c.svg) << c.in;
    EXPECT_EQ(qdxHTMLEscapeText(c.in), c.html) << c.in;
  }
  // With the second argument set, a newline becomes &#10; instead of <br />, and quotes are
  // escaped as for an attribute value.
  EXPECT_EQ(qdxHTMLEscapeText("a\"b\nc", true), "a&quot;b&#10;c");
}

TEST(LayeredMarkup, LinksAndFileNames) {
  // Spaces and # are percent-encoded so a picture file name stays usable as a link, and a colon is
  // encoded too.
  EXPECT_EQ(qdxURLEncodePath("Q3 #2.html-0.png"), "Q3%20%232.html-0.png");
  EXPECT_EQ(qdxURLEncodePath("a:b.png"), "a%3Ab.png");  // never read as a scheme
  // Non-ASCII text is encoded one UTF-8 byte at a time in upper-case hex.
  EXPECT_EQ(qdxURLEncodePath("\xc3\xa9.css"), "%C3%A9.css");
  // Detection ignores case, leading blanks and embedded tabs, and counts data: as a script link as
  // well.
  for (const char* bad : {"javascript:alert(1)", "  JavaScript:x", "java\tscript:x", "VBScript:x", "data:text/html,x"})
    EXPECT_TRUE(qdxIsScriptURL(bad)) << bad;
  for (const char* good : {"https://example.com/a:b", "#anchor", "@3", "page.html", "mailto:a@b"})
    EXPECT_FALSE(qdxIsScriptURL(good)) << good;
}

TEST(LayeredMarkup, HashAndBase64) {
  EXPECT_EQ(qdxOneAtATimeHash("a"), 0xca2e9442u);
  EXPECT_EQ(qdxOneAtATimeHash("The quick brown fox jumps over the lazy dog"), 0x519e91f5u);
  // Base64 pads to a multiple of four: three bytes need no padding, two take one = and one takes
  // two.
  EXPECT_EQ(qdxBase64("Man"), "TWFu");
  EXPECT_EQ(qdxBase64("Ma"), "TWE=");
  EXPECT_EQ(qdxBase64("M"), "TQ==");
  EXPECT_EQ(qdxBase64(""), "");
}

TEST(LayeredMarkup, IdentifiersRestartInEachScope) {
  // Each new TqdxSVGIdScope restarts numbering at SVGUID0, so both runs give the same identifiers.
  for (int run = 0; run < 2; ++run) {
    TqdxSVGIdScope scope;
    EXPECT_EQ(qdxSVGUniqueID(), "SVGUID0");
    EXPECT_EQ(qdxSVGUniqueID(), "SVGUID1");
  }
  // Scopes ending out of order leave the newest living one counting.
  auto a = std::make_unique<TqdxSVGIdScope>();
  auto b = std::make_unique<TqdxSVGIdScope>();
  // b was created last, so it keeps counting even after a, the older scope, is destroyed.
  EXPECT_EQ(qdxSVGUniqueID(), "SVGUID0");
  a.reset();
  EXPECT_EQ(qdxSVGUniqueID(), "SVGUID1");
  b.reset();
  // With no scope alive, only the prefix is checked, since this test does not fix the number.
  const std::string shared = qdxSVGUniqueID();
  EXPECT_EQ(shared.rfind("SVGUID", 0), 0u);
}

TEST(LayeredCss, EqualRulesShareOneClass) {
  TqdxCSS css;
  TqdxCSSStyle a, b, c;
  a.Add("color", "red");
  a.Add("font", "10pt \"Arial\"");
  b.Add("color", "red");
  b.Add("font", "10pt \"Arial\"");
  c.Add("color", "blue");
  // Rules are matched by their text, so b, equal to a, gets a's class s0, and class names follow
  // the order in which rules first appear.
  EXPECT_EQ(css.Add(a), "s0");
  EXPECT_EQ(css.Add(b), "s0");
  EXPECT_EQ(css.Add(c), "s1");
  // A fixed rule is never taken for a class, nor named as one.
  css.AddNamed("div").Add("color", "blue");
  TqdxCSSStyle d;
  d.Add("color", "blue");
  // d matches class s1, not the fixed div rule that has the same body.
  EXPECT_EQ(css.Add(d), "s1");
  EXPECT_EQ(css.StyleName(1), "s1");
  // Index 2 is the fixed div rule, which has no class name, so asking for it throws.
  try {
    (void)css.StyleName(2);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Cannot generate style name for style #2");
  }
  // Compact text lists the classes with a leading dot, then the fixed rules under their own
  // selector, and Count includes the fixed rule.
  EXPECT_EQ(css.Text(false), ".s0{color:red;font:10pt \"Arial\";}.s1{color:blue;}div{color:blue;}");
  EXPECT_EQ(css.Count(), 3);
}

TEST(LayeredCss, RuleTextEmptyPairsPrefixesAndSmallFonts) {
  TqdxCSSStyle s;
  s.Add("color", "");
  s.Add("", "x");
  s.AddPrefixed("box-shadow", "1px");
  // Pairs with an empty name or value are left out, and AddPrefixed writes the plain property
  // followed by four vendor-prefixed copies.
  EXPECT_EQ(s.Text(false), "box-shadow:1px;-webkit-box-shadow:1px;-moz-box-shadow:1px;-ms-box-shadow:1px;"
                           "-o-box-shadow:1px;");
  TqdxCSSStyle small, big;
  small.Add("font", "bold 8pt \"Arial\"");
  big.Add("font", "18pt \"Arial\"");
  // The 8pt font gets a forced line-height placed before the font, and the 18pt font does not.
  EXPECT_EQ(small.Text(false), "line-height:110% !important;font:bold 8pt \"Arial\";");
  EXPECT_EQ(big.Text(false), "font:18pt \"Arial\";");
  // Formatted text puts each pair on its own line, started by CRLF and a tab, with a space after
  // the colon.
  EXPECT_EQ(big.Text(true), "\r\n\tfont: 18pt \"Arial\";");
}

TEST(LayeredPictures, TheSamePictureIsStoredOnce) {
  TTempDir dir;
  TqdxIOTransportFile transport;
  transport.BasePath = dir.Path().string() + "/";
  transport.FileName = dir / "r.html";
  transport.FileAccess = faWrite;
  // Stored names join this prefix, a number counting distinct pictures and the format's extension.
  TqdxPictureStorage store("", "Q3 #2.html-");
  auto picture = [](TColor color) {
    auto p = std::make_unique<TqdxPicture>(pfPNG, 4, 3);
    p->Canvas().SetBrush(TBrush{TBrushStyle::bsSolid, color});
    p->Canvas().FillRect(TRect{0, 0, 4, 3});
    return p;
  };
  // Ten pictures with identical pixels all resolve to the first file, and only a different colour
  // creates a second one.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(store.Save(*picture(0x0000FF), transport), "Q3 #2.html-0.png");
  EXPECT_EQ(store.Save(*picture(0x00FF00), transport), "Q3 #2.html-1.png");
  // The files are checked only after the transport's connection is closed.
  transport.CloseConnection();
  EXPECT_EQ(store.Count(), 2);
  EXPECT_TRUE(fs::exists(dir / "Q3 #2.html-0.png"));
  EXPECT_TRUE(fs::exists(dir / "Q3 #2.html-1.png"));
  // Bytes 1 to 3 of a PNG file read PNG, after the leading 0x89 byte.
  EXPECT_EQ(ReadWholeFile(dir / "Q3 #2.html-0.png").substr(1, 3), "PNG");
}

TEST(LayeredPictures, FormatsAndTheirNames) {
  struct {
    int format;
    const char* ext;
    const char* mime;
    const char* magic;
  } cases[] = {{pfPNG, ".png", "image/png", "\x89PNG"},
               {pfBMP, ".bmp", "image/bmp", "BM"},
               {pfJPG, ".jpg", "image/jpeg", "\xff\xd8"},
               {pfEMF, ".emf", "image/emf", "\x01\x00\x00\x00"}};
  for (const auto& c : cases) {
    TqdxPicture p(c.format, 5, 5);
    EXPECT_EQ(p.Info().Extension, c.ext);
    EXPECT_EQ(p.Info().MimeType, c.mime);
    // The EMF signature contains zero bytes, so its string is built with an explicit length,
    // because the one-argument constructor would stop at the first zero.
    const std::string magic = c.format == pfEMF ? std::string(c.magic, 4) : std::string(c.magic);
    EXPECT_EQ(p.Bytes().substr(0, magic.size()), magic) << c.ext;
  }
  // Format info for an unknown number falls back to .pic, while constructing a picture in format 4
  // throws.
  EXPECT_EQ(qdxPictureFormatInfo(9).Extension, ".pic");
  try {
    TqdxPicture bad(4, 1, 1);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Unknown picture format");
  }
}

TEST(LayeredFilter, PublishedOptionsAndTheirChecks) {
  TExportHTMLDivSVGParent f(nullptr, true);
  EXPECT_FALSE(f.MultiPage);
  EXPECT_FALSE(f.Formatted);
  EXPECT_EQ(f.GetPictureFormat(), pfPNG);
  EXPECT_TRUE(f.UnifiedPictures);
  EXPECT_FALSE(f.Navigation);
  EXPECT_TRUE(f.EmbeddedCSS);
  EXPECT_TRUE(f.EmbeddedPictures);
  EXPECT_FALSE(f.OpenAfterExport);
  EXPECT_FALSE(f.OverwritePrompt);
  f.SetPictureFormat(pfJPG);
  EXPECT_EQ(f.GetPictureFormat(), pfJPG);
  try {
    // An invalid format throws and leaves the earlier pfJPG value in place.
    f.SetPictureFormat(TqdxPictureFormat(4));
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Invalid PictureFormat");
  }
  EXPECT_EQ(f.GetPictureFormat(), pfJPG);
  // Setting through the published property's ordinal is range-checked the same way, and ordinal 2
  // selects pfBMP.
  const TqdxPropInfo* p = f.ClassInfo().FindProperty("PictureFormat");
  ASSERT_NE(p, nullptr);
  EXPECT_THROW(p->SetOrd(f, 7), std::exception);
  p->SetOrd(f, 2);
  EXPECT_EQ(f.GetPictureFormat(), pfBMP);
}

TEST(LayeredSvg, HatchPatterns) {
  // Horizontal hatching uses an 8-unit tile with one line, and diagonal cross uses a 6-unit tile
  // of two lines rotated by 45 degrees; the colour 0xFF prints as red.
  EXPECT_EQ(qdxSVGHatchPattern(bsHorizontal, 0, "h"),
            "<defs><pattern id=\"h\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\">"
            "<line x2=\"8\" stroke=\"black\" stroke-width=\"1.4\" /></pattern></defs>");
  EXPECT_EQ(qdxSVGHatchPattern(bsDiagCross, 0xFF, "d"),
            "<defs><pattern id=\"d\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
            "patternTransform=\"rotate(45)\"><line x2=\"6\" stroke=\"red\" stroke-width=\"1.4\" />"
            "<line y2=\"6\" stroke=\"red\" stroke-width=\"1.4\" /></pattern></defs>");
  // A solid brush needs no pattern and gives an empty string.
  EXPECT_EQ(qdxSVGHatchPattern(bsSolid, 0, "x"), "");
}

TEST(LayeredSvg, ShapesLinesAndDashes) {
  TqdxShapeView shape;
  // The bounds are left 10, top 20, width 100 and height 50, with a 2-unit frame.
  shape.SetBounds(10, 20, 100, 50);
  shape.GetFrame()->SetWidth(2);
  struct {
    TqdxShapeKind kind;
    const char* relative;
  } cases[] = {
      {skRectangle, "<rect x=\"1\" y=\"1\" width=\"100\" height=\"50\" stroke=\"black\" stroke-width=\"2\" "
                    "fill=\"transparent\" />"},
      {skEllipse, "<ellipse cx=\"51\" cy=\"26\" rx=\"50\" ry=\"25\" stroke=\"black\" stroke-width=\"2\" "
                  "fill=\"transparent\" />"},
      {skTriangle, "<polygon points=\"51,1 101,51 1,51\" stroke=\"black\" stroke-width=\"2\" fill=\"transparent\" />"},
      {skDiagonal1, "<line x1=\"1\" y1=\"51\" x2=\"101\" y2=\"1\" stroke=\"black\" stroke-width=\"3\" "
                    "fill=\"transparent\" />"},
  };
  for (const auto& c : cases) {
    shape.Shape = c.kind;
    // In relative mode the shape is offset by half the frame width, 1. The rectangle therefore
    // sits at 1,1, and the ellipse centre is 1 + 100/2 = 51 by 1 + 50/2 = 26. The diagonal is
    // expected with stroke-width 3.
    EXPECT_EQ(qdxSVGShape(shape, true, true), c.relative) << int(c.kind);
  }
  shape.Shape = skRectangle;
  // Absolute mode uses the bounds as they are, and without a stroke only the given fill is
  // written.
  EXPECT_EQ(qdxSVGShape(shape, false, false, "#123456"),
            "<rect x=\"10\" y=\"20\" width=\"100\" height=\"50\" fill=\"#123456\" />");
  shape.Shape = skRoundRectangle;
  shape.Curve = 0;
  // A zero Curve still rounds the corners, with radii of 8pt.
  EXPECT_NE(qdxSVGShape(shape, false, false).find("rx=\"8pt\" ry=\"8pt\""), std::string::npos);

  // Dash arrays depend on style and width: fsDash at width 1 gives 18 6, fsAltDot at width 2 gives
  // 2 4, and solid lines have none.
  EXPECT_EQ(qdxSVGDashArray(fsDash, 1), "18 6");
  EXPECT_EQ(qdxSVGDashArray(fsAltDot, 2), "2 4");
  EXPECT_EQ(qdxSVGDashArray(fsSolid, 2), "");

  TqdxCSS css;
  TqdxLineView line;
  line.Diagonal = true;
  line.SetBounds(0, 0, 40, 30);
  line.ArrowEnd = true;
  line.ArrowSolid = true;
  // The line and its solid end arrow share one collected class, s0, whose rule sets both stroke
  // and fill to black.
  EXPECT_EQ(qdxSVGLine(line, css, true),
            "<line x1=\"0\" y1=\"0\" x2=\"40\" y2=\"30\" class=\"s0\"/>"
            "<polygon points=\"21,22 40,30 27,14\" class=\"s0\"/>");
  EXPECT_EQ(css.Text(false), ".s0{stroke:black;stroke-width:1;fill:black;}");
}

}  // namespace
