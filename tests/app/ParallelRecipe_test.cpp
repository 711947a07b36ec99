// The GNU parallel recipe for many machines, run here with local jobs only:
// it writes the tree folder mode writes, byte for byte, lists the files that
// failed and says so in its exit code.
#include "tests/TestSupport.h"
#include "tests/app/OutputTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = ReadWholeFile(e.path().string());
  return files;
}

std::string Recipe() { return std::string(QDX_SOURCE_DIR) + "/scripts/parallel-convert.sh"; }

}  // namespace

TEST(ParallelRecipe, WritesTheTreeOfFolderModeAndListsFailures) {
  TTempDir dir;
  const std::string src = dir / "src";
  fs::create_directories(src + "/Sub Dir/Deeper");
  fs::create_directories(src + "/B");
  const fs::path samples = fs::path(QDX_SOURCE_DIR) / "samples";
  fs::copy_file(samples / "invoice.qdp", src + "/Sub Dir/My Invoice.qdp");
  fs::copy_file(samples / "listing.qdp", src + "/Sub Dir/Deeper/it's.qdp");
  fs::copy_file(samples / "letter.qdp", src + "/B/Letter.qdp");
  fs::copy_file(samples / "letter.qdp", src + "/top.qdp");
  WriteWholeFile(src + "/empty.qdp", "");  // not a report: skipped by both

  const std::string env = "QDX_SETTINGS_FILE=" + Quoted(dir / "settings.ini") + " SOURCE_DATE_EPOCH=1765497600 ";
  for (const char* format : {"CSV", "XLSX"}) {
    SCOPED_TRACE(format);
    const std::string ref = dir / (std::string("ref-") + format), out = dir / (std::string("out-") + format);
    const TShellRun folder = RunShell(env + Quoted(QDX_PROGRAM) + " " + Quoted(src) + " " + Quoted(ref) +
                                      " --OUTPUT=" + format + " --jobs=1");
    ASSERT_EQ(folder.Code, 0) << folder.Output;
    const TShellRun recipe = RunShell(env + "QDX_PROGRAM=" + Quoted(QDX_PROGRAM) + " " + Quoted(Recipe()) + " " +
                                      Quoted(src) + " " + Quoted(out) + " " + format + " -j 3");
    EXPECT_EQ(recipe.Code, 0) << recipe.Output;
    const auto expected = Tree(ref);
    EXPECT_EQ(expected.size(), 4u);
    EXPECT_EQ(Tree(out), expected);
  }

  // A malformed report fails alone; the recipe names it and exits 1.
  WriteWholeFile(src + "/B/broken.qdp", "<not a report");
  const std::string out = dir / "out-bad";
  const TShellRun recipe = RunShell(env + "QDX_PROGRAM=" + Quoted(QDX_PROGRAM) + " " + Quoted(Recipe()) + " " +
                                    Quoted(src) + " " + Quoted(out) + " CSV -j 2");
  EXPECT_EQ(recipe.Code, 1) << recipe.Output;
  EXPECT_NE(recipe.Output.find("Failed:\n  B/broken.qdp\n"), std::string::npos) << recipe.Output;
  EXPECT_EQ(Tree(out).size(), 4u);
  EXPECT_TRUE(fs::exists(out + "/b/Letter.csv"));
}
