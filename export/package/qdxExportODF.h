#pragma once
// OpenDocument spreadsheets (.ods) and text documents (.odt). All pages go
// into one export matrix, laid out a page at a time on the document's
// columns; every page becomes a table (or the whole report one table), every
// grid row a table row. The body is written to a scratch file as the tables
// are made, since the row and span styles it uses are known only at the end;
// content.xml then joins styles and body, compressed on the second core.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "export/package/qdxImageConverter.h"
#include "export/package/qdxOfficeOpen.h"
#include "export/package/qdxZip.h"
#include "export/qdxCanvasPictureRenderer.h"
#include "export/qdxExportBaseDialog.h"
#include "platform/Bitmap.h"

class TqdxIEMatrix;

class TqdxODFExport : public TqdxBaseDialogExportFilter {
 public:
  QDX_CLASS(TqdxODFExport)
  explicit TqdxODFExport(TqdxBaseComponent* owner = nullptr, bool noRegister = false);
  ~TqdxODFExport() override;

  bool Start() override;
  void StartPage(TqdxReportPage* page, int index) override;
  void ExportObject(TqdxComponent* obj) override;
  void FinishPage(TqdxReportPage* page, int index) override;
  void Finish() override;

  // "spreadsheet" or "text".
  virtual std::string KindWord() const = 0;
  bool IsText() const { return KindWord() == "text"; }

  // ---- published options ----
  bool Wysiwyg = true;
  bool ExportPageBreaks = true;
  bool SingleSheet = false;
  bool Background = true;
  bool EmptyLines = true;
  TqdxPictureType PictureType = gpPNG;
  std::string Creator = "Quodex";
  std::string Language = "en";
  bool ExportStyles = true;

 private:
  struct TLayout {
    double Width = 0, Height = 0;  // pixels
    double Left = 0, Top = 0, Right = 0, Bottom = 0;  // mm
  };
  void WriteBody();
  void WriteContent();
  void WriteStyles();
  void WriteManifest();
  void WriteMeta();
  std::string LayoutStyle(int page) const;
  void Cleanup();

  std::unique_ptr<TqdxIEMatrix> FMatrix;
  TqdxCanvasPictureRenderer FRenderer;
  TqdxCustomIOTransport* FContainer = nullptr;
  std::unique_ptr<TStream> FBodyFile;
  std::unique_ptr<TqdxWriter> FBody;
  std::vector<std::string> FPictures;
  std::string FCollectedStyles;
  std::map<std::string, TLayout> FLayouts;  // sorted by key
  std::map<std::string, double> FTallest;   // per layout: its tallest table, pixels
  std::vector<std::string> FPageKeys;       // per page
  int FSheetPage = 0;
  double FFirstWidth = 0, FFirstHeight = 0;
  bool FFirstPage = true;
  TBitmap FThumbnail;
  TqdxPackageTime FTime;
  TqdxReportPage* FPage = nullptr;
  TqdxZipEntry::TDeflated FContentDeflated;
};

class TqdxODSExport : public TqdxODFExport {
 public:
  QDX_CLASS(TqdxODSExport)
  explicit TqdxODSExport(TqdxBaseComponent* owner = nullptr, bool noRegister = false);
  std::string KindWord() const override { return "spreadsheet"; }
  std::string GetDescription() const override { return "Open Document Spreadsheet"; }
  static constexpr const char* FileFilter = "Open Document Spreadsheet file (*.ods)|*.ods";
};

class TqdxODTExport : public TqdxODFExport {
 public:
  QDX_CLASS(TqdxODTExport)
  explicit TqdxODTExport(TqdxBaseComponent* owner = nullptr, bool noRegister = false);
  std::string KindWord() const override { return "text"; }
  std::string GetDescription() const override { return "Open Document Text"; }
  static constexpr const char* FileFilter = "Open Document Text file (*.odt)|*.odt";
};

// The number style of a numeric display format: decimal places and grouping.
std::string qdxODFNumberStyle(const std::string& name, const std::string& formatStr);
