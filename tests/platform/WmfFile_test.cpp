#include "platform/WmfFile.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Encode(const TBitmap& bitmap) {
  TMemoryStream s;
  WriteWmfWithBitmap(s, bitmap);
  return s.Data();
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

unsigned U16(const std::string& s, size_t at) { return uint8_t(s[at]) | unsigned(uint8_t(s[at + 1])) << 8; }
unsigned U32(const std::string& s, size_t at) { return U16(s, at) | U16(s, at + 2) << 16; }

constexpr TColor Red = RGBColor(255, 0, 0), Green = RGBColor(0, 255, 0), Blue = RGBColor(0, 0, 255);

// Pillow identifies the placeable header; the pixels come from the bitmap of
// the stretch record, given a file header and opened as a BMP.
const char* const PillowDump = R"(import io, struct, sys
from PIL import Image
path = sys.argv[1]
data = open(path, 'rb').read()
im = Image.open(path)
print(im.format, *im.info['wmf_bbox'])
pos, dib = 40, None
while pos < len(data):
    size, function = struct.unpack_from('<IH', data, pos)
    if function == 0x0F43:
        dib = data[pos + 28:pos + 2 * size]
    pos += 2 * size
header = struct.unpack_from('<I', dib)[0]
bmp = Image.open(io.BytesIO(b'BM' + struct.pack('<IHHI', 14 + len(dib), 0, 0, 14 + header) + dib))
print(bmp.format, bmp.mode, *bmp.size)
print(' '.join('%02x%02x%02x' % bmp.getpixel((x, y)) for y in range(bmp.size[1]) for x in range(bmp.size[0])))
)";

}  // namespace

TEST(WmfFile, TwoByTwoPictureHasExactlyTheseBytes) {
  TBitmap b(2, 2);
  b.SetPixel(0, 0, Red);
  b.SetPixel(1, 0, Green);
  b.SetPixel(0, 1, Blue);
  b.SetPixel(1, 1, clWhiteRGB);
  const std::string expected =
      // placeable header: key, handle, box 0 0 2 2, 96 per inch, reserved, checksum
      "d7cdc69a" "0000" "0000000002000200" "6000" "00000000" "7157"
      // metafile header: memory, 9 words, version 3.0, 64 words, no objects, largest record 42 words
      "0100" "0900" "0003" "40000000" "0000" "2a000000" "0000"
      // window origin (y, x) and extent (height, width)
      "05000000" "0b02" "0000" "0000"
      "05000000" "0c02" "0200" "0200"
      // stretched bitmap: copy, RGB colours, source h w y x, destination h w y x
      "2a000000" "430f" "2000cc00" "0000" "0200" "0200" "0000" "0000" "0200" "0200" "0000" "0000"
      // info header: 40 bytes, 2 x 2, 1 plane, 24 bits, uncompressed, 16 bytes of pixels
      "28000000" "02000000" "02000000" "0100" "1800" "00000000" "10000000" "00000000" "00000000" "00000000"
      "00000000"
      // rows bottom-up, blue green red, padded to 4 bytes
      "ff0000" "ffffff" "0000" "0000ff" "00ff00" "0000"
      // end of the metafile
      "03000000" "0000";
  const std::string wmf = Encode(b);
  EXPECT_EQ(Hex(wmf), expected);

  uint16_t checksum = 0;
  for (size_t i = 0; i < 20; i += 2) checksum = uint16_t(checksum ^ U16(wmf, i));
  EXPECT_EQ(checksum, U16(wmf, 20));
}

TEST(WmfFile, RecordsAddUpAndEveryFormatReadsBack) {
  // 7 x 5 (odd width: rows need padding) from each pixel format.
  TBitmap rgb(7, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) rgb.SetPixel(x, y, RGBColor(uint8_t(x * 40), uint8_t(y * 60), uint8_t(255 - x * 30)));
  TBitmap paletted(7, 5, TPixelFormat::pf8bit);
  paletted.SetPalette({Red, Green, Blue});
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) paletted.SetIndex(x, y, (x + 2 * y) % 3);
  TBitmap mono(7, 5, TPixelFormat::pf1bit);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) mono.SetIndex(x, y, (x * y) % 2);
  TBitmap alpha(7, 5, TPixelFormat::pf32bit);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) alpha.SetPixel(x, y, Blue, x < 3 ? 255 : 0);  // the right part over white

  struct TCase {
    const char* Name;
    const TBitmap& Bitmap;
  } cases[] = {{"24-bit", rgb}, {"8-bit", paletted}, {"1-bit", mono}, {"32-bit", alpha}};
  TTempDir dir;
  WriteWholeFile(dir / "dump.py", PillowDump);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string wmf = Encode(c.Bitmap);
    ASSERT_EQ(wmf, Encode(c.Bitmap)) << "the same bytes every time";
    // Walk the records: the sizes fill the file exactly, the header's total
    // and largest record agree, and the last record is the end.
    ASSERT_GE(wmf.size(), 40u);
    EXPECT_EQ(size_t(U32(wmf, 28)) * 2, wmf.size() - 22);
    std::vector<unsigned> functions;
    unsigned largest = 0;
    size_t pos = 40;
    while (pos + 6 <= wmf.size()) {
      const unsigned words = U32(wmf, pos);
      ASSERT_GE(words, 3u);
      functions.push_back(U16(wmf, pos + 4));
      largest = std::max(largest, words);
      pos += size_t(words) * 2;
    }
    EXPECT_EQ(pos, wmf.size());
    EXPECT_EQ(functions, (std::vector<unsigned>{0x020B, 0x020C, 0x0F43, 0x0000}));
    EXPECT_EQ(U32(wmf, 34), largest);

    WriteWholeFile(dir / "p.wmf", wmf);
    const TShellRun run = RunShell("/usr/bin/python3 '" + dir / "dump.py" + "' '" + dir / "p.wmf" + "'");
    ASSERT_EQ(run.Code, 0) << run.Output;
    std::istringstream in(run.Output);
    std::string format, bmpFormat, mode;
    int x0 = -1, y0 = -1, x1 = -1, y1 = -1, w = 0, h = 0;
    in >> format >> x0 >> y0 >> x1 >> y1 >> bmpFormat >> mode >> w >> h;
    EXPECT_EQ(format, "WMF");
    EXPECT_EQ((std::vector<int>{x0, y0, x1, y1}), (std::vector<int>{0, 0, 7, 5}));
    EXPECT_EQ(bmpFormat, "BMP");
    EXPECT_EQ(mode, "RGB");
    ASSERT_EQ(w, 7);
    ASSERT_EQ(h, 5);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) {
        std::string hex;
        in >> hex;
        const TColor expected = c.Bitmap.GetAlpha(x, y) == 0 ? clWhiteRGB : c.Bitmap.GetPixel(x, y);
        char want[8];
        std::snprintf(want, sizeof want, "%02x%02x%02x", GetRValue(expected), GetGValue(expected), GetBValue(expected));
        EXPECT_EQ(hex, want) << x << "," << y;
      }
  }
}

TEST(WmfFile, PicturesTheFormatCannotHoldRaise) {
  struct TCase {
    const char* Name;
    int Width, Height;
  } cases[] = {{"empty", 0, 0}, {"too wide", 32768, 1}, {"too tall", 1, 32768}};
  for (const TCase& c : cases) {
    TMemoryStream s;
    EXPECT_THROW(WriteWmfWithBitmap(s, TBitmap(c.Width, c.Height)), EImageError) << c.Name;
    EXPECT_EQ(s.Size(), 0) << c.Name;
  }
  TMemoryStream s;
  EXPECT_NO_THROW(WriteWmfWithBitmap(s, TBitmap(32767, 1)));
}
