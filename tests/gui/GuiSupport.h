#pragma once
// Helpers of the window tests: one QApplication for the program (offscreen
// unless the caller chose a platform), a window over a converter whose
// settings live in a temporary folder, and modal dialogs driven by a timer.

#include "tests/TestSupport.h"
#include "app/gui/SettingsForm.h"
#include "app/gui/qdxExportDialogs.h"
#include "app/qdxConverterFactory.h"
#include "app/qdxProgram.h"
#include "app/qdxQDPConverter.h"
#include "export/qdxExportFilter.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "test_gui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Runs action on the next modal dialog once it is up; fails the test when
// none comes. Several calls queue up one after the other.
inline void OnNextModal(std::function<void(QWidget*)> action, QWidget* notThis = nullptr) {
  auto* timer = new QTimer();
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, action, notThis] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != notThis && modal->isVisible()) {
      timer->stop();
      timer->deleteLater();
      action(modal);
      return;
    }
    if (++*tries > 1500) {  // 30 s: a loaded machine is slow to show a dialog
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal dialog appeared";
    }
  });
  timer->start(20);
}

// The settings window over a converter of this build, as the program opens
// it; message boxes are recorded instead of shown.
struct TWindowFixture {
  TTempDir Dir;
  std::string Settings;
  std::unique_ptr<TQDPConverter> Converter;
  std::unique_ptr<TSettingsFrm> Form;
  std::vector<std::string> Boxes;
  std::unique_ptr<TScopedMessageBoxSink> Sink;

  // adjust may change the converter's environment before it is built (a
  // build with fewer filters, say).
  explicit TWindowFixture(const std::function<void(TQDPConverterEnv&)>& adjust = {}) {
    TestApp();
    Settings = Dir / "settings.ini";
    TQDPConverterEnv env = DefaultConverterEnv();
    env.SettingsFile = Settings;
    if (adjust) adjust(env);
    Converter = std::make_unique<TQDPConverter>(std::move(env));
    Sink = std::make_unique<TScopedMessageBoxSink>(
        [this](const std::string& text, const std::string& caption, TMessageKind) { Boxes.push_back(caption + ": " + text); });
    qdxRegisterExportDialogs();
    Form = std::make_unique<TSettingsFrm>(*Converter);
    Form->setWindowTitle(QString::fromStdString(ApplicationTitle()));
    Form->show();
    QApplication::processEvents();
  }
  ~TWindowFixture() {
    Form.reset();
    qdxUnregisterExportDialogs();
    Sink.reset();
    Converter.reset();
  }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    for (const QString& l : Form->memoLog->toPlainText().split('\n', Qt::SkipEmptyParts)) lines.push_back(l.toStdString());
    return lines;
  }
  // Selects the list entry of a format-table format name.
  void ChooseFormat(const std::string& name);
};

// A build holding only the filters of the given class names: the others are
// created and dropped again, which takes them off the registry.
inline void OnlyFilters(TQDPConverterEnv& env, std::vector<std::string> classes) {
  env.CreateFilters = [create = env.CreateFilters, classes] {
    std::vector<std::unique_ptr<TqdxCustomExportFilter>> kept;
    for (auto& f : create())
      if (std::find(classes.begin(), classes.end(), f->ClassName()) != classes.end()) kept.push_back(std::move(f));
    return kept;
  };
}

// A small prepared report of the repository's samples.
inline std::string SampleReport() { return std::string(QDX_SOURCE_DIR) + "/samples/invoice.qdp"; }

// Where screenshots go: test-artifacts/ in the build folder.
inline std::string ArtifactsFolder() {
  std::string program = QDX_PROGRAM;
  return program.substr(0, program.rfind('/') + 1) + "test-artifacts/";
}

#include "app/qdxFormats.h"

inline void TWindowFixture::ChooseFormat(const std::string& name) {
  const std::vector<int>& rows = Form->FormatRows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (QDPFormats[rows[i]].Name == name) {
      Form->cbOutputFormat->setCurrentIndex(static_cast<int>(i));
      return;
    }
  ADD_FAILURE() << "no list entry for " << name;
}
