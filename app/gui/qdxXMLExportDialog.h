#pragma once
// "Export to Excel table (XML)": continuous output or pages, page breaks,
// the grid's tolerance, the background, and how the rows are split into
// worksheets. OK writes back only what the user changed, so stored
// combinations the controls cannot show stay as they are.

#include "app/gui/qdxExportDialogs.h"

#include <array>

class QLineEdit;
class QRadioButton;

class TqdxXMLExportDialog : public TqdxQtExportDialog {
  Q_OBJECT
public:
  explicit TqdxXMLExportDialog(TqdxBaseDialogExportFilter& filter);
  void ReadFromFilter(TqdxBaseDialogExportFilter& filter) override;
  void WriteToFilter(TqdxBaseDialogExportFilter& filter) override;

  static std::unique_ptr<TqdxBaseExportDialog> Create(TqdxBaseDialogExportFilter& filter);

  QCheckBox* cbContinuous = nullptr;
  QCheckBox* cbPageBreaks = nullptr;
  QCheckBox* cbWysiwyg = nullptr;
  QCheckBox* cbBackground = nullptr;
  // The split choices in the order of the filter's values: not split, by
  // report pages, by print on parent, by a number of rows.
  std::array<QRadioButton*, 4> rbSplit {};
  QLineEdit* edRowsCount = nullptr;

private:
  int SplitChoice() const;

  // What the controls showed when read.
  bool FShownContinuous = false;
  bool FShownPageBreaks = false;
  bool FShownWysiwyg = false;
  bool FShownBackground = false;
  int FShownSplit = 0;
  QString FShownRowsCount;
};
