// New outputs have no name (or a hidden one) until complete, take it in one
// step, keep the permissions of a new file, and leave nothing when the run
// fails: with unnamed files and in the named way file systems without them use.

#include "export/qdxIOTransport.h"
#include "platform/DurableFile.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace {

// Sorts the entry names so that comparisons do not depend on directory order; a hidden temporary
// ".out.pdf.…" then sorts before "out.pdf", because '.' comes before 'o'.
std::vector<std::string> Names(const std::filesystem::path& root) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(root)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The parameter is passed to qdxSetUnnamedFiles: true runs the unnamed-file way and false the
// named way. TearDown sets it back to true so that later tests start the same way.
class DurableOutputs : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { qdxSetUnnamedFiles(GetParam()); }
  void TearDown() override { qdxSetUnnamedFiles(true); }
};

}  // namespace

TEST_P(DurableOutputs, TheOutputHasItsNameOnlyWhenComplete) {
  TTempDir dir;
  WriteWholeFile(dir / "out.pdf", "old");
  TqdxIOTransportFile t;
  t.BasePath = dir / "";
  t.FileName = dir / "out.pdf";
  t.FileAccess = faWrite;
  ASSERT_TRUE(t.OpenConnection());
  TStream* s = t.GetStream();
  s->WriteString("new content");
  // The stream is still open here, so this listing shows whether any temporary name exists while
  // the content is written.
  const std::vector<std::string> during = Names(dir.Path());
  if (GetParam()) {
    EXPECT_EQ(during, std::vector<std::string>{"out.pdf"});
  } else {
    // In the named way, the old file and one hidden temporary sit side by side until close.
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0].rfind(".out.pdf.", 0), 0u) << during[0];
  }
  EXPECT_EQ(ReadWholeFile(dir / "out.pdf"), "old");
  t.FreeStream(s);
  t.CloseConnection();
  EXPECT_EQ(ReadWholeFile(dir / "out.pdf"), "new content");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"out.pdf"});

  // umask can only be read by setting it, so it is set to 0 and restored at once; with a umask of
  // 022 the expected mode is 0644.
  struct stat st {};
  ASSERT_EQ(::stat((dir / "out.pdf").c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_P(DurableOutputs, AFailedRunLeavesTheOldFileAndNoTrace) {
  TTempDir dir;
  WriteWholeFile(dir / "out.pdf", "old");
  TqdxIOTransportFile t;
  t.BasePath = dir / "";
  t.FileName = dir / "out.pdf";
  t.FileAccess = faWrite;
  ASSERT_TRUE(t.OpenConnection());
  t.GetStream()->WriteString("partial");
  // The run is marked failed before CloseConnection, so closing discards the partial content.
  t.MarkFailed();
  t.CloseConnection();
  EXPECT_EQ(ReadWholeFile(dir / "out.pdf"), "old");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"out.pdf"});
}

TEST_P(DurableOutputs, AFolderThatCannotTakeTheNameFailsWithIt) {
  TTempDir dir;
  std::filesystem::create_directories(dir / "out.pdf");  // a folder holds the name
  TqdxIOTransportFile t;
  t.BasePath = dir / "";
  t.FileName = dir / "out.pdf";
  t.FileAccess = faWrite;
  ASSERT_TRUE(t.OpenConnection());
  TStream* s = t.GetStream();
  s->WriteString("x");
  // The output takes its name in FreeStream, so the error for the folder is expected from that
  // call.
  try {
    t.FreeStream(s);
    ADD_FAILURE() << "no error";
  } catch (const EStreamError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot create file \"" + dir / "out.pdf" + "\""), std::string::npos)
        << e.what();
  }
  // Afterwards only the folder holds the name, and no temporary is left next to it.
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"out.pdf"});
}

INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, DurableOutputs, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });
