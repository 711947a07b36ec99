/*
 * Builds a font at a size from a description. The first constructor finds and opens a face for the
 * description; the second takes a given face and fills the match from that face's own metrics.
 * Both end in Init, which sets the em scale before any ToPixels call and then derives the text
 * metrics from it.
 */
#include "platform/Font.h"

#include <algorithm>

namespace {
// a / b rounded half away from zero; b > 0.
int64_t DivRound(int64_t a, int64_t b) { return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b); }
}  // namespace

TFont::TFont(const TFontDesc& desc) : FDesc(desc) {
  FMatch = LocateFont(desc.FaceName, desc.Weight, desc.Italic, desc.CharSet);
  FFace = &TFontFace::Open(FMatch);
  Init();
}

TFont::TFont(const TFontDesc& desc, const TFontFace& face) : FDesc(desc), FFace(&face) {
  const TFontOutlineMetrics& o = face.Outline();
  FMatch.Requested = desc.FaceName;
  FMatch.Family = o.FamilyName;
  FMatch.File = face.File();
  FMatch.Index = face.FaceIndex();
  FMatch.Weight = o.WeightClass;
  FMatch.Italic = o.Italic;
  FMatch.TrueType = face.IsTrueType();
  Init();
}

void TFont::Init() {
  const TFontDesc& desc = FDesc;
  const TFontOutlineMetrics& o = FFace->Outline();
  int32_t weight = desc.Weight > 0 ? desc.Weight : FontWeightNormal;
  FSimBold = desc.IsBold() && o.WeightClass < 600;
  // Slant is simulated only when neither the face nor the located match is italic.
  FSimItalic = desc.Italic && !o.Italic && !FMatch.Italic;

  // A negative height is the em; a positive one the cell of usWinAscent +
  // usWinDescent, so the em is height * unitsPerEm / cell.
  int32_t cell = o.WinAscent + o.WinDescent;
  // Example: Height -16 gives an em of 16/1; Height 20 with a 2400-unit cell at 2048 units per em
  // gives 40960/2400, about 17.07 pixels.
  if (desc.Height < 0) {
    FEmNum = -static_cast<int64_t>(desc.Height);
    FEmDen = 1;
  } else if (desc.Height > 0 && cell > 0) {
    FEmNum = static_cast<int64_t>(desc.Height) * o.UnitsPerEm;
    FEmDen = cell;
  } else {
    // A zero cell takes the height itself as the em; a zero height takes 16.
    FEmNum = desc.Height > 0 ? desc.Height : 16;
    FEmDen = 1;
  }

  TFontTextMetrics& m = FMetrics;
  m.Ascent = ToPixels(o.WinAscent);
  m.Descent = ToPixels(o.WinDescent);
  m.Height = m.Ascent + m.Descent;
  m.InternalLeading = m.Height - static_cast<int32_t>(DivRound(FEmNum, FEmDen));
  m.ExternalLeading =
      ToPixels(std::max(0, o.LineGap - (cell - (o.Ascender - o.Descender))));
  m.AveCharWidth = ToPixels(o.AvgCharWidth);
  m.MaxCharWidth = ToPixels(o.MaxAdvance);
  m.Weight = FSimBold ? weight : o.WeightClass;
  // Simulated bold widens every glyph by a 24th of the em, at least a pixel.
  m.Overhang = FSimBold ? std::max<int32_t>(1, static_cast<int32_t>(DivRound(FEmNum, FEmDen * 24)))
                        : 0;
  m.Italic = desc.Italic;
  m.Underlined = desc.Underline;
  m.StruckOut = desc.StrikeOut;
  m.FixedPitch = o.FixedPitch;
  m.CharSet = o.Symbolic ? FontCharset::Symbol
              : desc.CharSet == FontCharset::Default ? FontCharset::Ansi
                                                      : desc.CharSet;
  m.FirstChar = o.FirstChar;
  m.LastChar = o.LastChar;
  m.DefaultChar = o.DefaultChar;
  m.BreakChar = o.BreakChar;
}

int32_t TFont::ToPixels(int64_t designUnits, int32_t unitsPerEm) const {
  // Example: 1854 units at an em of 16 and 2048 units per em gives (29664 + 1024) / 2048 = 14.
  return static_cast<int32_t>(DivRound(designUnits * FEmNum, FEmDen * unitsPerEm));
}
