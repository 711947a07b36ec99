#include "app/gui/SettingsForm.h"

#include "app/gui/HelpForm.h"
#include "app/gui/qdxRunInputGuard.h"
#include "app/qdxFormats.h"
#include "app/qdxProgram.h"
#include "app/qdxQDPConverter.h"
#include "export/qdxExportBaseDialog.h"
#include "export/qdxExportFilter.h"
#include "export/qdxExportRun.h"
#include "platform/FileUtils.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

#include <ctime>

namespace {

const int DesignWidth = 597;
const int DesignHeight = 421;

std::string LogTime() {
  std::time_t t = std::time(nullptr);
  std::tm tm {};
  localtime_r(&t, &tm);
  return FormatLogTime(tm);
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void qdxProcessPendingEvents() {
  // While a run guards its window, input is taken and swallowed at once;
  // held back instead, it would be replayed when the run ends.
  QCoreApplication::processEvents(TqdxRunInputGuard::Active() ? QEventLoop::AllEvents
                                                              : QEventLoop::ExcludeUserInputEvents);
}

TSettingsFrm::TSettingsFrm(TQDPConverter& converter, QWidget* parent) : QDialog(parent), FConverter(converter) {
  setObjectName("SettingsFrm");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  resize(DesignWidth, DesignHeight);
  setMinimumSize(DesignWidth, DesignHeight);

  auto label = [this](const char* name, int x, int y) {
    auto* l = new QLabel(this);
    l->setObjectName(name);
    l->move(x, y);
    return l;
  };
  auto edit = [this](const char* name, int x, int y) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setGeometry(x, y, 339, 21);
    return e;
  };
  auto browse = [this](const char* name, int x, int y) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setGeometry(x, y, 23, 22);
    b->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    b->setToolTip(tr("Browse"));
    return b;
  };
  lblSource = label("lblSource", 13, 20);
  edSource = edit("edSource", 117, 17);
  SpeedButton1 = browse("SpeedButton1", 454, 13);
  lblDestination = label("lblDestination", 13, 56);
  edDestination = edit("edDestination", 117, 54);
  SpeedButton2 = browse("SpeedButton2", 454, 49);
  // The labels name their fields for the keyboard too.
  lblSource->setBuddy(edSource);
  lblDestination->setBuddy(edDestination);

  GroupBox1 = new QGroupBox(tr("Convert"), this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(501, 8, 85, 61);
  rbFile = new QRadioButton(tr("File"), GroupBox1);
  rbFile->setObjectName("rbFile");
  rbFile->setGeometry(8, 18, 72, 17);
  rbFolder = new QRadioButton(tr("Folders"), GroupBox1);
  rbFolder->setObjectName("rbFolder");
  rbFolder->setGeometry(8, 38, 72, 17);

  lblOutputFormat = label("lblOutputFormat", 13, 91);
  lblOutputFormat->setText(tr("Output Format"));
  lblOutputFormat->adjustSize();
  cbOutputFormat = new QComboBox(this);
  cbOutputFormat->setObjectName("cbOutputFormat");
  cbOutputFormat->setGeometry(117, 89, 203, 21);
  lblOutputFormat->setBuddy(cbOutputFormat);
  cbShowExportDialog = new QCheckBox(tr("Show export settings"), this);
  cbShowExportDialog->setObjectName("cbShowExportDialog");
  cbShowExportDialog->move(326, 92);
  cbShowExportDialog->adjustSize();

  memoLog = new QPlainTextEdit(this);
  memoLog->setObjectName("memoLog");
  memoLog->setReadOnly(true);
  memoLog->setFocusPolicy(Qt::NoFocus);
  memoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  memoLog->setGeometry(7, 124, 584, 249);

  btnExport = new QPushButton(tr("Export"), this);
  btnExport->setObjectName("btnExport");
  btnExport->setGeometry(260, 388, 72, 20);
  // Return in a field must not start a conversion by surprise.
  btnExport->setAutoDefault(false);

  setTabOrder(edSource, SpeedButton1);
  setTabOrder(SpeedButton1, edDestination);
  setTabOrder(edDestination, SpeedButton2);
  setTabOrder(SpeedButton2, rbFile);
  setTabOrder(rbFile, rbFolder);
  setTabOrder(rbFolder, cbOutputFormat);
  setTabOrder(cbOutputFormat, cbShowExportDialog);
  setTabOrder(cbShowExportDialog, btnExport);

  connect(cbOutputFormat, &QComboBox::currentIndexChanged, this, [this] { cbOutputFormatChange(); });
  connect(rbFile, &QRadioButton::clicked, this, [this] { rbFileClick(); });
  connect(rbFolder, &QRadioButton::clicked, this, [this] { rbFileClick(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
  connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });

  // Progress reaches the screen between pages and after every log line.
  FConverter.OnLog = [this](const std::string& line) { AddLog(line); };
  // A file's failure has its own log line already; a folder's (a missing
  // source folder, a destination folder that cannot be made) has none and is
  // logged here as the command line reports it.
  FConverter.OnError = [this](const std::string& file, const std::string& message) {
    if (file == FConverter.SourceFile) return;
    AddLog(LogTime() + " " + file + ": " + message);
  };
  qdxSetBetweenPagesProc(&qdxProcessPendingEvents);

  FormCreate();
}

TSettingsFrm::~TSettingsFrm() {
  qdxSetBetweenPagesProc(nullptr);
  FConverter.OnLog = nullptr;
  FConverter.OnError = nullptr;
  FConverter.LogToWindow = false;
}

void TSettingsFrm::FormCreate() {
  rbFile->setChecked(true);
  lblSource->setText(tr("Source file"));
  lblDestination->setText(tr("Destination file"));
  lblSource->adjustSize();
  lblDestination->adjustSize();

  // Each entry remembers its format-table row by the filter's class name:
  // the list holds only the filters of this build, so its index is not a row.
  const QSignalBlocker block(cbOutputFormat);
  cbOutputFormat->clear();
  FRows.clear();
  bool first = true;
  for (const TqdxExportFilterItem& item : ExportFilters()) {
    if (item.Filter == nullptr) continue;
    int row = -1;
    for (size_t r = 1; r < QDPFormats.size(); ++r)
      if (QDPFormats[r].FilterClass == item.Filter->ClassName()) row = static_cast<int>(r);
    if (row < 0) continue;  // a filter without a format name cannot be selected
    if (first) {
      cbOutputFormat->addItem(tr("Print to Microsoft Print to PDF printer"));
      FRows.push_back(0);
      first = false;
    }
    cbOutputFormat->addItem(Q(item.Filter->GetDescription()));
    FRows.push_back(row);
  }
  if (cbOutputFormat->count() > 1) cbOutputFormat->setCurrentIndex(1);
}

void TSettingsFrm::FormShow() {
  FConverter.SelectFormat("PDF");
  FConverter.SingleFile = true;
  cbShowExportDialog->setChecked(false);
  FConverter.LogToWindow = true;
}

void TSettingsFrm::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    if (QScreen* s = screen()) move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    FormShow();
  }
  QDialog::showEvent(event);
}

void TSettingsFrm::resizeEvent(QResizeEvent* event) {
  // The log takes what the window gains; the button stays under it, centred.
  const int w = width(), h = height();
  memoLog->setGeometry(7, 124, w - 7 - (DesignWidth - 7 - 584), h - 124 - (DesignHeight - 124 - 249));
  btnExport->move(260 + (w - DesignWidth) / 2, 388 + (h - DesignHeight));
  QDialog::resizeEvent(event);
}

void TSettingsFrm::cbOutputFormatChange() {
  const int index = cbOutputFormat->currentIndex();
  if (index < 0 || index >= static_cast<int>(FRows.size())) return;
  const int row = FRows[index];
  FConverter.SelectFormat(std::string(QDPFormats[row].Name));
  // The printer has no export settings; the box keeps its state meanwhile.
  cbShowExportDialog->setVisible(row != 0);
}

void TSettingsFrm::rbFileClick() {
  edSource->clear();
  edDestination->clear();
  if (rbFile->isChecked()) {
    lblSource->setText(tr("Source file"));
    lblDestination->setText(tr("Destination file"));
  } else {
    lblSource->setText(tr("Source folder"));
    lblDestination->setText(tr("Destination folder"));
  }
  lblSource->adjustSize();
  lblDestination->adjustSize();
}

void TSettingsFrm::SpeedButton1Click() {
  const std::string current = edSource->text().toStdString();
  edSource->setText(Q(rbFolder->isChecked() ? GetFolder(current) : GetQDPFile(current)));
}

void TSettingsFrm::SpeedButton2Click() {
  const std::string current = edDestination->text().toStdString();
  edDestination->setText(Q(rbFolder->isChecked() ? GetFolder(current) : GetResultFile(current)));
}

std::string TSettingsFrm::GetQDPFile(const std::string& current) {
  QFileDialog dialog(this);
  dialog.setObjectName("OpenQDPDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(tr("Prepared report (*.qdp)"));
  dialog.setDefaultSuffix("qdp");
  if (!current.empty()) dialog.selectFile(Q(current));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first().toStdString();
}

std::string TSettingsFrm::GetResultFile(const std::string& current) {
  QFileDialog dialog(this);
  dialog.setObjectName("SaveResultDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(tr("Adobe PDF file (*.pdf)"));
  dialog.setDefaultSuffix("pdf");
  if (!current.empty()) dialog.selectFile(Q(current));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first().toStdString();
}

std::string TSettingsFrm::GetFolder(const std::string& current) {
  QFileDialog dialog(this);
  dialog.setObjectName("FolderDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (!current.empty()) dialog.setDirectory(Q(current));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  std::string folder = dialog.selectedFiles().first().toStdString();
  return folder.empty() ? folder : IncludeTrailingPathDelimiter(folder);
}

void TSettingsFrm::btnExportClick() {
  // One run at a time: events are processed between pages, and a second
  // click must not start a run inside the running one.
  if (FRunning) return;
  FRunning = true;
  btnExport->setEnabled(false);
  {
    TqdxRunInputGuard guard(this);
    // Shown here: nothing may unwind through the event loop.
    try {
      Convert();
    } catch (const std::exception& e) {
      ShowMessageBox(e.what(), "Error", TMessageKind::mkError);
    } catch (...) {
      ShowMessageBox("The conversion stopped on an unknown error", "Error", TMessageKind::mkError);
    }
    // What the user did during the run is dropped before Export comes back.
    guard.Flush();
  }
  FRunning = false;
  btnExport->setEnabled(true);
  if (FCloseRequested) {
    FCloseRequested = false;
    done(FCloseResult);
  }
}

void TSettingsFrm::Convert() {
  const bool single = rbFile->isChecked();
  const std::string source = edSource->text().toStdString();
  const std::string dest = edDestination->text().toStdString();
  if (single) {
    FConverter.SourceFile = source;
    FConverter.DestFile = dest;
  } else {
    // Left from an earlier single-file run it could be taken for a file of
    // this run when the folder fails.
    FConverter.SourceFile.clear();
    FConverter.SourceFolder = source;
    FConverter.DestFolder = Trim(dest).empty() ? source : dest;
  }
  FConverter.SingleFile = single;
  memoLog->clear();
  // A blank source would expand to the working directory and, in folder
  // mode, convert its whole tree.
  if (Trim(source).empty()) {
    AddLog(LogTime() + " No source given");
    return;
  }
  FConverter.LoadFilterSettings();

  const int index = cbOutputFormat->currentIndex();
  const bool filterRow = index >= 0 && index < static_cast<int>(FRows.size()) && FRows[index] != 0;
  if (cbShowExportDialog->isChecked() && filterRow && FConverter.Filter != nullptr) {
    auto* filter = dynamic_cast<TqdxBaseDialogExportFilter*>(FConverter.Filter);
    if (TqdxExportDialogClass dialogClass = filter ? filter->DialogClass() : nullptr) {
      std::unique_ptr<TqdxBaseExportDialog> dialog = dialogClass(*filter);
      dialog->ReadFromFilter(*filter);
      dialog->HideOpenCB();
      if (dialog->ShowModal() != qdxModalOk) {
        AddLog(LogTime() + " Converting CANCELLED");
        return;
      }
      dialog->WriteToFilter(*filter);
      dialog.reset();
      FConverter.SaveFilterSettings();
      filter->SetShowDialog(false);
    }
  }

  AddLog(LogTime() + " Converting START");
  try {
    // A missing source folder is refused before anything is made: with a
    // blank destination the converter would create it as the destination
    // and report an empty run, and a given destination would be created
    // for nothing.
    if (!single && !DirectoryExists(source))
      AddLog(LogTime() + " " + source + ": folder not found");
    else
      FConverter.Run();
  } catch (const std::exception& e) {
    AddLog(LogTime() + " ERROR: " + e.what());
    ShowMessageBox(e.what(), "Error", TMessageKind::mkError);
  }
  AddLog(LogTime() + " Converting END");
}

void TSettingsFrm::AddLog(const std::string& line) {
  std::string text = line;
  // Error texts end with the line break of their list; the log adds its own.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  memoLog->appendPlainText(Q(text).replace("\r\n", "\n"));
  qdxProcessPendingEvents();
}

void TSettingsFrm::ShowHelp() {
  THelpFrm help(this);
  help.setWindowTitle(windowTitle());
  help.lblHelpText->setText(Q(UsageText("\n")));
  help.lblHelpText->adjustSize();
  help.exec();
}

void TSettingsFrm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    ShowHelp();
    return;
  }
  // The main window is no message box: Escape does not close it.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

void TSettingsFrm::closeEvent(QCloseEvent* event) {
  if (FRunning) {
    // The converter is busy under this window: close when the run ends.
    FCloseRequested = true;
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TSettingsFrm::done(int result) {
  if (FRunning) {
    FCloseRequested = true;
    FCloseResult = result;
    return;
  }
  QDialog::done(result);
}
