// The filter base of the layered exports, the CSS collection, pictures and
// text builders.

#include "export/graphic/qdxExportHelpers.h"

#include "document/qdxClassBuilder.h"
#include "document/qdxView.h"
#include "export/package/qdxOfficeOpen.h"
#include "export/pdf/qdxmd5.h"
#include "export/qdxIOTransport.h"
#include "platform/BmpFile.h"
#include "platform/FileUtils.h"
#include "platform/JpegFile.h"
#include "platform/MetafileCanvas.h"
#include "platform/PngFile.h"
#include "platform/RasterCanvas.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

namespace {

// Formats in two passes: a copy of the va_list measures the result, because the first vsnprintf
// consumes its list, then the real list fills a buffer with room for the terminator, which is
// trimmed. A failed or empty format gives an empty string.
std::string VFormat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string s(size_t(n) + 1, '\0');
  std::vsnprintf(s.data(), s.size(), format, args);
  s.resize(size_t(n));
  return s;
}

}  // namespace

const TqdxEnumInfo& qdxPictureFormatEnum() {
  // The names are in the order of TqdxPictureFormat, so each position is the enum value: pfPNG 0
  // through pfJPG 3.
  static const TqdxEnumInfo info("TqdxPictureFormat", {"pfPNG", "pfEMF", "pfBMP", "pfJPG"});
  return info;
}

// ---------------------------------------------------------------- CSS ----

void TqdxCSSStyle::Add(const std::string& name, const std::string& value) {
  if (name.empty() || value.empty()) return;
  Pairs.emplace_back(name, value);
}

void TqdxCSSStyle::AddPrefixed(const std::string& name, const std::string& value) {
  Add(name, value);
  // "transform" gives five pairs: the plain one and four prefixed copies, in this order.
  for (const char* prefix : {"-webkit-", "-moz-", "-ms-", "-o-"}) Add(prefix + name, value);
}

void TqdxCSSStyle::AssignTo(TqdxCSSStyle& other) const {
  // Goes through Add, so empty names or values are skipped; pairs already in other are not
  // replaced, and duplicates stay.
  for (const auto& [n, v] : Pairs) other.Add(n, v);
}

std::string TqdxCSSStyle::Text(bool formatted) const {
  std::string s;
  for (const auto& [name, value] : Pairs) {
    // Pairs is public and may be filled without Add, so empty values are skipped here too.
    if (value.empty()) continue;
    // Matches "font" in any case by setting the lower-case bit of each letter, so "Font" and
    // "FONT" qualify too.
    if (name.size() == 4 && (name[0] | 0x20) == 'f' && (name[1] | 0x20) == 'o' && (name[2] | 0x20) == 'n' &&
        (name[3] | 0x20) == 't') {
      // Match the size itself: "18pt" is no small font.
      for (const char* small : {"7pt", "8pt", "9pt"}) {
        const size_t at = value.find(small);
        // A hit must not follow a digit or a period: "8pt Arial" matches, while "18pt" and "1.8pt"
        // do not.
        if (at != std::string::npos && (at == 0 || !std::isdigit(static_cast<unsigned char>(value[at - 1])) ) &&
            (at == 0 || value[at - 1] != '.')) {
          if (formatted) s += "\r\n\t";
          s += formatted ? "line-height: 110% !important;" : "line-height:110% !important;";
          break;
        }
      }
    }
    if (formatted) s += "\r\n\t";
    s += name;
    s += formatted ? ": " : ":";
    s += value;
    // A value that already ends in ";" gets no second one.
    if (value.back() != ';') s += ';';
  }
  return s;
}

std::string TqdxCSS::Add(TqdxCSSStyle style) {
  const std::string text = style.Text(false);
  // Empty rules share one fixed bucket instead of a computed hash. Within a bucket the full text
  // decides, so hash collisions never merge different rules.
  const uint32_t hash = text.empty() ? 0xFFFFFFFFu : qdxOneAtATimeHash(text);
  auto [first, last] = FByHash.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    const TEntry& e = FStyles[it->second];
    // Named rules are skipped even if their text matched. Adding "color:red;" twice gives "s0"
    // both times; after an AddNamed, the next new rule gets "s2", because indices count named
    // entries too.
    if (!e.Named && e.Text == text) return "s" + std::to_string(it->second);
  }
  const size_t index = FStyles.size();
  style.Name = ".s" + std::to_string(index);
  FStyles.push_back(TEntry{std::move(style), hash, false, text});
  FByHash.emplace(hash, index);
  return "s" + std::to_string(index);
}

TqdxCSSStyle& TqdxCSS::AddNamed(const std::string& selector) {
  // Named entries keep an empty Text and hash 0, and are never put into FByHash, so Add cannot
  // return them.
  FStyles.push_back(TEntry{TqdxCSSStyle(selector), 0, true, {}});
  return FStyles.back().Style;
}

std::string TqdxCSS::StyleName(int index) const {
  // Both out-of-range indices and named rules raise, since a named rule's selector is not an
  // "s<index>" class.
  if (index < 0 || index >= Count() || FStyles[size_t(index)].Named)
    throw std::runtime_error("Cannot generate style name for style #" + std::to_string(index));
  return "s" + std::to_string(index);
}

std::string TqdxCSS::Text(bool formatted) const {
  std::string s;
  // Writes every entry, named ones included, in the order they were added, so later rules override
  // earlier ones in the browser.
  for (const TEntry& e : FStyles) {
    s += e.Style.Name;
    if (formatted) s += "\r\n";
    s += "{";
    s += e.Style.Text(formatted);
    if (formatted) s += "\r\n";
    s += "}";
    if (formatted) s += "\r\n";
  }
  return s;
}

void TqdxCSS::Write(TStream& stream, bool formatted) const { stream.WriteString(Text(formatted)); }
void TqdxCSS::Write(TqdxWriter& writer, bool formatted) const { writer.Write(Text(formatted)); }

// ---------------------------------------------------------- pictures ----

TqdxPictureInfo qdxPictureFormatInfo(int format) {
  switch (format) {
    case pfPNG: return {".png", "image/png"};
    case pfEMF: return {".emf", "image/emf"};
    case pfBMP: return {".bmp", "image/bmp"};
    case pfJPG: return {".jpg", "image/jpeg"};
    default: return {".pic", "image/unknown"};
  }
}

TqdxPicture::TqdxPicture(int format, int width, int height) : FFormat(format), FWidth(width), FHeight(height) {
  if (format < pfPNG || format > pfJPG) throw std::runtime_error("Unknown picture format");
  FInfo = qdxPictureFormatInfo(format);
  // A size below 1 x 1 leaves the picture without a canvas; Canvas() then raises and Bytes() gives
  // an empty string.
  if (width < 1 || height < 1) return;
  if (format == pfEMF) {
    FMetafile = std::make_unique<TMetafileCanvas>(width, height);
  } else {
    // The product is taken in 64 bits so that a large width times height cannot overflow int
    // before the limit check.
    if (width > TBitmap::MaxDimension || height > TBitmap::MaxDimension ||
        int64_t(width) * height > TBitmap::MaxPixels)
      throw EStreamError("A picture of " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels is too large");
    FBitmap = TBitmap(width, height);
    FBitmap.Fill(clWhiteRGB);
    FRaster = std::make_unique<TRasterCanvas>(FBitmap);
  }
}

TqdxPicture::TqdxPicture(TqdxPictureInfo info, std::string bytes, int width, int height)
    : FWidth(width), FHeight(height), FInfo(std::move(info)), FBytes(std::move(bytes)), FDone(true) {}

TqdxPicture::~TqdxPicture() = default;

TCanvas& TqdxPicture::Canvas() {
  // A metafile picture has no raster, so at most one of the two canvases exists.
  if (FMetafile) return *FMetafile;
  if (FRaster) return *FRaster;
  throw std::runtime_error("The picture has no canvas");
}

const std::string& TqdxPicture::Bytes() {
  // Only the first call encodes; later calls return the cached result, and drawing after it has no
  // effect on the output.
  if (FDone) return FBytes;
  FDone = true;
  if (FMetafile) {
    FBytes = FMetafile->Finish();
    return FBytes;
  }
  // The raster canvas is released before encoding, so nothing draws into the bitmap while it is
  // written.
  FRaster.reset();
  if (FBitmap.Empty()) return FBytes;
  TMemoryStream out;
  switch (FFormat) {
    case pfPNG: WritePng(out, FBitmap, FTransparent); break;
    case pfBMP: WriteBmp(out, FBitmap); break;
    case pfJPG: WriteJpeg(out, FBitmap, 90); break;
    default: break;
  }
  FBytes = std::move(out.Data());
  // The bitmap is dropped once encoded; only the bytes are kept.
  FBitmap = TBitmap();
  return FBytes;
}

std::string TqdxPictureStorage::Save(TqdxPicture& picture, TqdxCustomIOTransport& transport) {
  const std::string& bytes = picture.Bytes();
  const uint32_t hash = qdxOneAtATimeHash(bytes);
  // Equal short hashes are not enough: the pictures must be the same bytes,
  // which a strong digest and the length stand for.
  const std::string digest = TqdxMD5::Bytes(TqdxMD5::Of(bytes));
  auto [first, last] = FByHash.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    const TKey& k = FKeys[it->second];
    if (k.Size == bytes.size() && k.Digest == digest)
      return FPrefix + std::to_string(it->second) + picture.Info().Extension;
  }
  const size_t index = FKeys.size();
  const std::string name = FPrefix + std::to_string(index) + picture.Info().Extension;
  // The folder is added only for the transport; the returned name is relative to the pages, which
  // live in the same folder.
  TStream* stream = transport.GetStream(FFolder + name);
  stream->WriteBuffer(bytes.data(), bytes.size());
  transport.FreeStream(stream);
  FKeys.push_back(TKey{bytes.size(), digest});
  FByHash.emplace(hash, index);
  return name;
}

// ------------------------------------------------------ text builders ----

void TTextFragment::Add(std::string_view text) {
  // The separator goes before each later piece, so formatted text has no trailing CR LF;
  // TAnsiMemoryStream below instead ends every piece with one.
  if (Formatted && !FText.empty()) FText += "\r\n";
  FText += text;
}

void TTextFragment::AddFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string s = VFormat(format, args);
  va_end(args);
  Add(s);
}

void TAnsiMemoryStream::Write(std::string_view text) {
  FText += text;
  if (Formatted) FText += "\r\n";
}

// ------------------------------------------------------- filter base ----

const TqdxClassInfo& TExportHTMLDivSVGParent::StaticClassInfo() {
  using F = TExportHTMLDivSVGParent;
  static const TqdxClassInfo& info = qdxDefineClass<F>(
      "TExportHTMLDivSVGParent", &TqdxBaseDialogExportFilter::StaticClassInfo(), [](TqdxClassBuilder<F>& Reg) {
        // The defaults declared here match the member initializers in the header.
        Reg.Bool("MultiPage", &F::MultiPage).Default(false);
        Reg.Bool("Formatted", &F::Formatted).Default(false);
        Reg.Enum("PictureFormat", qdxPictureFormatEnum(), &F::GetPictureFormat, &F::SetPictureFormat).Default(pfPNG);
        Reg.Bool("UnifiedPictures", &F::UnifiedPictures).Default(true);
        Reg.Bool("Navigation", &F::Navigation).Default(false);
        Reg.Bool("EmbeddedCSS", &F::EmbeddedCSS).Default(true);
        Reg.Bool("EmbeddedPictures", &F::EmbeddedPictures).Default(true);
        Reg.Bool("OpenAfterExport", &F::OpenAfterExport).Default(false);
        Reg.Bool("OverwritePrompt", &F::OverwritePrompt).Default(false);
      });
  return info;
}

TExportHTMLDivSVGParent::TExportHTMLDivSVGParent(TqdxBaseComponent* owner, bool noRegister)
    : TqdxBaseDialogExportFilter(owner, noRegister) {}

TExportHTMLDivSVGParent::~TExportHTMLDivSVGParent() = default;

void TExportHTMLDivSVGParent::SetPictureFormat(TqdxPictureFormat value) {
  // The enum is unsigned, so only the upper bound needs checking.
  if (value > pfJPG) throw EqdxPropertyError("Invalid PictureFormat");
  FPictureFormat = value;
}

std::string TExportHTMLDivSVGParent::OutputName() const {
  std::string name = ExtractFileName(GetFileName());
  // Falls back to the transport's file name when the filter has none.
  if (name.empty() && IOTransport != nullptr) name = ExtractFileName(IOTransport->FileName);
  return name;
}

std::string TExportHTMLDivSVGParent::StyleSheetName() const {
  // For "out.html" a single document uses "out.html.css"; multi-page uses "styles.css" in the page
  // folder, shared by all pages.
  return MultiPage ? std::string("styles.css") : OutputName() + ".css";
}

std::string TExportHTMLDivSVGParent::PageFileName(int pageNumber) const {
  return std::to_string(pageNumber) + DefaultExt;
}

TqdxCustomIOTransport& TExportHTMLDivSVGParent::Transport() {
  if (IOTransport == nullptr) throw EStreamError("No output transport for \"" + GetFileName() + "\"");
  return *IOTransport;
}

void TExportHTMLDivSVGParent::OpenStream(TStream* stream, bool fromTransport) {
  FStreamOut = stream;
  FFromTransport = fromTransport;
  FWriter = std::make_unique<TqdxWriter>(*stream);
}

void TExportHTMLDivSVGParent::CloseStream() {
  if (!FWriter) return;
  // Flushing may fail: the error reaches the run, which discards the output.
  FWriter->Flush();
  FWriter.reset();
  // Only a stream obtained from the transport is handed back; the caller's stream stays open and
  // is only flushed.
  if (FFromTransport && IOTransport != nullptr) IOTransport->FreeStream(FStreamOut);
  FStreamOut = nullptr;
}

bool TExportHTMLDivSVGParent::Start() {
  // Nothing to write to: the run does not start.
  if (GetFileName().empty() && Stream == nullptr) return false;
  FWriter.reset();
  FStreamOut = nullptr;
  FCSS.reset();
  FPictures.reset();
  // A fresh id scope per run restarts the SVG ids at 0 for this export's thread.
  FIds = std::make_unique<TqdxSVGIdScope>();
  // With a caller stream, multi-page still writes to that one stream, opened here; StartPage then
  // finds it open and does not reopen it.
  if (MultiPage && Stream == nullptr) {
    FFolder = OutputName() + "/";
    // The pages open their files; the folder is made with the first of them.
    FPictures = std::make_unique<TqdxPictureStorage>(FFolder, "");
  } else {
    FFolder.clear();
    OpenStream(OutputStream(), Stream == nullptr);
    FPictures = std::make_unique<TqdxPictureStorage>("", OutputName() + "-");
  }
  FCSS = std::make_unique<TqdxCSS>();
  // Runs after FCSS exists, so descendants can add their rules.
  PrepareExport();
  FPageCounter = 0;
  return true;
}

void TExportHTMLDivSVGParent::StartPage(TqdxReportPage* /*page*/, int /*index*/) {
  // Incremented first, so the first page's file is "1.html".
  ++FPageCounter;
  if (MultiPage && !StreamOpen()) {
    if (Stream != nullptr) OpenStream(Stream, false);
    else OpenStream(Transport().GetStream(FFolder + PageFileName(FPageCounter)), true);
  }
}

void TExportHTMLDivSVGParent::ClosePageStream() {
  // Only transport-owned page files are closed; a single output is just flushed so each page's
  // text reaches the stream.
  if (MultiPage && Stream == nullptr) CloseStream();
  else if (FWriter) FWriter->Flush();
}

void TExportHTMLDivSVGParent::ExportObject(TqdxComponent* obj) {
  auto* view = dynamic_cast<TqdxView*>(obj);
  if (view == nullptr) return;
  // The newest handler is asked first; the first one returning true ends the search, and an object
  // no handler takes is skipped.
  for (auto it = FHandlers.rbegin(); it != FHandlers.rend(); ++it)
    if ((*it)(*view)) return;
}

void TExportHTMLDivSVGParent::WriteStyleSheet() {
  TqdxCustomIOTransport& t = Transport();
  TStream* s = t.GetStream(FFolder + StyleSheetName());
  // The style sheet file is always formatted, whatever Formatted says.
  FCSS->Write(*s, true);
  t.FreeStream(s);
}

void TExportHTMLDivSVGParent::Finish() {
  // The document is closed first; the style sheet is written only for file output with external
  // CSS.
  CloseStream();
  if (!ToCallerStream() && !EmbeddedCSS && FCSS) WriteStyleSheet();
  FCSS.reset();
  FPictures.reset();
  FIds.reset();
}

void TExportHTMLDivSVGParent::Write(std::string_view text) {
  // Text written while no stream is open (between multi-page files) is dropped.
  if (FWriter) FWriter->Write(text);
}

void TExportHTMLDivSVGParent::WriteLine(std::string_view text) {
  if (!FWriter) return;
  FWriter->Write(text);
  if (Formatted) FWriter->Write("\r\n");
}

void TExportHTMLDivSVGParent::WriteFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string s = VFormat(format, args);
  va_end(args);
  WriteLine(s);
}

bool TExportHTMLDivSVGParent::PictureWanted(const TqdxPicture* picture) const {
  if (picture == nullptr || picture->Width() < 1 || picture->Height() < 1) return false;
  // Pictures that would need a file are refused when output goes to the caller's stream, because
  // no transport can hold them.
  return !(ToCallerStream() && !EmbeddedPictures);
}

std::string TExportHTMLDivSVGParent::PictureOutput(TqdxPicture& picture) {
  // Embedded pictures become data URIs and never touch the transport; otherwise the file is stored
  // once and its relative name is percent-encoded.
  if (EmbeddedPictures) return "data:" + picture.Info().MimeType + ";base64," + qdxBase64(picture.Bytes());
  return qdxURLEncodePath(FPictures->Save(picture, Transport()));
}
