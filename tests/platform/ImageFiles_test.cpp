/*
 * Round-trips bitmaps through the BMP, PNG and JPEG writers and readers in memory, with Encode and
 * Decode over TMemoryStream, comparing pixels, alpha and resolution. Damaged files are made by
 * patching header fields of good encodings at their standard byte offsets with Put32; each must
 * raise EImageError with text naming the problem. The transparent-colour test also asks Pillow,
 * through python3, how it reads the tRNS chunk that WritePng emits.
 */
#include "platform/BmpFile.h"
#include "platform/JpegFile.h"
#include "platform/PngFile.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

// Builds a 32-bit picture whose alpha falls by 20 per column, then converts it. For example, pixel
// (3, 2) is RGB(90, 100, 170) with alpha 195. The DPI is set before Converted, so the resolution
// checks after a round trip rely on the conversion keeping it.
TBitmap Sample(TPixelFormat fmt, int w = 7, int h = 5) {
  TBitmap b(w, h, TPixelFormat::pf32bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, RGBColor(uint8_t(x * 30), uint8_t(y * 50), uint8_t(200 - x * 10)), uint8_t(255 - x * 20));
  b.DpiX = 300;
  b.DpiY = 150;
  return fmt == TPixelFormat::pf32bit ? b : b.Converted(fmt);
}

std::string Encode(const std::function<void(TStream&)>& write) {
  TMemoryStream s;
  write(s);
  return s.Data();
}

// Accepts any reader, such as ReadBmp, that takes a stream and returns a TBitmap.
template <class F>
TBitmap Decode(F read, const std::string& bytes) {
  TMemoryStream s(bytes);
  return read(s);
}

// Colour and alpha must both match at every pixel; the first mismatch stops the check and reports
// its coordinates.
void ExpectSamePixels(const TBitmap& a, const TBitmap& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      ASSERT_EQ(a.GetPixel(x, y), b.GetPixel(x, y)) << x << "," << y;
      ASSERT_EQ(a.GetAlpha(x, y), b.GetAlpha(x, y)) << x << "," << y;
    }
}

// Overwrites four bytes in place: little-endian for BMP fields, big-endian for PNG. For example,
// 0x01020304 written big-endian gives 01 02 03 04 at at..at+3. The string must already hold those
// bytes.
void Put32(std::string& s, size_t at, uint32_t v, bool bigEndian = false) {
  for (int i = 0; i < 4; ++i)
    s[at + size_t(i)] = char(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i));
}

}  // namespace

TEST(ImageFiles, BmpRoundTripsEveryFormat) {
  for (TPixelFormat fmt : {TPixelFormat::pf1bit, TPixelFormat::pf8bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
    TBitmap b = Sample(fmt);
    TBitmap back = Decode(ReadBmp, Encode([&](TStream& s) { WriteBmp(s, b); }));
    EXPECT_EQ(back.PixelFormat(), fmt);
    ExpectSamePixels(b, back);
    EXPECT_NEAR(back.DpiX, 300, 0.1);
    EXPECT_NEAR(back.DpiY, 150, 0.1);
  }
}

TEST(ImageFiles, PngRoundTripsWithAlphaAndResolution) {
  for (TPixelFormat fmt : {TPixelFormat::pf1bit, TPixelFormat::pf8bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
    TBitmap b = Sample(fmt);
    TBitmap back = Decode(ReadPng, Encode([&](TStream& s) { WritePng(s, b); }));
    // PNG reads back only as 32-bit or 24-bit: 1-bit and 8-bit pictures return as 24-bit with the
    // same colours.
    EXPECT_EQ(back.PixelFormat(), fmt == TPixelFormat::pf32bit ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    ExpectSamePixels(b, back);
    EXPECT_NEAR(back.DpiX, 300, 0.1);
    EXPECT_NEAR(back.DpiY, 150, 0.1);
  }
}

TEST(ImageFiles, JpegRoundTripsApproximately) {
  TBitmap b(40, 24);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x)
      b.SetPixel(x, y, RGBColor(uint8_t(x * 6), uint8_t(y * 10), 128));
  b.DpiX = b.DpiY = 300;
  TBitmap back = Decode(ReadJpeg, Encode([&](TStream& s) { WriteJpeg(s, b, 95); }));
  ASSERT_EQ(back.Width(), 40);
  ASSERT_EQ(back.Height(), 24);
  EXPECT_EQ(back.DpiX, 300);
  double err = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x) {
      TColor o = b.GetPixel(x, y), r = back.GetPixel(x, y);
      err += std::abs(GetRValue(o) - GetRValue(r)) + std::abs(GetGValue(o) - GetGValue(r)) +
             std::abs(GetBValue(o) - GetBValue(r));
    }
  // err sums absolute differences over 40 × 24 pixels × 3 channels, so the limit is a mean error
  // below 3 per channel at quality 95.
  EXPECT_LT(err / (40 * 24 * 3), 3.0);
}

TEST(ImageFiles, DamagedFilesRaiseClearErrors) {
  std::string bmp = Encode([](TStream& s) { WriteBmp(s, Sample(TPixelFormat::pf8bit, 9, 9)); });
  std::string png = Encode([](TStream& s) { WritePng(s, Sample(TPixelFormat::pf24bit, 64, 64)); });
  TBitmap photo(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      photo.SetPixel(x, y, RGBColor(uint8_t(x * 4), uint8_t((x * y) & 255), uint8_t(y * 4)));
  std::string jpg = Encode([&](TStream& s) { WriteJpeg(s, photo); });

  // The string is taken by value, so each patch starts from an unchanged copy and patches can be
  // nested.
  auto patched = [](std::string s, size_t at, uint32_t v) {
    Put32(s, at, v);
    return s;
  };
  // The IHDR chunk with a new width (and height) and a correct checksum.
  auto pngWidth = [&](uint32_t w, uint32_t h = 64) {
    // The IHDR data starts at 16, after the 8-byte signature and the chunk's length and type. The
    // CRC covers the 4-byte type and 13 data bytes, 17 bytes from offset 12, and sits right after
    // them at 29. Recomputing it means the reader must reject the size, not the checksum.
    std::string s = png;
    Put32(s, 16, w, true);
    Put32(s, 20, h, true);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(s.data() + 12), 17);
    Put32(s, 29, uint32_t(crc), true);
    return s;
  };
  // Flips 30 bytes past the IHDR chunk, which ends at byte 33, so later chunk contents no longer
  // match what the writer produced.
  std::string badPngData = png;
  for (size_t i = 60; i < 90; ++i)
    badPngData[i] = char(badPngData[i] ^ 0x5A);

  // The BMP patches hit the standard header fields: pixel offset at 10, info header size at 14,
  // width at 18, height at 22, bit count at 28, compression at 30 and palette entry count at 46.
  struct TCase {
    const char* Name;
    TBitmap (*Read)(TStream&);
    std::string Bytes;
    const char* Message;  // part of the error's text
  } cases[] = {
      {"empty bmp", ReadBmp, "", "empty"},
      {"not bmp", ReadBmp, "GIF89a and more bytes than enough to look at", "not a BMP"},
      {"header cut", ReadBmp, bmp.substr(0, 30), "truncated"},
      {"pixels cut", ReadBmp, bmp.substr(0, bmp.size() - 10), "truncated"},
      {"huge width", ReadBmp, patched(bmp, 18, 0x7FFFFFFF), "size"},
      {"zero height", ReadBmp, patched(bmp, 22, 0), "size"},
      // Each side allowed, but more pixels than a report picture may have.
      {"bmp bomb", ReadBmp, patched(patched(bmp, 18, 9000), 22, 9000), "size"},
      {"negative width", ReadBmp, patched(bmp, 18, uint32_t(-5)), "size"},
      {"bit count 7", ReadBmp, patched(bmp, 28, 7), "bit count"},
      {"palette too long", ReadBmp, patched(bmp, 46, 1000), "palette"},
      {"offset outside", ReadBmp, patched(bmp, 10, 0x7FFFFFF0), "offset"},
      {"run-length", ReadBmp, patched(bmp, 30, 1), "not supported"},
      {"header size", ReadBmp, patched(bmp, 14, 500), "header"},
      {"empty png", ReadPng, "", "empty"},
      {"not png", ReadPng, bmp, "not a PNG"},
      {"png signature only", ReadPng, png.substr(0, 8), "truncated"},
      {"png cut", ReadPng, png.substr(0, png.size() / 2), "truncated"},
      {"png huge width", ReadPng, pngWidth(1000000), "IHDR"},
      {"png zero width", ReadPng, pngWidth(0), "IHDR"},
      {"png bomb", ReadPng, pngWidth(9000, 9000), "too large"},
      {"png damaged data", ReadPng, badPngData, ""},
      {"empty jpeg", ReadJpeg, "", "empty"},
      {"not jpeg", ReadJpeg, png, "not a JPEG"},
      {"jpeg marker only", ReadJpeg, jpg.substr(0, 2), ""},
      {"jpeg cut", ReadJpeg, jpg.substr(0, jpg.size() / 2), "Premature end"},
      {"jpeg garbage", ReadJpeg, std::string("\xFF\xD8\xFF\x01garbage garbage garbage", 26), ""},
  };
  // A read that returns is reported as a failure, and an exception of another type escapes this
  // catch and fails the test. An empty Message matches any text, because find of an empty string
  // returns 0; those cases only require that EImageError is raised.
  for (const TCase& c : cases) {
    TMemoryStream s(c.Bytes);
    try {
      c.Read(s);
      ADD_FAILURE() << c.Name << ": no error";
    } catch (const EImageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << c.Name << ": " << e.what();
    }
  }
}

TEST(ImageFiles, PngMarksTheTransparentColour) {
  const TColor red = RGBColor(255, 0, 0);
  TBitmap rgb(3, 2);
  rgb.Fill(clWhiteRGB);
  rgb.SetPixel(1, 0, red);
  rgb.SetPixel(2, 1, RGBColor(0, 0, 255));
  TBitmap paletted(3, 2, TPixelFormat::pf8bit);
  paletted.SetPalette({red, clWhiteRGB, RGBColor(0, 0, 255)});
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) paletted.SetPixel(x, y, rgb.GetPixel(x, y));

  // The tRNS chunk: an RGB colour of three 16-bit samples, or one alpha per
  // palette entry up to the last transparent one.
  struct TCase {
    const char* Name;
    const TBitmap& Bitmap;
    // The expected chunk data. For RGB it is white as three 16-bit samples of 0x00FF. For the
    // palette it is entry 0 (red) opaque and entry 1 (white) transparent, ending there because
    // blue at entry 2 is opaque.
    std::string Trns;
    const char* Pillow;  // what Pillow reports as the transparency
  } cases[] = {
      {"rgb", rgb, std::string("\0\xFF\0\xFF\0\xFF", 6), "2 (255, 255, 255)"},
      {"palette", paletted, std::string("\xFF\0", 2), "3 1"},
  };
  TTempDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string png = Encode([&](TStream& s) { WritePng(s, c.Bitmap, clWhiteRGB); });
    // The chunk length is the big-endian four bytes before the type, and tRNS must come before the
    // first IDAT.
    const size_t at = png.find("tRNS");
    ASSERT_NE(at, std::string::npos);
    const std::string length = png.substr(at - 4, 4);
    EXPECT_EQ(length, std::string("\0\0\0", 3) + char(c.Trns.size()));
    EXPECT_EQ(png.substr(at + 4, c.Trns.size()), c.Trns);
    EXPECT_LT(at, png.find("IDAT"));

    // Byte 25 of the file is the IHDR colour type, 2 for truecolour and 3 for palette, so Pillow's
    // line shows both how the picture was stored and which transparency it found.
    WriteWholeFile(dir / "t.png", png);
    // Colour type from the header, then the transparency Pillow finds.
    const TShellRun run = RunShell(
        "/usr/bin/python3 -c \"import sys\nfrom PIL import Image\nim=Image.open(sys.argv[1])\n"
        "print(open(sys.argv[1],'rb').read()[25], im.info.get('transparency'))\" '" + dir / "t.png" + "'");
    EXPECT_EQ(run.Output, std::string(c.Pillow) + "\n");
    // Our reader turns the marked pixels transparent and keeps the others.
    const TBitmap back = Decode(ReadPng, png);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(back.GetPixel(x, y), rgb.GetPixel(x, y));
        // Only pixels equal to the transparent colour, white, get alpha 0; every colour reads back
        // as it was written.
        EXPECT_EQ(back.GetAlpha(x, y), rgb.GetPixel(x, y) == clWhiteRGB ? 0 : 255) << x << "," << y;
      }
  }
  // Without a transparent colour there is no chunk, as before.
  EXPECT_EQ(Encode([&](TStream& s) { WritePng(s, rgb); }).find("tRNS"), std::string::npos);
}
