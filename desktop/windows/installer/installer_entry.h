// Helpers of the installer's entry point: the front end's working
// ("download") folder, the install folder that an old autoupdate left at
// the end of its command line, and what a run makes of --installfolder.
//
//   base::FilePath folder;
//   if (installer::ChooseWorkDirectory(installer::GetInstallerTempFolderName(),
//                                      own_exe, &folder)) ...
//
//   installer::InstallFolderFacts facts;  // from the command line
//   facts.switch_present = ...;
//   const installer::InstallFolderChoice choice =
//       installer::DecideInstallFolder(facts);
//   if (!choice.refusal.empty()) ... refuse the run

#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_ENTRY_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_ENTRY_H_

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/strings/string16.h"

namespace base {
class CommandLine;
}

namespace installer {

// Makes |*path| joined with |folder_name| a folder, creating it when
// missing. With a |test_exe|, also proves that programs can be started from
// it: a copy of |test_exe| is made there under its own name, with the
// setup executable's library "zorvi.dll" beside it when |test_exe| has one,
// started with "--version" and waited for, then both are deleted. The
// copy's answer is read, not passed on to this process's output. When the
// copy does not start or does not end cleanly, the folder is removed again
// (only when empty). On success |*path| becomes the folder; on failure it
// is left alone. An empty |test_exe| skips the test.
[[nodiscard]] bool TryWorkDirectory(const base::string16& folder_name,
                                    const base::FilePath& test_exe,
                                    base::FilePath* path);

// TryWorkDirectory() in the first of these that passes: the temporary
// folder, the user's Downloads folder, the home folder, the executable's
// folder. False when none does.
[[nodiscard]] bool ChooseWorkDirectory(const base::string16& folder_name,
                                       const base::FilePath& test_exe,
                                       base::FilePath* path);

// The switches of |command_line| that no process of the installer reads,
// each with its leading "--", in the order of their names. Known are the
// switches of every role (the front and back ends, the folder-permission
// and batch processes, the crash reporter), those the installer writes for
// its own children, the logging switches and every "with-feature:" switch
// (the feature registry judges those).
std::vector<std::string> FindIgnoredSwitches(
    const base::CommandLine& command_line);

// Logs one WARNING line naming every switch of |command_line| that the
// installer ignores, when there is one, and one per flag switch whose value
// cannot be read (FindUnreadableFlagSwitches()): a misspelt or misread
// switch otherwise changes an installation without a word.
void WarnAboutUnusedSwitches(const base::CommandLine& command_line);

// The last token of |command_line| (which may be the program itself) when
// it is an absolute path, in the form of NormalizeInstallFolder(); else an
// empty path. An autoupdate of an older version passes its install folder
// there, after an empty "installfolder".
base::FilePath RecoverInstallFolder(const base::CommandLine& command_line);

// What a front or back end's command line says of the install folder.
struct InstallFolderFacts {
  // Whether --installfolder is there, and its value.
  bool switch_present = false;
  base::FilePath switch_value;
  // RecoverInstallFolder() of the command line.
  base::FilePath last_token_folder;
  // The role's switches.
  bool autoupdate = false;
  bool uninstall = false;
  bool silent = false;
  bool run_immediately = false;
};

// What the run takes from them.
struct InstallFolderChoice {
  // The folder the Settings start from; empty leaves the choice to them
  // (the remembered or the default folder).
  base::FilePath folder;
  // An autoupdate with an empty switch: an older version's, which passes
  // its folder as the last token. |folder| is that token's (empty when it
  // is no absolute path).
  bool from_last_token = false;
  // The run's switches as they stand now: a silent autoupdate of an older
  // version that named its folder shows its progress instead (not silent,
  // run immediately).
  bool silent = false;
  bool run_immediately = false;
  // Why the run is refused, as one sentence for the log; empty when it is
  // not. An empty switch in a run nobody watches (silent, or one that runs
  // at once) is refused: taken as no folder at all, it would let the
  // remembered or the default folder take an installation that nobody
  // asked for there. The wizard shows the folder it takes before anything
  // is written; an uninstall reads no folder from its switches.
  std::string refusal;
};

// The choice for |facts|; reads nothing but them.
InstallFolderChoice DecideInstallFolder(const InstallFolderFacts& facts);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_ENTRY_H_
