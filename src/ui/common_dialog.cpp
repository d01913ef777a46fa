/*
 * Runs a file or folder dialog for a caller that sets public fields and reads the answer back from
 * one of them. CommonDialog bundles its fields into a request and hands it to a chooser, by
 * default one built on Qt's own dialog. That dialog is first configured from the request, then
 * checks the selection each time the user confirms. The path travels back up as an optional, empty
 * on cancel, and only a real choice overwrites FileName.
 */
#include "ui/common_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace korvane {

QStringList NameFilters(const QString& filter) {
  QStringList filters;
  const QStringList parts = filter.split(u'|');
  // Stepping by pairs drops a last description that has no patterns, and an empty filter gives an
  // empty list.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    const QString patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts).join(u' ');
    // Qt reads the patterns from the last parentheses of the entry; a description that shows
    // them already needs no second pair.
    const QString shown = "(" + patterns + ")";
    // For "VGM logs (*.vgm *.vgz)|*.vgm;*.vgz" the patterns join to "(*.vgm *.vgz)", which the
    // description already ends with, so it is kept as it is.
    filters << (description.endsWith(shown) ? description : description + " " + shown);
  }
  return filters;
}

void ConfigureFileDialog(QFileDialog& dialog, const DialogRequest& request) {
  if (request.kind == DialogKind::Folder) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setWindowTitle(request.title);
    // A folder request ends here: its flags, filter and proposed name are not applied.
    return;
  }
  const bool save = request.kind == DialogKind::Save;
  // The browse for a log sets must-exist alone and gets ExistingFile; the browse for a MIDI file
  // sets both flags and gets AnyFile, so that a new name reaches the question in accept().
  const bool must_exist = request.flags & cdlOFNFileMustExist;
  const bool create_prompt = request.flags & cdlOFNCreatePrompt;
  // Our own checks sit in accept(), which only Qt's own dialog runs.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // With the create prompt a missing file is asked about rather than refused.
  dialog.setFileMode(must_exist && !create_prompt ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // The option is a negative one: it stays on unless a save request carries the overwrite flag.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !(save && (request.flags & cdlOFNOverwritePrompt)));
  dialog.setDefaultSuffix(QString());
  dialog.setNameFilters(NameFilters(request.filter));
  dialog.setWindowTitle(request.title);
  dialog.selectFile(request.file_name);
}

namespace {

class CheckingFileDialog : public QFileDialog {
 public:
  CheckingFileDialog(QWidget* parent, const DialogRequest& request) : QFileDialog(parent), request_(request) {
    ConfigureFileDialog(*this, request);
  }

  // Each early return skips the base accept(), so the dialog stays open for another choice. The
  // order matters: the refusal comes first, then the missing folder, then the create question, and
  // Qt's own checks, its replace question among them, come last.
  void accept() override {
    const QStringList files = selectedFiles();
    if (files.isEmpty()) return;
    const QFileInfo chosen(files.first());
    if (request_.refusal) {
      if (const QString why = request_.refusal(chosen.absoluteFilePath()); !why.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), why);
        return;
      }
    }
    if (!chosen.isDir() && !chosen.exists()) {
      if ((request_.flags & cdlOFNPathMustExist) && !chosen.dir().exists()) {
        QMessageBox::warning(this, windowTitle(),
                             tr("%1\nThe folder does not exist.\nPlease verify the correct path was given.")
                                 .arg(chosen.filePath()));
        return;
      }
      if ((request_.flags & cdlOFNCreatePrompt) &&
          QMessageBox::question(this, windowTitle(),
                                tr("%1 does not exist.\nDo you want to create it?").arg(chosen.fileName()),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        return;
      }
    }
    QFileDialog::accept();
  }

 private:
  DialogRequest request_;
};

}  // namespace

std::optional<QString> QtFileChooser::Choose(const DialogRequest& request, QWidget* parent) {
  CheckingFileDialog dialog(parent, request);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

CommonDialog::CommonDialog(QWidget* owner, std::unique_ptr<FileChooser> chooser)
    : owner_(owner), chooser_(chooser ? std::move(chooser) : std::make_unique<QtFileChooser>()) {}

bool CommonDialog::ShowOpen() { return Show(DialogKind::Open); }

bool CommonDialog::ShowSave() { return Show(DialogKind::Save); }

bool CommonDialog::ShowFolder() { return Show(DialogKind::Folder); }

bool CommonDialog::Show(DialogKind kind) {
  // The values fill DialogRequest by position, so their order must follow its fields.
  const auto chosen = chooser_->Choose({kind, Flags, Filter, DialogTitle, FileName, Refusal}, owner_);
  if (!chosen) return false;
  FileName = *chosen;
  return true;
}

}  // namespace korvane
