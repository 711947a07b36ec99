#pragma once
// The report as Scalable Vector Graphics: one document with every page one
// below the other, each on a shadowed sheet, or one document per page in a
// folder (with optional navigation links). Every object is drawn at its own
// position: text as text elements, fills, frames, shapes and lines as SVG
// shapes, vector-capable objects through the metafile renderer, the rest as
// embedded or stored pictures.

#include "export/graphic/qdxExportHelpers.h"
#include "export/qdxPictureProblems.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TqdxCustomMemoView;
class TqdxFont;
class TqdxPictureView;

class TqdxSVGExport : public TExportHTMLDivSVGParent {
public:
  QDX_CLASS(TqdxSVGExport)
  explicit TqdxSVGExport(TqdxBaseComponent* owner = nullptr, bool noRegister = false);
  ~TqdxSVGExport() override;

  std::string GetDescription() const override { return "SVG file"; }
  static constexpr const char* FileFilter = "SVG file (*.svg)|*.svg";

  bool Start() override;
  void StartPage(TqdxReportPage* page, int index) override;
  void ExportObject(TqdxComponent* obj) override;
  void FinishPage(TqdxReportPage* page, int index) override;
  void Finish() override;

  // The page shadow rule.
  const TqdxCSSStyle& ShadowStyle() const { return FShadow; }

protected:
  void PrepareExport() override;

private:
  // ---- handlers ----
  bool GenericHandler(TqdxView& view);
  bool PictureHandler(TqdxView& view);
  bool VectorHandler(TqdxView& view);
  bool GradientHandler(TqdxView& view);
  bool LineHandler(TqdxView& view);
  bool ShapeHandler(TqdxView& view);
  bool TextHandler(TqdxView& view);

  // ---- pieces ----
  void DocumentHeader(double width, double height);
  void DocumentEnd();
  void NavigationBar();
  void WriteAnchors(int index);
  // The opening link element of the view, or nothing; true when one was written.
  bool OpenLink(TqdxView& view);
  void Fill(TqdxView& view, const std::string& clip = {});
  void Gradient(TqdxView& view, TqdxColor start, TqdxColor end, TqdxGradientStyle style, const std::string& clip);
  void FillRect(TqdxView& view, double x, double y, double w, double h, const std::string& fill,
                const std::string& clip);
  void Frame(TqdxView& view);
  void LaidOutText(TqdxCustomMemoView& memo);
  // The ascent in pixels of the font as the page renderer draws it.
  int Ascent(const TqdxFont& font);
  // Draws the view on a new picture and writes it; false when left out.
  bool RenderAfresh(TqdxView& view, bool transparent);
  void PictureElement(TqdxView& view, TqdxPicture& picture);
  void ReportProblem(const TqdxView& view, const std::string& problem);
  // A bitmap, JPEG, PNG or icon picture that cannot be decoded: told once.
  bool PixelPictureDamaged(TqdxPictureView& view);

  TqdxCSSStyle FShadow;
  double FPageY = 0;
  bool FHeaderWritten = false;
  bool FDocumentOpen = false;
  int FPageIndex = 0;
  // Anchors by page index: text and top, read once per run.
  std::map<int, std::vector<std::pair<std::string, std::string>>> FAnchors;
  bool FAnchorsRead = false;
  TqdxPictureProblems FPictureProblems{"SVG export"};
  std::map<std::string, int> FAscents;
};
