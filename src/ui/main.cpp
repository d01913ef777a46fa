// korvane: the window that converts Genecyst .GYM logs to Standard MIDI Files.
#include <QApplication>
#include <csignal>

#include "ui/frm_main.h"

int main(int argc, char* argv[]) {
  // Past a file-size limit the write then fails with a message instead of killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("korvane"));
  korvane::frmMain window;
  window.show();
  return app.exec();
}
