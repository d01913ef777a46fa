// The program's one window: logo and version line, the file rows with their browse commands,
// the convert and exit commands, and the status line a conversion reports on.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"
#include "conversion/convert_log.h"
#include "classic/korvane_module.h"
#include "ui/common_dialog.h"

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QVariant;

namespace korvane {

class CommandCaption;
class OptionsMenu;
class frmPreview;
class StatusLine;
class WindowStatusLine;

class frmMain : public QWidget {
  Q_OBJECT

 public:
  // Shows a failed conversion's message; by default a modal message box.
  using FailureMessage = std::function<void(QWidget* window, const QString& message)>;
  // Shows the warnings of a conversion that went through, one a line; by default a modal box.
  using WarningsMessage = std::function<void(QWidget* window, const QStringList& warnings)>;
  // Shows a notice that asks nothing (a log that cannot be opened, a choice that cannot be
  // remembered); by default a modal message box.
  using NoticeMessage = std::function<void(QWidget* window, const QString& message)>;
  // Asks the question in `text` and returns whether the answer is yes; by default a modal box.
  using Question = std::function<bool(QWidget* window, const QString& text)>;
  // The bytes of the MIDI file a conversion wrote, where the window draws them (the faithful
  // file's); empty where it does not (the classic track, streamed into its file).
  using WrittenMidi = std::vector<std::uint8_t>;
  // One whole conversion, from the log at `gym` to the MIDI file at `midi`, reporting through
  // `status`. Runs on a thread of its own, the only user of `module` meanwhile.
  using ConversionStep = std::function<Result<WrittenMidi>(basKorvane& module, const std::string& gym,
                                                           const std::string& midi, StatusLine& status)>;

  // `chooser` shows the file dialogs; null means Qt's file dialog.
  explicit frmMain(std::unique_ptr<FileChooser> chooser = nullptr, QWidget* parent = nullptr);
  // Waits for a conversion that still runs.
  ~frmMain() override;

  void SetFailureMessage(FailureMessage show);
  void SetWarningsMessage(WarningsMessage show);
  void SetNoticeMessage(NoticeMessage show);
  void SetReplaceQuestion(Question ask);
  // By default ConvertAndWrite.
  void SetConversionStep(ConversionStep step);
  // The step run while "faithful conversion" is checked; by default ConvertFaithfullyWith the
  // options menu's choices as convert found them.
  void SetFaithfulConversionStep(ConversionStep step);
  // The window's own conversion step: the classic ConvertLog from `module`'s FM state, the track
  // streamed into the file that replaces `midi`; its warnings go to module.Warnings. The output is
  // checked before the log is read, and only the FM state is left in `module` afterwards. Keeps
  // none of the file's bytes.
  static Result<WrittenMidi> ConvertAndWrite(basKorvane& module, const std::string& gym, const std::string& midi,
                                      StatusLine& status);
  // The faithful ConvertLog of the log at `gym` with `options` (its files beside the MIDI file
  // with it) into the file that replaces `midi`; its warnings go to module.Warnings, the FM
  // state is its own. Gives back the file's bytes.
  static Result<WrittenMidi> ConvertFaithfullyWith(basKorvane& module, const std::string& gym, const std::string& midi,
                                            StatusLine& status, const ConversionOptions& options);

  // Chooses the log at `path` as the input and the same path with ".mid" for its extension as the
  // output, as a file manager's "open with" or a drop does. No dialog has asked about replacing
  // that output, so convert asks first if it exists. Ignored while a conversion runs.
  void ChooseLog(const QString& path);
  // The logs the program was started with or a drop carries, each a path or a file:// URL: a
  // single log that is a file is chosen as ChooseLog does. A missing file, a folder, another
  // computer's URL, a file of another kind (a MIDI file) or a second log is refused, and the
  // notice says why. Whether a log was chosen. A drop is taken as a copy, never a move: the
  // log stays where it was.
  bool OpenLogs(const QStringList& logs);

  // Whether a conversion runs.
  bool Converting() const;

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // The right button or the keyboard's menu key: the options menu, wherever in the window.
  void contextMenuEvent(QContextMenuEvent* event) override;
  // The menu key and Shift+F10 open the options menu, whose commands are the keyboard's way to
  // every command: the window's own elements take no focus and their access keys do nothing.
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The constructor's steps, in the order the window's elements are stacked.
  void BuildLogoAndCommands();  // Image1, lblVersion, lblConvert, lblExit
  void BuildStatusLine();       // lblConvProg
  void BuildFileRows();         // Frame1 and its rows
  void BuildOptionsMenu();      // mnuOptions
  void ConnectHandlers();

  void Form_Load();
  void Form_MouseMove();

  void lblConvert_MouseMove();
  void lblConvert_MouseDown();
  void lblConvert_MouseUp();
  void lblConvert_Click();

  void lblExit_MouseMove();
  void lblExit_MouseDown();
  void lblExit_MouseUp();
  void lblExit_Click();

  void lblOpenGym_MouseMove();
  void lblOpenGym_MouseDown();
  void lblOpenGym_MouseUp();
  void lblOpenGym_Click();

  void lblSaveMid_MouseMove();
  void lblSaveMid_MouseDown();
  void lblSaveMid_MouseUp();
  void lblSaveMid_Click();

  void txtGymIn_Change();
  void txtMidiOut_Change();
  void mnuOpenGym_Click();
  void mnuSaveMid_Click();
  void mnuConvert_Click();
  void mnuExit_Click();
  void mnuLastConversion_Click();
  void mnuAbout_Click();

  // What the four captions' handlers share.
  void Hover(CommandCaption* caption);
  void Press(CommandCaption* caption);
  void Release(CommandCaption* caption);
  void ConnectCaption(CommandCaption* caption, void (frmMain::*move)(), void (frmMain::*down)(),
                      void (frmMain::*up)(), void (frmMain::*click)());
  void UpdateConvertEnabled();
  void SetCommandsEnabled(bool enabled);
  void SetPath(QLineEdit* box, QString& chosen, const QString& path);
  bool MayReplaceOutput();
  // Why `midi` cannot be the output of the chosen log (it is the log, through any name), with
  // the patch files the options write; empty when it can.
  QString OutputRefusal(const QString& midi) const;
  void PopUpOptions(const QPoint& global);
  // The last conversion's picture into its window, or that its file holds it no more.
  void UpdateLastConversion();
  void ConversionDone(const Result<void>& done);
  void ShowLogo();

  QLabel* Image1;
  QLabel* lblVersion;
  CommandCaption* lblConvert;
  CommandCaption* lblExit;
  QFrame* Frame1;
  std::array<QLabel*, 3> Label1{};  // members 0 and 2; there is no member 1
  QLineEdit* txtGymIn;
  CommandCaption* lblOpenGym;
  QLineEdit* txtMidiOut;
  CommandCaption* lblSaveMid;
  QLabel* lblConvProg;
  QMenu* mnuOptions;
  // The four commands, as the captions run them.
  QAction* mnuOpenGym;
  QAction* mnuSaveMid;
  QAction* mnuConvert;
  QAction* mnuExit;
  OptionsMenu* options_;  // the faithful conversion and its choices, remembered between runs
  QAction* mnuLastConversion;  // enabled once a faithful conversion has gone through
  QAction* mnuAbout;
  frmPreview* frmLastConversion = nullptr;  // made when first asked for
  CommonDialog dlgOpen;

  QString gym_path_;   // as the dialog returned them; the boxes show them trimmed and lower-cased
  QString midi_path_;
  bool ask_before_replacing_ = false;  // midi_path_ came from no save dialog, so none asked yet
  FailureMessage show_failure_;
  WarningsMessage show_warnings_;
  NoticeMessage show_notice_;
  Question ask_replace_;
  ConversionStep convert_;
  ConversionStep convert_faithfully_;
  ConversionOptions conversion_at_click_;  // the menu's choices as convert found them
  bool exiting_ = false;  // the window may close: exit was clicked, or the program is told to end
  bool converting_ = false;
  // One for the whole run: each conversion starts from the FM state the previous one left. While
  // a conversion runs, only its thread touches it.
  basKorvane module_;
  std::unique_ptr<WindowStatusLine> status_;
  QImage converted_picture_;  // the conversion thread's, taken once it is done
  QByteArray converted_digest_;
  qreal picture_ratio_ = 1;   // the device pixels a pixel the picture is drawn for
  QImage last_picture_;       // of the last faithful conversion that went through
  QString last_picture_path_;
  QByteArray last_digest_;    // of the bytes written there: the picture is shown while the file holds them
  std::thread worker_;
};

}  // namespace korvane
