// PDF fonts: the TrueType reader and subsetter over the installed fonts and
// damaged copies of them, the conversion of lines into glyph ids, the font
// objects, and whole files checked by pdffonts, pdftotext, qpdf and
// fontTools.

#include "export/pdf/qdxPDFFont.h"
#include "export/pdf/qdxTrueTypeCollection.h"
#include "platform/CodePage.h"
#include "platform/FontFace.h"
#include "platform/FontLocator.h"
#include "platform/MessageBox.h"
#include "platform/TextShaper.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sys/wait.h>

namespace {


// Tests PDF font handling from the font bytes up. TrueTypeCollection and TrueTypeFont read
// installed faces, hand-built collections and deliberately broken copies, and ExpectSoundFile
// checks their subsets against the font-file invariants. TqdxPDFFont::Use gives the document's
// font for a description, and RemapString turns a line into glyph ids, widths, space marks and
// fallback pieces. Static helpers turn those results into PDF text operators with justification
// and simulated styles. Whole documents are then written and read back by qpdf, pdffonts,
// pdftotext and a fontTools script run with python3.
int Occurrences(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

std::string FontFile(const std::string& family, bool bold = false, bool italic = false) {
  // Weight 700 is requested for bold and 400 otherwise, and the located file's path is returned.
  return LocateFont(family, bold ? 700 : 400, italic).File;
}

TTFBytes FileBytes(const std::string& file) {
  std::string s = ReadWholeFile(file);
  return TTFBytes(s.begin(), s.end());
}

// The glyph index comes from face 0, as read by the platform font face and not by the reader under
// test.
uint32_t GlyphOf(const std::string& file, char32_t c) { return TFontFace::Open(file, 0).GlyphIndex(c); }

// A collection of whole font files: the header, then each font with its
// table offsets moved to count from the start of the collection.
TTFBytes MakeCollection(const std::vector<TTFBytes>& fonts, uint32_t version = 0x00010000) {
  // The header holds the tag, the version and the face count, then one 4-byte offset per font, so
  // with two fonts the first starts at byte 20. Each font's directory entry at 12 + 16t holds its
  // table offset at +8, and that offset is shifted by the font's start.
  TTFBytes out;
  TTF_Helpers::AppendU32(out, TTF_Helpers::Tag("ttcf"));
  TTF_Helpers::AppendU32(out, version);
  TTF_Helpers::AppendU32(out, uint32_t(fonts.size()));
  out.resize(12 + 4 * fonts.size());
  for (size_t i = 0; i < fonts.size(); ++i) {
    uint32_t start = uint32_t(out.size());
    TTF_Helpers::PutU32(out, 12 + 4 * i, start);
    TTFBytes f = fonts[i];
    uint16_t count = TTF_Helpers::U16(f, 4);
    for (size_t t = 0; t < count; ++t)
      TTF_Helpers::PutU32(f, 12 + 16 * t + 8, TTF_Helpers::U32(f, 12 + 16 * t + 8) + start);
    // Each font is padded to a multiple of four bytes so the next one starts aligned.
    out.insert(out.end(), f.begin(), f.end());
    while (out.size() % 4) out.push_back(0);
  }
  return out;
}

// Offset of a table in a single font file.
size_t TableOffset(const TTFBytes& f, const char* tag) {
  // Returns 0 when the tag is absent.
  uint16_t count = TTF_Helpers::U16(f, 4);
  for (size_t t = 0; t < count; ++t)
    if (TTF_Helpers::U32(f, 12 + 16 * t) == TTF_Helpers::Tag(tag)) return TTF_Helpers::U32(f, 12 + 16 * t + 8);
  return 0;
}

// Everything a valid subset must satisfy, by our own reader.
void ExpectSoundFile(const TTFBytes& file) {
  ASSERT_GE(file.size(), 12u);
  // A whole font file summed as 32-bit big-endian words must equal 0xB1B0AFBA, the fixed TrueType
  // checksum target.
  EXPECT_EQ(TTF_Helpers::CheckSum(file), 0xB1B0AFBAu);
  uint16_t count = TTF_Helpers::U16(file, 4);
  // The selector is the largest exponent with 2 to that power not above the table count. For
  // example, 15 tables give selector 3, search range 16 << 3 = 128 and range shift 15 * 16 - 128 =
  // 112.
  uint16_t selector = 0;
  while ((2u << selector) <= count) ++selector;
  EXPECT_EQ(TTF_Helpers::U16(file, 6), 16u << selector);
  EXPECT_EQ(TTF_Helpers::U16(file, 8), selector);
  EXPECT_EQ(TTF_Helpers::U16(file, 10), count * 16 - (16u << selector));
  // Table tags must come in increasing order.
  for (size_t t = 1; t < count; ++t)
    EXPECT_LT(TTF_Helpers::U32(file, 12 + 16 * (t - 1)), TTF_Helpers::U32(file, 12 + 16 * t));
  TrueTypeFont font;
  font.Load(file);
  // Any warning raised while loading the subset counts as a failure.
  for (const auto& w : font.Warnings) ADD_FAILURE() << w.Title << ": " << w.Text;
  for (const auto& t : font.Tables) EXPECT_EQ(t->Offset % 4, 0u) << t->TagName();
  // A subset must drop DSIG and keep only a 32-byte post header of version 3.0, which carries no
  // glyph names.
  EXPECT_EQ(font.Find("DSIG"), nullptr);
  ASSERT_NE(font.Post, nullptr);
  EXPECT_EQ(font.Post->Data.size(), 32u);
  EXPECT_EQ(TTF_Helpers::U32(font.Post->Data, 0), 0x00030000u);
}

}  // namespace

// ---------------------------------------------------------------------------
// TrueType reader and subsetter

struct TFaceCase {
  const char* Family;
  const char* FullName;
  // 0 for short and 1 for long loca offsets, as the head table stores it.
  int16_t LocaFormat;
  char32_t Nested;  // a character whose glyph is a composite of composites
};

class TrueTypeFaces : public ::testing::TestWithParam<TFaceCase> {};

TEST_P(TrueTypeFaces, ReadsTheFaceAndSubsetsItWithEveryComponent) {
  const TFaceCase& c = GetParam();
  std::string file = FontFile(c.Family);
  TTFBytes bytes = FileBytes(file);
  TrueTypeCollection ttc;
  ttc.Load(bytes);
  ASSERT_EQ(ttc.FaceCount(), 1);
  TrueTypeFont& face = ttc.Face(0);
  EXPECT_TRUE(face.Warnings.empty());
  EXPECT_EQ(face.FullName(), c.FullName);
  EXPECT_EQ(face.FamilyName(), c.Family);
  EXPECT_EQ(face.Head->IndexToLocFormat, c.LocaFormat);
  EXPECT_FALSE(face.HasCFFOutlines());

  uint32_t a = GlyphOf(file, 'A'), nested = GlyphOf(file, c.Nested);
  // Advances in thousandths of an em, as FreeType reads them.
  const TFontFace& ff = TFontFace::Open(file, 0);
  // Rounding is to the nearest unit, so 1366 units in a 2048-unit em give (1366000 + 1024) / 2048
  // = 667.
  EXPECT_EQ(face.AdvanceWidth(a), (ff.GlyphAdvance(a) * 1000 + ff.UnitsPerEm() / 2) / ff.UnitsPerEm());

  // The composite's components, and theirs, are all kept.
  std::vector<uint16_t> closure = face.GlyphClosure({nested});
  // direct holds the composite's own components. Each of their components must be in the sorted
  // closure, and deeper proves that the chosen character really nests.
  std::vector<uint16_t> direct = GlyphTableClass::Components(face.GlyphData(nested));
  ASSERT_FALSE(direct.empty());
  bool deeper = false;
  for (uint16_t d : direct)
    for (uint16_t dd : GlyphTableClass::Components(face.GlyphData(d))) {
      deeper = true;
      EXPECT_TRUE(std::binary_search(closure.begin(), closure.end(), dd)) << dd;
    }
  EXPECT_TRUE(deeper);

  // Subsetting keeps glyph 0, the requested glyphs and their closure, and every other glyph keeps
  // its slot but has no data.
  TTFBytes subset = face.Subset({a, nested});
  ExpectSoundFile(subset);
  EXPECT_LT(subset.size(), bytes.size());
  TrueTypeFont back;
  back.Load(subset);
  EXPECT_EQ(back.NumGlyphs(), face.NumGlyphs());  // ids keep their numbers
  EXPECT_EQ(back.Head->IndexToLocFormat, c.LocaFormat);
  for (uint32_t g = 0; g < face.NumGlyphs(); ++g) {
    bool kept = g == 0 || g == a || std::binary_search(closure.begin(), closure.end(), g);
    TTFView was = face.GlyphData(g), now = back.GlyphData(g);
    if (kept)
      EXPECT_TRUE(std::equal(was.begin(), was.end(), now.begin())) << "glyph " << g;
    else
      EXPECT_TRUE(now.empty()) << "glyph " << g;
  }
}

// Liberation Sans uses short loca offsets and DejaVu Sans long ones, so both layouts are covered.
INSTANTIATE_TEST_SUITE_P(Installed, TrueTypeFaces,
                         ::testing::Values(TFaceCase{"Liberation Sans", "Liberation Sans", 0, 0x0400},
                                           TFaceCase{"DejaVu Sans", "DejaVu Sans", 1, 0x01C4}));

TEST(TrueType, CollectionFacesAreFoundByIndexAndName) {
  TTFBytes sans = FileBytes(FontFile("Liberation Sans"));
  TTFBytes serif = FileBytes(FontFile("DejaVu Serif", true));
  // A version 2 collection whose fonts' table offsets MakeCollection has rebased.
  TTFBytes ttc = MakeCollection({sans, serif}, 0x00020000);
  TrueTypeCollection file;
  file.Load(ttc);
  EXPECT_TRUE(file.IsCollection());
  ASSERT_EQ(file.FaceCount(), 2);
  EXPECT_EQ(file.Face(1).FullName(), "DejaVu Serif Bold");
  EXPECT_TRUE(file.Face(1).Warnings.empty());
  // Faces are found by full name: a missing name gives -1, and an index past the end throws.
  EXPECT_EQ(file.FindFace("Liberation Sans"), 0);
  EXPECT_EQ(file.FindFace("DejaVu Serif Bold"), 1);
  EXPECT_EQ(file.FindFace("Tahoma"), -1);
  EXPECT_THROW(file.Face(2), ETrueTypeError);
  // A face taken from inside the collection must still subset into a sound standalone file.
  ExpectSoundFile(file.Face(1).Subset({36, 37}));
}

TEST(TrueType, MalformedFilesRaiseTheirMessages) {
  TTFBytes sans = FileBytes(FontFile("Liberation Sans"));
  TTFBytes badLoca = sans;
  // Byte 50 of head is indexToLocFormat, and 2 is neither short nor long.
  TTF_Helpers::PutU16(badLoca, TableOffset(badLoca, "head") + 50, 2);
  TTFBytes cff;  // an OpenType face with PostScript outlines
  TTF_Helpers::AppendU32(cff, TTF_Helpers::Tag("OTTO"));
  for (uint16_t v : {1, 16, 0, 0}) TTF_Helpers::AppendU16(cff, v);
  // One directory entry: tag CFF, a checksum, offset 28 right after the 12-byte header and 16-byte
  // entry, and length 4, with the four data bytes following.
  for (uint32_t v : {TTF_Helpers::Tag("CFF "), 0x01020304u, 28u, 4u}) TTF_Helpers::AppendU32(cff, v);
  TTF_Helpers::AppendU32(cff, 0x01020304u);
  // Only 64 bytes are kept but 65535 tables are claimed, so the directory runs past the data.
  TTFBytes manyTables(sans.begin(), sans.begin() + 64);
  TTF_Helpers::PutU16(manyTables, 4, 0xFFFF);
  TTFBytes manyFaces = MakeCollection({sans});
  // The face count is raised far past what the file holds.
  TTF_Helpers::PutU32(manyFaces, 8, 0x40000000);

  struct TCase {
    const char* Name;
    TTFBytes Data;
    const char* Message;  // raised by loading, else by subsetting
  } cases[] = {
      {"not a font", {'a', 'b', 'c', 'd', 0, 0, 0, 0}, "TrueType font format error"},
      {"too short", {0, 1}, "TrueType font format error"},
      {"collection version", MakeCollection({sans}, 0x00030000), "Unknown font collection version"},
      {"collection face count", manyFaces, "outside the font data"},
      {"table count", manyTables, "outside the font data"},
      {"loca format", badLoca, "Unsupported Index to Location format"},
      {"CFF outlines", cff, "PostScript (CFF)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A case that raises nothing is reported, and the message need only contain the expected text.
    try {
      TrueTypeCollection file;
      file.Load(c.Data);
      file.Face(0).Subset({1, 2, 3});
      ADD_FAILURE() << "no error";
    } catch (const ETrueTypeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
  }
}

TEST(TrueType, DamagedTablesAreSkippedAndChecksumsReported) {
  TTFBytes sans = FileBytes(FontFile("Liberation Sans"));
  // A glyph outline changed: its table's checksum no longer matches.
  TTFBytes changed = sans;
  // Flipping one byte inside glyf leaves the file readable but breaks that table's stored
  // checksum.
  changed[TableOffset(changed, "glyf") + 100] ^= 0x55;
  TrueTypeFont face;
  face.Load(changed);
  ASSERT_EQ(face.Warnings.size(), 1u);
  EXPECT_EQ(face.Warnings[0].Title, "Font table checksum error");
  EXPECT_EQ(face.Warnings[0].Text.rfind("Table ID \"glyf\" checksum error.", 0), 0u) << face.Warnings[0].Text;
  ExpectSoundFile(face.Subset({36}));  // the subset's own checksums are computed anew

  // A table pointing past the end is skipped; without glyf nothing is subset.
  TTFBytes cut(sans.begin(), sans.begin() + TableOffset(sans, "glyf") + 10);
  TrueTypeFont half;
  half.Load(cut);
  EXPECT_FALSE(half.Warnings.empty());
  EXPECT_EQ(half.Warnings[0].Title, "Font format error");
  EXPECT_EQ(half.Glyf, nullptr);
  try {
    half.Subset({36});
    ADD_FAILURE() << "no error";
  } catch (const ETrueTypeError& e) {
    EXPECT_STREQ(e.what(), "Glyph table not found");
  }
}

TEST(TrueType, CompositeCyclesAndForeignIdsEndTheWalk) {
  std::string file = FontFile("Liberation Sans");
  TTFBytes sans = FileBytes(file);
  TrueTypeFont face;
  face.Load(sans);
  uint32_t g = GlyphOf(file, 0x00E9);  // composite: e and an acute
  std::vector<uint16_t> parts = GlyphTableClass::Components(face.GlyphData(g));
  ASSERT_EQ(parts.size(), 2u);
  // Point the first component at the glyph itself and the second past the
  // last glyph id.
  TTFBytes bad = sans;
  // A composite glyph starts with a 10-byte header, so at is the first component record: 2 bytes
  // of flags, then the 2-byte glyph index.
  size_t at = TableOffset(bad, "glyf") + face.Loca->Offsets[g] + 10;
  TTF_Helpers::PutU16(bad, at + 2, uint16_t(g));
  uint16_t flags = TTF_Helpers::U16(bad, at);
  // The second record comes after 4 bytes of flags and index, then the arguments (4 bytes when
  // flag bit 0 says words, else 2). The optional transform follows: 2 bytes for one scale (0x08),
  // 4 for separate x and y scales (0x40), or 8 for a 2x2 matrix (0x80).
  size_t second = at + 4 + ((flags & 1) ? 4 : 2) + ((flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0);
  TTF_Helpers::PutU16(bad, second + 2, 0xFFF0);
  TrueTypeFont damaged;
  damaged.Load(bad);
  // The self reference and the out-of-range id are both ignored, so the closure is the glyph
  // alone.
  EXPECT_EQ(damaged.GlyphClosure({g}), std::vector<uint16_t>{uint16_t(g)});
  ExpectSoundFile(damaged.Subset({g}));
}

// Random damage anywhere must give an error or a file, never a read outside
// the data (the sanitizer build checks).
TEST(TrueType, RandomDamageNeverReadsOutside) {
  TTFBytes sans = FileBytes(FontFile("Liberation Sans"));
  TrueTypeFont clean;
  clean.Load(sans);
  size_t locaAt = TableOffset(sans, "loca");
  // A fixed seed makes all 160 rounds repeat exactly from run to run.
  std::mt19937 random(1234);
  int loaded = 0;
  for (int round = 0; round < 160; ++round) {
    TTFBytes bad = sans;
    // Mostly the directory, the head and the offsets, where damage matters.
    for (int k = 0; k < 6; ++k) {
      size_t where;
      switch (random() % 3) {
        // Case 0 hits the table directory, case 1 the loca data, and the default anywhere in the
        // file.
        case 0: where = random() % (12 + 16 * size_t(TTF_Helpers::U16(sans, 4))); break;
        case 1: where = locaAt + random() % clean.Loca->Data.size(); break;
        default: where = random() % bad.size(); break;
      }
      bad[where] = uint8_t(random());
    }
    // Every fourth round also cuts the file to a random length.
    if (round % 4 == 0) bad.resize(random() % bad.size());
    try {
      TrueTypeCollection file;
      file.Load(bad);
      std::vector<uint32_t> glyphs;
      for (int i = 0; i < 40; ++i) glyphs.push_back(uint32_t(random() % 800));
      TTFBytes subset = file.Face(0).Subset(glyphs);
      // A subset made from damaged input must still carry a valid whole-file checksum.
      EXPECT_EQ(TTF_Helpers::CheckSum(subset), 0xB1B0AFBAu);
      ++loaded;
    } catch (const ETrueTypeError&) {
    }
  }
  // At least one round must reach a subset, so the success path is exercised as well as the error
  // path.
  EXPECT_GT(loaded, 0);
}

// ---------------------------------------------------------------------------
// Converting lines

namespace {

TFontDesc Desc(const std::string& face, bool bold = false, bool italic = false) {
  TFontDesc d;
  d.FaceName = face;
  d.Height = -16;
  d.Weight = bold ? 700 : 400;
  d.Italic = italic;
  return d;
}

int32_t Thousandths(const TqdxPDFFont& font, char32_t c) {
  const TFontFace& face = font.SourceFont().Face();
  // This is the same rounding as in the reader test: the advance times 1000 over the units per em,
  // to the nearest unit.
  int64_t a = face.GlyphAdvance(face.GlyphIndex(c));
  return int32_t((a * 1000 + face.UnitsPerEm() / 2) / face.UnitsPerEm());
}

}  // namespace

TEST(PdfFont, LatinLineWidthsSpacesAndUsedGlyphs) {
  TqdxPDFDocument doc;
  TqdxPDFFont& font = TqdxPDFFont::Use(doc, Desc("Arial"));
  EXPECT_EQ(&TqdxPDFFont::Use(doc, Desc("Arial")), &font);  // size and colour do not count
  EXPECT_NE(&TqdxPDFFont::Use(doc, Desc("Arial", true)), &font);
  // The first font used in a document is named /F0.
  EXPECT_EQ(font.Name(), "/F0");
  EXPECT_TRUE(font.FontNote().empty());  // Arial's metric twin is no substitution

  EXPECT_TRUE(font.RemapString(u"", false).Glyphs.empty());
  // "AV" kerns in the face; the widths stay the advances.
  TRemapedString r = font.RemapString(u"AV To a", false);
  // Seven glyphs for seven characters, with the spaces at positions 2 and 5.
  ASSERT_EQ(r.Glyphs.size(), 7u);
  EXPECT_EQ(r.SpaceCount, 2);
  EXPECT_FALSE(r.Ligated);
  EXPECT_EQ(r.Spaces, (std::vector<bool>{false, false, true, false, false, true, false}));
  int64_t sum = 0;
  for (char32_t c : std::u32string(U"AV To a")) sum += Thousandths(font, c);
  // TotalWidth is the plain sum of the advances, with kerning ignored.
  EXPECT_EQ(r.TotalWidth, sum);
  EXPECT_EQ(r.Widths[0], Thousandths(font, 'A'));
  EXPECT_EQ(r.Widths[0], 667);  // 1366 / 2048 em
  // Glyph 0 and every glyph that turns up, however often, are kept once.
  font.RemapString(u"a A \U0002FFFD", false);
  EXPECT_EQ(font.UsedGlyphs().size(), 7u);  // A V space T o a, then the missing glyph
  EXPECT_EQ(font.UsedGlyphs().back(), 0);
  // UsedChars follows the order of first use, and the missing glyph has no text.
  EXPECT_EQ(font.UsedChars()[0], u"A");
  EXPECT_TRUE(font.UsedChars().back().empty());
}

// Plain Latin text in a face without substitutions skips shaping; the glyphs
// must be the ones shaping gives, and text that needs shaping still gets it.
TEST(PdfFont, CharacterMapShortcutGivesTheShapedGlyphs) {
  TqdxPDFDocument doc;
  for (const char* face : {"Arial", "Times New Roman", "DejaVu Sans"}) {
    TqdxPDFFont& font = TqdxPDFFont::Use(doc, Desc(face));
    for (std::u16string text : {std::u16string(u"Total: 383.74 GBP"), std::u16string(u"fi fl ffi office"),
                                std::u16string(u"\u00C9lodie Marchand \u00E6\u0153\u00DF"),
                                std::u16string(u"no\u00A0break soft\u00ADhyphen"), std::u16string(u"e\u0301 combined"),
                                std::u16string(u"\u0141\u00F3d\u017A \u0219\u021B"), std::u16string(u"\u4E00 fallback"),
                                std::u16string(u"\U0002FFFD missing")}) {
      SCOPED_TRACE(std::string(face) + ": " + Utf16ToUtf8(text));
      // The expected ids are the shaper's output narrowed to one UTF-16 unit each, which is how
      // RemapString stores glyphs.
      std::vector<TShapedGlyph> shaped = ShapeLine(font.SourceFont(), text, false, true, true);
      std::u16string expected;
      for (const TShapedGlyph& g : shaped) expected += char16_t(g.Glyph);
      EXPECT_EQ(font.RemapString(text, false).Glyphs, expected);
    }
  }
}

TEST(PdfFont, ShapingCases) {
  struct TCase {
    const char* Name;
    const char* Face;
    std::u16string Text;
    bool Rtl;
    size_t Glyphs;
    bool Ligated;
    std::vector<int> NoAdvance;  // glyph positions with width -1
    std::u16string FirstChars;   // text of the first glyph
  } cases[] = {
      {"combining accent", "DejaVu Sans", u"q\u0301t", false, 3, false, {1}, u"q"},
      {"precomposed", "DejaVu Sans", u"\u00E9t", false, 2, false, {}, u"\u00E9"},
      {"ligature", "DejaVu Serif", u"fil", false, 2, true, {}, u"fi"},
      {"no ligature face", "Calibri", u"fil", false, 3, false, {}, u"f"},
      {"hebrew, visual order", "DejaVu Sans", u"\u05E9\u05DC\u05D5\u05DD", true, 4, false, {}, u"\u05DD"},
      {"arabic lam-alef", "DejaVu Sans", u"\u0644\u0627", true, 1, true, {}, u"\u0644\u0627"},
      {"astral", "DejaVu Sans", u"x\U0001D400", false, 2, true, {}, u"x"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TqdxPDFDocument doc;
    TqdxPDFFont& font = TqdxPDFFont::Use(doc, Desc(c.Face));
    // A width of -1 marks a glyph without its own advance, such as the combining accent, and such
    // widths are left out of TotalWidth.
    TRemapedString r = font.RemapString(c.Text, c.Rtl);
    ASSERT_EQ(r.Glyphs.size(), c.Glyphs);
    // In these cases Ligated is expected exactly where some glyph covers more than one UTF-16
    // unit: fi, lam-alef and the surrogate pair.
    EXPECT_EQ(r.Ligated, c.Ligated);
    std::vector<int> none;
    int64_t total = 0;
    for (size_t i = 0; i < r.Widths.size(); ++i) {
      if (r.Widths[i] == -1) none.push_back(int(i));
      else total += r.Widths[i];
    }
    EXPECT_EQ(none, c.NoAdvance);
    EXPECT_EQ(r.TotalWidth, total);
    // For right-to-left text the first glyph is the last character, since glyphs come in visual
    // order.
    EXPECT_EQ(font.UsedChars()[0], c.FirstChars);
  }
}

TEST(PdfFont, GlyphModeFindsTheCharactersOfGlyphs) {
  TqdxPDFDocument doc;
  TqdxPDFFont& font = TqdxPDFFont::Use(doc, Desc("DejaVu Sans"));
  const TFontFace& face = font.SourceFont().Face();
  std::u16string ids = {char16_t(face.GlyphIndex('Q')), char16_t(face.GlyphIndex(0x0416))};
  // The third argument passes glyph ids in place of text, and the characters are found back from
  // the face.
  TRemapedString r = font.RemapString(ids, false, true);
  EXPECT_EQ(r.Glyphs, ids);
  EXPECT_EQ(font.UsedChars(), (std::vector<std::u16string>{u"Q", u"\u0416"}));
  EXPECT_EQ(r.TotalWidth, Thousandths(font, 'Q') + Thousandths(font, 0x0416));
}

TEST(PdfFont, NamesAndSimulatedStyles) {
  TqdxPDFDocument doc;
  TqdxPDFFont& real = TqdxPDFFont::Use(doc, Desc("Times New Roman", true, true));
  EXPECT_FALSE(real.BoldSimulated());
  // A real bold italic face needs no simulation, so both helpers return empty strings and the name
  // carries the style suffix.
  EXPECT_EQ(real.FontName(), "Times New Roman,BoldItalic");
  EXPECT_EQ(real.BoldSimulation(12, 0), "");
  EXPECT_EQ(real.ItalicSimulation(10, 20), "");

  // A family with one upright regular face only.
  TqdxPDFFont& sim = TqdxPDFFont::Use(doc, Desc("DejaVu Math TeX Gyre", true, true));
  ASSERT_TRUE(sim.BoldSimulated());
  ASSERT_TRUE(sim.ItalicSimulated());
  EXPECT_EQ(sim.FontName(), "DejaVu Math TeX Gyre");
  // Bold is simulated with text render mode 2 (fill, then stroke), a line width of 0.40 at 14 pt,
  // and the stroke colour as fractions, with 128 / 255 = 0.502.
  EXPECT_EQ(sim.BoldSimulation(14, RGBColor(255, 0, 128)), "2 Tr 0.40 w 1 0 0.502 RG");
  // Italic is a text matrix slanted by 0.25 that also places the text, with coordinates rounded to
  // three decimals, so 700.1234 becomes 700.123.
  EXPECT_EQ(sim.ItalicSimulation(10.5, 700.1234), "1 0 0.25 1 10.5 700.123 Tm");

  // A face that is not installed is named in the keywords.
  TqdxPDFFont& missing = TqdxPDFFont::Use(doc, Desc("Qdx No Such Face", true));
  // The note starts with the requested face and style, and the same text is added to the document
  // keywords.
  EXPECT_EQ(Utf16ToUtf8(missing.FontNote()).rfind("Qdx No Such Face Bold - ", 0), 0u);
  EXPECT_NE(Utf16ToUtf8(doc.EffectiveKeywords()).find("Qdx No Such Face Bold - "), std::string::npos);
}

TEST(PdfFont, JustificationAddsUpToTheWidth) {
  TRemapedString r;
  // Spaces marks positions 1, 3 and 5, where glyph 3 stands.
  r.Glyphs = u"\u0001\u0003\u0002\u0003\u0002\u0003\u0004";
  r.Spaces = {false, true, false, true, false, true, false};
  r.SpaceCount = 3;
  r.TotalWidth = 3000;
  // 12 pt text to fill 40 pt: 3333.33 thousandths, 111.11 more per space.
  double adjust = TqdxPDFFont::SpaceAdjust(r, 12, 40);
  // A positive TJ number moves the next glyph left, so widening needs a negative value.
  EXPECT_NEAR(adjust, -111.111, 0.001);
  // Each space is followed by the adjustment rounded to a whole number, -111.
  EXPECT_EQ(TqdxPDFFont::JustifiedGlyphs(r, adjust), "[<00010003>-111<00020003>-111<00020003>-111<0004>]");
  // Fractions are carried until they make a whole unit.
  EXPECT_EQ(TqdxPDFFont::JustifiedGlyphs(r, 0.4), "[<000100030002000300020003>1<0004>]");
  // With -0.5 per space, the carry reaches -1 at the second space.
  EXPECT_EQ(TqdxPDFFont::JustifiedGlyphs(r, -0.5), "[<0001000300020003>-1<000200030004>]");
  // At 0.2 per space the carry only reaches 0.6, never a whole unit, so no number is written at
  // all.
  EXPECT_EQ(TqdxPDFFont::JustifiedGlyphs(r, 0.2), "[<0001000300020003000200030004>]");
  EXPECT_EQ(TqdxPDFFont::HexGlyphs(r), "<0001000300020003000200030004>");
  r.SpaceCount = 0;
  // With no spaces there is nothing to widen, and the adjustment is 0 instead of a division by
  // zero.
  EXPECT_EQ(TqdxPDFFont::SpaceAdjust(r, 12, 40), 0);
}

// ---------------------------------------------------------------------------
// Font objects

namespace {

struct TWritten {
  std::string Pdf;
  std::vector<std::string> Errors;
};

// One page with a line of text in a font; font data replaced when given.
TWritten WriteOne(const TFontDesc& desc, const std::u16string& text, bool embed,
                  const TTFBytes* data = nullptr) {
  TqdxPDFOptions o;
  // Uncompressed output keeps the font objects searchable as text, and the fixed file ID keeps the
  // output from differing only by its ID.
  o.Compressed = false;
  o.EmbeddedFonts = embed;
  TqdxPDFDocument doc(o);
  doc.SetFixedFileID("0123456789abcdef0123456789abcdef");
  TWritten w;
  TMemoryStream out;
  doc.BeginDocument(out);
  TqdxPDFPage& page = doc.AddPage(595, 842);
  // Errors reported while the font is prepared are collected for the caller to check.
  TqdxPDFFont& font = TqdxPDFFont::Use(doc, desc, [&w](const std::string& m) { w.Errors.push_back(m); });
  // When given, the replacement bytes are set before any text is remapped.
  if (data) font.SetFontData(*data, 0);
  page.WriteLine("BT " + font.Name() + " 12 Tf 50 700 Td " + TqdxPDFFont::HexGlyphs(font.RemapString(text, false)) +
                 " Tj ET");
  doc.EndDocument();
  w.Pdf = out.Data();
  return w;
}

std::string Between(const std::string& s, const std::string& from, const std::string& to) {
  size_t a = s.find(from);
  if (a == std::string::npos) return {};
  a += from.size();
  // A missing start gives an empty string, and a missing end makes substr run to the end of s.
  return s.substr(a, s.find(to, a) - a);
}

}  // namespace

TEST(PdfFont, ObjectsOfAnEmbeddedFont) {
  std::u16string text;
  for (char16_t c = 0x410; c < 0x450; ++c) text += c;  // 64 Cyrillic letters
  for (char16_t c = 0x3B1; c < 0x3CA; ++c) text += c;  // 25 Greek letters
  text += u"ABCDEFGHIJKLMNOPQRSTUVWXYZ q\u0301";
  TWritten w = WriteOne(Desc("DejaVu Sans"), text, true);
  EXPECT_TRUE(w.Errors.empty());
  const std::string& s = w.Pdf;
  // The subset is named with a tag; the file stream states its length.
  std::string base = Between(s, "/Subtype /Type0\r\n/BaseFont /", "\r\n");
  // A subset name is a six-character tag, a plus sign and the face name, whose space is written
  // #20 as PDF names require.
  ASSERT_EQ(base.size(), 6 + 1 + std::string("DejaVu#20Sans").size()) << base;
  EXPECT_EQ(base.substr(6), "+DejaVu#20Sans");
  EXPECT_NE(s.find("/FontName /" + base + "\r\n"), std::string::npos);
  EXPECT_NE(s.find("<</Length1 "), std::string::npos);
  EXPECT_NE(s.find("/FontFile2 "), std::string::npos);
  EXPECT_NE(s.find("/MaxWidth "), std::string::npos);
  EXPECT_NE(s.find("/Descent -"), std::string::npos);
  // The Unicode map's CMap name uses the same tag.
  EXPECT_NE(s.find("/CMapName /" + base.substr(0, 6) + "+DejaVu#20Sans def"), std::string::npos);
  // Only one font is written, so one ToUnicode map and one Identity ordering are expected.
  EXPECT_EQ(Occurrences(s, "/Ordering (UCS)"), 1);
  EXPECT_EQ(Occurrences(s, "/Registry (Adobe) /Ordering (Identity) /Supplement 0"), 1);
  // 118 glyphs with text (the mark too): blocks of 100 and 18.
  EXPECT_NE(s.find("100 beginbfchar"), std::string::npos);
  EXPECT_NE(s.find("18 beginbfchar"), std::string::npos);
  // Widths are the advances; the mark has none.
  TqdxPDFDocument probe;
  // A second document gives access to the same face without touching the written one.
  TqdxPDFFont& font = TqdxPDFFont::Use(probe, Desc("DejaVu Sans"));
  const TFontFace& face = font.SourceFont().Face();
  std::string widths = Between(s, "/W [ ", "\r\n");
  // W entries are written one glyph at a time, as id [width].
  EXPECT_NE(widths.find(std::to_string(face.GlyphIndex(0x416)) + " [" + std::to_string(Thousandths(font, 0x416)) + "] "),
            std::string::npos);
  EXPECT_NE(widths.find(std::to_string(face.GlyphIndex(0x301)) + " [0] "), std::string::npos);
}

TEST(PdfFont, FontsThatAreNotEmbedded) {
  TTFBytes cff;
  TTF_Helpers::AppendU32(cff, TTF_Helpers::Tag("OTTO"));
  for (uint16_t v : {1, 16, 0, 0}) TTF_Helpers::AppendU16(cff, v);
  for (uint32_t v : {TTF_Helpers::Tag("CFF "), 0x01020304u, 28u, 4u, 0x01020304u}) TTF_Helpers::AppendU32(cff, v);
  TTFBytes none;
  struct TCase {
    const char* Name;
    bool Embed;
    const TTFBytes* Data;
    const char* Error;
  } cases[] = {
      {"not asked for", false, nullptr, nullptr},
      {"no bytes", true, &none, "could not be read and is not embedded"},
      {"PostScript outlines", true, &cff, "has PostScript (CFF) outlines and is not embedded"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // No case may embed: there is no font file stream or Length1, and the base font name has no
    // subset tag, while the Unicode map is still written.
    TWritten w = WriteOne(Desc("Arial"), u"Text", c.Embed, c.Data);
    EXPECT_EQ(w.Pdf.find("/FontFile2"), std::string::npos);
    EXPECT_EQ(w.Pdf.find("/Length1"), std::string::npos);
    EXPECT_NE(w.Pdf.find("/BaseFont /Arial\r\n"), std::string::npos);  // no subset tag
    EXPECT_NE(w.Pdf.find("/ToUnicode "), std::string::npos);
    // A refusal is reported through the error callback exactly once.
    if (c.Error) {
      ASSERT_EQ(w.Errors.size(), 1u);
      EXPECT_NE(w.Errors[0].find(c.Error), std::string::npos) << w.Errors[0];
    } else {
      EXPECT_TRUE(w.Errors.empty());
    }
  }
}

// ---------------------------------------------------------------------------
// Whole files read by independent tools

namespace {

// For every distinct font on each page, the script checks that Length1 matches the embedded data
// and that fontTools loads the data with checksum checking. It also checks that the data, padded
// to four bytes, sums to 0xB1B0AFBA, and that every component of a composite has an outline. It
// then prints one SUBSET line per font.
const char* const SubsetCheckScript = R"PY(
import io, sys
from pypdf import PdfReader
from fontTools.ttLib import TTFont
r = PdfReader(sys.argv[1], password=sys.argv[2] if len(sys.argv) > 2 else None)
seen = set()
for page in r.pages:
    fonts = page["/Resources"]["/Font"]
    for key in fonts:
        f = fonts[key].get_object()
        d = f["/DescendantFonts"][0].get_object()["/FontDescriptor"].get_object()
        if f["/BaseFont"] in seen:
            continue
        seen.add(f["/BaseFont"])
        data = d["/FontFile2"].get_object().get_data()
        assert int(d["/FontFile2"].get_object()["/Length1"]) == len(data)
        font = TTFont(io.BytesIO(data), checkChecksums=2)
        total = 0
        padded = data + b"\0" * (-len(data) % 4)
        for i in range(0, len(padded), 4):
            total = (total + int.from_bytes(padded[i:i+4], "big")) & 0xFFFFFFFF
        assert total == 0xB1B0AFBA, hex(total)
        glyf = font["glyf"]
        outlines = 0
        for name in font.getGlyphOrder():
            g = glyf[name]
            if g.numberOfContours != 0:
                outlines += 1
            if g.isComposite():
                for c in g.components:
                    assert glyf[c.glyphName].numberOfContours != 0, c.glyphName
        print("SUBSET|%s|%d|%d" % (f["/BaseFont"], outlines, len(font.getGlyphOrder())))
)PY";

struct TLine {
  const char* Face;
  bool Bold, Italic, Rtl;
  std::u16string Text;
  std::string Expect;  // what pdftotext gives back
};

}  // namespace

class PdfFontFile : public ::testing::TestWithParam<bool> {};

TEST_P(PdfFontFile, IndependentReadersSeeEmbeddedSubsetsAndGetTheTextBack) {
  // Encrypted runs also turn compression off and set the user password, which every tool below is
  // then given.
  bool encrypted = GetParam();
  std::vector<TLine> lines = {
      {"Arial", false, false, false, u"Gr\u00FC\u00DFe aus K\u00F6ln, \u00C7a va? \u00C6r\u00F8sk\u00F8bing", "Grüße aus Köln, Ça va? Ærøskøbing"},
      {"Times New Roman", true, true, false, u"Na\u00EFve caf\u00E9 \u2013 fine", "Naïve café – fine"},
      {"DejaVu Sans", false, false, false, u"\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451", "Съешь же ещё"},
      {"DejaVu Sans", false, false, false, u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u03BA\u03CC\u03C3\u03BC\u03B5", "Καλημέρα κόσμε"},
      {"DejaVu Sans", false, false, true, u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", "שלום עולם"},
      {"DejaVu Sans", false, false, true, u"\u0645\u0631\u062D\u0628\u0627", "مرحبا"},
      {"DejaVu Math TeX Gyre", true, false, false, u"Simulated bold", "Simulated bold"},
  };
  // A CJK line when a face for it is installed.
  if (auto cjk = LocateFontForChar(0x4E2D, 400, false); cjk && cjk->TrueType)
    lines.push_back({nullptr, false, false, false, u"\u4E2D\u6587\u6D4B\u8BD5", "中文测试"});
  // cjkFamily names the face found for U+4E2D. The CJK line, added above only when that face is
  // TrueType, has a null Face and so uses this family.
  std::string cjkFamily;
  if (auto cjk = LocateFontForChar(0x4E2D, 400, false)) cjkFamily = cjk->Family;

  TTempDir dir;
  std::string file = dir / "fonts.pdf";
  TqdxPDFOptions o;
  o.EmbeddedFonts = true;
  o.Compressed = !encrypted;
  if (encrypted) o.UserPassword = "user";
  TqdxPDFDocument doc(o);
  std::vector<std::string> errors;
  {
    TFileStream out(file, TFileMode::fmCreate);
    doc.BeginDocument(out);
    for (int p = 0; p < 2; ++p) {  // fonts are shared by both pages
      TqdxPDFPage& page = doc.AddPage(595, 842);
      double y = 800;
      for (const TLine& l : lines) {
        TFontDesc d = Desc(l.Face ? l.Face : cjkFamily, l.Bold, l.Italic);
        TqdxPDFFont& font = TqdxPDFFont::Use(doc, d, [&errors](const std::string& m) { errors.push_back(m); });
        // r supplies the widths and space count used to widen the second page's lines. The target
        // is the natural width in points, TotalWidth * 14 / 1000, plus 3 points per space, so
        // SpaceAdjust spreads exactly 3 points over each space.
        TRemapedString r = font.RemapString(l.Text, l.Rtl);
        std::string at = FloatToPdf(50) + " " + FloatToPdf(y) + " Td ";
        // An empty italic string means no slant is simulated, so plain positioning is used
        // instead.
        std::string italic = font.ItalicSimulation(50, y);
        page.WriteLine("BT " + font.Name() + " 14 Tf " + (italic.empty() ? at : italic + " "));
        // Simulated bold sets its render mode before the text, and BoldSimulationEnd restores it
        // afterwards.
        if (font.BoldSimulated()) page.WriteLine(font.BoldSimulation(14, 0));
        // The second page widens every space of its lines by 3 points.
        if (p == 1 && r.SpaceCount > 0)
          page.WriteLine(TqdxPDFFont::JustifiedGlyphs(
                             r, TqdxPDFFont::SpaceAdjust(r, 14, double(r.TotalWidth) * 14 / 1000 + 3 * r.SpaceCount)) +
                         " TJ ET");
        else
          page.WriteLine(TqdxPDFFont::HexGlyphs(r) + " Tj ET");
        if (font.BoldSimulated()) page.WriteLine(TqdxPDFFont::BoldSimulationEnd());
        y -= 30;
      }
    }
    doc.EndDocument();
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
  std::string pw = encrypted ? " -upw user" : "";

  // qpdf must accept the file without any warning.
  TShellRun q = RunShell("qpdf --check " + std::string(encrypted ? "--password=user " : "") + file);
  EXPECT_EQ(q.Code, 0) << q.Output;
  EXPECT_EQ(q.Output.find("WARNING"), std::string::npos) << q.Output;

  TShellRun fonts = RunShell("pdffonts" + pw + " " + file);
  ASSERT_EQ(fonts.Code, 0) << fonts.Output;
  int rows = 0;
  // Each non-empty line after the dashed header of pdffonts is one font.
  for (size_t at = fonts.Output.find('\n', fonts.Output.find("----")); at != std::string::npos;
       at = fonts.Output.find('\n', at + 1)) {
    std::string row = fonts.Output.substr(at + 1, fonts.Output.find('\n', at + 1) - at - 1);
    if (row.empty()) continue;
    ++rows;
    EXPECT_NE(row.find("CID TrueType"), std::string::npos) << row;
    EXPECT_NE(row.find("Identity-H "), std::string::npos) << row;
    EXPECT_NE(row.find(" yes yes yes "), std::string::npos) << row;  // embedded, subset, ToUnicode
    // The subset tag fills the first six characters, so a plus sign sits at index 6.
    EXPECT_EQ(row[6], '+') << row;
  }
  EXPECT_EQ(rows, int(lines.size()) - 3) << fonts.Output;  // DejaVu Sans serves four lines

  TShellRun text = RunShell("pdftotext" + pw + " -enc UTF-8 " + file + " -");
  ASSERT_EQ(text.Code, 0) << text.Output;
  // Each line's text must come back exactly twice, once per page.
  for (const TLine& l : lines) EXPECT_EQ(Occurrences(text.Output, l.Expect), 2) << l.Expect << "\n" << text.Output;

  WriteWholeFile(dir / "subsets.py", SubsetCheckScript);
  // Every font that pdffonts listed must also pass the fontTools check.
  TShellRun check = RunShell("/usr/bin/python3 " + dir / "subsets.py" + " " + file + (encrypted ? " user" : ""));
  EXPECT_EQ(check.Code, 0) << check.Output;
  EXPECT_EQ(Occurrences(check.Output, "SUBSET|"), rows) << check.Output;
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, PdfFontFile, ::testing::Bool());

// A line of several fonts: each part after its font, spacing carried across
// parts, the missing glyph marked with the text it stands for.
TEST(PdfFont, LinesOfSeveralFontsShowEachPartInItsFont) {
  TqdxPDFDocument doc;
  TqdxPDFFont& arial = TqdxPDFFont::Use(doc, Desc("Arial"));
  TqdxPDFFont& dejavu = TqdxPDFFont::Use(doc, Desc("DejaVu Sans"));
  TRemapedString r;
  // The length is given because the string ends in glyph zero, which the pointer-only constructor
  // would drop.
  r.Glyphs = std::u16string(u"\u0001\u0003\u0002\u0003\u0000", 5);
  r.Spaces = {false, true, false, true, false};
  r.SpaceCount = 2;
  // Lines of one font keep their operators.
  EXPECT_EQ(TqdxPDFFont::ShowGlyphs(r, "12"), "<00010003000200030000> Tj");
  // Justified with -0.5 per space, the carry reaches -1 at the second space.
  EXPECT_EQ(TqdxPDFFont::ShowGlyphs(r, "12", true, -0.5), "[<0001000300020003>-1<0000>]" " TJ");
  // Each piece gives its font, first glyph, glyph count and, for the missing glyph, the text it
  // stands for.
  r.Pieces = {{&arial, 0, 2, u""}, {&dejavu, 2, 2, u""}, {&arial, 4, 1, u"\U0002FFFD"}};
  const std::string a = arial.Name(), d = dejavu.Name();
  // Every piece selects its font and size before its own TJ array. The piece with text is wrapped
  // in a marked-content span whose ActualText is that text in UTF-16BE, after a FEFF byte-order
  // mark.
  EXPECT_EQ(TqdxPDFFont::ShowGlyphs(r, "12"), a + " 12 Tf [<00010003>] TJ " + d + " 12 Tf [<00020003>] TJ " + a +
                                                  " 12 Tf /Span<</ActualText<FEFFD87FDFFD>>>BDC [<0000>] TJ EMC");
  // The second piece ends with the second space, so the carried -1 is written there, followed by
  // an empty string.
  EXPECT_EQ(TqdxPDFFont::ShowGlyphs(r, "12", true, -0.5),
            a + " 12 Tf [<00010003>] TJ " + d + " 12 Tf [<00020003>-1<>] TJ " + a +
                " 12 Tf /Span<</ActualText<FEFFD87FDFFD>>>BDC [<0000>] TJ EMC");
}

TEST(PdfFont, CharactersTheFaceLacksComeFromFallbackFonts) {
  TqdxPDFDocument doc;
  TqdxPDFFont& font = TqdxPDFFont::Use(doc, Desc("Arial"));
  // Latin, then Hebrew from a fallback face, in visual order.
  TRemapedString r = font.RemapString(u"ab \u05E9\u05DC\u05D5\u05DD", false);
  // Arial keeps a, b and the space, and the four Hebrew letters go to a second font from another
  // face.
  ASSERT_EQ(r.Pieces.size(), 2u);
  EXPECT_EQ(r.Pieces[0].Font, &font);
  EXPECT_EQ(r.Pieces[0].Count, 3u);
  ASSERT_NE(r.Pieces[1].Font, &font);
  EXPECT_EQ(r.Pieces[1].Count, 4u);
  EXPECT_FALSE(r.InOrder);
  TqdxPDFFont& hebrew = *r.Pieces[1].Font;
  EXPECT_EQ(&TqdxPDFFont::Use(doc, Desc("Arial")), &font);  // the fallback font is the document's own
  // The fallback is a document font of its own and is counted by FontCount.
  EXPECT_EQ(doc.FontCount(), 2);
  // Each glyph's text goes to its own font's Unicode map; widths add up.
  EXPECT_EQ(font.UsedChars(), (std::vector<std::u16string>{u"a", u"b", u" "}));
  // Hebrew characters are recorded in the order the glyphs are used, so the last letter comes
  // first.
  EXPECT_EQ(hebrew.UsedChars(), (std::vector<std::u16string>{u"\u05DD", u"\u05D5", u"\u05DC", u"\u05E9"}));
  int64_t sum = 0;
  for (int32_t w : r.Widths) sum += w;
  EXPECT_EQ(r.TotalWidth, sum);
  // Position 3 holds the first Hebrew glyph, whose width is the first one the fallback font
  // recorded.
  EXPECT_EQ(r.Widths[3], hebrew.UsedWidths()[0]);
  // Latin alone takes no other font.
  EXPECT_TRUE(font.RemapString(u"plain text", false).Pieces.empty());
  EXPECT_TRUE(font.RemapString(u"plain text", false).InOrder);
}

// A bold font's characters from a face made only in regular are emboldened
// piece by piece: the operators around that piece alone, and only when the
// writer gives them (the font itself is bold, so the line is not simulated).
TEST(PdfFont, BoldFontEmboldensItsRegularOnlyFallbackPieces) {
  TqdxPDFDocument doc;
  TFontDesc bold = Desc("Arial");
  bold.Weight = 700;
  TqdxPDFFont& font = TqdxPDFFont::Use(doc, bold);
  ASSERT_FALSE(font.BoldSimulated());
  TRemapedString r = font.RemapString(u"ab 你好", false);
  ASSERT_EQ(r.Pieces.size(), 2u);
  EXPECT_FALSE(r.Pieces[0].Embolden);
  // Only the piece from a face made in regular alone is marked for emboldening.
  EXPECT_TRUE(r.Pieces[1].Embolden);
  const std::string a = font.Name(), c = r.Pieces[1].Font->Name();
  // Without r.Embolden set, ShowGlyphs writes no render-mode operator.
  EXPECT_EQ(TqdxPDFFont::ShowGlyphs(r, "12").find("Tr"), std::string::npos);
  r.Embolden = TqdxPDFFont::Emboldening(12, 0);
  const std::string shown = TqdxPDFFont::ShowGlyphs(r, "12");
  // The emboldening operators follow the fallback piece's Tf, and 0 Tr undoes them after its TJ,
  // while the Arial piece is shown plain.
  EXPECT_EQ(shown, a + " 12 Tf [<004400450003>] TJ " + c + " 12 Tf 2 Tr 0.34 w 0 0 0 RG [<090F132C>] TJ 0 Tr");
  // A regular font takes its fallback faces as they are.
  EXPECT_FALSE(TqdxPDFFont::Use(doc, Desc("Arial")).RemapString(u"你", false).Pieces.at(0).Embolden);
}

// The character set guides the fallback, so one report font in two character
// sets is two document fonts whose Arabic comes from different faces; sets
// naming no language share the plain font.
TEST(PdfFont, CharacterSetsThatGuideTheFallbackKeepFontsOfTheirOwn) {
  TqdxPDFDocument doc;
  TFontDesc plainDesc = Desc("Arial"), arabicDesc = Desc("Arial"), ansiDesc = Desc("Arial");
  arabicDesc.CharSet = FontCharset::Arabic;
  ansiDesc.CharSet = FontCharset::Ansi;
  TqdxPDFFont& plain = TqdxPDFFont::Use(doc, plainDesc);
  TqdxPDFFont& arabic = TqdxPDFFont::Use(doc, arabicDesc);
  // An Ansi set names no language, so it shares the plain font.
  EXPECT_EQ(&TqdxPDFFont::Use(doc, ansiDesc), &plain);
  ASSERT_NE(&arabic, &plain);
  const std::u16string word = u"\u0633\u0644\u0627\u0645";
  TRemapedString a = plain.RemapString(word, true), b = arabic.RemapString(word, true);
  ASSERT_EQ(a.Pieces.size(), 1u);
  ASSERT_EQ(b.Pieces.size(), 1u);
  // The Arabic set leads the fallback to a different face for the same word.
  EXPECT_NE(a.Pieces[0].Font, b.Pieces[0].Font);
  // The Arabic set's face is one made for the script.
  EXPECT_EQ(b.Pieces[0].Font->FontName().rfind("Noto ", 0), 0u) << b.Pieces[0].Font->FontName();
  // Text in the font's own face is the same either way.
  EXPECT_EQ(plain.RemapString(u"abc", false).Glyphs, arabic.RemapString(u"abc", false).Glyphs);
}
