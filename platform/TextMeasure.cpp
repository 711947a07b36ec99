#include "platform/TextMeasure.h"

#include "platform/Font.h"
#include "platform/TextShaper.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Extents are 32-bit, as the platform's text calls give them; a line of
// absurd font size and length stops at the largest one instead of wrapping.
int32_t Saturated(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Text of scripts that join or combine letters is measured as shaped, as it
// is drawn: each run of one direction, script and face is shaped, and every
// glyph's advance is counted at the first character of its cluster.
int32_t ShapedExtents(const TFont& font, std::u16string_view text, int32_t* extents) {
  std::vector<int32_t> advance(text.size(), 0);
  const int32_t overhang = font.TextMetrics().Overhang;
  for (const TTextRun& r : ItemizeText(text, false)) {
    std::u16string_view part = text.substr(r.Start, r.Length);
    for (const TFaceRun& f : SplitByFace(font, part))
      for (const TShapedGlyph& g : ShapeRun(font, *f.Face, part.substr(f.Start, f.Length), r.Rtl())) {
        size_t at = r.Start + f.Start + g.Cluster;
        if (at < advance.size()) advance[at] += g.XAdvance + (g.XAdvance ? overhang : 0);
      }
  }
  int64_t total = 0;
  for (size_t u = 0; u < text.size(); ++u) extents[u] = Saturated(total += advance[u]);
  return Saturated(total);
}

}  // namespace

int32_t TextPartialExtents(const TFont& font, std::u16string_view text, int32_t* extents) {
  if (NeedsShaping(text)) return ShapedExtents(font, text, extents);
  // Characters go to the face in chunks, so a long line takes few locks and
  // no allocation.
  constexpr size_t Chunk = 256;
  char32_t chars[Chunk];
  size_t units[Chunk];  // UTF-16 units of each character (1 or 2)
  TFontFace::TGlyph glyphs[Chunk];
  int64_t total = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t n = 0;
    size_t start = i;
    while (n < Chunk && i < text.size()) {
      char32_t c = text[i];
      size_t len = 1;
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
          text[i + 1] < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        len = 2;
      }
      chars[n] = c;
      units[n++] = len;
      i += len;
    }
    font.Glyphs(chars, n, glyphs);
    size_t pos = start;
    for (size_t k = 0; k < n; ++k) {
      total += font.Advance(glyphs[k]);
      for (size_t u = 0; u < units[k]; ++u) extents[pos++] = Saturated(total);
    }
  }
  return Saturated(total);
}

int32_t TextPartialExtents(const TFont& font, std::u16string_view text,
                           std::vector<int32_t>& extents) {
  extents.resize(text.size());
  return TextPartialExtents(font, text, extents.data());
}

TTextSize TextExtent(const TFont& font, std::u16string_view text) {
  std::vector<int32_t> extents;
  return TTextSize{TextPartialExtents(font, text, extents), font.TextMetrics().Height};
}
