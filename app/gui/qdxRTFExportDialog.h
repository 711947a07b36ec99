#pragma once
// "Export to RTF": how page headers and footers are written (as text, as
// the document's header and footer, or not at all), continuous output or
// page breaks, pictures and their format, the grid's tolerance, row heights
// and the author. OK writes back only what the user changed.

#include "app/gui/qdxExportDialogs.h"

#include <array>

class QComboBox;
class QLineEdit;
class QRadioButton;

class TqdxRTFExportDialog : public TqdxQtExportDialog {
  Q_OBJECT
public:
  explicit TqdxRTFExportDialog(TqdxBaseDialogExportFilter& filter);
  void ReadFromFilter(TqdxBaseDialogExportFilter& filter) override;
  void WriteToFilter(TqdxBaseDialogExportFilter& filter) override;

  static std::unique_ptr<TqdxBaseExportDialog> Create(TqdxBaseDialogExportFilter& filter);

  // The header and footer modes in the order of the filter's values.
  std::array<QRadioButton*, 3> rbHeaderFooter {};
  QCheckBox* cbContinuous = nullptr;  // no page breaks
  QCheckBox* cbPictures = nullptr;
  QComboBox* cbPictureType = nullptr;  // the formats that embed differently
  QCheckBox* cbWysiwyg = nullptr;
  QCheckBox* cbAutoSize = nullptr;
  QCheckBox* cbSuppressHeaders = nullptr;
  QLineEdit* edCreator = nullptr;

private:
  int HeaderFooterChoice() const;

  // What the controls showed when read.
  int FShownMode = 0;
  bool FShownContinuous = false;
  bool FShownPictures = false;
  int FShownPictureType = 0;
  bool FShownWysiwyg = false;
  bool FShownAutoSize = false;
  bool FShownSuppress = false;
  QString FShownCreator;
};
