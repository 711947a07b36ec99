// Reports whose sizes are absurd (objects, paper, fonts, gaps, nesting,
// declared picture dimensions) convert in bounded time and memory: drawing is
// clamped, the grid of the table formats stays small, a picture declaring
// more pixels than a report picture may have is left out, and nothing else
// of the page is lost. Run under a memory limit well above what a sound run
// needs (not under AddressSanitizer, whose shadow memory needs no limit).
#include "tests/TestSupport.h"
#include "tests/app/OutputTestSupport.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

#ifdef QDX_SANITIZED_BUILD
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

std::string Replaced(std::string text, const std::string& what, const std::string& by) {
  const size_t at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) text.replace(at, what.size(), by);
  return text;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Chunk(const std::string& type, const std::string& data) {
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  const std::string body = type + data;
  return be32(uint32_t(data.size())) + body +
         be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// A PNG that declares width x height pixels and holds almost none.
std::string PngDeclaring(uint32_t width, uint32_t height) {
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  std::string raw(100, '\0');
  uLongf size = compressBound(uLong(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
  packed.resize(size);
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", be32(width) + be32(height) + std::string("\x08\x02\0\0\0", 5)) +
         Chunk("IDAT", packed) + Chunk("IEND", "");
}

const char* const CompanyMemo = "Name=\"Company\" Left=\"0\" Top=\"0\" Width=\"408.18924\" Height=\"30\"";

}  // namespace

TEST(HostileSizes, ConvertInBoundedTimeAndMemory) {
  TTempDir dir;
  const std::string invoice = ReadWholeFile(std::string(QDX_SOURCE_DIR) + "/samples/invoice.qdp");
  const std::string generator = (fs::path(QDX_PROGRAM).parent_path() / "tools" / "qdx_generate").string();
  ASSERT_EQ(RunShell(Quoted(generator) + " " + Quoted(dir / "mixed.qdp") + " --pages 1 --kind mixed").Code, 0);
  const std::string mixed = ReadWholeFile(dir / "mixed.qdp");
  const size_t at = mixed.find("<item stream=\"") + 14;
  const std::string picture = mixed.substr(at, mixed.find('"', at) - at);

  std::string nested;
  for (int i = 0; i < 100000; ++i) nested += "&lt;b&gt;";
  struct TCase {
    const char* Name;
    std::string Report;
  } cases[] = {
      {"object of 1e12 pixels", Replaced(invoice, CompanyMemo, "Name=\"Company\" Left=\"0\" Top=\"0\" Width=\"1e12\" Height=\"1e12\"")},
      {"object far away", Replaced(invoice, CompanyMemo, "Name=\"Company\" Left=\"-1e15\" Top=\"1e15\" Width=\"408\" Height=\"30\"")},
      {"paper of 1e9 mm and a giant object",
       Replaced(Replaced(invoice, "PaperWidth=\"210\" PaperHeight=\"297\"", "PaperWidth=\"1e9\" PaperHeight=\"1e9\""), CompanyMemo,
                "Name=\"Company\" Left=\"0\" Top=\"0\" Width=\"1e12\" Height=\"1e12\"")},
      {"font of 1e8 points", Replaced(invoice, "Font.Height=\"-24\"", "Font.Height=\"-100000000\"")},
      {"gaps and line spacing of 1e9", Replaced(invoice, "GapX=\"2\" GapY=\"1\" LineSpacing=\"2\"", "GapX=\"1e9\" GapY=\"1e9\" LineSpacing=\"1e12\"")},
      {"markup nested 100,000 deep",
       Replaced(invoice, "Text=\"Northwind Garden Supplies\"", "AllowHTMLTags=\"True\" Text=\"" + nested + "x\"")},
      {"picture declaring 9000 x 9000 pixels", Replaced(mixed, picture, Hex(PngDeclaring(9000, 9000)))},
      {"picture declaring 65535 x 65535 pixels", Replaced(mixed, picture, Hex(PngDeclaring(65535, 65535)))},
  };
  // Every family of writers: vector pages, raster pages, one-grid and
  // paged tables, packages, layered markup.
  const char* formats[] = {"PDF", "PDFPRINT", "JPG", "XLSX", "DOCX", "PPTX", "BIFF8", "XML", "RTF", "ODT", "HTML", "HTML5", "SVG", "CSV"};
  const std::string limit = Sanitized ? "" : "ulimit -v 1500000; ";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = dir / "hostile.qdp";
    WriteWholeFile(file, c.Report);
    for (const char* format : formats) {
      SCOPED_TRACE(format);
      const std::string out = dir / (std::string("out-") + format);
      fs::remove_all(out);
      fs::create_directories(out);
      const TShellRun r = RunShell("QDX_SETTINGS_FILE=" + Quoted(dir / "settings.ini") + " sh -c '" + limit +
                                   "exec timeout 120 \"$0\" \"$@\"' " + Quoted(QDX_PROGRAM) + " " + Quoted(file) + " " +
                                   Quoted(out + "/x") + " --OUTPUT=" + format);
      EXPECT_EQ(r.Code, 0) << r.Output;
      EXPECT_FALSE(fs::is_empty(out));
    }
  }
}

// A page of millions of objects would take gigabytes once built: it fails
// with the page named, quickly and within the same memory limit, and the
// report's other formats of output are not left half-written.
TEST(HostileSizes, APageOfMillionsOfObjectsFailsClearly) {
  TTempDir dir;
  const std::string invoice = ReadWholeFile(std::string(QDX_SOURCE_DIR) + "/samples/invoice.qdp");
  std::string many;
  const int count = Sanitized ? 300000 : 2000000;
  many.reserve(size_t(count) * 12);
  for (int i = 0; i < count; ++i) many += "<m1 u=\"x\"/>";
  const std::string file = dir / "many.qdp";
  WriteWholeFile(file, Replaced(invoice, "<previewpages><page0><b1 t=\"0\">", "<previewpages><page0><b1 t=\"0\">" + many));
  const std::string limit = Sanitized ? "" : "ulimit -v 1500000; ";
  for (const char* format : {"PDF", "CSV", "XLSX", "HTML5"}) {
    SCOPED_TRACE(format);
    const std::string out = dir / (std::string("out-") + format);
    fs::create_directories(out);
    const TShellRun r = RunShell("QDX_SETTINGS_FILE=" + Quoted(dir / "settings.ini") + " sh -c '" + limit +
                                 "exec timeout 120 \"$0\" \"$@\"' " + Quoted(QDX_PROGRAM) + " " + Quoted(file) + " " +
                                 Quoted(out + "/x") + " --OUTPUT=" + format);
    EXPECT_EQ(r.Code, 1) << r.Output;
    EXPECT_NE(r.Output.find("Page element page0 holds more than 250000 objects"), std::string::npos) << r.Output;
    EXPECT_TRUE(fs::is_empty(out));
  }
}
