#include "platform/WmfFile.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr uint32_t PlaceableKey = 0x9AC6CDD7;
constexpr uint16_t UnitsPerInch = 96;
constexpr uint16_t MemoryMetafile = 1;
constexpr uint16_t HeaderWords = 9;
constexpr uint16_t Version300 = 0x0300;
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint16_t DIB_RGB_COLORS = 0;

enum : uint16_t {
  META_EOF = 0x0000,
  META_SETWINDOWORG = 0x020B,
  META_SETWINDOWEXT = 0x020C,
  META_STRETCHDIB = 0x0F43,
};

class TWords {
public:
  void U16(uint16_t v) {
    FBytes.push_back(char(v & 0xFF));
    FBytes.push_back(char(v >> 8));
  }
  void I16(int v) { U16(uint16_t(int16_t(v))); }
  void U32(uint32_t v) {
    U16(uint16_t(v & 0xFFFF));
    U16(uint16_t(v >> 16));
  }
  void Raw(const std::vector<uint8_t>& bytes) { FBytes.append(bytes.begin(), bytes.end()); }
  const std::string& Bytes() const { return FBytes; }

private:
  std::string FBytes;
};

[[noreturn]] void Fail(const char* why) { throw EImageError(std::string("WMF picture: ") + why); }

TBitmap To24Bit(const TBitmap& bitmap) {
  return bitmap.PixelFormat() == TPixelFormat::pf32bit ? LaidOverWhite(bitmap) : bitmap.Converted(TPixelFormat::pf24bit);
}

}  // namespace

void WriteWmfWithBitmap(TStream& stream, const TBitmap& bitmap) {
  if (bitmap.Empty())
    Fail("cannot write an empty picture");
  const int w = bitmap.Width(), h = bitmap.Height();
  if (w > 0x7FFF || h > 0x7FFF)
    Fail("the picture is too large for a Windows metafile");
  const std::vector<uint8_t> dib =
      bitmap.PixelFormat() == TPixelFormat::pf24bit ? bitmap.DIBits() : To24Bit(bitmap).DIBits();
  // Rows of a 24-bit DIB are padded to 4 bytes: the record stays whole words.
  // Record sizes count 16-bit words, the size and function fields included.
  const uint32_t originWords = 5, extentWords = 5, eofWords = 3;
  const uint32_t stretchWords = 3 + 2 + 1 + 8 + uint32_t(dib.size() / 2);
  const uint32_t totalWords = HeaderWords + originWords + extentWords + stretchWords + eofWords;

  TWords out;
  // The placeable header; its checksum covers the ten words before it.
  out.U32(PlaceableKey);
  out.U16(0);  // handle, 0 in files
  out.I16(0);
  out.I16(0);
  out.I16(w);
  out.I16(h);
  out.U16(UnitsPerInch);
  out.U32(0);
  uint16_t checksum = 0;
  for (size_t i = 0; i < 20; i += 2)
    checksum ^= uint16_t(uint8_t(out.Bytes()[i]) | uint8_t(out.Bytes()[i + 1]) << 8);
  out.U16(checksum);

  out.U16(MemoryMetafile);
  out.U16(HeaderWords);
  out.U16(Version300);
  out.U32(totalWords);
  out.U16(0);  // objects
  out.U32(std::max({originWords, extentWords, stretchWords, eofWords}));
  out.U16(0);  // members, unused

  // Parameters are stored in the reverse order of the drawing call's arguments.
  out.U32(originWords);
  out.U16(META_SETWINDOWORG);
  out.I16(0);  // y
  out.I16(0);  // x
  out.U32(extentWords);
  out.U16(META_SETWINDOWEXT);
  out.I16(h);
  out.I16(w);

  out.U32(stretchWords);
  out.U16(META_STRETCHDIB);
  out.U32(SRCCOPY);
  out.U16(DIB_RGB_COLORS);
  out.I16(h);  // source height, width, y, x
  out.I16(w);
  out.I16(0);
  out.I16(0);
  out.I16(h);  // destination height, width, y, x
  out.I16(w);
  out.I16(0);
  out.I16(0);
  out.Raw(dib);

  out.U32(eofWords);
  out.U16(META_EOF);
  stream.WriteBuffer(out.Bytes().data(), out.Bytes().size());
}
