/*
 * Test helpers: a temporary folder removed with everything in it when the object dies, whole-file
 * reads and writes, shell commands with standard error merged into the output, batch conversion
 * through LibreOffice with one profile for the process, and inflating raw deflate data.
 */
#include "tests/TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <cstdio>
#include <sys/wait.h>
#include <zlib.h>

TTempDir::TTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qdxtest.XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the template string itself, which then names the folder made.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  FPath = tmpl;
}

TTempDir::~TTempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(FPath, ec);
}

std::string ReadWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteWholeFile(const std::string& name, const std::string& data) {
  // Parent folders are made first so a file can be written deep in a fresh tree.
  std::filesystem::create_directories(std::filesystem::path(name).parent_path());
  std::ofstream out(name, std::ios::binary);
  out << data;
  // Checked after writing, so a failed open or a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + name);
}

std::string FixturePath(const std::string& name) { return std::string(QDX_FIXTURES) + "/" + name; }

// The leak checker of the sanitizer build reads this. fontconfig loses a few
// bytes while parsing its configuration files, once per process. Its library
// has no frame pointers, so the stacks stop inside it and only the library
// name can tell these reports apart.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

TShellRun RunShell(const std::string& command) {
  TShellRun r;
  // If the pipe cannot be opened, Code stays -1 and Output empty.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.Output.append(buf, n);
  int status = pclose(p);
  // A command ended by a signal gets -1.
  r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

namespace {
std::string ShellQuoted(const std::string& s) {
  std::string q = "'";
  // Each quote closes the quoted string, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
}  // namespace

TShellRun ConvertWithLibreOffice(const std::vector<std::string>& files, const std::string& target,
                                 const std::string& outDir) {
  // Static: made on the first call and removed at program exit; HOME and UserInstallation both
  // point into it.
  static TTempDir profile;
  std::string cmd = "HOME=" + ShellQuoted(profile.Path().string()) + " soffice -env:UserInstallation=file://" +
                    profile.Path().string() + "/lo --headless --norestore --convert-to " + ShellQuoted(target) +
                    " --outdir " + ShellQuoted(outDir);
  for (const std::string& f : files) cmd += " " + ShellQuoted(f);
  TShellRun run = RunShell(cmd);
  for (const std::string& f : files) {
    const std::string stem = std::filesystem::path(f).stem().string();
    bool found = false;
    for (const auto& e : std::filesystem::directory_iterator(outDir))
      if (e.path().filename().string().rfind(stem, 0) == 0) found = true;
    if (!found) {
      // A failing exit code from LibreOffice is kept; otherwise the missing output makes it 1.
      run.Code = run.Code == 0 ? 1 : run.Code;
      run.Output += "\nno output for " + f;
    }
  }
  return run;
}

std::string InflateRaw(const std::string& raw) {
  z_stream z{};
  // Negative window bits select a raw deflate stream with no header or checksum.
  if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  std::string out;
  char buf[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc == Z_OK);
  // Input left over after the end of the stream, or a stream that stops early, fails as well.
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) throw std::runtime_error("not one whole deflate stream");
  return out;
}
