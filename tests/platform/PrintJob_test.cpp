// The print spooler: drivers by printer name, and a job's output file that
// appears only when the job is complete.

#include "platform/DurableFile.h"
#include "platform/PrintJob.h"
#include "platform/Streams.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Writes "B", one "P" per page and "E"; fails where it is told to.
class TTextDriver : public TPrintDriver {
public:
  // Keeps the stream so Page and EndDocument can write to it; a throw here happens before anything
  // is written.
  void BeginDocument(TStream& out, const std::string&) override {
    if (FailAt == 'B') throw std::runtime_error("cannot begin");
    FOut = &out;
    FOut->Write("B", 1);
  }
  void Page(const TPrinterPage&, std::string_view) override {
    if (FailAt == 'P') throw std::runtime_error("cannot print");
    FOut->Write("P", 1);
  }
  void EndDocument() override {
    if (FailAt == 'E') throw std::runtime_error("cannot end");
    FOut->Write("E", 1);
  }
  // Shared by every driver the factory creates, so each test sets it before starting the job;
  // SetUp resets it to 0, and 'A' and 'D' match no driver step.
  static inline char FailAt = 0;

private:
  TStream* FOut = nullptr;
};

class PrintJobTest : public ::testing::Test {
protected:
  // Replaces the built-in printer's driver with the text driver and keeps the old factory for
  // TearDown to put back.
  void SetUp() override {
    TTextDriver::FailAt = 0;
    FSaved = RegisterPrintDriver(BuiltInPrinterName, [](const TPrinterDevice&) -> std::unique_ptr<TPrintDriver> {
      return std::make_unique<TTextDriver>();
    });
  }
  void TearDown() override { RegisterPrintDriver(BuiltInPrinterName, FSaved); }

  // Names of everything in the temporary directory, sorted, so that hidden work files show up as
  // well.
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(Dir.Path())) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
  }

  TTempDir Dir;
  TPrintDriverFactory FSaved;
};

}  // namespace

TEST_F(PrintJobTest, DriversAreFoundByNameIgnoringCase) {
  EXPECT_TRUE(HasPrintDriver("microsoft print to pdf"));
  EXPECT_FALSE(HasPrintDriver("Office Laser 5"));
  // Registering under a different case of the same name replaces the same entry and returns its
  // previous factory; registering nullptr removes the driver.
  TPrintDriverFactory mine = RegisterPrintDriver("MICROSOFT PRINT TO PDF", nullptr);
  EXPECT_TRUE(static_cast<bool>(mine));
  EXPECT_FALSE(HasPrintDriver(BuiltInPrinterName));
  // Without a driver the job is not valid; putting the saved factory back makes it valid again.
  EXPECT_FALSE(TPrintJob(FindPrinter("")).Valid());
  RegisterPrintDriver(BuiltInPrinterName, mine);
  EXPECT_TRUE(TPrintJob(FindPrinter("")).Valid());
}

TEST_F(PrintJobTest, TheOutputAppearsWhenTheJobEnds) {
  const std::string out = Dir / "out.prn";
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed work file" : "hidden work file");
    fs::remove(out);
    // Runs both work-file modes and leaves the setting at true afterwards.
    qdxSetUnnamedFiles(unnamed);
    TPrintJob job(FindPrinter(""));
    job.StartDoc(out, "title");
    job.Page(TPrinterPage{}, "");
    job.Page(TPrinterPage{}, "");
    // Nothing under the name so far: an unnamed file, or a hidden one beside it.
    EXPECT_FALSE(fs::exists(out));
    if (unnamed) {
      EXPECT_TRUE(Files().empty());
    } else {
      ASSERT_EQ(Files().size(), 1u);
      EXPECT_TRUE(Files()[0].starts_with(".out.prn."));
    }
    job.EndDoc();
    // Begin, two pages, end.
    EXPECT_EQ(ReadWholeFile(out), "BPPE");
    EXPECT_EQ(Files(), std::vector<std::string>{"out.prn"});
  }
  qdxSetUnnamedFiles(true);
}

TEST_F(PrintJobTest, FailuresLeaveNoFileAndKeepTheOldOne) {
  const std::string out = Dir / "out.prn";
  // With 'B', 'P' and 'E' the driver throws at that step; with 'A' the job is aborted, and with
  // 'D' it is dropped without being ended.
  for (char failAt : {'B', 'P', 'E', 'A', 'D'}) {
    SCOPED_TRACE(std::string(1, failAt));
    WriteWholeFile(out, "old");
    TTextDriver::FailAt = failAt;
    {
      TPrintJob job(FindPrinter(""));
      try {
        job.StartDoc(out);
        job.Page(TPrinterPage{}, "");
        if (failAt == 'A') job.Abort();  // aborted by the caller
        else if (failAt != 'D') job.EndDoc();
        // 'D': dropped without an end
        EXPECT_TRUE(failAt == 'A' || failAt == 'D');
      } catch (const EPrintJobError& e) {
        // The error quotes the output path and carries the driver's message.
        EXPECT_NE(std::string(e.what()).find("\"" + out + "\""), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("cannot"), std::string::npos) << e.what();
        EXPECT_FALSE(job.Active());
      }
    }
    // Whatever went wrong, the old file keeps its content and no work file is left behind.
    EXPECT_EQ(ReadWholeFile(out), "old");
    EXPECT_EQ(Files(), std::vector<std::string>{"out.prn"});
  }
}
