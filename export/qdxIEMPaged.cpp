// The export matrix laid out a page at a time: finished pages wait in a
// scratch file, so a document of any length keeps one page of objects in
// memory (the X positions, styles and page records stay: they are small).

#include <algorithm>
#include <cstring>

#include "export/qdxExportMatrix.h"
#include "platform/ScratchFile.h"

namespace {

// A compact binary form of a cell object as AddObject leaves it (before
// Prepare: no origin, placement 0, 0, 1 x 1, pictures parked).
class TRecordWriter {
 public:
  std::string Data;
  template <typename T>
  void Put(T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    Data.append(b, sizeof(T));
  }
  void Str(const std::string &s) {
    Put<uint32_t>(static_cast<uint32_t>(s.size()));
    Data += s;
  }
  void WStr(const std::u16string &s) {
    Put<uint32_t>(static_cast<uint32_t>(s.size()));
    Data.append(reinterpret_cast<const char *>(s.data()), s.size() * sizeof(char16_t));
  }
};

class TRecordReader {
 public:
  explicit TRecordReader(const std::string &data) : FData(data) {}
  template <typename T>
  T Get() {
    Need(sizeof(T));
    T v;
    std::memcpy(&v, FData.data() + FPos, sizeof(T));
    FPos += sizeof(T);
    return v;
  }
  std::string Str() {
    size_t n = Get<uint32_t>();
    Need(n);
    std::string s = FData.substr(FPos, n);
    FPos += n;
    return s;
  }
  std::u16string WStr() {
    size_t n = Get<uint32_t>();
    Need(n * sizeof(char16_t));
    std::u16string s(n, u'\0');
    std::memcpy(s.data(), FData.data() + FPos, n * sizeof(char16_t));
    FPos += n * sizeof(char16_t);
    return s;
  }
  bool AtEnd() const { return FPos >= FData.size(); }

 private:
  void Need(size_t n) const {
    if (FData.size() - FPos < n) throw EStreamError("The matrix's page file is damaged");
  }
  const std::string &FData;
  size_t FPos = 0;
};

enum : uint8_t {
  fTextCell = 1,
  fRichCell = 2,
  fPictureIsVector = 4,
  fRightToLeft = 8,
  fHTMLTagged = 16,
  fInPageHeader = 32,
  fInPageFooter = 64
};

void WriteObject(TRecordWriter &w, const TqdxIEMObject &o) {
  w.Put<uint32_t>(static_cast<uint32_t>(o.Lines.size()));
  for (const std::u16string &line : o.Lines) w.WStr(line);
  w.Str(o.LinkTarget);
  w.Put<int32_t>(o.StyleNo);
  uint8_t flags = (o.TextCell ? fTextCell : 0) | (o.RichCell ? fRichCell : 0) |
                  (o.PictureIsVector ? fPictureIsVector : 0) | (o.RightToLeft ? fRightToLeft : 0) |
                  (o.HTMLTagged ? fHTMLTagged : 0) | (o.InPageHeader ? fInPageHeader : 0) |
                  (o.InPageFooter ? fInPageFooter : 0);
  w.Put<uint8_t>(flags);
  w.Put<double>(o.Left);
  w.Put<double>(o.Top);
  w.Put<double>(o.Width);
  w.Put<double>(o.Height);
  w.Put<double>(o.TextLineSpacing);
  w.Put<int32_t>(o.PictureIndex);
  w.Put<int32_t>(o.Written);
  w.Str(o.ObjectName);
}

void ReadObject(TRecordReader &r, TqdxIEMObject &o) {
  o.Lines.resize(r.Get<uint32_t>());
  for (std::u16string &line : o.Lines) line = r.WStr();
  o.LinkTarget = r.Str();
  o.StyleNo = r.Get<int32_t>();
  uint8_t flags = r.Get<uint8_t>();
  o.TextCell = flags & fTextCell;
  o.RichCell = flags & fRichCell;
  o.PictureIsVector = flags & fPictureIsVector;
  o.RightToLeft = flags & fRightToLeft;
  o.HTMLTagged = flags & fHTMLTagged;
  o.InPageHeader = flags & fInPageHeader;
  o.InPageFooter = flags & fInPageFooter;
  o.Left = r.Get<double>();
  o.Top = r.Get<double>();
  o.Width = r.Get<double>();
  o.Height = r.Get<double>();
  o.TextLineSpacing = r.Get<double>();
  o.PictureIndex = r.Get<int32_t>();
  o.Written = r.Get<int32_t>();
  o.ObjectName = r.Str();
}

}  // namespace

void TqdxIEMatrix::ParkPage() {
  TParkedPage parked;
  parked.ContentAbove = FObjectsAdded > static_cast<int64_t>(FPlacements.size());
  TRecordWriter w;
  w.Put<uint32_t>(static_cast<uint32_t>(FYPositions.size()));
  for (double y : FYPositions) w.Put<double>(y);
  w.Put<uint32_t>(static_cast<uint32_t>(FPlacements.size()));
  for (TqdxIEMObjectList &p : FPlacements) {
    p.Cell->ReleasePictures();
    WriteObject(w, *p.Cell);
  }
  if (!FParkFile) FParkFile = CreateScratchStream(FTempFolder);
  parked.Offset = FParkFile->Seek(0, TSeekOrigin::soEnd);
  parked.Size = static_cast<int64_t>(w.Data.size());
  FParkFile->WriteBuffer(w.Data.data(), w.Data.size());
  FParked.push_back(parked);

  FPlacements.clear();
  FYPositions.clear();
  FCurrentObject = nullptr;
  // Exact duplicates are dropped as pages come: every export that lays out
  // a page at a time merges positions closer than a positive tolerance, so
  // equal ones end up as one grid line anyway.
  FPagedX.insert(FPagedX.end(), FXPositions.begin(), FXPositions.end());
  FXPositions.clear();
  if (FPagedX.size() > 2 * FPagedXCompacted + 4096) CompactPagedColumns();
}

void TqdxIEMatrix::CompactPagedColumns() {
  std::sort(FPagedX.begin(), FPagedX.end());
  FPagedX.erase(std::unique(FPagedX.begin(), FPagedX.end()), FPagedX.end());
  FPagedXCompacted = FPagedX.size();
}

void TqdxIEMatrix::PrepareColumns() {
  // Objects added after the last AddPage form one more page.
  if (!FPlacements.empty()) {
    FPages.push_back(TqdxIEMPage{});
    FPages.back().BreakY = FContentBottom;
    ParkPage();
  }
  CompactPagedColumns();
  int done = 0;
  OrderPositions(FPagedX, MaxColumnWidth, done);
}

void TqdxIEMatrix::LoadPage(int index) {
  if (index < 0 || static_cast<size_t>(index) >= FParked.size()) throw EStreamError("No such page in the matrix");
  FCurrentObject = nullptr;
  FPlacements.clear();
  FCells.clear();
  const TParkedPage &parked = FParked[static_cast<size_t>(index)];
  std::string data(static_cast<size_t>(parked.Size), '\0');
  FParkFile->SetPosition(parked.Offset);
  FParkFile->ReadBuffer(data.data(), data.size());
  TRecordReader r(data);
  FYPositions.resize(r.Get<uint32_t>());
  for (double &y : FYPositions) y = r.Get<double>();
  // The row between the previous page's content and this page's: the one
  // grid over the whole document has it, as a line at the previous bottom.
  if (index > 0 && parked.ContentAbove) OfferPosition(FYPositions, FPages[static_cast<size_t>(index) - 1].BreakY);
  const uint32_t count = r.Get<uint32_t>();
  FPlacements.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    auto obj = std::make_unique<TqdxIEMObject>(&FPictureCache);
    ReadObject(r, *obj);
    SetStyle(*obj, obj->StyleNo);
    TqdxIEMObjectList placement;
    placement.Cell = std::move(obj);
    FPlacements.push_back(std::move(placement));
  }
  // The columns are ordered already; Prepare finds nothing more to merge.
  FXPositions = FPagedX;
  FLoadedPage = index;
  Prepare();
}
