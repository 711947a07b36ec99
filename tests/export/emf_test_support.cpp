/*
 * Builds single EMF records byte by byte for the playback tests. Each builder opens a record with
 * BeginRecord, writes its fields in the order the format fixes, and closes it with EndRecord,
 * which returns the bytes to append to a TEmfBuilder body. The offsets written inside a record
 * count from the record's start, so these offsets are fixed numbers that hold only while the
 * fields before them keep their sizes. Play renders a finished metafile onto a page, and
 * CheckContent and MissingInOrder inspect the content text it returns.
 */
#include "tests/export/emf_test_support.h"

#include <set>
#include <sstream>

namespace emftest {

std::string FontRecord(uint32_t handle, int32_t height, int32_t escapement, const char* face, bool underline) {
  Emf::TEmfWriter w;
  size_t at = w.BeginRecord(Emf::EMR_EXTCREATEFONTINDIRECTW);
  w.U32(handle);
  w.I32(height);
  w.I32(0);
  w.I32(escapement);
  w.I32(escapement);
  w.I32(400);
  w.U8(0);
  w.U8(underline ? 1 : 0);
  w.U8(0);
  w.U8(1);
  w.U32(0);
  w.Zeros(64);
  w.EndRecord(at);
  std::string b = w.Bytes();
  // The face name is written after the record is built. Offset 40 is 12 bytes of type, size and
  // handle plus 28 bytes of LOGFONTW fields. Only the low byte of each UTF-16 unit is set, and at
  // most 31 units, so the 64 zero bytes keep a terminator.
  for (size_t i = 0; face[i] && i < 31; ++i) b[40 + i * 2] = face[i];
  return b;
}

std::string TextRecord(int x, int y, const std::u16string& text, const std::vector<int32_t>& dx, uint32_t options) {
  Emf::TEmfWriter w;
  size_t at = w.BeginRecord(Emf::EMR_EXTTEXTOUTW);
  w.RectL(TRect{0, 0, 0, 0});
  w.U32(Emf::GM_COMPATIBLE);
  w.F32(1);
  w.F32(1);
  w.I32(x);
  w.I32(y);
  w.U32(uint32_t(text.size()));
  // The string offset is 76: 36 bytes of record header, bounds, mode and scales plus the 40-byte
  // text structure.
  w.U32(76);
  w.U32(options);
  w.RectL(TRect{0, 0, 0, 0});
  // The characters are padded to four bytes, so "ab" takes 4 bytes and "abc" takes 8. The spacing
  // then starts at 76 plus that size.
  const size_t strBytes = (text.size() * 2 + 3) / 4 * 4;
  w.U32(uint32_t(76 + strBytes));
  for (char16_t c : text) w.U16(c);
  w.Pad4();
  for (int32_t d : dx) w.I32(d);
  w.EndRecord(at);
  return w.Bytes();
}

std::string BitmapRecord(uint32_t type, int x, int y, int cx, int cy, int bw, int bh, uint32_t bgra, uint32_t rop) {
  Emf::TEmfWriter w;
  size_t at = w.BeginRecord(type);
  // The bitmap info offset is 80 for StretchDIBits and 108 for the other layout, which is exactly
  // the size of the fields each branch writes. The 32-bit pixels follow the 40-byte info header
  // directly.
  const uint32_t bmiAt = type == Emf::EMR_STRETCHDIBITS ? 80 : 108;
  const uint32_t bitsAt = bmiAt + 40, cbBits = uint32_t(bw * bh * 4);
  w.RectL(TRect{x, y, x + cx, y + cy});
  if (type == Emf::EMR_STRETCHDIBITS) {
    w.I32(x); w.I32(y); w.I32(0); w.I32(0); w.I32(bw); w.I32(bh);
    w.U32(bmiAt); w.U32(40); w.U32(bitsAt); w.U32(cbBits); w.U32(0); w.U32(rop); w.I32(cx); w.I32(cy);
  } else {
    w.I32(x); w.I32(y); w.I32(cx); w.I32(cy); w.U32(rop); w.I32(0); w.I32(0);
    w.F32(1); w.F32(0); w.F32(0); w.F32(1); w.F32(0); w.F32(0);
    w.U32(0); w.U32(0); w.U32(bmiAt); w.U32(40); w.U32(bitsAt); w.U32(cbBits); w.I32(bw); w.I32(bh);
  }
  w.U32(40); w.I32(bw); w.I32(bh); w.U16(1); w.U16(32); w.U32(0); w.U32(cbBits); w.I32(0); w.I32(0); w.U32(0); w.U32(0);
  for (int i = 0; i < bw * bh; ++i) w.U32(bgra);
  w.EndRecord(at);
  return w.Bytes();
}

std::string PolyDrawRecord(const std::vector<TPoint>& points, const std::vector<uint8_t>& types, bool small) {
  Emf::TEmfWriter w;
  size_t at = w.BeginRecord(small ? Emf::EMR_POLYDRAW16 : Emf::EMR_POLYDRAW);
  w.RectL(TRect{0, 0, 0, 0});
  // Only the point count is stored. The type bytes follow the points, one per entry of types, so a
  // caller can give a count that differs from the number of points.
  w.U32(uint32_t(points.size()));
  for (const TPoint& p : points) {
    if (small) {
      w.U16(uint16_t(p.X));
      w.U16(uint16_t(p.Y));
    } else {
      w.I32(p.X);
      w.I32(p.Y);
    }
  }
  for (uint8_t t : types) w.U8(t);
  w.Pad4();
  w.EndRecord(at);
  return w.Bytes();
}

std::string RegionRecord(uint32_t type, const std::vector<TRect>& rects, uint32_t brush, int frameW, int frameH) {
  Emf::TEmfWriter w;
  size_t at = w.BeginRecord(type);
  w.RectL(TRect{0, 0, 0, 0});
  // The region data is a 32-byte header plus 16 bytes per rectangle. The brush and the frame size
  // appear only for the record types that carry them, so the region data moves further into the
  // record for those types.
  w.U32(uint32_t(32 + 16 * rects.size()));
  if (type == Emf::EMR_FILLRGN || type == Emf::EMR_FRAMERGN) w.U32(brush);
  if (type == Emf::EMR_FRAMERGN) w.I32(frameW), w.I32(frameH);
  // The header holds its own size, type 1, the rectangle count and the size of the rectangles. Its
  // bounds are left at zero.
  w.U32(32), w.U32(1), w.U32(uint32_t(rects.size())), w.U32(uint32_t(16 * rects.size()));
  w.RectL(TRect{0, 0, 0, 0});
  for (const TRect& r : rects) w.RectL(r);
  w.EndRecord(at);
  return w.Bytes();
}

std::string GradientRecord(uint32_t mode, const std::vector<TGradVertex>& vertices,
                           const std::vector<std::vector<uint32_t>>& items) {
  Emf::TEmfWriter w;
  size_t at = w.BeginRecord(Emf::EMR_GRADIENTFILL);
  w.RectL(TRect{0, 0, 0, 0});
  w.U32(uint32_t(vertices.size())), w.U32(uint32_t(items.size())), w.U32(mode);
  // COLORREF 0x0000FF has red in its low byte, so the channels written are red 0xFF00, green 0 and
  // blue 0. Alpha is always 0.
  for (const TGradVertex& v : vertices) {
    w.I32(v.X), w.I32(v.Y);
    // 16-bit channels: the colour byte as the high byte.
    w.U16(uint16_t((v.Color & 0xFF) << 8)), w.U16(uint16_t(v.Color & 0xFF00)), w.U16(uint16_t((v.Color >> 8) & 0xFF00));
    w.U16(0);
  }
  // Each item's indexes are written as given, without checking them against the vertex count.
  for (const auto& item : items)
    for (uint32_t i : item) w.U32(i);
  w.EndRecord(at);
  return w.Bytes();
}

std::string PolyTextRecord(bool wide, const std::vector<TPolyString>& strings) {
  Emf::TEmfWriter w;
  size_t at = w.BeginRecord(wide ? Emf::EMR_POLYTEXTOUTW : Emf::EMR_POLYTEXTOUTA);
  w.RectL(TRect{0, 0, 0, 0});
  w.U32(Emf::GM_COMPATIBLE);
  w.F32(1);
  w.F32(1);
  w.U32(uint32_t(strings.size()));
  // The strings' fields, then their characters, then their spacing.
  uint32_t off = uint32_t(40 + 40 * strings.size());
  std::vector<uint32_t> textAt, dxAt;
  for (const TPolyString& s : strings) {
    textAt.push_back(off);
    off += uint32_t((s.Text.size() * (wide ? 2 : 1) + 3) / 4 * 4);
  }
  for (const TPolyString& s : strings) {
    dxAt.push_back(off);
    off += uint32_t(4 * s.Dx.size());
  }
  for (size_t i = 0; i < strings.size(); ++i) {
    const TPolyString& s = strings[i];
    w.I32(s.X), w.I32(s.Y), w.U32(uint32_t(s.Text.size())), w.U32(textAt[i]), w.U32(0);
    w.RectL(TRect{0, 0, 0, 0});
    // A string without spacing gets offset 0, so the font's own advances apply to it.
    w.U32(s.Dx.empty() ? 0 : dxAt[i]);
  }
  for (const TPolyString& s : strings) {
    for (char16_t c : s.Text) {
      // In the 8-bit form, each UTF-16 unit is cut to its low byte.
      if (wide) w.U16(c);
      else w.U8(uint8_t(c));
    }
    w.Pad4();
  }
  for (const TPolyString& s : strings)
    for (int32_t d : s.Dx) w.I32(d);
  w.EndRecord(at);
  return w.Bytes();
}

std::string SmallTextRecord(int x, int y, const std::string& text) {
  Emf::TEmfWriter w;
  size_t at = w.BeginRecord(Emf::EMR_SMALLTEXTOUT);
  w.I32(x), w.I32(y), w.U32(uint32_t(text.size())), w.U32(0x300), w.U32(Emf::GM_COMPATIBLE), w.F32(1), w.F32(1);
  for (char c : text) w.U8(uint8_t(c));
  w.Pad4();
  w.EndRecord(at);
  return w.Bytes();
}

namespace {
// A 32-bit bottom-up bitmap info header and bits of one colour.
void Dib(Emf::TEmfWriter& w, int bw, int bh, uint32_t bgra) {
  // The info header gives one plane, 32 bits and no compression. A positive height makes the rows
  // bottom-up, and every pixel gets the same colour.
  w.U32(40); w.I32(bw); w.I32(bh); w.U16(1); w.U16(32); w.U32(0); w.U32(uint32_t(bw * bh * 4)); w.I32(0); w.I32(0);
  w.U32(0); w.U32(0);
  for (int i = 0; i < bw * bh; ++i) w.U32(bgra);
}
}  // namespace

std::string PlgBltRecord(TPoint o, TPoint a, TPoint b, int bw, int bh, uint32_t bgra) {
  Emf::TEmfWriter w;
  size_t at = w.BeginRecord(Emf::EMR_PLGBLT);
  w.RectL(TRect{0, 0, 0, 0});
  w.I32(o.X), w.I32(o.Y), w.I32(a.X), w.I32(a.Y), w.I32(b.X), w.I32(b.Y);
  w.I32(0), w.I32(0), w.I32(bw), w.I32(bh);
  w.F32(1), w.F32(0), w.F32(0), w.F32(1), w.F32(0), w.F32(0);
  w.U32(0), w.U32(0);                              // background colour, usage
  // The bitmap info starts at 140: the points, source rectangle, transform, colours and the mask
  // fields before it fill 140 bytes. The pixels start 40 bytes later, at 180.
  w.U32(140), w.U32(40), w.U32(180), w.U32(uint32_t(bw * bh * 4));  // bitmap
  w.I32(0), w.I32(0), w.U32(0), w.U32(0), w.U32(0), w.U32(0), w.U32(0);  // no mask
  Dib(w, bw, bh, bgra);
  w.EndRecord(at);
  return w.Bytes();
}

std::string DeviceBitsRecord(int x, int y, int bw, int bh, uint32_t bgra) {
  Emf::TEmfWriter w;
  size_t at = w.BeginRecord(Emf::EMR_SETDIBITSTODEVICE);
  w.RectL(TRect{0, 0, 0, 0});
  w.I32(x), w.I32(y), w.I32(0), w.I32(0), w.I32(bw), w.I32(bh);
  // The info header starts at 76 and the pixels at 116. The scan count equals the bitmap height,
  // so all rows are set.
  w.U32(76), w.U32(40), w.U32(116), w.U32(uint32_t(bw * bh * 4)), w.U32(0), w.U32(0), w.U32(uint32_t(bh));
  Dib(w, bw, bh, bgra);
  w.EndRecord(at);
  return w.Bytes();
}

TPlayed Play(const std::string& emf, double left, double top, double right, double bottom) {
  TPlayed p;
  TMemoryStream file;
  TqdxPDFDocument doc;
  // Uncompressed streams keep the content readable in the PDF, and the fixed file ID makes the
  // output bytes repeat from run to run.
  doc.Options().Compressed = false;
  doc.SetFixedFileID(std::string(32, 'a'));
  doc.BeginDocument(file);
  TqdxPDFPage& page = doc.AddPage(75, 75);
  {
    TEMFtoPDFExport exp(emf, false, &doc, TEMFTargetRect{left, top, right, bottom}, p.Content);
    exp.PlayMetafile();
    p.Errors = exp.Errors;
  }
  page.WriteRaw(p.Content);
  doc.FinishPage();
  doc.EndDocument();
  p.Pdf = file.Data();
  return p;
}

std::string CheckContent(const std::string& content) {
  static const std::set<std::string> ops = {"q", "Q", "cm", "w", "J", "j", "M", "d", "m", "l", "c", "v", "re",
                                            "h", "S", "s", "f", "f*", "B", "B*", "b", "b*", "n", "W", "W*",
                                            "rg", "RG", "BT", "ET", "Tf", "Td", "Tm", "Tj", "TJ", "Tr", "Do", "gs"};
  // depth counts q minus Q, and text records whether a BT is still open. Both must be back at zero
  // and false when the stream ends.
  int depth = 0;
  bool text = false;
  std::istringstream in(content);
  std::string line;
  while (std::getline(in, line)) {
    // Content lines end in CRLF, and getline keeps the CR, so it is removed here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.rfind("%", 0) == 0) continue;
    if (line.find("nan") != std::string::npos || line.find("inf") != std::string::npos) return "number: " + line;
    // Lines may hold several operators ("W* n"); check each word that is not an operand.
    std::istringstream words(line);
    std::string wd;
    bool inArray = false, inHex = false;
    while (words >> wd) {
      // Array and hex-string words are skipped until they close. In "[<0044>-69<0045>] TJ", the
      // first word opens and closes both, so only TJ is checked.
      if (wd.front() == '[') inArray = true;
      if (wd.front() == '<') inHex = true;
      if (inArray || inHex) {
        if (wd.find(']') != std::string::npos) inArray = false;
        if (wd.find('>') != std::string::npos && !inArray) inHex = false;
        continue;
      }
      // Words starting with '/', '-', '.' or a digit are treated as names or numbers rather than
      // operators.
      if (wd.front() == '/' || wd.front() == '-' || wd.front() == '.' || std::isdigit(uint8_t(wd.front()))) continue;
      if (!ops.count(wd)) return "operator: " + line;
      if (wd == "q") ++depth;
      if (wd == "Q" && --depth < 0) return "Q without q";
      if (wd == "BT") {
        if (text) return "nested BT";
        text = true;
      }
      if (wd == "ET") {
        if (!text) return "ET without BT";
        text = false;
      }
    }
  }
  if (depth != 0) return "q/Q unbalanced by " + std::to_string(depth);
  if (text) return "BT without ET";
  return {};
}

std::string MissingInOrder(const std::string& content, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& l : lines) {
    // Each search starts after the end of the previous match, so a line listed twice must appear
    // twice in the content.
    size_t found = content.find(l, at);
    if (found == std::string::npos) return "missing after offset " + std::to_string(at) + ": \"" + l + "\"";
    at = found + l.size();
  }
  return {};
}

}  // namespace emftest
