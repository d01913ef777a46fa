// The window program as a process: what it answers without a window, and what it leaves behind
// when it is ended in the middle of a conversion.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

struct Run {
  int status = -1;  // the exit status, or 128 + the signal that ended the program
  QString out;
  QString err;
};

// The environment of a desktop session without any display.
QProcessEnvironment NoDisplay() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR"})
    environment.remove(QLatin1String(name));
  return environment;
}

int StatusOf(const QProcess& process) {
  // On a crash Qt keeps the number of the signal that ended the child as its exit code.
  return process.exitStatus() == QProcess::CrashExit ? 128 + process.exitCode() : process.exitCode();
}

Run RunProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  Run run;
  if (!process.waitForFinished(20000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.status = StatusOf(process);
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

// A folder with a log and an old output beside it, which a conversion ended midway must leave
// exactly as they were: no temporary file beside them.
class OldOutput {
 public:
  OldOutput() {
    QFile::copy(QStringLiteral(KORVANE_FIXTURES "/small-log.gym"), Log());
    QFile file(folder_.filePath("song.mid"));
    if (file.open(QIODevice::WriteOnly)) file.write(kOldBytes);
  }
  QString Log() const { return folder_.filePath("song.gym"); }
  QStringList Entries() const {
    return QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }
  QByteArray Output() const {
    QFile file(folder_.filePath("song.mid"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  static constexpr char kOldBytes[] = "an older file the user keeps";

 private:
  QTemporaryDir folder_;
};

// Starts the window_ending_child that `how` ends and waits until its conversion writes the
// temporary file.
bool StartEnding(QProcess& child, const QString& how, const OldOutput& folder, const QProcessEnvironment& environment) {
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QStringLiteral(KORVANE_ENDING_CHILD), {how, folder.Log()});
  QByteArray out;
  while (!out.contains("writing\n")) {
    if (!child.waitForReadyRead(10000)) return false;
    out += child.readAllStandardOutput();
  }
  // The log, the old output and, where the file system has no unnamed files, the temporary file.
  const auto entries = folder.Entries().size();
  return entries == 2 || entries == 3;
}

}  // namespace

class WindowProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void answeredWithoutADisplay_data();
  void answeredWithoutADisplay();
  void noDisplayIsOneLine();
  void unknownOptionIsAUsageError_data();
  void unknownOptionIsAUsageError();

  void endedMidConversion_data();
  void endedMidConversion();
  void xServerGoneMidConversion();
};

void WindowProgramTest::answeredWithoutADisplay_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("out_starts");
  QTest::newRow("--help") << QStringList{"--help"} << "Usage: korvane [LOG]\n";
  QTest::newRow("-h") << QStringList{"-h"} << "Usage: korvane [LOG]\n";
  QTest::newRow("--help after a log") << QStringList{"song.gym", "--help"} << "Usage: korvane [LOG]\n";
  // The version the project is built as, in CMakeLists.txt.
  QTest::newRow("--version") << QStringList{"--version"} << "korvane 0.2.26\n";
}

void WindowProgramTest::answeredWithoutADisplay() {
  QFETCH(QStringList, arguments);
  QFETCH(QString, out_starts);
  const Run run = RunProgram(QStringLiteral(KORVANE_WINDOW), arguments, NoDisplay());
  QCOMPARE(run.status, 0);
  QVERIFY2(run.out.startsWith(out_starts), qPrintable(run.out));
  QCOMPARE(run.err, QString());
  if (arguments.contains("--version")) QCOMPARE(run.out, out_starts);  // that line only
}

void WindowProgramTest::noDisplayIsOneLine() {
  const Run run = RunProgram(QStringLiteral(KORVANE_WINDOW), {QStringLiteral("song.gym")}, NoDisplay());
  QCOMPARE(run.status, 1);  // an exit, not Qt's abort (134)
  QCOMPARE(run.out, QString());
  QCOMPARE(run.err.count(u'\n'), 1);
  QVERIFY2(run.err.endsWith(u'\n'), qPrintable(run.err));
  QVERIFY2(run.err.contains("needs a display") && run.err.contains("korvane-cli"), qPrintable(run.err));
}

void WindowProgramTest::unknownOptionIsAUsageError_data() {
  QTest::addColumn<bool>("display");
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("said");
  // Qt's own options are Qt's: -style is taken, -x and --bogus are nobody's.
  for (const bool display : {true, false}) {
    const QString where = display ? QStringLiteral("with a display: ") : QStringLiteral("without one: ");
    QTest::newRow(qPrintable(where + "-x")) << display << QStringList{"-style", "fusion", "-x", "song.gym"} << 2
                                            << "korvane: unknown option -x";
    QTest::newRow(qPrintable(where + "--bogus")) << display << QStringList{"--bogus"} << 2
                                                 << "korvane: unknown option --bogus";
    QTest::newRow(qPrintable(where + "-style=fusion --bogus"))
        << display << QStringList{"-style=fusion", "--bogus", "song.gym"} << 2 << "korvane: unknown option --bogus";
    QTest::newRow(qPrintable(where + "after --, a log")) << display << QStringList{"--", "--bogus"} << -1 << "";
  }
  QTest::newRow("without one: Qt's options alone") << false << QStringList{"-style", "fusion", "-reverse", "song.gym"}
                                                   << 1 << "needs a display";
}

void WindowProgramTest::unknownOptionIsAUsageError() {
  QFETCH(bool, display);
  QFETCH(QStringList, arguments);
  QFETCH(int, status);
  QFETCH(QString, said);
  if (status < 0 && display) return;  // the window would open and wait
  QProcessEnvironment environment = NoDisplay();
  if (display) environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  const Run run = RunProgram(QStringLiteral(KORVANE_WINDOW), arguments, environment);
  QCOMPARE(run.status, status < 0 ? 1 : status);  // "--bogus" after "--" is a log: no display for it
  QVERIFY2(run.err.contains(status < 0 ? QStringLiteral("needs a display") : said), qPrintable(run.err));
  if (!display) QCOMPARE(run.err.count(u'\n'), 1);  // on a display, Qt may have its own to say
}

void WindowProgramTest::endedMidConversion_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<int>("signal_number");  // sent from here; 0: none
  QTest::addColumn<int>("status");         // the exit status, or 128 + the signal that ended it
  // As korvane-cli: the process dies by the signal it was sent.
  QTest::newRow("SIGTERM") << "wait" << SIGTERM << 128 + SIGTERM;
  QTest::newRow("SIGHUP") << "wait" << SIGHUP << 128 + SIGHUP;
  QTest::newRow("SIGINT") << "wait" << SIGINT << 128 + SIGINT;
  QTest::newRow("the session ends") << "session" << 0 << 0;
  QTest::newRow("exit(1), as on a lost X connection") << "exit" << 0 << 1;
}

void WindowProgramTest::endedMidConversion() {
  QFETCH(QString, how);
  QFETCH(int, signal_number);
  QFETCH(int, status);
  const OldOutput folder;
  QProcessEnvironment environment = NoDisplay();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  QProcess child;
  QVERIFY(StartEnding(child, how, folder, environment));
  if (signal_number == 0) child.write("go\n");
  if (signal_number != 0) QCOMPARE(::kill(pid_t(child.processId()), signal_number), 0);
  QVERIFY(child.waitForFinished(10000));
  QCOMPARE(StatusOf(child), status);
  QCOMPARE(folder.Entries(), (QStringList{"song.gym", "song.mid"}));
  QCOMPARE(folder.Output(), QByteArray(OldOutput::kOldBytes));
}

// The real thing: the X server the window is on goes away.
void WindowProgramTest::xServerGoneMidConversion() {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  if (xvfb.isEmpty()) QSKIP("Xvfb is not installed");
  QProcess server;
  // The server prints the display it chose on the descriptor given.
  server.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
  QByteArray display;
  while (!display.contains('\n') && server.waitForReadyRead(10000)) display += server.readAllStandardOutput();
  QVERIFY2(display.trimmed().toInt() >= 0 && !display.trimmed().isEmpty(), display.constData());

  const OldOutput folder;
  QProcessEnvironment environment = NoDisplay();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  environment.insert(QStringLiteral("DISPLAY"), u':' + QString::fromLatin1(display.trimmed()));
  QProcess child;
  QVERIFY(StartEnding(child, QStringLiteral("wait"), folder, environment));
  server.kill();
  server.waitForFinished();
  QVERIFY(child.waitForFinished(10000));
  QCOMPARE(StatusOf(child), 1);  // Qt's exit(1)
  QCOMPARE(folder.Entries(), (QStringList{"song.gym", "song.mid"}));
  QCOMPARE(folder.Output(), QByteArray(OldOutput::kOldBytes));
}

QTEST_GUILESS_MAIN(WindowProgramTest)
#include "window_program_test.moc"
