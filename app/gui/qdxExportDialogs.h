#pragma once
// Options dialogs of the export filters. Every filter gets one: the images,
// the Excel 97 workbook (qdxBIFFExportDialog.h), the Excel XML table
// (qdxXMLExportDialog.h) and RTF (qdxRTFExportDialog.h) have their own layout,
// any other filter a dialog built from its published properties, so a
// filter added later needs nothing here. The dialogs are
// registered by filter class name (qdxRegisterExportDialog), which keeps the
// export library free of the widget toolkit.

#include "export/qdxExportBaseDialog.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QSpinBox;
class QWidget;
class QDialogButtonBox;
class QVBoxLayout;
class TqdxPropInfo;

// The caption of a filter's dialog: the filter's own when it has one
// ("Export to CSV"), else "Export to " and its description.
std::string qdxExportDialogCaption(const TqdxCustomExportFilter& filter);

// Registers the dialogs of this layer; a command-line run never calls it.
void qdxRegisterExportDialogs();
void qdxUnregisterExportDialogs();

// What both kinds of dialog share: the "Open after export" box (OpenCB), OK
// and Cancel, and a modal result in the filters' terms.
class TqdxQtExportDialog : public QDialog, public TqdxBaseExportDialog {
  Q_OBJECT
public:
  explicit TqdxQtExportDialog(const TqdxCustomExportFilter& filter);
  int ShowModal() override;
  void HideOpenCB() override;

  QCheckBox* OpenCB = nullptr;

protected:
  // Adds the dialog's own controls above OpenCB and the buttons.
  QVBoxLayout* Body() const { return FBody; }
  QDialogButtonBox* Buttons = nullptr;

private:
  QVBoxLayout* FBody = nullptr;
};

// The dialog built from a filter's published properties: check boxes for
// booleans and set elements, spin boxes for integers, lists for
// enumerations, edits for strings and floating-point values (names holding
// "Password" masked). The run-bound properties are left out; OpenCB stands
// for OpenAfterExport. Each editor's object name is its property's name.
class TqdxPropertyExportDialog : public TqdxQtExportDialog {
  Q_OBJECT
public:
  explicit TqdxPropertyExportDialog(TqdxBaseDialogExportFilter& filter);
  void ReadFromFilter(TqdxBaseDialogExportFilter& filter) override;
  void WriteToFilter(TqdxBaseDialogExportFilter& filter) override;

  static std::unique_ptr<TqdxBaseExportDialog> Create(TqdxBaseDialogExportFilter& filter);

private:
  struct TEditor {
    const TqdxPropInfo* Prop = nullptr;
    QWidget* Widget = nullptr;
    std::vector<QCheckBox*> SetBoxes;  // sets: one box per element
  };
  std::vector<TEditor> FEditors;
};

// "Export to Images": JPEG quality (JPEG only), resolution, separate files
// (hidden and off when the output goes to a caller's stream), crop pages,
// monochrome (not for GIF).
class TqdxImageExportDialog : public TqdxQtExportDialog {
  Q_OBJECT
public:
  explicit TqdxImageExportDialog(TqdxBaseDialogExportFilter& filter);
  void ReadFromFilter(TqdxBaseDialogExportFilter& filter) override;
  void WriteToFilter(TqdxBaseDialogExportFilter& filter) override;

  static std::unique_ptr<TqdxBaseExportDialog> Create(TqdxBaseDialogExportFilter& filter);

  QSpinBox* edJPEGQuality = nullptr;
  QSpinBox* edResolution = nullptr;
  QCheckBox* cbSeparateFiles = nullptr;
  QCheckBox* cbCropImages = nullptr;
  QCheckBox* cbMonochrome = nullptr;

private:
  // What the number boxes showed when read: a stored value outside a box's
  // range is shown clamped and must not come back clamped unless edited.
  int FShownQuality = 0;
  int FShownResolution = 0;
};
