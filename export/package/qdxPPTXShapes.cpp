/*
 * Turns report objects into PresentationML shape XML appended to one slide string. Pixel lengths
 * become rounded, clamped EMU, and object positions become boxes. A text object becomes a
 * rectangle holding one paragraph per text line, followed by a connector shape for each coloured
 * frame side. A drawn object becomes a picture element placed by its export bounds. Text boxes and
 * connectors share the caller's shapeCount: each shape increments it first, then takes the new
 * value for its name and that value plus one for its id. Numbers and colours are formatted in
 * stack buffers (TNum, THex) and joined by Put.
 */
#include "export/package/qdxPPTXShapes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "document/qdxHTMLTags.h"
#include "document/qdxMemoView.h"
#include "export/package/qdxOfficeOpen.h"
#include "platform/Bitmap.h"

namespace {

// The largest slide coordinate, in EMU.
constexpr double MaxCoordinate = 27273042316900.0;

// Allocating formatter for qdxPPTXPicture, whose operator+ chains need std::string rather than a
// view.
std::string Num(int64_t v) { return std::to_string(v); }

// A number as text without an allocation: shapes are written by the
// hundred thousand.
struct TNum {
  // 24 bytes hold any int64_t in decimal: at most 19 digits plus a minus sign.
  char B[24];
  size_t N;
  // to_chars cannot run out of room here, so its end pointer minus the buffer is the length; -42
  // gives "-42" with N 3.
  explicit TNum(int64_t v) : N(static_cast<size_t>(std::to_chars(B, B + sizeof B, v).ptr - B)) {}
  operator std::string_view() const { return {B, N}; }
};

// Six lower-case hexadecimal digits of a colour, without an allocation.
struct THex {
  char B[6];
  THex(TqdxColor color, bool lowBits) {
    uint32_t v = ColorToRGBValue(color) & 0xFFFFFF;
    // Sets bit 0 of each channel: black 000000 becomes 010101, while FFFFFF stays as it is.
    if (lowBits) v |= 0x010101;
    // Fills the digits from the right, four bits at a time, so 0x12AB34 gives "12ab34".
    for (int i = 5; i >= 0; --i, v >>= 4) B[i] = "0123456789abcdef"[v & 0xF];
  }
  operator std::string_view() const { return {B, sizeof B}; }
};

void Put(std::string& out, std::initializer_list<std::string_view> parts) {
  // All sizes are summed first, so one call reallocates at most once.
  size_t total = out.size();
  for (std::string_view p : parts) total += p.size();
  // Grows geometrically: a slide is built by appending to one string.
  if (total > out.capacity()) out.reserve(std::max(total, out.capacity() * 2));
  for (std::string_view p : parts) out.append(p);
}

// Calls line(text) for each line of a text split at CR LF, CR or LF.
template <class F>
void ForEachLine(std::string_view text, F line) {
  // "a\r\nb\n" gives "a", "b" and an empty last line; an empty text gives one empty line.
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    line(text.substr(start, i - start));
    // CR LF counts as one break, so no empty line appears between the two characters.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // The text after the last break is always passed, even when empty.
  line(text.substr(start));
}

// The escaped form of a font name: text objects share a few fonts, so the
// last one is kept (per thread: slides may be written on several).
const std::string& EscapedFontName(const std::string& name) {
  // Holds the last name and its escaped form, one pair per thread; the returned reference holds
  // only until this thread asks for a different name.
  thread_local std::string last, escaped = EscapeXMLUtf8(last);
  if (name != last) {
    escaped = EscapeXMLUtf8(name);
    last = name;
  }
  return escaped;
}

// Any vertical alignment other than bottom or center anchors at the top.
const char* Anchor(TqdxVAlign a) {
  switch (a) {
    case vaBottom: return "b";
    case vaCenter: return "ctr";
    default: return "t";
  }
}

// Block alignment becomes justified; left and any value not listed become "l".
const char* Align(TqdxHAlign a) {
  switch (a) {
    case haRight: return "r";
    case haCenter: return "ctr";
    case haBlock: return "just";
    default: return "l";
  }
}

// Both dot styles map to sysDot; fsDouble and every other style are solid, and qdxPPTXConnector
// triples the width of a double line instead.
const char* Dash(TqdxFrameStyle s) {
  switch (s) {
    case fsDash: return "dashed";
    case fsDot:
    case fsAltDot: return "sysDot";
    case fsDashDot: return "sysDashDot";
    case fsDashDotDot: return "sysDashDotDot";
    default: return "solid";
  }
}

// The point size in hundredths, within what the format accepts.
int64_t FontSize(const TqdxFont& font) { return std::clamp<int64_t>(int64_t(font.GetSize()) * 100, 100, 400000); }

}  // namespace

// Clamping comes before the cast, so the conversion cannot overflow and infinities end at the
// clamp limits. 1.5 pixels are 14287.5 EMU, which nearbyint rounds in the current mode, to 14288
// by default.
int64_t qdxPPTXEmu(double pixels) {
  const double emu = pixels * double(qdxPPTXEmuPerPixel);
  if (std::isnan(emu)) return 0;
  return static_cast<int64_t>(std::nearbyint(std::clamp(emu, -MaxCoordinate, MaxCoordinate)));
}

TqdxPPTXBox qdxPPTXObjectBox(double left, double top, double width, double height) {
  // Position and size are converted separately and then added: left 10 and width 20 give l 95250,
  // r 285750 and CX 190501. A width of -20 gives r -95250, the swap restores the order, and CX is
  // again 190501.
  int64_t l = qdxPPTXEmu(left), t = qdxPPTXEmu(top);
  int64_t r = l + qdxPPTXEmu(width), b = t + qdxPPTXEmu(height);
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  return {l, t, r - l + 1, b - t + 1};
}

TqdxPPTXBox qdxPPTXSlideSize(double paperWidthMM, double paperHeightMM) {
  auto side = [](double mm) {
    // Millimetres become pixels through qd01cm, then EMU, and each side is clamped on its own, so
    // a zero-sized paper still gives 914400 by 914400.
    return std::clamp(qdxPPTXEmu(mm * qd01cm), qdxPPTXMinSlideSide, qdxPPTXMaxSlideSide);
  };
  return {0, 0, side(paperWidthMM), side(paperHeightMM)};
}

std::string qdxPPTXColorText(TqdxColor color, bool lowBits) { return std::string(THex(color, lowBits)); }

std::string qdxPPTXText(const TqdxCustomMemoView& memo) {
  std::u16string text;
  // Each non-empty line goes through ExpandHTMLTags on a copy, empty lines are kept as they are,
  // and the lines are joined with CR LF.
  if (memo.AllowHTMLTags) {
    // The markup goes as the text object removes it for a plain copy of its
    // text; laying the text out is not needed for that.
    for (size_t i = 0; i < memo.Memo.size(); ++i) {
      std::u16string line = memo.Memo[i];
      if (!line.empty()) {
        TqdxHTMLTagsList tags;
        tags.ExpandHTMLTags(line);
      }
      if (i > 0) text += u"\r\n";
      text += line;
    }
  } else {
    text = memo.Text();
  }
  // Escaping comes first, then the final break is removed from the escaped text, then the UTF-16
  // result is converted to UTF-8.
  std::string out = qdxUTF16ToUTF8(RemoveTrailingLineBreak(EscapeXML(text)));
  // An empty result becomes one space, so every text box gets at least one non-empty run.
  return out.empty() ? " " : out;
}

void qdxPPTXTextBox(std::string& out, const TqdxCustomMemoView& memo, int& shapeCount) {
  // The counter moves before use: with shapeCount 0 the box is TextBox1 with id 2.
  const int n = ++shapeCount;
  const TqdxPPTXBox box = qdxPPTXObjectBox(memo.AbsLeft(), memo.AbsTop(), memo.GetWidth(), memo.GetHeight());
  Put(out, {"<p:sp><p:nvSpPr><p:cNvPr id=\"", TNum(n + 1), "\" name=\"TextBox", TNum(n),
            "\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr><p:ph/></p:nvPr></p:nvSpPr>"
            "<p:spPr><a:xfrm><a:off x=\"", TNum(box.X), "\"  y=\"", TNum(box.Y), "\"/><a:ext cx=\"", TNum(box.CX),
            "\" cy=\"", TNum(box.CY), "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"});
  const TqdxColor fill = memo.GetColor();
  // clNone leaves the shape without a fill element.
  if (fill != clNone) Put(out, {"<a:solidFill><a:srgbClr val=\"", THex(fill, true), "\"/></a:solidFill>"});
  out += "</p:spPr>";

  const TqdxFont& font = *memo.GetFont();
  Put(out, {"<p:txBody><a:bodyPr vert=\"horz\" lIns=\"45720\" tIns=\"22860\" rIns=\"45720\" bIns=\"22860\" "
            "rtlCol=\"0\" anchor=\"", Anchor(memo.VAlign), "\"><a:normAutofit/></a:bodyPr><a:lstStyle/>"});
  // Every line of the text is a paragraph of its own: a line break inside
  // one run of text would be read as a space or not at all.
  const TNum size(FontSize(font));
  // Text gets its low bits set like the fill does; frame lines use their colour as it is.
  const THex color(font.GetColor(), true);
  // Taken from the per-thread cache and used before anything else on this thread can replace it.
  const std::string& face = EscapedFontName(font.GetName());
  const std::string text = qdxPPTXText(memo);
  // Lines are already escaped and go into <a:t> directly; size, style flags, colour and face are
  // the same in every paragraph.
  ForEachLine(text, [&](std::string_view line) {
    Put(out, {"<a:p><a:pPr algn=\"", Align(memo.HAlign), "\"/><a:r><a:rPr lang=\"en-US\" sz=\"", size, "\" b=\"",
              font.HasStyle(fsBold) ? "1" : "0", "\" i=\"", font.HasStyle(fsItalic) ? "1" : "0", "\" ",
              font.HasStyle(fsUnderline) ? "u=\"sng\"" : "", " smtClean=\"0\"><a:solidFill><a:srgbClr val=\"", color,
              "\" /></a:solidFill><a:latin typeface=\"", face, "\"/></a:rPr><a:t>", line, "</a:t></a:r></a:p>"});
  });
  out += "</p:txBody></p:sp>";

  const TqdxFrame& frame = *memo.GetFrame();
  // CX counts both edges, so X + CX - 1 is the right edge from qdxPPTXObjectBox: 95250 + 190501 -
  // 1 = 285750.
  const int64_t right = box.X + box.CX - 1, bottom = box.Y + box.CY - 1;
  // Vertical sides get CX 0 and horizontal ones CY 0; a side takes the next number only if its
  // connector is drawn.
  if (frame.HasSide(ftLeft)) qdxPPTXConnector(out, {box.X, box.Y, 0, box.CY}, *frame.GetLeftLine(), shapeCount);
  if (frame.HasSide(ftRight)) qdxPPTXConnector(out, {right, box.Y, 0, box.CY}, *frame.GetRightLine(), shapeCount);
  if (frame.HasSide(ftTop)) qdxPPTXConnector(out, {box.X, box.Y, box.CX, 0}, *frame.GetTopLine(), shapeCount);
  if (frame.HasSide(ftBottom)) qdxPPTXConnector(out, {box.X, bottom, box.CX, 0}, *frame.GetBottomLine(), shapeCount);
}

void qdxPPTXConnector(std::string& out, const TqdxPPTXBox& line, const TqdxFrameLine& side, int& shapeCount) {
  // Returns before shapeCount changes, so an uncoloured side leaves no gap in the numbering.
  if (side.Color == clNone) return;
  const int n = ++shapeCount;
  // A negative width counts as 0, and a double line becomes one line three times as wide.
  int64_t w = std::max<int64_t>(0, qdxPPTXEmu(side.Width));
  if (side.Style == fsDouble) w *= 3;
  // The format's widest line.
  w = std::min<int64_t>(w, 20116800);
  Put(out, {"<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"", TNum(n + 1), "\" name=\"Line", TNum(n),
            "\"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr><a:xfrm><a:off x=\"", TNum(line.X), "\"  y=\"",
            TNum(line.Y), "\"/><a:ext cx=\"", TNum(line.CX), "\" cy=\"", TNum(line.CY),
            "\"/></a:xfrm><a:prstGeom prst=\"line\"><a:avLst/></a:prstGeom><a:ln w=\"", TNum(w),
            "\"><a:solidFill><a:srgbClr val=\"", THex(side.Color, false),
            "\"/></a:solidFill><a:prstDash val=\"", Dash(side.Style),
            "\"/></a:ln></p:spPr><p:style><a:lnRef idx=\"1\"><a:schemeClr val=\"accent1\"/></a:lnRef><a:fillRef "
            "idx=\"0\"><a:schemeClr val=\"accent1\"/></a:fillRef><a:effectRef idx=\"0\"><a:schemeClr "
            "val=\"accent1\"/></a:effectRef><a:fontRef idx=\"minor\"><a:schemeClr val=\"tx1\"/></a:fontRef></p:style>"
            "</p:cxnSp>"});
}

TqdxPPTXBox TqdxPPTXPicturePlace::Box() const {
  // The offset is rounded from the pixel origin, while the extent is an exact multiple: a width of
  // 3 pixels gives CX 28575.
  return {qdxPPTXEmu(Left), qdxPPTXEmu(Top), int64_t(Width) * qdxPPTXEmuPerPixel,
          int64_t(Height) * qdxPPTXEmuPerPixel};
}

TqdxPPTXPicturePlace qdxPPTXPicturePlace(const TqdxView& view) {
  // The union of the object and of what it paints beyond it (the shadow).
  const TqdxRect b = view.GetExportBounds();
  const double ol = view.AbsLeft(), ot = view.AbsTop();
  // Min and max over both bound edges and both object edges also cover reversed bounds and
  // negative sizes.
  const double left = std::min({b.Left, b.Right, ol, ol + view.GetWidth()});
  const double right = std::max({b.Left, b.Right, ol, ol + view.GetWidth()});
  const double top = std::min({b.Top, b.Bottom, ot, ot + view.GetHeight()});
  const double bottom = std::max({b.Top, b.Bottom, ot, ot + view.GetHeight()});
  TqdxPPTXPicturePlace p;
  // A NaN or infinite edge returns the defaults with Valid false: origin 0 and one pixel each way.
  p.Valid = std::isfinite(left) && std::isfinite(right) && std::isfinite(top) && std::isfinite(bottom);
  if (!p.Valid) return p;
  auto side = [](double extent) {
    // Rounds the extent, then keeps it between 1 and the largest bitmap side, so an extent of 0.4
    // rounds to 0 and becomes 1.
    return static_cast<int>(std::clamp(std::nearbyint(extent), 1.0, double(TBitmap::MaxDimension)));
  };
  p.Left = left;
  p.Top = top;
  p.Width = side(right - left);
  p.Height = side(bottom - top);
  return p;
}

std::string qdxPPTXPicture(int n, const TqdxPPTXBox& box) {
  // With n 3 the id and the description number are 4 and the blip embeds rIdp3, which the slide's
  // relationships must define.
  return "<p:pic><p:nvPicPr><p:cNvPr id=\"" + Num(n + 1) + "\" name=\"Picture4\" descr=\"Picture" + Num(n + 1) +
         "\"/><p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill><a:blip "
         "r:embed=\"rIdp" + Num(n) + "\" cstate=\"print\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>"
         "<p:spPr><a:xfrm><a:off x=\"" + Num(box.X) + "\"  y=\"" + Num(box.Y) + "\"/><a:ext cx=\"" + Num(box.CX) +
         "\" cy=\"" + Num(box.CY) + "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/>"
         "</p:spPr></p:pic>";
}
