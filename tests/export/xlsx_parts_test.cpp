// Exact fragments of the workbook parts and the helpers of the packages.

#include <gtest/gtest.h>

#include "export/package/qdxOfficeOpen.h"
#include "export/package/qdxXLSXSharedStrings.h"
#include "export/package/qdxXLSXSheet.h"
#include "export/package/qdxXLSXStyles.h"
#include "export/qdxIEMStyle.h"

namespace {

// Each expectation pins one rule: the markup characters other than the apostrophe become entities,
// and an existing entity is escaped again. Control characters other than tab, CR and LF are
// dropped, as are U+FFFF and a lone high surrogate, while a full surrogate pair is kept. The UTF-8
// variant applies the same rules to encoded bytes, so a two-byte é survives and U+FFFE vanishes.
TEST(PackageHelpers, EscapeXMLEscapesOnceAndDropsWhatXmlForbids) {
  EXPECT_EQ(EscapeXML(u"<&\">'"), u"&lt;&amp;&quot;&gt;'");
  EXPECT_EQ(EscapeXML(u"&amp;"), u"&amp;amp;");
  EXPECT_EQ(EscapeXML(u"a\x01\x0B\tb\r\n\xFFFF\xD800z"), u"a\tb\r\nz");
  EXPECT_EQ(EscapeXML(u"\xD83D\xDE00"), u"\xD83D\xDE00");  // a pair stays
  EXPECT_EQ(EscapeXMLUtf8("x<\x02y\xC3\xA9"), "x&lt;y\xC3\xA9");
  EXPECT_EQ(EscapeXMLUtf8("\xEF\xBF\xBE!"), "!");  // U+FFFE
}

// Add returns the index of an equal string already present instead of appending it. Comparison is
// case-sensitive, so "a" and "A" are two entries, and IndexOf reports -1 for absent text.
TEST(PackageHelpers, StrListKeepsFirstIndexAndCase) {
  TqdxStrList l;
  EXPECT_EQ(l.Add("a"), 0);
  EXPECT_EQ(l.Add("A"), 1);
  EXPECT_EQ(l.Add("a"), 0);
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.IndexOf("A"), 1);
  EXPECT_EQ(l.IndexOf("b"), -1);
}

TEST(PackageHelpers, SmallConversions) {
  // The low byte is red here, as the palette test below also shows, so ColorToRGBValue swaps the
  // bytes into RGB order. ARGBText prints an opaque FF alpha and then the reversed bytes, so
  // 0x00336699 becomes FF996633.
  EXPECT_EQ(ColorToRGBValue(0x000000FF), 0xFF0000u);
  EXPECT_EQ(ARGBText(0x00336699), "FF996633");
  // Only a full CR LF pair is stripped; a lone LF stays.
  EXPECT_EQ(RemoveTrailingLineBreak(u"ab\r\n"), u"ab");
  EXPECT_EQ(RemoveTrailingLineBreak(u"\r\n"), u"");
  EXPECT_EQ(RemoveTrailingLineBreak(u"\n"), u"\n");
  // Rounding works on the binary value, and -0.001 rounds to zero that is printed without a minus
  // sign.
  EXPECT_EQ(qdxFloatText(12.345, 2), "12.35");  // 12.345 is a little above in binary
  EXPECT_EQ(qdxFloatText(-0.001, 2), "0.00");
  // tm_year counts from 1900 and tm_mon from zero; the W3C text adds both offsets back and pads
  // every field to two digits.
  std::tm t{};
  t.tm_sec = 5;
  t.tm_min = 4;
  t.tm_hour = 3;
  t.tm_mday = 2;
  t.tm_mon = 0;
  t.tm_year = 126;
  EXPECT_EQ(qdxW3CDateTime(t), "2026-01-02T03:04:05Z");
}

// The zone is fixed and the reproducible-build variable is cleared first. The local serial then
// converts through the zone's summer offset: Local keeps hour 12, Utc is two hours earlier, and
// LocalToUTC subtracts 2/24 of a day.
TEST(PackageHelpers, PackageTimeIsLocalForZipAndUtcForProperties) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  unsetenv("SOURCE_DATE_EPOCH");
  // 2026-07-01 12:00:00 local summer time is 10:00 UTC.
  const double local = 46204.5;
  TqdxPackageTime t = qdxPackageTime(local);
  EXPECT_EQ(t.Local.tm_hour, 12);
  EXPECT_EQ(qdxW3CDateTime(t.Utc), "2026-07-01T10:00:00Z");
  EXPECT_DOUBLE_EQ(LocalToUTC(local), local - 2.0 / 24);
  // A reproducible stamp ignores both the clock and the zone.
  setenv("SOURCE_DATE_EPOCH", "1765497600", 1);
  t = qdxPackageTime(local);
  EXPECT_EQ(qdxW3CDateTime(t.Utc), "2025-12-12T00:00:00Z");
  EXPECT_EQ(t.Local.tm_hour, 0);
  // Restoring the environment and calling tzset stops later tests in this process from seeing the
  // changed zone.
  unsetenv("SOURCE_DATE_EPOCH");
  unsetenv("TZ");
  tzset();
}

// The writer holds its output until it is destroyed at the end of the inner block, so the stream
// stays empty inside that block. WriteList wraps the entries in a count-tagged element and ends
// each entry with CR LF. WriteFormat follows printf conversions, so 255 under %x gives ff.
TEST(PackageHelpers, WriterBuffersAndWritesLists) {
  TMemoryStream s;
  {
    TqdxWriter w(s);
    TqdxStrList l;
    l.Add("<a/>");
    l.Add("<b/>");
    w.WriteList("fonts", l);
    w.WriteFormat("[%d %s %x]", 7, "x", 255);
    EXPECT_EQ(s.Data(), "");  // still buffered
  }
  EXPECT_EQ(s.Data(), "<fonts count=\"2\"><a/>\r\n<b/>\r\n</fonts>[7 x ff]");
}

// Columns are zero-based and use letters without a zero digit. For 701, the one-based 702 splits
// into 26×26+26, which gives two Z letters, and 16383 reaches XFD.
TEST(XlsxCells, ColumnLetters) {
  const std::pair<int, const char*> cases[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
  for (auto [c, s] : cases) EXPECT_EQ(qdxColumnLetters(c), s) << c;
}

// Text counts as a number only when all of it is one. Outer spaces and a leading plus are
// stripped, thousands separators are removed, and the decimal separator becomes a point. A stray
// sign, a bare or overflowing exponent, a unit, two points, a missing integer digit or non-ASCII
// digits give the empty string.
TEST(XlsxCells, NumbersOnlyWhenTheWholeTextIsOne) {
  struct TCase {
    const char16_t* Text;
    char16_t Thousands, Decimal;
    const char* Number;
  } cases[] = {
      {u"1,234.50", u',', u'.', "1234.50"},
      {u" -7.5 ", u',', u'.', "-7.5"},
      {u"+3", u',', u'.', "3"},
      {u"1.5E3", u',', u'.', "1.5E3"},
      {u"1 234,5", u' ', u',', "1234.5"},
      {u"1,50", u',', u',', "1.50"},  // equal separators: decimal
      {u"-", u',', u'.', ""},
      {u"1-2", u',', u'.', ""},
      {u"E", u',', u'.', ""},
      {u"1e999", u',', u'.', ""},
      {u"12 pcs", u',', u'.', ""},
      {u"1.2.3", u',', u'.', ""},
      {u".5", u',', u'.', ""},
      {u"", u',', u'.', ""},
      {u"\x0661", u',', u'.', ""},
  };
  for (const TCase& k : cases)
    EXPECT_EQ(qdxXLSXNumberText(k.Text, k.Thousands, k.Decimal), k.Number) << std::string(k.Number);
}

// The n and m conversions add grouping and f leaves it out, while the precision sets the number of
// zeros. %d and %g give nothing, a literal code passes through without the dollar sign, and
// unrecognized text falls back to #,##0.00.
TEST(XlsxStyles, NumberFormatCodes) {
  const std::pair<const char*, const char*> cases[] = {
      {"%2.2n", "#,##0.00"}, {"%2.0n", "#,##0"}, {"%2.3f", "0.000"}, {"%g", ""},     {"%2.2g", ".00"},
      {"%2.2m", "#,##0.00"}, {"%d", ""},         {"0.00E+00", "0.00E+00"}, {"# ##0,00 $", "# ##0,00 "},
      {"abc", "#,##0.00"},   {"", ""}};
  for (auto [f, code] : cases) EXPECT_EQ(qdxXLSXNumberFormatCode(f), code) << f;
}

// Each test gets a fresh default style S and fresh tables T, so added entries start right after
// the built-in defaults.
class XlsxStyleTables : public ::testing::Test {
 protected:
  TqdxIEMStyle S;
  TqdxXLSXStyles T;
};

TEST_F(XlsxStyleTables, DefaultsComeFirst) {
  EXPECT_EQ(T.Fills().Count(), 2);
  EXPECT_EQ(T.Fonts()[0], "<font><sz val=\"12\"/><color rgb=\"FF000000\"/><name val=\"Arial\"/></font>");
  EXPECT_EQ(T.Palette(), (std::vector<uint32_t>{0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF,
                                                0xFFFF00}));
}

// Every attribute moves away from its default, so one call adds one font, border, fill, number
// format and cell format. Dash maps to dashed, and a solid line of width 2 maps to medium. The
// fill uses palette index 8, because the byte-swapped 0x563412 is appended after the eight
// defaults.
TEST_F(XlsxStyleTables, OneCellFormatWithItsElements) {
  S.Font.SetName("A&B");
  S.Font.SetSize(9);
  S.Font.SetStyle(qdxBit(fsBold) | qdxBit(fsUnderline));
  S.Font.SetColor(0x0000FF);
  S.ResolvedCharset = 204;
  S.FrameSides = qdxBit(ftLeft) | qdxBit(ftBottom);
  S.LeftLine.Style = fsDash;
  S.LeftLine.Color = 0x00FF00;
  S.BottomLine.Style = fsSolid;
  S.BottomLine.Width = 2;
  S.Color = 0x123456;
  S.HAlign = haCenter;
  S.VAlign = vaBottom;
  S.WordWrap = true;
  S.DisplayFormat.Kind = fkNumeric;
  S.DisplayFormat.FormatStr = "%2.2n";
  const int xf = T.CellFormat(S);
  EXPECT_EQ(xf, 1);
  EXPECT_EQ(T.Fonts()[1], "<font><b/><u/><sz val=\"9\"/><color rgb=\"FFFF0000\"/><name val=\"A&amp;B\"/><charset "
                          "val=\"204\"/></font>");
  EXPECT_EQ(T.Borders()[1], "<border><left style=\"dashed\"><color rgb=\"FF00FF00\"/></left><right/><top/><bottom "
                            "style=\"medium\"><color rgb=\"FF000000\"/></bottom></border>");
  EXPECT_EQ(T.Fills()[2], "<fill><patternFill patternType=\"solid\"><fgColor indexed=\"8\"/></patternFill></fill>");
  EXPECT_EQ(T.Palette().back(), 0x563412u);
  EXPECT_EQ(T.NumberFormats()[1], "<numFmt numFmtId=\"166\" formatCode=\"#,##0.00\"/>");
  EXPECT_EQ(T.CellFormats()[1],
            "<xf numFmtId=\"166\" fontId=\"1\" fillId=\"2\" borderId=\"1\" xfId=\"0\" applyNumberFormat=\"1\" "
            "applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\" applyAlignment=\"1\" applyProtection=\"1\"><alignment "
            "horizontal=\"center\" vertical=\"bottom\" wrapText=\"1\" readingOrder=\"1\"/></xf>");
  // The same look again is the same format; another size is another font.
  EXPECT_EQ(T.CellFormat(S), 1);
  // A new size adds a font and therefore a cell format, but the number format code is unchanged,
  // so no new numFmt is added.
  S.Font.SetSize(10);
  EXPECT_EQ(T.CellFormat(S), 2);
  EXPECT_EQ(T.Fonts().Count(), 3);
  EXPECT_EQ(T.NumberFormats().Count(), 2);  // one id per format code
}

// clNone adds no fill, while clBlack is a real colour and reuses palette index 0.
TEST_F(XlsxStyleTables, FillsAndRotations) {
  S.Color = clNone;
  T.CellFormat(S);
  EXPECT_EQ(T.Fills().Count(), 2);  // transparent: no fill of its own
  S.Color = clBlack;
  T.CellFormat(S);
  EXPECT_EQ(T.Fills()[2], "<fill><patternFill patternType=\"solid\"><fgColor indexed=\"0\"/></patternFill></fill>");
  struct TCase {
    int Rotation;
    TqdxHAlign H;
    TqdxVAlign V;
    const char* Alignment;
  } cases[] = {
      {90, haLeft, vaTop, "horizontal=\"left\" vertical=\"bottom\" wrapText=\"0\" textRotation=\"90\"  readingOrder"},
      {270, haRight, vaBottom, "horizontal=\"left\" vertical=\"bottom\" wrapText=\"0\" textRotation=\"180\"  readingOrder"},
      {180, haRight, vaCenter, "horizontal=\"right\" vertical=\"center\" wrapText=\"0\" textRotation=\"0\"  readingOrder"},
      {45, haBlock, vaTop, "horizontal=\"left\" vertical=\"top\" wrapText=\"0\" textRotation=\"45\"  readingOrder"},
  };
  // Rotation 90 forces left and bottom, and 270 is written as 180 with the same forced alignment.
  // 180 becomes 0 and keeps the alignment it was given. Angle 45 passes through, with block
  // alignment written as left.
  for (const TCase& k : cases) {
    S.Rotation = k.Rotation;
    S.HAlign = k.H;
    S.VAlign = k.V;
    const int xf = T.CellFormat(S);
    EXPECT_NE(T.CellFormats()[xf].find(k.Alignment), std::string::npos) << T.CellFormats()[xf];
  }
}

// The loop appends grey levels from 0x020202 upward until MaxPalette is reached. After that a new
// colour is not appended, so 0x0000FE maps to the nearest entry, red at 4, and the size stays 56.
TEST_F(XlsxStyleTables, PaletteFillsUpThenTakesTheNearest) {
  EXPECT_EQ(T.PaletteIndex(0x0000FF), 4);  // red is there already
  for (int i = 0; T.Palette().size() < TqdxXLSXStyles::MaxPalette; ++i) T.PaletteIndex(0x010101 * (i + 2));
  EXPECT_EQ(T.PaletteIndex(0x0000FE), 4);  // full: nearest entry
  EXPECT_EQ(T.Palette().size(), 56u);
}

// The second constructor argument limits the lookup index to two strings. Once a and b fill it, c
// takes index 2 and lookup starts over, so a repeated c still maps to 2. The written part lists
// all three entries in order with uniqueCount 3, while count stays 0 here.
TEST(XlsxSharedStrings, OneIndexPerStringAndAPartThatListsThem) {
  TqdxXLSXSharedStrings s({}, 2);
  EXPECT_EQ(s.Add("a"), 0);
  EXPECT_EQ(s.Add("b"), 1);
  EXPECT_EQ(s.Add("a"), 0);
  // The index is full: it starts again, and an old string may come twice.
  EXPECT_EQ(s.Add("c"), 2);
  EXPECT_EQ(s.Add("c"), 2);
  TMemoryStream part;
  s.Write(part);
  EXPECT_EQ(part.Data(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><sst "
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"0\" uniqueCount=\"3\"><si><t "
            "xml:space=\"preserve\">a</t></si><si><t xml:space=\"preserve\">b</t></si><si><t "
            "xml:space=\"preserve\">c</t></si></sst>");
}

}  // namespace
