// The main window under Qt's offscreen platform: layout, pointer colours, file choice and the
// conversion as the user runs it.
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScopeGuard>
#include <QMenu>
#include <QSettings>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/status_line.h"
#include "ui/command_caption.h"
#include "ui/frm_main.h"

using korvane::CommandCaption;
using korvane::DialogKind;
using korvane::DialogRequest;
using korvane::FileChooser;
using korvane::frmMain;
using korvane::basKorvane;
using korvane::Result;
using korvane::StatusLine;

namespace {

// Answers the window's file dialogs from a script and records what it was asked.
class ScriptedChooser : public FileChooser {
 public:
  std::optional<QString> Choose(const DialogRequest& request, QWidget*) override {
    requests.push_back(request);
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }

  std::vector<std::optional<QString>> answers;  // nullopt: the user cancels
  std::vector<DialogRequest> requests;
};

// Calls back on every paint of one widget: what the user saw, when.
class PaintWatcher : public QObject {
 public:
  PaintWatcher(QWidget* widget, std::function<void()> seen) : seen_(std::move(seen)) {
    widget->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) seen_();
    return false;
  }

 private:
  std::function<void()> seen_;
};

const QString kIdle = QStringLiteral("no conversion in progress.");

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString Fixture(const char* name) { return QStringLiteral(KORVANE_FIXTURES "/") + QLatin1String(name); }

// A conversion that takes as long as the test wants: it reports positions, ever higher, until
// released, and says from which thread it ran.
struct SlowStep {
  std::atomic<bool> released{false};
  std::atomic<int> runs{0};
  std::atomic<bool> on_window_thread{false};

  frmMain::ConversionStep Step(QThread* window_thread) {
    return [this, window_thread](basKorvane&, const std::string&, const std::string&, StatusLine& status) {
      ++runs;
      on_window_thread = QThread::currentThread() == window_thread;
      status.SetText(korvane::kReadingGymText);
      status.ProcessPendingEvents();
      // Ten seconds at most, should the test never release it.
      for (std::uint64_t position = 1; !released && position < 10000; ++position) {
        status.ShowProgress(position, 1'000'000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      status.SetText(korvane::kIdleText);
      return Result<frmMain::WrittenMidi>(frmMain::WrittenMidi{});
    };
  }
};

// Sends a drag of `urls` over the window and drops it there; says whether the window took it.
bool Drop(QWidget* window, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  const QPoint at(300, 4);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &drop);
  return drop.isAccepted();
}

// small-log.gym as the window's overview walks it through: the key-on first turns off the note
// slot 0 held before (0 in a fresh run), then strikes note 59; ten frames; note 59 off.
QByteArray SmallLogMidi(char first_note_off) {
  QByteArray bytes = QByteArray::fromHex(
      "4d546864 00000006 0000 0001 001e"  // MThd, 6 bytes, format 0, one track, division 30
      "4d54726b 00000010"                 // MTrk, 16 bytes
      "00900000"                          // delta 0, note-on channel 1, note (below), velocity 0
      "00903b7f"                          // delta 0, note 59 at velocity 127
      "0a903b00"                          // delta 10, note 59 off
      "00ff2f00");                        // end of track
  bytes[24] = first_note_off;
  return bytes;
}

}  // namespace

class FrmMainTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void windowFrame();
  void layout_data();
  void layout();
  void texts_data();
  void texts();
  void initialState();

  void pointerColours_data();
  void pointerColours();

  void browseSettings();
  void convertEnablement_data();
  void convertEnablement();

  void conversionShowsItsProgress();
  void realLogReportsItsLastByte();
  void secondConversionStartsFromTheFmStateTheFirstLeft();
  void pointerRulesHoldDuringConversion();
  void failureReturnsToReady_data();
  void failureReturnsToReady();
  void conversionRunsOffTheWindowThread();
  void runningOutOfMemoryIsAFailure();
  void warningsShowAfterWriting();

  void logChosenWithoutADialog_data();
  void logChosenWithoutADialog();
  void existingOutputIsAskedAbout_data();
  void existingOutputIsAskedAbout();
  void dropsThatChooseNothing();
  void logsTheProgramIsStartedWith_data();
  void logsTheProgramIsStartedWith();
  void toolTipShowsTheWholePath();

  void faithfulChoice_data();
  void faithfulChoice();
  void faithfulConversionWritesItsFile();
  void tempoChoiceReachesTheFile();
  void faithfulFileBuildingShowsWriting();
  void unsavedChoiceIsSaidOnce();
  void optionsReachTheFile();
  void faithfulOnlyChoicesWaitForIt();
  void menuCommands_data();
  void menuCommands();
  void menuKeysOpenTheMenu_data();
  void menuKeysOpenTheMenu();
  void theLogIsNeverItsOwnOutput();
  void dropsAreCopies();
  void aboutBoxIsCentred();

  void accessibleElements_data();
  void accessibleElements();
  void pressActionsRunTheCommands();

  void disabledConvertDoesNothing();
  void keysDoNothing();
  void closeRequestIsRefused();
  void exitEndsTheProgram();
  void sessionEndEndsTheProgram();

 private:
  template <typename T>
  T* Element(const QString& name) {
    return window_->findChild<T*>(name);
  }
  CommandCaption* Caption(const QString& name) { return Element<CommandCaption>(name); }
  QPoint Centre(const QString& name);
  QPoint Point(const QString& target);
  void Choose(const std::optional<QString>& gym, const std::optional<QString>& midi);
  // The window as the window system sees it: events find their element by position, as real ones do.
  QWindow* Screen() { return window_->windowHandle(); }
  void Click(const QString& caption) { QTest::mouseClick(Screen(), Qt::LeftButton, {}, Centre(caption)); }
  QString Colours();
  void VerifyReady();
  // Clicks convert and waits for the conversion to end.
  void Convert();
  bool Busy();
  void NewWindow();

  ScriptedChooser* chooser_ = nullptr;
  std::unique_ptr<frmMain> window_;
  QStringList failures_;
  QStringList status_at_failure_;  // the status line's text as each failure message showed
  QStringList questions_;
  QStringList notices_;
  bool answer_ = false;            // to every question
  std::unique_ptr<QTemporaryDir> scratch_;  // a fresh one for each test
  QTemporaryDir settings_;                  // the user's settings, away from the real ones
};

void FrmMainTest::initTestCase() {
  // Before anything reads a setting: QSettings takes its folder from here once.
  qputenv("XDG_CONFIG_HOME", settings_.path().toUtf8());
}

void FrmMainTest::init() {
  scratch_ = std::make_unique<QTemporaryDir>();
  NewWindow();
}

void FrmMainTest::NewWindow() {
  auto chooser = std::make_unique<ScriptedChooser>();
  chooser_ = chooser.get();
  window_ = std::make_unique<frmMain>(std::move(chooser));
  failures_.clear();
  status_at_failure_.clear();
  questions_.clear();
  notices_.clear();
  answer_ = false;
  window_->SetNoticeMessage([this](QWidget*, const QString& message) { notices_ << message; });
  window_->SetFailureMessage([this](QWidget*, const QString& message) {
    failures_ << message;
    status_at_failure_ << Element<QLabel>("lblConvProg")->text();
  });
  window_->SetReplaceQuestion([this](QWidget*, const QString& text) {
    questions_ << text;
    return answer_;
  });
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void FrmMainTest::cleanup() { window_.reset(); }

QPoint FrmMainTest::Centre(const QString& name) {
  auto* widget = window_->findChild<QWidget*>(name);
  return widget->mapTo(window_.get(), widget->rect().center());
}

// A place in the window: an element's centre, or one of the bare grounds.
QPoint FrmMainTest::Point(const QString& target) {
  if (target == "background") return {300, 4};  // right of the logo, above the convert caption
  if (target == "frame") return {200, 88};       // inside the group box, above the path rows
  return Centre(target);
}

void FrmMainTest::Choose(const std::optional<QString>& gym, const std::optional<QString>& midi) {
  chooser_->answers = {gym};
  Click("lblOpenGym");
  chooser_->answers = {midi};
  Click("lblSaveMid");
}

// The text colours of the four command captions, one letter each: white, green, blue.
QString FrmMainTest::Colours() {
  QString letters;
  for (const char* name : {"lblConvert", "lblExit", "lblOpenGym", "lblSaveMid"}) {
    const QColor colour = Caption(name)->palette().color(QPalette::Active, QPalette::WindowText);
    letters += colour == QColor(255, 255, 255) ? 'w'
               : colour == QColor(0, 255, 0)   ? 'g'
               : colour == QColor(0, 0, 255)   ? 'b'
                                               : '?';
  }
  return letters;
}

// Any of the four commands dead, or the busy pointer: a conversion runs.
bool FrmMainTest::Busy() {
  for (const char* name : {"lblConvert", "lblExit", "lblOpenGym", "lblSaveMid"}) {
    if (!Caption(name)->isEnabled()) return true;
  }
  return window_->cursor().shape() != Qt::ArrowCursor;
}

void FrmMainTest::Convert() {
  Click("lblConvert");
  QTRY_VERIFY_WITH_TIMEOUT(!Busy(), 20000);
}

void FrmMainTest::VerifyReady() {
  QCOMPARE(Element<QLabel>("lblConvProg")->text(), kIdle);
  for (const char* name : {"lblConvert", "lblExit", "lblOpenGym", "lblSaveMid"}) QVERIFY2(Caption(name)->isEnabled(), name);
  QCOMPARE(window_->cursor().shape(), Qt::ArrowCursor);
}

// ---- Layout

void FrmMainTest::windowFrame() {
  QCOMPARE(window_->windowTitle(), QStringLiteral("korvane"));
  QCOMPARE(window_->size(), QSize(345, 169));
  QCOMPARE(window_->minimumSize(), window_->maximumSize());
  const Qt::WindowFlags flags = window_->windowFlags();
  QVERIFY(flags & Qt::CustomizeWindowHint);
  QVERIFY(flags & Qt::WindowTitleHint);
  for (Qt::WindowType control : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
                                 Qt::WindowMaximizeButtonHint, Qt::WindowContextHelpButtonHint}) {
    QVERIFY2(!(flags & control), QByteArray::number(int(control), 16));
  }
  // Every size the desktop asks for is drawn, none enlarged from another.
  QCOMPARE(window_->windowIcon().availableSizes(),
           (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
  // The logo at the window's density, and the picture for twice it at twice the pixels.
  const QPixmap logo = Element<QLabel>("Image1")->pixmap();
  QCOMPARE(logo.deviceIndependentSize().toSize(), QSize(238, 69));
  QCOMPARE(logo.devicePixelRatio(), window_->devicePixelRatioF());
  QCOMPARE(QPixmap(":/korvane/logo@2x.jpg").size(), QSize(476, 138));
  QCOMPARE(window_->palette().color(QPalette::Window), QColor(0, 0, 0));
}

void FrmMainTest::layout_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("pixels");  // window-relative, twips / 15
  QTest::newRow("Image1") << "Image1" << QRect(8, 8, 238, 69);
  QTest::newRow("lblVersion") << "lblVersion" << QRect(72, 64, 161, 17);
  QTest::newRow("lblConvert") << "lblConvert" << QRect(256, 16, 81, 25);
  QTest::newRow("lblExit") << "lblExit" << QRect(256, 48, 81, 25);
  QTest::newRow("Frame1") << "Frame1" << QRect(8, 80, 329, 65);
  QTest::newRow("Label1(0)") << "Label1_0" << QRect(16, 96, 33, 17);
  QTest::newRow("txtGymIn") << "txtGymIn" << QRect(48, 96, 201, 19);
  QTest::newRow("lblOpenGym") << "lblOpenGym" << QRect(256, 96, 73, 17);
  QTest::newRow("Label1(2)") << "Label1_2" << QRect(16, 120, 33, 17);
  QTest::newRow("txtMidiOut") << "txtMidiOut" << QRect(48, 120, 201, 19);
  QTest::newRow("lblSaveMid") << "lblSaveMid" << QRect(256, 120, 73, 17);
  QTest::newRow("lblConvProg") << "lblConvProg" << QRect(0, 152, 345, 17);
}

void FrmMainTest::layout() {
  QFETCH(QString, name);
  QFETCH(QRect, pixels);
  auto* widget = window_->findChild<QWidget*>(name);
  QVERIFY(widget);
  QCOMPARE(QRect(widget->mapTo(window_.get(), QPoint(0, 0)), widget->size()), pixels);
}

void FrmMainTest::texts_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("text");
  QTest::addColumn<double>("points");
  QTest::addColumn<int>("pixels");  // the size at 96 dots per inch
  QTest::addColumn<int>("alignment");
  QTest::addColumn<QColor>("colour");  // invalid: the system's
  const QColor white(255, 255, 255);
  const int left = Qt::AlignLeft, right = Qt::AlignRight, centre = Qt::AlignHCenter;
  QTest::newRow("lblVersion") << "lblVersion" << "version 0.2.26" << 8.25 << 11 << right << QColor(0, 255, 0);
  QTest::newRow("lblConvert") << "lblConvert" << "&convert" << 12.0 << 16 << centre << white;
  QTest::newRow("lblExit") << "lblExit" << "e&xit" << 12.0 << 16 << centre << white;
  QTest::newRow("Label1(0)") << "Label1_0" << "gym:" << 9.75 << 13 << left << white;
  QTest::newRow("Label1(2)") << "Label1_2" << "mid:" << 9.75 << 13 << left << white;
  QTest::newRow("lblOpenGym") << "lblOpenGym" << "&browse..." << 9.75 << 13 << centre << white;
  QTest::newRow("lblSaveMid") << "lblSaveMid" << "&browse..." << 9.75 << 13 << centre << white;
  QTest::newRow("lblConvProg") << "lblConvProg" << kIdle << 9.75 << 13 << centre << QColor();
}

void FrmMainTest::texts() {
  QFETCH(QString, name);
  QFETCH(QString, text);
  QFETCH(double, points);
  QFETCH(int, pixels);
  QFETCH(int, alignment);
  QFETCH(QColor, colour);
  auto* label = Element<QLabel>(name);
  QVERIFY(label);
  QCOMPARE(label->text(), text);
  QCOMPARE(label->font().pointSizeF(), points);
  const QFontInfo face(label->font());
  // fontconfig hands out the metric twin where Courier New itself is missing.
  QVERIFY2(face.family() == "Courier New" || face.family() == "Liberation Mono", qPrintable(face.family()));
  QVERIFY(face.bold());
  QVERIFY(face.italic());
  QCOMPARE(face.pixelSize(), pixels);
  QCOMPARE(int(label->alignment()), alignment | Qt::AlignTop);
  if (colour.isValid()) {
    QCOMPARE(label->palette().color(QPalette::Active, QPalette::WindowText), colour);
    QCOMPARE(label->palette().color(QPalette::Window), QColor(0, 0, 0));
    QVERIFY(label->autoFillBackground());
  } else {
    QCOMPARE(label->palette().color(label->foregroundRole()), qApp->palette().color(QPalette::Text));
    QCOMPARE(label->palette().color(label->backgroundRole()), qApp->palette().color(QPalette::Base));
  }
}

void FrmMainTest::initialState() {
  QVERIFY(!Caption("lblConvert")->isEnabled());
  for (const char* name : {"lblExit", "lblOpenGym", "lblSaveMid"}) QVERIFY2(Caption(name)->isEnabled(), name);
  for (const char* name : {"txtGymIn", "txtMidiOut"}) {
    auto* box = Element<QLineEdit>(name);
    QVERIFY(box->text().isEmpty());
    QVERIFY(!box->isEnabled());
    QVERIFY(box->isReadOnly());
    QCOMPARE(QFontInfo(box->font()).pixelSize(), 13);
  }
  QCOMPARE(Element<QFrame>("Frame1")->frameShadow(), QFrame::Plain);
  QCOMPARE(Colours(), QStringLiteral("wwww"));
  QCOMPARE(window_->cursor().shape(), Qt::ArrowCursor);
}

// ---- Pointer colours

void FrmMainTest::pointerColours_data() {
  QTest::addColumn<QString>("steps");    // "move|nudge|press|release TARGET [right]", separated by ";"
  QTest::addColumn<QString>("colours");  // convert, exit, gym browse, mid browse: w/g/b
  QTest::newRow("over a caption") << "move lblExit" << "wgww";
  QTest::newRow("back to the background") << "move lblExit; move background" << "wwww";
  QTest::newRow("caption to caption") << "move lblExit; move lblOpenGym" << "wwgw";
  QTest::newRow("press") << "move lblOpenGym; press lblOpenGym" << "wwbw";
  QTest::newRow("any button presses") << "press lblExit right" << "wbww";
  QTest::newRow("move while pressed") << "press lblOpenGym; nudge lblOpenGym" << "wwgw";
  QTest::newRow("release") << "press lblOpenGym; release lblOpenGym" << "wwww";
  QTest::newRow("move after release") << "press lblOpenGym; release lblOpenGym; nudge lblOpenGym" << "wwgw";
  // The pressed caption keeps the pointer until release, wherever it goes.
  QTest::newRow("captured outside") << "press lblExit; move background" << "wgww";
  QTest::newRow("released outside") << "press lblExit; move background; release background" << "wwww";
  QTest::newRow("frame keeps browse green") << "move lblSaveMid; move frame" << "wwwg";
  QTest::newRow("path box keeps browse green") << "move lblOpenGym; move txtGymIn" << "wwgw";
  QTest::newRow("labels run nothing")
      << "move lblExit; move lblVersion; move Image1; move Label1_0; move lblConvProg" << "wgww";
  QTest::newRow("pressed group box keeps the pointer") << "move lblSaveMid; press frame; move background" << "wwwg";
  QTest::newRow("pressed label keeps the pointer") << "move lblExit; press lblVersion; move background" << "wgww";
  // Disabled at start, so it counts as the window's background.
  QTest::newRow("disabled convert is background") << "move lblExit; move lblConvert" << "wwww";
  QTest::newRow("disabled convert pressed") << "move lblOpenGym; press lblConvert" << "wwww";
}

void FrmMainTest::pointerColours() {
  QFETCH(QString, steps);
  QFETCH(QString, colours);
  Qt::MouseButton held = Qt::NoButton;
  for (const QString& step : steps.split(u';')) {
    const QStringList words = step.split(u' ', Qt::SkipEmptyParts);
    const QPoint at = Point(words[1]);
    const Qt::MouseButton button = words.size() > 2 && words[2] == "right" ? Qt::RightButton : Qt::LeftButton;
    if (words[0] == "move") QTest::mouseMove(Screen(), at);
    if (words[0] == "nudge") QTest::mouseMove(Screen(), at + QPoint(1, 1));  // Qt drops a move that goes nowhere
    if (words[0] == "press") QTest::mousePress(Screen(), button, {}, at);
    if (words[0] == "release") QTest::mouseRelease(Screen(), button, {}, at);
    held = words[0] == "press" ? button : words[0] == "release" ? Qt::NoButton : held;
  }
  const QString seen = Colours();
  const bool visible = window_->isVisible();
  if (held != Qt::NoButton) QTest::mouseRelease(Screen(), held, {}, Point("background"));  // for the next row
  QCOMPARE(seen, colours);
  QVERIFY(visible);  // no release outside a caption clicks it
}

// ---- Choosing files

void FrmMainTest::browseSettings() {
  Choose(std::nullopt, std::nullopt);
  QCOMPARE(chooser_->requests.size(), size_t(2));
  const DialogRequest& open = chooser_->requests[0];
  QCOMPARE(open.kind, DialogKind::Open);
  QCOMPARE(open.flags, 0x1800u);
  // The GYM entry first, so the dialog opens on it; then VGM logs, plain or packed.
  QCOMPARE(open.filter, QStringLiteral("Genecyst YM log files (*.gym)|*.gym|VGM logs (*.vgm *.vgz)|*.vgm;*.vgz"));
  QCOMPARE(open.title, QStringLiteral("Select a .GYM file"));
  QCOMPARE(open.file_name, QString());
  const DialogRequest& save = chooser_->requests[1];
  QCOMPARE(save.kind, DialogKind::Save);
  QCOMPARE(save.flags, 0x3802u);
  QCOMPARE(save.filter, QStringLiteral("Midi files (*.mid)|*.mid"));
  QCOMPARE(save.title, QStringLiteral("Select or Create a .MID file"));
  QCOMPARE(save.file_name, QString());
  // Cancelling changed nothing and said nothing.
  QVERIFY(failures_.isEmpty());
  QVERIFY(Element<QLineEdit>("txtGymIn")->text().isEmpty());
}

void FrmMainTest::convertEnablement_data() {
  QTest::addColumn<QStringList>("choices");  // "gym PATH", "mid PATH", "gym -" cancels
  QTest::addColumn<QString>("gymShown");
  QTest::addColumn<QString>("midShown");
  QTest::addColumn<bool>("enabled");
  QTest::newRow("input only") << QStringList{"gym /a/b.gym"} << "/a/b.gym" << "" << false;
  QTest::newRow("output only") << QStringList{"mid /a/b.mid"} << "" << "/a/b.mid" << false;
  QTest::newRow("both") << QStringList{"gym /a/b.gym", "mid /a/b.mid"} << "/a/b.gym" << "/a/b.mid" << true;
  QTest::newRow("both, other order") << QStringList{"mid /a/b.mid", "gym /a/b.gym"} << "/a/b.gym" << "/a/b.mid"
                                     << true;
  QTest::newRow("shown trimmed and lower-cased") << QStringList{"gym  /Songs/Boss.GYM ", "mid /OUT/X.Mid"}
                                                 << "/songs/boss.gym" << "/out/x.mid" << true;
  QTest::newRow("spaces only count as empty") << QStringList{"gym    ", "mid /a/b.mid"} << "" << "/a/b.mid" << false;
  QTest::newRow("cancel keeps the path") << QStringList{"gym /a/b.gym", "mid /a/b.mid", "gym -"} << "/a/b.gym"
                                         << "/a/b.mid" << true;
  QTest::newRow("empty answer empties the box") << QStringList{"gym /a/b.gym", "mid /a/b.mid", "mid "} << "/a/b.gym"
                                                << "" << false;
}

void FrmMainTest::convertEnablement() {
  QFETCH(QStringList, choices);
  QFETCH(QString, gymShown);
  QFETCH(QString, midShown);
  QFETCH(bool, enabled);
  for (const QString& choice : choices) {
    const QString answer = choice.mid(4);
    chooser_->answers = {answer == "-" ? std::nullopt : std::optional<QString>(answer)};
    Click(choice.startsWith("gym") ? "lblOpenGym" : "lblSaveMid");
  }
  QCOMPARE(Element<QLineEdit>("txtGymIn")->text(), gymShown);
  QCOMPARE(Element<QLineEdit>("txtMidiOut")->text(), midShown);
  QCOMPARE(Caption("lblConvert")->isEnabled(), enabled);
}

// ---- Converting

void FrmMainTest::conversionShowsItsProgress() {
  // Capitals in the names: on this file system only the names as chosen exist.
  const QString gym = scratch_->filePath("Small-Log.GYM");
  const QString midi = scratch_->filePath("Out.MID");
  QVERIFY(QFile::copy(Fixture("small-log.gym"), gym));
  Choose(gym, midi);
  QCOMPARE(Element<QLineEdit>("txtGymIn")->text(), gym.toLower());

  struct Seen {
    QString text;
    Qt::CursorShape cursor;
    bool any_enabled;
  };
  std::vector<Seen> seen;
  auto* status = Element<QLabel>("lblConvProg");
  QCoreApplication::processEvents();  // the paints still due from before
  PaintWatcher watcher(status, [&] {
    bool any_enabled = false;
    for (const char* name : {"lblConvert", "lblExit", "lblOpenGym", "lblSaveMid"}) any_enabled |= Caption(name)->isEnabled();
    seen.push_back({status->text(), window_->cursor().shape(), any_enabled});
  });
  Convert();

  QVERIFY(failures_.isEmpty());
  QTRY_VERIFY(!seen.empty() && seen.back().text == kIdle);  // drawn once the command has returned
  while (!seen.empty() && seen.back().text == kIdle) seen.pop_back();
  QStringList texts;
  for (const Seen& s : seen) {
    if (!texts.isEmpty() && texts.last() == s.text) continue;  // drawn again, not set again
    texts << s.text;
    QCOMPARE(s.cursor, Qt::WaitCursor);
    QVERIFY(!s.any_enabled);
  }
  // The phase texts always show, and so does the last command's position; positions between
  // show at most once a frame, which 22 bytes take far less than.
  QVERIFY(texts.size() >= 4);
  QCOMPARE(texts.mid(0, 2), (QStringList{"reading .gym data...", "converting .gym data..."}));
  QCOMPARE(texts.mid(texts.size() - 2), (QStringList{"converting byte 22 of 22", "writing .mid data..."}));
  for (const QString& text : texts.mid(2, texts.size() - 4)) QVERIFY2(text.startsWith("converting byte "), qPrintable(text));
  VerifyReady();
  QCOMPARE(ReadAll(midi), SmallLogMidi(0x00));
}

void FrmMainTest::realLogReportsItsLastByte() {
  const QString midi = scratch_->filePath("arrow-flash.mid");
  Choose(Fixture("arrow-flash.gym"), midi);
  QStringList progress;
  auto* status = Element<QLabel>("lblConvProg");
  PaintWatcher watcher(status, [&] {
    if (status->text().startsWith("converting byte ")) progress << status->text();
  });
  Convert();
  QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
  // The command stream behind the 428-byte GYMX header is 341,133 bytes long.
  QVERIFY(!progress.isEmpty());
  QCOMPARE(progress.last(), QStringLiteral("converting byte 341133 of 341133"));
  qulonglong previous = 0;
  for (const QString& text : progress) {
    const qulonglong position = text.section(u' ', 2, 2).toULongLong();
    QVERIFY2(position >= previous, qPrintable(text));  // the same text may be drawn twice
    previous = position;
  }
  VerifyReady();
  QVERIFY(ReadAll(midi).startsWith("MThd"));
}

void FrmMainTest::secondConversionStartsFromTheFmStateTheFirstLeft() {
  const QString first = scratch_->filePath("first.mid");
  const QString second = scratch_->filePath("second.mid");
  Choose(Fixture("small-log.gym"), first);
  Convert();
  chooser_->answers = {second};
  Click("lblSaveMid");
  Convert();
  QVERIFY(failures_.isEmpty());
  QCOMPARE(ReadAll(first), SmallLogMidi(0x00));
  // Slot 0 still holds note 59 (0x3B) from the first run, so that is the note turned off first.
  QCOMPARE(ReadAll(second), SmallLogMidi(0x3B));
}

void FrmMainTest::pointerRulesHoldDuringConversion() {
  SlowStep slow;
  const auto finish = qScopeGuard([&] { slow.released = true; window_.reset(); });
  window_->SetConversionStep(slow.Step(window_->thread()));
  Choose(Fixture("small-log.gym"), scratch_->filePath("out.mid"));
  Click("lblConvert");
  QTRY_VERIFY(Element<QLabel>("lblConvProg")->text() != kIdle);  // the conversion reports
  QVERIFY(Busy());
  Caption("lblOpenGym")->SetForeColor(QColor(0, 255, 0));
  QTest::mouseMove(Screen(), Point("lblOpenGym"));  // disabled: counts as the group box
  QCOMPARE(Colours(), QStringLiteral("wwgw"));
  QTest::mouseMove(Screen(), Point("lblExit"));  // disabled: counts as the background
  QCOMPARE(Colours(), QStringLiteral("wwww"));
  slow.released = true;
  QTRY_VERIFY(!Busy());
  // Enabled again, each caption shows the colour the last handler gave it.
  QCOMPARE(Colours(), QStringLiteral("wwww"));
}

void FrmMainTest::failureReturnsToReady_data() {
  QTest::addColumn<QString>("input");   // a fixture name, or "missing"
  QTest::addColumn<QString>("output");  // "old" (a file that exists), "folder", "no-such-dir"
  QTest::addColumn<QString>("named");   // "input" or "output": the file the message is about
  QTest::addColumn<QString>("cause");   // part of the cause's words
  QTest::newRow("register write cut off") << "cut-off-write.gym" << "old" << "input" << "cut off";
  QTest::newRow("input missing") << "missing" << "old" << "input" << "";
  QTest::newRow("output folder missing") << "small-log.gym" << "no-such-dir" << "output" << "";
  QTest::newRow("output is a folder") << "small-log.gym" << "folder" << "output" << "";
}

void FrmMainTest::failureReturnsToReady() {
  QFETCH(QString, input);
  QFETCH(QString, output);
  QFETCH(QString, named);
  QFETCH(QString, cause);
  const QString gym = input == "missing" ? scratch_->filePath("missing.gym") : Fixture(qPrintable(input));
  QString midi = scratch_->filePath("old.mid");
  const QByteArray old_bytes = "an older file the user keeps";
  QVERIFY(WriteAll(midi, old_bytes));
  if (output == "folder") {
    midi = scratch_->filePath("a-folder");
    QVERIFY(QDir(scratch_->path()).mkpath("a-folder"));
  }
  if (output == "no-such-dir") midi = scratch_->filePath("no-such-dir/out.mid");
  Choose(gym, midi);

  Convert();

  QCOMPARE(failures_.size(), 1);
  // The line behind the box no longer shows the step that failed.
  QCOMPARE(status_at_failure_, QStringList{kIdle});
  const QString file = named == "input" ? gym : midi;
  QVERIFY2(failures_[0].startsWith(file + ": "), qPrintable(failures_[0]));
  QVERIFY2(failures_[0].contains(cause), qPrintable(failures_[0]));
  VerifyReady();
  QCOMPARE(Element<QLineEdit>("txtGymIn")->text(), gym.toLower());
  QCOMPARE(Element<QLineEdit>("txtMidiOut")->text(), midi.toLower());
  QCOMPARE(ReadAll(scratch_->filePath("old.mid")), old_bytes);
  QVERIFY(!QFile::exists(scratch_->filePath("no-such-dir")));
  QVERIFY(QFileInfo(scratch_->filePath("a-folder")).isDir() || output != "folder");
}

void FrmMainTest::conversionRunsOffTheWindowThread() {
  SlowStep slow;
  // Released on every way out, failed checks included, before the step it runs is gone.
  const auto finish = qScopeGuard([&] { slow.released = true; window_.reset(); });
  window_->SetConversionStep(slow.Step(window_->thread()));
  Choose(Fixture("small-log.gym"), scratch_->filePath("out.mid"));
  QStringList shown;
  auto* status = Element<QLabel>("lblConvProg");
  PaintWatcher watcher(status, [&] { shown << status->text(); });

  Click("lblConvert");
  QVERIFY(Busy());
  // Drawn while the conversion, which only the test can end, still runs: the window's thread
  // turns its event loop meanwhile.
  QTRY_VERIFY(shown.contains("reading .gym data..."));
  QCOMPARE(slow.runs.load(), 1);
  // The line moves while the conversion runs: two positions drawn, one after the other.
  QTRY_VERIFY(std::count_if(shown.begin(), shown.end(), [](const QString& t) { return t.startsWith("converting byte "); }) >= 2);

  // Busy all along: the wait pointer, and every command dead, by click or by drop.
  QCOMPARE(window_->cursor().shape(), Qt::WaitCursor);
  for (const char* name : {"lblConvert", "lblExit", "lblOpenGym", "lblSaveMid"}) {
    QVERIFY2(!Caption(name)->isEnabled(), name);
    Click(name);
  }
  QVERIFY(!Drop(window_.get(), {QUrl::fromLocalFile(Fixture("arrow-flash.gym"))}));
  window_->ChooseLog(Fixture("arrow-flash.gym"));
  QVERIFY(chooser_->requests.size() == 2);  // the two of Choose, no more
  QVERIFY(window_->isVisible());
  QCOMPARE(Element<QLineEdit>("txtGymIn")->text(), Fixture("small-log.gym").toLower());

  slow.released = true;
  QTRY_VERIFY(!Busy());
  QCOMPARE(slow.runs.load(), 1);
  QVERIFY(!slow.on_window_thread);
  VerifyReady();
  QVERIFY(failures_.isEmpty());
}

void FrmMainTest::runningOutOfMemoryIsAFailure() {
  window_->SetConversionStep([](basKorvane&, const std::string&, const std::string&,
                                StatusLine& status) -> Result<frmMain::WrittenMidi> {
    status.SetText(korvane::kReadingGymText);
    status.ProcessPendingEvents();
    throw std::bad_alloc();
  });
  const QString gym = Fixture("small-log.gym");
  Choose(gym, scratch_->filePath("out.mid"));
  Convert();
  QCOMPARE(failures_.size(), 1);
  QVERIFY2(failures_[0].startsWith(gym + ": ") && failures_[0].contains("memory"), qPrintable(failures_[0]));
  QCOMPARE(status_at_failure_, QStringList{kIdle});
  VerifyReady();
}

void FrmMainTest::warningsShowAfterWriting() {
  const QString midi = scratch_->filePath("out.mid");
  QStringList shown;
  QString status_then;
  bool written_then = false;
  window_->SetWarningsMessage([&](QWidget*, const QStringList& warnings) {
    shown << warnings;
    status_then = Element<QLabel>("lblConvProg")->text();
    written_then = QFile::exists(midi);
  });
  const std::vector<std::string> warnings = {"a.gym: warning: one", "a.gym: warning: two"};
  window_->SetConversionStep([&](basKorvane& module, const std::string& gym, const std::string& out, StatusLine& status) {
    auto done = frmMain::ConvertAndWrite(module, gym, out, status);
    module.Warnings.insert(module.Warnings.end(), warnings.begin(), warnings.end());
    return done;
  });
  Choose(Fixture("small-log.gym"), midi);
  Convert();
  QCOMPARE(shown, (QStringList{"a.gym: warning: one", "a.gym: warning: two"}));
  QCOMPARE(status_then, kIdle);
  QVERIFY(written_then);
  VerifyReady();

  // A conversion with nothing to warn about shows no box, nor the last one's warnings again.
  shown.clear();
  window_->SetConversionStep(frmMain::ConvertAndWrite);
  Convert();
  QVERIFY(shown.isEmpty());

  // A failed conversion shows its failure, never warnings.
  window_->SetConversionStep([&](basKorvane& module, const std::string&, const std::string&, StatusLine&) {
    module.Warnings.push_back("a.gym: warning: one");
    return Result<frmMain::WrittenMidi>(korvane::Error{"a.gym", "broken"});
  });
  Convert();
  QVERIFY(shown.isEmpty());
  QCOMPARE(failures_, QStringList{"a.gym: broken"});
}

// ---- The options menu: the faithful conversion

void FrmMainTest::faithfulChoice_data() {
  QTest::addColumn<bool>("by_keyboard");
  QTest::newRow("right button") << false;
  QTest::newRow("menu key") << true;
}

void FrmMainTest::faithfulChoice() {
  QFETCH(bool, by_keyboard);
  QSettings(QStringLiteral("korvane"), QStringLiteral("korvane")).clear();
  NewWindow();
  auto* menu = Element<QMenu>("mnuOptions");
  auto* faithful = window_->findChild<QAction*>("mnuFaithful");
  QVERIFY(menu && faithful);
  QCOMPARE(faithful->text(), QStringLiteral("faithful conversion"));
  QVERIFY(faithful->isCheckable());
  QVERIFY(!faithful->isChecked());  // the classic conversion unless asked for

  window_->activateWindow();
  if (by_keyboard) {
    // What the window system makes of the menu key: the window has no element with the focus.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(10, 10), window_->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(window_.get(), &event);
  } else {
    // On the logo, which keeps its pointer events from the window's own handlers.
    QTest::mouseClick(Screen(), Qt::RightButton, {}, Centre("Image1"));
  }
  QTRY_VERIFY(menu->isVisible());
  faithful->trigger();
  menu->hide();
  QVERIFY(faithful->isChecked());

  QStringList ran;
  const auto recorder = [&ran](const char* name) {
    return [&ran, name](basKorvane&, const std::string&, const std::string&, StatusLine& status) {
      ran << name;
      status.SetText(korvane::kIdleText);
      return Result<frmMain::WrittenMidi>(frmMain::WrittenMidi{});
    };
  };
  window_->SetConversionStep(recorder("classic"));
  window_->SetFaithfulConversionStep(recorder("faithful"));
  Choose(Fixture("small-log.gym"), scratch_->filePath("out.mid"));
  Convert();
  faithful->trigger();  // back to classic
  Convert();
  QCOMPARE(ran, (QStringList{"faithful", "classic"}));
  QCOMPARE(Element<QLabel>("lblConvProg")->text(), kIdle);  // the status texts stay the window's

  // Remembered for the next run, as a new window of this one's user finds it.
  faithful->trigger();
  NewWindow();
  QVERIFY(window_->findChild<QAction*>("mnuFaithful")->isChecked());
  QSettings(QStringLiteral("korvane"), QStringLiteral("korvane")).clear();
}

void FrmMainTest::tempoChoiceReachesTheFile() {
  QSettings(QStringLiteral("korvane"), QStringLiteral("korvane")).clear();
  NewWindow();
  auto* automatic = window_->findChild<QAction*>("mnuTempoAuto");
  auto* fixed = window_->findChild<QAction*>("mnuTempo120");
  QVERIFY(automatic && fixed && window_->findChild<QAction*>("mnuTempoFrames"));
  QVERIFY(automatic->isChecked());  // the song's own tempo unless asked for
  QVERIFY(!fixed->isEnabled());      // the classic file has no tempo to choose
  window_->findChild<QAction*>("mnuFaithful")->setChecked(true);
  QVERIFY(fixed->isEnabled());
  fixed->trigger();
  QVERIFY(fixed->isChecked() && !automatic->isChecked());
  const QString midi = scratch_->filePath("fixed.mid");
  Choose(Fixture("small-log.gym"), midi);
  Convert();
  VerifyReady();
  QFile file(midi);
  QVERIFY(file.open(QIODevice::ReadOnly));
  // The conductor's tempo: FF 51 03 and 500,000 us a quarter note, 120 bpm.
  QVERIFY(file.readAll().contains(QByteArray("\xFF\x51\x03\x07\xA1\x20", 6)));
  NewWindow();  // remembered for the next run
  QVERIFY(window_->findChild<QAction*>("mnuTempo120")->isChecked());
  QSettings(QStringLiteral("korvane"), QStringLiteral("korvane")).clear();
}

void FrmMainTest::faithfulConversionWritesItsFile() {
  const QString midi = scratch_->filePath("song.mid");
  window_->findChild<QAction*>("mnuFaithful")->setChecked(true);
  Choose(Fixture("small-log.gym"), midi);
  Convert();
  VerifyReady();
  QVERIFY(failures_.isEmpty());
  QFile file(midi);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // Format 1 at 480 ticks a quarter: the faithful file, not the classic one's format 0 at 30.
  QCOMPARE(bytes.left(14), QByteArray("MThd\0\0\0\x06\0\x01", 10) + bytes.mid(10, 2) + QByteArray("\x01\xE0", 2));
  window_->findChild<QAction*>("mnuFaithful")->setChecked(false);
}

// The faithful file is built whole before it is written, for seconds on a large log: the status
// line must say "writing .mid data..." then, not only once the conversion has ended.
void FrmMainTest::faithfulFileBuildingShowsWriting() {
  auto* line = Element<QLabel>("lblConvProg");
  std::mutex drawn_mutex;
  QStringList drawn;  // every text the line was drawn with
  PaintWatcher watcher(line, [&] {
    const std::lock_guard lock(drawn_mutex);
    drawn << line->text();
  });
  const auto was_drawn = [&](const QString& text) {
    for (int wait = 0; wait < 500; ++wait) {
      {
        const std::lock_guard lock(drawn_mutex);
        if (drawn.contains(text)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  // Between the engine and the window: lets the window draw the last position before the file
  // is built, as it has long done on a large log, and holds the conversion at its end until the
  // window has drawn "writing .mid data...", or five seconds have passed.
  class HeldAtTheEnd : public StatusLine {
   public:
    HeldAtTheEnd(StatusLine& line, std::function<bool(const QString&)> was_drawn)
        : line_(line), was_drawn_(std::move(was_drawn)) {}
    void SetText(std::string_view text) override {
      if (text == korvane::kIdleText) writing_shown = was_drawn_(QString::fromUtf8(korvane::kWritingMidiText.data()));
      line_.SetText(text);
    }
    void ProcessPendingEvents() override { line_.ProcessPendingEvents(); }
    std::uint64_t ShowProgress(std::uint64_t position, std::uint64_t length) override {
      const std::uint64_t next = line_.ShowProgress(position, length);
      if (position >= length) was_drawn_(QString::fromStdString(korvane::ProgressText(position, length)));
      return next;
    }
    bool writing_shown = false;

   private:
    StatusLine& line_;
    std::function<bool(const QString&)> was_drawn_;
  };
  std::atomic<bool> writing_shown{false};
  window_->SetFaithfulConversionStep([&](basKorvane& module, const std::string& gym, const std::string& midi,
                                         StatusLine& status) {
    HeldAtTheEnd held(status, was_drawn);
    auto done = frmMain::ConvertFaithfullyWith(module, gym, midi, held, {});
    writing_shown = held.writing_shown;
    return done;
  });
  window_->findChild<QAction*>("mnuFaithful")->setChecked(true);
  const auto classic = qScopeGuard([&] { window_->findChild<QAction*>("mnuFaithful")->setChecked(false); });
  Choose(Fixture("small-log.gym"), scratch_->filePath("song.mid"));
  Convert();
  QVERIFY(failures_.isEmpty());
  QVERIFY(writing_shown);
  VerifyReady();
}

void FrmMainTest::unsavedChoiceIsSaidOnce() {
  // Where the settings' folder should be, a file: no one can write the settings, not even root.
  const QString folder = settings_.filePath("korvane");
  QVERIFY(QDir(folder).removeRecursively());
  QVERIFY(WriteAll(folder, "not a folder"));
  const auto restore = qScopeGuard([&] {
    QFile::remove(folder);
    QSettings(QStringLiteral("korvane"), QStringLiteral("korvane")).clear();
  });
  NewWindow();
  auto* faithful = window_->findChild<QAction*>("mnuFaithful");
  for (int choice = 0; choice < 3; ++choice) faithful->trigger();
  QCOMPARE(notices_, QStringList{"The choice of the faithful conversion cannot be remembered for the next run: " +
                                 folder + "/korvane.conf cannot be written: " + folder + " is a file, not a folder."});
  QVERIFY(faithful->isChecked());  // the choice holds for this run
  // Another choice is named as itself.
  window_->findChild<QAction*>("mnuLoops3")->trigger();
  QCOMPARE(notices_.size(), 2);
  QVERIFY2(notices_[1].startsWith("The choice of the loops cannot be remembered"), qPrintable(notices_[1]));
  QVERIFY(failures_.isEmpty());
}

// ---- A log chosen without a dialog: the command line, a drop

void FrmMainTest::logChosenWithoutADialog_data() {
  QTest::addColumn<QString>("log");   // in the scratch folder
  QTest::addColumn<QString>("midi");  // the output expected beside it
  QTest::newRow("gym") << "song.gym" << "song.mid";
  QTest::newRow("vgz, capitals kept in the path") << "Boss Theme.VGZ" << "Boss Theme.mid";
  QTest::newRow("vgm") << "stage.vgm" << "stage.mid";
  QTest::newRow("no extension") << "song" << "song.mid";
  QTest::newRow("only the last extension") << "song.gym.vgm" << "song.gym.mid";
  QTest::newRow("a hidden file's dot is no extension") << ".song" << ".song.mid";
  QTest::newRow("a dot in the folder's name") << "v1.2/song" << "v1.2/song.mid";
}

void FrmMainTest::logChosenWithoutADialog() {
  QFETCH(QString, log);
  QFETCH(QString, midi);
  const QString path = scratch_->filePath(log);
  QVERIFY(QDir().mkpath(QFileInfo(path).path()));
  QVERIFY(QFile::copy(Fixture("small-log.gym"), path));
  const QString expected = scratch_->filePath(midi);

  for (const QString& way : QStringList{"argument", "drop"}) {
    NewWindow();
    if (way == "argument") {
      window_->ChooseLog(path);
    } else {
      QVERIFY(Drop(window_.get(), {QUrl::fromLocalFile(path)}));
    }
    QCOMPARE(Element<QLineEdit>("txtGymIn")->text(), path.toLower());
    QCOMPARE(Element<QLineEdit>("txtMidiOut")->text(), expected.toLower());
    QVERIFY2(Caption("lblConvert")->isEnabled(), qPrintable(way));
    QFile::remove(expected);
    Convert();
    QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
    QVERIFY(questions_.isEmpty());  // nothing there to replace
    QCOMPARE(ReadAll(expected), SmallLogMidi(0x00));
    QVERIFY(chooser_->requests.empty());
  }
}

void FrmMainTest::existingOutputIsAskedAbout_data() {
  QTest::addColumn<QString>("way");        // "argument", "drop", or "argument, then save dialog"
  QTest::addColumn<bool>("answer");        // to "already exists. Do you want to replace it?"
  QTest::addColumn<int>("questions");      // how many were asked over two clicks on convert
  QTest::addColumn<bool>("replaced");
  QTest::newRow("argument, yes") << "argument" << true << 1 << true;
  QTest::newRow("argument, no") << "argument" << false << 2 << false;
  QTest::newRow("drop, yes") << "drop" << true << 1 << true;
  QTest::newRow("drop, no") << "drop" << false << 2 << false;
  // The save dialog asks its own question, so the window does not ask again.
  QTest::newRow("then the save dialog") << "argument, then save dialog" << false << 0 << true;
}

void FrmMainTest::existingOutputIsAskedAbout() {
  QFETCH(QString, way);
  QFETCH(bool, answer);
  QFETCH(int, questions);
  QFETCH(bool, replaced);
  const QString log = scratch_->filePath("song.gym");
  const QString midi = scratch_->filePath("song.mid");
  QVERIFY(QFile::copy(Fixture("small-log.gym"), log));
  const QByteArray old_bytes = "an older file the user keeps";
  QVERIFY(WriteAll(midi, old_bytes));
  answer_ = answer;
  if (way == "drop") {
    QVERIFY(Drop(window_.get(), {QUrl::fromLocalFile(log)}));
  } else {
    window_->ChooseLog(log);
  }
  if (way.endsWith("save dialog")) {
    chooser_->answers = {midi};
    Click("lblSaveMid");
  }

  for (int click = 0; click < 2; ++click) Convert();

  QCOMPARE(questions_.size(), questions);
  for (const QString& question : questions_) QCOMPARE(question, QStringLiteral("song.mid already exists.\nDo you want to replace it?"));
  QCOMPARE(ReadAll(midi) == old_bytes, !replaced);
  if (replaced) QCOMPARE(ReadAll(midi), SmallLogMidi(0x3B));  // converted twice: the second from note 59
  QVERIFY(failures_.isEmpty());
  VerifyReady();
}

void FrmMainTest::dropsThatChooseNothing() {
  const QString log = scratch_->filePath("song.gym");
  QVERIFY(QFile::copy(Fixture("small-log.gym"), log));
  QVERIFY(!Drop(window_.get(), {QUrl::fromLocalFile(log), QUrl::fromLocalFile(Fixture("small-log.gym"))}));
  QVERIFY(!Drop(window_.get(), {QUrl::fromLocalFile(scratch_->path())}));                 // a folder
  QVERIFY(!Drop(window_.get(), {QUrl::fromLocalFile(scratch_->filePath("missing.gym"))}));  // nothing there
  QVERIFY(!Drop(window_.get(), {QUrl("https://example.com/song.gym")}));
  QVERIFY(Element<QLineEdit>("txtGymIn")->text().isEmpty());
  QVERIFY(Element<QLineEdit>("txtMidiOut")->text().isEmpty());
}

void FrmMainTest::logsTheProgramIsStartedWith_data() {
  // "S" stands for the scratch folder, which holds the log "Boss Theme.VGZ" and the folder "logs".
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("chosen");  // the log chosen, or empty when refused
  QTest::addColumn<QString>("notice");  // what the refusal says
  QTest::newRow("a path") << QStringList{"S/Boss Theme.VGZ"} << "S/Boss Theme.VGZ" << "";
  QTest::newRow("relative to where it started") << QStringList{"Boss Theme.VGZ"} << "S/Boss Theme.VGZ" << "";
  // As launchers pass it: the name percent-encoded.
  QTest::newRow("a file URL") << QStringList{"file://S/Boss%20Theme.VGZ"} << "S/Boss Theme.VGZ" << "";
  QTest::newRow("a file URL naming this computer") << QStringList{"file://localhost/S/Boss%20Theme.VGZ"}
                                                   << "S/Boss Theme.VGZ" << "";
  QTest::newRow("a file that is not there") << QStringList{"S/missing.gym"} << ""
                                            << "S/missing.gym: there is no such file";
  QTest::newRow("a folder") << QStringList{"S/logs"} << "" << "S/logs: is a folder, not a log";
  QTest::newRow("a MIDI file converted before") << QStringList{"S/Boss Theme.mid"} << ""
                                                << "S/Boss Theme.mid: is a MIDI file, not a log";
  QTest::newRow("a folder's URL") << QStringList{"file://S/logs"} << "" << "S/logs: is a folder, not a log";
  QTest::newRow("a URL of the web") << QStringList{"https://example.com/song.gym"} << ""
                                    << "https://example.com/song.gym: is not a file on this computer";
  QTest::newRow("another computer's file") << QStringList{"file://server/song.gym"} << ""
                                           << "file://server/song.gym: is not a file on this computer";
  QTest::newRow("two logs") << QStringList{"S/Boss Theme.VGZ", "S/Boss Theme.VGZ"} << ""
                            << "One log at a time: korvane was given 2.";
}

void FrmMainTest::logsTheProgramIsStartedWith() {
  QFETCH(QStringList, arguments);
  QFETCH(QString, chosen);
  QFETCH(QString, notice);
  QVERIFY(QFile::copy(Fixture("small-log.gym"), scratch_->filePath("Boss Theme.VGZ")));
  QVERIFY(QDir(scratch_->path()).mkdir("logs"));
  {
    QFile midi(scratch_->filePath("Boss Theme.mid"));
    QVERIFY(midi.open(QIODevice::WriteOnly));
    midi.write(SmallLogMidi(0x00));
  }
  const QString scratch = scratch_->path();
  const QString started_in = QDir::currentPath();
  const auto back = qScopeGuard([&] { QDir::setCurrent(started_in); });
  QVERIFY(QDir::setCurrent(scratch));
  for (QString& argument : arguments) argument.replace(QStringLiteral("S/"), scratch + u'/');
  chosen.replace(QStringLiteral("S/"), scratch + u'/');
  notice.replace(QStringLiteral("S/"), scratch + u'/');

  window_->OpenLogs(arguments);
  if (chosen.isEmpty()) {
    QCOMPARE(notices_, QStringList{notice});
    QVERIFY(Element<QLineEdit>("txtGymIn")->text().isEmpty());
    QVERIFY(Element<QLineEdit>("txtMidiOut")->text().isEmpty());
    QVERIFY(!Caption("lblConvert")->isEnabled());
    // A drop of the same is refused as well, and says why.
    if (arguments.size() == 1 && !arguments.first().contains("://")) {
      QVERIFY(!Drop(window_.get(), {QUrl::fromLocalFile(arguments.first())}));
      QCOMPARE(notices_, (QStringList{notice, notice}));
    }
    return;
  }
  QVERIFY2(notices_.isEmpty(), qPrintable(notices_.join('\n')));
  QCOMPARE(Element<QLineEdit>("txtGymIn")->toolTip(), chosen);
  QCOMPARE(Element<QLineEdit>("txtMidiOut")->toolTip(), scratch + "/Boss Theme.mid");
  Convert();
  QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
  QCOMPARE(ReadAll(scratch + "/Boss Theme.mid"), SmallLogMidi(0x00));
}

void FrmMainTest::toolTipShowsTheWholePath() {
  // Longer than the box can show, with capitals the box lowers and spaces it trims.
  const QString gym = QStringLiteral(" /Music/Genesis/") + QString(60, u'x') + QStringLiteral("/Stage 1.GYM");
  Choose(gym, std::nullopt);
  auto* box = Element<QLineEdit>("txtGymIn");
  QVERIFY(box->fontMetrics().horizontalAdvance(box->text()) > box->width());
  QVERIFY(!box->isEnabled());
  window_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  QTest::mouseMove(Screen(), Centre("txtGymIn"));
  QTRY_VERIFY(QToolTip::isVisible());
  QCOMPARE(QToolTip::text(), gym);
  QVERIFY(Element<QLineEdit>("txtMidiOut")->toolTip().isEmpty());  // no path, no tip
}

// ---- What a screen reader is told

void FrmMainTest::accessibleElements_data() {
  QTest::addColumn<QString>("element");
  QTest::addColumn<int>("role");
  QTest::addColumn<QString>("name");
  const int button = QAccessible::Button;
  const int text = QAccessible::EditableText;
  QTest::newRow("convert") << "lblConvert" << button << "convert";
  QTest::newRow("exit") << "lblExit" << button << "exit";
  QTest::newRow("browse for the log") << "lblOpenGym" << button << "browse for the log";
  QTest::newRow("browse for the MIDI file") << "lblSaveMid" << button << "browse for the MIDI file";
  QTest::newRow("the log's box") << "txtGymIn" << text << "gym, the log to convert";
  QTest::newRow("the MIDI file's box") << "txtMidiOut" << text << "mid, the MIDI file to write";
}

void FrmMainTest::accessibleElements() {
  QFETCH(QString, element);
  QFETCH(int, role);
  QFETCH(QString, name);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window_->findChild<QWidget*>(element));
  QVERIFY(accessible);
  QCOMPARE(int(accessible->role()), role);
  QCOMPARE(accessible->text(QAccessible::Name), name);
  QVERIFY(!accessible->state().focusable);  // nothing in the window takes the focus
  if (role != QAccessible::Button) return;
  QAccessibleActionInterface* actions = accessible->actionInterface();
  QVERIFY(actions);
  QCOMPARE(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
  // The access keys run nothing, so none is announced.
  QVERIFY(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()).isEmpty());
  QVERIFY(accessible->text(QAccessible::Accelerator).isEmpty());
  QCOMPARE(accessible->state().disabled, element == "lblConvert");  // convert waits for both files
}

void FrmMainTest::pressActionsRunTheCommands() {
  const auto press = [this](const char* element) {
    QAccessible::queryAccessibleInterface(window_->findChild<QWidget*>(element))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
  };
  // A disabled command stays dead: convert with no files chosen.
  press("lblConvert");
  QTest::qWait(50);
  QVERIFY(failures_.isEmpty());
  QCOMPARE(Element<QLabel>("lblConvProg")->text(), kIdle);

  const QString midi = scratch_->filePath("song.mid");
  chooser_->answers = {Fixture("small-log.gym"), midi};
  press("lblOpenGym");
  QTRY_COMPARE(chooser_->requests.size(), size_t(1));
  press("lblSaveMid");
  QTRY_COMPARE(chooser_->requests.size(), size_t(2));
  QCOMPARE(chooser_->requests[1].kind, DialogKind::Save);
  QTRY_VERIFY(Caption("lblConvert")->isEnabled());
  press("lblConvert");
  QTRY_COMPARE(ReadAll(midi), SmallLogMidi(0x00));
  QTRY_VERIFY(!Busy());
  VerifyReady();
  QCOMPARE(Colours(), QStringLiteral("wwww"));  // a press by action moves no pointer
}

// ---- What does nothing

void FrmMainTest::disabledConvertDoesNothing() {
  chooser_->answers = {QStringLiteral("/a/b.gym")};
  Click("lblOpenGym");
  Click("lblConvert");
  QVERIFY(failures_.isEmpty());  // a conversion with no output file would have failed
  QCOMPARE(Element<QLabel>("lblConvProg")->text(), kIdle);
  QCOMPARE(chooser_->requests.size(), size_t(1));
}

void FrmMainTest::keysDoNothing() {
  window_->activateWindow();
  for (Qt::Key key : {Qt::Key_C, Qt::Key_X, Qt::Key_B, Qt::Key_Tab, Qt::Key_Return, Qt::Key_Escape}) {
    QTest::keyClick(window_.get(), key, Qt::AltModifier);
    QTest::keyClick(window_.get(), key);
  }
  QTest::keyClicks(Element<QLineEdit>("txtGymIn"), "typed");
  QTest::mouseClick(Screen(), Qt::LeftButton, {}, Centre("txtGymIn"));
  QVERIFY(window_->isVisible());
  QVERIFY(chooser_->requests.empty());
  QVERIFY(Element<QLineEdit>("txtGymIn")->text().isEmpty());
  QCOMPARE(Colours(), QStringLiteral("wwww"));
}

void FrmMainTest::closeRequestIsRefused() {
  QVERIFY(!window_->close());
  QVERIFY(window_->isVisible());
}

void FrmMainTest::exitEndsTheProgram() {
  Choose(QStringLiteral("/a/b.gym"), QStringLiteral("/a/b.mid"));
  QTimer::singleShot(0, window_.get(), [this] { Click("lblExit"); });
  // Only a hang guard: exit ends the event loop at once with status 0.
  QTimer::singleShot(10000, window_.get(), [] { QCoreApplication::exit(1); });
  QCOMPARE(qApp->exec(), 0);
  QVERIFY(!window_->isVisible());
  QVERIFY(failures_.isEmpty());
}

// The session manager's "die" is a Quit event to the application, which first closes the windows:
// the window that refuses the window system's close must not refuse this one.
void FrmMainTest::sessionEndEndsTheProgram() {
  QTimer::singleShot(0, window_.get(), [] {
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
  });
  QTimer::singleShot(10000, window_.get(), [] { QCoreApplication::exit(1); });  // a hang guard
  QCOMPARE(qApp->exec(), 0);
  QVERIFY(!window_->isVisible());
}

// ---- The options menu: the faithful file's choices

void FrmMainTest::optionsReachTheFile() {
  QSettings(QStringLiteral("korvane"), QStringLiteral("korvane")).clear();
  NewWindow();
  const auto choose = [this](const char* name) {
    auto* action = window_->findChild<QAction*>(name);
    QVERIFY2(action && action->isEnabled(), name);
    action->trigger();
  };
  window_->findChild<QAction*>("mnuFaithful")->setChecked(true);
  choose("mnuLoops0");
  choose("mnuBend12");
  choose("mnuProgramsOrder");
  choose("mnuPatchesBeside");
  choose("mnuPatchFormat_wopn");
  choose("mnuPatchFormat_tfi");  // off: wopn alone
  choose("mnuScore");
  choose("mnuSoundFont");
  const QString midi = scratch_->filePath("song.mid");
  NewWindow();  // every choice remembered
  window_->SetWarningsMessage([](QWidget*, const QStringList&) {});
  QVERIFY(window_->findChild<QAction*>("mnuLoops0")->isChecked());
  QVERIFY(window_->findChild<QAction*>("mnuBend12")->isChecked());
  QVERIFY(window_->findChild<QAction*>("mnuProgramsOrder")->isChecked());
  QVERIFY(window_->findChild<QAction*>("mnuPatchesBeside")->isChecked());
  QVERIFY(!window_->findChild<QAction*>("mnuPatchFormat_tfi")->isChecked());
  QVERIFY(window_->findChild<QAction*>("mnuPatchFormat_wopn")->isChecked());
  QVERIFY(window_->findChild<QAction*>("mnuScore")->isChecked());
  QVERIFY(window_->findChild<QAction*>("mnuSoundFont")->isChecked());
  Choose(Fixture("small-log.gym"), midi);
  Convert();
  QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
  // The bank beside the MIDI file, named after the log, and no TFI files.
  const QStringList written = QDir(scratch_->path()).entryList(QDir::Files);
  QVERIFY2(written.contains("song.mid"), qPrintable(written.join(' ')));
  QVERIFY2(std::any_of(written.begin(), written.end(), [](const QString& name) { return name.endsWith(".wopn"); }),
           qPrintable(written.join(' ')));
  QVERIFY(std::none_of(written.begin(), written.end(), [](const QString& name) { return name.endsWith(".tfi"); }));
  // The score beside it, named after the MIDI file.
  QVERIFY2(written.contains("song.musicxml"), qPrintable(written.join(' ')));
  QVERIFY(ReadAll(scratch_->filePath("song.musicxml")).contains("<score-partwise"));
  const QByteArray soundfont = ReadAll(scratch_->filePath("song.sf2"));
  QVERIFY(soundfont.startsWith("RIFF") && soundfont.mid(8, 4) == "sfbk");
  // The bend range: RPN 0's data entry, controller 6, at 12 semitones.
  QVERIFY(ReadAll(midi).contains(QByteArray("\x06\x0c", 2)));
  QSettings(QStringLiteral("korvane"), QStringLiteral("korvane")).clear();
}

void FrmMainTest::faithfulOnlyChoicesWaitForIt() {
  QSettings(QStringLiteral("korvane"), QStringLiteral("korvane")).clear();
  NewWindow();
  auto* faithful = window_->findChild<QAction*>("mnuFaithful");
  QVERIFY(!faithful->isChecked());
  const QStringList only = {"mnuTempoAuto", "mnuTempoFrames", "mnuTempo120", "mnuScore", "mnuSoundFont"};
  const QStringList menus = {"mnuLoops", "mnuBendRange", "mnuPrograms", "mnuPatchFiles"};
  for (int pass = 0; pass < 2; ++pass) {
    for (const QString& name : only) QCOMPARE(window_->findChild<QAction*>(name)->isEnabled(), faithful->isChecked());
    for (const QString& name : menus) {
      auto* menu = window_->findChild<QMenu*>(name);
      QVERIFY2(menu, qPrintable(name));
      QCOMPARE(menu->menuAction()->isEnabled(), faithful->isChecked());
    }
    faithful->trigger();
  }
  // A folder asked for, cancelled: the place stays none; chosen: named in the entry.
  faithful->setChecked(true);
  chooser_->answers = {std::nullopt};
  window_->findChild<QAction*>("mnuPatchesFolder")->trigger();
  QVERIFY(window_->findChild<QAction*>("mnuPatchesNone")->isChecked());
  QCOMPARE(chooser_->requests.back().kind, DialogKind::Folder);
  chooser_->answers = {scratch_->path()};
  window_->findChild<QAction*>("mnuPatchesFolder")->trigger();
  QVERIFY(window_->findChild<QAction*>("mnuPatchesFolder")->isChecked());
  QCOMPARE(window_->findChild<QAction*>("mnuPatchesFolder")->text(), "in the folder " + scratch_->path() + "...");
  QSettings(QStringLiteral("korvane"), QStringLiteral("korvane")).clear();
}

// ---- Every command from the keyboard

void FrmMainTest::menuCommands_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("text");
  QTest::newRow("browse for the log") << "mnuOpenGym" << "lblOpenGym" << "browse for the log...";
  QTest::newRow("browse for the MIDI file") << "mnuSaveMid" << "lblSaveMid" << "browse for the MIDI file...";
  QTest::newRow("convert") << "mnuConvert" << "lblConvert" << "convert";
  QTest::newRow("exit") << "mnuExit" << "lblExit" << "exit";
}

void FrmMainTest::menuCommands() {
  QFETCH(QString, action);
  QFETCH(QString, caption);
  QFETCH(QString, text);
  auto* menu = Element<QMenu>("mnuOptions");
  auto* command = window_->findChild<QAction*>(action);
  QVERIFY(command);
  QCOMPARE(command->text(), text);
  // Above the options, in the order of the window's captions.
  const QList<QAction*> entries = menu->actions();
  QVERIFY(entries.indexOf(command) < entries.indexOf(window_->findChild<QAction*>("mnuFaithful")));
  if (action == "mnuOpenGym" || action == "mnuSaveMid") {
    chooser_->answers = {scratch_->filePath("chosen")};
    command->trigger();
    QCOMPARE(chooser_->requests.size(), size_t(1));
    QCOMPARE(chooser_->requests[0].kind, action == "mnuOpenGym" ? DialogKind::Open : DialogKind::Save);
    return;
  }
  if (action == "mnuConvert") {
    command->trigger();  // no files: dead, as the caption is
    QVERIFY(failures_.isEmpty() && notices_.isEmpty());
    const QString midi = scratch_->filePath("song.mid");
    Choose(Fixture("small-log.gym"), midi);
    menu->popup(window_->mapToGlobal(QPoint(10, 10)));
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(command->isEnabled());
    menu->hide();
    command->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!Busy(), 20000);
    QCOMPARE(ReadAll(midi), SmallLogMidi(0x00));
    return;
  }
  QTimer::singleShot(0, window_.get(), [command] { command->trigger(); });
  QTimer::singleShot(10000, window_.get(), [] { QCoreApplication::exit(1); });  // a hang guard
  QCOMPARE(qApp->exec(), 0);
  QVERIFY(!window_->isVisible());
}

void FrmMainTest::menuKeysOpenTheMenu_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::newRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
  QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
}

void FrmMainTest::menuKeysOpenTheMenu() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  auto* menu = Element<QMenu>("mnuOptions");
  window_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  QTest::keyClick(Screen(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
  QTRY_VERIFY(menu->isVisible());
  // The first command ready for Return: the log's dialog opens from the keyboard alone.
  QCOMPARE(menu->activeAction(), window_->findChild<QAction*>("mnuOpenGym"));
  QTest::keyClick(menu, Qt::Key_Return);
  QTRY_COMPARE(chooser_->requests.size(), size_t(1));
  QCOMPARE(chooser_->requests[0].title, QStringLiteral("Select a .GYM file"));
  // The window's own elements still take no focus.
  QVERIFY(window_->focusWidget() == nullptr || window_->focusWidget() == window_.get());
}

void FrmMainTest::theLogIsNeverItsOwnOutput() {
  const QString log = scratch_->filePath("song.gym");
  QVERIFY(QFile::copy(Fixture("small-log.gym"), log));
  const QByteArray bytes = ReadAll(log);
  // The same file under another name: a hard link where a drop puts its MIDI file.
  QVERIFY(::link(QFile::encodeName(log).constData(), QFile::encodeName(scratch_->filePath("song.mid")).constData()) == 0);
  answer_ = true;  // "replace?" would say yes
  for (const QString& way : {QStringLiteral("drop"), QStringLiteral("dialogs")}) {
    NewWindow();
    answer_ = true;
    if (way == "drop") {
      QVERIFY(Drop(window_.get(), {QUrl::fromLocalFile(log)}));
    } else {
      Choose(log, log);
    }
    Click("lblConvert");
    QTest::qWait(50);
    QVERIFY2(!Busy(), qPrintable(way));
    QCOMPARE(notices_.size(), 1);
    QVERIFY2(notices_[0].contains("a log is never an output"), qPrintable(notices_[0]));
    QVERIFY(questions_.isEmpty());  // refused before the question
    QCOMPARE(ReadAll(log), bytes);
  }
  // The save dialog itself refuses it, before its own "replace?".
  chooser_->answers = {log};
  Click("lblSaveMid");
  QVERIFY(chooser_->requests.back().refusal);
  QVERIFY(chooser_->requests.back().refusal(log).contains("a log is never an output"));
  QVERIFY(chooser_->requests.back().refusal(scratch_->filePath("other.mid")).isEmpty());
}

void FrmMainTest::dropsAreCopies() {
  const QString log = scratch_->filePath("song.gym");
  QVERIFY(QFile::copy(Fixture("small-log.gym"), log));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(log)});
  const QPoint at(300, 4);
  // A file manager proposes a move: the window answers a copy.
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  enter.setDropAction(Qt::MoveAction);
  QCoreApplication::sendEvent(window_.get(), &enter);
  QVERIFY(enter.isAccepted());
  QCOMPARE(enter.dropAction(), Qt::CopyAction);
  QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  drop.setDropAction(Qt::MoveAction);
  QCoreApplication::sendEvent(window_.get(), &drop);
  QVERIFY(drop.isAccepted());
  QCOMPARE(drop.dropAction(), Qt::CopyAction);
  QVERIFY(QFileInfo::exists(log));
  // Refused (two files): ignored, no move.
  data.setUrls({QUrl::fromLocalFile(log), QUrl::fromLocalFile(log)});
  QDropEvent refused(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  refused.setDropAction(Qt::MoveAction);
  QCoreApplication::sendEvent(window_.get(), &refused);
  QVERIFY(!refused.isAccepted());  // the source is told no action
  // A source that offers only a move is not taken at all.
  QDragEnterEvent move_only(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window_.get(), &move_only);
  QVERIFY(!move_only.isAccepted());
}

// The real box: the version and the licence, centred on the window.
void FrmMainTest::aboutBoxIsCentred() {
  QString text;
  QRect box_place;
  QTimer::singleShot(0, window_.get(), [&] {
    QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
    QWidget* box = QApplication::activeModalWidget();
    text = box->findChild<QLabel*>("qt_msgbox_label")->text();
    box_place = box->frameGeometry();
    box->close();
  });
  window_->findChild<QAction*>("mnuAbout")->trigger();
  QVERIFY2(text.contains(QStringLiteral("version %1.%2.%3").arg(KORVANE_VERSION_MAJOR).arg(KORVANE_VERSION_MINOR)
                             .arg(KORVANE_VERSION_REVISION)), qPrintable(text));
  QVERIFY(text.contains("MIT License"));
  const QPoint off = box_place.center() - window_->frameGeometry().center();
  QVERIFY2(off.manhattanLength() <= 4, qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));
}

QTEST_MAIN(FrmMainTest)
#include "frm_main_test.moc"
