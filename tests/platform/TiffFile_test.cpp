// TIFF images read back by Pillow and libtiff's own tools.

#include "platform/TiffFile.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

namespace {

// Writes a Pillow script next to the file, runs it, and returns two lines: format, mode, width,
// height, frame count and rounded dpi; then every pixel as RGB hex, row by row from the top. A
// nonzero exit fails the test, but the output is still returned for comparison.
std::string Dump(const TTempDir& dir, const std::string& file) {
  WriteWholeFile(dir / "dump.py",
                 "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                 "print(im.format, im.mode, im.size[0], im.size[1], getattr(im, 'n_frames', 1), "
                 "tuple(round(v) for v in im.info.get('dpi', (0, 0))))\n"
                 "rgb = im.convert('RGB')\n"
                 "print(' '.join('%02x%02x%02x' % rgb.getpixel((x, y)) for y in range(im.size[1]) "
                 "for x in range(im.size[0])))\n");
  TShellRun r = RunShell("/usr/bin/python3 '" + dir / "dump.py" + "' '" + file + "'");
  EXPECT_EQ(r.Code, 0) << r.Output;
  return r.Output;
}

// Five colours cycle by (x + y) % 5, so row 1 is row 0 shifted by one; for example pixel (4, 1)
// gets colours[0], red. Any other format is converted from the 24-bit picture.
TBitmap Sample(TPixelFormat format) {
  TBitmap b(9, 2, TPixelFormat::pf24bit);
  const TColor colors[] = {RGBColor(255, 0, 0), RGBColor(0, 255, 0), RGBColor(0, 0, 255), clWhiteRGB, clBlackRGB};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 9; ++x) b.SetPixel(x, y, colors[(x + y) % 5]);
  return format == TPixelFormat::pf24bit ? b : b.Converted(format);
}

TEST(TiffFile, ColourAndBlackAndWhiteImagesReadBack) {
  struct TCase {
    TPixelFormat Format;
    const char* Head;
    const char* Pixels;
    const char* Info;
  } cases[] = {
      {TPixelFormat::pf24bit, "TIFF RGB 9 2 1 (300, 300)",
       "ff0000 00ff00 0000ff ffffff 000000 ff0000 00ff00 0000ff ffffff 00ff00 0000ff ffffff 000000 ff0000 00ff00 "
       "0000ff ffffff 000000",
       "Photometric Interpretation: RGB color"},
      // By brightness: red, blue and black go black, green and white white.
      {TPixelFormat::pf1bit, "TIFF 1 9 2 1 (300, 300)",
       "000000 ffffff 000000 ffffff 000000 000000 ffffff 000000 ffffff ffffff 000000 ffffff 000000 000000 ffffff "
       "000000 ffffff 000000",
       "Photometric Interpretation: min-is-black"},
  };
  // Each case gets a fresh temporary directory; the inner block closes the stream so the file is
  // complete before Pillow and tiffinfo read it.
  for (const TCase& c : cases) {
    TTempDir dir;
    {
      TFileStream out(dir / "a.tif", TFileMode::fmCreate);
      WriteTiff(out, Sample(c.Format), 300);
    }
    const std::string dump = Dump(dir, dir / "a.tif");
    EXPECT_EQ(dump, std::string(c.Head) + "\n" + c.Pixels + "\n");
    TShellRun info = RunShell("tiffinfo '" + dir / "a.tif" + "'");
    EXPECT_NE(info.Output.find(c.Info), std::string::npos) << info.Output;
    EXPECT_NE(info.Output.find("Software: Quodex"), std::string::npos) << info.Output;
    // "II" marks little-endian byte order, followed by the TIFF magic number 42 ('*').
    EXPECT_EQ(ReadWholeFile(dir / "a.tif").substr(0, 4), std::string("II*\0", 4));
  }
}

TEST(TiffFile, SeveralImagesChainInOneFile) {
  TTempDir dir;
  {
    TFileStream out(dir / "pages.tif", TFileMode::fmCreate);
    TTiffWriter w(out);
    for (int i = 0; i < 3; ++i) w.Add(Sample(i == 1 ? TPixelFormat::pf1bit : TPixelFormat::pf24bit), 96);
    w.Close();
  }
  // The first 24 characters are Pillow's header line for the first page, with 3 frames; the 25th
  // is the start of its first pixel, red.
  EXPECT_EQ(Dump(dir, dir / "pages.tif").substr(0, 25), "TIFF RGB 9 2 3 (96, 96)\nf");
  TShellRun dump = RunShell("tiffdump '" + dir / "pages.tif" + "'");
  size_t directories = 0;
  // Advancing past each match moves the search on, so each "Directory " heading counts once.
  for (size_t at = 0; (at = dump.Output.find("Directory ", at)) != std::string::npos; ++at) ++directories;
  EXPECT_EQ(directories, 3u) << dump.Output;
}

// Keeps the small writes (headers, directories) that libtiff reads back to
// link the images, drops the pixel rows: a file of many gigabytes in a few
// kilobytes of memory.
class TSparseStream : public TStream {
 public:
  // Zero-fills the requested span, clipped at FSize, then overlays every kept write that overlaps
  // it. Example: 8 bytes kept at 100, read of 10 from 104 with size 200: bytes 104 to 107 land in
  // out[0..3], the rest stay zero.
  size_t Read(void* buffer, size_t count) override {
    auto* out = static_cast<char*>(buffer);
    const int64_t end = std::min(FSize, FPosition + static_cast<int64_t>(count));
    if (end <= FPosition) return 0;
    std::fill(out, out + (end - FPosition), '\0');
    for (const auto& [at, bytes] : FKept) {
      const int64_t from = std::max(at, FPosition), to = std::min(at + static_cast<int64_t>(bytes.size()), end);
      if (from < to) std::copy(bytes.begin() + (from - at), bytes.begin() + (to - at), out + (from - FPosition));
    }
    const size_t n = static_cast<size_t>(end - FPosition);
    FPosition = end;
    return n;
  }
  size_t Write(const void* data, size_t count) override {
    // Only writes of at most 4096 bytes are kept, keyed by their start offset; a later write at
    // the same offset replaces the earlier one, and larger writes only move the position.
    if (count <= 4096) FKept[FPosition] = std::string(static_cast<const char*>(data), count);
    FPosition += static_cast<int64_t>(count);
    FSize = std::max(FSize, FPosition);
    return count;
  }
  // The position is not clamped; a seek past FSize leaves a gap that reads back as zeros.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    FPosition = origin == TSeekOrigin::soBeginning ? offset : origin == TSeekOrigin::soCurrent ? FPosition + offset
                                                                                                : FSize + offset;
    return FPosition;
  }
  int64_t Size() override { return FSize; }

 private:
  int64_t FPosition = 0, FSize = 0;
  std::map<int64_t, std::string> FKept;
};

class TFailingStream : public TMemoryStream {
 public:
  size_t Write(const void* data, size_t count) override {
    // The limit adds count to the current size whatever the position, so an overwrite near the end
    // also counts as growth.
    if (Size() + static_cast<int64_t>(count) > 1000) throw EStreamError("No space left on device");
    return TMemoryStream::Write(data, count);
  }
};

TEST(TiffFile, FailuresAreErrorsWithLibtiffsMessage) {
  TFailingStream small;
  try {
    // 200 x 200 is 40000 pixels, beyond 1000 bytes at any depth, so the stream error must come out
    // as an EImageError that names TIFF.
    WriteTiff(small, Sample(TPixelFormat::pf24bit).Converted(TPixelFormat::pf24bit), 96);
    TBitmap big(200, 200);
    WriteTiff(small, big, 96);
    FAIL() << "no error";
  } catch (const EImageError& e) {
    EXPECT_NE(std::string(e.what()).find("TIFF"), std::string::npos) << e.what();
  }
  EXPECT_THROW(WriteTiff(small, TBitmap(), 96), EImageError);
}

TEST(TiffFile, PastFourGigabytesFailsInsteadOfWrappingOffsets) {
  QDX_SKIP_HEAVY_UNDER_SANITIZERS();
  TSparseStream out;
  // 6000 x 6000 x 3 bytes is 108,000,000 per page.
  TBitmap page(6000, 6000);  // 108 MB of pixels
  TTiffWriter w(out);
  bool failed = false;
  // 4 GiB is 4,294,967,296 bytes, about 39.8 pages, so 45 pages must cross it; the loop stops at
  // the first error.
  for (int i = 0; i < 45 && !failed; ++i) {
    try {
      w.Add(page, 96);
    } catch (const EImageError& e) {
      failed = true;
      // 3 << 30 is 3 GiB: the error has to come late, near the offset limit, not from the first
      // pages.
      EXPECT_GT(out.Size(), int64_t(3) << 30) << e.what();
    }
  }
  EXPECT_TRUE(failed);
}

}  // namespace
