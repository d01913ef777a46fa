// The real log converted in the window, from the click on convert until the status line shows
// "no conversion in progress." again. Runs under the offscreen platform unless told otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <deque>

#include "common/status_line.h"
#include "ui/frm_main.h"
#include "window_driver.h"

namespace {

using korvane::bench::Convert;
using korvane::bench::ReadyWindow;

const QString kLog = QStringLiteral(KORVANE_FIXTURES "/arrow-flash.gym");
const QString kIdle = QStringLiteral("no conversion in progress.");

void BM_ClickToIdle(benchmark::State& state) {
  QTemporaryDir scratch;
  bool failed = false;
  const auto window = ReadyWindow(kLog, scratch.filePath("arrow-flash.mid"), failed);
  if (!window) return state.SkipWithError("the window did not show");
  auto* status = window->findChild<QLabel*>("lblConvProg");
  for (auto _ : state) {
    Convert(*window);
    QCoreApplication::processEvents();  // draws the final text
  }
  if (failed || status->text() != kIdle) state.SkipWithError("the conversion failed");
  state.SetBytesProcessed(state.iterations() * QFileInfo(kLog).size());
}
BENCHMARK(BM_ClickToIdle)->Unit(benchmark::kMillisecond)->UseRealTime();  // the work is on two threads

// A long conversion, 64 MiB of the real log's commands: the longest time the window's event loop
// went without turning meanwhile (a timer asks every millisecond), and the status line's texts
// drawn each second.
void BM_LongConversionStaysResponsive(benchmark::State& state) {
  QTemporaryDir scratch;
  const QString log = scratch.filePath("long.gym");
  {
    QFile real(kLog);
    if (!real.open(QIODevice::ReadOnly)) return state.SkipWithError("the real log is missing");
    // Its command stream, behind the 428-byte GYMX header, ends on a whole command.
    const QByteArray stream = real.readAll().mid(428);
    QFile big(log);
    if (!big.open(QIODevice::WriteOnly)) return state.SkipWithError("no room for the long log");
    while (big.size() < (qint64(64) << 20)) big.write(stream);
  }
  bool failed = false;
  const auto window = ReadyWindow(log, scratch.filePath("long.mid"), failed);
  if (!window) return state.SkipWithError("the window did not show");
  auto* status = window->findChild<QLabel*>("lblConvProg");

  std::int64_t texts = 0;
  struct Painted : QObject {
    std::int64_t& count;
    explicit Painted(std::int64_t& c) : count(c) {}
    bool eventFilter(QObject*, QEvent* event) override {
      count += event->type() == QEvent::Paint;
      return false;
    }
  } painted(texts);
  status->installEventFilter(&painted);
  QElapsedTimer clock;
  qint64 last_tick = 0, longest_stall = 0;
  QTimer ticker;
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longest_stall = std::max(longest_stall, clock.nsecsElapsed() - last_tick);
    last_tick = clock.nsecsElapsed();
  });
  double seconds = 0;
  for (auto _ : state) {
    clock.start();
    last_tick = 0;
    ticker.start();
    Convert(*window);
    ticker.stop();
    seconds += clock.nsecsElapsed() / 1e9;
  }
  if (failed || status->text() != kIdle) state.SkipWithError("the conversion failed");
  state.counters["longest_stall_ms"] = double(longest_stall) / 1e6;
  state.counters["texts_drawn_per_s"] = double(texts) / seconds;
  state.SetBytesProcessed(state.iterations() * QFileInfo(log).size());
}
BENCHMARK(BM_LongConversionStaysResponsive)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// For comparison: the status line redrawn and events handled after every single command.
class EveryCommand : public korvane::StatusLine {
 public:
  explicit EveryCommand(QLabel& line) : line_(line) {}
  void SetText(std::string_view text) override { line_.setText(QString::fromUtf8(text.data(), text.size())); }
  void ProcessPendingEvents() override {
    line_.repaint();
    QCoreApplication::processEvents();
  }

 private:
  QLabel& line_;
};

void BM_EveryCommandShown(benchmark::State& state) {
  QTemporaryDir scratch;
  const std::string output = scratch.filePath("arrow-flash.mid").toStdString();
  QLabel line(kIdle);
  line.resize(345, 17);
  line.show();
  if (!QTest::qWaitForWindowExposed(&line)) return state.SkipWithError("the line did not show");
  korvane::basKorvane module;
  EveryCommand status(line);
  for (auto _ : state) {
    if (!korvane::frmMain::ConvertAndWrite(module, kLog.toStdString(), output, status)) {
      return state.SkipWithError("the conversion failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * QFileInfo(kLog).size());
}
BENCHMARK(BM_EveryCommandShown)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
