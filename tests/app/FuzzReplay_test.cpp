// Every seed of the fuzz targets and every input that once crashed one,
// played again through the same entries the targets use: a refusal is an
// exception of the system's own, never a crash or a sanitizer report.
#include "tests/TestSupport.h"
#include "tests/fuzz/FuzzEntries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> Inputs(const std::string& target) {
  std::vector<fs::path> files;
  for (const char* kind : {"_corpus", "_crashes"}) {
    const fs::path folder = fs::path(QDX_SOURCE_DIR) / "tests/fuzz" / (target + kind);
    if (!fs::exists(folder)) continue;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void Replay(const std::string& target, const std::function<void(const std::string&)>& play) {
  const std::vector<fs::path> files = Inputs(target);
  ASSERT_FALSE(files.empty()) << target;
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.string());
    try {
      play(ReadWholeFile(f.string()));
    } catch (const std::exception&) {
      // Refused: what the program reports as the file's error.
    }
  }
}

}  // namespace

TEST(FuzzReplay, ReportLoader) { Replay("report", [](const std::string& b) { qdxFuzzLoadReport(b); }); }

TEST(FuzzReplay, PictureDecoders) {
  Replay("picture", [](const std::string& b) { qdxFuzzDrawPicture(b); });
  Replay("emf", [](const std::string& b) { qdxFuzzDrawPicture(b); });
}

TEST(FuzzReplay, MetafileRenderers) {
  Replay("emf", [](const std::string& b) { EXPECT_EQ(qdxFuzzPlayMetafile(b), ""); });
}

// The markup check the metafile target applies to the SVG renderer's output.
TEST(FuzzReplay, SvgMarkupCheck) {
  struct {
    const char* Markup;
    const char* Fault;
  } cases[] = {
      {"<svg a=\"1\"><clipPath id=\"c1\"/><g clip-path=\"url(#c1)\"><text>x &lt; inf</text></g></svg>", ""},
      {"<svg><!-- <g> --><path d=\"M 0 0\"/></svg>", ""},
      {"<svg><g></svg>", "end tag svg closes nothing open"},
      {"<svg><g>", "element g is not closed"},
      {"<svg><rect x=\"nan\"/></svg>", "not a number in x=\"nan\""},
      {"<svg><path d=\"M inf 0\"/></svg>", "not a number in d=\"M inf 0\""},
      {"<svg><g fill=\"url(#p9)\"/></svg>", "url(#p9) names no element"},
      {"<svg><g a=\"1\" a=\"2\"/></svg>", "attribute a twice in g"},
      {"<svg><g a=1/></svg>", "attribute a without quotes"},
      {"<svg/><svg/>", "a second root element svg"},
  };
  for (const auto& c : cases) EXPECT_EQ(qdxSvgMarkupFault(c.Markup), c.Fault) << c.Markup;
}

TEST(FuzzReplay, WholeConversions) {
  TTempDir dir;
  Replay("convert", [&](const std::string& b) { qdxFuzzConvert(b, dir.Path().string()); });
  // The seeds are sound reports: each format wrote its output (PDF and
  // PDFPRINT share a name, as do HTML and HTML5).
  size_t outputs = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir / "out")) outputs += e.is_regular_file();
  EXPECT_GE(outputs, 17u);
}
