#pragma once
// Excel 97 workbooks (.xls): a compound file holding the BIFF8 "Workbook"
// stream and the two document property streams. The report's objects go
// into export matrices; the sheet converter (qdxBIFFConverter.h) turns them
// into sheets of the workbook model.
//
// Three layouts: one sheet per report page (the default), the whole report
// on one sheet (SingleSheet), or the whole report cut into sheets of
// ChunkSize rows. The last two lay the document out a page at a time on the
// document's columns (a paged matrix), so memory stays flat whatever the
// report's length. Per-page sheets can have their grids laid out on worker
// threads (ParallelPages); everything that hands out an index of the
// workbook's tables runs on the export thread in page order, so the bytes
// written never depend on timing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/biff/qdxBIFFConverter.h"
#include "export/qdxCanvasPictureRenderer.h"
#include "export/qdxExportBaseDialog.h"

class TqdxIEMatrix;
class TqdxReportPage;
class TqdxBiffDraftPool;
struct TqdxBiffDraft;
class TBiffWorkbook;

class TqdxBIFFExport : public TqdxBaseDialogExportFilter {
 public:
  QDX_CLASS(TqdxBIFFExport)
  explicit TqdxBIFFExport(TqdxBaseComponent* owner = nullptr, bool noRegister = false);
  ~TqdxBIFFExport() override;

  static constexpr const char* Description = "Excel 97/2000/XP file";
  static constexpr const char* FileFilter = "Excel file (*.xls)|*.xls";
  static constexpr int MaxPasswordLength = 255;
  static constexpr int MaxParallelPages = 64;

  bool Start() override;
  std::string GetDescription() const override { return Description; }
  void StartPage(TqdxReportPage* page, int index) override;
  void ExportObject(TqdxComponent* obj) override;
  void FinishPage(TqdxReportPage* page, int index) override;
  void Finish() override;

  // ---- published options (setters check their values) ----
  bool SingleSheet = false;
  bool DeleteEmptyRows = false;
  double GetRowHeightScale() const { return FRowHeightScale; }
  void SetRowHeightScale(double value);
  int32_t GetChunkSize() const { return FChunkSize; }
  void SetChunkSize(int32_t value);
  bool GridLines = true;
  double Inaccuracy = 10.0;
  bool FitPages = false;
  bool Pictures = true;
  std::string Author, Comment, Keywords, Revision, AppName, Subject, Category, Company, Title, Manager;
  const std::u16string& GetPassword() const { return FPassword; }
  void SetPassword(const std::u16string& value);
  int32_t GetParallelPages() const { return FParallelPages; }
  void SetParallelPages(int32_t value);
  bool ExportFormulas = true;

  // Fixed seeds for the salt of a protected workbook (tests); 0 draws them
  // from the system's random source for every file.
  uint32_t SaltSeed1 = 0, SaltSeed2 = 0;

  // The options every sheet of the run shares (the matrix is not set).
  TqdxBiffPageOptions PageOptions() const;

 private:
  bool PerPage() const { return !SingleSheet && FChunkSize <= 0; }
  bool UsesWorkers() const { return PerPage() && FParallelPages >= 1; }
  std::unique_ptr<TqdxIEMatrix> CreateMatrix(bool paged, bool worker);
  void ConvertDocument();
  void ConvertDraft(TqdxBiffDraft& draft);
  // Notes of the conversion (texts cut to fit a cell) for the run's report.
  void Note(const std::vector<std::string>& notes);
  void WriteFile();
  void Cleanup();

  double FRowHeightScale = 1.0;
  int32_t FChunkSize = 0;
  std::u16string FPassword;
  int32_t FParallelPages = 0;

  std::unique_ptr<TBiffWorkbook> FWorkbook;
  std::unique_ptr<TqdxIEMatrix> FMatrix;
  std::unique_ptr<TqdxBiffDraftPool> FPool;
  TqdxCanvasPictureRenderer FRenderer;
  TqdxPageInfo FPageInfo;
  int FZeroWidth = 0, FSpaceWidth = 0;
  int FPagesDone = 0;  // per-page sheets converted (or handed to the pool)
  TqdxReportPage* FPage = nullptr;  // the page being exported
};
