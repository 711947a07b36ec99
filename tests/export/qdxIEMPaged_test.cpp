// A document laid out a page at a time must give exactly the rows and cells
// of one grid over the whole document.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "document/qdxClass.h"
#include "document/qdxMemoView.h"
#include "export/qdxExportMatrix.h"

namespace {

struct TCell {
  std::u16string Text;
  TqdxFrameTypes Sides;
  TqdxColor Color;
  bool operator==(const TCell&) const = default;
};

struct TRow {
  double Height;
  std::vector<TCell> Cells;
  // Deleting empty rows moves every later grid line up by the deleted
  // heights; the whole document accumulates more such subtractions than one
  // page, so heights agree to rounding, not bit for bit.
  bool operator==(const TRow& o) const { return std::fabs(Height - o.Height) < 1e-9 && Cells == o.Cells; }
};

// Text, frame sides and fill of every cell of rows first..last: what an
// export writes.
void ReadRows(TqdxIEMatrix& m, std::vector<TRow>& out) {
  for (int r = 0; r + 1 < m.RowCount(); ++r) {
    TRow row{m.RowPosition(r + 1) - m.RowPosition(r), {}};
    for (int c = 0; c + 1 < m.ColumnCount(); ++c) {
      TqdxIEMObject* o = m.CellObject(c, r);
      if (o == nullptr) {
        row.Cells.push_back({u"-", 0, 0});
        continue;
      }
      std::u16string text;
      const TqdxIEMObjectList& p = m.ObjectPlacement(m.CellIndex(c, r));
      if (p.Col == c && p.Row == r)
        for (const auto& l : o->Lines) text += l + u"|";
      const TqdxIEMStyle* s = o->CellStyleRef;
      row.Cells.push_back({text, s ? s->FrameSides : TqdxFrameTypes(0), s ? s->Color : 0});
    }
    out.push_back(std::move(row));
  }
}

struct TCase {
  double Tolerance;
  bool KeepEmptyRows;
  double MaxRowHeight;
  int Pages;
};

class PagedLayout : public ::testing::TestWithParam<TCase> {};

TEST_P(PagedLayout, RowsAndCellsEqualOneWholeDocumentGrid) {
  const TCase k = GetParam();
  std::mt19937 random(1234);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };

  TqdxIEMatrix whole, paged;
  for (TqdxIEMatrix* m : {&whole, &paged}) {
    m->MergeTolerance = k.Tolerance;
    m->KeepEmptyRows = k.KeepEmptyRows;
    m->MaxRowHeight = k.MaxRowHeight;
    m->ProgressWindow = false;
  }
  paged.SetPaged(true);

  std::vector<std::unique_ptr<TqdxMemoView>> views;
  const double columns[] = {0, 37.5, 80, 81, 150, 151.5, 300, 420.25};
  for (int page = 0; page < k.Pages; ++page) {
    // Page 3 is empty: its neighbours still meet across it.
    const int objects = page == 3 ? 0 : 8 + pick(20);
    for (int i = 0; i < objects; ++i) {
      auto v = std::make_unique<TqdxMemoView>();
      const double left = columns[pick(7)] + (pick(4) == 0 ? uniform(0, 3) : 0);
      const double width = uniform(5, 200);
      // Objects start at least the tolerance below the page's start, as the
      // exports arrange.
      const double top = k.Tolerance + std::floor(uniform(0, 600) / 4) * 4 + (pick(3) == 0 ? uniform(0, 3) : 0);
      v->SetBounds(left, top, width, uniform(3, 90));
      v->SetText(u"p" + std::u16string(1, char16_t(u'0' + page % 10)) + u"o" + std::u16string(1, char16_t(u'A' + i)));
      v->GetFrame()->Typ = static_cast<TqdxFrameTypes>(pick(16));
      v->SetColor(pick(3) == 0 ? clNone : TqdxColor(pick(3) * 0x404040));
      whole.AddObject(*v);
      paged.AddObject(*v);
      views.push_back(std::move(v));
    }
    for (TqdxIEMatrix* m : {&whole, &paged}) m->AddPage(poPortrait, false, page, 10, 10, 10, 10, 1100, 800);
  }

  whole.Prepare();
  std::vector<TRow> expected;
  ReadRows(whole, expected);

  paged.PrepareColumns();
  std::vector<TRow> actual;
  for (int p = 0; p < paged.PageCount(); ++p) {
    paged.LoadPage(p);
    EXPECT_EQ(paged.ColumnCount(), whole.ColumnCount());
    ReadRows(paged, actual);
  }
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t r = 0; r < expected.size(); ++r) ASSERT_EQ(actual[r], expected[r]) << "row " << r;
}

INSTANTIATE_TEST_SUITE_P(Cases, PagedLayout,
                         ::testing::Values(TCase{2, true, 0, 6}, TCase{10, true, 0, 6}, TCase{2, false, 0, 6},
                                           TCase{0.5, true, 40, 5}, TCase{10, false, 0, 1}));

TEST(PagedLayoutPictures, ParkedPicturesComeBackWithTheirPage) {
  // Objects keep their pictures (parked in the matrix's cache) across the
  // page file.
  TqdxIEMatrix m;
  m.SetPaged(true);
  m.MergeTolerance = 2;
  TqdxMemoView v;
  v.SetBounds(10, 10, 50, 20);
  v.SetText(u"x");
  m.AddObject(v);
  m.AddPage(poPortrait, false, 0, 0, 0, 0, 0, 100, 100);
  m.PrepareColumns();
  m.LoadPage(0);
  ASSERT_EQ(m.ObjectCount(), 1);
  EXPECT_EQ(m.ObjectAt(0)->Lines, std::vector<std::u16string>{u"x"});
  EXPECT_THROW(m.LoadPage(1), std::exception);
}

}  // namespace
