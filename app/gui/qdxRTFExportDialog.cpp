/*
 * Builds the RTF options dialog and moves settings between it and a TqdxRTFExport. The constructor
 * lays out the controls with defaults. ReadFromFilter sets each control from the filter and
 * records what it showed in the FShown fields. WriteToFilter compares each control with that
 * record and writes back only the settings that differ. Any other filter has only OpenCB read and
 * written, so a stored value that a control shows as a fallback stays untouched unless the user
 * changes that control.
 */
#include "app/gui/qdxRTFExportDialog.h"

#include "export/table/qdxExportRTF.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

namespace {

// The list offers the formats the document embeds as such; the others are
// embedded as PNG and are shown as that.
struct TPictureChoice {
  const char* Text;
  TqdxPictureType Type;
};
// The combo box is filled in this order, so a list index is also an index into this array, and
// PictureIndex falls back to entry 0.
const TPictureChoice PictureChoices[] = {{"PNG", gpPNG}, {"BMP", gpBMP}, {"EMF", gpEMF}, {"JPEG", gpJPG}};

// Searches the array in order; a type not in it yields 0, the first entry.
int PictureIndex(TqdxPictureType type) {
  for (size_t i = 0; i < std::size(PictureChoices); ++i)
    if (PictureChoices[i].Type == type) return static_cast<int>(i);
  return 0;
}

}  // namespace

std::unique_ptr<TqdxBaseExportDialog> TqdxRTFExportDialog::Create(TqdxBaseDialogExportFilter& filter) {
  return std::make_unique<TqdxRTFExportDialog>(filter);
}

TqdxRTFExportDialog::TqdxRTFExportDialog(TqdxBaseDialogExportFilter& filter) : TqdxQtExportDialog(filter) {
  auto* headers = new QGroupBox(tr(" Page Header/Footer "), this);
  headers->setObjectName("gbHeaderFooter");
  auto* modes = new QVBoxLayout(headers);
  const char* names[] = {"rbText", "rbHeaderFooter", "rbNone"};
  const QString texts[] = {tr("Text"), tr("Header/Footer"), tr("None")};
  // names and texts have one entry per button, and button i stands for header/footer mode value i,
  // which ReadFromFilter and WriteToFilter rely on.
  for (size_t i = 0; i < rbHeaderFooter.size(); ++i) {
    rbHeaderFooter[i] = new QRadioButton(texts[i], headers);
    rbHeaderFooter[i]->setObjectName(names[i]);
    modes->addWidget(rbHeaderFooter[i]);
  }
  rbHeaderFooter[hfText]->setChecked(true);
  Body()->addWidget(headers);

  auto* options = new QGroupBox(tr(" Options "), this);
  auto* form = new QFormLayout(options);
  auto box = [options, form](const char* name, const QString& text) {
    auto* b = new QCheckBox(text, options);
    b->setObjectName(name);
    form->addRow(b);
    return b;
  };
  cbContinuous = box("cbContinuous", tr("Continuous"));
  cbPictures = box("cbPictures", tr("Pictures"));
  cbPictureType = new QComboBox(options);
  cbPictureType->setObjectName("cbPictureType");
  for (const TPictureChoice& c : PictureChoices) cbPictureType->addItem(QString::fromLatin1(c.Text));
  form->addRow(tr("Picture format"), cbPictureType);
  // The format list is usable only while pictures are exported; ReadFromFilter also sets this
  // state, because setChecked emits toggled only when the state changes.
  connect(cbPictures, &QCheckBox::toggled, cbPictureType, &QComboBox::setEnabled);
  cbWysiwyg = box("cbWysiwyg", tr("WYSIWYG"));
  cbAutoSize = box("cbAutoSize", tr("Rows grow with their text"));
  cbSuppressHeaders = box("cbSuppressHeaders", tr("Leave out page headers and footers"));
  edCreator = new QLineEdit(options);
  edCreator->setObjectName("edCreator");
  form->addRow(tr("Author"), edCreator);
  Body()->addWidget(options);
}

// Returns the index of the checked mode button. The buttons share one group box, so at most one is
// checked; when none is, the result falls back to hfText.
int TqdxRTFExportDialog::HeaderFooterChoice() const {
  for (size_t i = 0; i < rbHeaderFooter.size(); ++i)
    if (rbHeaderFooter[i]->isChecked()) return static_cast<int>(i);
  return hfText;
}

void TqdxRTFExportDialog::ReadFromFilter(TqdxBaseDialogExportFilter& filter) {
  OpenCB->setChecked(filter.OpenAfterExport);
  auto* rtf = dynamic_cast<TqdxRTFExport*>(&filter);
  if (rtf == nullptr) return;
  // A mode outside the three buttons is shown as Text. FShownMode then records Text, so leaving
  // that button as it is keeps the stored mode.
  rbHeaderFooter[rtf->HeaderFooterMode < rbHeaderFooter.size() ? rtf->HeaderFooterMode : hfText]->setChecked(true);
  // Continuous is the inverse of ExportPageBreaks.
  cbContinuous->setChecked(!rtf->ExportPageBreaks);
  cbPictures->setChecked(rtf->ExportPictures);
  cbPictureType->setCurrentIndex(PictureIndex(rtf->PictureType));
  cbPictureType->setEnabled(rtf->ExportPictures);
  cbWysiwyg->setChecked(rtf->Wysiwyg);
  cbAutoSize->setChecked(rtf->AutoSize);
  cbSuppressHeaders->setChecked(rtf->SuppressPageHeadersFooters);
  edCreator->setText(QString::fromStdString(rtf->Creator));
  FShownMode = HeaderFooterChoice();
  FShownContinuous = cbContinuous->isChecked();
  FShownPictures = cbPictures->isChecked();
  FShownPictureType = cbPictureType->currentIndex();
  FShownWysiwyg = cbWysiwyg->isChecked();
  FShownAutoSize = cbAutoSize->isChecked();
  FShownSuppress = cbSuppressHeaders->isChecked();
  FShownCreator = edCreator->text();
}

void TqdxRTFExportDialog::WriteToFilter(TqdxBaseDialogExportFilter& filter) {
  // A hidden OpenCB was never offered, so OpenAfterExport keeps its value.
  if (!OpenCB->isHidden()) filter.OpenAfterExport = OpenCB->isChecked();
  auto* rtf = dynamic_cast<TqdxRTFExport*>(&filter);
  if (rtf == nullptr) return;
  if (HeaderFooterChoice() != FShownMode) rtf->HeaderFooterMode = static_cast<TqdxHeaderFooterMode>(HeaderFooterChoice());
  if (cbContinuous->isChecked() != FShownContinuous) rtf->ExportPageBreaks = !cbContinuous->isChecked();
  if (cbPictures->isChecked() != FShownPictures) rtf->ExportPictures = cbPictures->isChecked();
  // currentIndex is -1 when nothing is selected, and that value must not index PictureChoices.
  if (int i = cbPictureType->currentIndex(); i != FShownPictureType && i >= 0) rtf->PictureType = PictureChoices[i].Type;
  if (cbWysiwyg->isChecked() != FShownWysiwyg) rtf->Wysiwyg = cbWysiwyg->isChecked();
  if (cbAutoSize->isChecked() != FShownAutoSize) rtf->AutoSize = cbAutoSize->isChecked();
  if (cbSuppressHeaders->isChecked() != FShownSuppress) rtf->SuppressPageHeadersFooters = cbSuppressHeaders->isChecked();
  if (edCreator->text() != FShownCreator) rtf->Creator = edCreator->text().toStdString();
}
