/*
 * Swallows user input aimed at one window while a guard object lives. The constructor installs an
 * application-wide event filter and counts the guard. eventFilter drops input events bound for
 * that window. Flush delivers pending events while the filter is still installed, before the
 * destructor removes it.
 */
#include "app/gui/qdxRunInputGuard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace {
// Counts the live guards across all instances; Active reports whether the count is above zero.
int ActiveGuards = 0;
}  // namespace

TqdxRunInputGuard::TqdxRunInputGuard(QWidget* window) : FWindow(window) {
  QCoreApplication::instance()->installEventFilter(this);
  ++ActiveGuards;
}

TqdxRunInputGuard::~TqdxRunInputGuard() {
  --ActiveGuards;
  // instance() is checked in case the application is already gone when the guard is destroyed.
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void TqdxRunInputGuard::Flush() {
  // Input the window system still holds and events posted meanwhile: both
  // pass the filter now rather than after it is gone.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool TqdxRunInputGuard::Active() { return ActiveGuards > 0; }

bool TqdxRunInputGuard::IsUserInput(int type) {
  switch (static_cast<QEvent::Type>(type)) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

// Returns true, which swallows the event, only for input events aimed at FWindow: either a widget
// whose top-level window is FWindow or FWindow's own QWindow. Other top-level windows, such as
// message boxes, keep their input.
bool TqdxRunInputGuard::eventFilter(QObject* watched, QEvent* event) {
  if (!IsUserInput(event->type()) || FWindow == nullptr) return false;
  if (watched->isWidgetType()) return static_cast<QWidget*>(watched)->window() == FWindow;
  if (watched->isWindowType()) return static_cast<QWindow*>(watched) == FWindow->windowHandle();
  return false;
}
