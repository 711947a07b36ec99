/*
 * Turns a matrix style's alignment, frame lines, brush, paragraph gap, display format and font
 * into the numeric fields of a workbook XF. The free functions each map one attribute.
 * TqdxBiffStyles keeps one XF index per combination of style number, fill and reading order. While
 * building an XF it asks the workbook for colour, font and format indices, and the workbook
 * deduplicates the finished XF. Grow must widen the cache before GetXF receives a style number at
 * or beyond the count given at construction.
 */
#include "export/biff/qdxBIFFStyles.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "document/qdxFont.h"
#include "export/biff/qdxBIFF.h"
#include "export/qdxIEMStyle.h"
#include "platform/CodePage.h"
#include "platform/LocaleSettings.h"

namespace {

int Nearest(double v) { return static_cast<int>(std::nearbyint(v)); }

// Print-style patterns ("%2.2n"): the precision p, or false when the text
// between the first "." and the last character is not a number.
bool PatternPrecision(const std::string& s, int& p) {
  p = 0;
  const size_t dot = s.find('.');
  if (dot == std::string::npos) return true;
  // Takes the text strictly between the first "." and the last character. For "%2.2n" this is "2",
  // so p becomes 2.
  const std::string digits = s.substr(dot + 1, s.size() - 1 - (dot + 1));
  if (digits.empty() || digits.size() > 3) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  p = std::stoi(digits);
  return true;
}

}  // namespace

TqdxBiffAlignment qdxBiffAlignment(TqdxHAlign h, TqdxVAlign v, int32_t rotation) {
  TqdxBiffAlignment a;
  // Folds any angle, negative ones included, into 0 to 359. For example, -270 and 450 both become
  // 90.
  const int r360 = ((rotation % 360) + 360) % 360;
  // At 90 and 270 degrees the text runs vertically, so the vertical alignment picks the horizontal
  // field and the horizontal alignment picks the vertical field. The mapping is mirrored between
  // the two angles.
  if (r360 == 90) {
    a.Horizontal = v == vaTop ? 1 : v == vaBottom ? 3 : 2;
    a.Vertical = h == haLeft ? 2 : h == haRight ? 0 : h == haCenter ? 1 : 3;
  } else if (r360 == 270) {
    a.Horizontal = v == vaTop ? 3 : v == vaBottom ? 1 : 2;
    a.Vertical = h == haLeft ? 0 : h == haRight ? 2 : h == haCenter ? 1 : 3;
  } else {
    a.Horizontal = h == haLeft ? 1 : h == haRight ? 3 : h == haCenter ? 2 : 5;
    a.Vertical = v == vaTop ? 0 : v == vaBottom ? 2 : 1;
  }
  // Angles over 180 count as negative. A clockwise angle is stored as 90 plus its size, so 330
  // becomes -30 and is stored as 120. Anything beyond ±90 stores 0.
  const int r = r360 > 180 ? r360 - 360 : r360;
  if (r >= 1 && r <= 90) a.Rotation = static_cast<uint8_t>(r);
  else if (r >= -90 && r <= -1) a.Rotation = static_cast<uint8_t>(90 - r);
  else a.Rotation = 0;
  return a;
}

uint8_t qdxBiffBorderStyle(TqdxFrameStyle style, double w) {
  // A width of about zero means no line. For solid lines, thinner than 1.5 gives 1, thinner than
  // 2.5 gives 2, and anything wider gives 5.
  if (w <= 0.000001) return 0;
  switch (style) {
    case fsSolid: return w < 1.5 ? 1 : w < 2.5 ? 2 : 5;
    case fsDash: return w < 1.5 ? 3 : 8;
    case fsDot: return 4;
    case fsDashDot: return w < 1.5 ? 9 : 10;
    case fsDashDotDot: return w < 1.5 ? 11 : 12;
    case fsDouble: return 6;
    case fsAltDot: return 7;
    case fsSquare: return 1;
  }
  return 1;
}

uint8_t qdxBiffFillPattern(TqdxBrushStyle style) {
  switch (style) {
    case bsHorizontal: return 11;
    case bsVertical: return 12;
    case bsFDiagonal: return 13;
    case bsBDiagonal: return 14;
    case bsCross: return 15;
    case bsDiagCross: return 16;
    default: return 1;
  }
}

uint8_t qdxBiffIndent(double paragraphGap, int32_t spaceWidth) {
  if (paragraphGap <= 1 || spaceWidth <= 0) return 0;
  // The gap is divided by 25.4 and multiplied by 96, then divided by one space width. For example,
  // a gap of 10 with spaceWidth 8 gives 37.8 / 8 = 4.72, which rounds to 5. The !(units > 0) check
  // also catches NaN.
  const double units = paragraphGap / 25.4 * 96 / spaceWidth;
  if (!(units > 0)) return 0;
  return static_cast<uint8_t>(std::min(Nearest(std::min(units, 1000.0)), 7));
}

TqdxBiffNumberFormat qdxBiffNumberFormat(const TqdxFormat& format) {
  const std::string& s = format.FormatStr;
  TqdxBiffNumberFormat f;
  if (s.empty()) {
    // Without a format string, numeric kinds get built-in format 2, date-time kinds get 22, and
    // all others get 0.
    f.BuiltIn = format.Kind == fkNumeric ? 2 : format.Kind == fkDateTime ? 22 : 0;
    return f;
  }
  if (s[0] != '%') {
    std::string t;
    for (char c : s) {
      // A format that does not start with "%" keeps each "%" literal by putting a backslash before
      // it.
      if (c == '%') t += '\\';
      t += c;
    }
    f.Text = Utf8ToUtf16(t);
    return f;
  }
  int p = 0;
  std::string text;
  if (s.size() >= 2 && PatternPrecision(s, p)) {
    // The precision sets how many zeros follow the decimal point. For "%2.2n", p is 2, zeros is
    // "0.00" and the format becomes "#,##0.00".
    const std::string zeros = p > 0 ? "0." + std::string(static_cast<size_t>(p), '0') : "0";
    switch (s.back()) {
      case 'd': text = "#." + std::string(static_cast<size_t>(p), '#'); break;
      case 'f': text = zeros; break;
      case 'g': f.BuiltIn = 0; return f;
      case 'n': text = "#,##" + zeros; break;
      case 'm': {
        const TLocaleSettings& loc = SystemLocale();
        const std::string n = "#,##" + zeros, c = loc.CurrencyString;
        switch (loc.CurrencyFormat) {
          case 1: text = n + c; break;
          case 2: text = c + " " + n; break;
          case 3: text = n + " " + c; break;
          default: text = c + n; break;
        }
        break;
      }
      default: break;
    }
  }
  // A pattern whose precision is not a number, or whose last letter is not handled, is kept as its
  // own text.
  f.Text = Utf8ToUtf16(text.empty() ? s : text);
  return f;
}

TBiffFont qdxBiffFont(const TqdxFont& font, int script) {
  TBiffFont f;
  // Converts the pixel height to twentieths of a point. For example, a height of -16 at 96 pixels
  // per inch gives 240, clamped to 0 to 0x7FFF.
  const long twips = std::lround(-static_cast<double>(font.GetHeight()) * 1440.0 / TqdxFont::PixelsPerInch);
  f.Height = static_cast<uint16_t>(std::clamp<long>(twips, 0, 0x7FFF));
  // Bit 0 repeats the weight for readers that look at it instead.
  f.Options = static_cast<uint16_t>((font.HasStyle(fsBold) ? 0x0001 : 0) |
                                    (font.HasStyle(fsItalic) ? TBiffFont::Italic : 0) |
                                    (font.HasStyle(fsStrikeOut) ? TBiffFont::StrikeOut : 0));
  // Script 1 maps to escapement 2 and script 2 maps to 1.
  f.Escapement = script == 1 ? 2 : script == 2 ? 1 : 0;
  f.Weight = font.HasStyle(fsBold) ? 700 : 400;
  f.Underline = font.HasStyle(fsUnderline) ? 1 : 0;
  f.Family = font.GetPitch() == fpFixed ? 3 : 0;
  f.Charset = font.GetCharset();
  f.Name = Utf8ToUtf16(font.GetName());
  return f;
}

// Each style number owns four cache slots, all starting at -1 (not yet built). A negative
// styleCount counts as 0.
TqdxBiffStyles::TqdxBiffStyles(TBiffWorkbook& workbook, int32_t styleCount, int32_t spaceWidth)
    : FWorkbook(workbook), FSlots(static_cast<size_t>(std::max(styleCount, 0)) * 4, -1),
      FStyleCount(std::max(styleCount, 0)), FSpaceWidth(spaceWidth) {}

void TqdxBiffStyles::Grow(int32_t styleCount) {
  if (styleCount <= FStyleCount) return;
  FStyleCount = styleCount;
  FSlots.resize(static_cast<size_t>(styleCount) * 4, -1);
}

int TqdxBiffStyles::GetXF(int s, const TqdxIEMStyle* style, bool fill, bool rightToLeft) {
  if (s < 0 || s >= FStyleCount) throw std::out_of_range("StyleIndex is out of bounds");
  // The slot is s*4 + fill + 2*rightToLeft. For example, style 3 with fill and right-to-left uses
  // slot 15.
  int32_t& slot = FSlots[static_cast<size_t>(s) * 4 + (fill ? 1 : 0) + (rightToLeft ? 2 : 0)];
  // Only the first request for a combination builds an XF. Later requests reuse the cached index
  // even if a different style pointer is passed.
  if (slot < 0) slot = CreateXF(style, fill, rightToLeft);
  return slot;
}

int TqdxBiffStyles::CreateXF(const TqdxIEMStyle* style, bool fill, bool rightToLeft) {
  if (style == nullptr) return BiffDefaultXF;
  TBiffXF xf;
  xf.Parent = 0;
  xf.UsedAttributes = 63;
  const TqdxBiffAlignment a = qdxBiffAlignment(style->HAlign, style->VAlign, style->Rotation);
  xf.HAlign = a.Horizontal;
  xf.VAlign = a.Vertical;
  xf.Rotation = a.Rotation;
  xf.ReadingOrder = rightToLeft ? 2 : 1;
  xf.Wrap = style->WordWrap;
  // Only left-aligned text gets an indent.
  if (style->HAlign == haLeft) xf.Indent = qdxBiffIndent(style->ParagraphGap, FSpaceWidth);
  // Sides the style lacks keep the TBiffXF defaults, and their colour is never added to the
  // palette.
  auto border = [&](TqdxFrameType side, const TqdxFrameLine& line, uint8_t& kind, uint8_t& color) {
    if (!style->HasSide(side)) return;
    color = static_cast<uint8_t>(FWorkbook.AddColor(line.Color));
    kind = qdxBiffBorderStyle(line.Style, line.Width);
  };
  border(ftLeft, style->LeftLine, xf.BorderLeft, xf.BorderLeftColor);
  border(ftTop, style->TopLine, xf.BorderTop, xf.BorderTopColor);
  border(ftRight, style->RightLine, xf.BorderRight, xf.BorderRightColor);
  border(ftBottom, style->BottomLine, xf.BorderBottom, xf.BorderBottomColor);
  if (fill && style->Color != clNone) {
    xf.Pattern = qdxBiffFillPattern(style->BrushStyle);
    // A solid fill puts the style colour in the pattern colour with background 65. A hatch puts
    // the style colour in the background and draws the hatch in colour 0.
    if (xf.Pattern == 1) {
      xf.PatternColor = static_cast<uint8_t>(FWorkbook.AddColor(style->Color));
      xf.PatternBgColor = 65;
    } else {
      xf.PatternBgColor = static_cast<uint8_t>(FWorkbook.AddColor(style->Color));
      xf.PatternColor = static_cast<uint8_t>(FWorkbook.AddColor(0));
    }
  } else {
    xf.Pattern = 0;
    xf.PatternBgColor = static_cast<uint8_t>(FWorkbook.AddColor(style->Color));
    xf.PatternColor = static_cast<uint8_t>(FWorkbook.AddColor(0));
  }
  xf.Format = static_cast<uint16_t>(FormatIndex(style->DisplayFormat));
  xf.Font = static_cast<uint16_t>(FontIndex(&style->Font, 0));
  // AddXF returns an existing identical XF if there is one, so equal styles share an index.
  return FWorkbook.AddXF(xf);
}

int TqdxBiffStyles::FormatIndex(const TqdxFormat& format) {
  const TqdxBiffNumberFormat f = qdxBiffNumberFormat(format);
  if (f.BuiltIn >= 0) return f.BuiltIn;
  // Custom formats get a workbook-assigned number; passing -1 lets AddFormat choose it.
  return FWorkbook.AddFormat(f.Text, -1);
}

int TqdxBiffStyles::FontIndex(const TqdxFont* font, int script) {
  if (font == nullptr) return 0;
  TBiffFont f = qdxBiffFont(*font, script);
  f.Color = static_cast<uint16_t>(FWorkbook.AddColor(font->GetColor()));
  return FWorkbook.AddFont(f);
}
