#pragma once
// Filters with an options dialog. The dialog itself belongs to the windowing
// layer; this is the contract between a filter and its dialog: the dialog is
// created for one filter, reads the filter's options into its controls, is
// shown modally and, when confirmed, writes its controls back.

#include "export/qdxExportFilter.h"

#include <memory>
#include <string>

class TqdxBaseDialogExportFilter;

class TqdxBaseExportDialog {
public:
  virtual ~TqdxBaseExportDialog() = default;
  // Fills the controls from the filter's options.
  virtual void ReadFromFilter(TqdxBaseDialogExportFilter& filter) = 0;
  // qdxModalOk when the user confirmed.
  virtual int ShowModal() = 0;
  // Stores the controls in the filter's options.
  virtual void WriteToFilter(TqdxBaseDialogExportFilter& filter) = 0;
  // Hides the "Open after export" box (OpenCB): the settings window never
  // opens what a batch writes.
  virtual void HideOpenCB() {}
};

// The class of a filter's options dialog: creates the dialog for a filter.
using TqdxExportDialogClass = std::unique_ptr<TqdxBaseExportDialog> (*)(TqdxBaseDialogExportFilter& filter);

class TqdxBaseDialogExportFilter : public TqdxCustomExportFilter {
public:
  QDX_CLASS(TqdxBaseDialogExportFilter)
  using TqdxCustomExportFilter::TqdxCustomExportFilter;

  // Opens the written file with the desktop's handler when OpenAfterExport
  // is set and the output went to a file.
  void AfterFinish() override;
  // qdxModalOk at once when the caller gave a stream or no dialog exists;
  // otherwise the dialog's result, its controls written back on OK.
  int ShowModal() override;
  // The dialog the windowing layer registered for the filter's class, else
  // its generic one; none when no windowing layer is present (a command-line
  // run), so this library never needs one.
  virtual TqdxExportDialogClass DialogClass() const;
};

// The windowing layer registers the dialogs it offers by filter class name;
// an empty name registers the generic dialog for every other filter. None
// removes a registration.
void qdxRegisterExportDialog(const std::string& filterClassName, TqdxExportDialogClass dialogClass);
// The dialog registered for exactly that class name, else the generic one.
TqdxExportDialogClass qdxFindExportDialog(const std::string& filterClassName);

// Opens a file with the desktop's default application, without waiting.
// False when no opener could be started.
bool qdxShellOpen(const std::string& fileName);
