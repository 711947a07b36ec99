#pragma once
// Page images: every object of a page draws itself on an off-screen bitmap,
// which is saved as BMP, JPEG, GIF or TIFF. One file per page
// (report.1.jpg, report.2.jpg, ...), one tall image of the whole report, or
// (TIFF) every page as an image of one file.

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "export/qdxExportBaseDialog.h"
#include "platform/Bitmap.h"

class TRasterCanvas;
class TTiffWriter;

class TqdxCustomImageExport : public TqdxBaseDialogExportFilter {
 public:
  QDX_CLASS(TqdxCustomImageExport)
  explicit TqdxCustomImageExport(TqdxBaseComponent* owner = nullptr, bool noRegister = false);
  ~TqdxCustomImageExport() override;

  bool Start() override;
  void StartPage(TqdxReportPage* page, int index) override;
  void ExportObject(TqdxComponent* obj) override;
  void FinishPage(TqdxReportPage* page, int index) override;
  void Finish() override;
  bool ExportsAsDocument() const override { return false; }

  // ---- options ----
  bool CropImages = false;
  bool Monochrome = false;
  int32_t JPEGQuality = 90;
  bool MultiImage = false;  // TIFF only
  int32_t Resolution = 96;  // dots per inch
  bool SeparateFiles = true;

  // The largest side of a whole-report image.
  static constexpr int MaxReportSide = 30000;

 protected:
  // Writes one image in the filter's format.
  virtual void WriteImage(TStream& stream, const TBitmap& bitmap) = 0;
  // The format can hold several images in one file.
  virtual bool CanHoldPages() const { return false; }

 private:
  void NewPageBitmap(const TqdxReportPage& page);
  void NewReportBitmap();
  void ResetCrop();
  void Save();
  // Writes the image encoded in the background, if any, to its file.
  void FlushEncoded();
  int PageStep(int index) const;
  TStream* OpenOutput(const std::string& suffix, bool& fromTransport);
  void CloseOutput(TStream* stream, bool fromTransport);

  double FScale = 1;
  bool FSeparate = true;
  bool FMulti = false;
  int FPageCounter = 0;
  int FYOffset = 0;
  int FCropLeft = 0, FCropTop = 0, FCropRight = 0, FCropBottom = 0;
  bool FFirstPage = true;
  TBitmap FBitmap;
  std::unique_ptr<TRasterCanvas> FCanvas;
  std::unique_ptr<TTiffWriter> FTiff;
  TStream* FTiffStream = nullptr;
  bool FTiffFromTransport = false;
  // One file per page: a page's image is encoded on a second thread while
  // the next page draws, then written; the bytes are the same.
  std::future<std::string> FEncoded;
  int FEncodedPage = 0;
};

class TqdxBMPExport : public TqdxCustomImageExport {
 public:
  QDX_CLASS(TqdxBMPExport)
  explicit TqdxBMPExport(TqdxBaseComponent* owner = nullptr, bool noRegister = false);
  std::string GetDescription() const override { return "BMP image"; }
  static constexpr const char* FileFilter = "BMP image (*.bmp)|*.bmp";

 protected:
  void WriteImage(TStream& stream, const TBitmap& bitmap) override;
};

class TqdxJPEGExport : public TqdxCustomImageExport {
 public:
  QDX_CLASS(TqdxJPEGExport)
  explicit TqdxJPEGExport(TqdxBaseComponent* owner = nullptr, bool noRegister = false);
  std::string GetDescription() const override { return "JPEG image"; }
  static constexpr const char* FileFilter = "Jpeg image (*.jpg)|*.jpg";

 protected:
  void WriteImage(TStream& stream, const TBitmap& bitmap) override;
};

class TqdxTIFFExport : public TqdxCustomImageExport {
 public:
  QDX_CLASS(TqdxTIFFExport)
  explicit TqdxTIFFExport(TqdxBaseComponent* owner = nullptr, bool noRegister = false);
  std::string GetDescription() const override { return "TIFF image"; }
  static constexpr const char* FileFilter = "Tiff image (*.tif)|*.tif";

 protected:
  void WriteImage(TStream& stream, const TBitmap& bitmap) override;
  bool CanHoldPages() const override { return true; }
};

class TqdxGIFExport : public TqdxCustomImageExport {
 public:
  QDX_CLASS(TqdxGIFExport)
  explicit TqdxGIFExport(TqdxBaseComponent* owner = nullptr, bool noRegister = false);
  std::string GetDescription() const override { return "Gif image"; }
  static constexpr const char* FileFilter = "Gif file (*.gif)|*.gif";

 protected:
  void WriteImage(TStream& stream, const TBitmap& bitmap) override;
};
