// Starting and ending the window program: the options it answers without a window, the display
// it needs, and the half-written file of a conversion that the program is ended under.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace korvane {

class frmMain;

// Answers --help (or -h) and --version found before any "--" on standard output, and returns
// the exit status, 0. For any other arguments returns nothing and leaves them to Qt and the window.
std::optional<int> AnswerProgramOptions(int argc, char** argv);

// The application on the display Qt finds. When none can be opened, says so in one line on
// standard error (the window needs a display, korvane-cli does not) and ends the process with
// status 1; or, if the arguments hold an unknown option, says that and ends it with status 2,
// as with a display. Qt's messages meanwhile are passed on once the display is open.
std::unique_ptr<QApplication> OpenDisplay(int& argc, char** argv);

// What is left of the arguments once Qt has taken its own (`qt_options_left`: Qt's own are
// still there, and skipped with their values): the logs to open, or the message of an unknown
// option (the operands after "--" are logs whatever they look like).
struct ProgramArguments {
  QStringList logs;
  QString unknown_option;  // empty when there is none
};
ProgramArguments ReadProgramArguments(const QStringList& arguments, bool qt_options_left = false);

// From here on, the program ended by SIGINT, SIGTERM or SIGHUP (then by that signal, as
// korvane-cli is), by a lost X connection (Qt then calls exit) or by the session's end removes
// the temporary file a conversion is writing. Once, before the window is made.
void RemoveTemporariesWhenEnding();

// Runs the window until the program ends. A conversion the session's end leaves running is not
// waited for: its temporary file is removed and the process ends with the loop's status.
int RunWindow(QApplication& app, const frmMain& window);

}  // namespace korvane
