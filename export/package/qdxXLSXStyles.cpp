/*
 * Builds the workbook's style tables from matrix styles and writes them as the styles part.
 * CellFormat is the entry point: it converts a style into a number-format id, a font, a fill, a
 * border and an alignment, adds each to its de-duplicated list and returns the cell format's
 * index. Fixed defaults seeded by the constructor occupy the first entries of each list, so index
 * 0 always means the default format, font, fill and border. Colours for fills go through an
 * indexed palette limited to MaxPalette entries, and Write emits all lists in schema order
 * followed by the palette.
 */
#include "export/package/qdxXLSXStyles.h"

#include <cstdio>

#include "export/qdxIEMStyle.h"

namespace {
constexpr int FirstCustomNumberFormat = 166;

// Reads the digits between the first '.' and the last character: "%2.2f" gives "2", so ".00"; with
// nothing after the dot, non-digit characters or zero decimals the result is empty.
std::string Decimals(const std::string& f) {
  size_t dot = f.find('.');
  if (dot == std::string::npos || f.size() < dot + 2) return {};
  std::string digits = f.substr(dot + 1, f.size() - dot - 2);
  int d = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return {};
    d = d * 10 + (c - '0');
    // Reading stops once the value passes 30, so a single further digit is already included.
    if (d > 30) break;  // more decimals than a spreadsheet shows
  }
  return d > 0 ? "." + std::string(static_cast<size_t>(d), '0') : std::string();
}

const char* SideStyle(const TqdxFrameLine& line) {
  switch (line.Style) {
    // Solid lines map by width: below 1.5 "thin", below 2.5 "medium", otherwise "thick", so a
    // width of 2 gives "medium".
    case fsSolid: return line.Width < 1.5 ? "thin" : line.Width < 2.5 ? "medium" : "thick";
    case fsDash: return "dashed";
    case fsDot: return "dotted";
    case fsDashDot: return "dashDot";
    case fsDashDotDot: return "dashDotDot";
    case fsDouble: return "double";
    // The alternating dot has no equal here and is written as dash-dot; unknown styles fall back
    // to "thin".
    case fsAltDot: return "dashDot";
    default: return "thin";
  }
}

// Sums the XOR of each byte pair, a bitwise rather than arithmetic distance: 0xFF against 0xFE
// gives 1, but 0x80 against 0x7F gives 255.
uint32_t ByteDistance(uint32_t a, uint32_t b) {
  uint32_t x = a ^ b;
  return (x & 0xFF) + ((x >> 8) & 0xFF) + ((x >> 16) & 0xFF) + ((x >> 24) & 0xFF);
}
}  // namespace

std::string qdxXLSXNumberFormatCode(const std::string& f) {
  if (f.empty()) return {};
  if (f.find('%') == std::string::npos) {
    // A format with an exponent is passed through unchanged.
    if (f.find_first_of("Ee") != std::string::npos) return f;
    if (f.find_first_of("#0") != std::string::npos) {
      std::string code;
      // Only picture characters are kept, so "$#,##0.00" becomes "#,##0.00".
      for (char c : f)
        if (c == ' ' || c == '#' || c == ',' || c == '.' || c == '0') code += c;
      return code;
    }
    return "#,##0.00";
  }
  // A printf-style format is judged by its last character: "%2.2f" gives "0.00", while "%g"
  // without decimals gives empty and so no custom format.
  switch (f.back()) {
    case 'f': return "0" + Decimals(f);
    case 'g': return Decimals(f);
    case 'm': return "#,##0.00";
    case 'n': return "#,##0" + Decimals(f);
    default: return {};
  }
}

TqdxXLSXStyles::TqdxXLSXStyles() {
  // Entry 0 of cellStyleXfs and of cellXfs is the default that XfOf falls back to and that
  // xfId="0" refers to.
  FNumberFormats.Add("<numFmt numFmtId=\"5\" formatCode=\"#,##0&quot;R.&quot;;\\-#,##0&quot;R.&quot;\"/>");
  FCellStyleFormats.Add(
      "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"><alignment horizontal=\"left\" vertical=\"top\" "
      "wrapText=\"1\"/></xf>");
  FCellFormats.Add(
      "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"><alignment horizontal=\"left\" "
      "vertical=\"top\" wrapText=\"1\"/></xf>");
  for (TqdxColor c : {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF})
    PaletteIndex(c);  // black, white, blue, green, red, cyan, magenta, yellow (red in the low byte)
  // Fills 0 and 1 come first, so fill id 0 can stand for a transparent cell.
  FFills.Add("<fill><patternFill patternType=\"none\"/></fill>");
  FFills.Add("<fill><patternFill patternType=\"gray125\"/></fill>");
  FFonts.Add("<font><sz val=\"12\"/><color rgb=\"FF000000\"/><name val=\"Arial\"/></font>");
  FBorders.Add("<border><left/><right/><top/><bottom/></border>");
}

int TqdxXLSXStyles::PaletteIndex(TqdxColor color) {
  const uint32_t v = ColorToRGBValue(color);
  int best = -1;
  uint32_t bestDistance = 0;
  for (size_t i = 0; i < FPalette.size(); ++i) {
    uint32_t d = ByteDistance(FPalette[i], v);
    // Ties keep the earlier entry, since only a strictly smaller distance replaces the best.
    if (best < 0 || d < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = d;
    }
  }
  if (best >= 0 && bestDistance == 0) return best;
  // A full palette never grows; the nearest colour by byte distance is used instead.
  if (FPalette.size() >= MaxPalette) return best;
  FPalette.push_back(v);
  return static_cast<int>(FPalette.size()) - 1;
}

int TqdxXLSXStyles::NumberFormatId(const TqdxIEMStyle& style) {
  // Text cells get built-in format 49, the text format; non-numeric kinds and numeric formats with
  // no spreadsheet code get 0, General.
  if (style.DisplayFormat.Kind == fkText) return 49;
  if (style.DisplayFormat.Kind != fkNumeric) return 0;
  std::string code = qdxXLSXNumberFormatCode(style.DisplayFormat.FormatStr);
  if (code.empty()) return 0;
  auto found = FNumberFormatIds.find(code);
  if (found != FNumberFormatIds.end()) return found->second;
  // Custom ids are given in order of first use: the first new code gets 166, the next 167, and a
  // code met again reuses its id.
  const int id = FirstCustomNumberFormat + static_cast<int>(FNumberFormatIds.size());
  FNumberFormatIds.emplace(code, id);
  FNumberFormats.Add("<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + EscapeXMLUtf8(code) + "\"/>");
  return id;
}

std::string TqdxXLSXStyles::FontElement(const TqdxIEMStyle& style) const {
  const TqdxFont& f = style.Font;
  std::string s = "<font>";
  const TqdxFontStyles st = f.GetStyle();
  if (st & qdxBit(fsBold)) s += "<b/>";
  if (st & qdxBit(fsItalic)) s += "<i/>";
  if (st & qdxBit(fsUnderline)) s += "<u/>";
  if (st & qdxBit(fsStrikeOut)) s += "<strike/>";
  s += "<sz val=\"" + std::to_string(f.GetSize()) + "\"/><color rgb=\"" + ARGBText(f.GetColor()) + "\"/>";
  s += "<name val=\"" + EscapeXMLUtf8(f.GetName()) + "\"/>";
  s += "<charset val=\"" + std::to_string(style.ResolvedCharset) + "\"/></font>";
  return s;
}

std::string TqdxXLSXStyles::BorderElement(const TqdxIEMStyle& style) const {
  struct TSide {
    const char* Name;
    TqdxFrameType Type;
    const TqdxFrameLine& Line;
  };
  const TSide sides[] = {{"left", ftLeft, style.LeftLine},
                         {"right", ftRight, style.RightLine},
                         {"top", ftTop, style.TopLine},
                         {"bottom", ftBottom, style.BottomLine}};
  std::string s = "<border>";
  for (const TSide& side : sides) {
    // Sides the style lacks are written as empty elements, keeping the left, right, top, bottom
    // order.
    if (!style.HasSide(side.Type)) {
      s += "<" + std::string(side.Name) + "/>";
      continue;
    }
    s += "<" + std::string(side.Name) + " style=\"" + SideStyle(side.Line) + "\"><color rgb=\"" +
         ARGBText(side.Line.Color) + "\"/></" + side.Name + ">";
  }
  return s + "</border>";
}

std::string TqdxXLSXStyles::FillElement(const TqdxIEMStyle& style) {
  // A transparent cell has no fill; any colour, black included, is a solid
  // fill of that colour.
  if (style.Color == clNone) return {};
  return "<fill><patternFill patternType=\"solid\"><fgColor indexed=\"" + std::to_string(PaletteIndex(style.Color)) +
         "\"/></patternFill></fill>";
}

int TqdxXLSXStyles::CellFormat(const TqdxIEMStyle& style) {
  const int numFmt = NumberFormatId(style);
  // Each part is added to its own list, so equal fonts, fills and borders share one index.
  const int font = FFonts.Add(FontElement(style));
  const std::string fill = FillElement(style);
  const int fillId = fill.empty() ? 0 : FFills.Add(fill);
  const int border = FBorders.Add(BorderElement(style));

  const int rot = style.Rotation;
  const bool turned = rot == 90 || rot == 270;
  const char* h;
  const char* v;
  // For text turned by 90 or 270 degrees the axes swap: the style's vertical alignment decides the
  // horizontal one and the other way round, with the side depending on the direction.
  if (turned) {
    h = style.VAlign == vaBottom ? (rot == 90 ? "right" : "left")
        : style.VAlign == vaCenter ? "center"
                                   : (rot == 90 ? "left" : "right");
    v = style.HAlign == haRight ? (rot == 90 ? "top" : "bottom")
        : style.HAlign == haCenter ? "center"
                                   : (rot == 90 ? "bottom" : "top");
  } else {
    h = style.HAlign == haRight ? "right" : style.HAlign == haCenter ? "center" : "left";
    v = style.VAlign == vaBottom ? "bottom" : style.VAlign == vaCenter ? "center" : "top";
  }
  std::string rotation;
  // 1 to 90 degrees are written as-is, 91 to 269 become 0, and 270 to 359 become 450 minus the
  // angle, so 300 gives 150 and 270 gives 180; 0 and other values write no rotation.
  if (rot >= 1 && rot <= 90)
    rotation = " textRotation=\"" + std::to_string(rot) + "\" ";
  else if (rot >= 91 && rot <= 269)
    rotation = " textRotation=\"0\" ";
  else if (rot >= 270 && rot <= 359)
    rotation = " textRotation=\"" + std::to_string(450 - rot) + "\" ";

  char head[256];
  std::snprintf(head, sizeof head,
                "<xf numFmtId=\"%d\" fontId=\"%d\" fillId=\"%d\" borderId=\"%d\" xfId=\"0\" applyNumberFormat=\"%d\" "
                "applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\" applyAlignment=\"1\" applyProtection=\"1\">",
                numFmt, font, fillId, border, numFmt != 0 ? 1 : 0);
  std::string xf = head;
  xf += "<alignment horizontal=\"" + std::string(h) + "\" vertical=\"" + v + "\" wrapText=\"" +
        (style.WordWrap ? "1" : "0") + "\"" + rotation + " readingOrder=\"1\"/></xf>";
  // An equal cell format reuses the index of the first one added.
  return FCellFormats.Add(std::move(xf));
}

void TqdxXLSXStyles::Write(TqdxWriter& w) const {
  w.Write("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
  w.Write("<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">");
  // The lists are written in the order the styles schema requires, with the palette last inside
  // colors.
  w.WriteList("numFmts", FNumberFormats);
  w.WriteList("fonts", FFonts);
  w.WriteList("fills", FFills);
  w.WriteList("borders", FBorders);
  w.WriteList("cellStyleXfs", FCellStyleFormats);
  w.WriteList("cellXfs", FCellFormats);
  w.Write(
      "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles><dxfs "
      "count=\"0\"/><tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" "
      "defaultPivotStyle=\"PivotStyleLight16\"/><colors><indexedColors>");
  for (uint32_t c : FPalette) {
    char buf[40];
    // Each palette entry is written as an opaque RGB colour with an FF alpha byte in front.
    std::snprintf(buf, sizeof buf, "<rgbColor rgb=\"FF%06X\"/>", c);
    w.Write(buf);
  }
  w.Write("</indexedColors></colors></styleSheet>");
}
