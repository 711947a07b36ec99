// Markup functions of the layered exports: numbers, colours, escaping, URLs,
// identifiers, and the SVG of shapes, hatches, lines and laid-out text.

#include "export/graphic/qdxExportHelpers.h"

#include "document/qdxFont.h"
#include "document/qdxLineView.h"
#include "document/qdxShapeView.h"
#include "document/qdxView.h"
#include "platform/CodePage.h"
#include "platform/VectorCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// Clamps to ±2e9 before lround so the result always fits an int; NaN and infinities give 0. Halves
// round away from zero, so 2.5 gives 3 and -2.5 gives -3.
int R(double v) {
  if (!std::isfinite(v)) return 0;
  if (v > 2e9) return 2000000000;
  if (v < -2e9) return -2000000000;
  return static_cast<int>(std::lround(v));
}

std::string Int(long long v) { return std::to_string(v); }

// Reads one code point of UTF-8 at i; invalid bytes count as Latin-1.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto b0 = uint8_t(s[i]);
  auto cont = [&](size_t k) { return i + k < s.size() && (uint8_t(s[i + k]) & 0xC0) == 0x80; };
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // The 0xC2 floor rejects overlong two-byte forms. cont checks the index first, so a sequence cut
  // short by the end of the string never reads past it.
  if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
    // Example: bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9, and i moves on by 2.
    char32_t c = (char32_t(b0 & 0x1F) << 6) | (uint8_t(s[i + 1]) & 0x3F);
    i += 2;
    return c;
  }
  if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
    char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(uint8_t(s[i + 1]) & 0x3F) << 6) | (uint8_t(s[i + 2]) & 0x3F);
    // A result under 0x800 is an overlong form and falls through to the one-byte fallback.
    // Surrogates pass here and are dropped later by Forbidden.
    if (c >= 0x800) {
      i += 3;
      return c;
    }
  }
  if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
    char32_t c = (char32_t(b0 & 0x07) << 18) | (char32_t(uint8_t(s[i + 1]) & 0x3F) << 12) |
                 (char32_t(uint8_t(s[i + 2]) & 0x3F) << 6) | (uint8_t(s[i + 3]) & 0x3F);
    // Four-byte results under 0x10000 are overlong, and results over 0x10FFFF are out of range;
    // both fall through.
    if (c >= 0x10000 && c <= 0x10FFFF) {
      i += 4;
      return c;
    }
  }
  // The fallback always advances by one byte, so a caller looping on i always progresses.
  ++i;
  return b0;
}


// Keeps tab and LF, and keeps CR only with keepCR. Rejects every other C0 control, the 0x7F–0x9F
// range, lone surrogate code points, and U+FFFE and U+FFFF.
bool Forbidden(char32_t c, bool keepCR) {
  if (c < 32) return !(c == 9 || c == 10 || (keepCR && c == 13));
  if (c >= 0x7F && c < 0xA0) return true;  // controls HTML refuses
  if (c >= 0xD800 && c <= 0xDFFF) return true;
  return c == 0xFFFE || c == 0xFFFF;
}

// The counters of the scopes alive on this thread; the newest counts.
thread_local std::vector<int*> tIdScopes;
// Guards gSharedIds, the counter qdxSVGUniqueID falls back to when no scope is alive on the
// calling thread.
std::mutex gIdLock;
int gSharedIds = 0;

}  // namespace

// One-at-a-time hash: it adds each byte and mixes with shifts, and the three final steps spread
// the bits. Empty input returns 0, because every step keeps a zero h at zero.
uint32_t qdxOneAtATimeHash(std::string_view bytes) {
  uint32_t h = 0;
  for (unsigned char c : bytes) {
    h += c;
    h += h << 10;
    h ^= h >> 6;
  }
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

std::string qdxBase64(std::string_view bytes) {
  static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Reserves the padded output size. Three full bytes give four symbols, and a partial group still
  // takes four.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    out += Alphabet[v >> 18];
    out += Alphabet[(v >> 12) & 63];
    out += Alphabet[(v >> 6) & 63];
    out += Alphabet[v & 63];
  }
  // One leftover byte gives two symbols and "=="; two leftover bytes give three symbols and one
  // "=". Empty input returns an empty string.
  if (const size_t rest = bytes.size() - i; rest > 0) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += Alphabet[v >> 18];
    out += Alphabet[(v >> 12) & 63];
    out += rest == 2 ? Alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Rounds |value| to the given decimals, splits it by integer division into whole and fraction
// parts, and trims trailing zeros. With 2 decimals, -1.2349 scales to 123, so ip is 1, fp is 23,
// and the result is "-1.23". -0.004 rounds to 0 and prints "0" without a sign.
std::string qdxSVGNumber(double value, int decimals) {
  if (!std::isfinite(value)) return "0";
  decimals = std::clamp(decimals, 0, 9);
  char buf[64];
  // Built from integers so that no locale can change the separator.
  const double scale = std::pow(10.0, decimals);
  double scaled = std::round(std::fabs(value) * scale);
  // The cap keeps the conversion to unsigned long long within range. Larger magnitudes print as
  // the cap.
  if (scaled > 9e17) scaled = 9e17;
  const auto whole = static_cast<unsigned long long>(scaled);
  const unsigned long long p = static_cast<unsigned long long>(scale);
  const unsigned long long ip = whole / p, fp = whole % p;
  std::string s = (value < 0 && whole != 0) ? "-" : "";
  std::snprintf(buf, sizeof buf, "%llu", ip);
  s += buf;
  if (decimals > 0) {
    // Zero-padding keeps leading zeros of the fraction. 1.05 with 2 decimals gives fp 5, printed
    // "05", so the result is "1.05" and not "1.5".
    std::snprintf(buf, sizeof buf, "%0*llu", decimals, fp);
    std::string frac = buf;
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    if (!frac.empty()) s += "." + frac;
  }
  return s;
}

std::string qdxHTMLLength(double value, bool allowNegative) {
  const int v = R(value);
  if (v < 1 && !allowNegative) return "0";
  return Int(v) + "px";
}

std::string qdxSVGColor(TqdxColor color) {
  if (color == clNone) return "transparent";
  // Conversion can itself yield clNone, so the check is repeated.
  color = qdxColorToRGB(color);
  if (color == clNone) return "transparent";
  static const std::pair<TqdxColor, const char*> Named[] = {
      {0x000000, "black"},  {0x000080, "maroon"}, {0x0000FF, "red"},    {0x008000, "green"},
      {0x008080, "olive"},  {0x00FF00, "lime"},   {0x00FFFF, "yellow"}, {0x800000, "navy"},
      {0x800080, "purple"}, {0x808000, "teal"},   {0x808080, "gray"},   {0xC0C0C0, "silver"},
      {0xFF0000, "blue"},   {0xFF00FF, "fuchsia"}, {0xFFFF00, "aqua"},  {0xFFFFFF, "white"}};
  // Colours matching one of the sixteen entries get the CSS name; every other colour gets a hex
  // triple.
  const TqdxColor rgb = color & 0xFFFFFF;
  for (const auto& [value, name] : Named)
    if (value == rgb) return name;
  char buf[8];
  // The low byte is written first as red, the same byte order the table keys use. Eight bytes hold
  // "#", six digits and the terminator.
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
  return buf;
}

std::string qdxSVGCursor(int cursor) {
  switch (cursor) {
    case -21: return "pointer";
    case -20: return "help";
    case -12: return "move";
    case -11: return "wait";
    case -10: return "n-resize";
    case -4: return "text";
    case -3: return "crosshair";
    case -2: return "default";  // "arrow" is no CSS cursor; the arrow is "default"
    // Any code not listed gives an empty string.
    default: return {};
  }
}

std::string qdxCleanMarkupText(std::string_view text, bool keepCR) {
  // Most texts are plain printable ASCII and stay as they are.
  const bool plain = std::all_of(text.begin(), text.end(), [&](char ch) {
    const auto c = uint8_t(ch);
    return (c >= 32 && c < 0x7F) || c == 9 || c == 10 || (keepCR && c == 13);
  });
  if (plain) return std::string(text);
  std::string out;
  out.reserve(text.size());
  // Otherwise each code point is decoded and re-appended unless it is Forbidden. A stray byte such
  // as 0xE9 comes back as U+00E9 and is not dropped.
  for (size_t i = 0; i < text.size();) {
    const char32_t c = NextCodePoint(text, i);
    if (!Forbidden(c, keepCR)) AppendUtf8(out, c);
  }
  return out;
}

std::string qdxSVGEscapeText(std::string_view text) {
  // Cleaned without CR, so tab and LF are the only bytes under 32 left, and the default branch
  // writes them as numeric references.
  const std::string clean = qdxCleanMarkupText(text, false);
  std::string out;
  out.reserve(clean.size() + 16);
  for (size_t i = 0; i < clean.size(); ++i) {
    const char c = clean[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case ' ':
        // A pair of spaces becomes " &#160;" and uses both characters, so a run alternates plain
        // and no-break spaces. "a   b" gives "a &#160; b": the third space sits between characters
        // and stays plain.
        if (i + 1 < clean.size() && clean[i + 1] == ' ') {
          out += " &#160;";
          ++i;
        } else if (i == 0 || i + 1 == clean.size()) {
          out += "&#160;";
        } else {
          out += ' ';
        }
        break;
      default:
        if (uint8_t(c) < 32) out += "&#" + Int(uint8_t(c)) + ";";
        else out += c;
    }
  }
  return out;
}

std::string qdxHTMLEscapeText(std::string_view text, bool attribute) {
  // Fast path for text with no specials, no controls, no non-ASCII bytes and no double space. It
  // skips cleaning and escaping entirely.
  const bool plain = std::all_of(text.begin(), text.end(), [](char ch) {
    const auto c = uint8_t(ch);
    return c >= 32 && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'' ;
  }) && text.find("  ") == std::string_view::npos;
  if (plain) return std::string(text);
  // Cleaned keeping CR, because attribute mode writes CR as a reference.
  const std::string clean = qdxCleanMarkupText(text, true);
  std::string out;
  out.reserve(clean.size() + 16);
  for (size_t i = 0; i < clean.size(); ++i) {
    const char c = clean[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      // In text mode CR is dropped and LF becomes a line break, so "a\r\nb" gives "a<br />b". In
      // attribute mode both are kept as references.
      case '\r':
        if (attribute) out += "&#13;";
        break;
      case '\n':
        if (attribute) out += "&#10;";
        else out += "<br />";
        break;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        break;
      case ' ':
        // Only text mode turns space pairs into " &nbsp;"; in attributes spaces stay as they are.
        if (!attribute && i + 1 < clean.size() && clean[i + 1] == ' ') {
          out += " &nbsp;";
          ++i;
        } else {
          out += ' ';
        }
        break;
      default: out += c;
    }
  }
  return out;
}

// Keeps letters, digits, "-", "_", ".", "~" and "/". Every other byte becomes "%" plus two
// uppercase hex digits, so a space gives "%20" and each byte of a multi-byte UTF-8 character is
// encoded on its own.
std::string qdxURLEncodePath(std::string_view name) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      out += Hex[c >> 4];
      out += Hex[c & 15];
    }
  }
  return out;
}

bool qdxIsScriptURL(std::string_view url) {
  std::string scheme;
  // Collects the lowercased scheme up to the first ':', skipping whitespace and controls, so "
  // Java\tScript:x" yields "javascript". A scheme over 16 characters cannot match, so the function
  // stops early.
  for (unsigned char c : url) {
    if (c <= 32 || c == 0x7F) continue;  // browsers skip these inside schemes
    if (c == ':') break;
    scheme += char(std::tolower(c));
    if (scheme.size() > 16) return false;
  }
  // Without any colon the loop collected the whole URL, which is not a scheme.
  if (url.find(':') == std::string_view::npos) return false;
  return scheme == "javascript" || scheme == "vbscript" || scheme == "data";
}

// Registers this scope's counter on the thread; qdxSVGUniqueID uses the newest one.
TqdxSVGIdScope::TqdxSVGIdScope() { tIdScopes.push_back(&FCounter); }
TqdxSVGIdScope::~TqdxSVGIdScope() {
  // Scopes may end in any order (two exports on one thread).
  auto it = std::find(tIdScopes.begin(), tIdScopes.end(), &FCounter);
  if (it != tIdScopes.end()) tIdScopes.erase(it);
}

std::string qdxSVGUniqueID() {
  // A scope's counter belongs to one thread and needs no lock. Only the shared fallback counter is
  // locked.
  if (!tIdScopes.empty()) return "SVGUID" + Int((*tIdScopes.back())++);
  std::lock_guard<std::mutex> lock(gIdLock);
  return "SVGUID" + Int(gSharedIds++);
}

std::string qdxSVGRoundRadius(int curve) {
  // A curve of zero or less counts as 2. The radius is four times the curve in points, so 0 gives
  // "8pt" and 3 gives "12pt". The multiplication is done in long long so large curves cannot
  // overflow.
  if (curve <= 0) curve = 2;
  return Int(static_cast<long long>(curve) * 4) + "pt";
}

std::string qdxSVGDashArray(TqdxFrameStyle style, double width) {
  switch (style) {
    case fsDash: return "18 6";
    case fsDot: return "3 3";
    case fsDashDot: return "9 6 3 6";
    case fsDashDotDot: return "9 3 3 3 3 3";
    // These two patterns scale with the stroke. Width 2 gives "2 4" for fsAltDot and "2 2" for
    // fsSquare. Other styles give an empty string.
    case fsAltDot: return Int(R(width)) + " " + Int(R(width * 2));
    case fsSquare: return Int(R(width)) + " " + Int(R(width));
    default: return {};
  }
}

std::string qdxSVGShape(const TqdxShapeView& view, bool withStroke, bool relative, const std::string& fill) {
  const TqdxFrame& frame = *view.GetFrame();
  const double fw = frame.GetWidth();
  // A drop shadow's width is taken off the drawn size, so the shape leaves room for it.
  const double shadow = frame.DropShadow ? frame.ShadowWidth : 0;
  const bool diagonal = view.Shape == skDiagonal1 || view.Shape == skDiagonal2;
  std::string attrs;
  const std::string fillText = fill.empty() ? "transparent" : fill;
  if (withStroke) {
    const std::string dash = qdxSVGDashArray(frame.GetStyle(), fw);
    attrs = "stroke=\"" + qdxSVGColor(frame.GetColor()) + "\" stroke-width=\"" +
            qdxSVGNumber(diagonal ? fw * 1.5 : (frame.GetStyle() == fsDouble ? fw * 3 : fw)) + "\" ";
    if (!dash.empty()) attrs += "stroke-dasharray=\"" + dash + "\" ";
    attrs += "fill=\"" + fillText + "\" ";
  } else {
    attrs = "fill=\"" + fillText + "\" ";
  }
  double x0, y0;
  // Relative markup starts at half the stroke width, so a stroke centred on the edge stays inside
  // the element's box.
  if (relative) {
    x0 = fw / 2;
    y0 = fw / 2;
  } else {
    x0 = view.AbsLeft();
    y0 = view.AbsTop();
  }
  const int x = R(x0), y = R(y0);
  // Example: width 100 with a shadow of 4 gives w 96, so an ellipse gets cx x+48 and rx 48.
  const int w = R(view.GetWidth() - shadow), h = R(view.GetHeight() - shadow);
  char buf[512];
  switch (view.Shape) {
    // Rectangles clamp negative sizes to 0, ellipses use absolute half sizes, and polygons and
    // lines take the signed sizes.
    case skRectangle:
      std::snprintf(buf, sizeof buf, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" %s/>", x, y, std::max(0, w),
                    std::max(0, h), attrs.c_str());
      break;
    case skRoundRectangle: {
      const std::string r = qdxSVGRoundRadius(view.Curve);
      std::snprintf(buf, sizeof buf, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" rx=\"%s\" ry=\"%s\" %s/>", x, y,
                    std::max(0, w), std::max(0, h), r.c_str(), r.c_str(), attrs.c_str());
      break;
    }
    case skEllipse:
      std::snprintf(buf, sizeof buf, "<ellipse cx=\"%d\" cy=\"%d\" rx=\"%d\" ry=\"%d\" %s/>", x + w / 2, y + h / 2,
                    std::abs(w / 2), std::abs(h / 2), attrs.c_str());
      break;
    case skTriangle:
      std::snprintf(buf, sizeof buf, "<polygon points=\"%d,%d %d,%d %d,%d\" %s/>", x + w / 2, y, x + w, y + h, x, y + h,
                    attrs.c_str());
      break;
    case skDiamond:
      std::snprintf(buf, sizeof buf, "<polygon points=\"%d,%d %d,%d %d,%d %d,%d\" %s/>", x + w / 2, y, x + w,
                    y + h / 2, x + w / 2, y + h, x, y + h / 2, attrs.c_str());
      break;
    // skDiagonal1 runs from bottom-left to top-right. skDiagonal2 and any unknown shape run from
    // top-left to bottom-right.
    case skDiagonal1:
      std::snprintf(buf, sizeof buf, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" %s/>", x, y + h, x + w, y,
                    attrs.c_str());
      break;
    case skDiagonal2:
    default:
      std::snprintf(buf, sizeof buf, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" %s/>", x, y, x + w, y + h,
                    attrs.c_str());
      break;
  }
  return buf;
}

std::string qdxSVGHatchPattern(TqdxBrushStyle style, TqdxColor color, const std::string& id, double strokeWidth) {
  bool horizontal = false, vertical = false, rotated = false;
  switch (style) {
    case bsHorizontal: horizontal = true; break;
    case bsVertical: vertical = true; break;
    case bsFDiagonal: horizontal = rotated = true; break;
    case bsBDiagonal: vertical = rotated = true; break;
    case bsCross: horizontal = vertical = true; break;
    case bsDiagCross: horizontal = vertical = rotated = true; break;
    // Brush styles without a hatch return an empty string, so no pattern is defined.
    default: return {};
  }
  // Diagonal styles use a 6-unit cell rotated by 45°, straight ones an 8-unit cell. Each line runs
  // along one cell edge: x2 for horizontal, y2 for vertical.
  const std::string cell = rotated ? "6" : "8";
  const std::string c = qdxSVGColor(color), w = qdxSVGNumber(strokeWidth);
  std::string s = "<defs><pattern id=\"" + id + "\" width=\"" + cell + "\" height=\"" + cell +
                  "\" patternUnits=\"userSpaceOnUse\"" + (rotated ? " patternTransform=\"rotate(45)\"" : "") + ">";
  if (horizontal) s += "<line x2=\"" + cell + "\" stroke=\"" + c + "\" stroke-width=\"" + w + "\" />";
  if (vertical) s += "<line y2=\"" + cell + "\" stroke=\"" + c + "\" stroke-width=\"" + w + "\" />";
  return s + "</pattern></defs>";
}

std::string qdxSVGLine(const TqdxCustomLineView& view, TqdxCSS& css, bool relative, double margin) {
  const TqdxFrame& frame = *view.GetFrame();
  const bool arrows = view.ArrowStart || view.ArrowEnd;
  TqdxCSSStyle style;
  style.Add("stroke", qdxSVGColor(frame.GetColor()));
  style.Add("stroke-width", Int(R(frame.GetWidth())));
  style.Add("stroke-dasharray", qdxSVGDashArray(frame.GetStyle(), frame.GetWidth()));
  if (frame.GetStyle() == fsDouble) style.Add("stroke-linecap", "square");
  if (arrows) style.Add("fill", view.ArrowSolid ? qdxSVGColor(frame.GetColor()) : "transparent");
  // The one class returned for the style is shared by the line and its arrowheads. Fill is only
  // added when there are arrows.
  const std::string cls = css.Add(std::move(style));

  const double ox = relative ? margin : view.AbsLeft(), oy = relative ? margin : view.AbsTop();
  // Negative sizes mirror the diagonal; relative markup starts at the
  // element's corner, which is the smaller coordinate.
  double x1 = ox, y1 = oy, x2 = ox + view.GetWidth(), y2 = oy + view.GetHeight();
  if (relative) {
    if (view.GetWidth() < 0) {
      x1 = ox - view.GetWidth();
      x2 = ox;
    }
    if (view.GetHeight() < 0) {
      y1 = oy - view.GetHeight();
      y2 = oy;
    }
  }
  const int ix1 = R(x1), iy1 = R(y1), ix2 = R(x2), iy2 = R(y2);
  std::string s = "<line x1=\"" + Int(ix1) + "\" y1=\"" + Int(iy1) + "\" x2=\"" + Int(ix2) + "\" y2=\"" + Int(iy2) +
                  "\" class=\"" + cls + "\"/>";
  // Draws an arrowhead from the tip toward the other endpoint.
  auto arrow = [&](int tipX, int tipY, int otherX, int otherY) {
    const double length = view.ArrowLength, width = view.ArrowWidth;
    double bx, by, w1x, w1y, w2x, w2y;
    // When the ends are within 8 units horizontally, the head is drawn as vertical: the base lies
    // `length` above or below the tip, and the wings lie `width` to each side.
    if (std::abs(tipX - otherX) <= 8) {
      bx = tipX;
      by = otherY >= tipY ? tipY + length : tipY - length;
      w1x = bx - width, w1y = by;
      w2x = bx + width, w2y = by;
    } else {
      // Otherwise the base lies `length` along the line and the wings lie perpendicular at ±width.
      // Tip (0,0) and other end (100,0) with length 10 and width 4 give angle 0, base (10,0), and
      // wings (10,-4) and (10,4).
      const double angle = std::atan2(double(otherY - tipY), double(otherX - tipX));
      const double sn = std::sin(angle), cs = std::cos(angle);
      bx = tipX + length * cs;
      by = tipY + length * sn;
      w1x = bx + sn * width, w1y = by - cs * width;
      w2x = bx - sn * width, w2y = by + cs * width;
    }
    s += std::string("<") + (view.ArrowSolid ? "polygon" : "polyline") + " points=\"" + qdxSVGNumber(w1x, 1) + "," +
         qdxSVGNumber(w1y, 1) + " " + Int(tipX) + "," + Int(tipY) + " " + qdxSVGNumber(w2x, 1) + "," +
         qdxSVGNumber(w2y, 1) + "\" class=\"" + cls + "\"/>";
  };
  // No arrowheads are drawn for a line without colour.
  if (frame.GetColor() != clNone) {
    if (view.ArrowStart) arrow(ix1, iy1, ix2, iy2);
    if (view.ArrowEnd) arrow(ix2, iy2, ix1, iy1);
  }
  return s;
}

std::string qdxSVGVectorText(TqdxView& view, TqdxCSS& css) {
  std::unique_ptr<TVectorCanvas> canvas = view.GetVectorCanvas();
  const double w = view.GetWidth(), h = view.GetHeight();
  // A nested svg at the view's position, using absolute sizes so mirrored views still get a
  // positive box. With no canvas it stays empty.
  std::string s = "<svg x=\"" + qdxSVGNumber(view.AbsLeft()) + "\" y=\"" + qdxSVGNumber(view.AbsTop()) + "\" width=\"" +
                  qdxSVGNumber(std::fabs(w)) + "\" height=\"" + qdxSVGNumber(std::fabs(h)) + "\">";
  if (!canvas) return s + "</svg>";
  for (const TVectorRecord& rec : canvas->Records()) {
    // Both alternatives are read through their common TVector_ExtTextOut part for position, font
    // and colour.
    const TVector_ExtTextOut& r = std::visit([](const auto& v) -> const TVector_ExtTextOut& { return v; }, rec);
    std::string text;
    if (const auto* wt = std::get_if<TVector_ExtTextOutW>(&rec)) {
      text = Utf16ToUtf8(wt->Text);
    } else {
      // Each byte of narrow text is appended as its own code point.
      for (unsigned char c : std::get<TVector_ExtTextOutA>(rec).Text) AppendUtf8(text, c);
    }
    // Font height in 96-dpi pixels to points: -16 gives 12pt.
    const double sizePt = std::fabs(double(r.Font.Height)) * 72.0 / 96.0;
    TqdxCSSStyle st;
    st.Add("fill", qdxSVGColor(TqdxColor(r.Color & 0xFFFFFF)));
    st.Add("fill-rule", "evenodd");
    st.Add("text-anchor", "start");
    st.Add("dominant-baseline", "auto");
    st.Add("font-family", qdxCSSString(r.Font.FaceName));
    st.Add("font-size", qdxSVGNumber(sizePt) + "pt");
    if (r.Font.IsBold()) st.Add("font-weight", "bold");
    if (r.Font.Italic) st.Add("font-style", "italic");
    std::string deco;
    if (r.Font.Underline) deco = "underline";
    if (r.Font.StrikeOut) deco += deco.empty() ? "line-through" : " line-through";
    st.Add("text-decoration", deco);
    const std::string cls = css.Add(std::move(st));
    // The record's Y is moved down by 1.4 times the point size, rounded; 12pt adds 17.
    const int y = r.Y + R(sizePt * 1.4);
    std::string rotate, length;
    if (r.Font.Escapement != 0)
      rotate = " transform=\"rotate(" + qdxSVGNumber(-r.Font.Escapement / 10.0) + " " + Int(r.X) + "," + Int(r.Y) + ")\"";
    if (!r.Advances.empty())
      length = " textLength=\"" + Int(r.Width()) + "\" lengthAdjust=\"spacingAndGlyphs\"";
    s += "<text class=\"" + cls + "\" x=\"" + Int(r.X) + "\" y=\"" + Int(y) + "\"" + rotate + length + ">" +
         qdxSVGEscapeText(text) + "</text>";
  }
  return s + "</svg>";
}
