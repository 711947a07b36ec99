#pragma once
// Layered HTML: every object of a page becomes up to three absolutely placed
// blocks (fill, content, frame) inside a relatively placed page block, styled
// by shared classes; pictures are images, shapes, diagonal lines and vector
// objects inline SVG. One document, or one file per page with navigation.

#include "export/graphic/qdxExportHelpers.h"
#include "export/qdxPictureProblems.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class TqdxCustomMemoView;
class TqdxPictureView;

// One element under construction.
class TqdxHTMLItem {
public:
  explicit TqdxHTMLItem(std::string tagName) : TagName(std::move(tagName)) {}

  std::string TagName;
  std::vector<std::pair<std::string, std::string>> Attributes;  // values unescaped
  std::string ClassName;
  bool AllowNegative = false;
  int RotationAngle = 0;
  std::optional<std::array<double, 6>> Matrix;
  std::string InnerText;   // markup, written after the children
  std::string RawContent;  // markup, written after InnerText
  std::vector<std::unique_ptr<TqdxHTMLItem>> Children;

  void AddAttribute(const std::string& name, const std::string& value) { Attributes.emplace_back(name, value); }
  void AddClass(const std::string& name);
  TqdxCSSStyle& Style();
  bool HasStyle() const { return FStyle != nullptr; }
  TqdxHTMLItem& AddChild(const std::string& tagName);

  void SetLeft(double v) { FLeft = v; }
  void SetTop(double v) { FTop = v; }
  void SetWidth(double v) { FWidth = v; }
  void SetHeight(double v) { FHeight = v; }
  std::optional<double> Left() const { return FLeft; }
  std::optional<double> Top() const { return FTop; }
  std::optional<double> Width() const { return FWidth; }
  std::optional<double> Height() const { return FHeight; }

  // The element, its children and its content (see the class comment of
  // the queue for what stays unclosed).
  void WriteTo(std::string& out, bool formatted) const;

private:
  std::optional<double> FLeft, FTop, FWidth, FHeight;
  std::unique_ptr<TqdxCSSStyle> FStyle;
};

// Items of a page in creation order, written ten at a time. "tr", "td", "p"
// and "img" elements are left unclosed, as HTML allows.
class TqdxHTMLItemQueue {
public:
  using TSink = std::function<void(std::string_view)>;
  TqdxHTMLItemQueue(TSink sink, bool formatted, int capacity = 10);
  // Raises "Cannot resize a nonempty queue" while items wait.
  void SetCapacity(int capacity);
  int Capacity() const { return FCapacity; }
  int Count() const { return static_cast<int>(FItems.size()); }
  // A new item at the end; a full queue writes its items first.
  TqdxHTMLItem& NewItem(const std::string& tagName);
  // Writes and frees every waiting item.
  void Flush();

private:
  TSink FSink;
  bool FFormatted;
  int FCapacity;
  std::vector<std::unique_ptr<TqdxHTMLItem>> FItems;
};

// The box an object's blocks occupy: the object's rounded rectangle widened
// by the bands of its drawn frame sides.
struct TqdxBoundsGauge {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  // Border widths of the sides (0 for sides not drawn).
  int BorderLeft = 0, BorderTop = 0, BorderRight = 0, BorderBottom = 0;
  void Measure(const TqdxView& view);
  int BoxWidth() const { return Right - Left + 1; }
  int BoxHeight() const { return Bottom - Top + 1; }
};

class TqdxHTMLDivExport : public TExportHTMLDivSVGParent {
public:
  QDX_CLASS(TqdxHTMLDivExport)
  explicit TqdxHTMLDivExport(TqdxBaseComponent* owner = nullptr, bool noRegister = false);
  ~TqdxHTMLDivExport() override;

  std::string GetDescription() const override { return "HTML Layered"; }
  static constexpr const char* FileFilter = "HTML files (*.html)|*.html|All files|*.*";

  bool Start() override;
  void StartPage(TqdxReportPage* page, int index) override;
  void FinishPage(TqdxReportPage* page, int index) override;
  void Finish() override;

  // ---- options ----
  std::string Title;
  bool HTML5 = false;
  bool AllPictures = false;
  bool ExportAnchors = false;
  int32_t PictureTag = 0;

  // The page's item queue (valid between StartPage and FinishPage).
  TqdxHTMLItem& NewItem(const std::string& tagName);

protected:
  void PrepareExport() override;
  // The page style (none here).
  virtual void PageStyle(TqdxCSSStyle& /*style*/) const {}

private:
  // Handlers.
  bool PictureTagHandler(TqdxView& view);
  bool AllPicturesHandler(TqdxView& view);
  bool TextHandler(TqdxView& view);
  bool ShapeHandler(TqdxView& view);
  bool LineHandler(TqdxView& view);
  bool GradientHandler(TqdxView& view);
  bool VectorHandler(TqdxView& view);
  bool PictureHandler(TqdxView& view);
  bool GenericPictureHandler(TqdxView& view);

  enum class TPlacement { Plain, Widened, Bounds };
  TqdxHTMLItem& ContentElement(TqdxView& view, TPlacement placement);
  void FillElement(TqdxView& view);
  void FrameElement(TqdxView& view);
  std::string TextClass(TqdxCustomMemoView& memo);
  std::string GradientBackground(TqdxGradientStyle style, TqdxColor start, TqdxColor end);
  std::string MarkupText(const std::string& text, bool allowTags) const;
  std::string MemoHyperlinkOpen(TqdxView& view, bool& opened) const;
  // The href of a view's URL; none when it has no safe target.
  std::optional<std::string> LinkTarget(const std::string& url) const;
  void RenderAfresh(TqdxView& view, bool transparent);
  void WriteImage(TqdxView& view, TqdxPicture& picture, bool withSize);
  bool PictureDamaged(TqdxPictureView& view);
  void ReportProblem(const TqdxView& view, const std::string& problem);

  void DocumentHeader();
  void DocumentEnd();
  void NavigationBar();
  void ReadAnchors();
  // The file number (page counter) of a report page index; 0 when it is
  // not exported.
  int FileOfPage(int pageIndex) const;

  std::unique_ptr<TqdxHTMLItemQueue> FQueue;
  bool FHeaderWritten = false;
  int FPageIndex = 0;
  int FExportedCount = 0;
  std::vector<int> FFileOfPage;
  // Anchors: lower-case text -> page index (the last entry of a text wins,
  // as page lookups read them); per page the texts and tops to place.
  std::map<std::string, int> FAnchorPage;
  std::map<int, std::vector<std::pair<std::string, int>>> FAnchorsOfPage;
  TqdxPictureProblems FPictureProblems{"HTML export"};
};

class TqdxHTML5DivExport : public TqdxHTMLDivExport {
public:
  QDX_CLASS(TqdxHTML5DivExport)
  explicit TqdxHTML5DivExport(TqdxBaseComponent* owner = nullptr, bool noRegister = false);
  std::string GetDescription() const override { return "HTML5 Layered"; }

protected:
  void PageStyle(TqdxCSSStyle& style) const override;
};
