// Page images written by the program as a user runs it, against the pages
// the report renderer draws.

#include "tests/TestSupport.h"
#include "tests/app/OutputTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Converts all four reports into four image formats, draws each page again with the renderer tool
// as a PNG reference, then runs one comparison per report. All files are written before the script
// is created, because the script reads them all from the one folder.
TEST(ImageOutputs, PagesMatchTheRenderer) {
  TTempDir dir;
  const std::string render = (fs::path(QDX_PROGRAM).parent_path() / "tools" / "qdx_render").string();
  // An empty settings file, passed to every run through QDX_SETTINGS_FILE, so that no export
  // option comes from a settings file.
  WriteWholeFile(dir / "settings.ini", "");
  const std::string generate = (fs::path(QDX_PROGRAM).parent_path() / "tools" / "qdx_generate").string();
  struct TSample {
    const char* Name;
    // Must equal the report's page count: the script opens pages 1 to Pages, and a missing page
    // file makes it fail.
    int Pages;
  } samples[] = {{"invoice", 1}, {"letter", 1}, {"listing", 6}, {"mixed", 3}};
  for (const TSample& s : samples) {
    const std::string qdp = dir / (std::string(s.Name) + ".qdp");
    if (std::string(s.Name) == "mixed") {
      // Generated pages of frames, fills, lines and a picture.
      TShellRun g = RunShell(Quoted(generate) + " " + Quoted(qdp) + " --pages 3 --kind mixed");
      ASSERT_EQ(g.Code, 0) << g.Output;
    } else {
      fs::copy_file(std::string(QDX_SOURCE_DIR) + "/samples/" + s.Name + ".qdp", qdp);
    }
    for (const char* format : {"BMP", "TIFF", "JPG", "GIF"}) {
      // No target is given, so the program names each page itself; the script expects
      // name.page.ext with bmp, tif, jpg and gif.
      TShellRun r = RunShell("QDX_SETTINGS_FILE=" + Quoted(dir / "settings.ini") + " " + Quoted(QDX_PROGRAM) + " " +
                             Quoted(qdp) + " --OUTPUT=" + format);
      ASSERT_EQ(r.Code, 0) << s.Name << " " << format << "\n" << r.Output;
    }
    for (int p = 1; p <= s.Pages; ++p) {
      // Named to match the script's pattern, e.g. invoice.ref1.png for the invoice's first page.
      const std::string png = dir / (std::string(s.Name) + ".ref" + std::to_string(p) + ".png");
      TShellRun r = RunShell(Quoted(render) + " " + Quoted(qdp) + " " + std::to_string(p) + " " + Quoted(png));
      ASSERT_EQ(r.Code, 0) << r.Output;
    }
  }
  // Lossless formats equal the renderer's pixels; JPEG (quality 90) and GIF
  // (256 colours) stay close: at least 40 dB.
  WriteWholeFile(dir / "compare.py", R"(import math, sys
from PIL import Image, ImageChops, ImageStat
folder, name, pages = sys.argv[1], sys.argv[2], int(sys.argv[3])
bad = 0
for p in range(1, pages + 1):
    ref = Image.open('%s/%s.ref%d.png' % (folder, name, p)).convert('RGB')
    for ext, lossless in (('bmp', True), ('tif', True), ('jpg', False), ('gif', False)):
        im = Image.open('%s/%s.%d.%s' % (folder, name, p, ext)).convert('RGB')
        if im.size != ref.size:
            print('%s page %d %s: size %s, renderer %s' % (name, p, ext, im.size, ref.size)); bad += 1; continue
        diff = ImageChops.difference(im, ref)
        if lossless:
            if diff.getbbox() is not None:
                print('%s page %d %s differs in %s' % (name, p, ext, diff.getbbox())); bad += 1
        else:
            mse = sum(v * v for v in ImageStat.Stat(diff).rms) / 3
            psnr = 99 if mse == 0 else 10 * math.log10(255 * 255 / mse)
            if psnr < 40:
                print('%s page %d %s: %.1f dB' % (name, p, ext, psnr)); bad += 1
sys.exit(1 if bad else 0)
)");
  for (const TSample& s : samples) {
    // Exits 1 on a size mismatch, any differing pixel in a lossless file, or a lossy page under 40
    // dB. With an rms of 2.55 in each channel, mse is 6.5025 and psnr is 10·log10(65025/6.5025) =
    // 40 dB.
    TShellRun r = RunShell("/usr/bin/python3 " + Quoted(dir / "compare.py") + " " + Quoted(dir.Path().string()) + " " +
                           s.Name + " " + std::to_string(s.Pages));
    EXPECT_EQ(r.Code, 0) << r.Output;
  }
  // Names take the filter's extension, one file per page and nothing else.
  EXPECT_TRUE(fs::exists(dir / "listing.6.tif"));
  // The listing has six pages, so page 7 must not exist.
  EXPECT_FALSE(fs::exists(dir / "listing.7.tif"));
  EXPECT_FALSE(fs::exists(dir / "listing.tiff"));
}

}  // namespace
