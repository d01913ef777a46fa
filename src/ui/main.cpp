// korvane: the window that converts Genecyst .GYM logs to Standard MIDI Files.
// Usage: korvane [LOG]: a log given, as a file manager's "open with" does, is chosen at start.
#include <QApplication>
#include <csignal>
#include <cstdio>

#include "ui/frm_main.h"
#include "ui/window_program.h"

int main(int argc, char* argv[]) {
  if (const auto answered = korvane::AnswerProgramOptions(argc, argv)) return *answered;
  // Past a file-size limit the write then fails with a message instead of killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  korvane::RemoveTemporariesWhenEnding();
  const auto app = korvane::OpenDisplay(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("korvane"));
  // Qt has taken its own options out of the arguments by now.
  const korvane::ProgramArguments arguments = korvane::ReadProgramArguments(QCoreApplication::arguments());
  if (!arguments.unknown_option.isEmpty()) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(arguments.unknown_option));
    return 2;
  }
  korvane::frmMain window;
  window.show();
  window.OpenLogs(arguments.logs);
  return korvane::RunWindow(*app, window);
}
