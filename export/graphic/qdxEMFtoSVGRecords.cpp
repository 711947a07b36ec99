// Text, bitmap, region, gradient and clip records of the SVG renderer.

#include "export/graphic/qdxEMFtoSVGExport.h"

#include "export/graphic/qdxExportHelpers.h"
#include "export/metafile/qdxEMFGradient.h"
#include "export/metafile/qdxEMFRegionRecord.h"
#include "export/metafile/qdxEMFTextRecords.h"
#include "platform/Bitmap.h"
#include "platform/PngFile.h"
#include "platform/Region.h"
#include "platform/Streams.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Emf;

namespace {
// Caps the rectangles read from a region record and the rectangles turned into a clip path; a clip
// region with more rectangles than this is clipped to its bounding box instead.
constexpr size_t MaxClipRects = 10000;
// 2^26, that is 67,108,864 pixels: a bitmap whose width times height is larger is reported through
// Error and left out instead of being converted to PNG.
constexpr int64_t MaxImagePixels = int64_t(1) << 26;
// Pieces a whole record's gradient triangles may be cut into together.
constexpr size_t MaxGradientPieces = size_t(1) << 16;


// Characters XML cannot carry at all.
bool XmlForbidden(char32_t c) {
  // Tab and line feed pass, but every other code below 32, carriage return included, is refused,
  // as are surrogate halves and the two noncharacters; Text joins proper surrogate pairs before it
  // asks, so only unpaired halves reach this test as surrogates.
  return (c < 32 && c != 9 && c != 10) || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF;
}
}  // namespace

// --- text ---

void TEMFtoSVGExport::DoExtTextOutW() {
  // The base handler runs first, and text is drawn only when the current record can be read as an
  // ExtTextOut record and reports itself valid.
  TEMFAbstractExport::DoExtTextOutW();
  if (const auto* r = Current<TEMRExtTextOutWObj>(); r && r->Valid()) Text(*r, true);
}

void TEMFtoSVGExport::DoExtTextOutA() {
  TEMFAbstractExport::DoExtTextOutA();
  // ANSI text is read through the same record view; wide is false, so glyph-index handling stays
  // off for it.
  if (const auto* r = Current<TEMRExtTextOutWObj>(); r && r->Valid()) Text(*r, false);
}

void TEMFtoSVGExport::Text(const TEMRExtTextOutWObj& rec, bool wide) {
  const TDeviceContextData& d = DC->Data;
  // The opaque background rectangle is written before the text is read, so it stands even when the
  // text later turns out empty or wholly unwritable.
  if (rec.Options() & ETO_OPAQUE)
    WriteLine("<rect class=\"" + ElementClass(roleBack) + "\" " + RectAttrs(rec.Rectangle()) + "/>");
  const uint8_t charset = DC->FontCharSet();
  // Any one of the record option, the alignment flag, the layout flag or the two charsets makes
  // the run right to left; such text is always written with a single x and no per-character
  // positions.
  const bool rtl = (rec.Options() & 0x80) || (d.TextAlign & 0x100) || (d.Layout & 1) || charset == 177 || charset == 178;
  // Glyph ids stand in drawing order and are turned back into reading order;
  // characters already are in reading order, and the viewer orders them.
  const bool glyphIds = wide && (rec.Options() & ETO_GLYPH_INDEX);
  // Turning glyph order back into reading order is asked for only when the run is right to left
  // and holds glyph indices.
  const std::u16string text = RecordText(rec, glyphIds, rtl && glyphIds);
  if (text.empty()) return;

  TPoint ref = rec.Reference();
  // With update-current-position alignment the text starts at the DC's current position and the
  // record's own reference point is ignored.
  if (d.TextAlign & TA_UPDATECP) ref = d.CurrentPosition;
  const TPointF p0 = LogicalPointToDevice(ref);
  // The directions of the logical axes on the device: the baseline follows
  // the x axis (turned by a rotated world transform), character advances are
  // measured along it.
  const TPointF px = LogicalToDevice(double(ref.X) + 1, ref.Y);
  const TPointF py = LogicalToDevice(ref.X, double(ref.Y) + 1);
  // sx and sy are the device lengths of one logical unit along each axis; sx scales the advances
  // and sy scales the baseline shift.
  const double sx = std::hypot(px.X - p0.X, px.Y - p0.Y), sy = std::hypot(py.X - p0.X, py.Y - p0.Y);
  const double axis = std::atan2(px.Y - p0.Y, px.X - p0.X) * 180 / M_PI;
  // Escapement is in tenths of a degree. Example: with no world rotation and an escapement of 900,
  // angle is -90, and rotate(-90) turns the text to run upward on screen.
  const double angle = axis - DC->FontEscapement() / 10.0;

  // Top and bottom alignment move the baseline by parts of the font height.
  const double h = DC->FontHeight();
  double down = 0;
  switch (DC->VAlign()) {
    // Example: a font height of 20 with sy 1 moves a top-aligned baseline down by 18 pixels and a
    // bottom-aligned one up by 4.
    case TEMFVAlign::Top: down = std::nearbyint(h * 0.9) * sy; break;
    case TEMFVAlign::Bottom: down = -std::nearbyint(h * 0.2) * sy; break;
    default: break;
  }

  // Each character at the record's advances, when it has one per character.
  const std::vector<int32_t> adv = rec.Advances();
  // Every UTF-16 unit needs its own advance, so a surrogate pair consumes two; right-to-left text
  // and records with too few advances fall back to one x and the text anchor of the alignment.
  const bool placed = !rtl && adv.size() >= text.size();
  double start = p0.X;
  if (placed) {
    double total = 0;
    for (size_t i = 0; i < text.size(); ++i) total += adv[i];
    total *= sx;
    const TEMFHAlign ha = DC->HAlign();
    // Example: advances 10, 10 and 10 with sx 2 give a total of 60, so right alignment starts 60
    // pixels left of the reference point and centre alignment 30.
    if (ha == TEMFHAlign::Right) start -= total;
    else if (ha == TEMFHAlign::Center) start -= total / 2;
  }

  // One past the last character that is written (surrogate pairs whole).
  size_t lastKept = 0;
  // Scans backwards past refused units to find where the written text ends; a trailing low
  // surrogate counts only with its high half before it. lastKept stays 0 when nothing is writable.
  for (size_t k = text.size(); k > 0; --k) {
    const char16_t c = text[k - 1];
    const bool low = c >= 0xDC00 && c <= 0xDFFF;
    if (low && k >= 2 && text[k - 2] >= 0xD800 && text[k - 2] <= 0xDBFF) {
      lastKept = k;
      break;
    }
    if (!XmlForbidden(c)) {
      lastKept = k;
      break;
    }
  }
  std::string body, xs;
  double pos = start;
  bool lastSpace = false;
  size_t written = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // here is the x of this character before its own advance is added.
    const double here = pos;
    if (placed) pos += adv[i] * sx;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the advance
      // of the low unit is added as well.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
      if (placed) pos += adv[i] * sx;
    }
    // The advance of a skipped character has already moved pos, so the characters after it keep
    // their places.
    if (XmlForbidden(c)) continue;
    const bool space = c == ' ';
    // Readers collapse white space: a leading, trailing or repeated space
    // is kept as a no-break space.
    const bool last = i + 1 >= lastKept;
    // Example: in "a  b" the second space is written as &#160; while the first stays a plain
    // space; a single inner space is never replaced.
    if (space && (written == 0 || lastSpace || last)) body += "&#160;";
    else if (c == '&') body += "&amp;";
    else if (c == '<') body += "&lt;";
    else if (c == '>') body += "&gt;";
    else if (c == '"') body += "&quot;";
    else if (c == '\'') body += "&apos;";
    else if (c < 32) body += "&#" + std::to_string(uint32_t(c)) + ";";
    else AppendUtf8(body, c);
    lastSpace = space;
    if (placed) {
      if (!xs.empty()) xs.push_back(' ');
      // One x per written character, taken before its advance, so the x list and the characters
      // always match in count.
      xs += Num(here);
    }
    ++written;
  }
  // When nothing is writable no text element is written, though an opaque background may already
  // stand.
  if (written == 0) return;
  // Placed text asks for the start anchor because the alignment shift is already inside the x
  // values.
  const std::string cls = ElementClass(roleText, placed ? "start" : nullptr);
  const double y = p0.Y + down;
  std::string s = "<text class=\"" + cls + "\" x=\"" + (placed ? xs : Num(p0.X)) + "\" y=\"" + Num(y) + "\"";
  // The rotation turns around the reference point, not around the baseline moved by vertical
  // alignment.
  if (std::fabs(angle) > 1e-9 && std::isfinite(angle))
    s += " transform=\"rotate(" + Num(angle, 1) + " " + Num(p0.X) + " " + Num(p0.Y) + ")\"";
  s += ">" + body + "</text>";
  WriteLine(s);
}

void TEMFtoSVGExport::DoPolyTextOutW() {
  TEMFAbstractExport::DoPolyTextOutW();
  // Each string of the poly record is drawn as its own ExtTextOut-style record, with its own
  // reference point and advances.
  if (RecordOk())
    for (const auto& rec : EMFPolyTextStrings(*CurrentRecord(), true)) Text(*rec, true);
}
void TEMFtoSVGExport::DoPolyTextOutA() {
  TEMFAbstractExport::DoPolyTextOutA();
  if (RecordOk())
    for (const auto& rec : EMFPolyTextStrings(*CurrentRecord(), false)) Text(*rec, false);
}

void TEMFtoSVGExport::DoSmallTextOut() {
  TEMFAbstractExport::DoSmallTextOut();
  if (!RecordOk()) return;
  bool wide = true;
  // The converter sets wide to tell whether the small text is wide or ANSI.
  if (const auto rec = EMFSmallTextAsExtText(*CurrentRecord(), wide)) Text(*rec, wide);
}

// --- bitmaps ---

void TEMFtoSVGExport::Bitmap(const TEMRBitmap& rec, uint32_t rop) {
  if (!rec.Valid()) return;
  const TRect dst = rec.Dest();
  // Dest carries a width and height in its right and bottom fields; the edges are summed in 64
  // bits and clamped to the int range. Example: Left 10 and width 100 give a right edge of 110.
  const int64_t right = int64_t(dst.Left) + dst.Right, bottom = int64_t(dst.Top) + dst.Bottom;
  const TRect box{dst.Left, dst.Top, int(std::clamp<int64_t>(right, INT32_MIN, INT32_MAX)),
                  int(std::clamp<int64_t>(bottom, INT32_MIN, INT32_MAX))};
  const std::string clip = SvgDC().ClipID.empty() ? "" : " clip-path=\"url(#" + SvgDC().ClipID + ")\"";
  const bool alphaBlend = rec.Type() == EMR_ALPHABLEND;
  const bool transparent = rec.Type() == EMR_TRANSPARENTBLT;
  const bool parallelogram = rec.Type() == EMR_PLGBLT;
  auto fillRect = [&](const std::string& cls) { WriteLine("<rect class=\"" + cls + "\" " + RectAttrs(box) + "/>"); };
  double opacity = 1;
  if (alphaBlend) {
    // Blend function: operation, flags, constant alpha, alpha format.
    if ((rop & 0xFFFF) != 0 || (rop >> 24) > 1) {
      Comment(" Unsupported dwRop: " + std::to_string(rop));
      return;
    }
    // Example: a constant alpha of 128 gives an opacity of 128/255, written as 0.502.
    opacity = ((rop >> 16) & 0xFF) / 255.0;
  } else if (!transparent && !parallelogram) {
    // Transparent and parallelogram transfers skip this check; for a transparent transfer rop
    // carries the transparent colour. The four codes listed first draw the image as it is, the
    // next code draws nothing, and every code not named here is left out with a comment.
    switch (rop) {
      case 0x00CC0020:
      case 0x00EE0086:
      case 0x008800C6:
      case 0x00660046: break;
      case 0x00AA0029: return;
      case PATCOPY: fillRect(ElementClass(roleFill)); return;
      case BLACKNESS:
      case WHITENESS: {
        const uint32_t saved = DC->Data.BkColor;
        // The background colour is changed only while the fill class is built and is restored at
        // once, so the DC leaves this record unchanged.
        DC->Data.BkColor = rop == BLACKNESS ? 0 : 0xFFFFFF;
        fillRect(ElementClass(roleBack));
        DC->Data.BkColor = saved;
        return;
      }
      default: Comment(" Unsupported dwRop: " + std::to_string(rop)); return;
    }
  }
  const TEMFDib& dib = rec.Dib();
  if (!dib.Valid()) return;
  if (int64_t(dib.Width) * dib.Height > MaxImagePixels) {
    Error("a bitmap is too large to embed");
    return;
  }
  // An alpha channel is written for transparent transfers and for alpha blending whose per-pixel
  // alpha is present with a format byte of 1; every other image becomes 24-bit.
  const bool withAlpha = (alphaBlend && !dib.Alpha.empty() && (rop >> 24) == 1) || transparent;
  TBitmap bm(dib.Width, dib.Height, withAlpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
  // The transparent colour is the COLORREF in rop's low three bytes, with red in the lowest byte.
  const uint8_t tr = rop & 0xFF, tg = (rop >> 8) & 0xFF, tb = (rop >> 16) & 0xFF;
  for (int y = 0; y < dib.Height; ++y) {
    uint8_t* row = bm.ScanLine(y);
    for (int x = 0; x < dib.Width; ++x) {
      const size_t i = size_t(y) * dib.Width + x;
      // The DIB's pixels are read as r, g, b triples in row order and written in the bitmap's b,
      // g, r and alpha byte order.
      uint8_t r = uint8_t(dib.RGB[i * 3]), g = uint8_t(dib.RGB[i * 3 + 1]), b = uint8_t(dib.RGB[i * 3 + 2]);
      if (withAlpha) {
        uint8_t a = 255;
        if (transparent) {
          if (r == tr && g == tg && b == tb) a = 0;
        } else {
          // Premultiplied colours back to straight ones.
          a = uint8_t(dib.Alpha[i]);
          // Rounded division back to straight colour, clamped at 255. Example: a value of 64 at
          // alpha 128 gives (64*255 + 64) / 128 = 128. Fully transparent pixels become black.
          auto un = [a](uint8_t v) { return uint8_t(a == 0 ? 0 : std::min(255u, (v * 255u + a / 2) / a)); };
          r = un(r);
          g = un(g);
          b = un(b);
        }
        row[size_t(x) * 4] = b;
        row[size_t(x) * 4 + 1] = g;
        row[size_t(x) * 4 + 2] = r;
        row[size_t(x) * 4 + 3] = a;
      } else {
        row[size_t(x) * 3] = b;
        row[size_t(x) * 3 + 1] = g;
        row[size_t(x) * 3 + 2] = r;
      }
    }
  }
  TMemoryStream png;
  WritePng(png, bm);
  std::string place;
  const TXForm& xf = DC->Data.XForm;
  // A shear or rotation term in the world transform means the box cannot be written as plain x, y,
  // width and height.
  const bool turned = std::fabs(xf.eM12) > 1e-6 || std::fabs(xf.eM21) > 1e-6;
  if (parallelogram || turned) {
    // The unit square mapped onto the destination's corners.
    TPointF o, a, b;
    if (parallelogram) {
      const TEnhMetaObj& r = rec;
      // A parallelogram transfer takes its three corners from the record; every other transfer
      // uses corners of the box.
      o = LogicalPointToDevice(r.PointL(24));
      a = LogicalPointToDevice(r.PointL(32));
      b = LogicalPointToDevice(r.PointL(40));
    } else {
      o = LogicalPointToDevice({box.Left, box.Top});
      a = LogicalPointToDevice({box.Right, box.Top});
      b = LogicalPointToDevice({box.Left, box.Bottom});
    }
    // Example: o at (10,20), a at (110,20) and b at (10,70) give matrix(100 0 0 50 10 20), a 100
    // by 50 image placed at 10,20.
    place = "x=\"0\" y=\"0\" width=\"1\" height=\"1\" transform=\"matrix(" + Num(a.X - o.X, 6) + " " +
            Num(a.Y - o.Y, 6) + " " + Num(b.X - o.X, 6) + " " + Num(b.Y - o.Y, 6) + " " + Num(o.X) + " " +
            Num(o.Y) + ")\"";
    // A transformed image cannot carry the clip of the untransformed space.
    if (!clip.empty()) {
      // The group carries the clip in the untransformed space; it is closed after the image.
      WriteLine("<g" + clip + ">");
    }
  } else {
    place = RectAttrs(box);
  }
  std::string s = "<image " + place + ((parallelogram || turned) ? "" : clip) + " preserveAspectRatio=\"none\"";
  if (opacity < 1) s += " opacity=\"" + Num(opacity) + "\"";
  // Scaling is pixelated unless the DC's stretch mode is halftone.
  if (DC->Data.StretchMode != HALFTONE) s += " image-rendering=\"optimizeSpeed\"";
  s += " xlink:href=\"data:image/png;base64,";
  s += Base64(png.Data());
  s += "\"/>";
  WriteLine(s);
  if ((parallelogram || turned) && !clip.empty()) WriteLine("</g>");
}

void TEMFtoSVGExport::DoBitBlt() {
  TEMFAbstractExport::DoBitBlt();
  if (const auto* r = Current<TEMRBitmap>()) Bitmap(*r, r->Rop());
}
void TEMFtoSVGExport::DoStretchBlt() {
  TEMFAbstractExport::DoStretchBlt();
  if (const auto* r = Current<TEMRBitmap>()) Bitmap(*r, r->Rop());
}
void TEMFtoSVGExport::DoStretchDIBits() {
  TEMFAbstractExport::DoStretchDIBits();
  if (const auto* r = Current<TEMRBitmap>()) Bitmap(*r, r->Rop());
}
void TEMFtoSVGExport::DoMaskBlt() {
  TEMFAbstractExport::DoMaskBlt();
  if (const auto* r = Current<TEMRBitmap>()) Bitmap(*r, r->Rop());
}
void TEMFtoSVGExport::DoAlphaBlend() {
  TEMFAbstractExport::DoAlphaBlend();
  if (const auto* r = Current<TEMRBitmap>()) Bitmap(*r, r->Rop());
}
void TEMFtoSVGExport::DoTransparentBlt() {
  TEMFAbstractExport::DoTransparentBlt();
  if (const auto* r = Current<TEMRBitmap>()) Bitmap(*r, r->Rop());
}
void TEMFtoSVGExport::DoSetDIBitsToDevice() {
  TEMFAbstractExport::DoSetDIBitsToDevice();
  // These two records are drawn as plain copies, with no raster operation read from the record.
  if (const auto* r = Current<TEMRBitmap>()) Bitmap(*r, SRCCOPY);
}
void TEMFtoSVGExport::DoPLGBlt() {
  TEMFAbstractExport::DoPLGBlt();
  if (const auto* r = Current<TEMRBitmap>()) Bitmap(*r, SRCCOPY);
}

// --- regions ---

void TEMFtoSVGExport::RegionRecord(int kind) {
  if (!RecordOk()) return;
  // Rectangles are read up to MaxClipRects; an invalid region or one without rectangles writes
  // nothing.
  const TEMFRegionRecord region = ReadEMFRegionRecord(*CurrentRecord(), MaxClipRects);
  if (!region.Valid) return;
  std::string d;
  for (const TRect& rc : region.Rects) d += CornersPath(rc);
  if (d.empty()) return;
  // The inversion ignores every brush and applies the clip in force itself.
  if (kind == EMR_INVERTRGN) {
    // White in difference mode turns every colour into its inverse.
    WriteLine("<path fill=\"white\" style=\"mix-blend-mode:difference\" d=\"" + d.substr(1) + "\"" +
              (SvgDC().ClipID.empty() ? "" : " clip-path=\"url(#" + SvgDC().ClipID + ")\"") + "/>");
    return;
  }
  // When the region names a brush whose index is in range and whose slot holds an object, it
  // replaces the DC's brush just while the class is built; otherwise the DC's brush is used. Fill,
  // frame and paint records are all written as this one filled path.
  const TEnhMetaObj* saved = DC->Data.Brush;
  if (region.HasBrush && region.Brush < ObjectTable.size() && ObjectTable[region.Brush])
    DC->Data.Brush = ObjectTable[region.Brush];
  const std::string cls = ElementClass(roleFill);
  DC->Data.Brush = saved;
  WriteLine("<path class=\"" + cls + "\" d=\"" + d.substr(1) + "\"/>");
}

void TEMFtoSVGExport::DoFillRgn() {
  TEMFAbstractExport::DoFillRgn();
  RegionRecord(EMR_FILLRGN);
}
void TEMFtoSVGExport::DoFrameRgn() {
  TEMFAbstractExport::DoFrameRgn();
  RegionRecord(EMR_FRAMERGN);
}
void TEMFtoSVGExport::DoPaintRgn() {
  TEMFAbstractExport::DoPaintRgn();
  RegionRecord(EMR_PAINTRGN);
}
void TEMFtoSVGExport::DoInvertRgn() {
  TEMFAbstractExport::DoInvertRgn();
  RegionRecord(EMR_INVERTRGN);
}

// --- gradients ---

void TEMFtoSVGExport::DoGradientFill() {
  TEMFAbstractExport::DoGradientFill();
  if (!RecordOk()) return;
  const TEMFGradient g = ReadEMFGradient(*CurrentRecord());
  if (!g.Valid) return;
  const std::string clip = SvgDC().ClipID.empty() ? "" : " clip-path=\"url(#" + SvgDC().ClipID + ")\"";
  // Flat pieces, each in the colour of its middle and outlined in it half a
  // pixel wide, so that no seam of the background shows between them; fewer
  // pieces a triangle when a record holds very many.
  const size_t perTriangle = std::clamp<size_t>(MaxGradientPieces / std::max<size_t>(g.Triangles.size(), 1), 1, 256);
  for (const TEMFGradientTriangle& t : g.Triangles) {
    for (const TEMFFlatPolygon& piece : EMFGradientTrianglePieces(t, int(perTriangle))) {
      std::string points;
      // Piece corners are logical coordinates and are mapped to device pixels here.
      for (const TPointF& p : piece.Points) points += (points.empty() ? "" : " ") + PointF(LogicalToDevice(p.X, p.Y));
      const std::string color = ColorText(piece.Color);
      WriteLine("<polygon fill=\"" + color + "\" stroke=\"" + color +
                "\" stroke-width=\"0.5\" stroke-linejoin=\"round\" points=\"" + points + "\"" + clip + "/>");
    }
  }
  for (const TEMFGradientRect& gr : g.Rects) {
    const TPoint p = gr.From.P, q = gr.To.P;
    const TPointF a = LogicalPointToDevice(p);
    // The gradient vector runs from the From corner to the To corner's x for a horizontal
    // rectangle or its y for a vertical one, in user space, so the two stops fall on the
    // rectangle's edges.
    const TPointF b = LogicalPointToDevice(!gr.Vertical ? TPoint{q.X, p.Y} : TPoint{p.X, q.Y});
    // Each rectangle gets a gradient and an ID of its own.
    const std::string id = NewID();
    WriteLine("<defs><linearGradient id=\"" + id + "\" gradientUnits=\"userSpaceOnUse\" x1=\"" + Num(a.X) +
              "\" y1=\"" + Num(a.Y) + "\" x2=\"" + Num(b.X) + "\" y2=\"" + Num(b.Y) + "\"><stop offset=\"0\" stop-color=\"" +
              ColorText(gr.From.Color) + "\"/><stop offset=\"1\" stop-color=\"" + ColorText(gr.To.Color) +
              "\"/></linearGradient></defs>");
    const TRect box{p.X, p.Y, q.X, q.Y};
    WriteLine("<path fill=\"url(#" + id + ")\" d=\"" + CornersPath(box).substr(1) + "\"" + clip + "/>");
  }
}

// --- clipping ---

void TEMFtoSVGExport::WriteClip() {
  TSVGDeviceContext& dc = SvgDC();
  // Without a clip region the ID is cleared, so the elements written after this are unclipped.
  if (!dc.Data.HasClipRgn) {
    dc.ClipID.clear();
    return;
  }
  std::vector<TRect> rects = dc.Data.ClipRgn.Rects();
  if (rects.size() > MaxClipRects) rects = {dc.Data.ClipRgn.Bounds()};
  // A zero rectangle makes a clip path that hides everything clipped by it.
  if (rects.empty()) rects.push_back(TRect{0, 0, 0, 0});  // an empty region shows nothing
  std::string d;
  const double ox = dc.Data.FrameOrigin.X, oy = dc.Data.FrameOrigin.Y;
  // Example: the rectangle 110,220 to 210,320 with a frame origin of 100,200 becomes "M 10,20 H
  // 110 V 120 H 10 Z".
  for (const TRect& r : rects) {
    if (!d.empty()) d += " ";
    d += "M " + Num(r.Left - ox) + "," + Num(r.Top - oy) + " H " + Num(r.Right - ox) + " V " + Num(r.Bottom - oy) +
         " H " + Num(r.Left - ox) + " Z";
  }
  // Every call writes a new clip path; elements already written keep the ID they refer to.
  dc.ClipID = NewID();
  WriteLine("<defs><clipPath id=\"" + dc.ClipID + "\">");
  WriteLine("<path d=\"" + d + "\"/>");
  WriteLine("</clipPath></defs>");
}

void TEMFtoSVGExport::DoExtSelectClipRgn() {
  TEMFAbstractExport::DoExtSelectClipRgn();
  if (RecordOk()) WriteClip();
}
void TEMFtoSVGExport::DoIntersectClipRect() {
  TEMFAbstractExport::DoIntersectClipRect();
  if (RecordOk()) WriteClip();
}
void TEMFtoSVGExport::DoExcludeClipRect() {
  TEMFAbstractExport::DoExcludeClipRect();
  // Excluding or offsetting without a clip region leaves the ID as it is.
  if (RecordOk() && DC->Data.HasClipRgn) WriteClip();
}
void TEMFtoSVGExport::DoOffsetClipRgn() {
  TEMFAbstractExport::DoOffsetClipRgn();
  if (RecordOk() && DC->Data.HasClipRgn) WriteClip();
}
void TEMFtoSVGExport::DoSetMetaRgn() {
  TEMFAbstractExport::DoSetMetaRgn();
  // Runs even when the record fails RecordOk, rewriting the clip from the DC's state.
  WriteClip();
}

void TEMFtoSVGExport::DoSelectClipPath() {
  TEMFAbstractExport::DoSelectClipPath();
  if (!RecordOk()) return;
  // The mode is the record's first field; a mode outside RGN_AND to RGN_COPY, or no path
  // collected, leaves the clip unchanged.
  const uint32_t mode = CurrentRecord()->U32(FirstField);
  if (mode < RGN_AND || mode > RGN_COPY || PathText.empty()) return;
  TSVGDeviceContext& dc = SvgDC();
  // Inside the clip in force: a clip path clipped by the earlier one.
  const std::string outer = mode == RGN_AND && !dc.ClipID.empty() ? " clip-path=\"url(#" + dc.ClipID + ")\"" : "";
  dc.ClipID = NewID();
  WriteLine("<defs><clipPath id=\"" + dc.ClipID + "\"" + outer + ">");
  // Alternate fill mode becomes evenodd; winding keeps SVG's default nonzero rule.
  WriteLine("<path d=\"" + PathText + "\"" + (dc.Data.PolyFillMode == ALTERNATE ? " clip-rule=\"evenodd\"" : "") + "/>");
  WriteLine("</clipPath></defs>");
}
