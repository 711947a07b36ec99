/*
 * Builds the Excel XML options dialog and moves settings between it and a TqdxXMLExport. The
 * constructor lays out the option boxes and the split choice with defaults. ReadFromFilter sets
 * the controls and records what each showed in the FShown fields, and WriteToFilter writes back
 * only what differs from that record. Some controls stand for more than one filter field:
 * Continuous covers both EmptyLines and SuppressPageHeadersFooters, and the rows count goes with
 * the split choice.
 */
#include "app/gui/qdxXMLExportDialog.h"

#include "export/table/qdxExportXML.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>

namespace {

// Nine digits always fit the filter's 32-bit row count.
const int RowsCountDigits = 9;

}  // namespace

std::unique_ptr<TqdxBaseExportDialog> TqdxXMLExportDialog::Create(TqdxBaseDialogExportFilter& filter) {
  return std::make_unique<TqdxXMLExportDialog>(filter);
}

TqdxXMLExportDialog::TqdxXMLExportDialog(TqdxBaseDialogExportFilter& filter) : TqdxQtExportDialog(filter) {
  auto* options = new QGroupBox(tr(" Options "), this);
  auto* column = new QVBoxLayout(options);
  auto box = [options, column](const char* name, const QString& text) {
    auto* b = new QCheckBox(text, options);
    b->setObjectName(name);
    column->addWidget(b);
    return b;
  };
  cbContinuous = box("cbContinuous", tr("Continuous"));
  cbPageBreaks = box("cbPageBreaks", tr("Page breaks"));
  cbWysiwyg = box("cbWysiwyg", tr("WYSIWYG"));
  cbBackground = box("cbBackground", tr("Background"));
  // A continuous sheet has no pages to break.
  connect(cbContinuous, &QCheckBox::toggled, cbPageBreaks, [this](bool on) { cbPageBreaks->setEnabled(!on); });
  Body()->addWidget(options);

  auto* split = new QGroupBox(tr(" Split To Sheet "), this);
  auto* grid = new QGridLayout(split);
  const char* names[] = {"rbNotSplit", "rbReportPages", "rbPrintOnParent", "rbRowsCount"};
  const QString texts[] = {tr("Don't split"), tr("Use report pages"), tr("Use print on parent"), tr("Rows count:")};
  // Every button but the last spans both grid columns. The last, Rows count, takes one column, so
  // edRowsCount fits beside it in column 1 of row 3.
  for (size_t i = 0; i < rbSplit.size(); ++i) {
    rbSplit[i] = new QRadioButton(texts[i], split);
    rbSplit[i]->setObjectName(names[i]);
    grid->addWidget(rbSplit[i], static_cast<int>(i), 0, 1, i + 1 < rbSplit.size() ? 2 : 1);
  }
  edRowsCount = new QLineEdit(split);
  edRowsCount->setObjectName("edRowsCount");
  // Only digits are accepted, at most nine, and an empty text is allowed. So toInt in
  // WriteToFilter never meets a sign, and the value always fits an int.
  edRowsCount->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QString("[0-9]{0,%1}").arg(RowsCountDigits)), edRowsCount));
  edRowsCount->setMaxLength(RowsCountDigits);
  edRowsCount->setMaximumWidth(80);
  grid->addWidget(edRowsCount, 3, 1);
  // Typing a number means splitting by it.
  connect(edRowsCount, &QLineEdit::textEdited, rbSplit[ssRowsCount], [this] { rbSplit[ssRowsCount]->setChecked(true); });
  // This is the default until ReadFromFilter sets the stored choice.
  rbSplit[ssNotSplit]->setChecked(true);
  Body()->addWidget(split);
}

// Returns the index of the checked split button, which equals the filter's split value; when none
// is checked, the result falls back to ssNotSplit.
int TqdxXMLExportDialog::SplitChoice() const {
  for (size_t i = 0; i < rbSplit.size(); ++i)
    if (rbSplit[i]->isChecked()) return static_cast<int>(i);
  return ssNotSplit;
}

void TqdxXMLExportDialog::ReadFromFilter(TqdxBaseDialogExportFilter& filter) {
  OpenCB->setChecked(filter.OpenAfterExport);
  auto* xml = dynamic_cast<TqdxXMLExport*>(&filter);
  if (xml == nullptr) return;
  // Continuous shows as checked when either field says so. For example, EmptyLines true with
  // SuppressPageHeadersFooters true still shows checked, and both fields are rewritten only if the
  // user toggles the box.
  cbContinuous->setChecked(!xml->EmptyLines || xml->SuppressPageHeadersFooters);
  cbPageBreaks->setChecked(xml->ExportPageBreaks);
  // The enabled state is set directly because setChecked emits toggled only on a change, which
  // would otherwise leave it stale.
  cbPageBreaks->setEnabled(!cbContinuous->isChecked());
  cbWysiwyg->setChecked(xml->Wysiwyg);
  cbBackground->setChecked(xml->Background);
  // A Split value outside the four buttons shows as Don't split.
  const size_t split = xml->Split < rbSplit.size() ? xml->Split : ssNotSplit;
  rbSplit[split]->setChecked(true);
  // A count of zero or less shows as an empty field.
  edRowsCount->setText(xml->GetRowsCount() > 0 ? QString::number(xml->GetRowsCount()) : QString());
  FShownContinuous = cbContinuous->isChecked();
  FShownPageBreaks = cbPageBreaks->isChecked();
  FShownWysiwyg = cbWysiwyg->isChecked();
  FShownBackground = cbBackground->isChecked();
  FShownSplit = SplitChoice();
  FShownRowsCount = edRowsCount->text();
}

void TqdxXMLExportDialog::WriteToFilter(TqdxBaseDialogExportFilter& filter) {
  if (!OpenCB->isHidden()) filter.OpenAfterExport = OpenCB->isChecked();
  auto* xml = dynamic_cast<TqdxXMLExport*>(&filter);
  if (xml == nullptr) return;
  const bool continuous = cbContinuous->isChecked();
  if (continuous != FShownContinuous) {
    xml->EmptyLines = !continuous;
    xml->SuppressPageHeadersFooters = continuous;
  }
  // Page breaks are recomputed when either box changed, and continuous forces them off. For
  // example, a checked but disabled Page breaks box with Continuous on writes false.
  if (continuous != FShownContinuous || cbPageBreaks->isChecked() != FShownPageBreaks)
    xml->ExportPageBreaks = cbPageBreaks->isChecked() && !continuous;
  if (cbWysiwyg->isChecked() != FShownWysiwyg) xml->Wysiwyg = cbWysiwyg->isChecked();
  if (cbBackground->isChecked() != FShownBackground) xml->Background = cbBackground->isChecked();
  const int split = SplitChoice();
  if (split != FShownSplit || (split == ssRowsCount && edRowsCount->text() != FShownRowsCount)) {
    if (split == ssRowsCount) {
      // No number (or none above zero) is no split, as the filter has it.
      xml->SetRowsCount(edRowsCount->text().toInt());
    } else {
      // The filter breaks a sheet every RowsCount rows whatever the choice,
      // so another choice drops the number.
      xml->SetRowsCount(0);
      // Button index i maps to split value i, in the order of rbSplit.
      xml->Split = static_cast<TqdxSplitToSheet>(split);
    }
  }
}
