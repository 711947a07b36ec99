#pragma once
// Office Open XML word-processing documents: every report page becomes a
// section holding one table laid out by the export matrix (exact row
// heights, cells spanning the grid columns and rows of their object), with
// the page's paper size, orientation and margins. Pictures are inline
// drawings in their cells. The parts are written in a temporary folder and
// packed into one zip file at the end.

#include <memory>
#include <string>

#include "export/package/qdxDOCXTable.h"
#include "export/package/qdxDeflatingStream.h"
#include "export/package/qdxImageConverter.h"
#include "export/qdxCanvasPictureRenderer.h"
#include "export/qdxExportBaseDialog.h"

class TqdxIEMatrix;

class TqdxDOCXExport : public TqdxBaseDialogExportFilter {
 public:
  QDX_CLASS(TqdxDOCXExport)
  explicit TqdxDOCXExport(TqdxBaseComponent* owner = nullptr, bool noRegister = false);
  ~TqdxDOCXExport() override;

  static constexpr const char* Description = "Microsoft Word 2007 XML";
  static constexpr const char* FileFilter = "Microsoft Word 2007 XML (*.docx)|*.docx";

  bool Start() override;
  std::string GetDescription() const override { return Description; }
  void StartPage(TqdxReportPage* page, int index) override;
  void ExportObject(TqdxComponent* obj) override;
  void FinishPage(TqdxReportPage* page, int index) override;
  void Finish() override;

  // ---- published options ----
  TqdxPictureType PictureType = gpPNG;

  // Paper and margins of a section, in twips.
  struct TPageGeometry {
    int Width = 11906, Height = 16838;  // A4 until a page says otherwise
    int Left = 567, Top = 567, Right = 567, Bottom = 567;
  };
  // The section properties of a page.
  static std::string SectionProperties(const TPageGeometry& g);

 private:
  void WriteFixedParts();
  void Cleanup();

  std::unique_ptr<TqdxIEMatrix> FMatrix;
  TqdxCanvasPictureRenderer FRenderer;
  TqdxCustomIOTransport* FContainer = nullptr;
  TStream* FDocumentPart = nullptr;
  TStream* FRelationshipsPart = nullptr;
  std::unique_ptr<TqdxDeflatingStream> FDocumentDeflater;  // the document is compressed as it is written
  std::unique_ptr<TqdxWriter> FDocument, FRelationships;
  TqdxDOCXContext FContext;
  TPageGeometry FGeometry;
  bool FFirstPage = true;
  TqdxPackageTime FTime;
};
