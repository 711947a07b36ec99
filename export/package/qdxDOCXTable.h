#pragma once
// One report page as a word-processing table: the page's export matrix
// becomes a table of exact row heights; runs of grid cells of one object
// become one cell spanning grid columns, objects over several rows are
// merged vertically, and pictures are inline drawings in their cell.

#include <string>

#include "export/package/qdxImageConverter.h"
#include "export/package/qdxOfficeOpen.h"

class TqdxCustomIOTransport;
class TqdxIEMatrix;
class TqdxIEMObject;
class TqdxIEMStyle;
class TqdxFont;

// Where the tables go and what they share across pages.
struct TqdxDOCXContext {
  TqdxWriter* Document = nullptr;
  TqdxWriter* Relationships = nullptr;
  TqdxCustomIOTransport* Container = nullptr;
  TqdxPictureType PictureType = gpPNG;
  int PictureNumber = 1;
  int LinkNumber = 1;
};

// Conversions of the document's units.
int qdxMmToTwips(double mm);
int qdxColumnTwips(double px);
int qdxRowTwips(double px);

// The run properties of a font, at a vertical position ("baseline",
// "subscript" or "superscript").
std::string qdxDocxRunProperties(const TqdxFont& font, const char* vertAlign = "baseline");
// The border of a frame style ("single", "dashed", ...).
const char* qdxDocxBorderStyle(int frameStyle);

class TqdxDOCXTableWriter {
 public:
  explicit TqdxDOCXTableWriter(TqdxDOCXContext& context) : FContext(context) {}
  // The prepared matrix of one page; an empty grid becomes an empty
  // paragraph (a table needs rows).
  void WritePage(TqdxIEMatrix& m);

 private:
  void WriteCell(TqdxIEMatrix& m, int r, int s, int e);
  void WriteParagraphProperties(const TqdxIEMObject* obj, const TqdxIEMStyle* style);
  void WriteText(TqdxIEMObject& obj, const TqdxIEMStyle& style);
  void WriteTaggedText(TqdxIEMObject& obj, const TqdxIEMStyle& style);
  void WritePicture(TqdxIEMObject& obj, const TqdxIEMStyle* style);
  std::string AddLink(const std::string& target);

  TqdxDOCXContext& FContext;
  TqdxWriter& Out() { return *FContext.Document; }
};
