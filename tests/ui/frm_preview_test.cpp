// "show the last conversion": the picture of the last faithful conversion, in a window of its own.
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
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

 private:
  QString Log(const QString& fixture, const QString& name);
  void Convert(const QString& log, bool faithful);
  QAction* Entry() { return window_->findChild<QAction*>("mnuLastConversion"); }
  frmPreview* Shown() { return window_->findChild<frmPreview*>("frmPreview"); }
  // What the preview window's label shows, as RGB.
  QImage ShownImage() {
    return Shown()->findChild<QLabel*>("imgPicture")->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
  }
  // The PNG korvane-cli would write for the MIDI file at `midi`, decoded by Qt.
  static QImage PngOf(const QString& midi);

  std::unique_ptr<QTemporaryDir> scratch_;
  std::unique_ptr<frmMain> window_;
  QStringList failures_;
  QTemporaryDir settings_;
};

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
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void FrmPreviewTest::cleanup() { window_.reset(); }

QString FrmPreviewTest::Log(const QString& fixture, const QString& name) {
  const QString path = scratch_->filePath(name);
  QFile::remove(path);
  if (!QFile::copy(QStringLiteral(KORVANE_FIXTURES "/") + fixture, path)) qFatal("no fixture %s", qPrintable(fixture));
  return path;
}

void FrmPreviewTest::Convert(const QString& log, bool faithful) {
  window_->findChild<QAction*>("mnuFaithful")->setChecked(faithful);
  window_->ChooseLog(log);
  auto* convert = window_->findChild<QWidget*>("lblConvert");
  QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, convert->mapTo(window_.get(), convert->rect().center()));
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
  QCOMPARE(ShownImage(), expected);
  QCOMPARE(window_->size(), fixed);
  // Closed and asked for again, it comes back.
  Shown()->close();
  Entry()->trigger();
  QVERIFY(Shown()->isVisible());
}

void FrmPreviewTest::aFailedConversionKeepsTheLastPicture() {
  Convert(Log("arrow-flash.gym", "song.gym"), true);
  const QImage before = PngOf(scratch_->filePath("song.mid"));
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
  QCOMPARE(ShownImage(), PngOf(scratch_->filePath("next.mid")));
}

void FrmPreviewTest::thePictureIsOfTheBytesWrittenNotReadBack() {
  Convert(Log("arrow-flash.gym", "song.gym"), true);
  const QImage expected = PngOf(scratch_->filePath("song.mid"));
  Convert(Log("sor2.vgm", "next.vgm"), true);  // another picture is the last one meanwhile
  // Another program replaces the file the moment it is written: the picture is still the
  // conversion's, which a picture read back from disk would not be.
  window_->SetFaithfulConversionStep([](korvane::basKorvane& module, const std::string& gym, const std::string& midi,
                                        korvane::StatusLine& status) {
    auto written = frmMain::ConvertFaithfullyWith(module, gym, midi, status, {});
    QFile file(QString::fromStdString(midi));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("not a MIDI file") < 0) qFatal("no rewrite");
    return written;
  });
  Convert(Log("arrow-flash.gym", "song.gym"), true);
  QVERIFY(failures_.isEmpty());
  QCOMPARE(PngOf(scratch_->filePath("song.mid")), QImage());
  Entry()->trigger();
  QCOMPARE(ShownImage(), expected);
}

QTEST_MAIN(FrmPreviewTest)
#include "frm_preview_test.moc"
