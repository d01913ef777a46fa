// korvane: the window that converts Genecyst .GYM logs to Standard MIDI Files.
// Usage: korvane [LOG]: a log given, as a file manager's "open with" does, is chosen at start.
#include <QApplication>
#include <csignal>

#include "ui/frm_main.h"

int main(int argc, char* argv[]) {
  // Past a file-size limit the write then fails with a message instead of killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("korvane"));
  korvane::frmMain window;
  // Qt has taken its own options out of the arguments by now.
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() > 1) window.ChooseLog(arguments[1]);
  window.show();
  return app.exec();
}
