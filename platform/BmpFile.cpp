/*
 * Reads and writes BMP files. ReadBmp checks the whole header first: the size limits, bit count,
 * compression, palette bounds and pixel offset. Only then does it create the TBitmap, and it
 * converts each file row into the matching bitmap row. 1-, 4- and 8-bit pixels become palette
 * indices, 24-bit rows are copied, and 16- and 32-bit pixels are split by their masks into colour
 * (and alpha) through TField. WriteBmp puts the 14-byte file header in front of TBitmap::DIBits.
 */
#include "platform/BmpFile.h"

#include "platform/ImageFile.h"

#include <bit>
#include <cstring>

namespace {

// Every read error becomes an EImageError prefixed with "BMP image: ", so callers can catch one
// exception type.
[[noreturn]] void Fail(const std::string& why) { throw EImageError("BMP image: " + why); }

// Little-endian reads at an offset that fail instead of reading past Size; every header field and
// bit-field mask goes through it.
struct TReader {
  const uint8_t* Data;
  size_t Size;
  uint32_t U32(size_t at) const {
    if (at + 4 > Size)
      Fail("the file is truncated");
    return uint32_t(Data[at]) | uint32_t(Data[at + 1]) << 8 | uint32_t(Data[at + 2]) << 16 |
           uint32_t(Data[at + 3]) << 24;
  }
  uint16_t U16(size_t at) const {
    if (at + 2 > Size)
      Fail("the file is truncated");
    return uint16_t(Data[at] | Data[at + 1] << 8);
  }
};

// Scales a masked field to 8 bits.
struct TField {
  uint32_t Mask = 0;
  int Shift = 0;
  int Bits = 0;
  // Shift skips the mask's zero bits below it. A field wider than 8 bits keeps only its top 8
  // bits: mask 0x3FF gives Shift 2, Bits 8.
  explicit TField(uint32_t mask) : Mask(mask) {
    if (mask) {
      Shift = std::countr_zero(mask);
      Bits = std::popcount(mask);
      if (Bits > 8) {
        Shift += Bits - 8;
        Bits = 8;
      }
    }
  }
  uint8_t Get(uint32_t v) const {
    if (!Mask)
      return 0;
    uint32_t x = ((v & Mask) >> Shift) & ((1u << Bits) - 1);
    // Fields narrower than 8 bits are stretched to 0..255 with rounding. With mask 0x7C00 (Shift
    // 10, Bits 5), x = 31 gives (7905 + 15) / 31 = 255 and x = 16 gives 132.
    return uint8_t(Bits == 8 ? x : (x * 255 + ((1u << Bits) - 1) / 2) / ((1u << Bits) - 1));
  }
};

void Put16(std::string& s, uint16_t v) {
  s += char(v & 0xFF);
  s += char(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s += char((v >> (8 * i)) & 0xFF);
}

}  // namespace

TBitmap ReadBmp(TStream& stream) {
  std::string bytes = ReadImageInput(stream, "BMP");
  TReader r{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  if (r.Size < 26 || r.Data[0] != 'B' || r.Data[1] != 'M')
    Fail("not a BMP file");
  uint32_t offBits = r.U32(10);
  uint32_t headerSize = r.U32(14);
  // A 12-byte header is the core form with 16-bit sizes and 3-byte palette entries; other headers
  // must be 40 to 124 bytes long.
  bool core = headerSize == 12;
  if (!core && (headerSize < 40 || headerSize > 124))
    Fail("unsupported info header size " + std::to_string(headerSize));
  if (14 + uint64_t(headerSize) > r.Size)
    Fail("the file is truncated");
  int64_t width, height;
  int bitCount;
  uint32_t compression = 0, colorsUsed = 0, xppm = 0, yppm = 0;
  if (core) {
    width = r.U16(18);
    // The height is signed in both header forms; a negative height marks rows stored top down.
    height = int16_t(r.U16(20));
    if (r.U16(22) != 1)
      Fail("planes must be 1");
    bitCount = r.U16(24);
  } else {
    width = int32_t(r.U32(18));
    height = int32_t(r.U32(22));
    if (r.U16(26) != 1)
      Fail("planes must be 1");
    bitCount = r.U16(28);
    compression = r.U32(30);
    xppm = r.U32(38);
    yppm = r.U32(42);
    colorsUsed = r.U32(46);
  }
  bool topDown = height < 0;
  if (topDown)
    height = -height;
  // Both sides are at most 65535 here, so the 64-bit product cannot overflow before it is compared
  // with MaxPicturePixels.
  if (width <= 0 || height <= 0 || width > TBitmap::MaxDimension || height > TBitmap::MaxDimension ||
      width * height > TBitmap::MaxPicturePixels)
    Fail("unsupported size " + std::to_string(width) + " x " + std::to_string(height));
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
    Fail("unsupported bit count " + std::to_string(bitCount));
  // Masks of 16- and 32-bit pixels: the defaults, or bit fields.
  uint32_t masks[4] = {0, 0, 0, 0};
  if (bitCount == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bitCount == 32) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = 0xFF000000;
  }
  // Compression 3 and 6 take their masks from the file and replace the defaults above; run-length
  // and other compressions are refused.
  if (compression == 3 || compression == 6) {
    if (bitCount != 16 && bitCount != 32)
      Fail("bit fields need 16 or 32 bits per pixel");
    // The masks follow a 40-byte header or are part of a longer one.
    size_t at = 14 + 40;
    // The masks start at byte 54. Four are read, alpha included, when the header is at least 56
    // bytes long or the compression is 6; otherwise the alpha mask is cleared.
    int count = compression == 6 || headerSize >= 56 ? 4 : 3;
    for (int i = 0; i < count; ++i)
      masks[i] = r.U32(at + 4 * size_t(i));
    if (count == 3)
      masks[3] = 0;
  } else if (compression == 1 || compression == 2) {
    Fail("run-length compressed files are not supported");
  } else if (compression != 0) {
    Fail("compression " + std::to_string(compression) + " is not supported");
  }
  // Palette.
  std::vector<TColor> palette;
  if (bitCount <= 8) {
    uint32_t maxColors = 1u << bitCount;
    // colorsUsed 0 means the full palette for the bit count, for example 256 entries at 8 bits.
    uint32_t n = colorsUsed == 0 ? maxColors : colorsUsed;
    if (n > maxColors)
      Fail("the palette has " + std::to_string(colorsUsed) + " entries, more than the bit count allows");
    size_t entry = core ? 3 : 4;
    size_t at = 14 + size_t(headerSize);
    if (at + n * entry > r.Size)
      Fail("the palette is truncated");
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* p = r.Data + at + i * entry;
      palette.push_back(RGBColor(p[2], p[1], p[0]));
    }
  }
  size_t stride = TBitmap::StrideOf(int(width), bitCount);
  // The pixel data must start after the headers and fit in the file at stride bytes per row, so
  // the row loop below never reads out of range.
  if (offBits < 14 + headerSize || offBits > r.Size)
    Fail("the pixel offset lies outside the file");
  if (uint64_t(offBits) + uint64_t(stride) * uint64_t(height) > r.Size)
    Fail("the pixel data is truncated");

  TPixelFormat fmt = bitCount == 1   ? TPixelFormat::pf1bit
                     : bitCount <= 8 ? TPixelFormat::pf8bit
                                     : TPixelFormat::pf24bit;
  bool alpha = false;
  // The picture only becomes 32-bit when some pixel has nonzero alpha bits. A file whose alpha
  // bytes are all zero is read as opaque 24-bit, not as fully transparent.
  if (bitCount == 32 && masks[3]) {
    for (int64_t y = 0; y < height && !alpha; ++y) {
      const uint8_t* row = r.Data + offBits + size_t(y) * stride;
      for (int64_t x = 0; x < width; ++x) {
        uint32_t v = uint32_t(row[4 * x]) | uint32_t(row[4 * x + 1]) << 8 | uint32_t(row[4 * x + 2]) << 16 |
                     uint32_t(row[4 * x + 3]) << 24;
        if (v & masks[3]) {
          alpha = true;
          break;
        }
      }
    }
    if (alpha)
      fmt = TPixelFormat::pf32bit;
  }
  TBitmap bmp(int(width), int(height), fmt);
  if (!palette.empty())
    bmp.SetPalette(palette);
  // Pixels per metre times 0.0254 gives dots per inch: 3780 becomes about 96. A zero field stays
  // 0, meaning unknown.
  bmp.DpiX = xppm * 0.0254;
  bmp.DpiY = yppm * 0.0254;
  TField fr(masks[0]), fg(masks[1]), fb(masks[2]), fa(masks[3]);
  for (int64_t fileRow = 0; fileRow < height; ++fileRow) {
    const uint8_t* src = r.Data + offBits + size_t(fileRow) * stride;
    // Bottom-up files store the last row first, so with height 10 file row 0 becomes bitmap row 9.
    int y = int(topDown ? fileRow : height - 1 - fileRow);
    uint8_t* dst = bmp.ScanLine(y);
    switch (bitCount) {
      case 1:
      // 1- and 8-bit rows already match the bitmap layout, and the file stride equals the bitmap
      // stride.
      case 8: std::memcpy(dst, src, bmp.Stride()); break;
      case 4:
        for (int64_t x = 0; x < width; ++x)
          dst[x] = x % 2 ? src[x / 2] & 0x0F : src[x / 2] >> 4;
        break;
      case 24: std::memcpy(dst, src, size_t(width) * 3); break;
      case 16:
      case 32:
        for (int64_t x = 0; x < width; ++x) {
          uint32_t v = bitCount == 16 ? uint32_t(src[2 * x] | src[2 * x + 1] << 8)
                                      : uint32_t(src[4 * x]) | uint32_t(src[4 * x + 1]) << 8 |
                                            uint32_t(src[4 * x + 2]) << 16 | uint32_t(src[4 * x + 3]) << 24;
          bmp.SetPixel(int(x), y, RGBColor(fr.Get(v), fg.Get(v), fb.Get(v)), alpha ? fa.Get(v) : 255);
        }
        break;
    }
  }
  return bmp;
}

void WriteBmp(TStream& stream, const TBitmap& bitmap) {
  std::vector<uint8_t> dib = bitmap.DIBits();
  // The palette lies between the 40-byte info header and the pixels, so it moves the pixel offset.
  size_t paletteBytes = bitmap.PixelFormat() == TPixelFormat::pf1bit || bitmap.PixelFormat() == TPixelFormat::pf8bit
                            ? bitmap.Palette().size() * 4
                            : 0;
  std::string head = "BM";
  Put32(head, uint32_t(14 + dib.size()));
  Put16(head, 0);
  Put16(head, 0);
  // The pixel offset is 14 + 40 + palette bytes. The two zero words before it are reserved fields.
  Put32(head, uint32_t(14 + 40 + paletteBytes));
  stream.WriteBuffer(head.data(), head.size());
  stream.WriteBuffer(dib.data(), dib.size());
}
