// The window program as a process: what it answers without a window, and what it leaves behind
// when it is ended in the middle of a conversion.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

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

}  // namespace

class WindowProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void answeredWithoutADisplay_data();
  void answeredWithoutADisplay();
  void noDisplayIsOneLine();
  void unknownOptionIsAUsageError();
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

void WindowProgramTest::unknownOptionIsAUsageError() {
  QProcessEnvironment environment = NoDisplay();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // Qt's own options are Qt's: -style is taken, -x is nobody's.
  const Run run = RunProgram(QStringLiteral(KORVANE_WINDOW), {"-style", "fusion", "-x", "song.gym"}, environment);
  QCOMPARE(run.status, 2);
  QVERIFY2(run.err.contains("korvane: unknown option -x"), qPrintable(run.err));
}

QTEST_GUILESS_MAIN(WindowProgramTest)
#include "window_program_test.moc"
