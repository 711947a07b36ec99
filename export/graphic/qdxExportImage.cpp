/*
 * Rasterises report pages into a bitmap and hands the finished image to the format's WriteImage,
 * which writes BMP, JPEG, TIFF or GIF. Start picks one of three modes: a file per page, every page
 * added to one TTiffWriter, or all pages stacked into one tall bitmap with FYOffset moving down
 * per page. Calls must come as Start, then StartPage, ExportObject for each object and FinishPage
 * for each page, then Finish. StartPage makes the bitmap, ExportObject draws printable views into
 * it and widens the crop box, and FinishPage saves, adds or advances. For a file per page through
 * the transport, each page is encoded on a background future while the next page draws, and
 * FlushEncoded writes that result later.
 */
#include "export/graphic/qdxExportImage.h"
#include "document/qdxPixels.h"

#include <algorithm>
#include <cmath>

#include "document/qdxClassBuilder.h"
#include "document/qdxPage.h"
#include "document/qdxPageNumbers.h"
#include "document/qdxPreviewPages.h"
#include "document/qdxReport.h"
#include "document/qdxView.h"
#include "export/qdxIOTransport.h"
#include "platform/BmpFile.h"
#include "platform/FileUtils.h"
#include "platform/GifFile.h"
#include "platform/JpegFile.h"
#include "platform/MessageBox.h"
#include "platform/MissingCharacters.h"
#include "platform/RasterCanvas.h"
#include "platform/TiffFile.h"

namespace {
int Round(double v) { return qdxRoundPixel(v); }

[[noreturn]] void TooLarge(int64_t w, int64_t h, const char* advice) {
  // Always throws. The message gives the size needed, both limits and the advice passed in.
  throw EImageError("An image of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is needed; at most " +
                    std::to_string(TqdxCustomImageExport::MaxReportSide) + " x " +
                    std::to_string(TqdxCustomImageExport::MaxReportSide) + " pixels (" +
                    std::to_string(TBitmap::MaxPixels) + " in all) are possible: " + advice);
}
}  // namespace

const TqdxClassInfo& TqdxCustomImageExport::StaticClassInfo() {
  using F = TqdxCustomImageExport;
  // Built once on first call; the three published switches default to false.
  static const TqdxClassInfo& info = qdxDefineClass<F>(
      "TqdxCustomImageExport", &TqdxBaseDialogExportFilter::StaticClassInfo(), [](TqdxClassBuilder<F>& Reg) {
        Reg.Bool("CropImages", &F::CropImages).Default(false);
        Reg.Bool("Monochrome", &F::Monochrome).Default(false);
        Reg.Bool("OverwritePrompt", &F::OverwritePrompt).Default(false);
      });
  return info;
}

QDX_DEFINE_PLAIN_CLASS(TqdxBMPExport, TqdxCustomImageExport)
QDX_DEFINE_PLAIN_CLASS(TqdxGIFExport, TqdxCustomImageExport)

const TqdxClassInfo& TqdxJPEGExport::StaticClassInfo() {
  using F = TqdxJPEGExport;
  static const TqdxClassInfo& info = qdxDefineClass<F>(
      "TqdxJPEGExport", &TqdxCustomImageExport::StaticClassInfo(),
      [](TqdxClassBuilder<F>& Reg) { Reg.Int("JPEGQuality", &F::JPEGQuality).Default(90); });
  return info;
}

const TqdxClassInfo& TqdxTIFFExport::StaticClassInfo() {
  using F = TqdxTIFFExport;
  static const TqdxClassInfo& info = qdxDefineClass<F>(
      "TqdxTIFFExport", &TqdxCustomImageExport::StaticClassInfo(),
      [](TqdxClassBuilder<F>& Reg) { Reg.Bool("MultiImage", &F::MultiImage).Default(false); });
  return info;
}

TqdxCustomImageExport::TqdxCustomImageExport(TqdxBaseComponent* owner, bool noRegister)
    : TqdxBaseDialogExportFilter(owner, noRegister) {}
TqdxCustomImageExport::~TqdxCustomImageExport() = default;

TqdxBMPExport::TqdxBMPExport(TqdxBaseComponent* owner, bool noRegister) : TqdxCustomImageExport(owner, noRegister) {
  DefaultExt = ".bmp";
}
TqdxJPEGExport::TqdxJPEGExport(TqdxBaseComponent* owner, bool noRegister) : TqdxCustomImageExport(owner, noRegister) {
  DefaultExt = ".jpg";
}
TqdxTIFFExport::TqdxTIFFExport(TqdxBaseComponent* owner, bool noRegister) : TqdxCustomImageExport(owner, noRegister) {
  DefaultExt = ".tif";
}
TqdxGIFExport::TqdxGIFExport(TqdxBaseComponent* owner, bool noRegister) : TqdxCustomImageExport(owner, noRegister) {
  DefaultExt = ".gif";
}

void TqdxBMPExport::WriteImage(TStream& stream, const TBitmap& bitmap) { WriteBmp(stream, bitmap); }
void TqdxJPEGExport::WriteImage(TStream& stream, const TBitmap& bitmap) {
  // Quality outside 0–100 is clamped before encoding.
  WriteJpeg(stream, bitmap, std::clamp(JPEGQuality, 0, 100));
}
void TqdxTIFFExport::WriteImage(TStream& stream, const TBitmap& bitmap) { WriteTiff(stream, bitmap, Resolution); }
void TqdxGIFExport::WriteImage(TStream& stream, const TBitmap& bitmap) { WriteGif(stream, bitmap); }

bool TqdxCustomImageExport::Start() {
  // Waits for an encode left from an earlier run, because its thread still uses this object.
  if (FEncoded.valid()) FEncoded.wait();
  FEncoded = {};
  FBitmap = TBitmap();
  FCanvas.reset();
  FTiff.reset();
  FTiffStream = nullptr;
  // Only what this run draws counts for its message.
  TakeMissingCharacter();
  // With neither a file name nor a stream nothing is exported, and false is returned.
  if (GetFileName().empty() && Stream == nullptr) return false;
  if (Resolution < 1) throw EImageError("The resolution of " + std::to_string(Resolution) + " dpi is too low");
  // Maps 96-dpi units to the target resolution: 300 dpi gives a scale of 3.125.
  FScale = Resolution / 96.0;
  // A caller's stream holds one image, or one file of images.
  FSeparate = SeparateFiles && Stream == nullptr;
  FMulti = MultiImage && !FSeparate && CanHoldPages();
  FPageCounter = 0;
  FYOffset = 0;
  FFirstPage = true;
  FCropRight = FCropBottom = 0;
  // The multi-page TIFF output stays open for the whole run and is closed in Finish.
  if (FMulti) {
    FTiffStream = OpenOutput("", FTiffFromTransport);
    FTiff = std::make_unique<TTiffWriter>(*FTiffStream);
  }
  return true;
}

void TqdxCustomImageExport::ResetCrop() {
  // Starts the box inverted, so the first object's min and max set it. If nothing is drawn, Save
  // does not crop.
  FCropLeft = FBitmap.Width();
  FCropTop = FBitmap.Height();
  FCropRight = FCropBottom = 0;
}

void TqdxCustomImageExport::NewPageBitmap(const TqdxReportPage& page) {
  // From the paper's size: the page's own size is whole screen pixels.
  const int64_t w = Round(page.GetPaperWidth() * qd01cm * FScale), h = Round(page.GetPaperHeight() * qd01cm * FScale);
  // Checks the size before allocating, and multiplies in int64 so the pixel count cannot overflow.
  if (w < 1 || h < 1) throw EImageError("The page has no size");
  if (w > TBitmap::MaxDimension || h > TBitmap::MaxDimension || w * h > TBitmap::MaxPixels)
    TooLarge(w, h, "use a lower resolution");
  FBitmap = TBitmap(static_cast<int>(w), static_cast<int>(h));
  FBitmap.Fill(clWhiteRGB);
  FCanvas = std::make_unique<TRasterCanvas>(FBitmap);
  ResetCrop();
}

int TqdxCustomImageExport::PageStep(int index) const {
  TqdxCustomPreviewPages* pages = Report != nullptr ? Report->PreviewPages : nullptr;
  // A page's height at the target scale, or 0 when there are no preview pages.
  return pages != nullptr ? Round(pages->GetPageSize(index).second * FScale) : 0;
}

void TqdxCustomImageExport::NewReportBitmap() {
  // Sized from the pages this run exports, as the sum of the steps the
  // pages take, without building them.
  TqdxCustomPreviewPages* pages = Report != nullptr ? Report->PreviewPages : nullptr;
  int64_t width = 0, height = 0;
  if (pages != nullptr) {
    const int count = pages->Count();
    // With CurPage set, only the range "1" is exported.
    const TqdxPageNumbers numbers(CurPage ? std::string("1") : PageNumbers, count);
    for (int i = 0; i < count; ++i) {
      if (!numbers.Contains(int64_t(i) + 1)) continue;
      // The bitmap is as wide as the widest page and as tall as all steps together.
      width = std::max<int64_t>(width, Round(pages->GetPageSize(i).first * FScale));
      height += PageStep(i);
    }
  }
  if (width < 1 || height < 1) throw EImageError("The report has no page to draw");
  if (width > MaxReportSide || height > MaxReportSide || width * height > TBitmap::MaxPixels)
    TooLarge(width, height, "use separate files or a lower resolution");
  FBitmap = TBitmap(static_cast<int>(width), static_cast<int>(height));
  FBitmap.Fill(clWhiteRGB);
  FCanvas = std::make_unique<TRasterCanvas>(FBitmap);
  ResetCrop();
}

void TqdxCustomImageExport::StartPage(TqdxReportPage* page, int) {
  // Counts even a null page, which then draws nothing.
  ++FPageCounter;
  if (page == nullptr) return;
  if (FSeparate || FMulti) {
    NewPageBitmap(*page);
  } else if (FFirstPage) {
    NewReportBitmap();
    FFirstPage = false;
  }
}

void TqdxCustomImageExport::ExportObject(TqdxComponent* obj) {
  auto* view = dynamic_cast<TqdxView*>(obj);
  if (view == nullptr || !view->GetPrintable() || !FCanvas) return;
  // The page background is left out of the crop box; otherwise it would always span the whole
  // page.
  if (view->Name != "_pagebackground") {
    FCropLeft = std::min(FCropLeft, Round(view->AbsLeft() * FScale));
    FCropTop = std::min(FCropTop, Round(view->AbsTop() * FScale) + FYOffset);
    // The +1 makes right and bottom exclusive for the copy in Save. FYOffset places objects on
    // their page inside the stacked bitmap.
    FCropRight = std::max(FCropRight, Round((view->AbsLeft() + view->GetWidth()) * FScale) + 1);
    FCropBottom = std::max(FCropBottom, Round((view->AbsTop() + view->GetHeight()) * FScale) + FYOffset + 1);
  }
  view->Draw(*FCanvas, FScale, FScale, 0, FYOffset);
}

void TqdxCustomImageExport::FinishPage(TqdxReportPage*, int index) {
  if (FMulti) {
    if (!FBitmap.Empty()) {
      // In multi mode each page is added, converted first when Monochrome is set, and its bitmap
      // is dropped right away.
      TBitmap out = Monochrome ? FBitmap.Converted(TPixelFormat::pf1bit) : FBitmap;
      FTiff->Add(out, Resolution);
    }
    FCanvas.reset();
    FBitmap = TBitmap();
  } else if (FSeparate) {
    if (!FBitmap.Empty()) Save();
  } else {
    // Stacked mode only moves down by this page's step; the image is saved in Finish.
    FYOffset += PageStep(index);
  }
}

void TqdxCustomImageExport::Finish() {
  // One message for the whole run, however many characters were missing.
  if (auto missing = TakeMissingCharacter())
    ShowMessageBox(MissingCharacterMessage(*missing), "Missing character", TMessageKind::mkWarning);
  if (FMulti) {
    if (FTiff) {
      // Throws when the TIFF writer got no page at all.
      if (FPageCounter == 0) throw EImageError("The report has no page to draw");
      FTiff->Close();
      FTiff.reset();
      CloseOutput(FTiffStream, FTiffFromTransport);
      FTiffStream = nullptr;
    }
    return;
  }
  // Writes a pending background encode before the final save.
  FlushEncoded();
  if (!FSeparate) {
    // Pages that came without an image have failed already and said why.
    if (FBitmap.Empty() && FPageCounter == 0) throw EImageError("The report has no page to draw");
    if (!FBitmap.Empty()) Save();
  }
}

TStream* TqdxCustomImageExport::OpenOutput(const std::string& suffix, bool& fromTransport) {
  // A caller's stream is returned as is and is never freed here.
  fromTransport = Stream == nullptr;
  if (Stream != nullptr) return Stream;
  if (IOTransport == nullptr) throw EStreamError("No output transport for \"" + GetFileName() + "\"");
  // The suffix goes before the extension, so file "out.bmp" with suffix ".3" gives "out.3.bmp".
  const std::string name = ChangeFileExt(ExtractFileName(GetFileName()), suffix + DefaultExt);
  return IOTransport->GetStream(name);
}

void TqdxCustomImageExport::CloseOutput(TStream* stream, bool fromTransport) {
  // Each complete file takes its name at once: a later failure of the run
  // does not take it back.
  if (fromTransport && IOTransport != nullptr) IOTransport->FreeStream(stream);
}

void TqdxCustomImageExport::Save() {
  // The canvas draws into FBitmap, so it is released before the bitmap is moved away.
  FCanvas.reset();
  TBitmap image = std::move(FBitmap);
  FBitmap = TBitmap();
  if (CropImages && FCropRight > FCropLeft && FCropBottom > FCropTop) {
    // Objects past the paper leave the box inside the image.
    const int left = std::clamp(FCropLeft, 0, image.Width()), top = std::clamp(FCropTop, 0, image.Height());
    const int right = std::clamp(FCropRight, 0, image.Width()), bottom = std::clamp(FCropBottom, 0, image.Height());
    if (right > left && bottom > top) {
      TBitmap cropped(right - left, bottom - top);
      const size_t bytes = size_t(right - left) * 3;
      for (int y = top; y < bottom; ++y)
        std::copy_n(image.ScanLine(y) + size_t(left) * 3, bytes, cropped.ScanLine(y - top));
      image = std::move(cropped);
    }
  }
  if (Monochrome) image = image.Converted(TPixelFormat::pf1bit);
  image.DpiX = image.DpiY = Resolution;
  // Writes the previous page's encode first, so at most one is pending and files are written in
  // page order.
  FlushEncoded();
  if (FSeparate && Stream == nullptr) {
    FEncodedPage = FPageCounter;
    // The image is moved into the task, which captures this; Start and Finish wait for the task
    // before state is reset.
    FEncoded = std::async(std::launch::async, [this, image = std::move(image)] {
      TMemoryStream bytes;
      WriteImage(bytes, image);
      return std::move(bytes.Data());
    });
    return;
  }
  bool fromTransport = false;
  TStream* out = OpenOutput(FSeparate ? "." + std::to_string(FPageCounter) : std::string(), fromTransport);
  WriteImage(*out, image);
  CloseOutput(out, fromTransport);
}

void TqdxCustomImageExport::FlushEncoded() {
  if (!FEncoded.valid()) return;
  // FEncodedPage keeps the page number, because FPageCounter has moved on by now.
  const std::string bytes = FEncoded.get();  // raises what the encoder met
  bool fromTransport = false;
  TStream* out = OpenOutput("." + std::to_string(FEncodedPage), fromTransport);
  out->WriteBuffer(bytes.data(), bytes.size());
  CloseOutput(out, fromTransport);
}
