/*
 * Supplies the Qt export dialogs and registers them by filter class. TqdxQtExportDialog is the
 * shared frame: a caption, a body layout for subclasses, an Open-after-export box and OK/Cancel.
 * TqdxPropertyExportDialog builds one editor per writable published property of the filter and
 * moves values through the filter's property info. TqdxImageExportDialog edits the image filters'
 * fields directly. In both, ReadFromFilter fills the controls and WriteToFilter writes back;
 * numeric values are written only when they differ from what the stored value would show.
 */
#include "app/gui/qdxExportDialogs.h"

#include "app/gui/qdxBIFFExportDialog.h"
#include "app/gui/qdxRTFExportDialog.h"
#include "app/gui/qdxXMLExportDialog.h"

#include "document/qdxTypInfo.h"
#include "export/graphic/qdxExportImage.h"
#include "export/qdxFilterSettings.h"
#include "platform/CodePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace {

// Filters whose own documentation names their dialog's caption.
struct TCaption {
  // Matched against the filter's ClassName().
  const char* FilterClass;
  const char* Caption;
};
// Classes listed here get a fixed caption; any other filter gets "Export to " followed by its
// description.
const TCaption OwnCaptions[] = {
    {"TqdxCSVExport", "Export to CSV"},
    {"TqdxSimpleTextExport", "Export to Text"},
    {"TqdxHTMLExport", "Export to HTML table"},
    {"TqdxRTFExport", "Export to RTF"},
    {"TqdxBIFFExport", "Export to Excel 97/2000/XP"},
    {"TqdxBMPExport", "Export to Images"},
    {"TqdxJPEGExport", "Export to Images"},
    {"TqdxTIFFExport", "Export to Images"},
    {"TqdxGIFExport", "Export to Images"},
};

// These four filters share the image dialog both when registered and when unregistered.
const char* const ImageFilters[] = {"TqdxBMPExport", "TqdxJPEGExport", "TqdxTIFFExport", "TqdxGIFExport"};

// Properties named in qdxUnsavedFilterProperties get no editor in the property dialog.
bool IsRunBound(const std::string& name) {
  return std::find(qdxUnsavedFilterProperties.begin(), qdxUnsavedFilterProperties.end(), name) !=
         qdxUnsavedFilterProperties.end();
}

// A boolean is recognised by pointer identity with the shared boolean enumeration info, not by its
// names.
bool IsBoolean(const TqdxPropInfo& prop) {
  return prop.Kind() == TqdxPropKind::pkEnumeration && prop.EnumInfo() != nullptr &&
         prop.EnumInfo() == &qdxBooleanEnum();
}

// to_chars produces the shortest text that round-trips, always with a point and independent of
// locale. WriteToFilter compares against the same text to detect an edit.
QString FloatText(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
}

// A number typed with a point or a comma as decimal separator; false when
// the text is not one finite number.
bool ParseFloat(QString text, double& value) {
  // Examples: " 1,5 " becomes "1.5" and parses as 1.5; "1.5x" fails because parsing stops before
  // the end; "inf" parses but is rejected by the finiteness test.
  std::string s = text.trimmed().replace(',', '.').toStdString();
  if (s.empty()) return false;
  const char* first = s.data();
  // from_chars does not accept a leading plus, so it is skipped here.
  if (*first == '+') ++first;
  auto r = std::from_chars(first, s.data() + s.size(), value);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(value);
}

// Fits a 64-bit ordinal into a widget's int, so 5000000000 becomes INT_MAX.
int ClampToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

}  // namespace

std::string qdxExportDialogCaption(const TqdxCustomExportFilter& filter) {
  for (const TCaption& c : OwnCaptions)
    if (filter.ClassName() == c.FilterClass) return c.Caption;
  return "Export to " + filter.GetDescription();
}

void qdxRegisterExportDialogs() {
  // The property-built dialog is registered under an empty class name; the others are registered
  // under their filter class.
  qdxRegisterExportDialog("", &TqdxPropertyExportDialog::Create);
  qdxRegisterExportDialog("TqdxBIFFExport", &TqdxBIFFExportDialog::Create);
  qdxRegisterExportDialog("TqdxXMLExport", &TqdxXMLExportDialog::Create);
  qdxRegisterExportDialog("TqdxRTFExport", &TqdxRTFExportDialog::Create);
  for (const char* name : ImageFilters) qdxRegisterExportDialog(name, &TqdxImageExportDialog::Create);
}

// Registering nullptr under each name used by qdxRegisterExportDialogs undoes it, so the two lists
// must stay in step.
void qdxUnregisterExportDialogs() {
  qdxRegisterExportDialog("", nullptr);
  qdxRegisterExportDialog("TqdxBIFFExport", nullptr);
  qdxRegisterExportDialog("TqdxXMLExport", nullptr);
  qdxRegisterExportDialog("TqdxRTFExport", nullptr);
  for (const char* name : ImageFilters) qdxRegisterExportDialog(name, nullptr);
}

// ---- shared frame ----

TqdxQtExportDialog::TqdxQtExportDialog(const TqdxCustomExportFilter& filter) {
  // Subclasses add their controls to FBody, which takes the stretch above the Open box and the
  // buttons.
  setWindowTitle(QString::fromStdString(qdxExportDialogCaption(filter)));
  auto* outer = new QVBoxLayout(this);
  FBody = new QVBoxLayout();
  outer->addLayout(FBody, 1);
  OpenCB = new QCheckBox(tr("Open after export"), this);
  OpenCB->setObjectName("OpenCB");
  outer->addWidget(OpenCB);
  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  outer->addWidget(Buttons);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Any result other than Accepted, including Escape or closing the window, maps to 0.
int TqdxQtExportDialog::ShowModal() { return exec() == QDialog::Accepted ? qdxModalOk : 0; }

// While the box is hidden, every WriteToFilter leaves OpenAfterExport unchanged.
void TqdxQtExportDialog::HideOpenCB() { OpenCB->hide(); }

// ---- built from the published properties ----

std::unique_ptr<TqdxBaseExportDialog> TqdxPropertyExportDialog::Create(TqdxBaseDialogExportFilter& filter) {
  return std::make_unique<TqdxPropertyExportDialog>(filter);
}

TqdxPropertyExportDialog::TqdxPropertyExportDialog(TqdxBaseDialogExportFilter& filter) : TqdxQtExportDialog(filter) {
  auto* page = new QWidget();
  auto* form = new QFormLayout(page);
  for (const TqdxPropInfo* prop : filter.ClassInfo().Properties()) {
    // Read-only properties and properties bound to a single run get no editor.
    if (IsRunBound(prop->Name()) || !prop->IsWritable()) continue;
    const QString name = QString::fromStdString(prop->Name());
    TEditor editor;
    editor.Prop = prop;
    switch (prop->Kind()) {
      case TqdxPropKind::pkEnumeration:
        // A boolean becomes a checkbox that carries its own name and spans the whole row.
        if (IsBoolean(*prop)) {
          editor.Widget = new QCheckBox(name, page);
          form->addRow(editor.Widget);
          break;
        } else {
          auto* list = new QComboBox(page);
          // Items follow the enumeration's name order, so a combo index equals the property's
          // ordinal in both directions.
          if (const TqdxEnumInfo* e = prop->EnumInfo())
            for (const std::string& n : e->Names()) list->addItem(QString::fromStdString(n));
          editor.Widget = list;
          form->addRow(name, list);
        }
        break;
      // Box i stands for bit i of the set's ordinal, in the enumeration's name order.
      case TqdxPropKind::pkSet: {
        auto* group = new QGroupBox(name, page);
        auto* column = new QVBoxLayout(group);
        if (const TqdxEnumInfo* e = prop->EnumInfo())
          for (const std::string& n : e->Names()) {
            auto* box = new QCheckBox(QString::fromStdString(n), group);
            box->setObjectName(name + "." + QString::fromStdString(n));
            column->addWidget(box);
            editor.SetBoxes.push_back(box);
          }
        editor.Widget = group;
        form->addRow(group);
        break;
      }
      case TqdxPropKind::pkInteger:
      case TqdxPropKind::pkChar: {
        auto* spin = new QSpinBox(page);
        // A char property is limited to 0..0xFFFF; integers take the full int range.
        if (prop->Kind() == TqdxPropKind::pkChar) spin->setRange(0, 0xFFFF);
        else spin->setRange(INT_MIN, INT_MAX);
        editor.Widget = spin;
        form->addRow(name, spin);
        break;
      }
      case TqdxPropKind::pkFloat:
      case TqdxPropKind::pkString:
      case TqdxPropKind::pkWString: {
        auto* edit = new QLineEdit(page);
        // Any property whose name contains "Password", in any case, is masked.
        if (name.contains("Password", Qt::CaseInsensitive)) edit->setEchoMode(QLineEdit::Password);
        editor.Widget = edit;
        form->addRow(name, edit);
        break;
      }
      default:
        // Skipping here also skips setObjectName and the push, so every entry in FEditors has a
        // widget.
        continue;  // lists, sub-objects, references and events have no place here
    }
    editor.Widget->setObjectName(name);
    FEditors.push_back(std::move(editor));
  }
  // Filters with many options (PDF) scroll instead of growing off the screen.
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(page);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  Body()->addWidget(scroll);
  // The minimum height is capped at 480. A page hint of 700 gives 480 with scrolling, and a hint
  // of 200 gives 204.
  const int wanted = page->sizeHint().height() + 4;
  scroll->setMinimumHeight(std::min(wanted, 480));
  scroll->setMinimumWidth(page->sizeHint().width() + 24);
}

void TqdxPropertyExportDialog::ReadFromFilter(TqdxBaseDialogExportFilter& filter) {
  OpenCB->setChecked(filter.OpenAfterExport);
  for (TEditor& e : FEditors) {
    const TqdxPropInfo& p = *e.Prop;
    switch (p.Kind()) {
      case TqdxPropKind::pkEnumeration:
        // Any nonzero ordinal ticks a boolean box; a combo gets the clamped ordinal as its index.
        if (auto* box = qobject_cast<QCheckBox*>(e.Widget)) box->setChecked(p.GetOrd(filter) != 0);
        else static_cast<QComboBox*>(e.Widget)->setCurrentIndex(ClampToInt(p.GetOrd(filter)));
        break;
      case TqdxPropKind::pkSet: {
        const int64_t bits = p.GetOrd(filter);
        // Box i is ticked when bit i is set, so bits 5 tick boxes 0 and 2.
        for (size_t i = 0; i < e.SetBoxes.size(); ++i) e.SetBoxes[i]->setChecked(((bits >> i) & 1) != 0);
        break;
      }
      case TqdxPropKind::pkInteger:
      case TqdxPropKind::pkChar:
        static_cast<QSpinBox*>(e.Widget)->setValue(ClampToInt(p.GetOrd(filter)));
        break;
      case TqdxPropKind::pkFloat:
        static_cast<QLineEdit*>(e.Widget)->setText(FloatText(p.GetFloat(filter)));
        break;
      case TqdxPropKind::pkString:
        static_cast<QLineEdit*>(e.Widget)->setText(QString::fromStdString(p.GetStr(filter)));
        break;
      case TqdxPropKind::pkWString:
        static_cast<QLineEdit*>(e.Widget)->setText(QString::fromStdString(Utf16ToUtf8(p.GetWStr(filter))));
        break;
      default:
        break;
    }
  }
}

void TqdxPropertyExportDialog::WriteToFilter(TqdxBaseDialogExportFilter& filter) {
  if (!OpenCB->isHidden()) filter.OpenAfterExport = OpenCB->isChecked();
  for (TEditor& e : FEditors) {
    const TqdxPropInfo& p = *e.Prop;
    // A value the property refuses leaves it as it was, as the settings
    // file does with such a value.
    try {
      // A value the property refuses throws EqdxPropertyError; this is caught below, and the loop
      // moves on to the next editor.
      switch (p.Kind()) {
        case TqdxPropKind::pkEnumeration:
          if (auto* box = qobject_cast<QCheckBox*>(e.Widget)) p.SetOrd(filter, box->isChecked() ? 1 : 0);
          else if (int i = static_cast<QComboBox*>(e.Widget)->currentIndex(); i >= 0) p.SetOrd(filter, i);
          break;
        case TqdxPropKind::pkSet: {
          // Bits the dialog does not show (none normally) are kept.
          int64_t bits = p.GetOrd(filter);
          for (size_t i = 0; i < e.SetBoxes.size() && i < 63; ++i) {
            const int64_t bit = int64_t{1} << i;
            bits = e.SetBoxes[i]->isChecked() ? (bits | bit) : (bits & ~bit);
          }
          p.SetOrd(filter, bits);
          break;
        }
        case TqdxPropKind::pkInteger:
        case TqdxPropKind::pkChar: {
          const int v = static_cast<QSpinBox*>(e.Widget)->value();
          // An untouched value outside the box's range stays as it was.
          if (v != ClampToInt(p.GetOrd(filter))) p.SetOrd(filter, v);
          break;
        }
        case TqdxPropKind::pkFloat: {
          double v = 0;
          const QString text = static_cast<QLineEdit*>(e.Widget)->text();
          // The text is written only if it differs from the stored value's own text and parses.
          // Unparseable text leaves the value as it was.
          if (text != FloatText(p.GetFloat(filter)) && ParseFloat(text, v)) p.SetFloat(filter, v);
          break;
        }
        case TqdxPropKind::pkString:
          // String properties are written every time, changed or not.
          p.SetStr(filter, static_cast<QLineEdit*>(e.Widget)->text().toStdString());
          break;
        case TqdxPropKind::pkWString:
          p.SetWStr(filter, Utf8ToUtf16(static_cast<QLineEdit*>(e.Widget)->text().toStdString()));
          break;
        default:
          break;
      }
    } catch (const EqdxPropertyError&) {
    }
  }
}

// ---- images ----

std::unique_ptr<TqdxBaseExportDialog> TqdxImageExportDialog::Create(TqdxBaseDialogExportFilter& filter) {
  return std::make_unique<TqdxImageExportDialog>(filter);
}

TqdxImageExportDialog::TqdxImageExportDialog(TqdxBaseDialogExportFilter& filter) : TqdxQtExportDialog(filter) {
  auto* group = new QGroupBox(tr(" Image settings "), this);
  auto* form = new QFormLayout(group);
  edJPEGQuality = new QSpinBox(group);
  edJPEGQuality->setObjectName("JPEGQuality");
  edJPEGQuality->setRange(0, 100);
  form->addRow(tr("JPEG quality"), edJPEGQuality);
  edResolution = new QSpinBox(group);
  edResolution->setObjectName("Resolution");
  // A page is rasterised at this density: below one dot per inch there is
  // no image, far above the printers' densities the bitmap only grows.
  edResolution->setRange(1, 2400);
  form->addRow(tr("Resolution (dpi)"), edResolution);
  cbSeparateFiles = new QCheckBox(tr("Separate files"), group);
  cbSeparateFiles->setObjectName("SeparateFiles");
  form->addRow(cbSeparateFiles);
  cbCropImages = new QCheckBox(tr("Crop pages"), group);
  cbCropImages->setObjectName("CropImages");
  form->addRow(cbCropImages);
  cbMonochrome = new QCheckBox(tr("Monochrome"), group);
  cbMonochrome->setObjectName("Monochrome");
  form->addRow(cbMonochrome);
  Body()->addWidget(group);

  // JPEG quality is editable only for the JPEG filter, and Monochrome is disabled for GIF.
  edJPEGQuality->setEnabled(filter.ClassName() == "TqdxJPEGExport");
  cbMonochrome->setEnabled(filter.ClassName() != "TqdxGIFExport");
  // With an output stream set, separate files cannot apply, so the box is hidden.
  if (filter.Stream != nullptr) cbSeparateFiles->hide();
}

void TqdxImageExportDialog::ReadFromFilter(TqdxBaseDialogExportFilter& filter) {
  OpenCB->setChecked(filter.OpenAfterExport);
  auto* image = dynamic_cast<TqdxCustomImageExport*>(&filter);
  if (image == nullptr) return;
  edJPEGQuality->setValue(image->JPEGQuality);
  edResolution->setValue(image->Resolution);
  FShownQuality = edJPEGQuality->value();
  FShownResolution = edResolution->value();
  // The box shows ticked only when the filter allows it and no stream is set.
  cbSeparateFiles->setChecked(image->SeparateFiles && filter.Stream == nullptr);
  cbCropImages->setChecked(image->CropImages);
  cbMonochrome->setChecked(image->Monochrome && cbMonochrome->isEnabled());
}

void TqdxImageExportDialog::WriteToFilter(TqdxBaseDialogExportFilter& filter) {
  if (!OpenCB->isHidden()) filter.OpenAfterExport = OpenCB->isChecked();
  auto* image = dynamic_cast<TqdxCustomImageExport*>(&filter);
  if (image == nullptr) return;
  // Quality and resolution are written only if changed. A stored resolution of 3000 shows as 2400
  // and survives an untouched OK.
  if (edJPEGQuality->isEnabled() && edJPEGQuality->value() != FShownQuality) image->JPEGQuality = edJPEGQuality->value();
  if (edResolution->value() != FShownResolution) image->Resolution = edResolution->value();
  // With a stream set, SeparateFiles is always written as false.
  image->SeparateFiles = filter.Stream == nullptr && cbSeparateFiles->isChecked();
  image->CropImages = cbCropImages->isChecked();
  // A disabled box, as for GIF, leaves the stored Monochrome value untouched.
  if (cbMonochrome->isEnabled()) image->Monochrome = cbMonochrome->isChecked();
}
