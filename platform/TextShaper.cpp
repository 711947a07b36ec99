/*
 * Turns UTF-16 text into positioned glyphs, using FriBidi for direction and HarfBuzz for shaping.
 * BidiLevels gives each UTF-16 unit an embedding level, ItemizeText cuts the text into runs of one
 * level and one script, VisualOrder gives the display order of those runs, and SplitByFace divides
 * a run by the face that has its characters. ShapeLine chains these steps, shaping each piece with
 * ShapeRun and rebasing glyph clusters onto indices of the whole text.
 */
#include "platform/TextShaper.h"

#include <fribidi.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>

#include "platform/Font.h"
#include "platform/FontFace.h"

namespace {

// UTF-16 to code points, with the UTF-16 index of each.
void Decode(std::u16string_view text, std::vector<FriBidiChar>& chars, std::vector<size_t>& at) {
  // at[k] is the UTF-16 index where code point k starts; an unpaired surrogate passes through as
  // its own value.
  chars.clear();
  at.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    at.push_back(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // Standard UTF-16 pairing: U+D83D U+DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    chars.push_back(c);
  }
}

// Used when a face has no glyph classes: non-spacing and enclosing marks by Unicode category count
// as marks.
bool IsMarkCategory(hb_codepoint_t c) {
  auto cat = hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
  return cat == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
         cat == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

char32_t CharAt(std::u16string_view text, size_t i) {
  char32_t c = text[i];
  if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
      text[i + 1] < 0xE000)
    c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
  return c;
}

}  // namespace

std::vector<TShapedGlyph> ShapeRun(const TFont& font, std::u16string_view text, bool rtl,
                                   bool ligatures) {
  return ShapeRun(font, font.Face(), text, rtl, ligatures);
}

std::vector<TShapedGlyph> ShapeRun(const TFont& font, const TFontFace& fontFace, std::u16string_view text,
                                   bool rtl, bool ligatures) {
  std::vector<TShapedGlyph> glyphs;
  if (text.empty()) return glyphs;
  hb_font_t* hbFont = fontFace.HarfBuzzFont();
  const int32_t upem = fontFace.UnitsPerEm();
  // One buffer per thread, emptied for each run: creating one costs more
  // than shaping a short cell text.
  struct TBuffer {
    hb_buffer_t* B = hb_buffer_create();
    ~TBuffer() { hb_buffer_destroy(B); }
  };
  // thread_local gives each thread its own buffer, so threads shaping at once never share one; it
  // is destroyed when its thread ends.
  thread_local TBuffer holder;
  hb_buffer_t* buf = holder.B;
  hb_buffer_clear_contents(buf);
  // Monotone character clusters keep each glyph's cluster at a UTF-16 index of text, which callers
  // use to find the character and to add run offsets.
  hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(text.data()),
                      static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  // Script and language are guessed from the content, after the direction has been set explicitly.
  hb_buffer_guess_segment_properties(buf);
  hb_feature_t off[2] = {{HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
                         {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END}};
  // Without ligatures the liga and clig features are switched off for the whole buffer; with them
  // HarfBuzz's defaults apply.
  hb_shape(hbFont, buf, ligatures ? nullptr : off, ligatures ? 0 : 2);

  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  hb_face_t* face = hb_font_get_face(hbFont);
  bool classes = hb_ot_layout_has_glyph_classes(face);
  glyphs.resize(n);
  for (unsigned i = 0; i < n; ++i) {
    TShapedGlyph& g = glyphs[i];
    g.Glyph = info[i].codepoint;
    g.Cluster = info[i].cluster;
    // Advances and offsets come in font units and are scaled to pixels with the face's units per
    // em.
    g.XAdvance = font.ToPixels(pos[i].x_advance, upem);
    g.YAdvance = font.ToPixels(pos[i].y_advance, upem);
    g.XOffset = font.ToPixels(pos[i].x_offset, upem);
    g.YOffset = font.ToPixels(pos[i].y_offset, upem);
    g.Face = &fontFace;
    // A mark comes from the face's glyph class table when it has one, otherwise from the Unicode
    // category of the character at the glyph's cluster.
    g.Mark = classes ? hb_ot_layout_get_glyph_class(face, g.Glyph) == HB_OT_LAYOUT_GLYPH_CLASS_MARK
                     : IsMarkCategory(CharAt(text, g.Cluster));
  }
  hb_buffer_clear_contents(buf);
  return glyphs;
}

std::vector<uint8_t> BidiLevels(std::u16string_view text, bool baseRtl) {
  // Below U+0590 there are no right-to-left letters, Arabic digits or
  // directional controls: a left-to-right paragraph of such text stays at
  // level 0 everywhere, which most report text is.
  if (!baseRtl && std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x0590; }))
    return std::vector<uint8_t>(text.size(), 0);
  std::vector<FriBidiChar> chars;
  std::vector<size_t> at;
  Decode(text, chars, at);
  // Every unit starts at the base level, which is also the result when FriBidi fails.
  std::vector<uint8_t> result(text.size(), baseRtl ? 1 : 0);
  if (chars.empty()) return result;
  auto len = static_cast<FriBidiStrIndex>(chars.size());
  std::vector<FriBidiCharType> types(chars.size());
  std::vector<FriBidiBracketType> brackets(chars.size());
  std::vector<FriBidiLevel> levels(chars.size());
  fribidi_get_bidi_types(chars.data(), len, types.data());
  fribidi_get_bracket_types(chars.data(), len, types.data(), brackets.data());
  FriBidiParType dir = baseRtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &dir,
                                           levels.data()))
    return result;
  // Only for the line rule (trailing white space back to the base level);
  // the order itself comes from VisualOrder.
  if (!fribidi_reorder_line(0, types.data(), len, 0, dir, levels.data(), nullptr, nullptr))
    return result;
  // Levels are per code point; each is copied to all UTF-16 units of its character, so both halves
  // of a surrogate pair share it.
  for (size_t k = 0; k < chars.size(); ++k) {
    size_t end = k + 1 < chars.size() ? at[k + 1] : text.size();
    for (size_t u = at[k]; u < end; ++u) result[u] = static_cast<uint8_t>(levels[k]);
  }
  return result;
}

std::vector<TTextRun> ItemizeText(std::u16string_view text, bool baseRtl) {
  std::vector<TTextRun> runs;
  std::vector<uint8_t> levels = BidiLevels(text, baseRtl);
  hb_unicode_funcs_t* ufuncs = hb_unicode_funcs_get_default();
  hb_script_t runScript = HB_SCRIPT_COMMON;
  for (size_t i = 0; i < text.size();) {
    char32_t c = CharAt(text, i);
    size_t len = c > 0xFFFF ? 2 : 1;
    hb_script_t script = hb_unicode_script(ufuncs, c);
    bool neutral = script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED ||
                   script == HB_SCRIPT_UNKNOWN;
    // A run breaks at a level change, or at a letter of another script once the run has a script.
    // Example: "ab" followed by a Greek letter at the same level gives two runs, while a leading
    // space or digit takes the script of the letter after it.
    bool split = runs.empty() || levels[i] != runs.back().Level ||
                 (!neutral && runScript != HB_SCRIPT_COMMON && script != runScript);
    if (split) {
      runs.push_back(TTextRun{i, 0, levels[i]});
      runScript = HB_SCRIPT_COMMON;
    }
    // Neutral characters (spaces, digits, punctuation) join the script around them.
    if (!neutral) runScript = script;
    runs.back().Length += len;
    i += len;
  }
  return runs;
}

// For each level from the highest down to the lowest odd one, every maximal stretch at or above
// that level is reversed. Example: levels {0,1,1,2} reverse only the last item at level 2, then
// items 1 to 3 at level 1, giving {0,3,2,1}. With no odd level, lowestOdd stays 255 and nothing is
// reversed.
std::vector<size_t> VisualOrder(std::span<const uint8_t> levels) {
  std::vector<size_t> order(levels.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (levels.empty()) return order;
  uint8_t highest = *std::max_element(levels.begin(), levels.end());
  uint8_t lowestOdd = 255;
  for (uint8_t l : levels)
    if (l & 1) lowestOdd = std::min(lowestOdd, l);
  for (int level = highest; level >= lowestOdd && level > 0; --level) {
    for (size_t i = 0; i < levels.size();) {
      if (levels[order[i]] < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < levels.size() && levels[order[j]] >= level) ++j;
      std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                   order.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
  return order;
}

bool NeedsShaping(std::u16string_view text) {
  // Tests single UTF-16 units against fixed ranges; no surrogate unit falls in them, so characters
  // beyond the first plane never make this true.
  for (char16_t c : text)
    if ((c >= 0x0590 && c < 0x10A0) || (c >= 0x1780 && c < 0x1800) || (c >= 0xA800 && c < 0xAB00) ||
        (c >= 0xFB1D && c < 0xFF00))
      return true;
  return false;
}

std::vector<TFaceRun> SplitByFace(const TFont& font, std::u16string_view text) {
  std::vector<TFaceRun> runs;
  if (text.empty()) return runs;
  std::vector<FriBidiChar> chars;
  std::vector<size_t> at;
  Decode(text, chars, at);
  std::vector<char32_t> cs(chars.begin(), chars.end());
  std::vector<TFontFace::TGlyph> glyphs(cs.size());
  font.Glyphs(cs.data(), cs.size(), glyphs.data());
  hb_unicode_funcs_t* ufuncs = hb_unicode_funcs_get_default();
  for (size_t k = 0; k < cs.size(); ++k) {
    // A character no face has stays with the font's face (its missing glyph).
    const TFontFace* face = glyphs[k].Face ? glyphs[k].Face : &font.Face();
    // A combining mark is shaped with its base, which may compose with it
    // ("e" and the acute accent make the face's "é").
    bool mark = hb_unicode_script(ufuncs, cs[k]) == HB_SCRIPT_INHERITED;
    // A run breaks only where the face changes on a character that is not a mark; its length
    // reaches the start of the next character, so surrogate pairs stay whole.
    if (runs.empty() || (runs.back().Face != face && !mark)) runs.push_back(TFaceRun{at[k], 0, face});
    runs.back().Length = (k + 1 < cs.size() ? at[k + 1] : text.size()) - runs.back().Start;
  }
  return runs;
}

std::vector<TShapedGlyph> ShapeLine(const TFont& font, std::u16string_view text,
                                    bool baseRtl, bool ligatures, bool fallback) {
  std::vector<TShapedGlyph> glyphs;
  std::vector<TTextRun> runs = ItemizeText(text, baseRtl);
  std::vector<uint8_t> levels;
  for (const TTextRun& r : runs) levels.push_back(r.Level);
  // Runs are visited in display order, so the glyphs come out left to right.
  for (size_t index : VisualOrder(levels)) {
    const TTextRun& r = runs[index];
    std::u16string_view part = text.substr(r.Start, r.Length);
    std::vector<TFaceRun> faces;
    if (fallback) faces = SplitByFace(font, part);
    // Without fallback, or when one face covers the run, the whole run is shaped in one call.
    if (faces.size() <= 1) {
      for (TShapedGlyph g : ShapeRun(font, faces.empty() ? font.Face() : *faces[0].Face, part, r.Rtl(), ligatures)) {
        // Cluster is relative to the shaped part; adding the run start makes it an index into
        // text.
        g.Cluster += static_cast<uint32_t>(r.Start);
        glyphs.push_back(g);
      }
      continue;
    }
    // The parts of a right-to-left run follow each other from the right.
    if (r.Rtl()) std::reverse(faces.begin(), faces.end());
    for (const TFaceRun& f : faces)
      for (TShapedGlyph g : ShapeRun(font, *f.Face, part.substr(f.Start, f.Length), r.Rtl(), ligatures)) {
        g.Cluster += static_cast<uint32_t>(r.Start + f.Start);
        glyphs.push_back(g);
      }
  }
  return glyphs;
}
