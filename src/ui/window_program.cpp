#include "ui/window_program.h"

#include <QByteArray>
#include <QMessageLogger>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/ending_signals.h"
#include "io/temporary_registry.h"
#include "ui/frm_main.h"

namespace korvane {

namespace {

constexpr char kUsage[] =
    "Usage: korvane [LOG]\n"
    "Opens the window that converts a Sega Genesis sound log (.gym, .vgm, .vgz) into a Standard\n"
    "MIDI File. A LOG given, as a path or a file:// URL, is chosen with the .mid beside it as\n"
    "the output, ready to convert.\n"
    "\n"
    "  -h, --help     print this and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "korvane-cli converts logs from the command line, without a window or a display.\n";

// Qt's own options, which it takes out of the arguments once it has a display (QGuiApplication's
// and QApplication's, with one dash or two, "-style=fusion" as well as "-style fusion").
struct QtOption {
  const char* name;
  bool takes_value;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},   {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qmljsdebugger", true}, {"qwindowgeometry", true}, {"qwindowicon", true},   {"qwindowtitle", true},
    {"session", true},    {"display", true},            {"geometry", true},      {"title", true},
    {"name", true},       {"style", true},              {"stylesheet", true},    {"reverse", false},
    {"widgetcount", false}, {"testability", false},     {"nograb", false},       {"dograb", false},
    {"sync", false},
};

// The Qt option `argument` is, if any.
const QtOption* QtOptionOf(const QString& argument) {
  QString name = argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1);
  const qsizetype equals = name.indexOf(u'=');
  if (equals >= 0) name.truncate(equals);
  for (const QtOption& option : kQtOptions)
    if (name == QLatin1String(option.name)) return &option;
  return nullptr;
}

// The arguments as given, before Qt takes its own: without a display they are read here.
QStringList given_arguments;

// What Qt says while it looks for the display: kept back until it is known whether it found one,
// since without one only the program's own line is wanted.
struct HeldMessage {
  QtMsgType type;
  QByteArray category;
  QString text;
};
std::vector<HeldMessage> held_messages;

void HoldStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    // Qt's own fatal message would blame the installation ("Reinstalling the application may fix
    // this problem") and abort with a core: the cause is the missing display, unless the
    // arguments were wrong in the first place.
    const ProgramArguments arguments = ReadProgramArguments(given_arguments, true);
    if (!arguments.unknown_option.isEmpty()) {
      std::fprintf(stderr, "%s\n", qUtf8Printable(arguments.unknown_option));
      std::_Exit(2);
    }
    std::fputs("korvane: the window needs a display and none could be opened; korvane-cli converts without one\n",
               stderr);
    std::_Exit(EXIT_FAILURE);
  }
  held_messages.push_back({type, QByteArray(context.category ? context.category : "default"), text});
}

void PassOnHeldMessages() {
  for (const HeldMessage& message : held_messages) {
    const QMessageLogger logger(nullptr, 0, nullptr, message.category.constData());
    switch (message.type) {
      case QtDebugMsg: logger.debug("%s", qUtf8Printable(message.text)); break;
      case QtInfoMsg: logger.info("%s", qUtf8Printable(message.text)); break;
      case QtWarningMsg: logger.warning("%s", qUtf8Printable(message.text)); break;
      case QtCriticalMsg: logger.critical("%s", qUtf8Printable(message.text)); break;
      case QtFatalMsg: break;  // never held
    }
  }
  held_messages.clear();
}

// The window whose conversion an exit() may interrupt; set while its event loop runs.
const frmMain* running_window = nullptr;

void RemoveTemporariesAtExit() {
  RemoveRegisteredTemporaries();
  // Qt's answer to a lost X connection is exit(1) from inside the event loop. The conversion
  // would run on while the objects it works on are destroyed: the process ends here instead.
  if (running_window && running_window->Converting()) std::_Exit(EXIT_FAILURE);
}

}  // namespace

std::optional<int> AnswerProgramOptions(int argc, char** argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("korvane %d.%d.%d\n", KORVANE_VERSION_MAJOR, KORVANE_VERSION_MINOR, KORVANE_VERSION_REVISION);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  return std::nullopt;
}

std::unique_ptr<QApplication> OpenDisplay(int& argc, char** argv) {
  for (int i = 0; i < argc; ++i) given_arguments << QString::fromLocal8Bit(argv[i]);
  const QtMessageHandler previous = qInstallMessageHandler(HoldStartupMessage);
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  PassOnHeldMessages();
  return app;
}

ProgramArguments ReadProgramArguments(const QStringList& arguments, bool qt_options_left) {
  ProgramArguments read;
  bool operands_only = false;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (!operands_only && argument == QStringLiteral("--")) {
      operands_only = true;
    } else if (!operands_only && argument.size() > 1 && argument.startsWith(u'-')) {
      if (const QtOption* qt = qt_options_left ? QtOptionOf(argument) : nullptr) {
        if (qt->takes_value && !argument.contains(u'=')) ++i;
      } else if (read.unknown_option.isEmpty()) {
        read.unknown_option = QStringLiteral("korvane: unknown option %1 (korvane --help lists them)").arg(argument);
      }
    } else {
      read.logs << argument;
    }
  }
  return read;
}

void RemoveTemporariesWhenEnding() {
  RemoveTemporariesOnEndingSignals();
  std::atexit(RemoveTemporariesAtExit);
}

int RunWindow(QApplication& app, const frmMain& window) {
  running_window = &window;
  const int status = app.exec();
  if (window.Converting()) {
    // The session has ended the loop: waiting for the conversion would outlast it.
    RemoveRegisteredTemporaries();
    std::_Exit(status);
  }
  running_window = nullptr;
  return status;
}

}  // namespace korvane
