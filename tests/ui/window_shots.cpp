// Draws the README's pictures of the window on the display it is given: the options menu open
// over the main window, and the preview of a faithful conversion of LOG.
// Usage: window_shots LOG OUTPUT_PREFIX (writes PREFIX-menu.png and PREFIX-preview.png)
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "ui/frm_main.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc != 3) return 2;
  QTemporaryDir settings;
  qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
  QTemporaryDir scratch;
  korvane::frmMain window;
  window.SetWarningsMessage([](QWidget*, const QStringList&) {});
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  QTest::qWait(500);
  window.findChild<QAction*>("mnuFaithful")->setChecked(true);
  const QString log = scratch.filePath("song.gym");
  QFile::copy(QString::fromLocal8Bit(argv[1]), log);
  window.ChooseLog(log);
  QContextMenuEvent open(QContextMenuEvent::Keyboard, {8, 8}, window.mapToGlobal(QPoint(8, 8)));
  QApplication::sendEvent(&window, &open);
  QTest::qWait(500);
  const QString prefix = QString::fromLocal8Bit(argv[2]);
  auto* menu = window.findChild<QMenu*>("mnuOptions");
  const QRect both = window.frameGeometry().united(menu->geometry()).adjusted(-8, -8, 8, 8);
  QScreen* screen = window.screen();
  screen->grabWindow(0, both.x(), both.y(), both.width(), both.height()).save(prefix + "-menu.png");
  menu->hide();
  window.findChild<QAction*>("mnuConvert")->trigger();
  for (int wait = 0; wait < 2000 && window.Converting(); ++wait) QTest::qWait(10);
  window.findChild<QAction*>("mnuLastConversion")->trigger();
  QWidget* preview = window.findChild<QWidget*>("frmPreview");
  if (!preview || !QTest::qWaitForWindowExposed(preview)) return 1;
  preview->resize(900, 560);
  QTest::qWait(800);
  const QRect shown = preview->frameGeometry();
  screen->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height()).save(prefix + "-preview.png");
  return 0;
}
