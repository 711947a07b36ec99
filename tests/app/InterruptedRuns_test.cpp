// A run stopped by a signal, or by a file-size limit, loses nothing and
// leaves nothing: finished outputs and old files stay, no partial or hidden
// file, no temporary folder; the exit code tells the signal.
#include "tests/TestSupport.h"
#include "tests/app/OutputTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string Generator() { return (fs::path(QDX_PROGRAM).parent_path() / "tools" / "qdx_generate").string(); }

// Every entry below root (hidden ones too), sorted.
std::vector<std::string> Entries(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) names.push_back(fs::relative(e.path(), root).string());
  std::sort(names.begin(), names.end());
  return names;
}

bool AnyHidden(const fs::path& root) {
  for (const auto& n : Entries(root))
    if (fs::path(n).filename().string().rfind('.', 0) == 0) return true;
  return false;
}

// Starts the program with its own temporary folder; returns its process id.
pid_t Start(const std::vector<std::string>& args, const TTempDir& dir, bool unnamed) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    ::setenv("QDX_SETTINGS_FILE", (dir / "settings.ini").c_str(), 1);
    if (!unnamed) ::setenv("QDX_NO_UNNAMED_FILES", "1", 1);
    std::vector<char*> argv{const_cast<char*>(QDX_PROGRAM)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::freopen("/dev/null", "w", stderr);
    ::execv(QDX_PROGRAM, argv.data());
    ::_exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Whether the process holds a file of folder open: an unnamed output shows
// only there, as "folder/#123 (deleted)" or the like.
bool HoldsFileIn(pid_t pid, const fs::path& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const fs::path target = fs::read_symlink(e.path(), ec);
    if (!ec && target.string().rfind(folder.string() + "/", 0) == 0) return true;
  }
  return false;
}

// Waits until the run is well under way: something exists in one of the
// folders (a temporary folder of a package, a hidden work file) or, for
// unnamed outputs, the process holds its output open.
void WaitUntilBusy(pid_t pid, const TTempDir& dir, const fs::path& out, bool visibleWork) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < until) {
    if (HoldsFileIn(pid, out) || (visibleWork && (!fs::is_empty(dir / "tmp") || AnyHidden(out)))) {
      // A little further in, so that pages have been written.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  FAIL() << "the run never got busy";
}

// Long enough that a signal finds every format mid-run; the sanitizers'
// program is many times slower, so it needs fewer pages for that.
#ifdef QDX_SANITIZED_BUILD
constexpr int TablePages = 800, MixedPages = 300;
#else
constexpr int TablePages = 4000, MixedPages = 1500;
#endif

class BigReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = new TTempDir;
    const TShellRun g = RunShell(Quoted(Generator()) + " " + Quoted(*Dir / "big.qdp") + " --pages " +
                                 std::to_string(TablePages) + " --kind table");
    ASSERT_EQ(g.Code, 0) << g.Output;
    // Frames, fills, lines and a picture on every page: HTML writes a
    // folder of pictures beside the page.
    const TShellRun m =
        RunShell(Quoted(Generator()) + " " + Quoted(*Dir / "mixed.qdp") + " --pages " + std::to_string(MixedPages) +
                 " --kind mixed");
    ASSERT_EQ(m.Code, 0) << m.Output;
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  static TTempDir* Dir;
};
TTempDir* BigReport::Dir = nullptr;

struct TSignalCase {
  int Signal;
  int Code;
  const char* Format;
  const char* Extension;
  bool Unnamed;
  const char* Report = "big.qdp";
};

class StoppedRun : public BigReport, public ::testing::WithParamInterface<TSignalCase> {};

}  // namespace

TEST_P(StoppedRun, LeavesTheOldFileAndNothingElse) {
  const TSignalCase& c = GetParam();
  TTempDir dir;
  fs::create_directories(dir / "tmp");
  fs::create_directories(dir / "out");
  const std::string ext = c.Extension;
  const std::string out = dir / "out", target = out + "/big." + ext;
  WriteWholeFile(target, "old");
  const pid_t pid = Start({*Dir / c.Report, target, std::string("--OUTPUT=") + c.Format}, dir,
                          c.Unnamed);
  // Packages build in a temporary folder, HTML makes its picture folder at
  // once; an unnamed PDF shows nothing while it is written.
  WaitUntilBusy(pid, dir, dir / "out", std::string(c.Format) != "PDF" || !c.Unnamed);
  ASSERT_EQ(::kill(pid, c.Signal), 0);
  EXPECT_EQ(Wait(pid), c.Code);
  EXPECT_EQ(ReadWholeFile(target), "old");
  EXPECT_EQ(Entries(dir / "out"), std::vector<std::string>{"big." + ext});
  EXPECT_TRUE(fs::is_empty(dir / "tmp")) << Entries(dir / "tmp").front();
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedRun,
                         ::testing::Values(TSignalCase{SIGINT, 130, "PDF", "pdf", true},
                                           TSignalCase{SIGTERM, 143, "PDF", "pdf", false},
                                           TSignalCase{SIGHUP, 129, "PPTX", "pptx", true},
                                           TSignalCase{SIGINT, 130, "XLSX", "xlsx", true},
                                           TSignalCase{SIGTERM, 143, "HTML", "html", true, "mixed.qdp"},
                                           TSignalCase{SIGINT, 130, "HTML", "html", false, "mixed.qdp"},
                                           TSignalCase{SIGTERM, 143, "PDFPRINT", "pdf", false}));

// SIGKILL cannot be caught: only an output that has no name until it is
// complete leaves nothing visible.
TEST_F(BigReport, AKilledRunLeavesNoVisibleFile) {
  TTempDir dir;
  fs::create_directories(dir / "tmp");
  fs::create_directories(dir / "out");
  const std::string target = dir / "out/big.pdf";
  WriteWholeFile(target, "old");
  const pid_t pid = Start({*Dir / "big.qdp", target, "--OUTPUT=PDF"}, dir, true);
  WaitUntilBusy(pid, dir, dir / "out", false);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_EQ(Wait(pid), 1000 + SIGKILL);
  EXPECT_EQ(ReadWholeFile(target), "old");
  EXPECT_EQ(Entries(dir / "out"), std::vector<std::string>{"big.pdf"});
}

TEST_F(BigReport, AStoppedBatchKeepsItsFinishedFilesAndStopsEveryJob) {
  TTempDir dir;
  fs::create_directories(dir / "tmp");
  fs::create_directories(dir / "src");
  fs::copy_file(fs::path(QDX_SOURCE_DIR) / "samples/invoice.qdp", dir / "src/a.qdp");
  for (const char* n : {"b.qdp", "c.qdp", "d.qdp"}) fs::copy_file(*Dir / "big.qdp", dir / (std::string("src/") + n));
  const pid_t pid = Start({dir / "src", dir / "out", "--OUTPUT=PDF", "--jobs=2"}, dir, false);
  // Wait for the small file to finish and a big one to be under way, then stop the batch.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until &&
         !(fs::exists(dir / "out/a.pdf") && AnyHidden(dir / "out")))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(Wait(pid), 143);
  EXPECT_TRUE(fs::exists(dir / "out/a.pdf"));
  EXPECT_FALSE(AnyHidden(dir / "out")) << ::testing::PrintToString(Entries(dir / "out"));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST_F(BigReport, AFileSizeLimitFailsTheFileWithItsNameAndKeepsTheOldOne) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    TTempDir dir;
    WriteWholeFile(dir / "big.pdf", "old");
    const TShellRun r = RunShell(std::string(unnamed ? "" : "QDX_NO_UNNAMED_FILES=1 ") + "QDX_SETTINGS_FILE=" +
                                 Quoted(dir / "settings.ini") + " sh -c 'ulimit -f 256; exec \"$0\" \"$@\"' " +
                                 Quoted(QDX_PROGRAM) + " " + Quoted(*Dir / "big.qdp") + " " +
                                 Quoted(dir / "big.pdf") + " --OUTPUT=PDF");
    EXPECT_EQ(r.Code, 1) << r.Output;
    EXPECT_NE(r.Output.find("File too large"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find(dir / "big.pdf"), std::string::npos) << r.Output;
    EXPECT_EQ(ReadWholeFile(dir / "big.pdf"), "old");
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"big.pdf", "settings.ini"}));
  }
}

// In a batch the file that outgrows the limit fails alone: the others
// convert, in one process or in jobs of their own.
TEST_F(BigReport, AFileSizeLimitFailsOnlyThatFileOfABatch) {
  for (const char* jobs : {"--jobs=1", "--jobs=2"}) {
    SCOPED_TRACE(jobs);
    TTempDir dir;
    fs::create_directories(dir / "src");
    fs::copy_file(*Dir / "big.qdp", dir / "src/big.qdp");
    fs::copy_file(fs::path(QDX_SOURCE_DIR) / "samples/invoice.qdp", dir / "src/invoice.qdp");
    const TShellRun r = RunShell("QDX_SETTINGS_FILE=" + Quoted(dir / "settings.ini") +
                                 " sh -c 'ulimit -f 256; exec \"$0\" \"$@\"' " + Quoted(QDX_PROGRAM) + " " +
                                 Quoted(dir / "src") + " " + Quoted(dir / "out") + " --OUTPUT=PDF " + jobs);
    EXPECT_EQ(r.Code, 1) << r.Output;
    EXPECT_NE(r.Output.find("File too large"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("big.pdf"), std::string::npos) << r.Output;
    EXPECT_EQ(Entries(dir / "out"), std::vector<std::string>{"invoice.pdf"});
  }
}
