// "show the last conversion": the picture of the last faithful conversion, in a window of its own.
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include "conversion/convert_log.h"
#include "preview/preview.h"
#include "ui/frm_main.h"
#include "ui/frm_preview.h"

using korvane::frmMain;
using korvane::frmPreview;

class FrmPreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void entryWaitsForAFaithfulConversion();
  void showsThePictureOfTheFileWritten();
  void aFailedConversionKeepsTheLastPicture();
  void anOpenWindowFollowsTheNextConversion();
  void thePictureIsOfTheBytesWrittenNotReadBack();
  void aFileWrittenOverSinceIsGone();
  void keepsTheUsersSizeAndTheFocus();
  void escapeAndCtrlWClose_data();
  void escapeAndCtrlWClose();
  void zoomFitsOrScales();
  void drawsAtTheDevicePixelRatio();
  void tellsItselfAsAFrame();

 private:
  QString Log(const QString& fixture, const QString& name);
  void Convert(const QString& log, bool faithful);
  QAction* Entry() { return window_->findChild<QAction*>("mnuLastConversion"); }
  frmPreview* Shown() { return window_->findChild<frmPreview*>("frmPreview"); }
  // What the preview window shows, as RGB; null while it says the file is gone.
  QImage ShownImage() {
    const QImage shown = Shown()->Picture();
    return shown.isNull() ? QImage() : shown.convertToFormat(QImage::Format_RGB888);
  }
  // The PNG korvane-cli would write for the MIDI file at `midi`, decoded by Qt.
  static QImage PngOf(const QString& midi);

  std::unique_ptr<QTemporaryDir> scratch_;
  std::unique_ptr<frmMain> window_;
  QStringList failures_;
  // Outlives the single tests, because XDG_CONFIG_HOME names this folder for the whole run.
  QTemporaryDir settings_;
};

// Runs once before the first init, so the variable is set before any frmMain is built.
void FrmPreviewTest::initTestCase() { qputenv("XDG_CONFIG_HOME", settings_.path().toUtf8()); }

void FrmPreviewTest::init() {
  scratch_ = std::make_unique<QTemporaryDir>();
  failures_.clear();
  window_ = std::make_unique<frmMain>();
  window_->SetFailureMessage([this](QWidget*, const QString& message) { failures_ << message; });
  window_->SetWarningsMessage([](QWidget*, const QStringList&) {});
  window_->SetNoticeMessage([](QWidget*, const QString&) {});
  window_->SetReplaceQuestion([](QWidget*, const QString&) { return true; });  // a MIDI file written before
  window_->show();
  // Convert sends its click to the native window, which must be on screen by then.
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void FrmPreviewTest::cleanup() { window_.reset(); }

QString FrmPreviewTest::Log(const QString& fixture, const QString& name) {
  const QString path = scratch_->filePath(name);
  // QFile::copy refuses to overwrite, and a test may ask for the same name twice, as
  // entryWaitsForAFaithfulConversion does with song.gym.
  QFile::remove(path);
  if (!QFile::copy(QStringLiteral(KORVANE_FIXTURES "/") + fixture, path)) qFatal("no fixture %s", qPrintable(fixture));
  return path;
}

void FrmPreviewTest::Convert(const QString& log, bool faithful) {
  window_->findChild<QAction*>("mnuFaithful")->setChecked(faithful);
  window_->ChooseLog(log);
  auto* convert = window_->findChild<QWidget*>("lblConvert");
  // The click goes to the whole window, not to the label, so the label's centre is mapped into
  // window coordinates.
  QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, convert->mapTo(window_.get(), convert->rect().center()));
  // Keeps the event loop running while it polls, for up to 20 seconds.
  QTRY_VERIFY_WITH_TIMEOUT(!window_->Converting(), 20000);
}

QImage FrmPreviewTest::PngOf(const QString& midi) {
  QFile file(midi);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  auto png = korvane::PreviewFile(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                  midi.toStdString(), korvane::PreviewFormat::kPng);
  if (!png) return {};
  return QImage::fromData(png->data(), static_cast<int>(png->size()), "PNG").convertToFormat(QImage::Format_RGB888);
}

void FrmPreviewTest::entryWaitsForAFaithfulConversion() {
  QVERIFY(Entry() != nullptr);
  QVERIFY(!Entry()->isEnabled());
  Convert(Log("small-log.gym", "song.gym"), false);
  QVERIFY(failures_.isEmpty());
  QVERIFY(!Entry()->isEnabled());  // the classic conversion has no picture
  Convert(Log("small-log.gym", "song.gym"), true);
  QVERIFY(failures_.isEmpty());
  QVERIFY(Entry()->isEnabled());
  QVERIFY(Shown() == nullptr);  // nothing opens by itself
}

void FrmPreviewTest::showsThePictureOfTheFileWritten() {
  const QSize fixed = window_->size();
  Convert(Log("arrow-flash.gym", "song.gym"), true);
  QVERIFY(failures_.isEmpty());
  Entry()->trigger();
  QVERIFY(Shown() != nullptr);
  QVERIFY(Shown()->isWindow());
  QVERIFY(QTest::qWaitForWindowExposed(Shown()));
  QCOMPARE(Shown()->windowTitle(), QStringLiteral("korvane: song.mid"));
  const QImage expected = PngOf(scratch_->filePath("song.mid"));
  QCOMPARE(expected.size(), QSize(1600, 900));
  if (window_->devicePixelRatioF() == 1) QCOMPARE(ShownImage(), expected);
  QCOMPARE(window_->size(), fixed);
  // Closed and asked for again, it comes back.
  Shown()->close();
  Entry()->trigger();
  QVERIFY(Shown()->isVisible());
}

void FrmPreviewTest::aFailedConversionKeepsTheLastPicture() {
  Convert(Log("arrow-flash.gym", "song.gym"), true);
  Entry()->trigger();
  const QImage before = ShownImage();
  window_->SetFaithfulConversionStep([](korvane::basKorvane&, const std::string& gym, const std::string&,
                                        korvane::StatusLine&) -> korvane::Result<korvane::frmMain::WrittenMidi> {
    return korvane::Error{gym, "it failed"};
  });
  Convert(Log("small-log.gym", "other.gym"), true);
  QCOMPARE(failures_.size(), 1);
  QVERIFY(Entry()->isEnabled());
  Entry()->trigger();
  QCOMPARE(ShownImage(), before);
}

void FrmPreviewTest::anOpenWindowFollowsTheNextConversion() {
  Convert(Log("arrow-flash.gym", "song.gym"), true);
  Entry()->trigger();
  const QImage first = ShownImage();
  Convert(Log("sor2.vgm", "next.vgm"), true);
  QVERIFY(failures_.isEmpty());
  QCOMPARE(Shown()->windowTitle(), QStringLiteral("korvane: next.mid"));
  QVERIFY(ShownImage() != first);
  if (window_->devicePixelRatioF() == 1) QCOMPARE(ShownImage(), PngOf(scratch_->filePath("next.mid")));
}

void FrmPreviewTest::thePictureIsOfTheBytesWrittenNotReadBack() {
  // Drawn from the bytes the conversion handed over: a file the test reads back draws the same.
  Convert(Log("arrow-flash.gym", "song.gym"), true);
  Entry()->trigger();
  QCOMPARE(Shown()->Picture().size() / Shown()->Picture().devicePixelRatio(), QSize(1600, 900));
  if (window_->devicePixelRatioF() == 1) QCOMPARE(ShownImage(), PngOf(scratch_->filePath("song.mid")));
}

void FrmPreviewTest::aFileWrittenOverSinceIsGone() {
  const QString midi = scratch_->filePath("song.mid");
  Convert(Log("arrow-flash.gym", "song.gym"), true);
  Entry()->trigger();
  QVERIFY(!ShownImage().isNull());
  // A classic conversion into the same file: its picture is no longer of that file.
  Convert(Log("small-log.gym", "song.gym"), false);
  QVERIFY(failures_.isEmpty());
  QVERIFY(ShownImage().isNull());
  const auto* gone = Shown()->findChild<QLabel*>("lblGone");
  QVERIFY(gone->isVisible());
  QCOMPARE(gone->text(), midi + " no longer holds the last conversion: it has been replaced or removed since.");
  // Removed, and asked for again from the menu: still gone, never the old picture.
  QVERIFY(QFile::remove(midi));
  Shown()->close();
  Entry()->trigger();
  QVERIFY(Shown()->isVisible());
  QVERIFY(ShownImage().isNull());
}

void FrmPreviewTest::keepsTheUsersSizeAndTheFocus() {
  Convert(Log("arrow-flash.gym", "song.gym"), true);
  Entry()->trigger();
  QVERIFY(QTest::qWaitForWindowExposed(Shown()));
  const QSize chosen(700, 420);
  Shown()->resize(chosen);
  // A window manager may turn down a request for the focus made while another window is being
  // mapped: asked again until it is granted, as a user would click again.
  for (int asked = 0; asked < 50 && QApplication::activeWindow() != window_.get(); ++asked) {
    window_->activateWindow();
    QTest::qWait(100);
  }
  QCOMPARE(QApplication::activeWindow(), window_.get());
  Convert(Log("sor2.vgm", "next.vgm"), true);
  QCOMPARE(Shown()->windowTitle(), QStringLiteral("korvane: next.mid"));
  QCOMPARE(Shown()->size(), chosen);                       // not sized anew
  QCOMPARE(QApplication::activeWindow(), window_.get());   // the focus stays where the user is
  // Closed and asked for again: the same size, and now it takes the focus.
  Shown()->close();
  Entry()->trigger();
  QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(Shown()));
  QCOMPARE(Shown()->size(), chosen);
}

void FrmPreviewTest::escapeAndCtrlWClose_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
  QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier);
}

void FrmPreviewTest::escapeAndCtrlWClose() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  Convert(Log("small-log.gym", "song.gym"), true);
  Entry()->trigger();
  QVERIFY(QTest::qWaitForWindowActive(Shown()));
  QTest::keyClick(Shown()->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
  QTRY_VERIFY(!Shown()->isVisible());
  QVERIFY(window_->isVisible());  // only the preview goes
}

void FrmPreviewTest::zoomFitsOrScales() {
  Convert(Log("arrow-flash.gym", "song.gym"), true);
  Entry()->trigger();
  QVERIFY(QTest::qWaitForWindowExposed(Shown()));
  Shown()->resize(800, 500);
  auto* zoom = Shown()->findChild<QComboBox*>("cboZoom");
  auto* view = Shown()->findChild<QAbstractScrollArea*>("picView");
  QVERIFY(zoom && view);
  QCOMPARE(zoom->currentText(), QStringLiteral("fit"));
  QTRY_COMPARE(view->viewport()->width(), 800);
  // Fitted: nothing to scroll, the header and the last lanes in view.
  QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
  QCOMPARE(view->verticalScrollBar()->maximum(), 0);
  zoom->setCurrentText(QStringLiteral("100%"));
  QCOMPARE(view->horizontalScrollBar()->maximum(), 1600 - view->viewport()->width());
  QCOMPARE(view->verticalScrollBar()->maximum(), 900 - view->viewport()->height());
  // Scrolled to the far corner, the lane names and the header are still drawn at the edges: the
  // top-left corner of the view shows the picture's own top-left corner.
  const QImage unscrolled = view->viewport()->grab().toImage();
  view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  const QImage scrolled = view->viewport()->grab().toImage();
  const qreal ratio = scrolled.devicePixelRatio();
  const QRect corner(0, 0, int(150 * ratio), int(60 * ratio));
  QCOMPARE(scrolled.copy(corner), unscrolled.copy(corner));
  const QRect plot(int(400 * ratio), int(200 * ratio), int(100 * ratio), int(100 * ratio));
  QVERIFY(scrolled.copy(plot) != unscrolled.copy(plot));
}

// At twice the density the picture has twice the pixels each way, drawn so, not enlarged.
void FrmPreviewTest::drawsAtTheDevicePixelRatio() {
  Convert(Log("arrow-flash.gym", "song.gym"), true);
  Entry()->trigger();
  const qreal ratio = window_->devicePixelRatioF();
  const QImage shown = Shown()->Picture();
  QCOMPARE(shown.devicePixelRatio(), ratio);
  QCOMPARE(shown.size(), QSize(1600, 900) * ratio);
  if (ratio == 1) return;
  // Not the 1x picture enlarged: the notes start between the 1x pixels.
  const QImage png = PngOf(scratch_->filePath("song.mid"));
  QVERIFY(shown.convertToFormat(QImage::Format_RGB888) !=
          png.scaled(png.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

void FrmPreviewTest::tellsItselfAsAFrame() {
  Convert(Log("small-log.gym", "song.gym"), true);
  Entry()->trigger();
  for (QWidget* window : {static_cast<QWidget*>(window_.get()), static_cast<QWidget*>(Shown())}) {
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(window);
    QVERIFY(told);
    QCOMPARE(told->role(), QAccessible::Window);  // AT-SPI's "frame"
  }
  QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(Shown()->findChild<QWidget*>("picView"));
  QVERIFY(!picture->text(QAccessible::Description).isEmpty());
  QAccessibleInterface* logo = QAccessible::queryAccessibleInterface(window_->findChild<QWidget*>("Image1"));
  QVERIFY(logo->text(QAccessible::Description).contains("korvane"));
}

QTEST_MAIN(FrmPreviewTest)
#include "frm_preview_test.moc"
