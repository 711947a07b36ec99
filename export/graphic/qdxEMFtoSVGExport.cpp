/*
 * Plays an enhanced metafile through TEMFAbstractExport and appends SVG markup to a string owned
 * by the caller. Each record handler first calls the base handler, so the device context is
 * updated, and then reads DC->Data. If a path is open, a handler only appends path data to
 * PathText, and a later fill or stroke record writes PathText as one path element. Otherwise the
 * handler writes a standalone element. ElementClass turns the current pen, brush, font and clip
 * into a CSS class, which goes either to this object's own TqdxCSS or to a shared one given by
 * Embed. BeforePlay resets the byte count and class set, DoHeader opens the svg element, and DoEoF
 * or AfterPlay writes the style block and closes it.
 */
#include "export/graphic/qdxEMFtoSVGExport.h"

#include "export/graphic/qdxExportHelpers.h"
#include "export/metafile/qdxEMFArc.h"
#include "export/metafile/qdxEMFPolyDraw.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

using namespace Emf;

namespace {
// Coordinates beyond this are not drawn by any reader; clamping keeps the
// numbers short and finite.
constexpr double MaxCoordinate = 1e9;
// Beyond this the drawing is not worth a picture: playing stops.
constexpr size_t MaxOutputBytes = size_t(256) << 20;
// Appended after a line only when Formatted is set.
constexpr const char* CRLF = "\r\n";

// Any shear or rotation term beyond a tiny tolerance means upright rect and ellipse elements would
// be wrong, so callers fall back to mapped path data.
bool Rotated(const TXForm& x) { return std::fabs(x.eM12) > 1e-6 || std::fabs(x.eM21) > 1e-6; }

// Text for a comment: no "--" and no closing dash.
std::string CommentSafe(const std::string& text) {
  // Control characters are dropped. A second dash in a row gets a space before it, so "a--b"
  // becomes "a- -b", and a trailing dash also gets a space, so the result cannot close the comment
  // early.
  std::string out;
  for (char c : text) {
    if (uint8_t(c) < 32) continue;
    if (c == '-' && !out.empty() && out.back() == '-') out.push_back(' ');
    out.push_back(c);
  }
  if (!out.empty() && out.back() == '-') out.push_back(' ');
  return out;
}

const char* const B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

// --- numbers, colours, text ---

std::string TEMFtoSVGExport::Num(double v, int decimals) {
  // NaN and infinity become 0, and huge values are clamped, so the text is always a short finite
  // number.
  if (!std::isfinite(v)) v = 0;
  v = std::clamp(v, -MaxCoordinate, MaxCoordinate);
  char buf[64];
  // Decimals are limited to 0..12, and fixed notation never gives an exponent. With 2 decimals,
  // 1.50 becomes "1.5", 2.00 becomes "2" and -0.001 goes "-0.00" → "-0" → "0".
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, std::clamp(decimals, 0, 12));
  std::string s(buf, res.ptr);
  // Zeros are trimmed only after a decimal point, so "100" keeps its zeros.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::string TEMFtoSVGExport::ColorText(uint32_t color) {
  // ColorNone is checked before masking, because after the mask it could not be told apart from a
  // real colour.
  if (color == TDeviceContext::ColorNone) return "none";
  color &= 0xFFFFFF;
  // Colours keep red in the low byte, so 0x0000FF is red and 0xFF0000 is blue. A name is written
  // in place of hex when one matches.
  static const std::pair<uint32_t, const char*> Named[] = {
      {0x000000, "black"},  {0x000080, "maroon"}, {0x0000FF, "red"},    {0x008000, "green"},
      {0x008080, "olive"},  {0x00FF00, "lime"},   {0x00FFFF, "yellow"}, {0x800000, "navy"},
      {0x800080, "purple"}, {0x808000, "teal"},   {0x808080, "gray"},   {0xC0C0C0, "silver"},
      {0xFF0000, "blue"},   {0xFF00FF, "fuchsia"}, {0xFFFF00, "aqua"},  {0xFFFFFF, "white"}};
  for (const auto& [value, name] : Named)
    if (value == color) return name;
  static const char* const Hex = "0123456789abcdef";
  // Worked example: 0x00336699 gives r = 0x99, g = 0x66, b = 0x33, so "#996633".
  const uint8_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  return std::string{'#', Hex[r >> 4], Hex[r & 15], Hex[g >> 4], Hex[g & 15], Hex[b >> 4], Hex[b & 15]};
}

std::string TEMFtoSVGExport::Base64(std::string_view bytes) {
  std::string out;
  // Reserves 4 characters per started group of 3 bytes: 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
    out.push_back(B64[v >> 18]);
    out.push_back(B64[(v >> 12) & 63]);
    out.push_back(B64[(v >> 6) & 63]);
    out.push_back(B64[v & 63]);
  }
  // One or two leftover bytes are padded with '=': one byte gives two characters plus "==", and
  // two bytes give three characters plus "=".
  if (i < bytes.size()) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out.push_back(B64[v >> 18]);
    out.push_back(B64[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? B64[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// --- context ---

void TSVGDeviceContext::Assign(const TDeviceContext& other) {
  // ClipID and PatternID are copied only when the source is also an SVG context; otherwise they
  // keep their values.
  TDeviceContext::Assign(other);
  if (const auto* o = dynamic_cast<const TSVGDeviceContext*>(&other)) {
    ClipID = o->ClipID;
    PatternID = o->PatternID;
  }
}

// --- renderer ---

TEMFtoSVGExport::TEMFtoSVGExport(std::string_view metafile, std::string& out)
    : TEMFAbstractExport(metafile), FOut(out), FOwn(std::make_unique<TqdxCSS>()) {}

TEMFtoSVGExport::~TEMFtoSVGExport() = default;

// When embedded, the svg element gets x/y from the offsets and no namespace attributes, no style
// block is written, and classes go to the shared CSS if one is given.
void TEMFtoSVGExport::Embed(TqdxCSS* css, double offsetX, double offsetY) {
  Embedded = true;
  CSS = css;
  OffsetX = offsetX;
  OffsetY = offsetY;
}

void TEMFtoSVGExport::WriteLine(std::string_view text) {
  // The limit counts only bytes added since BeforePlay. Once it is passed, Stop is called and the
  // text is dropped. Closing tags appended straight to FOut bypass this check.
  if (FOut.size() - FStartSize > MaxOutputBytes) {
    Stop("the drawing is too large");
    return;
  }
  FOut.append(text);
  if (Formatted) FOut += CRLF;
}

void TEMFtoSVGExport::Comment(const std::string& text) {
  // Nothing is written before the svg element opens or after it closes, so comments never land
  // outside it.
  if (!FOpened || FClosed) return;
  if (text.empty()) {
    // An empty text stands for the record being parsed, which is written only when ShowComments is
    // set and Parsing is not empty.
    if (ShowComments && !Parsing.empty()) WriteLine("<!-- " + CommentSafe(Parsing) + " -->");
    return;
  }
  WriteLine("<!-- " + CommentSafe(text) + " -->");
}

// The context is created as a TSVGDeviceContext, so it can carry ClipID and PatternID.
void TEMFtoSVGExport::CreateDeviceContext() { DC = new TSVGDeviceContext; }

TFontDesc TEMFtoSVGExport::CreateFontFromDC() {
  TFontDesc f = TEMFAbstractExport::CreateFontFromDC();
  // The height is scaled to device units, rounded and clamped to 1..100000. It is stored negative.
  const double h = std::nearbyint(ScaleXY(DC->FontHeight()));
  f.Height = -int(std::clamp(h, 1.0, 100000.0));
  return f;
}

void TEMFtoSVGExport::BeforePlay() {
  // Records where this drawing starts in a possibly shared string, and gives every play a fresh
  // class set.
  FStartSize = FOut.size();
  FOwn = std::make_unique<TqdxCSS>();
}

void TEMFtoSVGExport::AfterPlay() {
  // A metafile without its end record still gives a closed element.
  if (FOpened && !FClosed) {
    if (!Embedded) WriteStyleBlock();
    FClosed = true;
    FOut += "</svg>";
    if (Formatted) FOut += CRLF;
  }
}

void TEMFtoSVGExport::WriteStyleBlock() {
  // No style element is written when no class was added.
  if (FOwn->Count() == 0) return;
  FOut += "<style type=\"text/css\"><![CDATA[";
  if (Formatted) FOut += CRLF;
  FOut += FOwn->Text(Formatted);
  FOut += "]]></style>";
  if (Formatted) FOut += CRLF;
}

void TEMFtoSVGExport::DoHeader() {
  // first is read before the base call. A later header record, or a frame whose width or height is
  // not positive or is NaN, leaves FOpened unchanged, so Comment, DoEoF and AfterPlay do not write
  // the closing tag or the style block.
  const bool first = !HeaderPlayed;
  TEMFAbstractExport::DoHeader();
  if (!first || !(FrameWidthPx > 0) || !(FrameHeightPx > 0)) return;
  std::string s = "<svg ";
  if (Embedded) s += "x=\"" + Num(OffsetX) + "\" y=\"" + Num(OffsetY) + "\" ";
  else s += "xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" ";
  s += "width=\"" + Num(FrameWidthPx) + "\" height=\"" + Num(FrameHeightPx) + "\">";
  FOpened = true;
  WriteLine(s);
}

void TEMFtoSVGExport::DoEoF() {
  TEMFAbstractExport::DoEoF();
  // FClosed set here keeps AfterPlay from closing a second time.
  if (!FOpened || FClosed) return;
  if (!Embedded) WriteStyleBlock();
  FClosed = true;
  WriteLine("</svg>");
}

// --- classes ---

std::string TEMFtoSVGExport::AddClass(TSVGStyleProps props) {
  TqdxCSSStyle style;
  style.Pairs = std::move(props);
  // Returns the class name given by the sheet the style was added to.
  return (Embedded && CSS ? *CSS : *FOwn).Add(std::move(style));
}

std::string TEMFtoSVGExport::NewID() { return qdxSVGUniqueID(); }

std::string TEMFtoSVGExport::HatchPattern() {
  const uint32_t hatch = DC->BrushHatch(), color = DC->BrushColor();
  const bool opaque = DC->Data.BkMode == OPAQUE;
  // The hatch sits in the top byte and the brush colour in bits 32..55. When opaque, bit 24 is set
  // and the background colour is added in the low bits. Equal keys reuse one pattern element.
  const uint64_t key = (uint64_t(hatch & 0xFF) << 56) | (uint64_t(color & 0xFFFFFF) << 32) |
                       (opaque ? (uint64_t(1) << 24) | DC->Data.BkColor : 0);
  auto it = FPatterns.find(key);
  if (it != FPatterns.end()) return it->second;
  const std::string id = NewID();
  // Diagonal hatches use a 6-unit tile rotated by 45 degrees, drawn with the same horizontal and
  // vertical lines as the upright hatches; other hatches use an 8-unit tile.
  const bool diagonal = hatch == HS_FDIAGONAL || hatch == HS_BDIAGONAL || hatch == HS_DIAGCROSS;
  const std::string size = diagonal ? "6" : "8";
  const std::string stroke = ColorText(color);
  std::string s = "<defs><pattern id=\"" + id + "\" width=\"" + size + "\" height=\"" + size +
                  "\" patternUnits=\"userSpaceOnUse\"" + (diagonal ? " patternTransform=\"rotate(45)\"" : "") + ">";
  // An opaque background fills the tile first, so the hatch lines lie on it.
  if (opaque) s += "<rect width=\"" + size + "\" height=\"" + size + "\" fill=\"" + ColorText(DC->Data.BkColor) + "\"/>";
  const bool horizontal = hatch == HS_HORIZONTAL || hatch == HS_FDIAGONAL || hatch == HS_CROSS || hatch == HS_DIAGCROSS;
  const bool vertical = hatch == HS_VERTICAL || hatch == HS_BDIAGONAL || hatch == HS_CROSS || hatch == HS_DIAGCROSS;
  if (horizontal) s += "<line x2=\"" + size + "\" stroke=\"" + stroke + "\" stroke-width=\"1.4\"/>";
  if (vertical) s += "<line y2=\"" + size + "\" stroke=\"" + stroke + "\" stroke-width=\"1.4\"/>";
  s += "</pattern></defs>";
  // The pattern is written at once, so it comes before the element that refers to it.
  WriteLine(s);
  FPatterns.emplace(key, id);
  return id;
}

std::string TEMFtoSVGExport::ElementClass(int roles, const char* anchor) {
  TSVGStyleProps p;
  TSVGDeviceContext& dc = SvgDC();
  std::string fill = "none";
  // Text colour wins over background colour, which wins over the brush, when several roles are
  // set.
  if (roles & roleText) {
    fill = ColorText(dc.Data.TextColor);
  } else if (roles & roleBack) {
    fill = ColorText(dc.Data.BkColor);
  } else if (roles & roleFill) {
    const uint32_t style = dc.BrushStyle(), color = dc.BrushColor();
    // A null brush, brush styles 7 to 9 and ColorNone all give fill "none".
    if (color == TDeviceContext::ColorNone || style == BS_NULL || (style >= 7 && style <= 9)) {
      fill = "none";
    } else if (style == BS_HATCHED) {
      dc.PatternID = HatchPattern();
      fill = "url(#" + dc.PatternID + ")";
    } else {
      fill = ColorText(color);
    }
  }
  p.emplace_back("fill", fill);
  // ALTERNATE fill mode maps to evenodd and any other mode to nonzero; no rule is written when
  // there is no fill.
  if (fill != "none") p.emplace_back("fill-rule", dc.Data.PolyFillMode == ALTERNATE ? "evenodd" : "nonzero");
  const uint32_t pen = dc.PenStyle();
  // Text is never stroked, even when roleStroke is also passed.
  const bool stroke = (roles & roleStroke) && !(roles & roleText) && (pen & PS_STYLE_MASK) != PS_NULL;
  if (!stroke) {
    p.emplace_back("stroke", "none");
  } else {
    p.emplace_back("stroke", ColorText(dc.PenColor()));
    const double w = ScaleXY(dc.PenWidth());
    p.emplace_back("stroke-width", Num(w));
    const uint32_t cap = pen & PS_ENDCAP_MASK, join = pen & PS_JOIN_MASK;
    p.emplace_back("stroke-linecap", cap == PS_ENDCAP_ROUND ? "round" : cap == PS_ENDCAP_SQUARE ? "square" : "butt");
    p.emplace_back("stroke-linejoin", ForceMiterJoin           ? "miter"
                                      : join == PS_JOIN_ROUND ? "round"
                                      : join == PS_JOIN_BEVEL ? "bevel"
                                                              : "miter");
    float miter;
    // MiterLimit's bits are read as a float. Non-finite values and values outside 1..1000 become
    // 10.
    std::memcpy(&miter, &dc.Data.MiterLimit, 4);
    double m = std::isfinite(miter) ? miter : 10;
    if (m < 1 || m > 1000) m = 10;
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, m, std::chars_format::general, 7);
    p.emplace_back("stroke-miterlimit", std::string(buf, res.ptr));
    // Dash lengths follow the pen width: w = 2 gives PS_DASH "12 4" and PS_DOT "4 4".
    const std::string d = Num(6 * w), g = Num(2 * w);
    std::string dash;
    switch (pen & PS_STYLE_MASK) {
      case PS_SOLID:
      case PS_NULL:
      case PS_INSIDEFRAME: dash = "none"; break;
      case PS_DASH: dash = d + " " + g; break;
      case PS_DOT:
      case PS_ALTERNATE: dash = g + " " + g; break;
      // Dash, gap, dot, gap: with w = 1 this is "6 2 2 2".
      case PS_DASHDOT: dash = d + " " + g + " " + g + " " + g; break;
      case PS_DASHDOTDOT: dash = d + " " + g + " " + g + " " + g + " " + g + " " + g; break;
      // Pen styles not listed here are drawn dashed.
      default: dash = d + " " + g; break;
    }
    p.emplace_back("stroke-dasharray", dash);
  }
  if (roles & roleText) {
    if (anchor) {
      p.emplace_back("text-anchor", anchor);
    } else {
      // Without an explicit anchor, the context's horizontal alignment decides it, and anything
      // but center or right maps to start.
      const TEMFHAlign ha = dc.HAlign();
      p.emplace_back("text-anchor", ha == TEMFHAlign::Center ? "middle" : ha == TEMFHAlign::Right ? "end" : "start");
    }
    p.emplace_back("dominant-baseline", "auto");
    p.emplace_back("font-family", qdxCSSString(dc.FontFace()));
    p.emplace_back("font-size", Num(ScaleXY(dc.FontHeight())) + "px");
    // A weight of 0 is written as 400.
    p.emplace_back("font-weight", std::to_string(dc.FontWeight() == 0 ? 400 : dc.FontWeight()));
    p.emplace_back("font-style", dc.FontItalic() ? "italic" : "normal");
    const bool u = dc.FontUnderline(), s = dc.FontStrikeOut();
    p.emplace_back("text-decoration", u && s ? "underline line-through" : u ? "underline" : s ? "line-through" : "none");
  }
  // The active clip region, if any, is attached through the class.
  if (!dc.ClipID.empty()) p.emplace_back("clip-path", "url(#" + dc.ClipID + ")");
  return AddClass(std::move(p));
}

// --- coordinates ---

std::string TEMFtoSVGExport::Point(const TPoint& p) const { return PointF(LogicalPointToDevice(p)); }

std::string TEMFtoSVGExport::RectAttrs(const TRect& r) const {
  TPointF a, b;
  LogicalRectToDevice(r, a, b);
  // min and fabs keep width and height positive when the mapping flips an axis, as with y upwards.
  return "x=\"" + Num(std::min(a.X, b.X)) + "\" y=\"" + Num(std::min(a.Y, b.Y)) + "\" width=\"" +
         Num(std::fabs(b.X - a.X)) + "\" height=\"" + Num(std::fabs(b.Y - a.Y)) + "\"";
}

std::string TEMFtoSVGExport::PointList(const std::vector<TPoint>& pts, size_t from, bool barcode) const {
  std::string s;
  // The min keeps the reserve at zero when from is past the end.
  s.reserve((pts.size() - std::min(from, pts.size())) * 16);
  for (size_t i = from; i < pts.size(); ++i) {
    if (i > from) s.push_back(' ');
    TPointF p = LogicalPointToDevice(pts[i]);
    // Only for barcodes, the third and fourth points are moved 0.001 to the right.
    if (barcode && (i == 2 || i == 3)) p.X += 0.001;
    s += PointF(p);
  }
  return s;
}

bool TEMFtoSVGExport::InPath() const { return DC->Data.PathOpen; }

// --- paths ---

void TEMFtoSVGExport::DoBeginPath() {
  TEMFAbstractExport::DoBeginPath();
  // A new path, or an aborted one, drops any path text collected so far.
  PathText.clear();
}
void TEMFtoSVGExport::DoAbortPath() {
  TEMFAbstractExport::DoAbortPath();
  PathText.clear();
}
void TEMFtoSVGExport::DoCloseFigure() {
  TEMFAbstractExport::DoCloseFigure();
  // Z is added only while a path is open.
  if (InPath()) PathText += " Z ";
}
void TEMFtoSVGExport::PaintPath(int roles) {
  // Nothing is written when no drawing record added path data.
  if (PathText.empty()) return;
  WriteLine("<path class=\"" + ElementClass(roles) + "\" d=\"" + PathText + "\"/>");
}
void TEMFtoSVGExport::DoFillPath() {
  TEMFAbstractExport::DoFillPath();
  PaintPath(roleFill);
}
void TEMFtoSVGExport::DoStrokeAndFillPath() {
  TEMFAbstractExport::DoStrokeAndFillPath();
  PaintPath(roleFill | roleStroke);
}
void TEMFtoSVGExport::DoStrokePath() {
  TEMFAbstractExport::DoStrokePath();
  PaintPath(roleStroke);
}

// --- lines and shapes ---

void TEMFtoSVGExport::DoMoveToEx() {
  TEMFAbstractExport::DoMoveToEx();
  // Outside a path, a move only changes the current position through the base handler.
  if (RecordOk() && InPath()) PathText += " M " + Point(DC->Data.NextPosition);
}

void TEMFtoSVGExport::DoLineTo() {
  TEMFAbstractExport::DoLineTo();
  if (!RecordOk()) return;
  if (InPath()) {
    PathText += " L " + Point(DC->Data.NextPosition);
    return;
  }
  // Outside a path, the line runs from the current position to the position after this record.
  const TPointF a = LogicalPointToDevice(DC->Data.CurrentPosition), b = LogicalPointToDevice(DC->Data.NextPosition);
  WriteLine("<line class=\"" + ElementClass(roleStroke) + "\" x1=\"" + Num(a.X) + "\" y1=\"" + Num(a.Y) + "\" x2=\"" +
            Num(b.X) + "\" y2=\"" + Num(b.Y) + "\"/>");
}

std::string TEMFtoSVGExport::CornersPath(const TRect& r) const {
  // The text starts with a space, which callers remove with substr(1) when it opens an attribute.
  return " M " + Point({r.Left, r.Top}) + " " + Point({r.Right, r.Top}) + " " + Point({r.Right, r.Bottom}) + " " +
         Point({r.Left, r.Bottom}) + " Z";
}

void TEMFtoSVGExport::DoRectangle() {
  TEMFAbstractExport::DoRectangle();
  if (!RecordOk()) return;
  // The record's box is read at FirstField.
  const TRect box = CurrentRecord()->RectL(FirstField);
  if (InPath()) {
    PathText += CornersPath(box);
    return;
  }
  // Under a rotation, the four corners are mapped one by one and form a path, where an upright
  // rect would be wrong.
  if (Rotated(DC->Data.XForm)) {
    // Turned by the world transform: the corners, not an upright rectangle.
    WriteLine("<path class=\"" + ElementClass(roleFill | roleStroke) + "\" d=\"" + CornersPath(box).substr(1) + "\"/>");
    return;
  }
  WriteLine("<rect class=\"" + ElementClass(roleFill | roleStroke) + "\" " + RectAttrs(box) + "/>");
}

// Bezier arcs of an ellipse in logical units, mapped point by point: right
// under any mapping and world transform. Angles in degrees counter-clockwise
// on the screen (y downwards).
std::string TEMFtoSVGExport::ArcPathData(double cx, double cy, double rx, double ry, double start, double sweep,
                                         const char* first) const {
  TEMFPath path;
  // A null first gives a Close command, "L" gives a Line and any other text gives a Move.
  const TEMFPathCommand::TKind kind = !first ? TEMFPathCommand::Close
                                      : first[0] == 'L' ? TEMFPathCommand::Line
                                                        : TEMFPathCommand::Move;
  AppendEMFArc(path, TEMFArc{cx, cy, rx, ry, start, sweep}, kind);
  // Close commands in the arc become " Z".
  return PathData(path, " Z");
}

std::string TEMFtoSVGExport::PathData(const TEMFPath& path, const char* close) const {
  auto D = [&](const TPointF& p) { return PointF(LogicalToDevice(p.X, p.Y)); };
  std::string s;
  for (const TEMFPathCommand& c : path) {
    switch (c.Kind) {
      case TEMFPathCommand::Move: s += " M " + D(c.P[0]); break;
      case TEMFPathCommand::Line: s += " L " + D(c.P[0]); break;
      case TEMFPathCommand::Curve: s += " C " + D(c.P[0]) + " " + D(c.P[1]) + " " + D(c.P[2]); break;
      case TEMFPathCommand::Close: s += close; break;
    }
  }
  return s;
}

std::string TEMFtoSVGExport::RoundRectPathData(const TRect& box, double rx, double ry) const {
  // The box is normalised and the radii are capped at half the sides. For a 100 x 40 box with 60 x
  // 60 corners, rx = 30 and ry is cut from 30 to 20.
  const double l = std::min(box.Left, box.Right), r = std::max(box.Left, box.Right);
  const double t = std::min(box.Top, box.Bottom), b = std::max(box.Top, box.Bottom);
  rx = std::min(rx, (r - l) / 2);
  ry = std::min(ry, (b - t) / 2);
  auto D = [&](double x, double y) { return PointF(LogicalToDevice(x, y)); };
  std::string s = " M " + D(l + rx, t) + " L " + D(r - rx, t);
  // Each corner is a -90 degree arc around its centre, between the straight edges, going round in
  // the order top, right, bottom, left.
  s += ArcPathData(r - rx, t + ry, rx, ry, 90, -90, nullptr);
  s += " L " + D(r, b - ry);
  s += ArcPathData(r - rx, b - ry, rx, ry, 0, -90, nullptr);
  s += " L " + D(l + rx, b);
  s += ArcPathData(l + rx, b - ry, rx, ry, 270, -90, nullptr);
  s += " L " + D(l, t + ry);
  s += ArcPathData(l + rx, t + ry, rx, ry, 180, -90, nullptr);
  return s + " Z";
}

void TEMFtoSVGExport::DoRoundRect() {
  TEMFAbstractExport::DoRoundRect();
  if (!RecordOk()) return;
  const TRect box = CurrentRecord()->RectL(RoundRect::Box);
  const TPoint corner = CurrentRecord()->PointL(RoundRect::Corner);
  // The corner field holds the full width and height of the corner ellipse, so each is halved;
  // fabs allows negative values.
  const double rx = std::fabs(double(corner.X)) / 2, ry = std::fabs(double(corner.Y)) / 2;
  // Inside a path, or under a rotation, mapped path data is used; otherwise a rect with
  // device-scaled rx/ry is used.
  if (InPath() || Rotated(DC->Data.XForm)) {
    const std::string d = RoundRectPathData(box, rx, ry);
    if (InPath()) PathText += d;
    else WriteLine("<path class=\"" + ElementClass(roleFill | roleStroke) + "\" d=\"" + d.substr(1) + "\"/>");
    return;
  }
  WriteLine("<rect class=\"" + ElementClass(roleFill | roleStroke) + "\" " + RectAttrs(box) + " rx=\"" +
            Num(ScaleX(rx)) + "\" ry=\"" + Num(ScaleY(ry)) + "\"/>");
}

void TEMFtoSVGExport::DoEllipse() {
  TEMFAbstractExport::DoEllipse();
  if (!RecordOk()) return;
  const TRect box = CurrentRecord()->RectL(FirstField);
  // Sums and differences are taken in double, so extreme coordinates cannot overflow int.
  const double cx = (double(box.Left) + box.Right) / 2, cy = (double(box.Top) + box.Bottom) / 2;
  const double rx = std::fabs(double(box.Right) - box.Left) / 2, ry = std::fabs(double(box.Bottom) - box.Top) / 2;
  if (InPath() || Rotated(DC->Data.XForm)) {
    // A full 360-degree arc from a Move, then closed.
    const std::string d = ArcPathData(cx, cy, rx, ry, 0, 360, "M") + " Z";
    if (InPath()) PathText += d;
    else WriteLine("<path class=\"" + ElementClass(roleFill | roleStroke) + "\" d=\"" + d.substr(1) + "\"/>");
    return;
  }
  TPointF a, b;
  LogicalRectToDevice(box, a, b);
  // Upright case: centre and radii come from the two mapped corners, with fabs for flipped axes.
  WriteLine("<ellipse class=\"" + ElementClass(roleFill | roleStroke) + "\" cx=\"" + Num((a.X + b.X) / 2) +
            "\" cy=\"" + Num((a.Y + b.Y) / 2) + "\" rx=\"" + Num(std::fabs(b.X - a.X) / 2) + "\" ry=\"" +
            Num(std::fabs(b.Y - a.Y) / 2) + "\"/>");
}

// Arc, ArcTo, Chord and Pie: the ellipse of the box from the start radial
// to the end radial in the context's arc direction.
void TEMFtoSVGExport::ArcRecord(int kind) {
  if (!RecordOk()) return;
  const TEnhMetaObj& r = *CurrentRecord();
  const TRect box = r.RectL(8);
  const TPoint s = r.PointL(24), e = r.PointL(32);
  // The record is skipped unless Valid() holds once its fields are read.
  if (!r.Valid()) return;
  const TEMFArc arc = EMFArcFromRadials(box, s, e, DC->Data.ArcDirection == 2);
  TEMFPath path = EMFArcRecordPath(uint32_t(kind), arc, DC->Data.CurrentPosition);
  // Inside a path the figure goes on from where the path is.
  if (kind == EMR_ARCTO && InPath() && !path.empty()) path.erase(path.begin());
  const std::string d = PathData(path, " Z");
  if (InPath()) {
    PathText += d;
    return;
  }
  if (d.empty()) return;
  // Chord and Pie are filled and stroked; Arc and ArcTo are only stroked.
  const int roles = kind == EMR_PIE || kind == EMR_CHORD ? roleFill | roleStroke : roleStroke;
  WriteLine("<path class=\"" + ElementClass(roles) + "\" d=\"" + d.substr(1) + "\"/>");
}

void TEMFtoSVGExport::DoArc() {
  TEMFAbstractExport::DoArc();
  ArcRecord(EMR_ARC);
}
void TEMFtoSVGExport::DoArcTo() {
  TEMFAbstractExport::DoArcTo();
  ArcRecord(EMR_ARCTO);
}
void TEMFtoSVGExport::DoChord() {
  TEMFAbstractExport::DoChord();
  ArcRecord(EMR_CHORD);
}
void TEMFtoSVGExport::DoPie() {
  TEMFAbstractExport::DoPie();
  ArcRecord(EMR_PIE);
}

void TEMFtoSVGExport::DoAngleArc() {
  TEMFAbstractExport::DoAngleArc();
  if (!RecordOk()) return;
  const TEnhMetaObj& r = *CurrentRecord();
  const TPoint c = r.PointL(8);
  const double radius = r.U32(16);
  // Non-finite angles skip the record, so no NaN reaches the path or the position.
  const double start = r.F32(20), sweep = r.F32(24);
  if (!r.Valid() || !std::isfinite(start) || !std::isfinite(sweep)) return;
  // A line from the current position to the start of the arc, then the arc;
  // the end of the arc becomes the current position.
  std::string d = ArcPathData(c.X, c.Y, radius, radius, start, sweep, "L");
  // The sweep is clamped to ±360, and y is subtracted because y points down. Centre (0,0), radius
  // 10, start 0 and sweep 90 give an end of (0,-10).
  const double end = (start + std::clamp(sweep, -360.0, 360.0)) * M_PI / 180;
  const double ex = c.X + radius * std::cos(end), ey = c.Y - radius * std::sin(end);
  // The new position is set only when it fits in int; otherwise it stays as the base handler left
  // it.
  if (std::fabs(ex) < 2e9 && std::fabs(ey) < 2e9)
    DC->Data.NextPosition = TPoint{int(std::lround(ex)), int(std::lround(ey))};
  if (InPath()) {
    PathText += d;
    return;
  }
  if (d.empty()) return;
  // The path starts at the current position, so the leading line of the arc data draws from there
  // to the arc.
  WriteLine("<path class=\"" + ElementClass(roleStroke) + "\" d=\"M " + Point(DC->Data.CurrentPosition) + d + "\"/>");
}

// --- polygons, polylines, curves ---

void TEMFtoSVGExport::PolyRecord(int kind) {
  if (!RecordOk()) return;
  const std::vector<TPoint> pts = CurrentRecord()->PolyPoints();
  if (!CurrentRecord()->Valid() || pts.empty()) return;
  // The barcode nudge is applied only to four-point records.
  const bool barcode = BarcodeMode && pts.size() == 4;
  switch (kind) {
    case EMR_POLYGON:
      if (InPath()) PathText += " M " + PointList(pts) + " Z";
      else
        WriteLine("<polygon class=\"" + ElementClass(roleFill | roleStroke) + "\" points=\"" + PointList(pts, 0, barcode) +
                  "\"/>");
      return;
    case EMR_POLYLINE:
      if (InPath()) PathText += " M " + PointList(pts);
      else WriteLine("<polyline class=\"" + ElementClass(roleStroke) + "\" points=\"" + PointList(pts, 0, barcode) + "\"/>");
      return;
    case EMR_POLYLINETO:
      if (InPath()) PathText += " L " + PointList(pts);
      else
        WriteLine("<path class=\"" + ElementClass(roleStroke) + "\" d=\"M " + Point(DC->Data.CurrentPosition) + " L " +
                  PointList(pts) + "\"/>");
      return;
    case EMR_POLYBEZIER: {
      if (pts.size() < 4) return;
      // Whole curves only: three points each after the start.
      std::vector<TPoint> body(pts.begin() + 1, pts.begin() + 1 + (pts.size() - 1) / 3 * 3);
      if (InPath()) PathText += " M " + Point(pts[0]) + " C " + PointList(body);
      else
        WriteLine("<path class=\"" + ElementClass(roleStroke) + "\" d=\"M " + Point(pts[0]) + " C " + PointList(body) +
                  "\"/>");
      return;
    }
    case EMR_POLYBEZIERTO: {
      if (pts.size() < 3) return;
      // The curves start at the current position, so every point counts: 7 points give 6.
      std::vector<TPoint> body(pts.begin(), pts.begin() + pts.size() / 3 * 3);
      if (InPath()) PathText += " C " + PointList(body);
      else
        WriteLine("<path class=\"" + ElementClass(roleStroke) + "\" d=\"M " + Point(DC->Data.CurrentPosition) + " C " +
                  PointList(body) + "\"/>");
      return;
    }
    default: return;
  }
}

void TEMFtoSVGExport::DoPolygon() { TEMFAbstractExport::DoPolygon(); PolyRecord(EMR_POLYGON); }
void TEMFtoSVGExport::DoPolygon16() { TEMFAbstractExport::DoPolygon16(); PolyRecord(EMR_POLYGON); }
void TEMFtoSVGExport::DoPolyline() { TEMFAbstractExport::DoPolyline(); PolyRecord(EMR_POLYLINE); }
void TEMFtoSVGExport::DoPolyline16() { TEMFAbstractExport::DoPolyline16(); PolyRecord(EMR_POLYLINE); }
void TEMFtoSVGExport::DoPolylineTo() { TEMFAbstractExport::DoPolylineTo(); PolyRecord(EMR_POLYLINETO); }
void TEMFtoSVGExport::DoPolylineTo16() { TEMFAbstractExport::DoPolylineTo16(); PolyRecord(EMR_POLYLINETO); }
void TEMFtoSVGExport::DoPolyBezier() { TEMFAbstractExport::DoPolyBezier(); PolyRecord(EMR_POLYBEZIER); }
void TEMFtoSVGExport::DoPolyBezier16() { TEMFAbstractExport::DoPolyBezier16(); PolyRecord(EMR_POLYBEZIER); }
void TEMFtoSVGExport::DoPolyBezierTo() { TEMFAbstractExport::DoPolyBezierTo(); PolyRecord(EMR_POLYBEZIERTO); }
void TEMFtoSVGExport::DoPolyBezierTo16() { TEMFAbstractExport::DoPolyBezierTo16(); PolyRecord(EMR_POLYBEZIERTO); }

void TEMFtoSVGExport::PolyPolyRecord(bool close) {
  // The 16-bit form is tried first, then the 32-bit form.
  const auto* r = Current<TEMRPolyPolygon16Obj>();
  const std::vector<uint32_t>* counts = nullptr;
  const std::vector<TPoint>* points = nullptr;
  if (r && r->Valid()) {
    counts = &r->Counts();
    points = &r->Points();
  } else if (const auto* r32 = Current<TEMRPolyPolygonObj>(); r32 && r32->Valid()) {
    counts = &r32->Counts();
    points = &r32->Points();
  }
  if (!counts || counts->empty()) return;
  std::string d;
  size_t at = 0;
  for (uint32_t n : *counts) {
    // Stops at the first empty figure or the first count that overruns the points, keeping earlier
    // figures: counts {3, 0, 4} give one figure.
    if (n == 0 || at + n > points->size()) break;
    if (!d.empty()) d += " ";
    d += "M";
    for (uint32_t i = 0; i < n; ++i) d += " " + Point((*points)[at + i]);
    if (close) d += " Z";
    at += n;
  }
  if (d.empty()) return;
  if (InPath()) {
    PathText += " " + d;
    return;
  }
  // Polygons are filled and stroked; polylines are only stroked.
  WriteLine("<path class=\"" + ElementClass(close ? roleFill | roleStroke : roleStroke) + "\" d=\"" + d + "\"/>");
}

void TEMFtoSVGExport::DoPolyPolygon() { TEMFAbstractExport::DoPolyPolygon(); PolyPolyRecord(true); }
void TEMFtoSVGExport::DoPolyPolygon16() { TEMFAbstractExport::DoPolyPolygon16(); PolyPolyRecord(true); }
void TEMFtoSVGExport::DoPolyPolyline() { TEMFAbstractExport::DoPolyPolyline(); PolyPolyRecord(false); }
void TEMFtoSVGExport::DoPolyPolyline16() { TEMFAbstractExport::DoPolyPolyline16(); PolyPolyRecord(false); }

void TEMFtoSVGExport::PolyDrawRecord() {
  const auto* r = Current<TEMRPolyDrawObj>();
  if (!r || !r->Valid() || r->Points().empty()) return;
  // The figure starts at the current position.
  const TEMFPolyDraw figure = EMFPolyDrawPath(r->Points(), r->PointTypes(), DC->Data.CurrentPosition);
  const std::string d = PathData(figure.Path, " Z ");
  if (d.empty()) return;
  // The position moves only when the record drew something and gave an end point.
  if (figure.HasEnd) DC->Data.NextPosition = figure.End;
  if (InPath()) {
    PathText += d;
    return;
  }
  // Lines and curves, stroked only, as the record draws them.
  WriteLine("<path class=\"" + ElementClass(roleStroke) + "\" d=\"" + d.substr(1) + "\"/>");
}

void TEMFtoSVGExport::DoPolyDraw() { TEMFAbstractExport::DoPolyDraw(); PolyDrawRecord(); }
void TEMFtoSVGExport::DoPolyDraw16() { TEMFAbstractExport::DoPolyDraw16(); PolyDrawRecord(); }

void TEMFtoSVGExport::DoSetPixelV() {
  TEMFAbstractExport::DoSetPixelV();
  if (!RecordOk()) return;
  const TEnhMetaObj& r = *CurrentRecord();
  const TPoint p = r.PointL(SetPixelV::Pixel);
  // Only the low 24 bits of the colour are used. The pixel is a 1 x 1 rect at the mapped point,
  // and its size is not scaled.
  const uint32_t color = r.U32(SetPixelV::Color) & 0xFFFFFF;
  if (!r.Valid()) return;
  const TPointF d = LogicalPointToDevice(p);
  // The clip is written on the element itself, because it has no class.
  std::string clip = SvgDC().ClipID.empty() ? "" : " clip-path=\"url(#" + SvgDC().ClipID + ")\"";
  WriteLine("<rect fill=\"" + ColorText(color) + "\" x=\"" + Num(d.X) + "\" y=\"" + Num(d.Y) +
            "\" width=\"1\" height=\"1\"" + clip + "/>");
}
