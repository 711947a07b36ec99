/*
 * Encodes bitmaps with WriteGif into memory and checks the result two ways: by the fixed byte
 * layout of GIF89a, and by a decode in Pillow run through python3, whose text output
 * ReadWithPillow parses. Each picture goes through Encode, then ReadWithPillow. Its format, size,
 * palette length, transparency flag and pixels are then compared with the source bitmap. An empty
 * picture must throw before any byte is written.
 */
#include "platform/GifFile.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Pillow as the independent reader: format, size, palette length, whether
// the file says transparent, then every pixel as rrggbb, rows from the top.
const char* const PillowDump = R"(import sys
from PIL import Image
im = Image.open(sys.argv[1])
print(im.format, im.size[0], im.size[1], len(im.getpalette() or []) // 3, 'transparency' in im.info)
rgb = im.convert('RGB')
print(' '.join('%02x%02x%02x' % rgb.getpixel((x, y)) for y in range(im.size[1]) for x in range(im.size[0])))
)";

// One decode as Pillow printed it. Transparent keeps the printed Python boolean, "True" or
// "False", as text.
struct TPillowImage {
  std::string Format;
  int Width = 0, Height = 0, PaletteSize = 0;
  std::string Transparent;
  std::vector<TColor> Pixels;
};

// The script and the picture are written under the same names on each call, so one TTempDir serves
// many calls in turn. A nonzero exit fails the test, but parsing still runs and leaves zero fields
// and no pixels.
TPillowImage ReadWithPillow(const TTempDir& dir, const std::string& bytes) {
  WriteWholeFile(dir / "dump.py", PillowDump);
  WriteWholeFile(dir / "picture.gif", bytes);
  const TShellRun run = RunShell("/usr/bin/python3 '" + dir / "dump.py" + "' '" + dir / "picture.gif" + "'");
  EXPECT_EQ(run.Code, 0) << run.Output;
  TPillowImage im;
  std::istringstream in(run.Output);
  in >> im.Format >> im.Width >> im.Height >> im.PaletteSize >> im.Transparent;
  std::string hex;
  while (in >> hex) {
    // Each token is six hex digits: 336699 becomes 0x336699, which splits into red 0x33, green
    // 0x66 and blue 0x99.
    const unsigned long v = std::strtoul(hex.c_str(), nullptr, 16);
    im.Pixels.push_back(RGBColor(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)));
  }
  return im;
}

std::string Encode(const TBitmap& bitmap) {
  TMemoryStream s;
  WriteGif(s, bitmap);
  return s.Data();
}

constexpr TColor Red = RGBColor(255, 0, 0), Green = RGBColor(0, 255, 0), Blue = RGBColor(0, 0, 255),
                 Teal = RGBColor(0x33, 0x66, 0x99);

}  // namespace

TEST(GifFile, FewColoursComeBackExactlyFromEveryPixelFormat) {
  // 5 x 3: colours by position, so that a swapped row or column shows.
  const TColor colors[3][5] = {{Red, Green, Blue, clWhiteRGB, clBlackRGB},
                               {Teal, Red, Red, Green, clWhiteRGB},
                               {clBlackRGB, clBlackRGB, Blue, Teal, Red}};
  TBitmap rgb(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) rgb.SetPixel(x, y, colors[y][x]);

  // The palette order differs from the order in which the colours first appear, so the file must
  // carry colours, not just the bitmap's indices.
  TBitmap paletted(5, 3, TPixelFormat::pf8bit);
  paletted.SetPalette({clWhiteRGB, Red, Green, Blue, Teal, clBlackRGB});
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) paletted.SetPixel(x, y, colors[y][x]);

  // The indices alternate by (x + y) % 2 in a checkerboard. The expected colours come from
  // GetPixel, whatever the default palette holds.
  TBitmap mono(5, 3, TPixelFormat::pf1bit);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) mono.SetIndex(x, y, (x + y) % 2);

  // Alpha 0 and 255 only: laid over white the pixels are exact.
  TBitmap alpha(5, 3, TPixelFormat::pf32bit);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) alpha.SetPixel(x, y, colors[y][x], x == 2 ? 0 : 255);

  struct TCase {
    const char* Name;
    const TBitmap& Bitmap;
    int PaletteSize;  // entries of the file's colour table: always a full one
  } cases[] = {
      {"24-bit", rgb, 256},
      {"8-bit", paletted, 256},
      {"1-bit", mono, 256},
      {"32-bit", alpha, 256},
  };
  TTempDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string bytes = Encode(c.Bitmap);
    EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
    EXPECT_EQ(bytes.back(), ';');  // the trailer
    // Full colour table, a graphic control block of zeros, the comment.
    EXPECT_EQ(static_cast<unsigned char>(bytes[10]), 0xE7);
    // This is a graphic control extension whose flags, delay and transparent index are all zero;
    // with the transparency flag clear, Pillow reports no transparency.
    EXPECT_EQ(bytes.substr(13 + 768, 8), std::string("\x21\xF9\x04\0\0\0\0\0", 8));
    // This is a comment extension: one sub-block of six bytes and its zero terminator.
    EXPECT_EQ(bytes.substr(13 + 768 + 8, 10), std::string("\x21\xFE\x06Quodex\0", 10));
    EXPECT_EQ(bytes, Encode(c.Bitmap)) << "the same bytes every time";
    const TPillowImage im = ReadWithPillow(dir, bytes);
    EXPECT_EQ(im.Format, "GIF");
    EXPECT_EQ(im.Width, 5);
    EXPECT_EQ(im.Height, 3);
    EXPECT_EQ(im.PaletteSize, c.PaletteSize);
    EXPECT_EQ(im.Transparent, "False");
    ASSERT_EQ(im.Pixels.size(), 15u);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        TColor expected = c.Bitmap.GetPixel(x, y);
        // A pixel with alpha 0, the column x == 2 of the 32-bit case, is expected as white, the
        // colour it is laid over.
        if (c.Bitmap.GetAlpha(x, y) == 0) expected = clWhiteRGB;
        EXPECT_EQ(im.Pixels[size_t(y * 5 + x)], expected) << x << "," << y;
      }
  }
}

TEST(GifFile, ManyColoursAreReducedToTheNearestOf256) {
  // 64 x 32 with 2048 different colours.
  TBitmap b(64, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) b.SetPixel(x, y, RGBColor(uint8_t(x * 4), uint8_t(y * 8), uint8_t(255 - x * 2)));
  TTempDir dir;
  const TPillowImage im = ReadWithPillow(dir, Encode(b));
  EXPECT_EQ(im.Format, "GIF");
  ASSERT_EQ(im.Width, 64);
  ASSERT_EQ(im.Height, 32);
  EXPECT_EQ(im.PaletteSize, 256);
  ASSERT_EQ(im.Pixels.size(), 64u * 32u);
  double err = 0;
  int worst = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const TColor o = b.GetPixel(x, y), r = im.Pixels[size_t(y * 64 + x)];
      // The error per pixel is the sum of the three channel differences, from 0 to 765. The mean
      // must stay below 12 and no pixel may reach 60.
      const int d = std::abs(GetRValue(o) - GetRValue(r)) + std::abs(GetGValue(o) - GetGValue(r)) +
                    std::abs(GetBValue(o) - GetBValue(r));
      err += d;
      worst = std::max(worst, d);
    }
  EXPECT_LT(err / (64 * 32), 12.0);
  EXPECT_LT(worst, 60);
}

TEST(GifFile, EmptyPictureRaises) {
  TMemoryStream s;
  EXPECT_THROW(WriteGif(s, TBitmap()), EImageError);
  // Nothing reached the stream, so the picture is rejected before the header is written.
  EXPECT_EQ(s.Size(), 0);
}
