// The options menu's choices: the faithful conversion and what shapes its file, each remembered
// for the next run, and the FaithfulOptions they make.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "conversion/convert_log.h"

class QAction;
class QActionGroup;
class QMenu;
class QVariant;

namespace korvane {

struct MenuChoice;

class OptionsMenu : public QObject {
 public:
  // Shows a notice that asks nothing: a choice that cannot be remembered.
  using Notice = std::function<void(const QString& message)>;
  // Asks for a folder; empty when the user cancels.
  using FolderQuestion = std::function<QString()>;

  // Adds the choices to `menu`, each as the settings last left it: "faithful conversion", the
  // tempo, the submenus "loops", "bend range", "programs" and "patch files", and the files
  // written beside the MIDI file (the score, the SoundFont). The choices that apply only to the faithful
  // conversion are disabled while it is off.
  OptionsMenu(QMenu* menu, Notice notice, FolderQuestion ask_folder);

  bool Faithful() const;
  // The choices for a faithful conversion into `midi_path`: patch files "beside the MIDI file"
  // go into its folder.
  FaithfulOptions Options(const QString& midi_path) const;
  // The whole conversion into `midi_path`: the classic one while "faithful conversion" is off;
  // else the faithful one with Options(midi_path) and the files checked beside the MIDI file,
  // each named after it ("song.mid": "song.musicxml", "song.sf2").
  ConversionOptions Conversion(const QString& midi_path) const;

 private:
  QActionGroup* AddChoices(QMenu* into, const char* setting, const char* shown, const MenuChoice* first,
                           std::size_t count);
  void AddPatchFiles(QMenu* menu);
  void PatchPlaceChosen(QAction* chosen);
  void PatchFormatToggled();
  void ShowPatchesFolder();
  void EnableFaithfulOnly();
  // Saves `value` under `setting`; `shown` names it in the notice when it cannot be saved.
  void Remember(const char* setting, const char* shown, const QVariant& value);

  Notice notice_;
  FolderQuestion ask_folder_;
  QAction* mnuFaithful;
  QActionGroup* tempo_;
  QActionGroup* loops_;
  QActionGroup* bend_range_;
  QActionGroup* programs_;
  QActionGroup* patch_place_;
  QAction* mnuPatchesFolder;
  QAction* last_patch_place_;  // the place checked before the folder was asked for
  std::vector<QAction*> patch_formats_;
  std::vector<QAction*> faithful_only_;
  std::vector<QAction*> beside_;  // one a kBesideOutputs entry, in its order
  QString patches_folder_;
  std::set<std::string> told_unsaved_;  // each setting said once a run: every later choice meets the same file
};

}  // namespace korvane
