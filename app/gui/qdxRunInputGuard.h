#pragma once
// Keeps the user's hands off a window while a conversion runs under it.
// Events are processed between pages so the log shows progress; input aimed
// at the window (clicks, keys, wheel, drops, shortcuts) is swallowed instead
// of being held back and replayed once the run ends, where a queued click on
// Export would start a second run and typed text would land in the fields.
// Windows the run opens itself (message boxes, options dialogs) keep their
// input; close requests are no input and reach the window as before.

#include <QObject>

class QEvent;
class QWidget;

class TqdxRunInputGuard : public QObject {
  Q_OBJECT
public:
  // Starts swallowing input aimed at window (and its child widgets).
  explicit TqdxRunInputGuard(QWidget* window);
  // Stops swallowing; call Flush first so nothing queued survives the run.
  ~TqdxRunInputGuard() override;
  TqdxRunInputGuard(const TqdxRunInputGuard&) = delete;
  TqdxRunInputGuard& operator=(const TqdxRunInputGuard&) = delete;

  // Delivers everything pending now, while input is still swallowed.
  void Flush();

  // True while some guard is installed.
  static bool Active();
  // The event types this guard swallows.
  static bool IsUserInput(int type);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QWidget* FWindow;
};
