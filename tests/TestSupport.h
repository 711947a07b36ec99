#pragma once
// Small helpers shared by the tests: a temporary folder that removes itself,
// and whole-file reads and writes.

#include <filesystem>
#include <string>
#include <vector>

class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  // Path of a name inside the folder, as a string.
  std::string operator/(const std::string& name) const { return (FPath / name).string(); }

private:
  std::filesystem::path FPath;
};

std::string ReadWholeFile(const std::string& name);
void WriteWholeFile(const std::string& name, const std::string& data);
std::string FixturePath(const std::string& name);

// Runs a shell command (an independent reader such as qpdf or python3) and
// returns its exit code and its standard output and error together.
struct TShellRun {
  int Code = -1;
  std::string Output;
};
TShellRun RunShell(const std::string& command);

// Converts files with LibreOffice headless, all in one call (it is slow to
// start), into outDir with the given --convert-to target. One profile serves
// the whole test program. Every input must give an output whose name starts
// with the input's base name, else the call counts as failed (Code 1).
TShellRun ConvertWithLibreOffice(const std::vector<std::string>& files, const std::string& target,
                                 const std::string& outDir);

// Checks that write gigabytes run in the plain build only: under the
// sanitizers they would take many times as long and prove nothing more about
// memory than the smaller cases do.
#ifdef QDX_SANITIZED_BUILD
#define QDX_SKIP_HEAVY_UNDER_SANITIZERS() GTEST_SKIP() << "gigabyte-sized check: run in the plain build"
#else
#define QDX_SKIP_HEAVY_UNDER_SANITIZERS() (void)0
#endif

// The bytes of a raw deflate stream (no zlib header), as zip entries and
// compressed parts hold them; raises std::runtime_error when they are not one
// whole stream.
std::string InflateRaw(const std::string& raw);
