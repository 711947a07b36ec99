#pragma once
// Office Open XML presentations: one slide per page, every object at its
// absolute place. Text objects become text boxes with a connector line per
// frame side; every other object is drawn into a picture of its own. The
// parts are written in a temporary folder, a slide at a time (slides
// already compressed, on every core), and packed into one zip file at the
// end, so memory stays flat whatever the length.

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "export/package/qdxDeflatePool.h"
#include "export/package/qdxDeflatingStream.h"
#include "export/package/qdxImageConverter.h"
#include "export/package/qdxZip.h"
#include "export/package/qdxOfficeOpen.h"
#include "export/package/qdxPPTXShapes.h"
#include "export/qdxExportBaseDialog.h"

class TqdxPPTXExport : public TqdxBaseDialogExportFilter {
 public:
  QDX_CLASS(TqdxPPTXExport)
  explicit TqdxPPTXExport(TqdxBaseComponent* owner = nullptr, bool noRegister = false);
  ~TqdxPPTXExport() override;

  static constexpr const char* Description = "Microsoft PowerPoint 2007 XML";
  static constexpr const char* FileFilter = "Microsoft PowerPoint 2007 XML (*.pptx)|*.pptx";

  bool Start() override;
  std::string GetDescription() const override { return Description; }
  void StartPage(TqdxReportPage* page, int index) override;
  void ExportObject(TqdxComponent* obj) override;
  void FinishPage(TqdxReportPage* page, int index) override;
  void Finish() override;

  // ---- published options ----
  TqdxPictureType PictureType = gpPNG;

  // Shapes numbered so far in this run (text boxes, lines and pictures).
  int ShapeCount() const { return FShapeCount; }

 private:
  void WritePicture(TqdxView& view);
  void CloseSlide();
  // Writes what is buffered and forgets the writers while their streams
  // are still open.
  void DropWriters();

  TqdxCustomIOTransport* FContainer = nullptr;
  TStream* FContentTypesPart = nullptr;
  TStream* FPresentationPart = nullptr;
  TStream* FPresentationRelsPart = nullptr;
  TStream* FSlidePart = nullptr;
  TStream* FSlideRelsPart = nullptr;
  std::unique_ptr<TqdxWriter> FContentTypes, FPresentation, FPresentationRels, FSlideRels;
  int FShapeCount = 0;
  int FSlideCount = 0;
  // The XML of the slide being written. A slide is compressed whole by the
  // pool's workers once it is closed, while the next one is written; one
  // that outgrows SlideBufferLimit goes on through a compressing stream of
  // its own instead, so that memory stays bounded whatever a page holds.
  std::string FSlideXml;
  std::unique_ptr<TqdxDeflatingStream> FSlideDeflater;
  std::unique_ptr<TqdxDeflatePool> FPool;
  std::string FSlideName;
  // After each object: hands a slide that grew too large to its stream.
  void SpillSlide(bool always);
  // Slides closed and still being compressed, oldest first: either a
  // stream of their own (Deflater) or a part of the pool.
  struct TSealedSlide {
    std::unique_ptr<TqdxDeflatingStream> Deflater;
    TStream* Part = nullptr;
    std::string Name;
  };
  std::deque<TSealedSlide> FSealed;
  // Completes sealed slides, oldest first, until at most `keep` remain.
  void CompleteSealedSlides(size_t keep);
  std::map<std::string, TqdxZipEntry::TDeflated> FDeflated;
  int FPictureCount = 0;
  TqdxPPTXBox FSlideSize;
  TqdxPackageTime FTime;
};
