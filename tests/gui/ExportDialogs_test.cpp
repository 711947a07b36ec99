// The filters' options dialogs: the generic one built from the published
// properties, the images' own one, and every filter's dialog opened from the
// window.

#include "GuiSupport.h"

#include "app/gui/qdxBIFFExportDialog.h"
#include "document/qdxTypInfo.h"
#include "export/biff/qdxExportBIFF.h"
#include "export/graphic/qdxExportImage.h"
#include "export/qdxExportFilter.h"
#include "export/qdxFilterSettings.h"
#include "export/table/qdxExportCSV.h"
#include "export/pdf/qdxExportPDF.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <climits>
#include <cstdio>
#include <filesystem>

TEST(ExportDialogs, AreFoundByClassNameOnlyWhileTheWindowLayerIsThere) {
  TestApp();
  TqdxCSVExport csv;
  TqdxJPEGExport jpeg;
  // Before registration no dialog class is known.
  EXPECT_EQ(csv.DialogClass(), nullptr);
  qdxRegisterExportDialogs();
  // Registration gives table filters the generic property dialog and image filters the images
  // dialog.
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
  // Properties listed as unsaved get no editor; editors are found by property name.
  for (std::string_view name : qdxUnsavedFilterProperties) EXPECT_EQ(d.findChild<QWidget*>(QString::fromUtf8(name.data(), name.size())), nullptr) << name;
  // One editor per kind.
  auto* compressed = d.findChild<QCheckBox*>("Compressed");
  ASSERT_NE(compressed, nullptr);
  // The checkbox mirrors whether the property's ordinal is non-zero.
  EXPECT_EQ(compressed->isChecked(), pdf.ClassInfo().FindProperty("Compressed")->GetOrd(pdf) != 0);
  auto* quality = d.findChild<QSpinBox*>("Quality");
  ASSERT_NE(quality, nullptr);
  // Quality starts at 95, and the integer box spans the full int range.
  EXPECT_EQ(quality->value(), 95);
  EXPECT_EQ(quality->minimum(), INT_MIN);
  EXPECT_EQ(quality->maximum(), INT_MAX);
  auto* password = d.findChild<QLineEdit*>("UserPassword");
  ASSERT_NE(password, nullptr);
  // The password property is masked, while an ordinary string like Title is not.
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(d.findChild<QLineEdit*>("Title")->echoMode(), QLineEdit::Normal);
  auto* flags = d.findChild<QGroupBox*>("ProtectionFlags");
  ASSERT_NE(flags, nullptr);
  // A set property is shown as a group of checkboxes.
  EXPECT_FALSE(flags->findChildren<QCheckBox*>().isEmpty());

  // Written back: each kind reaches its property.
  quality->setValue(40);
  // A non-ASCII title must survive the UTF-8 to wide-string trip.
  d.findChild<QLineEdit*>("Title")->setText(QString::fromUtf8("Zürich"));
  password->setText("secret");
  flags->findChildren<QCheckBox*>().first()->setChecked(false);
  d.OpenCB->setChecked(true);
  d.WriteToFilter(pdf);
  EXPECT_EQ(pdf.ClassInfo().FindProperty("Quality")->GetOrd(pdf), 40);
  EXPECT_EQ(pdf.ClassInfo().FindProperty("Title")->GetWStr(pdf), u"Zürich");
  EXPECT_EQ(pdf.UserPassword, "secret");
  // The test expects the first checkbox of the set to map to bit 0.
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
    // Defaults: 96 dpi and separate files.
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

// OK keeps stored values the number boxes cannot show (they show them
// clamped); an edited box is written.
TEST(ExportDialogs, ImagesDialogKeepsStoredValuesItCannotShow) {
  TestApp();
  struct {
    int Resolution, Quality;
    int ShownResolution, ShownQuality;
  } cases[] = {{0, 90, 1, 90}, {5000, 100, 2400, 100}, {72, 250, 72, 100}, {300, -5, 300, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Resolution) + " dpi, quality " + std::to_string(c.Quality));
    TqdxJPEGExport jpeg;
    jpeg.Resolution = c.Resolution;
    jpeg.JPEGQuality = c.Quality;
    TqdxImageExportDialog d(jpeg);
    d.ReadFromFilter(jpeg);
    EXPECT_EQ(d.edResolution->value(), c.ShownResolution);
    EXPECT_EQ(d.edJPEGQuality->value(), c.ShownQuality);
    // Written without edits, the stored out-of-range values survive.
    d.WriteToFilter(jpeg);
    EXPECT_EQ(jpeg.Resolution, c.Resolution);
    EXPECT_EQ(jpeg.JPEGQuality, c.Quality);
    // Picks a value that differs from the shown one, so the box counts as edited and its value is
    // written.
    d.edResolution->setValue(c.ShownResolution == 150 ? 151 : 150);
    d.edJPEGQuality->setValue(c.ShownQuality == 50 ? 51 : 50);
    d.WriteToFilter(jpeg);
    EXPECT_EQ(jpeg.Resolution, d.edResolution->value());
    EXPECT_EQ(jpeg.JPEGQuality, d.edJPEGQuality->value());
  }
}

// The same from the window, over values held by the filter and stored in
// the settings file.
TEST(ExportDialogs, ImagesDialogFromTheWindowLeavesStoredValuesAlone) {
  struct {
    int Resolution, Quality;
  } cases[] = {{0, 90}, {9600, 150}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Resolution) + " dpi, quality " + std::to_string(c.Quality));
    TWindowFixture w;
    TSettingsFrm& f = *w.Form;
    w.ChooseFormat("JPG");
    // A filter other than JPEG would throw bad_cast here.
    auto& jpeg = dynamic_cast<TqdxJPEGExport&>(*w.Converter->Filter);
    jpeg.Resolution = c.Resolution;
    jpeg.JPEGQuality = c.Quality;
    // Saving first makes the file the baseline that OK must not change.
    w.Converter->SaveFilterSettings();
    const std::string before = ReadWholeFile(w.Settings);
    ASSERT_NE(before.find("JPEGQuality=" + std::to_string(c.Quality)), std::string::npos);
    // The source does not exist, so the export stops soon after the dialog closes.
    f.edSource->setText(QString::fromStdString(w.Dir / "missing.qdp"));
    f.cbShowExportDialog->setChecked(true);
    bool opened = false;
    OnNextModal([&](QWidget* m) {
      opened = dynamic_cast<TqdxImageExportDialog*>(m) != nullptr;
      static_cast<QDialog*>(m)->accept();
    });
    QTest::mouseClick(f.btnExport, Qt::LeftButton);
    EXPECT_TRUE(opened);
    // The file must be byte-for-byte unchanged.
    EXPECT_EQ(ReadWholeFile(w.Settings), before);
    // The file keeps no resolution: the filter holds it for the session.
    EXPECT_EQ(jpeg.Resolution, c.Resolution);
    EXPECT_EQ(jpeg.JPEGQuality, c.Quality);
  }
}

// Every filter's dialog opens from the window with its caption, and OK
// without changes leaves the stored options as they were.
TEST(ExportDialogs, EveryFilterOpensFromTheWindowAndOkChangesNothing) {
  TWindowFixture w;
  TSettingsFrm& f = *w.Form;
  const std::string missing = w.Dir / "missing.qdp";  // the run after the dialog is short
  // The loop goes from index 1 to the last format.
  for (int i = 1; i < f.cbOutputFormat->count(); ++i) {
    f.cbOutputFormat->setCurrentIndex(i);
    // The filter is read after the format change, so it belongs to the chosen format.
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
    // The log line shows the export went on past the dialog.
    EXPECT_NE(f.memoLog->toPlainText().toStdString().find("File " + missing + " not found"), std::string::npos);
  }
  // Captions also follow each filter's description.
  EXPECT_EQ(qdxExportDialogCaption(*qdxFindExportFilter("TqdxCSVExport")), "Export to CSV");
  EXPECT_EQ(qdxExportDialogCaption(*qdxFindExportFilter("TqdxHTMLExport")), "Export to HTML table");
  EXPECT_EQ(qdxExportDialogCaption(*qdxFindExportFilter("TqdxSimpleTextExport")), "Export to Text");
  EXPECT_EQ(qdxExportDialogCaption(*qdxFindExportFilter("TqdxPDFExport")), "Export to PDF file");
}

TEST(ExportDialogs, BIFFDialogChoosesTheLayoutAndTheQuality) {
  TestApp();
  qdxRegisterExportDialogs();
  TqdxBIFFExport biff;
  // After registration, BIFF gets its own dialog rather than the generic one.
  EXPECT_EQ(biff.DialogClass(), &TqdxBIFFExportDialog::Create);
  qdxUnregisterExportDialogs();
  {
    TqdxBIFFExportDialog d(biff);
    d.ReadFromFilter(biff);
    EXPECT_EQ(d.windowTitle(), "Export to Excel 97/2000/XP");
    // Defaults: the report's layout and 50 rows per chunk.
    EXPECT_TRUE(d.rbLikeReport->isChecked());
    EXPECT_EQ(d.rbChunks->text(), "Chunks. Each chunk has (rows):");
    EXPECT_EQ(d.edChunkSize->text(), "50");
    EXPECT_FALSE(d.cbPrecise->isChecked());  // the default tolerance, 10
    EXPECT_EQ(d.edPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d.edConfirmPassword->echoMode(), QLineEdit::Password);
  }
  struct {
    const char* Name;
    QRadioButton* TqdxBIFFExportDialog::*Layout;
    const char* ChunkText;
    bool Precise;
    bool SingleSheet;
    int ChunkSize;
    double Inaccuracy;
  } cases[] = {
      {"one sheet", &TqdxBIFFExportDialog::rbSingleSheet, "50", false, true, 0, 10.0},
      {"chunks as preset", &TqdxBIFFExportDialog::rbChunks, "50", true, false, 50, 2.0},
      {"chunks of 7", &TqdxBIFFExportDialog::rbChunks, "7", false, false, 7, 10.0},
      {"chunks, no number", &TqdxBIFFExportDialog::rbChunks, "", false, false, 0, 10.0},
      {"like the report", &TqdxBIFFExportDialog::rbLikeReport, "30", true, false, 0, 2.0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TqdxBIFFExport f(nullptr, true);
    // Start from another layout than the one chosen.
    if (c.Layout == &TqdxBIFFExportDialog::rbLikeReport) f.SetChunkSize(12);
    // The tolerance starts opposite to the switch, so it must change: Precise true starts at 10.0
    // and expects 2.0.
    f.Inaccuracy = c.Precise ? 10.0 : 2.0;
    TqdxBIFFExportDialog d(f);
    d.ReadFromFilter(f);
    (d.*c.Layout)->setChecked(true);
    d.edChunkSize->setText(c.ChunkText);
    d.cbPrecise->setChecked(c.Precise);
    // The first property box is the title.
    d.edProperties[0]->setText(QString::fromUtf8("Übersicht"));
    d.WriteToFilter(f);
    EXPECT_EQ(f.SingleSheet, c.SingleSheet);
    EXPECT_EQ(f.GetChunkSize(), c.ChunkSize);
    EXPECT_EQ(f.Inaccuracy, c.Inaccuracy);
    EXPECT_EQ(f.Title, "Übersicht");
  }
}

// Two password entries that differ are refused with a message and change
// nothing; the same entry twice is taken.
TEST(ExportDialogs, BIFFDialogRefusesMismatchedPasswords) {
  TestApp();
  std::vector<std::string> boxes;
  // The sink records every message box as "caption: text".
  TScopedMessageBoxSink sink([&](const std::string& text, const std::string& caption, TMessageKind) {
    boxes.push_back(caption + ": " + text);
  });
  TqdxBIFFExport biff(nullptr, true);
  biff.SetPassword(u"old");
  TqdxBIFFExportDialog d(biff);
  d.ReadFromFilter(biff);
  bool stayedOpen = false;
  // The handler types differing entries and presses OK. The dialog stays visible with the
  // confirmation cleared, and then a matching entry is accepted.
  OnNextModal([&](QWidget* m) {
    auto* dialog = static_cast<TqdxBIFFExportDialog*>(m);
    dialog->edPassword->setText("secret");
    dialog->edConfirmPassword->setText("secreT");
    QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    ok->click();
    stayedOpen = dialog->isVisible();
    EXPECT_TRUE(dialog->edConfirmPassword->text().isEmpty());
    // Written now, the differing entries would change nothing either.
    dialog->edConfirmPassword->setText("other");
    dialog->WriteToFilter(biff);
    EXPECT_EQ(biff.GetPassword(), u"old");
    dialog->edConfirmPassword->setText("secret");
    ok->click();
  });
  // The dialog ends with OK only after the matching entry.
  ASSERT_EQ(d.ShowModal(), qdxModalOk);
  EXPECT_TRUE(stayedOpen);
  // Exactly one message, from the mismatch.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Export to Excel 97/2000/XP: Password confirmation does not match the password. Type the password again.");
  d.WriteToFilter(biff);
  EXPECT_EQ(biff.GetPassword(), u"secret");
}

// From the window, over values the controls show differently (a tolerance
// between the two the switch sets, a chunk size, no grid): OK leaves the
// settings file and the filter as they were.
TEST(ExportDialogs, BIFFDialogOpensFromTheWindowAndKeepsStoredValues) {
  TWindowFixture w;
  TSettingsFrm& f = *w.Form;
  w.ChooseFormat("BIFF8");
  auto& biff = dynamic_cast<TqdxBIFFExport&>(*w.Converter->Filter);
  // These values sit between what the controls show: 5.5 lies between 2 and 10, so the box reads
  // unchecked, and a chunk size of 30 selects chunks.
  biff.Inaccuracy = 5.5;
  biff.SetChunkSize(30);
  biff.GridLines = false;
  biff.Title = "Stored";
  w.Converter->SaveFilterSettings();
  const std::string before = ReadWholeFile(w.Settings);
  f.edSource->setText(QString::fromStdString(w.Dir / "missing.qdp"));
  f.cbShowExportDialog->setChecked(true);
  std::string caption, chunk;
  bool chunks = false, precise = true, grid = true;
  OnNextModal([&](QWidget* m) {
    caption = m->windowTitle().toStdString();
    auto* d = dynamic_cast<TqdxBIFFExportDialog*>(m);
    ASSERT_NE(d, nullptr);
    chunks = d->rbChunks->isChecked();
    chunk = d->edChunkSize->text().toStdString();
    precise = d->cbPrecise->isChecked();
    grid = d->cbGridLines->isChecked();
    // The screenshot goes to the artifacts folder and is announced only when saving succeeds.
    if (!std::filesystem::exists(ArtifactsFolder())) std::filesystem::create_directories(ArtifactsFolder());
    const std::string shot = ArtifactsFolder() + "gui-biff-dialog.png";
    if (m->grab().save(QString::fromStdString(shot))) std::printf("screenshot: %s\n", shot.c_str());
    d->accept();
  });
  QTest::mouseClick(f.btnExport, Qt::LeftButton);
  EXPECT_EQ(caption, "Export to Excel 97/2000/XP");
  EXPECT_TRUE(chunks);
  EXPECT_EQ(chunk, "30");
  EXPECT_FALSE(precise);
  EXPECT_FALSE(grid);
  // The chunk size is in the file, so an unchanged file proves OK did not rewrite it.
  EXPECT_NE(before.find("ChunkSize=30"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(w.Settings), before);
  // The file keeps no floating-point option: the filter still holds it.
  EXPECT_EQ(biff.Inaccuracy, 5.5);
}
