#pragma once
// Problems met with objects' pictures during one run, told once per object
// and kind of problem: a damaged picture repeated on every page would
// otherwise fill the log. Shared by the exports that draw pictures
// themselves (PDF, SVG, layered HTML).

#include <set>
#include <string>

class TBitmap;
class TqdxPictureView;
class TqdxReport;
class TqdxView;

class TqdxPictureProblems {
 public:
  // exportName starts each message ("PDF export").
  explicit TqdxPictureProblems(std::string exportName) : FExport(std::move(exportName)) {}

  // A new run: every problem is told again.
  void Clear() { FSeen.clear(); }

  // "<export>: object <name> on page <n>: <problem>" into the report's
  // errors (told on the drawing channel without a report), once.
  void Tell(TqdxReport* report, const TqdxView& view, int pageIndex, const std::string& problem);

  // The pixels of a pixel picture (bitmap, JPEG, PNG, icon); false, and
  // told, when the picture is damaged or has none.
  bool Decode(TqdxReport* report, const TqdxPictureView& view, int pageIndex, TBitmap& out);

 private:
  std::string FExport;
  std::set<std::string> FSeen;
};
