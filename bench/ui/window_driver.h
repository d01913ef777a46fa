// The window driven as a user drives it, for the benchmarks: files chosen through its dialogs,
// convert clicked, the event loop turned until the conversion is done.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <deque>
#include <memory>
#include <optional>

#include "ui/common_dialog.h"
#include "ui/frm_main.h"

namespace korvane::bench {

// Answers the file dialogs with the given paths, one each, in order.
class ListChooser : public FileChooser {
 public:
  explicit ListChooser(std::deque<QString> paths) : paths_(std::move(paths)) {}
  std::optional<QString> Choose(const DialogRequest&, QWidget*) override {
    if (paths_.empty()) return std::nullopt;
    QString path = paths_.front();
    paths_.pop_front();
    return path;
  }

 private:
  std::deque<QString> paths_;
};

inline void Click(QWidget& window, const char* caption) {
  auto* label = window.findChild<QWidget*>(caption);
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, label->mapTo(&window, label->rect().center()));
}

// The window shown, with `log` and `midi` chosen through its dialogs; `failed` is set by any
// failed conversion. Null if it never shows.
inline std::unique_ptr<frmMain> ReadyWindow(const QString& log, const QString& midi, bool& failed) {
  auto window = std::make_unique<frmMain>(std::make_unique<ListChooser>(std::deque{log, midi}));
  window->SetFailureMessage([&failed](QWidget*, const QString&) { failed = true; });
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
  Click(*window, "lblOpenGym");
  Click(*window, "lblSaveMid");
  return window;
}

// Clicks convert and turns the event loop until the conversion, on a thread of its own, is done:
// then convert is live again.
inline void Convert(QWidget& window) {
  auto* convert = window.findChild<QWidget*>("lblConvert");
  Click(window, "lblConvert");
  while (!convert->isEnabled()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace korvane::bench
