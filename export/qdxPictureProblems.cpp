/*
 * Tells picture problems met during an export once per object name and problem text. Decode turns
 * a picture view's picture into a bitmap and reports a decoding exception or an empty result
 * through Tell. Tell drops any repeat already recorded in FSeen.
 */
#include "export/qdxPictureProblems.h"

#include "document/qdxDrawing.h"
#include "document/qdxPictureView.h"
#include "document/qdxReport.h"
#include "platform/Bitmap.h"
#include "document/qdxPictureDecode.h"

void TqdxPictureProblems::Tell(TqdxReport* report, const TqdxView& view, int pageIndex, const std::string& problem) {
  // Unnamed views fall back to their class name, so all unnamed views of one class share one key
  // per problem.
  const std::string name = view.Name.empty() ? view.ClassName() : view.Name;
  if (!FSeen.insert(name + '\n' + problem).second) return;
  const std::string message = FExport + ": object " + name + " on page " + std::to_string(pageIndex + 1) + ": " + problem;
  if (report != nullptr) report->Errors.push_back(message);
  else qdxDrawMessage(message);
}

bool TqdxPictureProblems::Decode(TqdxReport* report, const TqdxPictureView& view, int pageIndex, TBitmap& out) {
  try {
    out = qdxDecodePicture(*view.GetPicture());
  } catch (const EImageError& e) {
    Tell(report, view, pageIndex, std::string("the picture is damaged and left out (") + e.what() + ")");
    return false;
  }
  if (out.Empty()) {
    Tell(report, view, pageIndex, "the picture has no pixels and is left out");
    return false;
  }
  return true;
}
