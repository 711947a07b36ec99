/*
 * Turns renderer outputs into grey images, each pixel the mean of its red, green and blue, and
 * compares two of them by 8 x 8 block averages. A file that cannot be read gives an empty TGray,
 * which Compare reports as wholly different.
 */
#include "tests/ImageCompare.h"

#include "platform/Bitmap.h"
#include "platform/PngFile.h"
#include "platform/Streams.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

TGray ReadPPM(const std::string& file) {
  std::string data = ReadWholeFile(file);
  std::istringstream in(data);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  // Consumes the one white-space byte after the maximum value, so tellg points at the first pixel
  // byte.
  in.get();
  TGray g;
  if (magic != "P6" || max != 255) return g;
  const size_t start = static_cast<size_t>(in.tellg());
  // Too few pixel bytes for w x h leaves the result empty.
  if (data.size() < start + size_t(w) * h * 3) return g;
  g.Width = w, g.Height = h;
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + start + i * 3);
    g.V.push_back((p[0] + p[1] + p[2]) / 3);
  }
  return g;
}

TGray BitmapGray(const TBitmap& bitmap) {
  TGray g;
  g.Width = bitmap.Width(), g.Height = bitmap.Height();
  for (int y = 0; y < g.Height; ++y)
    for (int x = 0; x < g.Width; ++x) {
      const TColor c = bitmap.GetPixel(x, y);
      const int a = bitmap.GetAlpha(x, y);
      // Over white, as a viewer shows a transparent picture.
      auto over = [a](int v) { return (v * a + 255 * (255 - a) + 127) / 255; };
      g.V.push_back((over(GetRValue(c)) + over(GetGValue(c)) + over(GetBValue(c))) / 3);
    }
  return g;
}

TGray ReadPngGray(const std::string& file) {
  try {
    TMemoryStream s(ReadWholeFile(file));
    return BitmapGray(ReadPng(s));
  } catch (const std::exception&) {
    return TGray{};
  }
}

TDifference Compare(const TGray& a, const TGray& b) {
  constexpr int k = 8;
  TDifference d;
  // Only whole blocks inside both pictures count; edges narrower than 8 pixels are ignored.
  const int w = std::min(a.Width, b.Width) / k, h = std::min(a.Height, b.Height) / k;
  int over32 = 0, over48 = 0;
  double total = 0;
  for (int by = 0; by < h; ++by)
    for (int bx = 0; bx < w; ++bx) {
      int sa = 0, sb = 0;
      for (int y = by * k; y < by * k + k; ++y)
        for (int x = bx * k; x < bx * k + k; ++x) sa += a.At(x, y), sb += b.At(x, y);
      // The block sums' difference over 64 pixels: sums differing by 2560 give 40, counted in
      // Over32 but not Over48.
      const double diff = std::abs(sa - sb) / double(k * k);
      total += diff;
      over32 += diff > 32;
      over48 += diff > 48;
    }
  d.Blocks = w * h;
  // With no whole block, as for an empty picture, the worst result is returned so ExpectAlike
  // fails.
  if (d.Blocks == 0) return {255, 1, 1, 0};
  d.Mean = total / d.Blocks;
  d.Over32 = double(over32) / d.Blocks;
  d.Over48 = double(over48) / d.Blocks;
  return d;
}

void ExpectAlike(const TDifference& d) {
  EXPECT_LT(d.Mean, 1.5) << d.Mean;
  EXPECT_LT(d.Over32, 0.005) << d.Over32 << " of " << d.Blocks;
  EXPECT_LT(d.Over48, 0.002) << d.Over48 << " of " << d.Blocks;
}
