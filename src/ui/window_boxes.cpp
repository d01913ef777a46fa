#include "ui/window_boxes.h"

#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace korvane {

namespace {

// How long a window manager may take to put a new window on the screen.
constexpr int kLongestPlacingMs = 3000;

// Quits `loop` once `window` is on the screen.
class ExposeWatcher : public QObject {
 public:
  ExposeWatcher(QWindow* window, QEventLoop& loop) : window_(window), loop_(loop) { window->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Expose && window_->isExposed()) loop_.quit();
    return false;
  }

 private:
  QWindow* window_;
  QEventLoop& loop_;
};

// A box centres itself on where its window is: one asked for at start-up, before the window
// manager has placed the window, would land in the screen's corner.
void WaitUntilPlaced(QWidget* window) {
  QWindow* handle = window->windowHandle();
  if (!window->isVisible() || !handle || handle->isExposed()) return;
  QEventLoop loop;
  const ExposeWatcher watcher(handle, loop);
  QTimer::singleShot(kLongestPlacingMs, &loop, &QEventLoop::quit);
  loop.exec();
}

int ShowBox(QWidget* window, QMessageBox::Icon icon, const QString& text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton default_button = QMessageBox::NoButton) {
  WaitUntilPlaced(window);
  QMessageBox box(icon, window->windowTitle(), text, buttons, window);
  if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
  // A message box takes its size as it shows, after Qt has centred it for another size.
  box.show();
  box.move(window->frameGeometry().center() - box.frameGeometry().center() + box.pos());
  return box.exec();
}

}  // namespace

void ShowFailureBox(QWidget* window, const QString& message) {
  ShowBox(window, QMessageBox::Critical, QObject::tr("The conversion failed.\n\n%1").arg(message));
}

void ShowWarningsBox(QWidget* window, const QStringList& warnings) {
  ShowBox(window, QMessageBox::Warning,
          QObject::tr("The MIDI file was written, with these warnings:\n\n%1").arg(warnings.join(u'\n')));
}

void ShowNoticeBox(QWidget* window, const QString& message) { ShowBox(window, QMessageBox::Warning, message); }

bool AskYesNo(QWidget* window, const QString& text) {
  return ShowBox(window, QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

void ShowAboutBox(QWidget* window) {
  ShowBox(window, QMessageBox::Information,
          QObject::tr("korvane version %1.%2.%3\n\n"
                      "Converts Sega Genesis sound logs (.gym, .vgm, .vgz) into Standard MIDI Files.\n\n"
                      "Free software under the MIT License: copy, change and pass it on, keeping the "
                      "copyright notice and the licence with it. It comes with no warranty.")
              .arg(KORVANE_VERSION_MAJOR)
              .arg(KORVANE_VERSION_MINOR)
              .arg(KORVANE_VERSION_REVISION));
}

}  // namespace korvane
