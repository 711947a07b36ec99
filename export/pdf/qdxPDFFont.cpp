/*
 * Turns report text into glyph ids of one installed face and writes the document's composite font
 * for them. Use and FallbackFont find or create fonts in the document's shared font table, keyed
 * by face, style and matched file. RemapString shapes a line, or takes a direct character-map path
 * for unshaped Latin text, and records each glyph with its width and text under FMutex. When
 * fallback faces or missing glyphs appear, it splits the line into pieces by font. ShowGlyphs and
 * its helpers turn a converted line into content-stream operators. WriteObjects then subsets the
 * program to the recorded glyphs, so every line must be converted before it runs.
 */
#include "export/pdf/qdxPDFFont.h"

#include "export/pdf/qdxTrueTypeCollection.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"
#include "platform/MissingCharacters.h"
#include "platform/TextShaper.h"

#include <hb-ot.h>
#include <hb.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <strings.h>

namespace {

// Faces whose optional ligatures would merge characters the layout measured
// one by one.
bool NoLigatureFace(const std::string& face) {
  static const char* const Names[] = {"CADiagram", "Calibri",   "Calibri Light", "Carlito",
                                      "EmojiOne Color", "Gabriola", "OpenSymbol", "Segoe Script",
                                      "ZWAdobeF"};
  // The comparison is case-insensitive and over the whole name: "calibri" matches, "Calibri Bold"
  // does not.
  for (const char* n : Names)
    if (strcasecmp(face.c_str(), n) == 0) return true;
  return false;
}

// Fills from the right with the low 16 bits only; higher bits are dropped, so 0x1F600 gives
// "F600".
std::string Hex4(uint32_t v) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, v >>= 4) s[size_t(i)] = Hex[v & 15];
  return s;
}

// Each channel is scaled to 0..1 with at most three decimals, in the operand order of RG; 255, 0,
// 128 give 1, 0 and about 0.502.
std::string ColorText(TColor c) {
  return FloatToPdfCompact(GetRValue(c) / 255.0, 3) + " " + FloatToPdfCompact(GetGValue(c) / 255.0, 3) +
         " " + FloatToPdfCompact(GetBValue(c) / 255.0, 3);
}

// From U+10000 a surrogate pair is written: U+1F600 less 0x10000 is 0xF600, giving 0xD800+0x3D =
// D83D and 0xDC00+0x200 = DE00.
void AppendUtf16(std::u16string& s, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    s += char16_t(0xD800 + (c >> 10));
    s += char16_t(0xDC00 + (c & 0x3FF));
  } else {
    s += char16_t(c);
  }
}

}  // namespace

TqdxPDFFont& TqdxPDFFont::Use(TqdxPDFDocument& doc, const TFontDesc& font, TqdxPDFFontErrorSink errors) {
  TFontMatch match = LocateFont(font.FaceName, font.Weight, font.Italic, font.CharSet);
  // Fields are joined by the 0x1F separator so that one field cannot run into the next. Size,
  // colour and decorations are left out, so these share one font.
  std::string key = "TqdxPDFFont\x1F" + font.FaceName + "\x1F" + (font.IsBold() ? "B" : "") +
                    (font.Italic ? "I" : "") + "\x1F" + match.File + "\x1F" + std::to_string(match.Index);
  // Characters the face lacks fall back by the character set's language, so
  // a set naming one keeps its own font; the others share the plain one.
  if (const char* lang = FontCharsetLanguage(font.CharSet)) key += std::string("\x1F") + lang;
  // made tells whether the factory ran; only a new font gets its index, because the constructor
  // cannot know it.
  bool made = false;
  int index = doc.FontIndex(key, [&] {
    made = true;
    return std::make_unique<TqdxPDFFont>(doc, font, errors);
  });
  // Another resource type may already sit under this key; that case throws instead of returning a
  // wrong object.
  auto* result = dynamic_cast<TqdxPDFFont*>(&doc.Font(index));
  if (!result) throw EPDFError("The font " + font.FaceName + " is not a composite font");
  if (made) result->FIndex = index;
  return *result;
}

namespace {
TFontDesc MeasuringDesc(const TFontDesc& font) {
  TFontDesc d = font;
  // Underline, strike-out and rotation are cleared as well, so fonts that differ only in these
  // measure alike.
  d.Height = -1000;  // an em of 1000 pixels: metrics in thousandths of an em
  d.Underline = d.StrikeOut = false;
  d.Escapement = d.Orientation = 0;
  return d;
}
}  // namespace

TqdxPDFFont::TqdxPDFFont(TqdxPDFDocument& doc, const TFontDesc& font, TqdxPDFFontErrorSink errors)
    : FDoc(doc), FSource(MeasuringDesc(font)), FErrors(std::move(errors)) {
  FNoLigatures = NoLigatureFace(font.FaceName);
  // A face that stands in for one not installed is named in the keywords.
  if (FSource.Match().Substituted) {
    // For a bold request "X" met by a face whose full name is "Y Bold", the note reads "X Bold - Y
    // Bold".
    std::string searched = font.FaceName;
    if (font.IsBold()) searched += " Bold";
    if (font.Italic) searched += " Italic";
    std::string used = FSource.OutlineMetrics().FullName;
    // Without a full name in the outline metrics, the matched family stands for the face.
    if (used.empty()) used = FSource.Match().Family;
    FNote = Utf8ToUtf16(searched + " - " + used);
    doc.AddFontNote(FNote);
  }
}

// Runs no substitution check and adds no keyword note: the face is given, not searched for.
TqdxPDFFont::TqdxPDFFont(TqdxPDFDocument& doc, const TFontDesc& font, const TFontFace& face,
                         TqdxPDFFontErrorSink errors)
    : FDoc(doc), FSource(MeasuringDesc(font), face), FErrors(std::move(errors)) {
  FNoLigatures = NoLigatureFace(font.FaceName);
}

TqdxPDFFont& TqdxPDFFont::FallbackFont(const TFontFace& face) {
  {
    // The lock covers only the cache lookup and, further down, the insert, not the document's
    // creation of the font; emplace leaves an entry already there as it is.
    std::lock_guard<std::mutex> lock(FMutex);
    if (auto it = FFallbacks.find(&face); it != FFallbacks.end()) return *it->second;
  }
  // The face's own weight and slant: it is drawn as it is, as measuring and
  // the raster canvas draw it.
  const TFontOutlineMetrics& o = face.Outline();
  // Starts from this font's measuring description, so the 1000-pixel em and cleared decorations
  // carry over.
  TFontDesc desc = FSource.Desc();
  desc.FaceName = o.FamilyName;
  desc.Weight = o.WeightClass;
  desc.Italic = o.Italic;
  // The key has the same shape as in Use but no language part, so one fallback face is one
  // document font whichever font falls back to it.
  std::string key = "TqdxPDFFont\x1F" + desc.FaceName + "\x1F" + (desc.IsBold() ? "B" : "") +
                    (desc.Italic ? "I" : "") + "\x1F" + face.File() + "\x1F" + std::to_string(face.FaceIndex());
  bool made = false;
  int index = FDoc.FontIndex(key, [&] {
    made = true;
    return std::make_unique<TqdxPDFFont>(FDoc, desc, face, FErrors);
  });
  auto* result = dynamic_cast<TqdxPDFFont*>(&FDoc.Font(index));
  if (!result) throw EPDFError("The font " + desc.FaceName + " is not a composite font");
  if (made) result->FIndex = index;
  std::lock_guard<std::mutex> lock(FMutex);
  FFallbacks.emplace(&face, result);
  return *result;
}

int32_t TqdxPDFFont::UseGlyph(uint16_t glyph, bool mark, const std::u16string& text) {
  std::lock_guard<std::mutex> lock(FMutex);
  // Runs under this font's lock because it is called from another font's RemapMixed, which holds
  // no lock of this one.
  int32_t width = mark ? -1 : GlyphWidth(glyph);
  Record(glyph, width, text);
  return width;
}

std::string TqdxPDFFont::FontName() const {
  std::string suffix;
  // A style goes into the name only when the face has it itself: a bold face with simulated italic
  // is named "Face,Bold".
  if (FSource.Desc().IsBold() && !BoldSimulated()) suffix += "Bold";
  if (FSource.Desc().Italic && !ItalicSimulated()) suffix += "Italic";
  return suffix.empty() ? FSource.Desc().FaceName : FSource.Desc().FaceName + "," + suffix;
}

int32_t TqdxPDFFont::GlyphWidth(uint32_t glyph) const {
  constexpr int32_t Unknown = INT32_MIN;
  // Ids above 0xFFFF are measured on each call and not cached.
  if (glyph > 0xFFFF) return FSource.ToPixels(FSource.Face().GlyphAdvance(glyph));
  // The cache grows at least to double its size, filled with the Unknown marker: size 0 and glyph
  // 40 give 41 entries, then glyph 50 gives 82.
  if (glyph >= FAdvances.size()) FAdvances.resize(std::max<size_t>(glyph + 1, FAdvances.size() * 2), Unknown);
  int32_t& width = FAdvances[glyph];
  if (width == Unknown) width = FSource.ToPixels(FSource.Face().GlyphAdvance(glyph));
  return width;
}

std::u16string TqdxPDFFont::GlyphText(uint32_t glyph) {
  // The reverse map is built once, on the first call, by walking the FreeType character map; a
  // glyph id of 0 ends the walk, also for an empty map.
  if (!FReverseCmapDone) {
    FReverseCmapDone = true;
    TFontFace::TAccess access(FSource.Face());
    FT_Face face = access.Face();
    FT_UInt id = 0;
    FT_ULong c = FT_Get_First_Char(face, &id);
    while (id != 0) {
      // The lowest character wins: it is the usual one for a shared glyph.
      FReverseCmap.emplace(id, char32_t(c));
      c = FT_Get_Next_Char(face, c, &id);
    }
  }
  std::u16string s;
  if (auto it = FReverseCmap.find(glyph); it != FReverseCmap.end()) {
    char32_t c = it->second;
    // Symbol faces map their characters at U+F020..U+F0FF.
    if (FSource.OutlineMetrics().Symbolic && c >= 0xF000 && c <= 0xF0FF) c &= 0xFF;
    AppendUtf16(s, c);
  }
  return s;
}

void TqdxPDFFont::Record(uint16_t glyph, int32_t width, const std::u16string& text) {
  // FUsedIndex maps a glyph to its slot in the three parallel vectors. The width of the first use
  // is kept.
  auto [it, added] = FUsedIndex.emplace(glyph, FUsedGlyphs.size());
  if (added) {
    FUsedGlyphs.push_back(glyph);
    FUsedWidths.push_back(width);
    FUsedChars.push_back(text);
  } else if (FUsedChars[it->second].empty() && !text.empty()) {
    // A glyph first met without text of its own (a second glyph of one
    // character) takes the text of a later use.
    FUsedChars[it->second] = text;
  }
}

bool TqdxPDFFont::PlainGlyphs(std::u16string_view text, std::vector<TShapedGlyph>& glyphs) {
  constexpr char16_t LatinEnd = 0x250;
  // The face is probed once: only a face whose GSUB table lists no features takes the direct path.
  if (FPlainFace < 0) {
    hb_face_t* face = hb_font_get_face(FSource.Face().HarfBuzzFont());
    // Without substitution features shaping maps each character to its glyph
    // of the character map; positioning does not matter here (widths come
    // from the advances).
    FPlainFace = hb_ot_layout_table_get_feature_tags(face, HB_OT_TAG_GSUB, 0, nullptr, nullptr) == 0 ? 1 : 0;
    FGlyphClasses = hb_ot_layout_has_glyph_classes(face);
    FLatinGlyphs.assign(LatinEnd, UINT32_MAX);
  }
  // On a false return glyphs may be partly filled; RemapString then replaces it with the shaper's
  // result.
  if (FPlainFace != 1) return false;
  glyphs.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Controls, the soft hyphen and combining marks are handled by shaping.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD || c >= LatinEnd) return false;
    // The cache is indexed by code unit below U+0250; UINT32_MAX means not yet looked up.
    uint32_t& id = FLatinGlyphs[c];
    if (id == UINT32_MAX) id = FSource.Face().GlyphIndex(c);
    // A missing glyph may be composed or stood in for by shaping.
    if (id == 0) return false;
    TShapedGlyph& g = glyphs[i];
    g = TShapedGlyph{};
    g.Glyph = id;
    g.Cluster = uint32_t(i);
    // Marks are known only when the face classifies its glyphs; otherwise every glyph has an
    // advance.
    if (FGlyphClasses)
      g.Mark = hb_ot_layout_get_glyph_class(hb_font_get_face(FSource.Face().HarfBuzzFont()), id) ==
               HB_OT_LAYOUT_GLYPH_CLASS_MARK;
  }
  return true;
}

TRemapedString TqdxPDFFont::RemapString(std::u16string_view text, bool rtl, bool glyphMode) {
  TRemapedString r;
  if (text.empty()) return r;
  std::vector<TShapedGlyph> glyphs;
  // Each code unit is taken as a glyph id in its own cluster; text for the map comes later from
  // GlyphText.
  if (glyphMode) {
    for (size_t i = 0; i < text.size(); ++i) {
      TShapedGlyph g;
      g.Glyph = text[i];
      g.Cluster = uint32_t(i);
      glyphs.push_back(g);
    }
  } else {
    bool plain = false;
    // Right-to-left text always goes through the shaper, which orders the glyphs visually.
    if (!rtl) {
      std::lock_guard<std::mutex> lock(FMutex);
      plain = PlainGlyphs(text, glyphs);
    }
    if (!plain) {
      glyphs = ShapeLine(FSource, text, rtl, !FNoLigatures, true);
      // Characters from fallback faces, or that no face has, make a line of
      // several fonts; every other line keeps to this font alone.
      const TFontFace* own = &FSource.Face();
      // One glyph from another face, or one .notdef, hands the whole line to RemapMixed, and this
      // shaped result is used there.
      for (const TShapedGlyph& g : glyphs)
        if ((g.Face && g.Face != own) || g.Glyph == 0) {
          RemapMixed(text, glyphs, r);
          return r;
        }
    }
  }

  // Each cluster's characters go with the first glyph of the cluster (a
  // ligature stands for all of them, a contextual form for its one). Most
  // lines map one character to one glyph in order, which needs no search.
  bool oneToOne = !glyphMode && glyphs.size() == text.size();
  // "abc" shaped to clusters 0, 1, 2 is one-to-one; a ligature or reordering fails the check.
  for (size_t j = 0; oneToOne && j < glyphs.size(); ++j) oneToOne = glyphs[j].Cluster == j;
  std::vector<uint32_t> starts;
  std::set<uint32_t> given;
  // Sorted, distinct cluster starts bound each cluster's text. For "office" with glyphs o(0),
  // ffi(1), c(4), e(5), the starts are 0, 1, 4 and 5, and the ligature gets text[1..4) = "ffi".
  if (!oneToOne && !glyphMode) {
    for (const TShapedGlyph& g : glyphs) starts.push_back(g.Cluster);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  }

  // Both the width cache and the used-glyph record are shared by every thread that converts lines
  // in this font.
  std::lock_guard<std::mutex> lock(FMutex);
  r.Ligated = glyphs.size() < text.size();
  r.InOrder = oneToOne || glyphMode;
  r.Glyphs.reserve(glyphs.size());
  r.Widths.reserve(glyphs.size());
  r.Spaces.reserve(glyphs.size());
  std::u16string chars;
  for (size_t j = 0; j < glyphs.size(); ++j) {
    const TShapedGlyph& g = glyphs[j];
    // Ids are stored in one code unit each, so larger ids are clamped to 0xFFFF.
    uint16_t id = uint16_t(std::min<uint32_t>(g.Glyph, 0xFFFF));
    // A mark sits on the glyph before it and adds no width of its own.
    int32_t width = (g.Mark && j > 0) ? -1 : GlyphWidth(id);
    chars.clear();
    if (oneToOne) {
      chars.assign(1, text[j]);
    } else if (glyphMode) {
      chars = GlyphText(id);
    } else if (given.insert(g.Cluster).second) {
      auto next = std::upper_bound(starts.begin(), starts.end(), g.Cluster);
      size_t end = next == starts.end() ? text.size() : *next;
      // The guard leaves the text empty when the cluster start is not below the bound; with
      // sorted, distinct starts the bound lies after it, or is text.size().
      if (g.Cluster < end) chars.assign(text.substr(g.Cluster, end - g.Cluster));
    }
    // A glyph counts as a space only when its text is exactly one U+0020, so justification
    // stretches only those.
    bool space = chars == u" ";
    r.Glyphs += char16_t(id);
    r.Widths.push_back(width);
    r.Spaces.push_back(space);
    // One width of 65535 or more clears Small for the whole line.
    if (width >= 65535) r.Small = false;
    if (width != -1) r.TotalWidth += width;
    if (space) ++r.SpaceCount;
    // .notdef stands for every character the face lacks: no text of its own.
    static const std::u16string none;
    Record(id, width, id == 0 ? none : chars);
  }
  return r;
}

namespace {
// The first character of a cluster, a surrogate pair decoded.
char32_t FirstCharacter(std::u16string_view chars) {
  // A high surrogate with a low one after it decodes: D83D DE00 gives 0x10000 + (0x3D << 10) +
  // 0x200 = U+1F600. An unpaired one is returned as it is.
  char32_t c = chars.empty() ? 0 : chars[0];
  if (c >= 0xD800 && c < 0xDC00 && chars.size() > 1 && chars[1] >= 0xDC00 && chars[1] < 0xE000)
    c = 0x10000 + ((c - 0xD800) << 10) + (chars[1] - 0xDC00);
  return c;
}

// A character drawn as the missing glyph that a reader should see in the
// text: anything but controls and unpaired surrogates.
bool Visible(std::u16string_view chars) {
  for (size_t i = 0; i < chars.size(); ++i)
    if (IsVisibleCharacter(FirstCharacter(chars.substr(i)))) return true;
  return false;
}
}  // namespace

void TqdxPDFFont::RemapMixed(std::u16string_view text, const std::vector<TShapedGlyph>& glyphs,
                             TRemapedString& r) {
  std::vector<uint32_t> starts;
  for (const TShapedGlyph& g : glyphs) starts.push_back(g.Cluster);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  std::set<uint32_t> given;
  const TFontFace* own = &FSource.Face();
  // No one-to-one shortcut is taken here: each glyph's text comes from the cluster bounds, even
  // for a plain line.
  r.Ligated = glyphs.size() < text.size();
  r.InOrder = glyphs.size() == text.size();
  for (size_t j = 0; r.InOrder && j < glyphs.size(); ++j) r.InOrder = glyphs[j].Cluster == j;
  std::u16string chars;
  static const std::u16string none;
  size_t clusterEnd = 0;  // end of a cluster of several glyphs in its own piece
  for (size_t j = 0; j < glyphs.size(); ++j) {
    const TShapedGlyph& g = glyphs[j];
    chars.clear();
    if (given.insert(g.Cluster).second) {
      auto next = std::upper_bound(starts.begin(), starts.end(), g.Cluster);
      size_t end = next == starts.end() ? text.size() : *next;
      if (g.Cluster < end) chars.assign(text.substr(g.Cluster, end - g.Cluster));
    }
    uint16_t id = uint16_t(std::min<uint32_t>(g.Glyph, 0xFFFF));
    // Glyphs without a face or of this face stay here; others go to the document font over their
    // fallback face.
    TqdxPDFFont* font = (!g.Face || g.Face == own) ? this : &FallbackFont(*g.Face);
    // Only a .notdef standing for some visible character counts as missing; a control drawn as
    // .notdef does not.
    const bool missing = id == 0 && Visible(chars);
    // The warning is gated by the document's FirstNotice for the key "missing glyph".
    if (missing && FDoc.FirstNotice("missing glyph"))
      ShowMessageBox(MissingCharacterMessage({FontName(), FirstCharacter(chars)}), "Missing character",
                     TMessageKind::mkWarning);
    // .notdef stands for every character the face lacks: no text of its own.
    int32_t width = font->UseGlyph(id, g.Mark && j > 0, id == 0 ? none : chars);
    // Counts the glyphs that share this cluster; only a cluster's first glyph has text, so later
    // glyphs count 1.
    size_t clusterGlyphs = 1;
    while (!chars.empty() && j + clusterGlyphs < glyphs.size() && glyphs[j + clusterGlyphs].Cluster == g.Cluster)
      ++clusterGlyphs;
    // Glyphs inside a multi-glyph cluster piece already opened skip this block and are counted
    // into that piece.
    if (j >= clusterEnd) {
      // Applies when this font's own face is bold but the fallback face is not bold.
      const bool embolden = font != this && FSource.Desc().IsBold() && !BoldSimulated() &&
                            !font->FSource.Desc().IsBold();
      // A multi-glyph cluster or a missing glyph gets a piece of its own carrying its text as
      // ActualText.
      if (clusterGlyphs > 1 || missing) {
        r.Pieces.push_back(TRemapedPiece{font, j, 0, chars, embolden});
        clusterEnd = j + clusterGlyphs;
      } else if (r.Pieces.empty() || r.Pieces.back().Font != font || !r.Pieces.back().ActualText.empty()) {
        r.Pieces.push_back(TRemapedPiece{font, j, 0, std::u16string(), embolden});
      }
    }
    // A piece always exists here: at j = 0 clusterEnd is 0, so the first glyph always opens one.
    ++r.Pieces.back().Count;
    bool space = chars == u" ";
    r.Glyphs += char16_t(id);
    r.Widths.push_back(width);
    r.Spaces.push_back(space);
    if (width >= 65535) r.Small = false;
    if (width != -1) r.TotalWidth += width;
    if (space) ++r.SpaceCount;
  }
}

std::string TqdxPDFFont::ShowGlyphs(const TRemapedString& line, const std::string& size, bool justify,
                                    double adjust) {
  // A one-font line uses a plain Tj, or a TJ with justification.
  if (line.Pieces.empty()) return justify ? JustifiedGlyphs(line, adjust) + " TJ" : HexGlyphs(line) + " Tj";
  double carry = 0;
  return ShowGlyphs(line, size, [&](size_t k) {
    // Only glyphs that stand for spaces shift; fractions carry as in JustifiedGlyphs.
    if (!justify || k >= line.Spaces.size() || !line.Spaces[k]) return 0.0;
    double total = adjust + carry;
    double whole = std::trunc(total);
    carry = total - whole;
    return whole;
  });
}

std::string TqdxPDFFont::ShowGlyphs(const TRemapedString& line, const std::string& size,
                                    const std::function<double(size_t)>& shift) {
  std::string s;
  const TqdxPDFFont* current = nullptr;
  for (size_t p = 0; p < line.Pieces.size(); ++p) {
    const TRemapedPiece& piece = line.Pieces[p];
    // Tf is written only when the font changes, so consecutive pieces of one font share it.
    if (piece.Font != current) {
      s += piece.Font->Name() + " " + size + " Tf ";
      current = piece.Font;
    }
    // Emboldening needs both the piece's mark and operators set on the line by the writer.
    const bool embolden = piece.Embolden && !line.Embolden.empty();
    if (embolden) s += line.Embolden + " ";
    if (!piece.ActualText.empty()) {
      // The text is written as UTF-16BE hex after the FEFF byte-order mark, inside a
      // marked-content span that EMC closes.
      s += "/Span<</ActualText<FEFF";
      for (char16_t c : piece.ActualText) s += Hex4(c);
      s += ">>>BDC ";
    }
    s += "[<";
    for (size_t k = piece.Start; k < piece.Start + piece.Count && k < line.Glyphs.size(); ++k) {
      s += Hex4(line.Glyphs[k]);
      // No shift follows the last glyph of the line.
      if (k + 1 >= line.Glyphs.size()) continue;
      double n = shift(k);
      // Shifts are clamped to ±1e6 and written without decimals; a zero or non-finite shift writes
      // nothing.
      if (std::isfinite(n) && n != 0) s += ">" + FloatToPdfCompact(std::clamp(n, -1e6, 1e6), 0) + "<";
    }
    s += ">] TJ";
    if (!piece.ActualText.empty()) s += " EMC";
    if (embolden) s += " " + BoldSimulationEnd();
    if (p + 1 < line.Pieces.size()) s += " ";
  }
  return s;
}

std::string TqdxPDFFont::BoldSimulation(double size, TColor color) const {
  if (!BoldSimulated()) return {};
  return Emboldening(size, color);
}

std::string TqdxPDFFont::Emboldening(double size, TColor color) {
  // Render mode 2 fills and strokes; at size 12 the line is 12/35, about 0.343, stroked in the
  // text colour.
  return "2 Tr " + FloatToPdf(size / 35) + " w " + ColorText(color) + " RG";
}

std::string TqdxPDFFont::ItalicSimulation(double x, double y) const {
  if (!ItalicSimulated()) return {};
  // The matrix shears x by 0.25 of y, a slant of about 14 degrees, and places the origin at (x,
  // y).
  return "1 0 0.25 1 " + FloatToPdfCompact(x, 3) + " " + FloatToPdfCompact(y, 3) + " Tm";
}

double TqdxPDFFont::SpaceAdjust(const TRemapedString& line, double fontSize, double lineWidthPt) {
  if (line.SpaceCount == 0 || fontSize <= 0) return 0;
  // With TotalWidth 5000, size 10 and a 60 pt line the target is 6000, so each of 2 spaces gets
  // (5000-6000)/2 = -500, moving the text right and widening the line.
  return (double(line.TotalWidth) - lineWidthPt * 1000 / fontSize) / line.SpaceCount;
}

std::string TqdxPDFFont::HexGlyphs(const TRemapedString& line) {
  std::string s = "<";
  for (char16_t g : line.Glyphs) s += Hex4(g);
  return s + ">";
}

std::string TqdxPDFFont::JustifiedGlyphs(const TRemapedString& line, double adjust) {
  std::string s = "[<";
  double carry = 0;
  for (size_t i = 0; i < line.Glyphs.size(); ++i) {
    s += Hex4(line.Glyphs[i]);
    // Adjust -333.5 over three spaces writes -333, -334, -333: the carried halves keep the written
    // sum within one unit of -1000.5.
    if (i < line.Spaces.size() && line.Spaces[i]) {
      double total = adjust + carry;
      double whole = std::trunc(total);
      carry = total - whole;
      if (whole != 0) s += ">" + std::to_string(int64_t(whole)) + "<";
    }
  }
  return s + ">]";
}

void TqdxPDFFont::SetFontData(std::vector<uint8_t> data, int faceIndex) {
  FData = std::move(data);
  FDataFace = faceIndex;
  // FDataSet makes FontProgram use this data rather than read the face's own file.
  FDataSet = true;
}

void TqdxPDFFont::Error(const std::string& message) {
  // Without a sink the message is dropped.
  if (FErrors) FErrors(message);
}

std::vector<uint8_t> TqdxPDFFont::FontProgram() {
  const TFontFace& face = FSource.Face();
  std::string what = "The font \"" + FontName() + "\" (" + face.File() + ")";
  if (!FDataSet) {
    // PostScript outlines cannot be written as a TrueType program; the
    // locator already preferred a TrueType face.
    if (!face.IsTrueType()) {
      Error(what + " has PostScript (CFF) outlines and is not embedded");
      return {};
    }
    // By default the face's file and face index are used; a read that gives no bytes leads to the
    // error below.
    SetFontData(face.FileBytes(), face.FaceIndex());
  }
  if (FData.empty()) {
    Error(what + " could not be read and is not embedded");
    return {};
  }
  try {
    TrueTypeCollection file;
    file.Load(FData);
    // A face index past the file's count falls back to face 0.
    TrueTypeFont& ttf = file.Face(FDataFace < file.FaceCount() ? FDataFace : 0);
    for (const TTrueTypeWarning& w : ttf.Warnings)
      ShowMessageBox(what + ": " + w.Text, w.Title, TMessageKind::mkWarning);
    if (ttf.HasCFFOutlines()) {
      Error(what + " has PostScript (CFF) outlines and is not embedded");
      return {};
    }
    // The glyph ids go to Subset in order of first use.
    std::vector<uint32_t> used(FUsedGlyphs.begin(), FUsedGlyphs.end());
    return ttf.Subset(used);
  } catch (const ETrueTypeError& e) {
    Error(what + " is not embedded: " + e.what());
    return {};
  }
}

void TqdxPDFFont::WriteObjects(TPDFObjectsHelper& objects, int reference) {
  // The lock is held for the whole write, so no line may be recorded while the objects are
  // written.
  std::lock_guard<std::mutex> lock(FMutex);
  bool compress = FDoc.Options().Compressed;
  std::vector<uint8_t> program;
  if (FDoc.EmbeddedFonts()) program = FontProgram();
  // Subsetting is done once; the bytes of the whole file are no longer needed.
  FData.clear();
  FData.shrink_to_fit();

  std::string name = FontName();
  if (!program.empty()) {
    // A subset is named with a tag of six capital letters that differs
    // between subsets of one font.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
    for (char c : name) mix(uint8_t(c));
    for (uint16_t g : FUsedGlyphs) mix(uint8_t(g >> 8)), mix(uint8_t(g));
    std::string tag;
    for (int i = 0; i < 6; ++i, h /= 26) tag += char('A' + h % 26);
    name = tag + "+" + name;
  }
  std::string pdfName = PdfName(name);
  // Commas in the style suffix become '+' in the CMap name.
  std::string cmapName = name;
  std::replace(cmapName.begin(), cmapName.end(), ',', '+');

  int fileNumber = 0;
  if (!program.empty()) {
    fileNumber = objects.StartNewObject();
    // Length1 is the uncompressed program size; the dictionary opened here is left for the stream
    // writer to finish, so OpenDict is off.
    objects.WriteRaw("<</Length1 " + std::to_string(program.size()));
    TPDFStreamFlags flags;
    flags.OpenDict = false;
    flags.Compress = compress;
    flags.Encrypt = true;
    objects.WriteStreamObject(std::string_view(reinterpret_cast<const char*>(program.data()), program.size()),
                              flags, fileNumber);
  }

  const TFontOutlineMetrics& o = FSource.OutlineMetrics();
  const TFontTextMetrics& tm = FSource.TextMetrics();
  // Descriptor flag bits: 1 fixed pitch, 2 serif, 4 symbolic or 32 non-symbolic, 64 italic; a
  // serif italic text face gives 2|32|64 = 98.
  int flagsValue = (o.FixedPitch ? 1 : 0) | (o.Serif ? 2 : 0) | (o.Symbolic ? 4 : 32) |
                   ((o.Italic || FSource.Desc().Italic) ? 64 : 0);
  // StemV is derived from the weight: 400 gives (400/65)² ≈ 37.9, rounded to 38, plus 50 makes 88;
  // 700 gives 166.
  double stem = double(tm.Weight) / 65;
  int descriptor = objects.StartNewObject();
  objects.WriteLine("<<");
  objects.WriteLine("/Type /FontDescriptor");
  objects.WriteLine("/FontName " + pdfName);
  objects.WriteLine("/Flags " + std::to_string(flagsValue));
  // The box is in thousandths of an em, like the widths.
  objects.WriteLine("/FontBBox [" + std::to_string(FSource.ToPixels(o.XMin)) + " " +
                    std::to_string(FSource.ToPixels(o.YMin)) + " " + std::to_string(FSource.ToPixels(o.XMax)) +
                    " " + std::to_string(FSource.ToPixels(o.YMax)) + " ]");
  objects.WriteLine("/ItalicAngle " + std::to_string(PdfRound(o.ItalicAngle)));
  objects.WriteLine("/Ascent " + std::to_string(tm.Ascent));
  // The text-metric descent is written negated.
  objects.WriteLine("/Descent " + std::to_string(-tm.Descent));
  objects.WriteLine("/Leading " + std::to_string(tm.InternalLeading));
  objects.WriteLine("/CapHeight " + std::to_string(FSource.ToPixels(o.CapHeight)));
  objects.WriteLine("/StemV " + std::to_string(PdfRound(stem * stem) + 50));
  objects.WriteLine("/AvgWidth " + std::to_string(tm.AveCharWidth));
  objects.WriteLine("/MaxWidth " + std::to_string(tm.MaxCharWidth));
  objects.WriteLine("/MissingWidth " + std::to_string(tm.AveCharWidth));
  if (fileNumber) objects.WriteLine("/FontFile2 " + PdfRef(fileNumber));
  objects.WriteLine(">>");
  objects.WriteLine("endobj");

  // Two-byte codes from 0000 to FFFF, the same as Identity-H's glyph ids.
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\r\n12 dict begin\r\nbegincmap\r\n/CIDSystemInfo\r\n"
      "<< /Registry (Adobe)\r\n/Ordering (UCS)\r\n/Supplement 0\r\n>> def\r\n"
      "/CMapName " + PdfName(cmapName) + " def\r\n/CMapType 2 def\r\n"
      "1 begincodespacerange\r\n<0000> <FFFF>\r\nendcodespacerange\r\n";
  std::vector<std::string> entries;
  for (size_t i = 0; i < FUsedGlyphs.size(); ++i) {
    // Glyphs without text, such as .notdef and the later glyphs of a cluster, get no entry.
    if (FUsedChars[i].empty()) continue;
    std::string e = "<" + Hex4(FUsedGlyphs[i]) + "> <";
    for (char16_t c : FUsedChars[i]) e += Hex4(c);
    entries.push_back(e + ">");
  }
  // A bfchar block holds at most 100 entries.
  for (size_t i = 0; i < entries.size(); i += 100) {
    // 250 entries make blocks of 100, 100 and 50.
    size_t n = std::min<size_t>(100, entries.size() - i);
    cmap += std::to_string(n) + " beginbfchar\r\n";
    for (size_t k = i; k < i + n; ++k) cmap += entries[k] + "\r\n";
    cmap += "endbfchar\r\n";
  }
  cmap += "endcmap\r\nCMapName currentdict /CMap defineresource pop\r\nend\r\nend\r\n";
  int toUnicode = objects.StartNewObject();
  TPDFStreamFlags cmapFlags;
  cmapFlags.Compress = compress;
  cmapFlags.Encrypt = true;
  objects.WriteStreamObject(cmap, cmapFlags, toUnicode);

  int systemInfo = objects.StartNewObject();
  objects.WriteLine("<<");
  objects.WriteLine("/Registry (Adobe) /Ordering (Identity) /Supplement 0");
  objects.WriteLine(">>");
  objects.WriteLine("endobj");

  int descendant = objects.StartNewObject();
  objects.WriteLine("<<");
  objects.WriteLine("/Type /Font");
  objects.WriteLine("/Subtype /CIDFontType2");
  objects.WriteLine("/BaseFont " + pdfName);
  // With an identity map each CID is the glyph id written by Hex4, so the subset must keep the
  // original glyph ids.
  objects.WriteLine("/CIDToGIDMap /Identity");
  objects.WriteLine("/CIDSystemInfo " + PdfRef(systemInfo));
  objects.WriteLine("/FontDescriptor " + PdfRef(descriptor));
  // Each glyph gets its own "id [width]" entry; marks recorded as -1 are written as 0.
  std::string widths = "/W [ ";
  for (size_t i = 0; i < FUsedGlyphs.size(); ++i)
    widths += std::to_string(FUsedGlyphs[i]) + " [" + std::to_string(std::max(0, FUsedWidths[i])) + "] ";
  objects.WriteLine(widths + "]");
  objects.WriteLine(">>");
  objects.WriteLine("endobj");

  // The Type0 font goes last, under the object number the document reserved, and points to the
  // objects written above.
  objects.StartObject(reference);
  objects.WriteLine("<<");
  objects.WriteLine("/Type /Font");
  objects.WriteLine("/Subtype /Type0");
  objects.WriteLine("/BaseFont " + pdfName);
  objects.WriteLine("/Encoding /Identity-H");
  objects.WriteLine("/DescendantFonts [" + PdfRef(descendant) + "]");
  objects.WriteLine("/ToUnicode " + PdfRef(toUnicode));
  objects.WriteLine(">>");
  objects.WriteLine("endobj");
}
