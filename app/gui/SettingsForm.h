#pragma once
// The settings window: the program's face when it starts without arguments.
// The user picks one file or a folder tree, a destination and a format, may
// edit the filter's options and converts; the converter writes the log.

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class TQDPConverter;

class TSettingsFrm : public QDialog {
  Q_OBJECT
public:
  explicit TSettingsFrm(TQDPConverter& converter, QWidget* parent = nullptr);
  ~TSettingsFrm() override;

  // Event handlers and helpers, by their names in the window's design.
  void FormCreate();
  void FormShow();
  void cbOutputFormatChange();
  void rbFileClick();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void btnExportClick();
  // Browse dialogs; an empty text when the user cancels.
  std::string GetQDPFile(const std::string& current);
  std::string GetResultFile(const std::string& current);
  // The chosen folder with a trailing "/".
  std::string GetFolder(const std::string& current);

  // The format-table row of each entry of the format list.
  const std::vector<int>& FormatRows() const { return FRows; }
  bool Running() const { return FRunning; }

  QLabel* lblSource = nullptr;
  QLineEdit* edSource = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QLabel* lblDestination = nullptr;
  QLineEdit* edDestination = nullptr;
  QToolButton* SpeedButton2 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QRadioButton* rbFile = nullptr;
  QRadioButton* rbFolder = nullptr;
  QLabel* lblOutputFormat = nullptr;
  QComboBox* cbOutputFormat = nullptr;
  QCheckBox* cbShowExportDialog = nullptr;
  QPlainTextEdit* memoLog = nullptr;
  QPushButton* btnExport = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void done(int result) override;

private:
  void AddLog(const std::string& line);
  void ShowHelp();
  void Convert();

  TQDPConverter& FConverter;
  std::vector<int> FRows;
  bool FRunning = false;
  bool FCloseRequested = false;
  int FCloseResult = QDialog::Rejected;
};

// Lets the window repaint and take a close request during a run, without
// letting user input in (the export run and the converter call it).
void qdxProcessPendingEvents();
