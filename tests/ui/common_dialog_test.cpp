// The file dialog layer: the settings mapped onto Qt's dialog, and the real dialog driven as a
// user drives it (type a name, accept, answer its questions).
#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "ui/common_dialog.h"

using namespace korvane;

namespace {

const DialogRequest kOpenGym{DialogKind::Open, 0x1800,
                             "Genecyst YM log files (*.gym)|*.gym|VGM logs (*.vgm *.vgz)|*.vgm;*.vgz",
                             "Select a .GYM file", "", {}};
const DialogRequest kSaveMid{DialogKind::Save, 0x3802, "Midi files (*.mid)|*.mid", "Select or Create a .MID file", "", {}};

// Drives whatever modal window is open next: the file dialog, then each question it asks.
// `script` holds one step per modal window: "type NAME" for the file dialog, NAME in `folder`,
// "force NAME" to accept NAME even where the button does not allow it,
// "yes"/"no"/"ok" for a message box, "cancel" to close the file dialog.
class ModalDriver : public QObject {
 public:
  ModalDriver(QString folder, QStringList script) : folder_(std::move(folder)), script_(std::move(script)) {
    Next();
    // A script that no longer fits what shows must fail the test, not hang it.
    QTimer::singleShot(10000, this, [this] {
      script_.clear();
      while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
  }

  QStringList asked;  // the texts of the message boxes, in order
  QList<bool> accept_enabled;  // for each "force" step: whether the accept button let the user

 private:
  void Next() {
    if (!script_.isEmpty()) QTimer::singleShot(10, this, [this] { Act(); });
  }

  void Act() {
    QWidget* modal = QApplication::activeModalWidget();
    const bool box = qobject_cast<QMessageBox*>(modal) != nullptr;
    const QString step = script_.front();
    const bool wants_box = step == "yes" || step == "no" || step == "ok";
    if (!modal || box != wants_box) return Next();  // not shown yet: look again
    if (auto* message = qobject_cast<QMessageBox*>(modal)) {
      script_.removeFirst();
      asked << message->text();
      const auto button = step == "yes" ? QMessageBox::Yes : step == "no" ? QMessageBox::No : QMessageBox::Ok;
      Next();
      message->button(button)->click();
      return;
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      if (step == "cancel") {
        script_.removeFirst();
        dialog->reject();
        return;
      }
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
      auto* accept = buttons->button(dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                                     : QDialogButtonBox::Open);
      // As a user would: first the folder (accepting a folder opens it), then the name in it.
      const bool in_folder = dialog->directory().absolutePath() == folder_;
      const bool force = step.startsWith("force ");
      const QString typed = in_folder ? step.section(u' ', 1) : folder_;
      if (name->text() != typed) {
        // Pasted in one go: typed letter by letter, each prefix that names a folder gets selected
        // in the dialog's list, and a selected folder wins over the typed name.
        for (auto* view : dialog->findChildren<QAbstractItemView*>()) view->clearSelection();
        name->setText(typed);
      }
      if (in_folder && force) {
        // What the accept button would do if it let the user: the dialog's own checks still hold.
        script_.removeFirst();
        accept_enabled << accept->isEnabled();
        Next();  // before: the dialog's questions run their own event loops inside
        QMetaObject::invokeMethod(dialog, &QDialog::accept);
        return;
      }
      // The accept button waits until the dialog has read the folder.
      if (!accept->isEnabled()) return Next();
      if (in_folder) script_.removeFirst();
      Next();
      QTest::mouseClick(accept, Qt::LeftButton);
      return;
    }
    Next();
  }

  QString folder_;
  QStringList script_;
};

}  // namespace

class CommonDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void nameFilters_data();
  void nameFilters();
  void openDialogSettings();
  void saveDialogSettings();
  void realDialog_data();
  void realDialog();
};

void CommonDialogTest::nameFilters_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QStringList>("expected");
  QTest::newRow("description shows the pattern") << "Midi files (*.mid)|*.mid" << QStringList{"Midi files (*.mid)"};
  QTest::newRow("description without it") << "Logs|*.gym" << QStringList{"Logs (*.gym)"};
  QTest::newRow("several patterns") << "Music|*.mid;*.midi" << QStringList{"Music (*.mid *.midi)"};
  QTest::newRow("two entries") << "A|*.a|B|*.b" << QStringList{"A (*.a)", "B (*.b)"};
  QTest::newRow("empty") << "" << QStringList{};
}

void CommonDialogTest::nameFilters() {
  QFETCH(QString, filter);
  QFETCH(QStringList, expected);
  QCOMPARE(NameFilters(filter), expected);
}

void CommonDialogTest::openDialogSettings() {
  QFileDialog dialog;
  ConfigureFileDialog(dialog, kOpenGym);
  QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptOpen);
  QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFile);
  QCOMPARE(dialog.nameFilters(), (QStringList{"Genecyst YM log files (*.gym)", "VGM logs (*.vgm *.vgz)"}));
  QCOMPARE(dialog.selectedNameFilter(), QStringLiteral("Genecyst YM log files (*.gym)"));  // the first lists first
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Select a .GYM file"));
  QVERIFY(dialog.defaultSuffix().isEmpty());
}

void CommonDialogTest::saveDialogSettings() {
  QFileDialog dialog;
  ConfigureFileDialog(dialog, kSaveMid);
  QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
  // A missing file is asked about, not refused.
  QCOMPARE(dialog.fileMode(), QFileDialog::AnyFile);
  QVERIFY(!dialog.testOption(QFileDialog::DontConfirmOverwrite));
  QCOMPARE(dialog.nameFilters(), QStringList{"Midi files (*.mid)"});
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Select or Create a .MID file"));
  QVERIFY(dialog.defaultSuffix().isEmpty());
}

void CommonDialogTest::realDialog_data() {
  QTest::addColumn<bool>("save");
  QTest::addColumn<QStringList>("script");  // see ModalDriver; NAME is relative to a scratch folder
  QTest::addColumn<QString>("chosen");      // relative to the scratch folder; "-" for cancelled
  QTest::addColumn<QStringList>("asked");   // the start of each question's text
  QTest::newRow("open existing") << false << QStringList{"type song.gym"} << "song.gym" << QStringList{};
  QTest::newRow("open refuses a missing file") << false << QStringList{"force gone.gym", "ok", "cancel"} << "-"
                                               << QStringList{"gone.gym"};
  QTest::newRow("save new, create confirmed") << true << QStringList{"type new.mid", "yes"} << "new.mid"
                                              << QStringList{"new.mid does not exist"};
  QTest::newRow("save new, create declined") << true << QStringList{"type new.mid", "no", "cancel"} << "-"
                                             << QStringList{"new.mid does not exist"};
  QTest::newRow("no suffix is added") << true << QStringList{"type plain", "yes"} << "plain"
                                      << QStringList{"plain does not exist"};
  QTest::newRow("save existing, replace confirmed") << true << QStringList{"type old.mid", "yes"} << "old.mid"
                                                    << QStringList{"old.mid already exists"};
  QTest::newRow("save existing, replace declined") << true << QStringList{"type old.mid", "no", "cancel"} << "-"
                                                   << QStringList{"old.mid already exists"};
  QTest::newRow("save into a missing folder") << true << QStringList{"type nowhere/x.mid", "ok", "cancel"} << "-"
                                              << QStringList{"@nowhere/x.mid"};
}

void CommonDialogTest::realDialog() {
  QFETCH(bool, save);
  QFETCH(QStringList, script);
  QFETCH(QString, chosen);
  QFETCH(QStringList, asked);
  QTemporaryDir scratch;
  for (const char* name : {"song.gym", "old.mid"}) {
    QFile file(scratch.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  ModalDriver driver(scratch.path(), script);
  QtFileChooser chooser;
  const auto result = chooser.Choose(save ? kSaveMid : kOpenGym, nullptr);

  QCOMPARE(result.has_value(), chosen != "-");
  if (result) QCOMPARE(*result, scratch.filePath(chosen));
  QCOMPARE(driver.asked.size(), asked.size());
  for (qsizetype i = 0; i < asked.size(); ++i) {
    const QString start = asked[i].startsWith('@') ? scratch.filePath(asked[i].mid(1)) : asked[i];
    QVERIFY2(driver.asked[i].startsWith(start), qPrintable(driver.asked[i]));
  }
  QVERIFY(!driver.accept_enabled.contains(true));
  QVERIFY(!QFile::exists(scratch.filePath("new.mid")));  // the dialog only names files
}

QTEST_MAIN(CommonDialogTest)
#include "common_dialog_test.moc"
