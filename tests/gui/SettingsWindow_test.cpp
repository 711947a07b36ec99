// The settings window: its controls, the format list, the modes, the browse
// dialogs and conversions started with its Export button.

#include "GuiSupport.h"

#include "export/qdxExportFilter.h"
#include "export/qdxExportRun.h"
#include "platform/IniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace {

// A stamp is ten characters of date with dots, a space, eight characters of time with colons and a
// space: 20 characters in all, the length Untimed cuts off.
const std::regex LogTimeRe(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d )");

// The log lines without their time stamps; every line must carry one.
std::vector<std::string> Untimed(const std::vector<std::string>& lines) {
  // Every line is checked on its own, so one missing stamp names that line in the failure message
  // and the rest are still checked.
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    EXPECT_TRUE(std::regex_search(l, LogTimeRe)) << l;
    // A line of 20 characters or fewer is kept whole. A longer line is cut at 20 even when the
    // check above failed.
    out.push_back(l.size() > 20 ? l.substr(20) : l);
  }
  return out;
}

// A real left click on the button, as a user gives it. The tests read the log and the output right
// after this returns, so the whole conversion, and any options dialog it opens, runs inside the
// click.
void ClickExport(TWindowFixture& w) { QTest::mouseClick(w.Form->btnExport, Qt::LeftButton); }

}  // namespace

TEST(SettingsWindow, StartsWithTheDesignedControls) {
  TWindowFixture w;
  TSettingsFrm& f = *w.Form;
  // The fixture set this title from ApplicationTitle(), so the check covers that text as the
  // program shows it.
  EXPECT_EQ(f.windowTitle().toStdString(), "Quodex QDP Converter (version 6.2.12)");
  // The window's designed size. The resize check at the end of this test starts from it.
  EXPECT_EQ(f.size(), QSize(597, 421));
  struct {
    QWidget* Widget;
    QRect Geometry;  // width or height 0: not fixed by the design
  } controls[] = {
      {f.lblSource, {13, 20, 0, 0}},       {f.edSource, {117, 17, 339, 0}},  {f.SpeedButton1, {454, 13, 0, 0}},
      {f.lblDestination, {13, 56, 0, 0}},  {f.edDestination, {117, 54, 339, 0}}, {f.SpeedButton2, {454, 49, 0, 0}},
      {f.GroupBox1, {501, 8, 85, 61}},     {f.lblOutputFormat, {13, 91, 0, 0}}, {f.cbOutputFormat, {117, 89, 203, 0}},
      {f.cbShowExportDialog, {326, 92, 0, 0}}, {f.memoLog, {7, 124, 584, 249}}, {f.btnExport, {260, 388, 72, 20}},
  };
  // The position is always compared. A width or height is compared only where the table gives a
  // non-zero value, so sizes that depend on fonts or style are left open.
  for (auto& c : controls) {
    SCOPED_TRACE(c.Widget->objectName().toStdString());
    EXPECT_EQ(c.Widget->pos(), c.Geometry.topLeft());
    if (c.Geometry.width() > 0) {
      EXPECT_EQ(c.Widget->width(), c.Geometry.width());
    }
    if (c.Geometry.height() > 0) {
      EXPECT_EQ(c.Widget->height(), c.Geometry.height());
    }
  }
  EXPECT_EQ(f.lblSource->text(), "Source file");
  EXPECT_EQ(f.lblDestination->text(), "Destination file");
  EXPECT_EQ(f.GroupBox1->title(), "Convert");
  EXPECT_EQ(f.rbFile->text(), "File");
  EXPECT_EQ(f.rbFolder->text(), "Folders");
  EXPECT_TRUE(f.rbFile->isChecked());
  EXPECT_EQ(f.lblOutputFormat->text(), "Output Format");
  EXPECT_EQ(f.cbShowExportDialog->text(), "Show export settings");
  EXPECT_FALSE(f.cbShowExportDialog->isChecked());
  EXPECT_EQ(f.btnExport->text(), "Export");
  EXPECT_TRUE(f.memoLog->isReadOnly());
  EXPECT_TRUE(f.memoLog->toPlainText().isEmpty());
  EXPECT_TRUE(w.Converter->LogToWindow);
  EXPECT_TRUE(w.Converter->SingleFile);

  // The printer entry, then every filter's description in registry order.
  ASSERT_EQ(f.cbOutputFormat->count(), static_cast<int>(ExportFilters().size()) + 1);
  // Entry 0 is the printer entry and has no filter behind it, so each filter description sits one
  // entry further down.
  EXPECT_EQ(f.cbOutputFormat->itemText(0), "Print to Microsoft Print to PDF printer");
  for (size_t i = 0; i < ExportFilters().size(); ++i)
    EXPECT_EQ(f.cbOutputFormat->itemText(static_cast<int>(i) + 1).toStdString(), ExportFilters()[i].Filter->GetDescription());
  // On opening, entry 1 (the first filter) is selected, and the converter already holds its format
  // name without any user action.
  EXPECT_EQ(f.cbOutputFormat->currentIndex(), 1);
  EXPECT_EQ(f.cbOutputFormat->currentText(), "PDF file");
  EXPECT_EQ(w.Converter->FormatName, "PDF");

  // Tab order; the log takes no focus.
  std::vector<QWidget*> order = {f.edSource, f.SpeedButton1, f.edDestination, f.SpeedButton2, f.rbFile,
                                 f.cbOutputFormat, f.cbShowExportDialog, f.btnExport};
  // The walk starts from the source field with focus set there.
  f.edSource->setFocus();
  for (size_t i = 1; i < order.size(); ++i) {
    // From the previous widget, the focus chain is followed past every widget that takes no Tab
    // focus, giving the stop the Tab key would reach.
    QWidget* next = order[i - 1]->nextInFocusChain();
    while (next != nullptr && (next->focusPolicy() & Qt::TabFocus) == 0) next = next->nextInFocusChain();
    // The radio buttons are one stop: the group's checked button.
    if (next == f.rbFolder) next = next->nextInFocusChain();
    while (next != nullptr && (next->focusPolicy() & Qt::TabFocus) == 0) next = next->nextInFocusChain();
    // The streamed name says which widget the Tab stop broke after.
    EXPECT_EQ(next, order[i]) << "after " << order[i - 1]->objectName().toStdString();
  }
  // The log is left out of the expected order and must also refuse focus entirely.
  EXPECT_EQ(f.memoLog->focusPolicy(), Qt::NoFocus);

  // The log grows with the window; the button stays below it.
  f.resize(797, 521);
  // Lets the layout apply the new size before any geometry is read.
  QApplication::processEvents();
  // The window grew by 200 by 100, and so did the log: 584 + 200 = 784 wide, 249 + 100 = 349 high,
  // still at 7,124.
  EXPECT_EQ(f.memoLog->geometry(), QRect(7, 124, 784, 349));
  // The button moved down by the same 100, from 388 to 488. Its left and size are not checked
  // here.
  EXPECT_EQ(f.btnExport->y(), 488);
  // The log's bottom edge is 124 + 349 - 1 = 472, so at least 470 keeps it clear of the button
  // area.
  EXPECT_GE(f.memoLog->geometry().bottom(), 470);
}

TEST(SettingsWindow, EachListEntrySelectsItsOwnFormatRow) {
  // A build with a few filters, gaps in the format table between them: a
  // list index taken as a table row would pick the wrong format (or one
  // without a filter, which falls back to PDF).
  TWindowFixture w([](TQDPConverterEnv& env) {
    // Five filters plus the printer entry make the six list entries checked next.
    OnlyFilters(env, {"TqdxPDFExport", "TqdxRTFExport", "TqdxJPEGExport", "TqdxCSVExport", "TqdxSimpleTextExport"});
  });
  TSettingsFrm& f = *w.Form;
  ASSERT_EQ(f.cbOutputFormat->count(), 6);
  // FormatRows maps each list index to its row in QDPFormats. The converter has to use the mapped
  // row, never the index.
  const std::vector<int>& rows = f.FormatRows();
  ASSERT_EQ(static_cast<int>(rows.size()), f.cbOutputFormat->count());
  int gaps = 0;
  // Each entry is selected in turn. The converter's name, extension and filter must all come from
  // the mapped row.
  for (int i = 0; i < f.cbOutputFormat->count(); ++i) {
    f.cbOutputFormat->setCurrentIndex(i);
    SCOPED_TRACE(f.cbOutputFormat->itemText(i).toStdString());
    const TQDPFormat& row = QDPFormats[rows[i]];
    // Counts entries whose row differs from their index, so the checks are shown to run where
    // index and row disagree.
    if (rows[i] != i) ++gaps;
    EXPECT_EQ(w.Converter->FormatName, row.Name);
    EXPECT_EQ(w.Converter->FormatExt, row.Ext);
    // Entry 0 is the printer entry and carries no filter, so only its name and extension are
    // compared.
    if (i > 0) {
      ASSERT_NE(w.Converter->Filter, nullptr);
      EXPECT_EQ(w.Converter->Filter->ClassName(), row.FilterClass);
      EXPECT_EQ(f.cbOutputFormat->itemText(i).toStdString(), w.Converter->Filter->GetDescription());
    }
  }
  // At least three entries must sit on a different row. Otherwise the loop above could pass with
  // the index used as the row.
  EXPECT_GE(gaps, 3);  // the fixture must keep index and row apart
  // "CSV file" is entry 4 here and row 17 of the table.
  int csv = f.cbOutputFormat->findText("CSV file");
  ASSERT_EQ(csv, 4);
  f.cbOutputFormat->setCurrentIndex(csv);
  EXPECT_EQ(w.Converter->FormatName, "CSV");
  EXPECT_EQ(w.Converter->Filter->ClassName(), "TqdxCSVExport");
}

// The box is checked before the switch, to show that hiding it does not clear it.
TEST(SettingsWindow, ThePrinterEntryHidesTheSettingsBoxButKeepsItsState) {
  TWindowFixture w;
  TSettingsFrm& f = *w.Form;
  f.cbShowExportDialog->setChecked(true);
  f.cbOutputFormat->setCurrentIndex(0);
  // The printer entry maps to the name PDFPRINT with extension pdf.
  EXPECT_EQ(w.Converter->FormatName, "PDFPRINT");
  EXPECT_EQ(w.Converter->FormatExt, "pdf");
  // The box is hidden, not unchecked. Choosing a filter format again shows it with its old state.
  EXPECT_FALSE(f.cbShowExportDialog->isVisible());
  EXPECT_TRUE(f.cbShowExportDialog->isChecked());
  w.ChooseFormat("CSV");
  EXPECT_TRUE(f.cbShowExportDialog->isVisible());
  EXPECT_TRUE(f.cbShowExportDialog->isChecked());
}

TEST(SettingsWindow, SwitchingModesEmptiesBothFieldsAndRenamesThem) {
  TWindowFixture w;
  TSettingsFrm& f = *w.Form;
  struct {
    QRadioButton* Button;
    const char* Source;
    const char* Destination;
  } cases[] = {{f.rbFolder, "Source folder", "Destination folder"}, {f.rbFile, "Source file", "Destination file"}};
  for (auto& c : cases) {
    // Both fields are filled anew before each click, so each switch has text to clear.
    f.edSource->setText("/a/b.qdp");
    f.edDestination->setText("/c/");
    // The click lands 6 pixels from the left, on the radio indicator, which any style makes
    // clickable. Its centre could fall on empty label space.
    QTest::mouseClick(c.Button, Qt::LeftButton, {}, QPoint(6, c.Button->height() / 2));
    EXPECT_TRUE(c.Button->isChecked());
    EXPECT_TRUE(f.edSource->text().isEmpty());
    EXPECT_TRUE(f.edDestination->text().isEmpty());
    EXPECT_EQ(f.lblSource->text(), c.Source);
    EXPECT_EQ(f.lblDestination->text(), c.Destination);
  }
}

TEST(SettingsWindow, BrowseDialogsFillOrEmptyTheirField) {
  TWindowFixture w;
  TSettingsFrm& f = *w.Form;
  struct {
    bool Folder;
    QToolButton* Button;
    QLineEdit* Field;
    const char* DialogName;
  } cases[] = {
      {false, f.SpeedButton1, f.edSource, "OpenQDPDialog"},
      {false, f.SpeedButton2, f.edDestination, "SaveResultDialog"},
      {true, f.SpeedButton1, f.edSource, "FolderDialog"},
      {true, f.SpeedButton2, f.edDestination, "FolderDialog"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.DialogName);
    (c.Folder ? f.rbFolder : f.rbFile)->click();
    // Cancelled: the field is emptied.
    c.Field->setText("/somewhere/else.qdp");
    std::string seen;
    // Armed before the click, because the click blocks in the dialog's own event loop; the timer
    // fires inside that loop.
    OnNextModal([&](QWidget* m) {
      seen = m->objectName().toStdString();
      static_cast<QDialog*>(m)->reject();
    });
    // Returns only once the dialog has closed, so seen and the field can be read right away.
    c.Button->click();
    EXPECT_EQ(seen, c.DialogName);
    // A cancelled dialog empties the field rather than leaving the old text in place.
    EXPECT_TRUE(c.Field->text().isEmpty());
  }

  // Accepted: a folder comes back with its trailing separator; a file with
  // the dialog's default suffix.
  TTempDir d;
  f.rbFolder->click();
  OnNextModal([&](QWidget* m) {
    auto* dialog = static_cast<QFileDialog*>(m);
    // Choosing the folder and accepting returns that folder: the field gets its path with a "/"
    // added.
    dialog->setDirectory(QString::fromStdString(d.Path().string()));
    static_cast<QDialog*>(m)->accept();
  });
  f.SpeedButton1->click();
  EXPECT_EQ(f.edSource->text().toStdString(), d.Path().string() + "/");

  f.rbFile->click();
  OnNextModal([&](QWidget* m) {
    auto* dialog = static_cast<QFileDialog*>(m);
    // In File mode the save dialog is set up for the current format, PDF: default suffix pdf and
    // one name filter.
    EXPECT_EQ(dialog->defaultSuffix(), "pdf");
    EXPECT_EQ(dialog->nameFilters(), QStringList{"Adobe PDF file (*.pdf)"});
    dialog->setDirectory(QString::fromStdString(d.Path().string()));
    // Typed into the name field: selectFile leaves a focused field alone,
    // and accept() would then take the folder as the choice and stay open.
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText("result");
    // The name was typed as "result" with no suffix, so the path below shows the dialog's default
    // suffix added.
    static_cast<QDialog*>(m)->accept();
  });
  f.SpeedButton2->click();
  EXPECT_EQ(f.edDestination->text().toStdString(), d / "result.pdf");
}

TEST(SettingsWindow, ConvertsWithEditedOptionsAndStoresThem) {
  TWindowFixture w;
  TSettingsFrm& f = *w.Form;
  const std::string source = w.Dir / "sample.qdp";
  // The sample is copied into the temporary folder, so the output, written beside the source,
  // lands there too.
  fs::copy_file(SampleReport(), source);
  // Typed key by key, as a user would, so the field's edit signals fire.
  QTest::keyClicks(f.edSource, QString::fromStdString(source));
  f.cbOutputFormat->setCurrentIndex(f.cbOutputFormat->findText("CSV file"));
  // Clicked on the indicator, 6 pixels in, for the same reason as the mode buttons.
  QTest::mouseClick(f.cbShowExportDialog, Qt::LeftButton, {}, QPoint(6, f.cbShowExportDialog->height() / 2));
  ASSERT_TRUE(f.cbShowExportDialog->isChecked());

  std::string caption;
  // Starts true, so a callback that never ran still fails the check after the click.
  bool openShown = true;
  OnNextModal([&](QWidget* m) {
    caption = m->windowTitle().toStdString();
    // The window's options dialog hides the "open after export" box, and that choice is not stored
    // either (see the last settings check).
    openShown = !m->findChild<QCheckBox*>("OpenCB")->isHidden();
    auto* separator = m->findChild<QLineEdit*>("Separator");
    auto* quotes = m->findChild<QCheckBox*>("ForcedQuotes");
    ASSERT_TRUE(separator && quotes);
    separator->setText("|");
    quotes->setChecked(true);
    // The artifacts folder is created on first use.
    if (!std::filesystem::exists(ArtifactsFolder())) std::filesystem::create_directories(ArtifactsFolder());
    const std::string shot = ArtifactsFolder() + "gui-csv-dialog.png";
    // A screenshot that cannot be saved is only left unreported; the test does not fail for it.
    if (m->grab().save(QString::fromStdString(shot))) std::printf("screenshot: %s\n", shot.c_str());
    static_cast<QDialog*>(m)->accept();
  });
  ClickExport(w);
  EXPECT_EQ(caption, "Export to CSV");
  EXPECT_FALSE(openShown);

  // No destination was given, so the output takes the source's name and folder with the format's
  // extension.
  const std::string csv = w.Dir / "sample.csv";
  EXPECT_TRUE(fs::exists(csv));
  // The separator typed into the dialog must reach the file.
  EXPECT_NE(ReadWholeFile(csv).find('|'), std::string::npos);
  std::vector<std::string> log = Untimed(w.LogLines());
  // On failure the whole log is printed, stamps included.
  ASSERT_EQ(log.size(), 3u) << f.memoLog->toPlainText().toStdString();
  EXPECT_EQ(log[0], "Converting START");
  EXPECT_EQ(log[1], source + " converting to " + csv + " => OK");
  EXPECT_EQ(log[2], "Converting END");
  // A successful run shows no message box.
  EXPECT_TRUE(w.Boxes.empty());

  // The dialog's values are stored in a section named after the filter's class.
  TIniFile ini(w.Settings);
  EXPECT_EQ(ini.ReadString("TqdxCSVExport", "Separator", ""), "|");
  EXPECT_EQ(ini.ReadString("TqdxCSVExport", "ForcedQuotes", ""), "1");
  EXPECT_EQ(ini.ReadString("TqdxCSVExport", "UTF8", ""), "0");
  EXPECT_FALSE(ini.ValueExists("TqdxCSVExport", "OpenAfterExport"));
  // The file is read again with Python's configparser, to show a standard INI reader accepts it.
  // optionxform=str keeps key case. It prints the separator, the forced-quotes value, and the
  // sorted set of every other key's value, apart from PageNumbers.
  TShellRun py = RunShell("/usr/bin/python3 -c \"import configparser,sys; c=configparser.RawConfigParser(); "
                          "c.optionxform=str; c.read(sys.argv[1]); s=c['TqdxCSVExport']; "
                          "print(s['Separator'], s['ForcedQuotes'], sorted(set(s[k] for k in s if k not in "
                          "('Separator','PageNumbers'))))\" '" + w.Settings + "'");
  EXPECT_EQ(py.Code, 0) << py.Output;
  // The expected set ['0', '1'] means every other stored value reads as 0 or 1.
  EXPECT_EQ(py.Output, "| 1 ['0', '1']\n");

  const std::string shot = ArtifactsFolder() + "gui-settings-window.png";
  if (f.grab().save(QString::fromStdString(shot))) std::printf("screenshot: %s\n", shot.c_str());
}

TEST(SettingsWindow, CancellingTheOptionsConvertsNothingAndStoresNothing) {
  TWindowFixture w;
  TSettingsFrm& f = *w.Form;
  const std::string source = w.Dir / "sample.qdp";
  fs::copy_file(SampleReport(), source);
  // The settings file as it was before the run, so the reject below can be shown to write nothing.
  const std::string before = ReadWholeFile(w.Settings);
  f.edSource->setText(QString::fromStdString(source));
  w.ChooseFormat("CSV");
  f.cbShowExportDialog->setChecked(true);
  OnNextModal([&](QWidget* m) {
    // The edit is made before rejecting, so a write on Cancel would show up in the file.
    m->findChild<QLineEdit*>("Separator")->setText("#");
    static_cast<QDialog*>(m)->reject();
  });
  ClickExport(w);
  // A fresh log holding only this line shows that neither START nor any file line was written.
  EXPECT_EQ(Untimed(w.LogLines()), std::vector<std::string>{"Converting CANCELLED"});
  EXPECT_FALSE(fs::exists(w.Dir / "sample.csv"));
  EXPECT_EQ(ReadWholeFile(w.Settings), before);
}

TEST(SettingsWindow, FoldersWithoutDestinationConvertBesideTheSourcesAndGoOnAfterABadFile) {
  TWindowFixture w;
  TSettingsFrm& f = *w.Form;
  const std::string in = w.Dir / "in";
  fs::create_directories(in + "/sub");
  // a.qdp and sub/c.qdp are valid reports; sub shows that subfolders are searched too.
  fs::copy_file(SampleReport(), in + "/a.qdp");
  fs::copy_file(SampleReport(), in + "/sub/c.qdp");
  // b.qdp is not a report and must fail on its own line without stopping the run.
  WriteWholeFile(in + "/b.qdp", "this is no prepared report");
  // empty.qdp is empty. The five-line log and the missing CSV show it is skipped with no log line
  // at all.
  WriteWholeFile(in + "/empty.qdp", "");
  f.rbFolder->click();
  f.edSource->setText(QString::fromStdString(in + "/"));
  w.ChooseFormat("CSV");
  ClickExport(w);
  std::vector<std::string> log = Untimed(w.LogLines());
  ASSERT_EQ(log.size(), 5u) << f.memoLog->toPlainText().toStdString();
  EXPECT_EQ(log[0], "Converting START");
  EXPECT_EQ(log[1], in + "/a.qdp converting to " + in + "/a.csv => OK");
  // The error text after "ERROR: " is not fixed, so only the prefix is compared: rfind at position
  // 0 returns 0 only for a prefix.
  EXPECT_EQ(log[2].rfind(in + "/b.qdp converting to " + in + "/b.csv => ERROR: ", 0), 0u) << log[2];
  // The lines must come in this order: a, then b, then the file in sub.
  EXPECT_EQ(log[3], in + "/sub/c.qdp converting to " + in + "/sub/c.csv => OK");
  EXPECT_EQ(log[4], "Converting END");
  EXPECT_TRUE(fs::exists(in + "/a.csv"));
  EXPECT_TRUE(fs::exists(in + "/sub/c.csv"));
  EXPECT_FALSE(fs::exists(in + "/b.csv"));
  EXPECT_FALSE(fs::exists(in + "/empty.csv"));
}

TEST(SettingsWindow, ABlankSourceConvertsNothing) {
  TWindowFixture w;
  TSettingsFrm& f = *w.Form;
  // The working directory holds a report: a blank source must not reach it.
  const fs::path cwd = fs::current_path();
  fs::copy_file(SampleReport(), w.Dir / "here.qdp");
  // Moving into the folder that holds here.qdp means a blank source resolved against the working
  // directory would find a report and convert it.
  fs::current_path(w.Dir.Path());
  // Both modes are tried, and the log is expected to hold one line after each Export, so every run
  // starts from an empty log.
  for (QRadioButton* mode : {f.rbFolder, f.rbFile}) {
    mode->click();
    // Spaces only: the source is blank once trimmed.
    f.edSource->setText("  ");
    w.ChooseFormat("CSV");
    ClickExport(w);
    EXPECT_EQ(Untimed(w.LogLines()), std::vector<std::string>{"No source given"});
  }
  // The old working directory is restored before the final check, so later tests start where they
  // expect.
  fs::current_path(cwd);
  EXPECT_FALSE(fs::exists(w.Dir / "here.csv"));
}

namespace {
// Work a test injects at the first page break of a run. Each test resets it to nullptr after its
// run.
std::function<void()> DuringRun;
// Installed as the between-pages procedure during a run: it runs the injected work first, then
// lets pending events through as the default procedure does.
void TestBetweenPages() {
  if (DuringRun) DuringRun();
  qdxProcessPendingEvents();
}
}  // namespace

TEST(SettingsWindow, ARuningConversionTakesNoSecondRunAndClosesAfterwards) {
  TWindowFixture w;
  TSettingsFrm& f = *w.Form;
  const std::string source = w.Dir / "sample.qdp";
  fs::copy_file(SampleReport(), source);
  f.edSource->setText(QString::fromStdString(source));
  w.ChooseFormat("CSV");
  int calls = 0;
  DuringRun = [&] {
    // Only the first page break acts; later ones pass straight through.
    if (calls++ > 0) return;
    EXPECT_TRUE(f.Running());
    EXPECT_FALSE(f.btnExport->isEnabled());
    // The button is disabled, so this click does nothing. The direct call below checks that the
    // handler itself refuses a second run.
    QTest::mouseClick(f.btnExport, Qt::LeftButton);
    f.btnExportClick();
    // The close request is held back while the run goes on; the window stays visible until the run
    // ends.
    f.close();
    EXPECT_TRUE(f.isVisible());
  };
  qdxSetBetweenPagesProc(&TestBetweenPages);
  ClickExport(w);
  // Removed before the asserts, so a failing check cannot leave the hook in place for later tests.
  qdxSetBetweenPagesProc(nullptr);
  DuringRun = nullptr;
  EXPECT_GT(calls, 0);
  // A single file line shows that neither the click nor the direct call started a second run.
  EXPECT_EQ(Untimed(w.LogLines()), (std::vector<std::string>{"Converting START", source + " converting to " + (w.Dir / "sample.csv") + " => OK", "Converting END"}));
  // The close request took effect when the run ended.
  EXPECT_FALSE(f.isVisible());
  EXPECT_FALSE(f.Running());
}

namespace {
// A click on Export, a click on "Folders" and a typed "x" in the
// destination field, posted as the window system would deliver them.
void PostUserInput(TSettingsFrm& f) {
  // Posts press and release straight to the widget's queue at a point in its own coordinates. The
  // release carries no held buttons, as after a real release.
  auto click = [](QWidget* target, QPoint at) {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
      QCoreApplication::postEvent(target, new QMouseEvent(type, at, target->mapToGlobal(at), Qt::LeftButton,
                                                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                          Qt::NoModifier));
  };
  // Export is clicked at its centre; Folders on its indicator, 6 pixels in.
  click(f.btnExport, f.btnExport->rect().center());
  click(f.rbFolder, QPoint(6, f.rbFolder->height() / 2));
  // The key goes straight to the destination field, bypassing focus.
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
    QCoreApplication::postEvent(f.edDestination, new QKeyEvent(type, Qt::Key_X, Qt::NoModifier, "x"));
}

// The same given to the window itself, as the platform hands it over: the
// clicks find their widgets, the key the field that has the focus.
void SendWindowInput(TSettingsFrm& f) {
  // Input given to the window handle goes through Qt's own delivery: points are mapped into the
  // form's coordinates, and the key reaches the focused widget.
  QWindow* window = f.windowHandle();
  QTest::mouseClick(window, Qt::LeftButton, {}, f.btnExport->mapTo(&f, f.btnExport->rect().center()));
  QTest::mouseClick(window, Qt::LeftButton, {}, f.rbFolder->mapTo(&f, QPoint(6, f.rbFolder->height() / 2)));
  QTest::keyClick(window, Qt::Key_X);
}
}  // namespace

// Input given while a run goes on is dropped, not replayed when it ends:
// neither when it arrives between pages nor when it is still queued as the
// run finishes (a click on Export would start a second run).
TEST(SettingsWindow, InputDuringARunIsDropped) {
  enum class TWhen { BetweenPages, QueuedAtTheEnd, ToTheWindow };
  // One pass per way the input can arrive, each with a fresh window.
  for (TWhen when : {TWhen::BetweenPages, TWhen::QueuedAtTheEnd, TWhen::ToTheWindow}) {
    SCOPED_TRACE(when == TWhen::BetweenPages     ? "between pages"
                 : when == TWhen::QueuedAtTheEnd ? "queued at the end"
                                                 : "to the window");
    TWindowFixture w;
    TSettingsFrm& f = *w.Form;
    const std::string source = w.Dir / "sample.qdp";
    fs::copy_file(SampleReport(), source);
    f.edSource->setText(QString::fromStdString(source));
    w.ChooseFormat("CSV");
    f.activateWindow();
    // The window must be active for the input sent to the window to reach it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    // Focus on the destination field, so the key sent to the window would type into it.
    f.edDestination->setFocus();
    // Counts the converter's file lines: a second run adds its own.
    int fileLines = 0;
    bool posted = false;
    // The converter's own log callback is wrapped and still called, so the window log keeps its
    // lines while each file line is counted.
    w.Converter->OnLog = [&, log = w.Converter->OnLog](const std::string& line) {
      ++fileLines;
      log(line);
      // For QueuedAtTheEnd the input is queued at the first file line, not at a page break.
      if (when == TWhen::QueuedAtTheEnd && !posted) {
        posted = true;
        // Runs inside the window's last look at pending events and posts
        // the input after it: still queued when the run returns.
        QMetaObject::invokeMethod(&f, [&f] { PostUserInput(f); }, Qt::QueuedConnection);
      }
    };
    DuringRun = [&] {
      // Acts once, at the first page break, and only for the two other ways.
      if (when == TWhen::QueuedAtTheEnd || posted) return;
      posted = true;
      if (when == TWhen::BetweenPages) PostUserInput(f);
      else SendWindowInput(f);
    };
    qdxSetBetweenPagesProc(&TestBetweenPages);
    ClickExport(w);
    // The default procedure is put back, so later runs let events through again.
    qdxSetBetweenPagesProc(&qdxProcessPendingEvents);
    DuringRun = nullptr;
    // A few rounds of event processing deliver anything still queued; input replayed after the run
    // would show up here.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    ASSERT_TRUE(posted);
    // One file line means the posted Export click did not start a second run.
    EXPECT_EQ(fileLines, 1);
    // File is still checked and the destination field still empty, so the Folders click and the
    // typed x were both dropped.
    EXPECT_TRUE(f.rbFile->isChecked());
    EXPECT_EQ(f.edSource->text().toStdString(), source);
    EXPECT_TRUE(f.edDestination->text().isEmpty());
    EXPECT_EQ(Untimed(w.LogLines()).back(), "Converting END");
    EXPECT_TRUE(f.btnExport->isEnabled());
    // Once the run is over the window takes input again.
    QTest::keyClicks(f.edDestination, "y");
    EXPECT_EQ(f.edDestination->text(), "y");
    // The callback holds references to this pass's locals, which go away at the end of the loop
    // body.
    w.Converter->OnLog = nullptr;
  }
}

// Failures of a whole folder reach the log as the command line reports
// them: the folder and what went wrong.
TEST(SettingsWindow, FolderFailuresAreLogged) {
  TWindowFixture w;
  TSettingsFrm& f = *w.Form;
  const std::string in = w.Dir / "in/";
  fs::create_directories(in);
  fs::copy_file(SampleReport(), in + "a.qdp");
  // A plain file, so a destination under it can never be created.
  WriteWholeFile(w.Dir / "plain", "a file, no folder");
  const std::string missing = w.Dir / "nowhere/";
  const std::string blocked = w.Dir / "plain/out/";
  struct {
    std::string Source, Destination, Line;
  } cases[] = {
      {missing, "", missing + ": folder not found"},
      {missing, w.Dir / "out/", missing + ": folder not found"},
      {in, blocked, blocked + ": cannot create the destination folder"},
  };
  f.rbFolder->click();
  w.ChooseFormat("CSV");
  for (auto& c : cases) {
    SCOPED_TRACE(c.Source + " -> " + c.Destination);
    f.edSource->setText(QString::fromStdString(c.Source));
    f.edDestination->setText(QString::fromStdString(c.Destination));
    ClickExport(w);
    EXPECT_EQ(Untimed(w.LogLines()), (std::vector<std::string>{"Converting START", c.Line, "Converting END"}));
    // Nothing is made for a folder that is not there.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(w.Dir / "out"));
  }
  // The failed destination means the good report inside in/ was not converted either.
  EXPECT_FALSE(fs::exists(in + "a.csv"));
  // Folder failures go only to the log, never to a message box.
  EXPECT_TRUE(w.Boxes.empty());
}

TEST(SettingsWindow, ASettingsFileThatCannotBeWrittenIsShownInABox) {
  TWindowFixture w;
  TSettingsFrm& f = *w.Form;
  fs::remove(w.Settings);
  // A folder now stands where the settings file should be, so opening it for writing fails.
  fs::create_directory(w.Settings);  // even root cannot write a folder as a file
  f.edSource->setText(QString::fromStdString(SampleReport()));
  w.ChooseFormat("CSV");
  f.cbShowExportDialog->setChecked(true);
  // OK in the options dialog writes the settings, which is where the failure is hit.
  OnNextModal([](QWidget* m) { static_cast<QDialog*>(m)->accept(); });
  ClickExport(w);
  // Exactly one box, naming the settings path.
  ASSERT_EQ(w.Boxes.size(), 1u);
  EXPECT_NE(w.Boxes[0].find("Unable to write to " + w.Settings), std::string::npos) << w.Boxes[0];
  // After the failure the window is idle again and Export can be used.
  EXPECT_FALSE(f.Running());
  EXPECT_TRUE(f.btnExport->isEnabled());
}

TEST(SettingsWindow, F1ShowsTheUsageWindow) {
  TWindowFixture w;
  TSettingsFrm& f = *w.Form;
  std::string title, text;
  QSize size;
  QPoint ok;
  // The callback records what is needed, then clicks OK itself; the asserts run after the key
  // press returns.
  OnNextModal([&](QWidget* m) {
    title = m->windowTitle().toStdString();
    size = m->size();
    text = m->findChild<QLabel*>("lblHelpText")->text().toStdString();
    auto* button = m->findChild<QPushButton*>("btnOK");
    ok = button->pos();
    EXPECT_EQ(button->size(), QSize(75, 25));
    EXPECT_EQ(button->text(), "OK");
    button->click();
  });
  f.activateWindow();
  // F1 on the form opens the usage window modally, so this returns only after OK closed it.
  QTest::keyClick(&f, Qt::Key_F1);
  EXPECT_EQ(title, ApplicationTitle());
  EXPECT_EQ(size, QSize(688, 131));
  EXPECT_EQ(ok, QPoint(307, 96));
  // The text is the same usage text, with lines joined by "\n".
  EXPECT_EQ(text, UsageText("\n"));
  // Escape does not close the main window.
  QTest::keyClick(&f, Qt::Key_Escape);
  EXPECT_TRUE(f.isVisible());
}
