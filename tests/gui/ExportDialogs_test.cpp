// The filters' options dialogs: the generic one built from the published
// properties, the images' own one, and every filter's dialog opened from the
// window.

#include "GuiSupport.h"

#include "document/qdxTypInfo.h"
#include "export/graphic/qdxExportImage.h"
#include "export/qdxExportFilter.h"
#include "export/qdxFilterSettings.h"
#include "export/table/qdxExportCSV.h"
#include "export/pdf/qdxExportPDF.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <climits>

TEST(ExportDialogs, AreFoundByClassNameOnlyWhileTheWindowLayerIsThere) {
  TestApp();
  TqdxCSVExport csv;
  TqdxJPEGExport jpeg;
  EXPECT_EQ(csv.DialogClass(), nullptr);
  qdxRegisterExportDialogs();
  EXPECT_EQ(csv.DialogClass(), &TqdxPropertyExportDialog::Create);
  EXPECT_EQ(jpeg.DialogClass(), &TqdxImageExportDialog::Create);
  qdxUnregisterExportDialogs();
  EXPECT_EQ(jpeg.DialogClass(), nullptr);
}

TEST(ExportDialogs, GenericDialogOffersThePublishedOptions) {
  TestApp();
  TqdxPDFExport pdf;
  TqdxPropertyExportDialog d(pdf);
  d.ReadFromFilter(pdf);
  EXPECT_EQ(d.windowTitle().toStdString(), "Export to " + pdf.GetDescription());
  EXPECT_EQ(d.OpenCB->text(), "Open after export");
  for (std::string_view name : qdxUnsavedFilterProperties) EXPECT_EQ(d.findChild<QWidget*>(QString::fromUtf8(name.data(), name.size())), nullptr) << name;
  // One editor per kind.
  auto* compressed = d.findChild<QCheckBox*>("Compressed");
  ASSERT_NE(compressed, nullptr);
  EXPECT_EQ(compressed->isChecked(), pdf.ClassInfo().FindProperty("Compressed")->GetOrd(pdf) != 0);
  auto* quality = d.findChild<QSpinBox*>("Quality");
  ASSERT_NE(quality, nullptr);
  EXPECT_EQ(quality->value(), 95);
  EXPECT_EQ(quality->minimum(), INT_MIN);
  EXPECT_EQ(quality->maximum(), INT_MAX);
  auto* password = d.findChild<QLineEdit*>("UserPassword");
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(d.findChild<QLineEdit*>("Title")->echoMode(), QLineEdit::Normal);
  auto* flags = d.findChild<QGroupBox*>("ProtectionFlags");
  ASSERT_NE(flags, nullptr);
  EXPECT_FALSE(flags->findChildren<QCheckBox*>().isEmpty());

  // Written back: each kind reaches its property.
  quality->setValue(40);
  d.findChild<QLineEdit*>("Title")->setText(QString::fromUtf8("Zürich"));
  password->setText("secret");
  flags->findChildren<QCheckBox*>().first()->setChecked(false);
  d.OpenCB->setChecked(true);
  d.WriteToFilter(pdf);
  EXPECT_EQ(pdf.ClassInfo().FindProperty("Quality")->GetOrd(pdf), 40);
  EXPECT_EQ(pdf.ClassInfo().FindProperty("Title")->GetWStr(pdf), u"Zürich");
  EXPECT_EQ(pdf.UserPassword, "secret");
  EXPECT_EQ(pdf.ClassInfo().FindProperty("ProtectionFlags")->GetOrd(pdf) & 1, 0);
  EXPECT_TRUE(pdf.OpenAfterExport);
  // Hidden, the box leaves the filter's flag alone.
  d.HideOpenCB();
  d.OpenCB->setChecked(false);
  d.WriteToFilter(pdf);
  EXPECT_TRUE(pdf.OpenAfterExport);
}

TEST(ExportDialogs, ImagesDialogFollowsTheFormat) {
  TestApp();
  TqdxJPEGExport jpeg;
  TqdxGIFExport gif;
  TqdxBMPExport bmp;
  struct {
    TqdxCustomImageExport* Filter;
    bool Quality, Monochrome;
  } cases[] = {{&jpeg, true, true}, {&gif, false, false}, {&bmp, false, true}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.Filter->ClassName());
    TqdxImageExportDialog d(*c.Filter);
    d.ReadFromFilter(*c.Filter);
    EXPECT_EQ(d.windowTitle(), "Export to Images");
    EXPECT_EQ(d.edJPEGQuality->isEnabled(), c.Quality);
    EXPECT_EQ(d.cbMonochrome->isEnabled(), c.Monochrome);
    EXPECT_EQ(d.edResolution->value(), 96);
    EXPECT_TRUE(d.cbSeparateFiles->isChecked());
    d.edResolution->setValue(150);
    d.cbCropImages->setChecked(true);
    d.cbSeparateFiles->setChecked(false);
    d.WriteToFilter(*c.Filter);
    EXPECT_EQ(c.Filter->Resolution, 150);
    EXPECT_TRUE(c.Filter->CropImages);
    EXPECT_FALSE(c.Filter->SeparateFiles);
  }
}

// Every filter's dialog opens from the window with its caption, and OK
// without changes leaves the stored options as they were.
TEST(ExportDialogs, EveryFilterOpensFromTheWindowAndOkChangesNothing) {
  TWindowFixture w;
  TSettingsFrm& f = *w.Form;
  const std::string missing = w.Dir / "missing.qdp";  // the run after the dialog is short
  for (int i = 1; i < f.cbOutputFormat->count(); ++i) {
    f.cbOutputFormat->setCurrentIndex(i);
    TqdxCustomExportFilter& filter = *w.Converter->Filter;
    SCOPED_TRACE(filter.ClassName());
    w.Converter->SaveFilterSettings();
    const std::string before = ReadWholeFile(w.Settings);
    f.edSource->setText(QString::fromStdString(missing));
    f.cbShowExportDialog->setChecked(true);
    std::string caption;
    OnNextModal([&](QWidget* m) {
      caption = m->windowTitle().toStdString();
      static_cast<QDialog*>(m)->accept();
    });
    QTest::mouseClick(f.btnExport, Qt::LeftButton);
    EXPECT_EQ(caption, qdxExportDialogCaption(filter));
    EXPECT_EQ(ReadWholeFile(w.Settings), before);
    EXPECT_NE(f.memoLog->toPlainText().toStdString().find("File " + missing + " not found"), std::string::npos);
  }
  EXPECT_EQ(qdxExportDialogCaption(*qdxFindExportFilter("TqdxCSVExport")), "Export to CSV");
  EXPECT_EQ(qdxExportDialogCaption(*qdxFindExportFilter("TqdxHTMLExport")), "Export to HTML table");
  EXPECT_EQ(qdxExportDialogCaption(*qdxFindExportFilter("TqdxSimpleTextExport")), "Export to Text");
  EXPECT_EQ(qdxExportDialogCaption(*qdxFindExportFilter("TqdxPDFExport")), "Export to PDF file");
}
