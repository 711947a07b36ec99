/*
 * Edits a BIFF export filter's workbook layout, switches, ten document properties and password.
 * ReadFromFilter fills the controls and records what each one showed. WriteToFilter compares the
 * controls with that record, so ReadFromFilter must run first. Layout, precision, the document
 * properties and the password are written only where they differ from what was shown. A stored
 * value the controls cannot represent, such as a tolerance between the two presets, therefore
 * survives an untouched OK. accept refuses to close while the two password entries differ.
 */
#include "app/gui/qdxBIFFExportDialog.h"

#include "export/biff/qdxExportBIFF.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QRadioButton>

#include <climits>

namespace {

// Quality by the tolerance within which cell edges are merged: the precise
// setting puts the cells where the objects are, the default keeps the grid
// coarse and the sheet small.
const double PreciseInaccuracy = 2.0;
// ReadFromFilter ticks the precise box for any tolerance up to 2.0. Writing only when the box is
// toggled means a stored 5.0 shows unticked and is kept, while ticking it writes 2.0.
const double DefaultInaccuracy = 10.0;

// Shown in the chunk edit when the filter has no chunk size. The edit stays disabled until Chunks
// is chosen.
const char* const DefaultChunkSize = "50";

// The index must lie in 0..9. The order matches DocumentProperties, so edit i and name i refer to
// the same field.
std::string* DocumentProperty(TqdxBIFFExport& f, int i) {
  std::string* fields[] = {&f.Title, &f.Author,    &f.Subject, &f.Keywords, &f.Comment,
                           &f.Category, &f.Company, &f.Manager, &f.AppName,  &f.Revision};
  return fields[i];
}

}  // namespace

// These names serve both as the edits' object names and as their row labels.
const std::array<const char*, 10> TqdxBIFFExportDialog::DocumentProperties = {
    "Title", "Author", "Subject", "Keywords", "Comment", "Category", "Company", "Manager", "AppName", "Revision"};

std::unique_ptr<TqdxBaseExportDialog> TqdxBIFFExportDialog::Create(TqdxBaseDialogExportFilter& filter) {
  return std::make_unique<TqdxBIFFExportDialog>(filter);
}

TqdxBIFFExportDialog::TqdxBIFFExportDialog(TqdxBaseDialogExportFilter& filter) : TqdxQtExportDialog(filter) {
  // Two columns: the workbook's shape on the left, its properties beside.
  auto* columns = new QHBoxLayout();
  auto* left = new QVBoxLayout();
  columns->addLayout(left);
  Body()->addLayout(columns);
  auto* layout = new QGroupBox(tr(" Layout "), this);
  auto* grid = new QGridLayout(layout);
  rbLikeReport = new QRadioButton(tr("Like the report"), layout);
  rbLikeReport->setObjectName("rbLikeReport");
  rbSingleSheet = new QRadioButton(tr("All in one page"), layout);
  rbSingleSheet->setObjectName("rbSingleSheet");
  rbChunks = new QRadioButton(tr("Chunks. Each chunk has (rows):"), layout);
  rbChunks->setObjectName("rbChunks");
  edChunkSize = new QLineEdit(QString::fromLatin1(DefaultChunkSize), layout);
  edChunkSize->setObjectName("edChunkSize");
  // The validator allows only non-negative digits, but the text can still be empty. WriteToFilter
  // turns empty text or 0 into a chunk size of 0.
  edChunkSize->setValidator(new QIntValidator(0, INT_MAX, edChunkSize));
  edChunkSize->setMaximumWidth(80);
  grid->addWidget(rbLikeReport, 0, 0, 1, 2);
  grid->addWidget(rbSingleSheet, 1, 0, 1, 2);
  grid->addWidget(rbChunks, 2, 0);
  grid->addWidget(edChunkSize, 2, 1);
  rbLikeReport->setChecked(true);
  // The edit follows the Chunks button from now on. It is disabled by hand because setting
  // Like-the-report checked above happened before this connection.
  connect(rbChunks, &QRadioButton::toggled, edChunkSize, &QLineEdit::setEnabled);
  edChunkSize->setEnabled(false);
  left->addWidget(layout);

  auto* options = new QGroupBox(tr(" Options "), this);
  auto* column = new QGridLayout(options);
  auto box = [options](const char* name, const QString& text) {
    auto* b = new QCheckBox(text, options);
    b->setObjectName(name);
    return b;
  };
  cbGridLines = box("cbGridLines", tr("Grid lines"));
  cbFitPages = box("cbFitPages", tr("Fit pages"));
  cbPictures = box("cbPictures", tr("Pictures"));
  cbDeleteEmptyRows = box("cbDeleteEmptyRows", tr("Delete empty rows"));
  cbExportFormulas = box("cbExportFormulas", tr("Formulas"));
  cbPrecise = box("cbPrecise", tr("Precise quality"));
  QCheckBox* boxes[] = {cbGridLines, cbFitPages, cbPictures, cbDeleteEmptyRows, cbExportFormulas, cbPrecise};
  // The six boxes fill three rows and two columns. Index i goes to row i % 3 and column i / 3, so
  // Formulas (i = 4) lands at row 1, column 1.
  for (int i = 0; i < 6; ++i) column->addWidget(boxes[i], i % 3, i / 3);
  left->addWidget(options);

  auto* info = new QGroupBox(tr(" Document information "), this);
  auto* form = new QFormLayout(info);
  for (size_t i = 0; i < DocumentProperties.size(); ++i) {
    edProperties[i] = new QLineEdit(info);
    edProperties[i]->setObjectName(DocumentProperties[i]);
    form->addRow(QString::fromLatin1(DocumentProperties[i]), edProperties[i]);
  }
  columns->addWidget(info);

  auto* security = new QGroupBox(tr(" Security "), this);
  auto* secForm = new QFormLayout(security);
  auto secret = [security](const char* name) {
    auto* e = new QLineEdit(security);
    e->setObjectName(name);
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(TqdxBIFFExport::MaxPasswordLength);
    return e;
  };
  edPassword = secret("edPassword");
  edConfirmPassword = secret("edConfirmPassword");
  secForm->addRow(tr("Password"), edPassword);
  secForm->addRow(tr("Confirm password"), edConfirmPassword);
  left->addWidget(security);
  left->addStretch(1);
}

void TqdxBIFFExportDialog::ReadFromFilter(TqdxBaseDialogExportFilter& filter) {
  OpenCB->setChecked(filter.OpenAfterExport);
  auto* biff = dynamic_cast<TqdxBIFFExport*>(&filter);
  if (biff == nullptr) return;
  // SingleSheet takes precedence over a chunk size. Only a positive chunk size selects Chunks;
  // otherwise the edit keeps its default text.
  if (biff->SingleSheet) {
    rbSingleSheet->setChecked(true);
  } else if (biff->GetChunkSize() > 0) {
    rbChunks->setChecked(true);
    edChunkSize->setText(QString::number(biff->GetChunkSize()));
  } else {
    rbLikeReport->setChecked(true);
  }
  // This snapshot of the controls is the baseline for WriteToFilter's change checks.
  FShownLayout = Layout();
  FShownChunkSize = edChunkSize->text();
  cbGridLines->setChecked(biff->GridLines);
  cbFitPages->setChecked(biff->FitPages);
  cbPictures->setChecked(biff->Pictures);
  cbDeleteEmptyRows->setChecked(biff->DeleteEmptyRows);
  cbExportFormulas->setChecked(biff->ExportFormulas);
  cbPrecise->setChecked(biff->Inaccuracy <= PreciseInaccuracy);
  FShownPrecise = cbPrecise->isChecked();
  for (size_t i = 0; i < edProperties.size(); ++i) {
    edProperties[i]->setText(QString::fromStdString(*DocumentProperty(*biff, static_cast<int>(i))));
    FShownProperties[i] = edProperties[i]->text();
  }
  // The stored UTF-16 password fills both entries, so the pair matches on open and OK is accepted.
  const QString password = QString::fromStdU16String(biff->GetPassword());
  edPassword->setText(password);
  edConfirmPassword->setText(password);
  FShownPassword = edPassword->text();
}

TqdxBIFFExportDialog::TLayout TqdxBIFFExportDialog::Layout() const {
  if (rbSingleSheet->isChecked()) return TLayout::SingleSheet;
  if (rbChunks->isChecked()) return TLayout::Chunks;
  return TLayout::PerPage;
}

bool TqdxBIFFExportDialog::PasswordsMatch() const { return edPassword->text() == edConfirmPassword->text(); }

void TqdxBIFFExportDialog::accept() {
  // On a mismatch only the confirmation is cleared, and focus goes there so the user can retype
  // it.
  if (!PasswordsMatch()) {
    ShowMessageBox("Password confirmation does not match the password. Type the password again.",
                   windowTitle().toStdString(), TMessageKind::mkError);
    edConfirmPassword->clear();
    edConfirmPassword->setFocus();
    return;
  }
  TqdxQtExportDialog::accept();
}

void TqdxBIFFExportDialog::WriteToFilter(TqdxBaseDialogExportFilter& filter) {
  // When the settings window has hidden this box, OpenAfterExport is left as stored.
  if (!OpenCB->isHidden()) filter.OpenAfterExport = OpenCB->isChecked();
  auto* biff = dynamic_cast<TqdxBIFFExport*>(&filter);
  if (biff == nullptr) return;
  const TLayout layout = Layout();
  // Layout is rewritten only when the choice or the chunk text changed. For example, a stored
  // single sheet with chunk size 30 keeps its 30 if the user leaves the layout alone.
  if (layout != FShownLayout || (layout == TLayout::Chunks && edChunkSize->text() != FShownChunkSize)) {
    bool number = false;
    const int rows = edChunkSize->text().trimmed().toInt(&number);
    biff->SingleSheet = layout == TLayout::SingleSheet;
    // Choosing Chunks with empty text or 0 stores chunk size 0, which the next ReadFromFilter
    // shows as Like the report.
    biff->SetChunkSize(layout == TLayout::Chunks && number && rows > 0 ? rows : 0);
  }
  biff->GridLines = cbGridLines->isChecked();
  biff->FitPages = cbFitPages->isChecked();
  biff->Pictures = cbPictures->isChecked();
  biff->DeleteEmptyRows = cbDeleteEmptyRows->isChecked();
  biff->ExportFormulas = cbExportFormulas->isChecked();
  // A stored tolerance is replaced only when the box was toggled, and then only by one of the two
  // presets.
  if (cbPrecise->isChecked() != FShownPrecise) biff->Inaccuracy = cbPrecise->isChecked() ? PreciseInaccuracy : DefaultInaccuracy;
  // Each property is written only if its own edit changed, so the others keep their exact stored
  // text.
  for (size_t i = 0; i < edProperties.size(); ++i)
    if (edProperties[i]->text() != FShownProperties[i])
      *DocumentProperty(*biff, static_cast<int>(i)) = edProperties[i]->text().toStdString();
  // Two entries that differ change nothing.
  if (PasswordsMatch() && edPassword->text() != FShownPassword) biff->SetPassword(edPassword->text().toStdU16String());
}
