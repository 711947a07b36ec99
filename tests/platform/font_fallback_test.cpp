// Characters the report's font lacks come from fallback faces: the face
// chosen per script, the split of a line into runs of one face, measuring and
// shaping in agreement, and right-to-left order across faces.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Font.h"
#include "platform/FontLocator.h"
#include "platform/MissingCharacters.h"
#include "platform/RasterCanvas.h"
#include "platform/TextMeasure.h"
#include "platform/TextShaper.h"

namespace {

TFont MakeFont(const char* name, bool bold = false, uint8_t charSet = FontCharset::Default) {
  TFontDesc d;
  d.FaceName = name;
  d.Height = -1000;  // advances in thousandths of an em
  d.Weight = bold ? FontWeightBold : FontWeightNormal;
  d.CharSet = charSet;
  return TFont(d);
}

std::u32string Decode(std::u16string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    out += c;
  }
  return out;
}

std::vector<TFontFace::TGlyph> GlyphsOf(const TFont& font, std::u16string_view text) {
  std::u32string cs = Decode(text);
  std::vector<TFontFace::TGlyph> g(cs.size());
  font.Glyphs(cs.data(), cs.size(), g.data());
  return g;
}

// A character no installed face has (an unassigned code point).
constexpr char16_t NoFaceHasIt[] = u"\U0002FFFD";

struct TScriptCase {
  const char* Name;
  std::u16string Word;
};
const TScriptCase Scripts[] = {
    {"Arabic", u"\u0633\u0644\u0627\u0645"},
    {"Hebrew", u"\u05E9\u05DC\u05D5\u05DD"},
    {"Thai", u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35"},
    {"Devanagari", u"\u0928\u092E\u0938\u094D\u0924\u0947"},
    {"Chinese", u"\u4E2D\u6587"},
    {"Japanese", u"\u3072\u3089\u304C\u306A"},
    {"Korean", u"\uD55C\uAD6D\uC5B4"},
};

}  // namespace

TEST(FontFallback, EveryScriptComesFromOneFaceThatHoldsIt) {
  for (const char* family : {"Arial", "Times New Roman"})
    for (bool bold : {false, true}) {
      TFont font = MakeFont(family, bold);
      for (const TScriptCase& c : Scripts) {
        SCOPED_TRACE(std::string(family) + (bold ? " bold " : " ") + c.Name);
        std::vector<TFontFace::TGlyph> g = GlyphsOf(font, c.Word);
        ASSERT_FALSE(g.empty());
        const TFontFace* face = g[0].Face;
        ASSERT_NE(face, nullptr);
        EXPECT_NE(face, &font.Face());
        for (const TFontFace::TGlyph& x : g) {
          EXPECT_EQ(x.Face, face);  // one face for the word, marks included
          EXPECT_NE(x.Id, 0u);
          EXPECT_GT(x.Advance + 1, 0);
        }
        // The choice is cached: the same face again, and for the script's
        // other characters.
        EXPECT_EQ(GlyphsOf(font, c.Word)[0].Face, face);
        EXPECT_EQ(GlyphsOf(font, c.Word.substr(1))[0].Face, face);
      }
    }
}

TEST(FontFallback, PlainTextTakesNoOtherFace) {
  TFont font = MakeFont("Arial");
  for (const TFontFace::TGlyph& g : GlyphsOf(font, u"Plain Latin 0123, \u0395\u03BB\u03BB\u03AC\u03B4\u03B1 \u0420\u0443\u0441\u044C"))
    EXPECT_EQ(g.Face, &font.Face());
  // A character no face has stays the font's missing glyph.
  std::vector<TFontFace::TGlyph> missing = GlyphsOf(font, NoFaceHasIt);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].Face, &font.Face());
  EXPECT_EQ(missing[0].Id, 0u);
}

TEST(FontFallback, SerifAndSansFamiliesKeepTheirOrder) {
  // The report font's family leads the search: whatever each picks, it is
  // the first face fontconfig sorts for that family and the character.
  for (const char* family : {"Arial", "Times New Roman"}) {
    TFont font = MakeFont(family);
    std::optional<TFontMatch> m =
        LocateFallbackFont(U'\u0E2A', font.OutlineMetrics().FamilyName, 400, false);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(GlyphsOf(font, u"\u0E2A")[0].Face, &TFontFace::Open(*m));
  }
  EXPECT_FALSE(LocateFallbackFont(0x2FFFD, "Liberation Sans", 400, false).has_value());
}

TEST(FontFallback, CharacterSetLanguageGuidesTheChoice) {
  // Arabic and Hebrew in Arial: the default set takes fontconfig's first face
  // for the family (a pan-European face that also covers them), while the
  // script's own character set takes a face made for the script. A character
  // the set's language does not write is not guided by it.
  struct TCase {
    const char* Name;
    std::u16string Word;
    uint8_t CharSet;
    const char* Family;  // the family the set leads to (a prefix)
  } cases[] = {
      {"Arabic", u"\u0633\u0644\u0627\u0645", FontCharset::Arabic, "Noto "},
      {"Hebrew", u"\u05E9\u05DC\u05D5\u05DD", FontCharset::Hebrew, "Noto "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::u32string chars = Decode(c.Word);
    TFont plain = MakeFont("Arial"), guided = MakeFont("Arial", false, c.CharSet);
    const TFontFace* plainFace = GlyphsOf(plain, c.Word)[0].Face;
    const TFontFace* guidedFace = GlyphsOf(guided, c.Word)[0].Face;
    ASSERT_NE(plainFace, nullptr);
    ASSERT_NE(guidedFace, nullptr);
    EXPECT_NE(plainFace, &plain.Face());
    EXPECT_NE(guidedFace, plainFace);
    std::optional<TFontMatch> m = LocateFallbackFont(chars[0], "Liberation Sans", 400, false, c.CharSet);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->Family.rfind(c.Family, 0), 0u) << m->Family;
    EXPECT_TRUE(m->TrueType);
    EXPECT_EQ(guidedFace, &TFontFace::Open(*m));
    // The whole word stays in the guided face.
    for (const TFontFace::TGlyph& g : GlyphsOf(guided, c.Word)) EXPECT_EQ(g.Face, guidedFace);
  }
  // Hebrew in Arabic text: the set's language does not write it, so the
  // default choice holds.
  std::optional<TFontMatch> hebrewInArabic = LocateFallbackFont(U'\u05E9', "Liberation Sans", 400, false, FontCharset::Arabic);
  std::optional<TFontMatch> hebrewPlain = LocateFallbackFont(U'\u05E9', "Liberation Sans", 400, false);
  ASSERT_TRUE(hebrewInArabic && hebrewPlain);
  EXPECT_EQ(hebrewInArabic->File, hebrewPlain->File);
  EXPECT_STREQ(FontCharsetLanguage(FontCharset::Arabic), "ar");
  EXPECT_EQ(FontCharsetLanguage(FontCharset::Ansi), nullptr);
}

TEST(FontFallback, ChoiceTakesTrueTypeFacesOfTheLanguageFirst) {
  // Candidates in fontconfig's order: T = TrueType, C = has the character,
  // L = covers the set's language, S = made for its script.
  auto make = [](const char* flags) {
    std::vector<TFallbackCandidate> v;
    std::istringstream in(flags);
    for (std::string k; in >> k;) {
      TFallbackCandidate c;
      c.TrueType = k.find('T') != std::string::npos;
      c.HasChar = k.find('C') != std::string::npos;
      c.SpeaksLanguage = k.find('L') != std::string::npos;
      c.ScriptFace = k.find('S') != std::string::npos;
      v.push_back(c);
    }
    return v;
  };
  struct TCase {
    const char* Candidates;
    int Chosen;
  } cases[] = {
      {"", -1},
      {"T -", -1},                 // no face has the character
      {"T TC TC", 1},              // the first with the character
      {"C TC", 1},                 // PostScript outlines are passed over for TrueType
      {"CLS TC", 1},               // ... even when made for the language
      {"C C", 0},                  // but taken when no TrueType face has it
      {"TC TCL TCLS TCLS", 2},     // the script's own face, first of them
      {"TC TCL", 1},               // a face of the language before others
      {"TCL TC TCLS", 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Candidates);
    std::vector<TFallbackCandidate> v = make(c.Candidates);
    EXPECT_EQ(ChooseFallbackCandidate(v), c.Chosen);
  }
}

TEST(FontFallback, LinesSplitWhereTheFaceChanges) {
  TFont font = MakeFont("Arial");
  const TFontFace* own = &font.Face();
  const TFontFace* hebrew = GlyphsOf(font, u"\u05E9")[0].Face;
  const TFontFace* arabic = GlyphsOf(font, u"\u0628")[0].Face;
  const TFontFace* cjk = GlyphsOf(font, u"\u4E2D")[0].Face;
  struct TCase {
    std::u16string Text;
    std::vector<TFaceRun> Runs;
  } cases[] = {
      {u"plain", {{0, 5, own}}},
      // The space between words is the font's own.
      {u"ab \u05E9\u05DC\u05D5\u05DD cd", {{0, 3, own}, {3, 4, hebrew}, {7, 3, own}}},
      // Marks stay with their letter, and so does punctuation the font lacks.
      {u"\u0628\u064E\u060C", {{0, 3, arabic}}},
      // A supplementary character is one unit of a run; this one no face has.
      {u"x\u4E2D\U00020000", {{0, 1, own}, {1, 1, cjk}, {2, 2, own}}},
      // No face: the font's own face and its missing glyph.
      {u"a\U0002FFFD", {{0, 3, own}}},
      {u"", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Text.begin(), c.Text.end()));
    EXPECT_EQ(SplitByFace(font, c.Text), c.Runs);
  }
}

TEST(FontFallback, MeasuringAgreesWithShapingAndDrawing) {
  // A line is measured as it is shaped and drawn: joined Arabic, Devanagari
  // conjuncts and Thai marks included, so a line measured is as wide as the
  // shaped one the PDF draws.
  for (bool bold : {false, true})
    for (const TScriptCase& c : Scripts) {
      SCOPED_TRACE(std::string(c.Name) + (bold ? " bold" : ""));
      TFont font = MakeFont("Arial", bold);
      std::u16string line = u"ab " + c.Word + u" cd";
      std::vector<int32_t> extents;
      int32_t width = TextPartialExtents(font, line, extents);
      int32_t shaped = 0;
      for (const TShapedGlyph& g : ShapeLine(font, line, false, true, true)) {
        shaped += g.XAdvance + (g.XAdvance ? font.TextMetrics().Overhang : 0);
        EXPECT_NE(g.Glyph, 0u);
        EXPECT_NE(g.Face, nullptr);
      }
      EXPECT_EQ(shaped, width);
      // Extents never go back, and the last is the width.
      EXPECT_TRUE(std::is_sorted(extents.begin(), extents.end()));
      EXPECT_EQ(extents.back(), width);
    }
  // Joined Arabic is narrower than its letters one by one.
  TFont font = MakeFont("Arial");
  int32_t apart = 0;
  for (char16_t c : std::u16string(u"\u0633\u0644\u0627\u0645")) apart += TextExtent(font, std::u16string(1, c)).Width;
  EXPECT_LT(TextExtent(font, u"\u0633\u0644\u0627\u0645").Width, apart);
}

TEST(FontFallback, RightToLeftRunsKeepVisualOrderAcrossFaces) {
  TFont font = MakeFont("Arial");
  const TFontFace* own = &font.Face();
  const TFontFace* hebrew = GlyphsOf(font, u"\u05E9")[0].Face;
  // "abc " then Hebrew shalom: the Hebrew word reads right to left.
  std::vector<TShapedGlyph> g = ShapeLine(font, u"abc \u05E9\u05DC\u05D5\u05DD", false, true, true);
  std::vector<uint32_t> clusters;
  std::vector<const TFontFace*> faces;
  for (const TShapedGlyph& x : g) clusters.push_back(x.Cluster), faces.push_back(x.Face);
  EXPECT_EQ(clusters, (std::vector<uint32_t>{0, 1, 2, 3, 7, 6, 5, 4}));
  EXPECT_EQ(faces, (std::vector<const TFontFace*>{own, own, own, own, hebrew, hebrew, hebrew, hebrew}));
  // A right-to-left paragraph: the Latin word sits at the left, after the
  // Hebrew one in visual order; the Hebrew parts run from the right.
  g = ShapeLine(font, u"\u05E9\u05DC \u05D5\u05DD abc", true, true, true);
  clusters.clear();
  for (const TShapedGlyph& x : g) clusters.push_back(x.Cluster);
  EXPECT_EQ(clusters, (std::vector<uint32_t>{6, 7, 8, 5, 4, 3, 2, 1, 0}));
  // Arabic joins: the shaped glyphs of a word differ from its isolated
  // letters, in one face.
  std::vector<TShapedGlyph> arabic = ShapeLine(font, u"\u0633\u0644\u0627\u0645", true, true, true);
  const TFontFace* face = GlyphsOf(font, u"\u0633")[0].Face;
  ASSERT_FALSE(arabic.empty());
  bool joined = false;
  for (const TShapedGlyph& x : arabic) {
    EXPECT_EQ(x.Face, face);
    if (x.Cluster == 0) joined = x.Glyph != face->GlyphIndex(U'\u0633');
  }
  EXPECT_TRUE(joined);
}

TEST(FontFallback, RasterCanvasDrawsFallbackGlyphsNotBoxes) {
  TFontDesc d;
  d.FaceName = "Arial";
  d.Height = -40;
  TFont font(d);
  // Each character alone on a white square; the ink of the missing-glyph box
  // is the reference a fallback glyph must differ from.
  auto draw = [&](std::u16string_view text) {
    TBitmap b(80, 80);
    TRasterCanvas canvas(b);
    canvas.FillRect(TRect{0, 0, 80, 80}, TBrush{TBrushStyle::bsSolid, clWhiteRGB});
    std::vector<int32_t> extents;
    TextPartialExtents(font, text, extents);
    std::vector<int> advances;
    for (size_t i = 0; i < extents.size(); ++i) advances.push_back(extents[i] - (i ? extents[i - 1] : 0));
    canvas.TextOutRun(10, 10, font, text, advances, {});
    std::vector<TColor> pixels;
    int ink = 0;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 80; ++x) {
        pixels.push_back(b.GetPixel(x, y));
        if (pixels.back() != clWhiteRGB) ++ink;
      }
    return std::make_pair(ink, pixels);
  };
  auto box = draw(NoFaceHasIt);
  EXPECT_GT(box.first, 0);
  for (std::u16string_view c : {u"\u0628", u"\u05E9", u"\u0E2A", u"\u0915", u"\u4E2D", u"\u3042", u"\uD55C"}) {
    auto glyph = draw(c);
    EXPECT_GT(glyph.first, 0);
    EXPECT_NE(glyph.second, box.second);
  }
}

// Drawing a character no face has notes the first one for the export's one
// message; characters some face has, controls and later ones note nothing.
TEST(FontFallback, DrawingNotesTheFirstCharacterNoFaceHas) {
  TFontDesc d;
  d.FaceName = "Arial";
  d.Height = -20;
  TFont font(d);
  TBitmap b(200, 40);
  TRasterCanvas canvas(b);
  auto draw = [&](std::u16string_view text) {
    std::vector<int> advances(text.size(), 10);
    canvas.TextOutRun(0, 0, font, text, advances, {});
  };
  TakeMissingCharacter();
  draw(u"ab 中ש	");
  EXPECT_FALSE(TakeMissingCharacter());
  draw(u"x 𯿽 y 𯿾");
  draw(u"𯿿");
  auto missing = TakeMissingCharacter();
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->Font, "Arial");
  EXPECT_EQ(missing->Char, U'𯿽');
  EXPECT_EQ(MissingCharacterMessage(*missing),
            "No installed font has the character U+2FFFD of the font \"Arial\"; it is drawn as the missing-glyph box "
            "and kept in the text");
  EXPECT_FALSE(TakeMissingCharacter());
}

TEST(FontFallback, EastAsianFaceNamesFindAFaceOfTheirScript) {
  struct TCase {
    const char* Name;
    char32_t Sample;
  } cases[] = {{"SimSun", U'\u4E2D'}, {"MS Gothic", U'\u3042'}, {"Batang", U'\uAC00'}, {"PMingLiU", U'\u6587'}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFont font = MakeFont(c.Name);
    EXPECT_NE(font.Face().GlyphIndex(c.Sample), 0u);  // the face itself, no fallback
    EXPECT_TRUE(font.Match().Substituted);
  }
}
