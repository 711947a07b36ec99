#pragma once
// "Export to Excel 97/2000/XP": the workbook's layout (a sheet per page, all
// in one sheet, or sheets of a number of rows), its switches, the ten
// document properties and a password typed twice. OK writes back only what
// the user changed, so values the controls cannot show stay as stored.

#include "app/gui/qdxExportDialogs.h"

#include <array>
#include <string>

class QLineEdit;
class QRadioButton;

class TqdxBIFFExportDialog : public TqdxQtExportDialog {
  Q_OBJECT
public:
  explicit TqdxBIFFExportDialog(TqdxBaseDialogExportFilter& filter);
  void ReadFromFilter(TqdxBaseDialogExportFilter& filter) override;
  void WriteToFilter(TqdxBaseDialogExportFilter& filter) override;

  static std::unique_ptr<TqdxBaseExportDialog> Create(TqdxBaseDialogExportFilter& filter);

  // The document properties, in the order of their edits.
  static const std::array<const char*, 10> DocumentProperties;

  QRadioButton* rbLikeReport = nullptr;
  QRadioButton* rbSingleSheet = nullptr;
  QRadioButton* rbChunks = nullptr;
  QLineEdit* edChunkSize = nullptr;
  QCheckBox* cbGridLines = nullptr;
  QCheckBox* cbFitPages = nullptr;
  QCheckBox* cbPictures = nullptr;
  QCheckBox* cbDeleteEmptyRows = nullptr;
  QCheckBox* cbExportFormulas = nullptr;
  QCheckBox* cbPrecise = nullptr;
  std::array<QLineEdit*, 10> edProperties {};
  QLineEdit* edPassword = nullptr;
  QLineEdit* edConfirmPassword = nullptr;

public slots:
  // Refused while the two password entries differ.
  void accept() override;

private:
  enum class TLayout { PerPage, SingleSheet, Chunks };
  TLayout Layout() const;
  bool PasswordsMatch() const;

  // What the controls showed when read.
  TLayout FShownLayout = TLayout::PerPage;
  QString FShownChunkSize;
  bool FShownPrecise = false;
  std::array<QString, 10> FShownProperties;
  QString FShownPassword;
};
