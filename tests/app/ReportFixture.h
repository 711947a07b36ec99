#pragma once
// A prepared report built in code for the output tests of the table and
// document formats.

#include "document/qdxNumbers.h"
#include "tools/ReportKit.h"

#include <string>

// A report that holds what a document has to carry: numbers in several
// formats, turned text, every frame style, black, transparent and coloured
// fills, a picture, a text over 2 x 3 cells, markup and control characters;
// two equal portrait pages, and with landscape a third page in landscape;
// with blankMiddle the second page holds nothing.
inline void WriteFixture(const std::string& file, bool landscape = false, bool blankMiddle = false) {
  TqdxReport report;
  report.GetReportOptions()->Name = "Fixture <1> & \"all\"";
  report.GetReportOptions()->Author = "Tester";
  TqdxPreviewPages pp(&report);
  auto src = kit::NewPage("Page1", 10);
  auto* band = kit::Add<TqdxReportTitle>(*src, "Band", 0, 0, 700, 700);
  auto numeric = [&](const std::string& name, double l, double t, const std::string& fmt, const std::string& text) {
    auto* m = kit::Memo(*band, name, l, t, 100, 20, text);
    TqdxFormat& f = m->Formats().Add();
    f.Kind = fkNumeric;
    f.FormatStr = fmt;
    f.DecimalSeparator = ".";
    f.ThousandSeparator = ",";
    return m;
  };
  numeric("Num1", 0, 0, "%2.2n", "1,234.50");
  numeric("Num2", 100, 0, "%g", "12 pcs");
  numeric("Num3", 200, 0, "%2.2f", "-");
  numeric("Num4", 300, 0, "%2.2f", "1-2");
  numeric("Num5", 400, 0, "#,##0.000", "-7.5");
  auto* up = kit::Memo(*band, "Up", 0, 30, 40, 80, "up");
  up->Rotation = 90;
  auto* down = kit::Memo(*band, "Down", 40, 30, 40, 80, "down");
  down->Rotation = 270;
  const TqdxFrameStyle styles[] = {fsSolid, fsDash, fsDot, fsDashDot, fsDashDotDot, fsDouble, fsAltDot, fsSquare};
  for (int i = 0; i < 8; ++i) {
    auto* m = kit::Memo(*band, "Frame" + std::to_string(i), 100 + 60 * i, 30, 60, 20, "f" + std::to_string(i));
    m->GetFrame()->Typ = 15;
    m->GetFrame()->SetStyle(styles[i]);
    m->GetFrame()->SetColor(0x0000FF);
  }
  auto* black = kit::Memo(*band, "Black", 100, 60, 100, 20, "white on black");
  black->SetColor(clBlack);
  kit::SetFont(*black, "Arial", 10, 0, 0xFFFFFF);
  auto* clear = kit::Memo(*band, "Clear", 200, 60, 100, 20, "transparent");
  clear->SetColor(clNone);
  auto* red = kit::Memo(*band, "Red", 300, 60, 100, 20, "red fill");
  red->SetColor(0x0000FF);
  auto* pic = kit::Add<TqdxPictureView>(*band, "Pic", 400, 60, 96, 64);
  pic->ImageIndex = pp.PictureCache().AddPicture(kit::SampleBitmap(96, 64));
  // 2 x 3 cells: its neighbours' edges cut it into two columns and three rows.
  kit::Memo(*band, "Big", 0, 200, 200, 60, "big text");
  kit::Memo(*band, "Left", 0, 180, 100, 20, "L");
  kit::Memo(*band, "R1", 200, 200, 50, 20, "r1");
  kit::Memo(*band, "R2", 200, 220, 50, 20, "r2");
  kit::Memo(*band, "R3", 200, 240, 50, 20, "r3");
  auto* tags = kit::Memo(*band, "Tags", 0, 280, 200, 20, "<b>bold</b> & <i>more</i>");
  tags->AllowHTMLTags = true;
  kit::Memo(*band, "Ctrl", 200, 280, 200, 40, "tab\there\x01\x02 end\r\nsecond line");
  kit::SetFont(*kit::Memo(*band, "Fonted", 400, 280, 200, 20, "Courier 11 bold"), "Courier New", 11, qdxBit(fsBold));
  const TqdxReportPage& s = *src;
  pp.AddSourcePage(std::move(src));
  for (int p = 0; p < (landscape ? 3 : 2); ++p) {
    auto page = kit::PageLike(s);
    if (p == 2) page->SetOrientation(poLandscape);
    if (!(blankMiddle && p == 1)) {
      auto* b = kit::Copy(*s.FindObject("Band"), *page);
      for (auto* o : s.FindObject("Band")->Objects()) kit::Copy(*o, *b);
    }
    pp.AddPage(0, *page);
  }
  pp.SaveToFile(file);
}

