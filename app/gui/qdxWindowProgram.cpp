#include "app/gui/qdxWindowProgram.h"

#include "app/gui/SettingsForm.h"
#include "app/gui/qdxExportDialogs.h"
#include "app/qdxProgram.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sstream>
#include <csignal>
#include <cstdlib>
#include <ostream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

bool WaylandReachable() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || *name == '\0') return false;
  // Without Qt's Wayland plugin Qt would not use the compositor anyway.
  QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
  if (plugins.entryList({"libqwayland*.so"}, QDir::Files).isEmpty()) return false;
  std::string path = name;
  if (path[0] != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return false;
    path = std::string(runtime) + "/" + path;
  }
  sockaddr_un address {};
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

bool XServerReachable() {
  if (!EnvSet("DISPLAY")) return false;
  // A full connection, authorisation included, as Qt will make it.
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  const bool ok = c != nullptr && xcb_connection_has_error(c) == 0;
  if (c != nullptr) xcb_disconnect(c);
  return ok;
}

std::atomic<bool> StopRequested {false};

extern "C" void RequestStop(int) { StopRequested = true; }

// Qt ends the process when its platform cannot start (a display that went
// away between the check and the start, a server that refuses us): that is
// still "no display", never an abort.
bool StartingPlatform = false;
QtMessageHandler PreviousHandler = nullptr;

void NoDisplay(std::ostream& err) {
  err << ApplicationTitle() << "\n" << UsageText("\n") << "\n" << qdxNoDisplayMessage << "\n";
}

void StartupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && StartingPlatform) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::ostringstream text;
    NoDisplay(text);
    std::fputs(text.str().c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(2);
  }
  if (PreviousHandler != nullptr) PreviousHandler(type, context, message);
}

}  // namespace

bool qdxDisplayAvailable() {
  if (EnvSet("QT_QPA_PLATFORM")) return true;
  return WaylandReachable() || XServerReachable();
}

int QDPConverterWindowMain(int& argc, char** argv, std::ostream& err, TQDPConverterEnv env) {
  if (!qdxDisplayAvailable()) {
    NoDisplay(err);
    return 2;
  }
  StartingPlatform = true;
  PreviousHandler = qInstallMessageHandler(StartupMessages);
  QApplication app(argc, argv);
  StartingPlatform = false;
  qInstallMessageHandler(PreviousHandler);
  // For start-up checks: after this many milliseconds every modal window,
  // message boxes and the settings window alike, is closed as by its close
  // button, so the program ends by itself.
  QTimer closer;
  if (const char* ms = std::getenv("QDX_CLOSE_WINDOW_AFTER_MS"); ms != nullptr && *ms != '\0') {
    QObject::connect(&closer, &QTimer::timeout, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    closer.start(std::max(1, std::atoi(ms)));
  }
  const QString title = QString::fromStdString(ApplicationTitle());
  // In the window, message boxes are the toolkit's boxes.
  TScopedMessageBoxSink boxes([](const std::string& text, const std::string& caption, TMessageKind kind) {
    QMessageBox box(kind == TMessageKind::mkError     ? QMessageBox::Critical
                    : kind == TMessageKind::mkWarning ? QMessageBox::Warning
                                                                : QMessageBox::Information,
                    QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
  });
  std::unique_ptr<TQDPConverter> converter;
  try {
    converter = std::make_unique<TQDPConverter>(std::move(env));
  } catch (const std::exception& e) {
    ShowMessageBox(e.what(), ApplicationTitle(), TMessageKind::mkError);
    return 1;
  }
  qdxRegisterExportDialogs();
  {
    TSettingsFrm form(*converter);
    form.setWindowTitle(title);
    // A terminating signal closes the window as its close button does (after
    // a running conversion), so the program still ends normally.
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &form, [&form] {
      if (StopRequested) form.close();
    });
    watch.start(100);
    form.exec();
    watch.stop();
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_DFL);
  }
  // Settings dialogs exist only while a window layer does.
  qdxUnregisterExportDialogs();
  converter.reset();
  return 0;
}
