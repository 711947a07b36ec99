// Page images through the export run: sizes, crop, whole-report images,
// monochrome and multi-image TIFF, and failures.

#include <gtest/gtest.h>

#include <filesystem>

#include "document/qdxMemoView.h"
#include "document/qdxPage.h"
#include "export/graphic/qdxExportImage.h"
#include "tests/TestSupport.h"
#include "tests/export/ExportDoubles.h"

namespace fs = std::filesystem;

namespace {

// count A4 pages without margins; each holds the objects make() puts on it.
struct TImageReport {
  // Report is declared before Pages, so it exists when Pages takes its address and is destroyed
  // after it; hooking Pages in as the preview pages makes the export walk exactly these pages, and
  // the tests read failures from Report.Errors.
  explicit TImageReport(int count, const std::function<void(TqdxReportPage&)>& make = {}) : Pages(&Report) {
    Report.PreviewPages = &Pages;
    Report.GetEngineOptions()->NewSilentMode = simSilent;
    for (int i = 0; i < count; ++i) {
      auto page = std::make_unique<TqdxReportPage>();
      // make is optional: without it the pages stay blank, which the crop test treats as the whole
      // page.
      if (make) make(*page);
      Pages.Pages.push_back(std::move(page));
    }
  }
  TqdxReport Report;
  TMemoryPages Pages;
};

TqdxMemoView& Memo(TqdxReportPage& page, double l, double t, double w, double h) {
  auto* m = static_cast<TqdxMemoView*>(page.AddChild(std::make_unique<TqdxMemoView>()));
  m->SetBounds(l, t, w, h);
  m->SetText(u"x");
  m->SetColor(0x0000FF);
  return *m;
}

// Prints one line, "format mode width height frames (dpi)": frames default to 1 for single-image
// formats and dpi to (0, 0) when the file records none.
std::string Pillow(const std::string& file) {
  TShellRun r = RunShell(
      "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
      "print(im.format, im.mode, im.size[0], im.size[1], getattr(im, 'n_frames', 1), "
      "tuple(round(v) for v in im.info.get('dpi', (0, 0))))\" '" +
      file + "'");
  EXPECT_EQ(r.Code, 0) << r.Output;
  return r.Output.substr(0, r.Output.find('\n'));
}

// Sorted, so the comparisons do not depend on the order the directory is listed in.
std::vector<std::string> Files(const TTempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ImageExport, APageAtItsResolutionInAFileOfItsOwn) {
  struct TCase {
    int Resolution;
    const char* Expected;
  } cases[] = {{96, "BMP RGB 794 1123 1 (96, 96)"}, {300, "BMP RGB 2480 3508 1 (300, 300)"}};
  // A4 is 210 x 297 mm: at 96 per inch 210 / 25.4 * 96 is 793.7, giving 794, and 297 mm gives
  // 1123; at 300 per inch they give 2480 and 3508.
  for (const TCase& c : cases) {
    TTempDir dir;
    TImageReport r(1);
    TqdxBMPExport f(nullptr, true);
    f.Resolution = c.Resolution;
    f.SetFileName(dir / "out.bmp");
    ASSERT_TRUE(r.Report.Export(&f)) << r.Report.Errors.at(0);
    EXPECT_EQ(Pillow(dir / "out.1.bmp"), c.Expected);
  }
  // Three pages: three files, nothing else.
  TTempDir dir;
  TImageReport r(3);
  TqdxJPEGExport f(nullptr, true);
  f.SetFileName(dir / "out.jpg");
  ASSERT_TRUE(r.Report.Export(&f));
  // With separate files the page number goes before the extension, so out.jpg becomes out.1.jpg to
  // out.3.jpg.
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"out.1.jpg", "out.2.jpg", "out.3.jpg"}));
  EXPECT_EQ(Pillow(dir / "out.3.jpg"), "JPEG RGB 794 1123 1 (96, 96)");
}

TEST(ImageExport, CropToTheObjects) {
  struct TCase {
    const char* Name;
    std::function<void(TqdxReportPage&)> Make;
    const char* Size;
  } cases[] = {
      {"one object", [](TqdxReportPage& p) { Memo(p, 10, 20, 100, 50); }, "101 51"},
      {"two objects", [](TqdxReportPage& p) { Memo(p, 10, 20, 100, 50); Memo(p, 300, 400, 10, 10); }, "301 391"},
      // Past the paper: the box stops at the image's edge.
      {"off the page", [](TqdxReportPage& p) { Memo(p, 700, 1000, 400, 400); }, "94 123"},
      // Nothing counted (the page background is not): the whole page.
      {"empty page", [](TqdxReportPage&) {}, "794 1123"},
  };
  // The expected sizes count the box inclusively: a memo from 10 to 110 across gives 101, and two
  // memos spanning 10..310 and 20..410 give 301 x 391. Off the page the box stops at 794 x 1123,
  // so 794 - 700 = 94 and 1123 - 1000 = 123.
  for (const TCase& c : cases) {
    TTempDir dir;
    TImageReport r(1, c.Make);
    TqdxBMPExport f(nullptr, true);
    f.CropImages = true;
    f.SetFileName(dir / "out.bmp");
    ASSERT_TRUE(r.Report.Export(&f)) << c.Name;
    EXPECT_EQ(Pillow(dir / "out.1.bmp"), std::string("BMP RGB ") + c.Size + " 1 (96, 96)") << c.Name;
  }
}

TEST(ImageExport, WholeReportInOneImage) {
  {
    TTempDir dir;
    TImageReport r(26);
    TqdxBMPExport f(nullptr, true);
    f.SeparateFiles = false;
    f.SetFileName(dir / "all.bmp");
    ASSERT_TRUE(r.Report.Export(&f));
    // Pages are stacked one below another: 26 x 1123 = 29198 rows are accepted.
    EXPECT_EQ(Pillow(dir / "all.bmp"), "BMP RGB 794 29198 1 (96, 96)");
  }
  {
    TTempDir dir;
    TImageReport r(27);
    TqdxBMPExport f(nullptr, true);
    f.SeparateFiles = false;
    f.SetFileName(dir / "all.bmp");
    // At 27 x 1123 = 30321 rows the run refuses the image, and no file is left behind.
    EXPECT_FALSE(r.Report.Export(&f));
    ASSERT_EQ(r.Report.Errors.size(), 1u);
    EXPECT_NE(r.Report.Errors[0].find("794 x 30321 pixels"), std::string::npos) << r.Report.Errors[0];
    EXPECT_NE(r.Report.Errors[0].find("use separate files or a lower resolution"), std::string::npos);
    EXPECT_TRUE(Files(dir).empty());
  }
  {
    TTempDir dir;
    TImageReport r(27);
    TqdxBMPExport f(nullptr, true);
    f.SeparateFiles = false;
    // Only the selected pages count towards the height: 2 x 1123 = 2246, even though the report
    // has 27 pages.
    f.PageNumbers = "2-3";
    f.SetFileName(dir / "all.bmp");
    ASSERT_TRUE(r.Report.Export(&f));
    EXPECT_EQ(Pillow(dir / "all.bmp"), "BMP RGB 794 2246 1 (96, 96)");
  }
}

TEST(ImageExport, TiffInBlackAndWhiteAndAsOneFileOfPages) {
  TTempDir dir;
  TImageReport r(3, [](TqdxReportPage& p) { Memo(p, 10, 20, 100, 50); });
  TqdxTIFFExport mono(nullptr, true);
  mono.Monochrome = true;
  mono.SetFileName(dir / "mono.tif");
  ASSERT_TRUE(r.Report.Export(&mono));
  // Pillow's mode "1" together with tiffinfo's 1 bit per sample shows a true bilevel image, not
  // grey.
  EXPECT_EQ(Pillow(dir / "mono.1.tif"), "TIFF 1 794 1123 1 (96, 96)");
  TShellRun info = RunShell("tiffinfo '" + dir / "mono.1.tif" + "'");
  EXPECT_NE(info.Output.find("Bits/Sample: 1"), std::string::npos) << info.Output;
  EXPECT_NE(info.Output.find("min-is-black"), std::string::npos) << info.Output;

  TqdxTIFFExport multi(nullptr, true);
  multi.MultiImage = true;
  multi.SeparateFiles = false;
  multi.SetFileName(dir / "pages.tif");
  ASSERT_TRUE(r.Report.Export(&multi));
  EXPECT_EQ(Pillow(dir / "pages.tif"), "TIFF RGB 794 1123 3 (96, 96)");
  info = RunShell("tiffinfo '" + dir / "pages.tif" + "'");
  EXPECT_NE(info.Output.find("Software: Quodex"), std::string::npos);
  TShellRun dump = RunShell("tiffdump '" + dir / "pages.tif" + "'");
  size_t directories = 0;
  // Each TIFF page is its own image directory, so three pages give three "Directory " headings in
  // the dump; at is advanced past each match to find the next.
  for (size_t at = 0; (at = dump.Output.find("Directory ", at)) != std::string::npos; ++at) ++directories;
  EXPECT_EQ(directories, 3u);
}

TEST(ImageExport, AOnePixelWhiteGif) {
  TTempDir dir;
  TImageReport r(1, [](TqdxReportPage& p) {
    // 0.2646 mm at 96 per inch is 0.2646 / 25.4 * 96 ≈ 1.0, so a single pixel each way.
    p.SetPaperWidth(0.2646);
    p.SetPaperHeight(0.2646);
  });
  TqdxGIFExport f(nullptr, true);
  f.SetFileName(dir / "dot.gif");
  ASSERT_TRUE(r.Report.Export(&f));
  const std::string bytes = ReadWholeFile(dir / "dot.1.gif");
  // After the signature come width 1 and height 1 as little-endian 16-bit values, then the packed
  // byte: 0xE7 sets the global colour table flag, and its size field of 7 means 2^(7+1) = 256
  // entries.
  EXPECT_EQ(bytes.substr(0, 11), std::string("GIF89a\x01\0\x01\0\xE7", 11));
  // A zero block terminator followed by the ';' trailer ends the file.
  EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string("\0;", 2));
  // GIF carries no resolution, so Pillow reports (0, 0).
  EXPECT_EQ(Pillow(dir / "dot.1.gif"), "GIF P 1 1 1 (0, 0)");
}

// Accepts a page and a half, then fails as a full disk does.
class TFullDisk : public TMemoryStream {
 public:
  size_t Write(const void* data, size_t count) override {
    // Any write that would take the stream past 1,500,000 bytes throws before storing anything,
    // leaving earlier writes in place.
    if (Size() + static_cast<int64_t>(count) > 1500000) throw EStreamError("No space left on device");
    return TMemoryStream::Write(data, count);
  }
};

TEST(ImageExport, FailuresFailTheRunAndKeepNoPartialFile) {
  {
    // A caller's stream that fills up: one image, then the error.
    TImageReport r(2);
    TFullDisk disk;
    TqdxBMPExport f(nullptr, true);
    f.Stream = &disk;
    f.SeparateFiles = false;
    EXPECT_FALSE(r.Report.Export(&f));
    // The stream's own message becomes the only error of the run.
    EXPECT_EQ(r.Report.Errors, std::vector<std::string>{"No space left on device"});
  }
  {
    // No resolution, no image.
    TTempDir dir;
    TImageReport r(1);
    TqdxBMPExport f(nullptr, true);
    f.Resolution = 0;
    f.SetFileName(dir / "out.bmp");
    EXPECT_FALSE(r.Report.Export(&f));
    EXPECT_TRUE(Files(dir).empty());
  }
  {
    // A destination folder that is a file.
    TTempDir dir;
    WriteWholeFile(dir / "plain", "x");
    TImageReport r(2);
    TqdxJPEGExport f(nullptr, true);
    f.SetFileName(dir / "plain/out.jpg");
    EXPECT_FALSE(r.Report.Export(&f));
    ASSERT_FALSE(r.Report.Errors.empty());
    // The error names the first page's file, out.1.jpg, and nothing is created beside the plain
    // file.
    EXPECT_NE(r.Report.Errors[0].find("out.1.jpg"), std::string::npos) << r.Report.Errors[0];
    EXPECT_EQ(Files(dir), std::vector<std::string>{"plain"});
  }
}

}  // namespace
