// The program started without arguments: the settings window on a display,
// the usage and a reason without one.

#include "tests/TestSupport.h"
#include "app/qdxProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// On a real display Qt talks to the session bus; libdbus keeps a buffer
// for the life of the process that the leak checker of the sanitizer build
// reports. The program's own allocations stay checked.
std::string LeakCheckerOptions(const TTempDir& dir) {
  std::string rules;
  if (const char* options = std::getenv("LSAN_OPTIONS")) {
    std::string o = options;
    if (size_t at = o.find("suppressions="); at != std::string::npos) {
      std::string file = o.substr(at + 13, o.find(':', at) == std::string::npos ? std::string::npos : o.find(':', at) - at - 13);
      if (std::filesystem::exists(file)) rules = ReadWholeFile(file);
    }
  }
  rules += "\nleak:libdbus-1.so\n";
  WriteWholeFile(dir / "lsan.supp", rules);
  return "LSAN_OPTIONS=suppressions=" + Quote(dir / "lsan.supp");
}

}  // namespace

TEST(WindowProgram, WithoutADisplayPrintsTheUsageAndExits2) {
  TTempDir dir;
  const std::string settings = dir / "settings.ini";
  // No display, one that names no server, and a platform forced on Qt that
  // cannot start: the last is Qt's own failure, still no abort.
  const char* displays[] = {"-u DISPLAY", "DISPLAY=:93", "DISPLAY=nohost.invalid:0", "-u DISPLAY QT_QPA_PLATFORM=xcb"};
  for (const char* display : displays) {
    SCOPED_TRACE(display);
    TShellRun run = RunShell(std::string("cd ") + Quote(dir.Path().string()) + " && env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY " +
                             display + " QDX_SETTINGS_FILE=" + Quote(settings) + " " +
                             Quote(QDX_PROGRAM) + " 2>&1; echo \"rc=$?\"");
    EXPECT_NE(run.Output.find(UsageText("\n")), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("No display: the settings window cannot be opened. To convert, give a source file or folder."),
              std::string::npos);
    EXPECT_NE(run.Output.find("rc=2"), std::string::npos) << run.Output;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "core"));
}

TEST(WindowProgram, ASettingsFileThatCannotBeCreatedIsShownAndExits1) {
  TTempDir dir;
  // A folder where the file should be: not even root can write it.
  std::filesystem::create_directory(dir / "settings.ini");
  TShellRun run = RunShell("env QT_QPA_PLATFORM=offscreen QDX_CLOSE_WINDOW_AFTER_MS=100 QDX_SETTINGS_FILE=" +
                           Quote(dir / "settings.ini") + " timeout 30 " + Quote(QDX_PROGRAM) + " 2>&1; echo \"rc=$?\"");
  EXPECT_NE(run.Output.find("rc=1"), std::string::npos) << run.Output;
}

TEST(WindowProgram, OnADisplayShowsTheTitledWindowUntilItIsEnded) {
  TTempDir dir;
  const std::string settings = dir / "settings.ini";
  // The program maps its window; the script finds it by title, ends the
  // program by its process id and reports its exit code. --help opens no
  // window, display or not.
  const std::string script =
      "env -u QT_QPA_PLATFORM " + LeakCheckerOptions(dir) + " QDX_SETTINGS_FILE=" + Quote(settings) + " " +
      Quote(QDX_PROGRAM) + " & pid=$!; "
      "for i in $(seq 100); do xwininfo -root -tree | grep -q 'Quodex QDP Converter (version 6.2.12)' && break; "
      "sleep 0.1; done; n=$(xwininfo -root -tree | grep -c '\"Quodex QDP Converter (version 6.2.12)\"'); "
      "echo \"windows=$n\"; "
      "kill -TERM $pid; wait $pid; echo \"rc=$?\"; "
      "env -u QT_QPA_PLATFORM QDX_SETTINGS_FILE=" + Quote(settings) + " timeout 20 " + Quote(QDX_PROGRAM) +
      " --help; echo \"help=$?\"";
  // Concurrent "xvfb-run -a" calls may race for one display number: one
  // more try then.
  TShellRun run;
  for (int attempt = 0; attempt < 3; ++attempt) {
    run = RunShell("xvfb-run -a sh -c " + Quote(script) + " 2>&1");
    if (run.Output.find("windows=1\n") != std::string::npos) break;
  }
  EXPECT_NE(run.Output.find("rc=0"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("windows=1\n"), std::string::npos) << run.Output;  // one window with that title
  EXPECT_NE(run.Output.find("Usage:"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("help=0"), std::string::npos) << run.Output;
}
