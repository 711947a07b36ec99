#pragma once
// The style tables of a workbook: number formats, fonts, fills, borders and
// cell formats, each de-duplicated so that equal elements are written once,
// and the indexed colour palette. A matrix style becomes one cell format.

#include <string>
#include <unordered_map>
#include <vector>

#include "export/package/qdxOfficeOpen.h"

class TqdxIEMStyle;
class TqdxFormat;

// The spreadsheet format code of a numeric display format ("%2.2n" gives
// "#,##0.00"); empty when the format has no spreadsheet equivalent.
std::string qdxXLSXNumberFormatCode(const std::string& formatStr);

class TqdxXLSXStyles {
 public:
  TqdxXLSXStyles();

  // The cellXfs index of a matrix style.
  int CellFormat(const TqdxIEMStyle& style);
  // The palette index of a colour: an equal entry, a new one, or the
  // nearest when the palette is full.
  int PaletteIndex(TqdxColor color);
  // The complete styles part.
  void Write(TqdxWriter& w) const;

  // For tests.
  const TqdxStrList& NumberFormats() const { return FNumberFormats; }
  const TqdxStrList& Fonts() const { return FFonts; }
  const TqdxStrList& Fills() const { return FFills; }
  const TqdxStrList& Borders() const { return FBorders; }
  const TqdxStrList& CellFormats() const { return FCellFormats; }
  const std::vector<uint32_t>& Palette() const { return FPalette; }

  static constexpr int MaxPalette = 56;

 private:
  int NumberFormatId(const TqdxIEMStyle& style);
  std::string FontElement(const TqdxIEMStyle& style) const;
  std::string BorderElement(const TqdxIEMStyle& style) const;
  std::string FillElement(const TqdxIEMStyle& style);

  TqdxStrList FNumberFormats, FFonts, FFills, FBorders, FCellStyleFormats, FCellFormats;
  std::unordered_map<std::string, int> FNumberFormatIds;  // format code -> id
  std::vector<uint32_t> FPalette;
};
