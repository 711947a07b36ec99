/*
 * Drives one subsystem per entry with raw bytes, the way the program does: it loads a prepared
 * report and builds its pages, draws a picture in a small view, runs the converter's main body on
 * a file written into a folder, or plays a metafile through three renderers. The first three let
 * the system's exceptions reach their callers. qdxFuzzPlayMetafile returns the first fault it
 * finds in the PDF content or the SVG markup it produced. qdxSvgMarkupFault is a single-pass
 * scanner that checks tag nesting, a single root, attribute syntax, non-numbers in numeric
 * attributes and whether each url(#id) names a defined id.
 */
#include "tests/fuzz/FuzzEntries.h"

#include "app/qdxConverterFactory.h"
#include "app/qdxFormats.h"
#include "app/qdxProgram.h"
#include "document/qdxPreviewPages.h"
#include "document/qdxReport.h"
#include "document/qdxPictureView.h"
#include "export/graphic/qdxEMFtoSVGExport.h"
#include "export/pdf/qdxEMFtoPDFExport.h"
#include "export/pdf/qdxPDFDocument.h"
#include "platform/Bitmap.h"
#include "platform/MetafilePlayer.h"
#include "platform/RasterCanvas.h"
#include "platform/Streams.h"

#include <cctype>
#include <cstdio>
#include <set>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

void qdxFuzzLoadReport(std::string_view bytes) {
  TqdxReport report;
  TqdxPreviewPages pages(&report);
  TMemoryStream stream(std::string{bytes});
  pages.LoadFromStream(stream, true);
  // For every index it asks for the size and the page, then clears the cache, so page building
  // runs once per index.
  for (int i = 0; i < pages.Count(); ++i) {
    pages.GetPageSize(i);
    pages.GetPage(i);
    pages.ClearPageCache();
  }
}

void qdxFuzzDrawPicture(std::string_view bytes) {
  TqdxPictureView view;
  view.SetBounds(0, 0, 64, 48);
  // Both switches come from the input length, so lengths cover all four combinations: 6 sets both,
  // 4 only Stretched, 9 only KeepAspectRatio, 5 neither.
  view.Stretched = bytes.size() % 2 == 0;
  view.KeepAspectRatio = bytes.size() % 3 == 0;
  // Bytes that are not taken as a picture end the run before any drawing.
  if (!view.GetPicture()->LoadFromFileBytes(bytes)) return;
  // The surface is larger than the view's 64x48 bounds.
  TBitmap surface(80, 60);
  TRasterCanvas canvas(surface);
  view.Draw(canvas, 1, 1, 0, 0);
}

void qdxFuzzConvert(std::string_view bytes, const std::string& folder) {
  if (bytes.empty()) return;
  const size_t formats = QDPFormats.size();
  // The first byte modulo the number of formats picks the format; with 5 formats, byte 12 picks
  // index 2. This needs a non-empty format table.
  const std::string format(QDPFormats[static_cast<unsigned char>(bytes[0]) % formats].Name);
  const std::string source = folder + "/fuzz.qdp";
  {
    // The inner scope closes the stream, so the file is complete before the converter opens it;
    // trunc drops the previous run's bytes.
    std::ofstream out(source, std::ios::binary | std::ios::trunc);
    out.write(bytes.data() + 1, std::streamsize(bytes.size() - 1));
  }
  std::filesystem::create_directories(folder + "/out");
  ::setenv("QDX_SETTINGS_FILE", (folder + "/settings.ini").c_str(), 1);
  std::ostringstream out, err;
  // The converter's output and error text are collected and dropped; only crashes or sanitizer
  // reports count.
  QDPConverterMain({source, folder + "/out/fuzz", "--OUTPUT=" + format}, out, err, DefaultConverterEnv());
}

namespace {

// Unbalanced q/Q or BT/ET, or a number that is not one: "" when sound.
std::string PdfContentFault(const std::string& content) {
  // Depth counts open q lines and inText tracks a BT block; every line must end in CRLF.
  int depth = 0;
  bool inText = false;
  size_t at = 0;
  while (at < content.size()) {
    size_t end = content.find("\r\n", at);
    // Content that does not end in CRLF is a fault; empty content passes.
    if (end == std::string::npos) return "a line without its end";
    std::string_view line(content.data() + at, end - at);
    if (line == "q") ++depth;
    if (line == "Q" && --depth < 0) return "Q without q";
    if (line == "BT") {
      if (inText) return "BT inside BT";
      inText = true;
    }
    if (line == "ET") {
      if (!inText) return "ET without BT";
      inText = false;
    }
    // The check matches a substring anywhere in the line, so an operand printed as nan or inf is
    // reported.
    if (line.find("nan") != std::string_view::npos || line.find("inf") != std::string_view::npos)
      return "not a number: " + std::string(line);
    at = end + 2;
  }
  // Everything opened must be closed by the end, e.g. "q\r\nBT\r\n" fails here.
  if (depth != 0 || inText) return "unclosed q or BT";
  return {};
}

bool NameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.'; }

bool NumericAttribute(const std::string& name) {
  // Values of these attributes are checked for nan and inf.
  static const std::set<std::string> names = {"x",  "y",  "width", "height", "x1",     "y1",        "x2",
                                              "y2", "cx", "cy",    "r",      "rx",     "ry",        "d",
                                              "points", "transform", "stroke-width", "font-size", "dx", "dy",
                                              "offset", "viewBox"};
  return names.count(name) > 0;
}

}  // namespace

std::string qdxSvgMarkupFault(std::string_view s) {
  // The stack of open element names is matched against end tags; ids and url references are
  // compared only at the end, so a reference may come before its id.
  std::vector<std::string> open;
  std::set<std::string> ids, refs;
  bool root = false;
  size_t i = 0;
  auto skipSpaces = [&] {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  };
  while (i < s.size()) {
    if (s[i] != '<') {
      // Outside any element, only whitespace is allowed.
      if (open.empty() && !std::isspace(static_cast<unsigned char>(s[i]))) return "text outside the root element";
      ++i;
      continue;
    }
    if (s.substr(i, 4) == "<!--" || s.substr(i, 9) == "<![CDATA[" || s.substr(i, 2) == "<?") {
      // The terminator follows the opener: "<?" ends at "?>", "<!--" at "-->", and otherwise
      // "<![CDATA[" at "]]>".
      const std::string_view close = s[i + 1] == '?' ? "?>" : s[i + 2] == '-' ? "-->" : "]]>";
      const size_t end = s.find(close, i + 2);
      if (end == std::string_view::npos) return "an unclosed comment, section or instruction";
      i = end + close.size();
      continue;
    }
    const bool closing = i + 1 < s.size() && s[i + 1] == '/';
    i += closing ? 2 : 1;
    const size_t nameStart = i;
    while (i < s.size() && NameChar(s[i])) ++i;
    const std::string name(s.substr(nameStart, i - nameStart));
    if (name.empty()) return "a tag without a name";
    if (closing) {
      skipSpaces();
      if (i >= s.size() || s[i] != '>') return "a bad end tag " + name;
      ++i;
      if (open.empty() || open.back() != name) return "end tag " + name + " closes nothing open";
      open.pop_back();
      continue;
    }
    if (open.empty()) {
      // Only one top-level element is allowed.
      if (root) return "a second root element " + name;
      root = true;
    }
    std::set<std::string> seen;
    for (;;) {
      const size_t before = i;
      skipSpaces();
      if (i >= s.size()) return "an unclosed tag " + name;
      if (s[i] == '>') {
        ++i;
        open.push_back(name);
        break;
      }
      if (s.substr(i, 2) == "/>") {
        i += 2;
        break;
      }
      // When no space moved i and the tag is not closed, two attributes are touching, e.g.
      // x="1"y="2".
      if (i == before) return "attributes of " + name + " run together";
      const size_t attrStart = i;
      while (i < s.size() && NameChar(s[i])) ++i;
      const std::string attr(s.substr(attrStart, i - attrStart));
      if (attr.empty()) return "a bad attribute in " + name;
      // An attribute name repeated in one tag is a fault.
      if (!seen.insert(attr).second) return "attribute " + attr + " twice in " + name;
      if (i >= s.size() || s[i] != '=') return "attribute " + attr + " without a value";
      ++i;
      if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) return "attribute " + attr + " without quotes";
      const char quote = s[i++];
      const size_t end = s.find(quote, i);
      if (end == std::string_view::npos) return "an unclosed value of " + attr;
      const std::string value(s.substr(i, end - i));
      i = end + 1;
      if (value.find('<') != std::string::npos) return "'<' in the value of " + attr;
      if (attr == "id") ids.insert(value);
      if (NumericAttribute(attr)) {
        std::string lower = value;
        // The value is lowered first, so "NaN" and "Infinity" are caught too.
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("nan") != std::string::npos || lower.find("inf") != std::string::npos)
          return "not a number in " + attr + "=\"" + value + "\"";
      }
      // Each url(#name) in a value adds name, up to the next ')', to the references.
      for (size_t u = value.find("url(#"); u != std::string::npos; u = value.find("url(#", u + 1)) {
        const size_t close = value.find(')', u);
        if (close == std::string::npos) return "an unclosed url( in " + attr;
        refs.insert(value.substr(u + 5, close - u - 5));
      }
    }
  }
  if (!open.empty()) return "element " + open.back() + " is not closed";
  // Every reference must match some id attribute's value.
  for (const std::string& r : refs)
    if (!ids.count(r)) return "url(#" + r + ") names no element";
  return {};
}

std::string qdxFuzzPlayMetafile(std::string_view emf) {
  {
    // The player, as pictures are drawn on a page image (it refuses by
    // skipping, never by throwing).
    TBitmap bitmap(64, 64, TPixelFormat::pf24bit);
    TRasterCanvas canvas(bitmap);
    // The first pass only has to finish without a crash; it returns no fault.
    PlayMetafile(emf, canvas, TRect{0, 0, 64, 64});
  }
  {
    TMemoryStream file;
    TqdxPDFDocument doc;
    doc.Options().Compressed = false;
    doc.BeginDocument(file);
    doc.AddPage(200, 200);
    std::string content;
    try {
      // Whatever the export appends to content before an exception is still checked below.
      TEMFtoPDFExport exp(emf, false, &doc, TEMFTargetRect{10, 190, 190, 10}, content);
      exp.PlayMetafile();
    } catch (const std::exception&) {
      // Refused metafiles end in an exception the caller reports; whatever
      // was played must leave the content usable all the same.
    }
    // The content is checked even after an exception, because a refused metafile must not leave q
    // or BT open.
    const std::string fault = PdfContentFault(content);
    if (!fault.empty()) return "PDF content: " + fault;
    // The page and document are finished only when the content is sound.
    doc.FinishPage();
    doc.EndDocument();
  }
  std::string markup;
  try {
    TEMFtoSVGExport player(emf, markup);
    player.PlayMetafile();
  } catch (const std::exception&) {
    // A refused SVG drawing is not a fault.
    return {};  // the exports leave a refused drawing out
  }
  if (markup.empty()) return {};
  const std::string fault = qdxSvgMarkupFault(markup);
  return fault.empty() ? fault : "SVG markup: " + fault;
}
