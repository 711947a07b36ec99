#pragma once
// What the layered exports (SVG and layered HTML) share: their filter base
// (options, one output file or one file per page, the object-handler chain,
// picture output), a collection of CSS rules found by their text, a store
// that writes each distinct picture once, an off-screen picture, small text
// builders and the functions that turn shapes, lines, hatches and text into
// SVG markup. All markup is UTF-8; numbers never depend on the locale.

#include "document/qdxFill.h"
#include "document/qdxFrame.h"
#include "document/qdxGraphics.h"
#include "export/qdxExportBaseDialog.h"
#include "platform/Bitmap.h"
#include "platform/Streams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class TCanvas;
class TMetafileCanvas;
class TRasterCanvas;
class TqdxCustomIOTransport;
class TqdxCustomLineView;
class TqdxShapeView;
class TqdxView;
class TqdxWriter;

enum TqdxPictureFormat : uint8_t { pfPNG, pfEMF, pfBMP, pfJPG };
const TqdxEnumInfo& qdxPictureFormatEnum();

// ---------------------------------------------------------------- CSS ----

// One rule: ordered (name, value) pairs under a selector.
class TqdxCSSStyle {
public:
  TqdxCSSStyle() = default;
  explicit TqdxCSSStyle(std::string name) : Name(std::move(name)) {}

  std::string Name;  // the selector, ".s0", "div, img"
  std::vector<std::pair<std::string, std::string>> Pairs;

  // Appends the pair unless the name or the value is empty.
  void Add(const std::string& name, const std::string& value);
  // The pair, then the same under the -webkit-, -moz-, -ms- and -o- names.
  void AddPrefixed(const std::string& name, const std::string& value);
  // Adds every pair to other.
  void AssignTo(TqdxCSSStyle& other) const;
  bool Empty() const { return Pairs.empty(); }
  // "name:value;" for each pair; formatted: CR LF, tab and "name: value;".
  // A small "font" (7, 8 or 9 pt) gets a line height first.
  std::string Text(bool formatted = false) const;
};

// The rules of a document. Rules with the same text share one class.
class TqdxCSS {
public:
  // The class name ("s<index>", no dot) of a rule with this text: an equal
  // rule added before, or this one, appended and named ".s<index>".
  std::string Add(TqdxCSSStyle style);
  // Appends an empty rule under a fixed selector; fill it through the result.
  // It is never found by Add.
  TqdxCSSStyle& AddNamed(const std::string& selector);
  int Count() const { return static_cast<int>(FStyles.size()); }
  const TqdxCSSStyle& Style(int index) const { return FStyles[size_t(index)].Style; }
  // The class name of rule index; raises "Cannot generate style name for
  // style #%d" for a named rule.
  std::string StyleName(int index) const;
  // Every rule: selector, "{", its text, "}" (CR LF between when formatted).
  std::string Text(bool formatted) const;
  void Write(TStream& stream, bool formatted) const;
  void Write(TqdxWriter& writer, bool formatted) const;

private:
  struct TEntry {
    TqdxCSSStyle Style;
    uint32_t Hash = 0;
    bool Named = false;
    std::string Text;  // unformatted, as found by Add
  };
  std::vector<TEntry> FStyles;
  std::unordered_multimap<uint32_t, size_t> FByHash;
};

// ---------------------------------------------------------- pictures ----

struct TqdxPictureInfo {
  std::string Extension;  // ".png"
  std::string MimeType;   // "image/png"
};
// By format: PNG, metafile, bitmap, JPEG; others ".pic" "image/unknown".
TqdxPictureInfo qdxPictureFormatInfo(int format);

// An off-screen picture of a format and size, drawn through Canvas(), or a
// picture given as finished bytes (a graphic written as it is).
class TqdxPicture {
public:
  // Raises "Unknown picture format" outside 0..3. The raster starts white.
  TqdxPicture(int format, int width, int height);
  // Finished bytes of the given kind and pixel size.
  TqdxPicture(TqdxPictureInfo info, std::string bytes, int width, int height);
  ~TqdxPicture();
  TqdxPicture(const TqdxPicture&) = delete;
  TqdxPicture& operator=(const TqdxPicture&) = delete;

  int Format() const { return FFormat; }  // -1 for given bytes
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  const TqdxPictureInfo& Info() const { return FInfo; }
  // The drawing surface (none for given bytes).
  TCanvas& Canvas();
  // PNG only: pixels of this colour become transparent.
  void SetTransparentColor(std::optional<TColor> color) { FTransparent = color; }
  // The picture in its format; the drawing is finished at the first call.
  const std::string& Bytes();

private:
  int FFormat = -1;
  int FWidth = 0, FHeight = 0;
  TqdxPictureInfo FInfo;
  std::optional<TColor> FTransparent;
  TBitmap FBitmap;
  std::unique_ptr<TRasterCanvas> FRaster;
  std::unique_ptr<TMetafileCanvas> FMetafile;
  std::string FBytes;
  bool FDone = false;
};

// Writes each distinct picture once, as folder + prefix + number + extension.
class TqdxPictureStorage {
public:
  // folder: relative to the transport's base, with a trailing "/" (or empty).
  TqdxPictureStorage(std::string folder, std::string prefix)
      : FFolder(std::move(folder)), FPrefix(std::move(prefix)) {}
  // The file name (prefix + number + extension, without the folder) of the
  // picture; the file is written through the transport when it is new.
  std::string Save(TqdxPicture& picture, TqdxCustomIOTransport& transport);
  int Count() const { return static_cast<int>(FKeys.size()); }

private:
  struct TKey {
    uint64_t Size;
    std::string Digest;
  };
  std::string FFolder, FPrefix;
  std::vector<TKey> FKeys;
  std::unordered_multimap<uint32_t, size_t> FByHash;
};

// ------------------------------------------------------ text builders ----

class TTextFragment {
public:
  explicit TTextFragment(bool formatted = false) : Formatted(formatted) {}
  // Appends text, after CR LF when formatted and not empty.
  void Add(std::string_view text);
  void AddFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const std::string& Text() const { return FText; }
  bool Formatted;

private:
  std::string FText;
};

class TAnsiMemoryStream {
public:
  explicit TAnsiMemoryStream(bool formatted = false) : Formatted(formatted) {}
  // The text and, when formatted, CR LF.
  void Write(std::string_view text);
  const std::string& Text() const { return FText; }
  bool Formatted;

private:
  std::string FText;
};

// ------------------------------------------------------------ markup ----

// Bob Jenkins' one-at-a-time hash.
uint32_t qdxOneAtATimeHash(std::string_view bytes);
// Standard Base64 with "=" padding.
std::string qdxBase64(std::string_view bytes);
// Fixed notation with a period, trailing zeros and period removed: 12.5, 3.
std::string qdxSVGNumber(double value, int decimals = 3);
// A whole number of pixels: "12px"; below 1 "0" unless allowNegative.
std::string qdxHTMLLength(double value, bool allowNegative = false);
// Named standard colours, "transparent" for none, "#rrggbb" otherwise;
// system colours resolved first.
std::string qdxSVGColor(TqdxColor color);
// CSS cursor of a report cursor code; empty when none.
std::string qdxSVGCursor(int cursor);
// Text for SVG character data and attributes (input UTF-8).
std::string qdxSVGEscapeText(std::string_view text);
// Text for HTML: &, <, >, ", ' escaped, CR dropped, double spaces kept as
// " &nbsp;", line feeds as "<br />" (not in attributes). Characters HTML
// forbids are dropped.
std::string qdxHTMLEscapeText(std::string_view text, bool attribute = false);
// Drops characters XML/HTML forbid: controls other than tab and line feed
// (and carriage return when keepCR), lone surrogates, U+FFFE, U+FFFF; invalid
// UTF-8 bytes are read as Latin-1.
std::string qdxCleanMarkupText(std::string_view text, bool keepCR = true);
// A CSS string that cannot end the string, the rule or the style element
// (font family names); shared with the HTML table export, which defines it.
std::string qdxCSSString(std::string_view text);
// A relative URL of a file name: bytes outside the unreserved and path
// characters percent-encoded ("Q3 #2-0.png" gives "Q3%20%232-0.png").
std::string qdxURLEncodePath(std::string_view name);
// A link target that would run script or carry a document of its own
// (javascript:, vbscript:, data:, ignoring case, blanks and controls).
bool qdxIsScriptURL(std::string_view url);

// "SVGUID<n>". Counted per export run (each layered export restarts it at
// Start on its thread); elsewhere from a counter shared by the program.
std::string qdxSVGUniqueID();
// Makes qdxSVGUniqueID count from 0 again on this thread until the scope ends.
class TqdxSVGIdScope {
public:
  TqdxSVGIdScope();
  ~TqdxSVGIdScope();
  TqdxSVGIdScope(const TqdxSVGIdScope&) = delete;
  TqdxSVGIdScope& operator=(const TqdxSVGIdScope&) = delete;

private:
  int FCounter = 0;
};

// Corner radius of a rounded rectangle: curve * 4 + "pt" (curve <= 0 is 2).
std::string qdxSVGRoundRadius(int curve);
// stroke-dasharray of a frame line style (empty for solid and double).
std::string qdxSVGDashArray(TqdxFrameStyle style, double width);
// stroke-linejoin etc are left to the callers.

// Markup of a shape object. withStroke: the frame as stroke; relative: placed
// at half the frame width from the origin instead of at the object's
// absolute position. The fill, when given, is written in place of
// fill="transparent" (a colour text or "url(#id)").
std::string qdxSVGShape(const TqdxShapeView& view, bool withStroke, bool relative, const std::string& fill = {});
// <defs><pattern id=...>...</pattern></defs> for a hatch brush style.
std::string qdxSVGHatchPattern(TqdxBrushStyle style, TqdxColor color, const std::string& id, double strokeWidth = 1.4);
// A line object (with its arrows); its class goes into css. relative: from
// the origin (plus margin) instead of the absolute position.
std::string qdxSVGLine(const TqdxCustomLineView& view, TqdxCSS& css, bool relative, double margin = 0);
// The text records of the object's vector canvas as an <svg> element at the
// object's box; classes go into css.
std::string qdxSVGVectorText(TqdxView& view, TqdxCSS& css);

// ------------------------------------------------------- filter base ----

class TExportHTMLDivSVGParent : public TqdxBaseDialogExportFilter {
public:
  QDX_CLASS(TExportHTMLDivSVGParent)
  explicit TExportHTMLDivSVGParent(TqdxBaseComponent* owner = nullptr, bool noRegister = false);
  ~TExportHTMLDivSVGParent() override;

  bool Start() override;
  void StartPage(TqdxReportPage* page, int index) override;
  // Views only: the handlers from the last registered to the first.
  void ExportObject(TqdxComponent* obj) override;
  // Closes the output, writes the style sheet file when due, frees the rules
  // and the pictures. Descendants write their document end first.
  void Finish() override;
  // OpenAfterExport is only kept in the settings: nothing is opened.
  void AfterFinish() override {}

  // ---- options ----
  bool MultiPage = false;
  bool Formatted = false;
  bool UnifiedPictures = true;
  bool Navigation = false;
  bool EmbeddedCSS = true;
  bool EmbeddedPictures = true;
  TqdxPictureFormat GetPictureFormat() const { return FPictureFormat; }
  // Raises "Invalid PictureFormat" above pfJPG.
  void SetPictureFormat(TqdxPictureFormat value);

  using TqdxExportHandler = std::function<bool(TqdxView& view)>;

  // ---- files ----
  // The output file's name without its folder.
  std::string OutputName() const;
  // "styles.css" in multi-page mode, else OutputName() + ".css".
  std::string StyleSheetName() const;
  // Name of page n's file relative to the page files' folder: "3.html".
  std::string PageFileName(int pageNumber) const;
  int PageCounter() const { return FPageCounter; }
  TqdxCSS& CSS() { return *FCSS; }

  // The picture test: present, at least 1 x 1, and not embedded-off while
  // writing to the caller's stream.
  bool PictureWanted(const TqdxPicture* picture) const;
  // The value of an image reference: a data URI, or the stored file's
  // relative URL (percent-encoded, not yet escaped for attributes).
  std::string PictureOutput(TqdxPicture& picture);

protected:
  // Registration order: the last registered is asked first.
  void AddHandler(TqdxExportHandler handler) { FHandlers.push_back(std::move(handler)); }
  // At Start, after the output is open: creates the rules.
  virtual void PrepareExport() {}

  void Write(std::string_view text);
  void WriteLine(std::string_view text);
  void WriteFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool StreamOpen() const { return FWriter != nullptr; }
  // Closes the page file of multi-page mode.
  void ClosePageStream();
  // Writes the rules into the style sheet file.
  void WriteStyleSheet();
  TqdxCustomIOTransport& Transport();
  // Whether the output goes to the caller's stream.
  bool ToCallerStream() const { return Stream != nullptr; }

  std::unique_ptr<TqdxCSS> FCSS;
  std::unique_ptr<TqdxPictureStorage> FPictures;
  int FPageCounter = 0;

private:
  void OpenStream(TStream* stream, bool fromTransport);
  void CloseStream();

  TqdxPictureFormat FPictureFormat = pfPNG;
  std::vector<TqdxExportHandler> FHandlers;
  TStream* FStreamOut = nullptr;
  bool FFromTransport = false;
  std::unique_ptr<TqdxWriter> FWriter;
  std::unique_ptr<TqdxSVGIdScope> FIds;
  std::string FFolder;  // multi-page: the folder name relative to the base, with "/"
};
