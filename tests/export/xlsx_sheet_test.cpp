// Worksheets written row by row: a full sheet continues on the next, and an
// object over the boundary is merged on both sides.

#include <gtest/gtest.h>

#include "document/qdxMemoView.h"
#include "export/package/qdxXLSXSheet.h"
#include "export/qdxExportMatrix.h"
#include "export/qdxIOTransport.h"
#include "tests/TestSupport.h"

namespace {

TEST(XlsxSheetWriter, AFullSheetContinuesOnTheNext) {
  TqdxIOTransportFile transport;
  TTempDir dir;
  transport.BasePath = dir.Path().string() + "/";
  transport.FileName = "out.xlsx";
  transport.FileAccess = faWrite;
  TqdxCustomIOTransport& container = transport.TempContainer();

  TMemoryStream types, book, rels;
  TqdxWriter typesW(types), bookW(book), relsW(rels);
  TqdxXLSXStyles styles;
  TqdxXLSXSharedStrings strings({});
  TqdxXLSXBook b;
  b.Container = &container;
  b.ContentTypes = &typesW;
  b.Workbook = &bookW;
  b.WorkbookRels = &relsW;
  b.Styles = &styles;
  b.Strings = &strings;

  // Five rows; "tall" covers rows 2 to 4 (1-based) and so crosses the
  // boundary after row 2.
  TqdxIEMatrix m;
  m.ProgressWindow = false;
  std::vector<std::unique_ptr<TqdxMemoView>> views;
  auto put = [&](double l, double t, double w, double h, const char16_t* text) {
    auto v = std::make_unique<TqdxMemoView>();
    v->SetBounds(l, t, w, h);
    v->SetText(text);
    m.AddObject(*v);
    views.push_back(std::move(v));
  };
  for (int r = 0; r < 5; ++r) put(0, 20 * r, 50, 20, (u"row" + std::u16string(1, char16_t(u'1' + r))).c_str());
  put(50, 20, 50, 60, u"tall");
  m.Prepare();

  TqdxXLSXSheetWriter w(b, 2, false);
  w.Begin(m.XPositions());
  w.WriteRows(m, 0, m.RowCount() - 2);
  w.End();
  typesW.Flush();
  bookW.Flush();
  EXPECT_EQ(b.SheetCount, 3);
  EXPECT_NE(book.Data().find("<sheet name=\"Page 3\" sheetId=\"3\" r:id=\"rId3\"/>"), std::string::npos);
  EXPECT_NE(types.Data().find("/xl/worksheets/sheet3.xml"), std::string::npos);

  auto sheet = [&](int n) { return ReadWholeFile(container.BasePath + "xl/worksheets/sheet" + std::to_string(n) + ".xml"); };
  const std::string s1 = sheet(1), s2 = sheet(2), s3 = sheet(3);
  EXPECT_NE(s1.find("<dimension ref=\"A1:B2\""), std::string::npos) << s1;
  EXPECT_NE(s3.find("<dimension ref=\"A1:B1\""), std::string::npos) << s3;
  // The tall object's value in its first cell on sheet 1, its rest merged
  // on sheet 2.
  EXPECT_NE(s1.find("<c r=\"B2\" s=\"1\" t=\"s\"><v>2</v></c>"), std::string::npos) << s1;
  EXPECT_EQ(s1.find("<mergeCells"), std::string::npos) << s1;
  EXPECT_NE(s2.find("<mergeCells count=\"1\"><mergeCell ref=\"B1:B2\"/>\r\n</mergeCells>"), std::string::npos) << s2;
  EXPECT_NE(s2.find("<c r=\"B1\" s=\"1\"/>"), std::string::npos) << s2;
  for (const std::string* s : {&s1, &s2, &s3}) {
    EXPECT_EQ(s->rfind("<?xml", 0), 0u);
    EXPECT_TRUE(s->ends_with("</worksheet>"));
  }
}

}  // namespace
