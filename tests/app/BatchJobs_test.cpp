// Folder trees converted several files at a time: the same files, the same
// log and the same exit code as one after the other.
#include "app/qdxProgram.h"
#include "tests/TestSupport.h"
#include "tests/app/ConverterDoubles.h"
#include "tests/app/OutputTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct TRun {
  int Code;
  std::string Err;
};

// Runs the converter in-process with captured streams and settings read from the test folder;
// standard output is dropped.
TRun RunMain(const std::vector<std::string>& args, const TTempDir& dir) {
  std::ostringstream out, err;
  const int code = QDPConverterMain(args, out, err, FakeEnv(dir / "settings.ini"));
  return {code, err.str()};
}

// Every file below root with its content, sorted by path.
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> files;
  if (!fs::exists(root)) return files;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), root).string() + "=" + ReadWholeFile(e.path()));
  std::sort(files.begin(), files.end());
  return files;
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  // Searching resumes after the inserted text, so a replacement containing from cannot loop.
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

// A minimal report the CSV export converts.
const char* const Good = "<?xml version=\"1.0\"?><preparedreport/>";

}  // namespace

TEST(BatchJobs, RefusesAJobCountThatIsNotAPositiveNumber) {
  TTempDir dir;
  WriteWholeFile(dir / "src/a.qdp", Good);
  // Zero, a non-number, a negative, an empty value, above 4096, trailing characters and an
  // explicit plus sign: each is refused with code 2 before the destination is made.
  for (const char* option : {"--jobs=0", "--jobs=abc", "-j-2", "--jobs=", "-j99999", "--jobs=2x", "--jobs=+3"}) {
    SCOPED_TRACE(option);
    const TRun r = RunMain({dir / "src", dir / "out", "--OUTPUT=CSV", option}, dir);
    EXPECT_EQ(r.Code, 2);
    EXPECT_EQ(r.Err, std::string(option) + ": the number of jobs must be a positive number (1 to 4096)\n");
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

TEST(BatchJobs, TheOptionNeverChangesWhatTheOtherArgumentsMean) {
  TTempDir dir;
  WriteWholeFile(dir / "src/a.qdp", Good);
  // Before, between and after the arguments: source, destination and format as without it.
  for (auto args : std::vector<std::vector<std::string>>{{"--jobs=2", dir / "src", dir / "out", "--OUTPUT=CSV"},
                                                         {dir / "src", "-j2", dir / "out", "--OUTPUT=CSV"},
                                                         {dir / "src", dir / "out", "--OUTPUT=CSV", "-j1"}}) {
    // Cleared so each placement of the option is checked against a fresh destination.
    fs::remove_all(dir / "out");
    const TRun r = RunMain(args, dir);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(Tree(dir / "out"), std::vector<std::string>{"a.csv=TqdxCSVExport from " + dir / "src/a.qdp"});
  }
}

TEST(BatchJobs, ManyJobsGiveTheFilesLogAndCodeOfOne) {
  TTempDir dir;
  // Good files, files that do not load, exports that fail, in a tree, and a
  // destination sub-folder that cannot be made (a file is in its place).
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 14; ++i) {
    const std::string n = std::to_string(100 + i);
    // r101, r106 and r111 (i % 5 == 1) get "bad", r103, r108 and r113 get "fail here"; sub-folder
    // files cycle through sub0 to sub2 and those with i % 4 == 2 get "bad".
    files.push_back({"src/r" + n + ".qdp", i % 5 == 1 ? "bad" : i % 5 == 3 ? "fail here" : Good});
    files.push_back({"src/sub" + std::to_string(i % 3) + "/s" + n + ".qdp", i % 4 == 2 ? "bad" : Good});
  }
  files.push_back({"src/blocked/x.qdp", Good});
  for (const auto& [name, content] : files) WriteWholeFile(dir / name, content);

  std::vector<TRun> runs;
  for (const char* jobs : {"--jobs=1", "--jobs=4", "-j2"}) {
    const std::string out = dir / (std::string("out") + jobs);
    // A file named blocked where src/blocked/x.qdp needs its destination folder.
    WriteWholeFile(out + "/blocked", "a file where a folder should be");
    runs.push_back(RunMain({dir / "src", out, "--OUTPUT=CSV", jobs}, dir));
    // Each run has its own destination, so the path is replaced by OUT for the logs to compare
    // equal.
    runs.back().Err = Replace(runs.back().Err, out, "OUT");
  }
  EXPECT_EQ(runs[0].Code, 1);
  EXPECT_NE(runs[0].Err.find("Invalid file format"), std::string::npos);
  EXPECT_NE(runs[0].Err.find("first problem"), std::string::npos);
  EXPECT_NE(runs[0].Err.find("OUT/blocked/: cannot create the destination folder"), std::string::npos) << runs[0].Err;
  // Same code and a byte-identical log for every job count, so the log cannot depend on which
  // conversion ends first.
  for (size_t k = 1; k < runs.size(); ++k) {
    EXPECT_EQ(runs[k].Code, runs[0].Code);
    EXPECT_EQ(runs[k].Err, runs[0].Err);
  }
  const auto one = Tree(dir / "out--jobs=1");
  EXPECT_FALSE(one.empty());
  EXPECT_EQ(Tree(dir / "out--jobs=4"), one);
  EXPECT_EQ(Tree(dir / "out-j2"), one);
}

TEST(BatchJobs, AConversionThatDiesFailsOnlyItsOwnFile) {
  TTempDir dir;
  WriteWholeFile(dir / "src/a.qdp", Good);
  WriteWholeFile(dir / "src/b.qdp", "crash now");
  WriteWholeFile(dir / "src/c.qdp", Good);
  // With three jobs, the stopped conversion of b fails only b: a and c still get their output.
  const TRun r = RunMain({dir / "src", dir / "out", "--OUTPUT=CSV", "--jobs=3"}, dir);
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find(dir / "src/b.qdp" + ": the conversion stopped: "), std::string::npos) << r.Err;
  EXPECT_TRUE(fs::exists(dir / "out/a.csv"));
  EXPECT_TRUE(fs::exists(dir / "out/c.csv"));
  EXPECT_FALSE(fs::exists(dir / "out/b.csv"));
}

TEST(BatchJobs, ProgressOnlyOnATerminal) {
  TTempDir dir;
  for (const char* n : {"a", "b", "c"})
    fs::copy_file(fs::path(QDX_SOURCE_DIR) / "samples/invoice.qdp", dir / (std::string("src/") + n + ".qdp"),
                  (fs::create_directories(dir / "src"), fs::copy_options::overwrite_existing));
  // The built program runs as a child process so its standard error can be a file or a terminal.
  const std::string cmd = "QDX_SETTINGS_FILE=" + Quoted(dir / "settings.ini") + " " + Quoted(QDX_PROGRAM) + " " +
                          Quoted(dir / "src") + " ";
  // Standard error into a file: only the usual lines (none, all converted).
  const TShellRun piped = RunShell(cmd + Quoted(dir / "o1") + " --OUTPUT=CSV --jobs=2 2>" + Quoted(dir / "err.txt"));
  EXPECT_EQ(piped.Code, 0) << piped.Output;
  EXPECT_EQ(ReadWholeFile(dir / "err.txt"), "");
  // On a terminal: one line rewritten in place, cleared at the end.
  const TShellRun tty = RunShell("script -qec " + Quoted(cmd + Quoted(dir / "o2") + " --OUTPUT=CSV --jobs=2") +
                                 " /dev/null");
  EXPECT_EQ(tty.Code, 0) << tty.Output;
  EXPECT_NE(tty.Output.find("3 of 3 files"), std::string::npos) << tty.Output;
  // A carriage return followed by erase-to-end-of-line is how the progress line is rewritten and
  // cleared.
  EXPECT_NE(tty.Output.find("\r\x1b[K"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "o2/c.csv"));
}
