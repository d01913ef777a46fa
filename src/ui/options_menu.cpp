/*
 * Fills the options menu with the conversion's choices, restores them from the saved settings and
 * turns what is checked into the options a conversion takes. The checks themselves are the state,
 * apart from the patch folder's path, so Conversion and Options read the menu afresh at each call.
 * Restoring fires no save: checks are set before their toggled signal is connected, and the
 * triggered signal ignores setChecked. Later changes go through Remember, which writes them at
 * once and reports a setting that cannot be written.
 */
#include "ui/options_menu.h"

#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QStringList>
#include <algorithm>
#include <iterator>

namespace korvane {

// One entry of a group of choices: its caption, its object name, and the value it saves.
struct MenuChoice {
  const char* caption;
  const char* name;
  // Both the string saved and the action's data, which Options compares or parses; a changed value
  // makes an older saved choice fall back to the first entry.
  const char* value;
};

namespace {

// The user's choices that outlive a run: ~/.config/korvane/korvane.conf.
QSettings Settings() { return QSettings(QStringLiteral("korvane"), QStringLiteral("korvane")); }

constexpr char kFaithfulSetting[] = "faithful";

// The first of each table is the engine's default.
constexpr MenuChoice kTempoChoices[] = {
    {"tempo: the song's own", "mnuTempoAuto", "auto"},
    {"tempo: frames, 150 bpm", "mnuTempoFrames", "frames"},
    {"tempo: 120 bpm", "mnuTempo120", "120"},
};
constexpr double kFixedMenuBpm = 120;
// Options reads these values with toInt, so they must stay plain decimal numbers: "10" gives 10,
// while a word would give 0, which is a choice of its own.
constexpr MenuChoice kLoopChoices[] = {
    {"once, as logged", "mnuLoops1", "1"},
    {"0 times: stop where the loop starts", "mnuLoops0", "0"},
    {"twice", "mnuLoops2", "2"},
    {"3 times", "mnuLoops3", "3"},
    {"5 times", "mnuLoops5", "5"},
    {"10 times", "mnuLoops10", "10"},
};
constexpr MenuChoice kBendChoices[] = {
    {"2 semitones", "mnuBend2", "2"},
    {"12 semitones", "mnuBend12", "12"},
    {"24 semitones", "mnuBend24", "24"},
};
constexpr MenuChoice kProgramChoices[] = {
    {"told from each patch's sound", "mnuProgramsSound", "sound"},
    {"by order of first use", "mnuProgramsOrder", "order"},
};
// Where the patches' files go; "folder" asks for one.
constexpr MenuChoice kPatchPlaces[] = {
    {"none", "mnuPatchesNone", "none"},
    {"beside the MIDI file", "mnuPatchesBeside", "beside"},
    {"in a folder...", "mnuPatchesFolder", "folder"},
};
// Saved apart from the "patches" choice, so the path survives while another place is chosen.
constexpr char kPatchesFolderSetting[] = "patches_folder";
constexpr char kPatchFormatsSetting[] = "patch_formats";  // "tfi,dmp", by the command line's names
constexpr const char* kPatchFormatCaptions[] = {
    "tfi (TFM Music Maker)", "dmp (DefleMask)", "fui (Furnace)", "opm (VOPM bank)", "wopn (libOPNMIDI bank)",
};
// Captions and format names are paired by index in AddPatchFiles. This catches a format added
// without its caption, but not a different order.
static_assert(std::size(kPatchFormatCaptions) == std::size(faithful::kPatchFormatNames));
// What else may be written beside the MIDI file, named after it, and where its path goes.
struct BesideOutput {
  const char* caption;
  const char* name;
  const char* setting;  // "true" or "false"
  const char* shown;    // in the notice when it cannot be saved
  const char* suffix;   // in place of the MIDI file's
  std::string ConversionOptions::*path;
};
constexpr BesideOutput kBesideOutputs[] = {
    {"score beside the MIDI file (MusicXML)", "mnuScore", "score", "the score", ".musicxml", &ConversionOptions::score},
    {"SoundFont beside the MIDI file (the game's instruments)", "mnuSoundFont", "soundfont", "the SoundFont", ".sf2",
     &ConversionOptions::soundfont},
};

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

QString Checked(const QActionGroup* group) {
  return group->checkedAction() ? group->checkedAction()->data().toString() : QString();
}

// Why nobody can write `file`: the first thing on its way that is no folder, or one that is
// read-only.
QString WhyUnwritable(const QString& file) {
  const QFileInfo info(file);
  if (info.exists()) return info.isDir() ? QObject::tr("it is a folder") : QObject::tr("it is read-only");
  // Climbs from the file's folder to the nearest one that exists. If /home/u/.config exists but
  // its korvane folder does not, it is .config whose permission decides the answer.
  for (QFileInfo up(info.absolutePath());; up = QFileInfo(up.absolutePath())) {
    if (up.exists()) {
      if (!up.isDir()) return QObject::tr("%1 is a file, not a folder").arg(up.filePath());
      // A writable folder rules out permissions on the way, so what is left is a failure of the
      // write itself.
      return up.isWritable() ? QObject::tr("the disk refused it") : QObject::tr("%1 is read-only").arg(up.filePath());
    }
    // The root is its own parent, so without this stop the climb would never end where even the
    // root does not exist.
    if (up.isRoot()) return QObject::tr("its folder does not exist");
  }
}

}  // namespace

OptionsMenu::OptionsMenu(QMenu* menu, Notice notice, FolderQuestion ask_folder)
    : QObject(menu), notice_(std::move(notice)), ask_folder_(std::move(ask_folder)) {
  mnuFaithful = menu->addAction(QStringLiteral("faithful conversion"));
  mnuFaithful->setObjectName(QStringLiteral("mnuFaithful"));
  mnuFaithful->setCheckable(true);
  // Set before the connection below, so that restoring the saved state does not write it back.
  mnuFaithful->setChecked(Settings().value(kFaithfulSetting, false).toBool());
  connect(mnuFaithful, &QAction::toggled, this, [this](bool checked) {
    Remember(kFaithfulSetting, "the faithful conversion", checked);
    EnableFaithfulOnly();
  });
  menu->addSeparator();
  tempo_ = AddChoices(menu, "tempo", "the tempo", kTempoChoices, std::size(kTempoChoices));
  // The tempo entries stand in the menu itself and are greyed one by one; a submenu is greyed as a
  // whole through its menuAction.
  for (QAction* action : tempo_->actions()) faithful_only_.push_back(action);
  const auto submenu = [&](const char* title, const char* name) {
    QMenu* sub = menu->addMenu(Text(title));
    sub->setObjectName(Text(name));
    faithful_only_.push_back(sub->menuAction());
    return sub;
  };
  loops_ = AddChoices(submenu("loops", "mnuLoops"), "loops", "the loops", kLoopChoices, std::size(kLoopChoices));
  bend_range_ = AddChoices(submenu("bend range", "mnuBendRange"), "bend_range", "the bend range", kBendChoices,
                           std::size(kBendChoices));
  programs_ = AddChoices(submenu("programs", "mnuPrograms"), "programs", "the programs", kProgramChoices,
                         std::size(kProgramChoices));
  AddPatchFiles(submenu("patch files", "mnuPatchFiles"));
  for (const BesideOutput& output : kBesideOutputs) {
    QAction* action = menu->addAction(Text(output.caption));
    action->setObjectName(Text(output.name));
    action->setCheckable(true);
    action->setChecked(Settings().value(Text(output.setting), false).toBool());
    // The reference outlives the loop because it names an element of kBesideOutputs, which lasts
    // as long as the program.
    connect(action, &QAction::toggled, this,
            [this, &output](bool checked) { Remember(output.setting, output.shown, checked); });
    faithful_only_.push_back(action);
    // Kept in the order of kBesideOutputs, since Conversion matches the two by index.
    beside_.push_back(action);
  }
  // Has to come last: it reaches just the actions already listed in faithful_only_.
  EnableFaithfulOnly();
}

QActionGroup* OptionsMenu::AddChoices(QMenu* into, const char* setting, const char* shown, const MenuChoice* first,
                                      std::size_t count) {
  // A QActionGroup is exclusive by default, so checking one entry unchecks the one before it.
  auto* group = new QActionGroup(into);
  const QString saved = Settings().value(Text(setting)).toString();
  for (const MenuChoice* choice = first; choice != first + count; ++choice) {
    QAction* action = into->addAction(Text(choice->caption));
    action->setObjectName(Text(choice->name));
    action->setData(Text(choice->value));
    action->setCheckable(true);
    group->addAction(action);
    if (saved == Text(choice->value)) action->setChecked(true);
  }
  if (!group->checkedAction()) group->actions().first()->setChecked(true);  // none saved, or one unknown here
  // The lambda keeps the bare pointers `setting` and `shown`, so callers must pass strings that
  // outlive the menu, as literals do.
  connect(group, &QActionGroup::triggered, this,
          [this, setting, shown](QAction* chosen) { Remember(setting, shown, chosen->data()); });
  return group;
}

void OptionsMenu::AddPatchFiles(QMenu* menu) {
  // Read before the loop, which accepts a saved "folder" place only when this path is there.
  patches_folder_ = Settings().value(kPatchesFolderSetting).toString();
  patch_place_ = new QActionGroup(menu);
  const QString saved = Settings().value(QStringLiteral("patches")).toString();
  for (const MenuChoice& place : kPatchPlaces) {
    QAction* action = menu->addAction(Text(place.caption));
    action->setObjectName(Text(place.name));
    action->setData(Text(place.value));
    action->setCheckable(true);
    patch_place_->addAction(action);
    // A folder saved without its path is none.
    if (saved == Text(place.value) && (saved != "folder" || !patches_folder_.isEmpty())) action->setChecked(true);
  }
  // Relies on "folder" being the last of kPatchPlaces; ShowPatchesFolder likewise finds its
  // caption at index 2.
  mnuPatchesFolder = patch_place_->actions().last();
  if (!patch_place_->checkedAction()) patch_place_->actions().first()->setChecked(true);
  // Must point to an action before the signal is connected, as a cancelled folder question checks
  // it again.
  last_patch_place_ = patch_place_->checkedAction();
  ShowPatchesFolder();
  connect(patch_place_, &QActionGroup::triggered, this, &OptionsMenu::PatchPlaceChosen);

  menu->addSeparator();
  const QStringList formats = Settings().value(kPatchFormatsSetting, QStringLiteral("tfi")).toString().split(u',');
  for (std::size_t i = 0; i < std::size(faithful::kPatchFormatNames); ++i) {
    const QString name = QString::fromUtf8(faithful::kPatchFormatNames[i].second.data(),
                                           static_cast<qsizetype>(faithful::kPatchFormatNames[i].second.size()));
    QAction* action = menu->addAction(Text(kPatchFormatCaptions[i]));
    action->setObjectName(QStringLiteral("mnuPatchFormat_") + name);
    action->setData(name);
    action->setCheckable(true);
    // Saved names unknown here match no action and drop out of the list at the next save.
    action->setChecked(formats.contains(name));
    connect(action, &QAction::triggered, this, &OptionsMenu::PatchFormatToggled);
    patch_formats_.push_back(action);
  }
  // Keeps the rule that at least one format is checked, even when the saved list names none known
  // here.
  if (formats.isEmpty() || std::none_of(patch_formats_.begin(), patch_formats_.end(),
                                        [](const QAction* format) { return format->isChecked(); }))
    patch_formats_.front()->setChecked(true);
}

// The group has already moved the check to `chosen` when this runs, so refusing a choice means
// checking the former entry again. Choosing the folder entry while it is checked asks again, which
// is how another folder is picked.
void OptionsMenu::PatchPlaceChosen(QAction* chosen) {
  if (chosen == mnuPatchesFolder) {
    const QString folder = ask_folder_();
    if (folder.isEmpty()) {
      // Cancelled: the place stays as it was, and so does a folder chosen before.
      last_patch_place_->setChecked(true);
      return;
    }
    patches_folder_ = folder;
    ShowPatchesFolder();
    // The path is saved before the place, so a run ended in between does not leave "folder" saved
    // without its path.
    Remember(kPatchesFolderSetting, "the patch files' folder", folder);
  }
  last_patch_place_ = chosen;
  Remember("patches", "the patch files", chosen->data());
}

// At least one format: patch files of none would be no patch files.
void OptionsMenu::PatchFormatToggled() {
  QStringList names;
  for (const QAction* format : patch_formats_)
    if (format->isChecked()) names << format->data().toString();
  if (names.isEmpty()) {
    // The action whose click emptied the list is checked again. Nothing is saved, as the stored
    // list still stands, and setChecked does not trigger this slot a second time.
    auto* unchecked = qobject_cast<QAction*>(sender());
    if (unchecked) unchecked->setChecked(true);
    return;
  }
  Remember(kPatchFormatsSetting, "the patch formats", names.join(u','));
}

void OptionsMenu::ShowPatchesFolder() {
  mnuPatchesFolder->setText(patches_folder_.isEmpty()
                                ? Text(kPatchPlaces[2].caption)
                                : QStringLiteral("in the folder %1...").arg(QDir::toNativeSeparators(patches_folder_)));
}

void OptionsMenu::EnableFaithfulOnly() {
  // Disabled entries keep their checks, so switching the faithful conversion off and on again
  // loses no choice.
  for (QAction* action : faithful_only_) action->setEnabled(mnuFaithful->isChecked());
}

bool OptionsMenu::Faithful() const { return mnuFaithful->isChecked(); }

ConversionOptions OptionsMenu::Conversion(const QString& midi_path) const {
  ConversionOptions conversion;
  // With the faithful conversion off the defaults go back untouched, even if the greyed score or
  // SoundFont entry is checked.
  if (!Faithful()) return conversion;
  conversion.faithful = Options(midi_path);
  const QFileInfo midi(midi_path);
  for (std::size_t i = 0; i < std::size(kBesideOutputs); ++i) {
    if (!beside_[i]->isChecked()) continue;
    // completeBaseName drops just the last suffix: /music/song.v2.mid gives
    // /music/song.v2.musicxml.
    const QString path = midi.dir().filePath(midi.completeBaseName() + Text(kBesideOutputs[i].suffix));
    // The pointer to member in the table picks the field to fill; encodeName turns the path into
    // the bytes the file system uses.
    conversion.*kBesideOutputs[i].path = QFile::encodeName(path).toStdString();
  }
  return conversion;
}

FaithfulOptions OptionsMenu::Options(const QString& midi_path) const {
  FaithfulOptions options;
  const QString tempo = Checked(tempo_);
  // Anything but "frames" and "120" falls to kAuto, the table's first entry.
  options.tempo = tempo == "frames" ? faithful::TempoMode::kFrames
                  : tempo == "120"  ? faithful::TempoMode::kFixed
                                    : faithful::TempoMode::kAuto;
  options.bpm = kFixedMenuBpm;
  options.loops = Checked(loops_).toInt();
  options.bend_range = Checked(bend_range_).toInt();
  options.programs = Checked(programs_) == "order" ? faithful::ProgramMode::kOrder : faithful::ProgramMode::kSound;
  const QString place = Checked(patch_place_);
  // For /music/song.mid, "beside" gives /music; "none" leaves the folder empty.
  const QString folder = place == "beside" ? QFileInfo(midi_path).absolutePath()
                         : place == "folder" ? patches_folder_
                                             : QString();
  options.patches_folder = QFile::encodeName(folder).toStdString();
  // Cleared first, since the checked formats are appended and would otherwise join any the
  // defaults hold. The lookup's result is dereferenced unchecked, which relies on the actions'
  // names coming from kPatchFormatNames.
  options.patch_formats.clear();
  for (const QAction* format : patch_formats_)
    if (format->isChecked())
      options.patch_formats.push_back(*faithful::PatchFormatNamed(format->data().toString().toStdString()));
  return options;
}

void OptionsMenu::Remember(const char* setting, const char* shown, const QVariant& value) {
  QSettings settings = Settings();
  settings.setValue(Text(setting), value);
  // Writes now rather than later, so that the status read next tells whether this choice reached
  // the file.
  settings.sync();
  // One notice a setting in each run: after a failed tempo save a second tempo change stays quiet,
  // while a failed loops save is still told.
  if (settings.status() == QSettings::NoError || told_unsaved_.count(setting) > 0) return;
  told_unsaved_.insert(setting);
  QString file = settings.fileName();
  // Without either, Qt looks for the settings under the root folder.
  if (qEnvironmentVariableIsEmpty("HOME") && qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
    file += tr(" (HOME is not set)");
  // The reason is worked out from the plain file name, since `file` may carry the remark about
  // HOME by now.
  notice_(tr("The choice of %1 cannot be remembered for the next run: %2 cannot be written: %3.")
              .arg(Text(shown), file, WhyUnwritable(settings.fileName())));
}

}  // namespace korvane
