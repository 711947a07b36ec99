// An archive as users hold it: a thousand small reports in a folder tree, a
// few of them damaged, converted in one run. Every good file converts, every
// bad one is named in the log, nothing else is left, and the program's memory
// does not grow with the number of files.
#include "tests/TestSupport.h"
#include "tests/app/OutputTestSupport.h"
#include "tools/ReportKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

#ifdef QDX_SANITIZED_BUILD
constexpr int Files = 200;  // the sanitizers make each conversion slow
#else
constexpr int Files = 1000;
#endif
constexpr int Folders = 10;

std::string Name(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "d%02d/r%04d.qdp", i % Folders, i);
  return buf;
}

bool Damaged(int i) { return i % 37 == 13; }
// Of the damaged files, every third is empty: folder mode skips empty files
// without a word, as it always has.
bool Empty(int i) { return Damaged(i) && (i / 37) % 3 == 1; }

// One page with a few texts; the damaged ones are cut short, empty or not
// a report at all (bytes of no XML).
void WriteArchive(const fs::path& root, int files) {
  TqdxReport report;
  TqdxPreviewPages pp(&report);
  auto src = kit::NewPage("Page1", 10);
  kit::Add<TqdxReportTitle>(*src, "Band", 0, 0, 700, 200);
  const TqdxReportPage& s = *src;
  pp.AddSourcePage(std::move(src));
  auto page = kit::PageLike(s);
  auto* b = kit::Copy(*s.FindObject("Band"), *page);
  std::vector<TqdxMemoView*> memos;
  for (int k = 0; k < 4; ++k) memos.push_back(kit::Memo(*b, "M" + std::to_string(k), k * 100.0, 0, 100, 20, ""));
  pp.AddPage(0, *page);
  fs::create_directories(root);
  const std::string base = root / "base.qdp";
  pp.SaveToFile(base);
  const std::string xml = ReadWholeFile(base);
  fs::remove(base);
  for (int i = 0; i < files; ++i) {
    const fs::path file = root / Name(i);
    fs::create_directories(file.parent_path());
    if (!Damaged(i)) {
      // The same page with the file's own number in its first text.
      std::string own = xml;
      const std::string marker = "Text=\"\"";
      if (size_t at = own.find(marker); at != std::string::npos)
        own.replace(at, marker.size(), "Text=\"file " + std::to_string(i) + "\"");
      WriteWholeFile(file, own);
    } else {
      const int kind = (i / 37) % 3;
      WriteWholeFile(file, kind == 0 ? xml.substr(0, xml.size() / 2)
                           : kind == 1 ? std::string()
                                       : std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    }
  }
}

// Every file below root, relative, sorted.
std::vector<std::string> FilesBelow(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) names.push_back(fs::relative(e.path(), root).string());
  std::sort(names.begin(), names.end());
  return names;
}

struct TBatch {
  int Code = -1;
  std::string Log;
  long PeakKb = 0;
};

TBatch Convert(const TTempDir& dir, const fs::path& src, const fs::path& out, const std::string& options) {
  const std::string time = dir / "time.txt";
  TShellRun r = RunShell("QDX_SETTINGS_FILE=" + Quoted(dir / "settings.ini") + " /usr/bin/time -f %M -o " +
                         Quoted(time) + " " + Quoted(QDX_PROGRAM) + " " + Quoted(src) + " " + Quoted(out) + " " +
                         options);
  TBatch b;
  b.Code = r.Code;
  b.Log = r.Output;
  // time writes "Command exited with non-zero status N" first when it did.
  std::string figures = ReadWholeFile(time);
  while (!figures.empty() && figures.back() == '\n') figures.pop_back();
  b.PeakKb = std::atol(figures.substr(figures.rfind('\n') + 1).c_str());
  return b;
}

}  // namespace

TEST(ThousandFiles, EveryGoodFileConvertsEveryBadOneIsNamedAndMemoryStaysFlat) {
  TTempDir dir;
  WriteArchive(dir / "src", Files);
  std::set<std::string> expected, damaged, empty;
  for (int i = 0; i < Files; ++i) {
    std::string n = Name(i);
    if (Empty(i)) empty.insert(n);
    else if (Damaged(i)) damaged.insert(n);
    else expected.insert(n.substr(0, n.size() - 4) + ".csv");
  }
  ASSERT_GE(damaged.size(), 2u);
  ASSERT_GE(empty.size(), 1u);

  for (const char* jobs : {"--jobs=1", "--jobs=2"}) {
    SCOPED_TRACE(jobs);
    const fs::path out = dir / (std::string("out") + jobs);
    const TBatch all = Convert(dir, dir / "src", out, std::string("--OUTPUT=CSV ") + jobs);
    EXPECT_EQ(all.Code, 1) << all.Log.substr(0, 2000);
    // Exactly the good files' outputs, each with its own text; no work file.
    const auto produced = FilesBelow(out);
    EXPECT_EQ(std::set<std::string>(produced.begin(), produced.end()), expected);
    EXPECT_EQ(produced.size(), expected.size());
    EXPECT_NE(ReadWholeFile(out / "d07/r0107.csv").find("file 107"), std::string::npos);
    // Each damaged file named in the log with its reason, once; nothing else.
    std::istringstream lines(all.Log);
    std::set<std::string> logged;
    for (std::string line; std::getline(lines, line);) {
      const std::string prefix = (fs::path(dir / "src") / "").string();
      EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
      EXPECT_NE(line.find(".qdp: Invalid file format"), std::string::npos) << line;
      EXPECT_TRUE(logged.insert(line.substr(prefix.size(), line.find(".qdp:") + 4 - prefix.size())).second) << line;
    }
    EXPECT_EQ(logged, damaged);
    // The sources are untouched.
    EXPECT_EQ(FilesBelow(fs::path(dir / "src")).size(), static_cast<size_t>(Files));

    // A tenth of the archive: memory at most a little higher for all of it.
    const TBatch tenth = Convert(dir, dir / "src/d03", dir / (std::string("tenth") + jobs),
                                 std::string("--OUTPUT=CSV ") + jobs);
    ASSERT_GT(tenth.PeakKb, 0);
    std::cout << jobs << ": peak " << all.PeakKb << " kB for " << Files << " files, " << tenth.PeakKb << " kB for "
              << Files / Folders << "\n";
    EXPECT_LT(all.PeakKb, tenth.PeakKb * 3 / 2) << all.PeakKb << " kB against " << tenth.PeakKb << " kB";
  }
}
