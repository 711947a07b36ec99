#include "app/qdxProgram.h"

#include "app/qdxFormats.h"
#include "platform/FileUtils.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/SignalCleanup.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <ostream>

std::string ApplicationTitle() {
  return std::string(QDPProductTitle) + " (version " + std::string(QDPVersion) + ")";
}

std::string UsageText(const std::string& lineBreak) {
  const char* lines[] = {
      "Usage:",
      "",
      "Ruzeve_zor source_file|sourcefolder [destination_file|destination_folder]",
      "[--OUTPUT=PDF|HTML|HTML5|RTF|DOCX|XLSX|PPTX|BIFF8|ODT|ODS|SVG|BMP|JPG|TIFF|GIF|XML|CSV|TEXT|PDFPRINT]",
      "------------------------------------",
      "Copyright (c) 2018 the Quodex QDP Converter developers. All rights reserved.",
  };
  std::string text;
  for (size_t i = 0; i < std::size(lines); ++i) {
    if (i) text += lineBreak;
    text += lines[i];
  }
  return text;
}

bool IsHelpSwitch(const std::string& arg) {
  if (arg == "/?") return true;
  std::string u = UpperCase(arg);
  return u == "/H" || u == "-H" || u == "/HELP" || u == "--HELP";
}

std::string RefuseFirstArgument(const std::string& arg) {
  if (DirectoryExists(arg)) return {};
  if (Trim(ExtractFileExt(arg)).empty()) {
    // No extension: a folder tree is meant.
    return arg.empty() ? "no source given" : "folder not found";
  }
  if (arg.find_first_of("*?") != std::string::npos) return "wildcard patterns are not accepted here";
  if (UpperCase(Trim(ExtractFileExt(arg))) != ".QDP") return "not a .qdp file";
  if (!FileExists(arg)) return "file not found";
  return {};
}

namespace {

// Takes "--jobs=N" and "-jN" out of the arguments: the rest is read as it
// always was. Returns a refusal text, or empty.
std::string TakeJobsOption(std::vector<std::string>& args, int& jobs) {
  std::vector<std::string> rest;
  for (const std::string& a : args) {
    std::string value;
    if (a.rfind("--jobs=", 0) == 0)
      value = a.substr(7);
    else if (a.size() > 2 && a.rfind("-j", 0) == 0)
      value = a.substr(2);
    else {
      rest.push_back(a);
      continue;
    }
    char* end = nullptr;
    errno = 0;
    const long n = value.empty() || !std::isdigit(static_cast<unsigned char>(value[0]))
                       ? 0
                       : std::strtol(value.c_str(), &end, 10);
    if (n < 1 || errno != 0 || end == nullptr || *end != '\0' || n > 4096)
      return a + ": the number of jobs must be a positive number (1 to 4096)";
    jobs = static_cast<int>(n);
  }
  args = std::move(rest);
  return {};
}

}  // namespace

int QDPConverterMain(const std::vector<std::string>& givenArgs, std::ostream& out, std::ostream& err,
                     TQDPConverterEnv env) {
  qdxInstallSignalCleanup();
  std::vector<std::string> args = givenArgs;
  int jobs = qdxOnlineCores();
  if (std::string why = TakeJobsOption(args, jobs); !why.empty()) {
    err << why << "\n";
    return 2;
  }
  if (args.empty()) {
    // The settings window needs a display and comes later; say how to use the program.
    err << ApplicationTitle() << "\n" << UsageText("\n") << "\n";
    return 2;
  }
  if (IsHelpSwitch(args[0])) {
    out << ApplicationTitle() << "\n\n" << UsageText("\n") << "\n";
    return 0;
  }
  if (std::string why = RefuseFirstArgument(args[0]); !why.empty()) {
    err << args[0] << ": " << why << "\n";
    return 2;
  }
  // Several messages arrive as CR LF separated lines; a terminal wants plain line ends.
  auto plain = [](const std::string& message) {
    std::string text;
    for (char c : message)
      if (c != '\r') text += c;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };
  try {
    TQDPConverter converter(std::move(env));
    // There is no window to show an error box in: its text goes to standard
    // error with the file's name, and the file's own failure line, which
    // would repeat it, is left out.
    std::string boxedFile;
    TScopedMessageBoxSink boxes([&](const std::string& text, const std::string& caption, TMessageKind) {
      boxedFile = converter.SourceFile;
      err << (boxedFile.empty() ? caption : boxedFile) << ": " << plain(text) << "\n";
    });
    converter.OnError = [&](const std::string& file, const std::string& message) {
      if (!boxedFile.empty() && file == boxedFile) {
        boxedFile.clear();
        return;
      }
      err << file << ": " << plain(message) << "\n";
    };
    converter.Jobs = jobs;
    converter.OnJobOutput = [&](const std::string& text) { err << text << std::flush; };
    converter.OnJobStart = [&] {
      // In the file's process: what it reports goes to the collected
      // standard error, whatever stream the caller gave.
      if (&err != &std::cerr) err.rdbuf(std::cerr.rdbuf());
      if (&out != &std::cout) out.rdbuf(std::cout.rdbuf());
    };
    if (&err == &std::cerr && ::isatty(STDERR_FILENO)) {
      // One line that rewrites itself; scripts and logs never see it.
      converter.OnProgress = [&](const std::string& text) {
        std::string line = text.size() > 150 ? text.substr(0, 147) + "..." : text;
        err << "\r" << line << "\x1b[K" << std::flush;
      };
      converter.OnJobOutput = [&](const std::string& text) { err << "\r\x1b[K" << text << std::flush; };
      converter.OnError = [&, report = converter.OnError](const std::string& file, const std::string& message) {
        err << "\r\x1b[K" << std::flush;
        report(file, message);
      };
    }
    converter.ParseCommandLine(args);
    converter.LoadFilterSettings();
    converter.Run();
    if (converter.OnProgress) err << "\r\x1b[K" << std::flush;
    return converter.FailedCount > 0 ? 1 : 0;
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return 1;
  }
}
