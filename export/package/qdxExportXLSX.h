#pragma once
// Office Open XML spreadsheets. Every page's objects go into an export
// matrix; its grid becomes worksheet rows and cells, its styles the
// workbook's style tables, texts the shared-string table, and picture
// objects drawings anchored to cells. The parts are written in a temporary
// folder and packed into one zip file at the end.
//
// Three sheet modes: all pages on one sheet (SingleSheet), sheets of at most
// ChunkSize grid rows, or one sheet per page. The first two lay the document
// out a page at a time on the document's columns, so memory stays flat
// whatever the report's length.

#include <memory>
#include <string>

#include "export/package/qdxImageConverter.h"
#include "export/package/qdxXLSXSheet.h"
#include "export/qdxCanvasPictureRenderer.h"
#include "export/qdxExportBaseDialog.h"

class TqdxIEMatrix;

const TqdxEnumInfo& qdxPictureTypeEnum();

class TqdxXLSXExport : public TqdxBaseDialogExportFilter {
 public:
  QDX_CLASS(TqdxXLSXExport)
  explicit TqdxXLSXExport(TqdxBaseComponent* owner = nullptr, bool noRegister = false);
  ~TqdxXLSXExport() override;

  static constexpr const char* Description = "Microsoft Excel 2007 XML";
  static constexpr const char* FileFilter = "Microsoft Excel 2007 XML (*.xlsx)|*.xlsx";

  bool Start() override;
  std::string GetDescription() const override { return Description; }
  void StartPage(TqdxReportPage* page, int index) override;
  void ExportObject(TqdxComponent* obj) override;
  void FinishPage(TqdxReportPage* page, int index) override;
  void Finish() override;

  // ---- published options ----
  bool Wysiwyg = true;           // grid tolerance 2 pixels instead of 10
  bool ExportPageBreaks = true;  // row breaks at page ends (one sheet only)
  bool SingleSheet = true;
  int32_t ChunkSize = 0;  // without SingleSheet: sheets of at most this many rows
  bool EmptyLines = true;
  TqdxPictureType PictureType = gpPNG;

 private:
  bool PerPage() const { return !SingleSheet && ChunkSize <= 0; }
  void WriteFixedParts();
  void WriteDocument();
  void Cleanup();

  std::unique_ptr<TqdxIEMatrix> FMatrix;
  TqdxCanvasPictureRenderer FRenderer;
  TqdxCustomIOTransport* FContainer = nullptr;
  TStream* FContentTypesPart = nullptr;
  TStream* FWorkbookPart = nullptr;
  TStream* FWorkbookRelsPart = nullptr;
  std::unique_ptr<TqdxWriter> FContentTypes, FWorkbook, FWorkbookRels;
  std::unique_ptr<TqdxXLSXStyles> FStyles;
  std::unique_ptr<TqdxXLSXSharedStrings> FStrings;
  std::unique_ptr<TqdxXLSXSheetWriter> FPageSheets;  // one sheet per page
  TqdxXLSXBook FBook;
  TqdxPackageTime FTime;
  TqdxReportPage* FPage = nullptr;  // the page being exported
};
