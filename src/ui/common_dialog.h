// The file dialog component of the window: the browse commands set its flags, filter, title and
// file name, show it as an open or save dialog and read the chosen path back from FileName.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

namespace korvane {

// The component's flag constants, as the classic Windows common dialog defines them.
inline constexpr unsigned cdlOFNOverwritePrompt = 0x2;
inline constexpr unsigned cdlOFNPathMustExist = 0x800;
inline constexpr unsigned cdlOFNFileMustExist = 0x1000;
inline constexpr unsigned cdlOFNCreatePrompt = 0x2000;

enum class DialogKind { Open, Save, Folder };

// Everything one showing of the dialog is asked to do.
struct DialogRequest {
  DialogKind kind = DialogKind::Open;
  unsigned flags = 0;     // cdlOFN* constants
  QString filter;         // "description|pattern", pairs repeated with "|"; patterns split by ";"
  QString title;
  QString file_name;      // proposed name; empty proposes none
  // Why the chosen file cannot be taken, said before any other question; empty when it can.
  std::function<QString(const QString& path)> refusal;
};

// Shows a file dialog and waits for it. Returns the chosen file's full path, or nothing when the
// user cancels.
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  virtual std::optional<QString> Choose(const DialogRequest& request, QWidget* parent) = 0;
};

// The filter text as Qt's name filters: "Midi files (*.mid)|*.mid" becomes "Midi files (*.mid)".
QStringList NameFilters(const QString& filter);

// Sets up Qt's own file dialog for `request`: file mode, accept mode, overwrite prompt, filters,
// title and proposed name; no default suffix, no initial folder.
void ConfigureFileDialog(QFileDialog& dialog, const DialogRequest& request);

// Qt's file dialog, plus the checks Qt lacks: the folder must exist and the create prompt.
class QtFileChooser : public FileChooser {
 public:
  std::optional<QString> Choose(const DialogRequest& request, QWidget* parent) override;
};

class CommonDialog {
 public:
  // `chooser` shows the dialog; null means Qt's file dialog. `owner` is the dialog's parent window.
  CommonDialog(QWidget* owner, std::unique_ptr<FileChooser> chooser);

  unsigned Flags = 0;
  QString Filter;
  QString DialogTitle;
  QString FileName;
  std::function<QString(const QString& path)> Refusal;  // as DialogRequest::refusal; may be empty

  // Shows the dialog and waits. True with FileName set to the chosen path; false when cancelled,
  // FileName then as before.
  bool ShowOpen();
  bool ShowSave();
  // A folder: FileName set to its path.
  bool ShowFolder();

 private:
  bool Show(DialogKind kind);

  QWidget* owner_;
  std::unique_ptr<FileChooser> chooser_;
};

}  // namespace korvane
