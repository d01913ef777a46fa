// The window program ended in the middle of a conversion, for window_program_test: it starts as
// the real one does, converts into its temporary file, prints "writing" once that file exists,
// and never finishes.
// Usage: window_ending_child HOW LOG. HOW: "wait" (for a signal or the X server's end),
// "session" (the session manager's Quit event) or "exit" (exit(1), Qt's answer to a lost X
// connection), each sent from the window's thread once a line comes on standard input, so that
// the test sees the temporary file first.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <vector>

#include "io/output_file.h"
#include "ui/command_caption.h"
#include "ui/frm_main.h"
#include "ui/window_program.h"

using korvane::basKorvane;
using korvane::Result;
using korvane::StatusLine;

int main(int argc, char* argv[]) {
  korvane::RemoveTemporariesWhenEnding();
  const auto app = korvane::OpenDisplay(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() != 3) return 2;
  const QString how = arguments[1];

  korvane::frmMain window;
  window.SetReplaceQuestion([](QWidget*, const QString&) { return true; });
  window.SetConversionStep([how](basKorvane&, const std::string&, const std::string& midi,
                                 StatusLine&) -> Result<korvane::frmMain::WrittenMidi> {
    auto file = korvane::OutputFile::Open(midi, {.replace = true});
    if (!file) return file.error();
    const std::vector<std::uint8_t> piece(4096, 0x4D);
    if (auto written = file->Write(piece); !written) return written.error();
    std::puts("writing");
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  });
  // Not before the test has seen the temporary file: a line on standard input says when.
  QSocketNotifier go(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&go, &QSocketNotifier::activated, [how] {
    if (how == QStringLiteral("exit")) std::exit(EXIT_FAILURE);
    if (how == QStringLiteral("session")) {
      // What the session manager's "die" makes of it.
      QEvent quit(QEvent::Quit);
      QCoreApplication::sendEvent(qApp, &quit);
    }
  });
  window.show();
  window.OpenLogs({arguments[2]});
  QTimer::singleShot(0, &window, [&window] { emit window.findChild<korvane::CommandCaption*>("lblConvert")->Click(); });
  return korvane::RunWindow(*app, window);
}
