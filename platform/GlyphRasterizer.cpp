#include "platform/GlyphRasterizer.h"

#include "platform/MissingCharacters.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BITMAP_H

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/Font.h"
#include "platform/TextShaper.h"

namespace {

// The slant of simulated italics: about 12 degrees, as faces drawn italic lean.
constexpr double ItalicShear = 0.2126;

FT_Fixed ToFixed(double v) { return static_cast<FT_Fixed>(std::lround(v * 65536.0)); }

// Where the run sits: the baseline origin and the unit vectors along the text
// and "down" from it, in device pixels (y grows downwards).
struct TFrame {
  double OX = 0, OY = 0;
  double DX = 1, DY = 0;  // along the text
  double NX = 0, NY = 1;  // from the baseline towards the descenders
  double X(double along, double down) const { return OX + DX * along + NX * down; }
  double Y(double along, double down) const { return OY + DY * along + NY * down; }
};

struct TClip {
  std::span<const TRect> Rects;
  TRect Bounds{};
};

void BlendPixel(uint8_t* p, TColor color, unsigned coverage) {
  if (coverage == 0) return;
  if (coverage >= 255) {
    p[0] = GetBValue(color);
    p[1] = GetGValue(color);
    p[2] = GetRValue(color);
    return;
  }
  auto mix = [coverage](uint8_t dst, uint8_t src) {
    int v = dst * 255 + (int(src) - int(dst)) * int(coverage);
    return uint8_t((v + 127) / 255);
  };
  p[0] = mix(p[0], GetBValue(color));
  p[1] = mix(p[1], GetGValue(color));
  p[2] = mix(p[2], GetRValue(color));
}

// Blends an 8-bit coverage bitmap whose top-left pixel lands on (left, top).
// Above this many pixels a glyph is rendered only where it shows.
constexpr int64_t MaxWholeGlyphPixels = int64_t(1) << 22;

void BlendCoverage(TBitmap& target, const TClip& clip, const FT_Bitmap& bm, int left, int top, TColor color) {
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.rows == 0 || bm.width == 0) return;
  const int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
  if (left >= clip.Bounds.Right || top >= clip.Bounds.Bottom || left + w <= clip.Bounds.Left ||
      top + h <= clip.Bounds.Top)
    return;
  const unsigned char* first = bm.pitch >= 0 ? bm.buffer : bm.buffer - static_cast<ptrdiff_t>(bm.pitch) * (h - 1);
  for (int r = 0; r < h; ++r) {
    const int y = top + r;
    if (y < clip.Bounds.Top || y >= clip.Bounds.Bottom) continue;
    const unsigned char* src = first + static_cast<ptrdiff_t>(bm.pitch) * r;
    uint8_t* row = target.ScanLine(y);
    for (const TRect& c : clip.Rects) {
      if (y < c.Top || y >= c.Bottom) continue;
      const int x0 = std::max(left, c.Left), x1 = std::min(left + w, c.Right);
      for (int x = x0; x < x1; ++x) BlendPixel(row + size_t(x) * 3, color, src[x - left]);
    }
  }
}

// A solid band along the run (underline, strike-out): from the origin over
// length, between down0 and down1 below the baseline; aliased like the lines
// of the canvas.
void FillBand(TBitmap& target, const TClip& clip, const TFrame& f, double length, double down0, double down1,
              TColor color) {
  std::vector<std::vector<TPointF>> quad{{{f.X(0, down0), f.Y(0, down0)},
                                          {f.X(length, down0), f.Y(length, down0)},
                                          {f.X(length, down1), f.Y(length, down1)},
                                          {f.X(0, down1), f.Y(0, down1)}}};
  std::vector<TSpan> spans;
  RasterizePolygons(quad, TFillRule::frWinding, clip.Bounds, spans);
  for (const TSpan& s : spans)
    for (const TRect& c : clip.Rects) {
      if (s.Y < c.Top || s.Y >= c.Bottom) continue;
      uint8_t* row = target.ScanLine(s.Y);
      for (int x = std::max(s.X0, c.Left); x < std::min(s.X1, c.Right); ++x) BlendPixel(row + size_t(x) * 3, color, 255);
    }
}

// Replaces the glyphs of a run, one per character in logical order, by the
// shaped glyphs in visual order. Every part of one direction and script
// keeps the width the layout measured for its characters and stands where
// the layout put it, in visual order; its shaped glyphs are drawn together
// inside it (from its right edge when right-to-left), so joined letters
// stay joined.
void ShapeInPlace(const TFont& font, const TGlyphRasterizer::TRun& run, const std::vector<size_t>& firstUnit,
                  const std::vector<size_t>& unitCount, std::vector<double>& pens, double total,
                  std::vector<TFontFace::TGlyph>& glyphs, std::vector<double>& rises) {
  const std::u16string_view text = run.Text;
  std::vector<double> unitPen(text.size() + 1, total);
  for (size_t i = 0; i < pens.size(); ++i)
    for (size_t k = 0; k < unitCount[i]; ++k) unitPen[firstUnit[i] + k] = pens[i];
  std::vector<TTextRun> parts = ItemizeText(text, run.Rtl);
  std::vector<uint8_t> levels;
  for (const TTextRun& r : parts) levels.push_back(r.Level);
  const int32_t overhang = font.TextMetrics().Overhang;
  std::vector<TFontFace::TGlyph> shapedGlyphs;
  std::vector<double> shapedPens, shapedRises;
  double x = 0;
  for (size_t index : VisualOrder(levels)) {
    const TTextRun& r = parts[index];
    const double width = unitPen[r.Start + r.Length] - unitPen[r.Start];
    std::u16string_view part = text.substr(r.Start, r.Length);
    std::vector<TFaceRun> faces = SplitByFace(font, part);
    if (r.Rtl()) std::reverse(faces.begin(), faces.end());
    std::vector<TShapedGlyph> shaped;
    for (const TFaceRun& f : faces) {
      std::vector<TShapedGlyph> g = ShapeRun(font, *f.Face, part.substr(f.Start, f.Length), r.Rtl());
      shaped.insert(shaped.end(), g.begin(), g.end());
    }
    double shapedWidth = 0;
    for (const TShapedGlyph& g : shaped) shapedWidth += g.XAdvance + (g.XAdvance ? overhang : 0);
    double pen = r.Rtl() ? x + width - shapedWidth : x;
    for (const TShapedGlyph& g : shaped) {
      shapedGlyphs.push_back(TFontFace::TGlyph{g.Face ? g.Face : &font.Face(), g.Glyph, 0});
      shapedPens.push_back(pen + g.XOffset);
      shapedRises.push_back(g.YOffset);
      pen += g.XAdvance + (g.XAdvance ? overhang : 0);
    }
    x += width;
  }
  glyphs = std::move(shapedGlyphs);
  pens = std::move(shapedPens);
  rises = std::move(shapedRises);
}

}  // namespace

void TFreeTypeGlyphRasterizer::DrawRun(TBitmap& target, std::span<const TRect> clipRects, const TRun& run) {
  if (!run.Font || run.Text.empty() || clipRects.empty() || target.PixelFormat() != TPixelFormat::pf24bit) return;
  const TFont& font = *run.Font;
  TClip clip{clipRects, clipRects.front()};
  for (const TRect& r : clipRects) {
    clip.Bounds.Left = std::min(clip.Bounds.Left, r.Left);
    clip.Bounds.Top = std::min(clip.Bounds.Top, r.Top);
    clip.Bounds.Right = std::max(clip.Bounds.Right, r.Right);
    clip.Bounds.Bottom = std::max(clip.Bounds.Bottom, r.Bottom);
  }

  // Glyphs and the pen position before each, in pixels along the text. A
  // surrogate pair is one glyph advancing by both its units' advances; units
  // beyond the given advances take the font's own.
  const size_t n = run.Text.size();
  std::vector<char32_t> chars;
  std::vector<size_t> firstUnit, unitCount;
  for (size_t i = 0; i < n; ++i) {
    char32_t c = run.Text[i];
    size_t units = 1;
    if (!run.GlyphIndices && c >= 0xD800 && c < 0xDC00 && i + 1 < n && run.Text[i + 1] >= 0xDC00 &&
        run.Text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (run.Text[i + 1] - 0xDC00);
      units = 2;
    }
    chars.push_back(c);
    firstUnit.push_back(i);
    unitCount.push_back(units);
    i += units - 1;
  }
  std::vector<TFontFace::TGlyph> glyphs(chars.size());
  if (run.GlyphIndices) {
    for (size_t i = 0; i < chars.size(); ++i)
      glyphs[i] = TFontFace::TGlyph{&font.Face(), chars[i], font.Face().GlyphAdvance(chars[i])};
  } else {
    font.Glyphs(chars.data(), chars.size(), glyphs.data());
  }
  std::vector<double> pens(glyphs.size());
  double pen = 0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    pens[i] = pen;
    if (firstUnit[i] + unitCount[i] <= run.Advances.size()) {
      for (size_t k = 0; k < unitCount[i]; ++k) pen += run.Advances[firstUnit[i] + k];
    } else if (glyphs[i].Face) {
      pen += font.Advance(glyphs[i]);
    }
  }
  const double total = pen;
  std::vector<double> rises(glyphs.size(), 0.0);  // shaped placement above the baseline
  if (!run.GlyphIndices && NeedsShaping(run.Text)) ShapeInPlace(font, run, firstUnit, unitCount, pens, total, glyphs, rises);

  const int escapement = run.Escapement != 0 ? run.Escapement : font.Desc().Escapement;
  const double angle = escapement / 10.0 * std::numbers::pi / 180.0;
  const double cosA = std::cos(angle), sinA = std::sin(angle);
  const TFontTextMetrics& tm = font.TextMetrics();
  TFrame f;
  f.DX = cosA;
  f.DY = -sinA;
  f.NX = sinA;
  f.NY = cosA;
  double down = run.VAlign == TTextVAlign::taTop ? tm.Ascent : run.VAlign == TTextVAlign::taBottom ? -tm.Descent : 0;
  double back = run.HAlign == TTextHAlign::taRight ? total : run.HAlign == TTextHAlign::taCenter ? total / 2 : 0;
  f.OX = run.X + f.NX * down - f.DX * back;
  f.OY = run.Y + f.NY * down - f.DY * back;

  // Outline transform in FreeType's y-up space: slant first, then turn.
  const double shear = font.SimulatedItalic() ? ItalicShear : 0;
  FT_Matrix m;
  m.xx = ToFixed(cosA);
  m.xy = ToFixed(cosA * shear - sinA);
  m.yx = ToFixed(sinA);
  m.yy = ToFixed(sinA * shear + cosA);
  const bool identity = shear == 0 && escapement % 3600 == 0;
  const double em = double(font.EmNumerator()) / double(font.EmDenominator());
  const FT_F26Dot6 size = std::max<FT_F26Dot6>(1, static_cast<FT_F26Dot6>(std::lround(em * 64)));
  const FT_Pos bold = font.SimulatedBold() ? FT_Pos(tm.Overhang) * 64 : 0;
  // A bold font whose characters come from a face made only in regular (many
  // CJK faces) is emboldened as a face without bold is, by a 24th of the em:
  // the same ink, no change to the advances the layout measured.
  const FT_Pos fallbackBold =
      bold == 0 && font.Desc().IsBold()
          ? std::max<FT_Pos>(1, static_cast<FT_Pos>(std::lround(em / 24))) * 64
          : 0;

  for (size_t i = 0; i < glyphs.size(); ++i) {
    const TFontFace::TGlyph& g = glyphs[i];
    if (!g.Face) continue;
    if (g.Id == 0 && !run.GlyphIndices) NoteMissingCharacter(font.Desc().FaceName, chars[i]);
    FT_Pos widen = bold;
    if (fallbackBold > 0 && g.Face != &font.Face() && g.Face->Outline().WeightClass < 600) widen = fallbackBold;
    const double px = f.X(pens[i], -rises[i]), py = f.Y(pens[i], -rises[i]);
    const double ix = std::floor(px), iy = std::floor(py);
    TFontFace::TAccess access(*g.Face);
    FT_Face face = access.Face();
    if (FT_Set_Char_Size(face, size, size, 72, 72) != 0) continue;
    if (FT_Load_Glyph(face, g.Id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) continue;
    if (widen > 0) {
      // Emboldening widens both sides; keep the left side bearing.
      FT_Outline_EmboldenXY(&slot->outline, widen, widen / 2);
      FT_Outline_Translate(&slot->outline, widen / 2, 0);
    }
    if (!identity) FT_Outline_Transform(&slot->outline, &m);
    // The sub-pixel part of the pen position moves the outline; the whole
    // part places the bitmap.
    FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(std::lround((px - ix) * 64)),
                         -static_cast<FT_Pos>(std::lround((py - iy) * 64)));
    // The glyph's pixels on the target, from its outline's control box.
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    const int64_t gl = int64_t(ix) + (box.xMin >> 6), gr = int64_t(ix) + ((box.xMax + 63) >> 6);
    const int64_t gt = int64_t(iy) - ((box.yMax + 63) >> 6), gb = int64_t(iy) - (box.yMin >> 6);
    const int64_t vl = std::max<int64_t>(gl, clip.Bounds.Left), vr = std::min<int64_t>(gr, clip.Bounds.Right);
    const int64_t vt = std::max<int64_t>(gt, clip.Bounds.Top), vb = std::min<int64_t>(gb, clip.Bounds.Bottom);
    if (vl >= vr || vt >= vb) continue;  // nothing of it shows
    if ((gr - gl) * (gb - gt) > MaxWholeGlyphPixels) {
      // A giant glyph (a hostile font size): only the part that shows is
      // rendered, into a bitmap of that size, instead of a bitmap of the
      // whole glyph that could take gigabytes and minutes.
      FT_Bitmap part;
      FT_Bitmap_Init(&part);
      part.width = unsigned(vr - vl);
      part.rows = unsigned(vb - vt);
      part.pitch = int(part.width);
      part.pixel_mode = FT_PIXEL_MODE_GRAY;
      part.num_grays = 256;
      std::vector<unsigned char> pixels(size_t(part.width) * part.rows, 0);
      part.buffer = pixels.data();
      FT_Outline_Translate(&slot->outline, -FT_Pos((vl - int64_t(ix)) * 64), FT_Pos((vb - int64_t(iy)) * 64));
      if (FT_Outline_Get_Bitmap(face->glyph->library, &slot->outline, &part) != 0) continue;
      BlendCoverage(target, clip, part, int(vl), int(vt), run.Color);
      continue;
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
    BlendCoverage(target, clip, slot->bitmap, static_cast<int>(ix) + slot->bitmap_left,
                  static_cast<int>(iy) - slot->bitmap_top, run.Color);
  }

  // Lines in the text colour over the whole run, at least a pixel thick.
  if (tm.Underlined) {
    const TFontOutlineMetrics& o = font.OutlineMetrics();
    double top = -font.ToPixels(o.UnderlinePosition);
    double thick = std::max(1, font.ToPixels(o.UnderlineThickness));
    if (top < 1) top = 1;  // never on the baseline itself
    FillBand(target, clip, f, total, top, top + thick, run.Color);
  }
  if (tm.StruckOut) {
    const TFontOutlineMetrics& o = font.OutlineMetrics();
    double top = -font.ToPixels(o.StrikeoutPosition);
    double thick = std::max(1, font.ToPixels(o.StrikeoutSize));
    FillBand(target, clip, f, total, top, top + thick, run.Color);
  }
}

TGlyphRasterizer& FreeTypeGlyphRasterizer() {
  static TFreeTypeGlyphRasterizer rasterizer;
  return rasterizer;
}
