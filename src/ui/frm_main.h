// The program's one window: logo and version line, the file rows with their browse commands,
// the convert and exit commands, and the status line a conversion reports on.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "conversion/korvane_module.h"
#include "ui/common_dialog.h"

class QFrame;
class QLabel;
class QLineEdit;

namespace korvane {

class CommandCaption;

class frmMain : public QWidget {
 public:
  // Shows a failed conversion's message; by default a modal message box.
  using FailureMessage = std::function<void(QWidget* window, const QString& message)>;

  // `chooser` shows the file dialogs; null means Qt's file dialog.
  explicit frmMain(std::unique_ptr<FileChooser> chooser = nullptr, QWidget* parent = nullptr);

  void SetFailureMessage(FailureMessage show);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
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

  // What the four captions' handlers share.
  void Hover(CommandCaption* caption);
  void Press(CommandCaption* caption);
  void Release(CommandCaption* caption);
  void ConnectCaption(CommandCaption* caption, void (frmMain::*move)(), void (frmMain::*down)(),
                      void (frmMain::*up)(), void (frmMain::*click)());
  void UpdateConvertEnabled();
  void SetCommandsEnabled(bool enabled);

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
  CommonDialog dlgOpen;

  QString gym_path_;   // as the dialog returned them; the boxes show them trimmed and lower-cased
  QString midi_path_;
  FailureMessage show_failure_;
  bool exiting_ = false;
  // One for the whole run: each conversion starts from the FM state the previous one left.
  basKorvane module_;
};

}  // namespace korvane
