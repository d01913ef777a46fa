#include "ui/frm_main.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QMenu>
#include <QKeyEvent>
#include <QPixmap>
#include <QUrl>
#include <QWindow>

#include <new>
#include <optional>

#include "conversion/convert_log.h"
#include "conversion/output_clash.h"
#include "ui/command_caption.h"
#include "ui/frm_preview.h"
#include "ui/options_menu.h"
#include "ui/window_accessible.h"
#include "ui/window_boxes.h"
#include "ui/window_status_line.h"

static void InitArtwork() { Q_INIT_RESOURCE(korvane); }

namespace korvane {

namespace {

const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kBlue(0, 0, 255);

constexpr int kTwipsPerPixel = 15;  // at 96 dots per inch
// The icon's sizes in pixels, as tools/make-artwork draws them.
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
constexpr QSize kLogoSize(238, 69);  // logo.jpg's pixels; logo@2x.jpg has twice as many each way

// An element's rectangle, given in twips.
QRect Twips(int left, int top, int width, int height) {
  return {left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel, height / kTwipsPerPixel};
}

// Every text of the window: "Courier New" bold italic, or the monospaced face that stands in.
QFont WindowFont(qreal points) {
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::TypeWriter);
  font.setPointSizeF(points);
  font.setBold(true);
  font.setItalic(true);
  return font;
}

void SetColors(QWidget* widget, const QColor& text, const QColor& ground) {
  QPalette colors = widget->palette();
  // The disabled group keeps the system's greyed text.
  colors.setColor(QPalette::Active, QPalette::WindowText, text);
  colors.setColor(QPalette::Inactive, QPalette::WindowText, text);
  colors.setColor(QPalette::Window, ground);
  widget->setPalette(colors);
  widget->setAutoFillBackground(true);
}

// A label that is only shown: its pointer events stop here and run no handler of the window.
QLabel* PlainLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry, qreal points,
                   Qt::Alignment alignment) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(geometry);
  label->setFont(WindowFont(points));
  label->setAlignment(alignment | Qt::AlignTop);
  label->setAttribute(Qt::WA_NoMousePropagation);
  SetColors(label, kWhite, kBlack);
  return label;
}

CommandCaption* Caption(QWidget* parent, const char* name, const QString& caption, const QRect& geometry,
                        qreal points) {
  auto* label = new CommandCaption(caption, parent);
  label->setObjectName(QLatin1String(name));
  label->setGeometry(geometry);
  label->setFont(WindowFont(points));
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  SetColors(label, kWhite, kBlack);
  return label;
}

QLineEdit* PathBox(QWidget* parent, const char* name, const QRect& geometry) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QLatin1String(name));
  box->setGeometry(geometry);
  box->setFont(WindowFont(9.75));
  box->setReadOnly(true);
  box->setEnabled(false);
  box->setFocusPolicy(Qt::NoFocus);
  box->unsetCursor();  // a read-only box sets the arrow; the window's busy pointer must show here too
  box->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid rgb(128, 128, 128); padding: 0 1px;"
                                    " color: black; background: white; }"));
  return box;
}

// Leading and trailing spaces only, as the path boxes' rules say; other blanks belong to the name.
QString TrimSpaces(const QString& text) {
  qsizetype first = 0;
  qsizetype end = text.size();
  while (first < end && text[first] == u' ') ++first;
  while (end > first && text[end - 1] == u' ') --end;
  return text.mid(first, end - first);
}

// Every drawn size, so that the window system never enlarges a small one.
QIcon ProgramIcon() {
  QIcon icon;
  for (int size : kIconSizes) icon.addFile(QStringLiteral(":/korvane/icon-%1.png").arg(size), QSize(size, size));
  return icon;
}

std::string FileSystemPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Why the log at `path` cannot be chosen, or nothing when it can: the one rule for a drop and
// the command line.
QString RefusalOf(const QString& path) {
  const QFileInfo file(path);
  if (file.isDir()) return QObject::tr("%1: is a folder, not a log").arg(path);
  if (!file.exists()) return QObject::tr("%1: there is no such file").arg(path);
  if (!file.isFile()) return QObject::tr("%1: is not a file but a device, FIFO or socket").arg(path);
  // A MIDI file converted before, a picture: plainly no log.
  if (auto log = CheckNotForeignFile(FileSystemPath(path)); !log) return QString::fromStdString(log.error().Message());
  return {};
}

// The local path a file URL names, or nothing for another computer's file.
std::optional<QString> LocalPath(const QUrl& url) {
  if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
  if (!url.host().isEmpty() && url.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0)
    return std::nullopt;
  return url.path(QUrl::FullyDecoded);
}

// A launcher may hand over a file:// URL where a path is expected; a relative path is taken from
// the folder the program started in.
std::optional<QString> ArgumentPath(const QString& argument) {
  if (argument.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) return LocalPath(QUrl(argument));
  if (argument.contains(QStringLiteral("://")) && !QUrl(argument).scheme().isEmpty()) return std::nullopt;
  return QFileInfo(argument).absoluteFilePath();
}

// The output a log chosen without a dialog gets: beside it, its extension replaced by ".mid".
QString MidiBeside(const QString& log) {
  const QFileInfo file(log);
  const QString name = file.fileName();
  const qsizetype dot = name.lastIndexOf(u'.');
  // A leading dot starts a hidden file's name, not an extension.
  const QString stem = dot > 0 ? name.left(dot) : name;
  return file.dir().filePath(stem + QStringLiteral(".mid"));
}

// The session manager ends the program with a Quit event to the application, which Qt turns
// into closing every window first: a window that refused would keep the program alive.
class QuitWatcher : public QObject {
 public:
  QuitWatcher(QObject* parent, std::function<void()> quitting) : QObject(parent), quitting_(std::move(quitting)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) quitting_();
    return false;
  }

 private:
  std::function<void()> quitting_;
};

// Qt's save dialog asks this before it returns a file that exists.
QString ReplaceQuestionText(const QString& path) {
  return QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName());
}

}  // namespace

frmMain::frmMain(std::unique_ptr<FileChooser> chooser, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      dlgOpen(this, std::move(chooser)),
      show_failure_(ShowFailureBox),
      show_warnings_(ShowWarningsBox),
      show_notice_(ShowNoticeBox),
      ask_replace_(AskYesNo),
      convert_(ConvertAndWrite),
      convert_faithfully_([this](basKorvane& module, const std::string& gym, const std::string& midi, StatusLine& status) {
        return ConvertFaithfullyWith(module, gym, midi, status, conversion_at_click_);
      }) {
  InitArtwork();
  TellWindowsAsFrames();
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("korvane"));
  setWindowIcon(ProgramIcon());
  setFixedSize(Twips(0, 0, 5175, 2535).size());
  SetColors(this, kWhite, kBlack);
  setMouseTracking(true);

  // Made from the bottom of the stack up: a later sibling hides an earlier one where they overlap.
  BuildLogoAndCommands();
  BuildStatusLine();
  BuildFileRows();
  status_ = std::make_unique<WindowStatusLine>(*lblConvProg);
  setAcceptDrops(true);
  new QuitWatcher(this, [this] { exiting_ = true; });
  BuildOptionsMenu();
  // The labels keep pointer events to themselves, and the menu's with them: it is asked for here.
  for (QWidget* child : findChildren<QWidget*>()) {
    if (child != mnuOptions) child->installEventFilter(this);
  }
  ConnectHandlers();

  Form_Load();
}

void frmMain::BuildLogoAndCommands() {
  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  ShowLogo();
  Image1->setGeometry(Twips(120, 120, 3570, 1035));
  Image1->setAttribute(Qt::WA_NoMousePropagation);
  Image1->setAccessibleName(QStringLiteral("korvane"));
  Image1->setAccessibleDescription(QStringLiteral("The program's name, korvane, in bold italic letters of blue, "
                                                  "white and green on black."));

  lblVersion = PlainLabel(this, "lblVersion", QStringLiteral("version"), Twips(1080, 960, 2415, 255), 8.25,
                          Qt::AlignRight);
  SetColors(lblVersion, kGreen, kBlack);
  lblConvert = Caption(this, "lblConvert", QStringLiteral("&convert"), Twips(3840, 240, 1215, 375), 12);
  lblConvert->setEnabled(false);
  lblExit = Caption(this, "lblExit", QStringLiteral("e&xit"), Twips(3840, 720, 1215, 375), 12);
}

void frmMain::BuildStatusLine() {
  lblConvProg = PlainLabel(this, "lblConvProg", QString::fromUtf8(kIdleText.data(), kIdleText.size()),
                           Twips(0, 2280, 5175, 255), 9.75, Qt::AlignHCenter);
  // Base and Text are the colours Qt takes from the system for a window's own ground and text.
  lblConvProg->setPalette(palette());
  lblConvProg->setBackgroundRole(QPalette::Base);
  lblConvProg->setForegroundRole(QPalette::Text);
}

void frmMain::BuildFileRows() {
  Frame1 = new QFrame(this);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  Frame1->setGeometry(Twips(120, 1200, 4935, 975));
  Frame1->setFrameStyle(QFrame::Box | QFrame::Plain);
  Frame1->setLineWidth(1);
  Frame1->setAttribute(Qt::WA_NoMousePropagation);
  SetColors(Frame1, kWhite, kBlack);

  Label1[0] = PlainLabel(Frame1, "Label1_0", QStringLiteral("gym:"), Twips(120, 240, 495, 255), 9.75, Qt::AlignLeft);
  Label1[2] = PlainLabel(Frame1, "Label1_2", QStringLiteral("mid:"), Twips(120, 600, 495, 255), 9.75, Qt::AlignLeft);
  lblOpenGym = Caption(Frame1, "lblOpenGym", QStringLiteral("&browse..."), Twips(3720, 240, 1095, 255), 9.75);
  lblSaveMid = Caption(Frame1, "lblSaveMid", QStringLiteral("&browse..."), Twips(3720, 600, 1095, 255), 9.75);
  txtGymIn = PathBox(Frame1, "txtGymIn", Twips(600, 240, 3015, 285));
  txtMidiOut = PathBox(Frame1, "txtMidiOut", Twips(600, 600, 3015, 285));
  // A screen reader reads these names: the two browse captions look alike, and the boxes' own
  // captions sit beside them, not on them.
  lblOpenGym->setAccessibleName(QStringLiteral("browse for the log"));
  lblSaveMid->setAccessibleName(QStringLiteral("browse for the MIDI file"));
  txtGymIn->setAccessibleName(QStringLiteral("gym, the log to convert"));
  txtMidiOut->setAccessibleName(QStringLiteral("mid, the MIDI file to write"));
}

void frmMain::BuildOptionsMenu() {
  mnuOptions = new QMenu(this);
  mnuOptions->setObjectName(QStringLiteral("mnuOptions"));
  const auto command = [this](const char* caption, const char* name, void (frmMain::*run)()) {
    QAction* action = mnuOptions->addAction(QString::fromUtf8(caption));
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, this, run);
    return action;
  };
  mnuOpenGym = command("browse for the log...", "mnuOpenGym", &frmMain::mnuOpenGym_Click);
  mnuSaveMid = command("browse for the MIDI file...", "mnuSaveMid", &frmMain::mnuSaveMid_Click);
  mnuConvert = command("convert", "mnuConvert", &frmMain::mnuConvert_Click);
  mnuExit = command("exit", "mnuExit", &frmMain::mnuExit_Click);
  // The commands as the captions stand: the same rules for the keyboard as for the pointer.
  connect(mnuOptions, &QMenu::aboutToShow, this, [this] {
    mnuOpenGym->setEnabled(lblOpenGym->isEnabled());
    mnuSaveMid->setEnabled(lblSaveMid->isEnabled());
    mnuConvert->setEnabled(lblConvert->isEnabled());
    mnuExit->setEnabled(lblExit->isEnabled());
  });
  mnuOptions->addSeparator();
  options_ = new OptionsMenu(
      mnuOptions, [this](const QString& message) { show_notice_(this, message); },
      [this] {
        dlgOpen.Flags = cdlOFNPathMustExist;
        dlgOpen.Filter = QString();
        dlgOpen.DialogTitle = QStringLiteral("Select the folder for the patch files");
        dlgOpen.FileName = QString();
        return dlgOpen.ShowFolder() ? dlgOpen.FileName : QString();
      });
  mnuOptions->addSeparator();
  mnuLastConversion = command("show the last conversion", "mnuLastConversion", &frmMain::mnuLastConversion_Click);
  mnuLastConversion->setEnabled(false);
  mnuAbout = command("about korvane", "mnuAbout", &frmMain::mnuAbout_Click);
}

void frmMain::ConnectHandlers() {
  ConnectCaption(lblConvert, &frmMain::lblConvert_MouseMove, &frmMain::lblConvert_MouseDown,
                 &frmMain::lblConvert_MouseUp, &frmMain::lblConvert_Click);
  ConnectCaption(lblExit, &frmMain::lblExit_MouseMove, &frmMain::lblExit_MouseDown, &frmMain::lblExit_MouseUp,
                 &frmMain::lblExit_Click);
  ConnectCaption(lblOpenGym, &frmMain::lblOpenGym_MouseMove, &frmMain::lblOpenGym_MouseDown,
                 &frmMain::lblOpenGym_MouseUp, &frmMain::lblOpenGym_Click);
  ConnectCaption(lblSaveMid, &frmMain::lblSaveMid_MouseMove, &frmMain::lblSaveMid_MouseDown,
                 &frmMain::lblSaveMid_MouseUp, &frmMain::lblSaveMid_Click);
  connect(txtGymIn, &QLineEdit::textChanged, this, &frmMain::txtGymIn_Change);
  connect(txtMidiOut, &QLineEdit::textChanged, this, &frmMain::txtMidiOut_Change);
}

frmMain::~frmMain() {
  if (worker_.joinable()) worker_.join();
}

void frmMain::SetFailureMessage(FailureMessage show) { show_failure_ = std::move(show); }

void frmMain::SetWarningsMessage(WarningsMessage show) { show_warnings_ = std::move(show); }

void frmMain::SetNoticeMessage(NoticeMessage show) { show_notice_ = std::move(show); }

void frmMain::SetReplaceQuestion(Question ask) { ask_replace_ = std::move(ask); }

void frmMain::SetConversionStep(ConversionStep step) { convert_ = std::move(step); }

void frmMain::SetFaithfulConversionStep(ConversionStep step) { convert_faithfully_ = std::move(step); }

Result<frmMain::WrittenMidi> frmMain::ConvertFaithfullyWith(basKorvane& module, const std::string& gym,
                                                            const std::string& midi, StatusLine& status,
                                                            const ConversionOptions& options) {
  ConversionOptions faithful = options;
  if (!faithful.faithful) faithful.faithful = FaithfulOptions{};
  auto converted = ConvertLog(gym, MidiTarget::FileKeepingBytes(midi), faithful, status);
  if (!converted) return converted.error();
  module.Warnings = std::move(converted->warnings);
  return std::move(converted->midi);
}

void frmMain::contextMenuEvent(QContextMenuEvent* event) {
  PopUpOptions(event->globalPos());
  event->accept();
}

void frmMain::keyPressEvent(QKeyEvent* event) {
  const bool shift_f10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
  if (!shift_f10 && event->key() != Qt::Key_Menu) return QWidget::keyPressEvent(event);
  // At the window's corner: the keyboard points nowhere in it.
  PopUpOptions(mapToGlobal(QPoint(Twips(120, 120, 0, 0).topLeft())));
  event->accept();
}

// Opened at once from the keyboard with its first command ready for Return.
void frmMain::PopUpOptions(const QPoint& global) {
  mnuOptions->popup(global);
  if (mnuOptions->activeAction() == nullptr) {
    for (QAction* action : mnuOptions->actions()) {
      if (action->isEnabled() && !action->isSeparator()) {
        mnuOptions->setActiveAction(action);
        break;
      }
    }
  }
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ContextMenu) return QWidget::eventFilter(watched, event);
  contextMenuEvent(static_cast<QContextMenuEvent*>(event));
  return true;
}

// Each command as its caption runs it, and not while the caption is disabled.
void frmMain::mnuOpenGym_Click() {
  if (lblOpenGym->isEnabled()) lblOpenGym_Click();
}
void frmMain::mnuSaveMid_Click() {
  if (lblSaveMid->isEnabled()) lblSaveMid_Click();
}
void frmMain::mnuConvert_Click() {
  if (lblConvert->isEnabled()) lblConvert_Click();
}
void frmMain::mnuExit_Click() {
  if (lblExit->isEnabled()) lblExit_Click();
}

// In a window of its own: the main window keeps its fixed layout.
void frmMain::mnuLastConversion_Click() {
  if (last_picture_.isNull()) return;
  if (!frmLastConversion) frmLastConversion = new frmPreview(this);
  UpdateLastConversion();
  frmLastConversion->Present();
}

// A later conversion, or another program, may have written over the file since.
void frmMain::UpdateLastConversion() {
  if (frmPreview::FileHolds(last_picture_path_, last_digest_)) {
    frmLastConversion->ShowPicture(last_picture_, last_picture_path_);
  } else {
    frmLastConversion->ShowGone(last_picture_path_);
  }
}

void frmMain::mnuAbout_Click() { ShowAboutBox(this); }

Result<frmMain::WrittenMidi> frmMain::ConvertAndWrite(basKorvane& module, const std::string& gym,
                                                      const std::string& midi, StatusLine& status) {
  auto converted = ConvertLog(gym, MidiTarget::File(midi), {}, status, &module);
  if (!converted) return converted.error();
  module.Warnings = std::move(converted->warnings);
  return WrittenMidi{};
}

// The logo drawn at the screen's own pixels: on a denser screen the 2x picture, never the 1x
// picture enlarged; brought to the exact size a screen of another density needs.
void frmMain::ShowLogo() {
  const qreal ratio = devicePixelRatioF();
  if (ratio <= 1.0) {
    Image1->setPixmap(QPixmap(QStringLiteral(":/korvane/logo.jpg")));
    return;
  }
  QPixmap logo(QStringLiteral(":/korvane/logo@2x.jpg"));
  const QSize pixels = (QSizeF(kLogoSize) * ratio).toSize();
  if (logo.size() != pixels) logo = logo.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  logo.setDevicePixelRatio(ratio);
  Image1->setPixmap(logo);
}

void frmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowLogo();
  // Moved to a screen of another density, the window draws the logo for that one.
  connect(windowHandle(), &QWindow::screenChanged, this, &frmMain::ShowLogo, Qt::UniqueConnection);
}

void frmMain::ConnectCaption(CommandCaption* caption, void (frmMain::*move)(), void (frmMain::*down)(),
                             void (frmMain::*up)(), void (frmMain::*click)()) {
  connect(caption, &CommandCaption::MouseMove, this, move);
  connect(caption, &CommandCaption::MouseDown, this, down);
  connect(caption, &CommandCaption::MouseUp, this, up);
  connect(caption, &CommandCaption::Click, this, click);
}

// Only the window's own background reaches here: every element keeps its pointer events.
void frmMain::mouseMoveEvent(QMouseEvent*) { Form_MouseMove(); }

// The window has no close control; it ends through exit only.
void frmMain::closeEvent(QCloseEvent* event) {
  if (exiting_) {
    event->accept();
  } else {
    event->ignore();
  }
}

void frmMain::Form_Load() {
  lblVersion->setText(QStringLiteral("version %1.%2.%3")
                          .arg(KORVANE_VERSION_MAJOR)
                          .arg(KORVANE_VERSION_MINOR)
                          .arg(KORVANE_VERSION_REVISION));
}

void frmMain::Form_MouseMove() {
  for (CommandCaption* caption : {lblConvert, lblExit, lblOpenGym, lblSaveMid}) caption->SetForeColor(kWhite);
}

// ---- Pointer colours of the four command captions

void frmMain::Hover(CommandCaption* hovered) {
  for (CommandCaption* caption : {lblConvert, lblExit, lblOpenGym, lblSaveMid}) {
    if (caption != hovered) caption->SetForeColor(kWhite);
  }
  hovered->SetForeColor(kGreen);
}

void frmMain::Press(CommandCaption* caption) { caption->SetForeColor(kBlue); }

void frmMain::Release(CommandCaption* caption) { caption->SetForeColor(kWhite); }

void frmMain::lblConvert_MouseMove() { Hover(lblConvert); }
void frmMain::lblConvert_MouseDown() { Press(lblConvert); }
void frmMain::lblConvert_MouseUp() { Release(lblConvert); }
void frmMain::lblExit_MouseMove() { Hover(lblExit); }
void frmMain::lblExit_MouseDown() { Press(lblExit); }
void frmMain::lblExit_MouseUp() { Release(lblExit); }
void frmMain::lblOpenGym_MouseMove() { Hover(lblOpenGym); }
void frmMain::lblOpenGym_MouseDown() { Press(lblOpenGym); }
void frmMain::lblOpenGym_MouseUp() { Release(lblOpenGym); }
void frmMain::lblSaveMid_MouseMove() { Hover(lblSaveMid); }
void frmMain::lblSaveMid_MouseDown() { Press(lblSaveMid); }
void frmMain::lblSaveMid_MouseUp() { Release(lblSaveMid); }

// ---- Commands

void frmMain::lblOpenGym_Click() {
  dlgOpen.Flags = cdlOFNFileMustExist | cdlOFNPathMustExist;
  dlgOpen.Filter = QStringLiteral("Genecyst YM log files (*.gym)|*.gym|VGM logs (*.vgm *.vgz)|*.vgm;*.vgz");
  dlgOpen.DialogTitle = QStringLiteral("Select a .GYM file");
  dlgOpen.FileName = QString();
  if (!dlgOpen.ShowOpen()) return;  // a cancelled browse leaves everything as it was
  SetPath(txtGymIn, gym_path_, dlgOpen.FileName);
}

void frmMain::lblSaveMid_Click() {
  dlgOpen.Flags = cdlOFNCreatePrompt | cdlOFNFileMustExist | cdlOFNPathMustExist | cdlOFNOverwritePrompt;
  dlgOpen.Filter = QStringLiteral("Midi files (*.mid)|*.mid");
  dlgOpen.DialogTitle = QStringLiteral("Select or Create a .MID file");
  dlgOpen.FileName = QString();
  // Asked before the dialog's "replace?", which would offer to write over the log.
  dlgOpen.Refusal = [this](const QString& path) { return gym_path_.isEmpty() ? QString() : OutputRefusal(path); };
  const bool chosen = dlgOpen.ShowSave();
  dlgOpen.Refusal = nullptr;
  if (!chosen) return;
  SetPath(txtMidiOut, midi_path_, dlgOpen.FileName);
  ask_before_replacing_ = false;  // the save dialog has asked
}

// The box shows the path trimmed and lower-cased and cuts a long one off; its tool tip shows it
// whole, as chosen.
void frmMain::SetPath(QLineEdit* box, QString& chosen, const QString& path) {
  chosen = path;
  box->setToolTip(path);
  box->setText(TrimSpaces(path).toLower());
}

void frmMain::ChooseLog(const QString& path) {
  if (converting_ || path.isEmpty()) return;
  const QString log = QFileInfo(path).absoluteFilePath();
  SetPath(txtGymIn, gym_path_, log);
  SetPath(txtMidiOut, midi_path_, MidiBeside(log));
  ask_before_replacing_ = true;
}

bool frmMain::OpenLogs(const QStringList& logs) {
  if (logs.isEmpty()) return false;
  if (logs.size() > 1) {
    // By count only: a file manager may hand over hundreds.
    show_notice_(this, QObject::tr("One log at a time: korvane was given %1.").arg(logs.size()));
    return false;
  }
  const std::optional<QString> path = ArgumentPath(logs.first());
  const QString refusal =
      path ? RefusalOf(*path) : QObject::tr("%1: is not a file on this computer").arg(logs.first());
  if (!refusal.isEmpty()) {
    show_notice_(this, refusal);
    return false;
  }
  ChooseLog(*path);
  return true;
}

bool frmMain::Converting() const { return converting_; }

// Any files are taken to the drop, which chooses the log or says why it chooses nothing.
// A source that honours a move would delete the log, so a copy it is, or nothing.
void frmMain::dragEnterEvent(QDragEnterEvent* event) {
  if (converting_ || event->mimeData() == nullptr || !event->mimeData()->hasUrls() ||
      !(event->possibleActions() & Qt::CopyAction))
    return event->ignore();
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void frmMain::dragMoveEvent(QDragMoveEvent* event) {
  if (converting_ || !(event->possibleActions() & Qt::CopyAction)) return event->ignore();
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void frmMain::dropEvent(QDropEvent* event) {
  event->setDropAction(Qt::IgnoreAction);
  event->ignore();
  if (converting_ || event->mimeData() == nullptr || !event->mimeData()->hasUrls() ||
      !(event->possibleActions() & Qt::CopyAction))
    return;
  QStringList logs;
  for (const QUrl& url : event->mimeData()->urls()) logs << url.toString(QUrl::FullyEncoded);
  if (!OpenLogs(logs)) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

// The question the save dialog would have asked about an output that already exists.
bool frmMain::MayReplaceOutput() {
  if (!ask_before_replacing_ || !QFileInfo::exists(midi_path_)) return true;
  if (!ask_replace_(this, ReplaceQuestionText(midi_path_))) return false;
  ask_before_replacing_ = false;
  return true;
}

QString frmMain::OutputRefusal(const QString& midi) const {
  BatchInput input{FileSystemPath(gym_path_), {{FileSystemPath(midi), "MIDI file"}}};
  const ConversionOptions conversion = options_->Conversion(midi);
  if (!conversion.score.empty()) input.outputs.push_back({conversion.score, "score"});
  if (!conversion.soundfont.empty()) input.outputs.push_back({conversion.soundfont, "SoundFont"});
  std::optional<PatchFilesPlan> patches;
  if (conversion.faithful && !conversion.faithful->patches_folder.empty())
    patches = PatchFilesPlan{conversion.faithful->patches_folder, conversion.faithful->patch_formats};
  const auto clash = FindOutputClash({input}, patches);
  return clash ? QString::fromStdString(*clash) : QString();
}

void frmMain::txtGymIn_Change() { UpdateConvertEnabled(); }

void frmMain::txtMidiOut_Change() { UpdateConvertEnabled(); }

void frmMain::UpdateConvertEnabled() {
  lblConvert->setEnabled(!TrimSpaces(txtGymIn->text()).isEmpty() && !TrimSpaces(txtMidiOut->text()).isEmpty());
}

void frmMain::SetCommandsEnabled(bool enabled) {
  for (CommandCaption* caption : {lblOpenGym, lblSaveMid, lblConvert, lblExit}) caption->setEnabled(enabled);
}

void frmMain::lblConvert_Click() {
  if (converting_) return;
  if (const QString refusal = OutputRefusal(midi_path_); !refusal.isEmpty()) {
    show_notice_(this, refusal);
    return;
  }
  if (!MayReplaceOutput()) return;
  setCursor(Qt::WaitCursor);
  SetCommandsEnabled(false);
  converting_ = true;

  // The window's thread stays free to redraw and to run the pointer handlers; the module is the
  // conversion thread's alone until it is done.
  module_.Warnings.clear();
  // The choice as the click finds it: the menu may change it while this conversion runs.
  conversion_at_click_ = options_->Conversion(midi_path_);
  const bool faithful = options_->Faithful();
  converted_picture_ = QImage();
  converted_digest_.clear();
  picture_ratio_ = devicePixelRatioF();
  worker_ = std::thread([this, step = faithful ? convert_faithfully_ : convert_, gym = FileSystemPath(gym_path_), midi = FileSystemPath(midi_path_)] {
    Result<void> done;
    try {
      auto written = step(module_, gym, midi, *status_);
      if (!written) {
        done = written.error();
      } else if (!written->empty()) {
        // Drawn from the bytes just written, here rather than on the window's thread.
        converted_picture_ = frmPreview::PictureOf(*written, midi, picture_ratio_);
        converted_digest_ = frmPreview::Digest(*written);
      }
    } catch (const std::bad_alloc&) {
      // Off the window's thread nothing else would catch it, and the program would end.
      done = Error{gym, "there is not enough memory to convert it"};
    }
    QMetaObject::invokeMethod(this, [this, done] { ConversionDone(done); }, Qt::QueuedConnection);
  });
}

void frmMain::ConversionDone(const Result<void>& done) {
  worker_.join();
  converting_ = false;
  status_->Deliver();  // the texts the conversion set last, "no conversion in progress." when it went through
  if (!done) {
    // Nothing on disk has changed, so the window can go on. The status line no longer names the
    // step that failed when the box says why.
    lblConvProg->setText(QString::fromUtf8(kIdleText.data(), kIdleText.size()));
    lblConvProg->repaint();
  }
  SetCommandsEnabled(true);
  unsetCursor();
  if (done && !converted_picture_.isNull()) {
    last_picture_ = std::move(converted_picture_);
    last_picture_path_ = midi_path_;
    last_digest_ = converted_digest_;
    mnuLastConversion->setEnabled(true);
  }
  // Updated where it is, as the user left it: it takes no focus from the work at hand.
  if (done && frmLastConversion && frmLastConversion->isVisible()) UpdateLastConversion();
  if (!done) {
    show_failure_(this, QString::fromStdString(done.error().Message()));
  } else if (!module_.Warnings.empty()) {
    QStringList warnings;
    for (const std::string& warning : module_.Warnings) warnings << QString::fromStdString(warning);
    show_warnings_(this, warnings);
  }
}

void frmMain::lblExit_Click() {
  exiting_ = true;
  close();
  QCoreApplication::quit();
}

}  // namespace korvane
