#include "desktop/windows/installer/set_aside_copies.h"
#include "desktop/windows/installer/install_folder.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/file_links.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/scoped_com_initializer.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/status.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

class SetAsideCopiesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    folder_ = temp_.GetPath().Append(L"Install");
    ASSERT_TRUE(base::CreateDirectory(folder_));
  }

  // Writes |text| into |relative| of the install folder, making its
  // folders.
  void Write(const base::string16& relative, const std::string& text) {
    const base::FilePath path = folder_.Append(relative);
    ASSERT_TRUE(base::CreateDirectory(path.DirName()));
    ASSERT_EQ(static_cast<int>(text.size()),
              base::WriteFile(path, text.data(), static_cast<int>(text.size())))
        << relative;
  }

  // What |relative| of the install folder holds; "missing" when nothing.
  std::string Read(const base::string16& relative) const {
    std::string text;
    if (!base::ReadFileToString(folder_.Append(relative), &text))
      return "missing";
    return text;
  }

  // The install log of the folder's installation: the versioned subfolder
  // "42.0.1.1" with |files|, and |root_files|.
  void SaveLog(const base::FilePath& path,
               const std::vector<base::string16>& files,
               const std::vector<base::string16>& root_files) {
    InstallLog log;
    log.subfolder = base::FilePath(L"42.0.1.1");
    for (const base::string16& file : files)
      log.files.push_back(base::FilePath(file));
    for (const base::string16& file : root_files)
      log.root_files.push_back(base::FilePath(file));
    ASSERT_TRUE(base::CreateDirectory(path.DirName()));
    ASSERT_TRUE(InstallLog::Save(log, path));
  }

  base::win::ScopedCOMInitializer com_;
  base::ScopedTempDir temp_;
  base::FilePath folder_;
};

// Each copy a deletion made of a name the engine deletes in the folder:
// where the name is missing, the newest copy goes back; every other copy
// goes. A file of any other name stays as it is.
TEST_F(SetAsideCopiesTest, PutsBackOrRemovesEachCopyOfTheEnginesNames) {
  const struct {
    const char* what;
    // What the folder holds before the sweep: a name and its content, the
    // content "" for none.
    std::vector<std::pair<const wchar_t*, const char*>> before;
    // What it holds after, by name; "missing" for nothing.
    std::vector<std::pair<const wchar_t*, const char*>> after;
  } kCases[] = {
      {"a root file's copy beside the file",
       {{L"a.txt", "new"}, {L"a.txt.1480000000.old", "old"}},
       {{L"a.txt", "new"}, {L"a.txt.1480000000.old", "missing"}}},
      {"a root file's copy without the file",
       {{L"a.txt.1480000000.old", "old"}},
       {{L"a.txt", "old"}, {L"a.txt.1480000000.old", "missing"}}},
      {"the newest of three copies goes back, by the number, not the text",
       {{L"a.txt.99.old", "99"},
        {L"a.txt.100.old", "100"},
        {L"a.txt.0000000000000000000000098.old", "98"}},
       {{L"a.txt", "100"},
        {L"a.txt.99.old", "missing"},
        {L"a.txt.0000000000000000000000098.old", "missing"}}},
      {"a root file in a folder of its own",
       {{L"extras\\b.txt.7.old", "old"}},
       {{L"extras\\b.txt", "old"}}},
      {"a copy in another case",
       {{L"A.TXT.7.OLD", "old"}},
       {{L"a.txt", "old"}, {L"A.TXT.7.OLD", "missing"}}},
      {"the launcher beside its copy",
       {{L"launcher.exe", "new"}, {L"launcher.exe.7.old", "old"}},
       {{L"launcher.exe", "new"}, {L"launcher.exe.7.old", "missing"}}},
      {"the installer prefs",
       {{L"installer_prefs.json.7.old", "{}"}},
       {{L"installer_prefs.json", "{}"}}},
      {"a user's file named as a copy of the browser's executable, which "
       "lies only in a versioned subfolder",
       {{L"zorvi.exe.5.old", "user's"}},
       {{L"zorvi.exe", "missing"}, {L"zorvi.exe.5.old", "user's"}}},
      {"a user's file named as a copy of the pref default overrides, which "
       "no job sets aside",
       {{L"pref_default_overrides.6.old", "user's"}},
       {{L"pref_default_overrides", "missing"},
        {L"pref_default_overrides.6.old", "user's"}}},
      {"the older executable's backup",
       {{L"zorvi.old.7.old", "backup"}},
       {{L"zorvi.old", "backup"}}},
      {"a file of the versioned subfolder",
       {{L"42.0.1.1\\zorvi.dll.7.old", "dll"}},
       {{L"42.0.1.1\\zorvi.dll", "dll"}}},
      {"a file deeper in the versioned subfolder",
       {{L"42.0.1.1\\resources\\en.pak", "new"},
        {L"42.0.1.1\\resources\\en.pak.7.old", "old"}},
       {{L"42.0.1.1\\resources\\en.pak", "new"},
        {L"42.0.1.1\\resources\\en.pak.7.old", "missing"}}},
      {"a name no log gives",
       {{L"notes.txt.7.old", "notes"}},
       {{L"notes.txt", "missing"}, {L"notes.txt.7.old", "notes"}}},
      {"a log's file name in a folder where the log has none",
       {{L"42.0.1.1\\a.txt.7.old", "x"}, {L"zorvi.dll.7.old", "y"}},
       {{L"42.0.1.1\\a.txt.7.old", "x"}, {L"zorvi.dll.7.old", "y"}}},
      {"a subfolder no log names",
       {{L"41.0.1.1\\zorvi.dll.7.old", "dll"}},
       {{L"41.0.1.1\\zorvi.dll", "missing"},
        {L"41.0.1.1\\zorvi.dll.7.old", "dll"}}},
      {"the older executable's backup itself",
       {{L"zorvi.old", "backup"}},
       {{L"zorvi.old", "backup"}, {L"zorvi.exe", "missing"}}},
      {"names with no seconds, or more than seconds",
       {{L"a.txt.old", "1"},
        {L"a.txt..old", "2"},
        {L"a.txt.12a.old", "3"},
        {L"a.txt.-12.old", "4"},
        {L"a.txt.12.old.old", "5"},
        {L"a.txt12.old", "6"},
        {L".12.old", "7"}},
       {{L"a.txt", "missing"},
        {L"a.txt.old", "1"},
        {L"a.txt..old", "2"},
        {L"a.txt.12a.old", "3"},
        {L"a.txt.-12.old", "4"},
        {L"a.txt.12.old.old", "5"},
        {L"a.txt12.old", "6"},
        {L".12.old", "7"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(base::DeleteFile(folder_, /*recursive=*/true));
    SaveLog(folder_.Append(kInstallationStatusFileName),
            {L"zorvi.dll", L"resources\\en.pak"}, {L"a.txt", L"extras\\b.txt"});
    for (const auto& file : c.before)
      Write(file.first, file.second);
    SweepSetAsideCopies(folder_);
    for (const auto& file : c.after)
      EXPECT_EQ(file.second, Read(file.first)) << file.first;
  }
}

// A killed uninstall set its status file aside, then files of its
// subfolder: the status file comes back first, and what it names with it.
// The counts say what happened; a second sweep finds nothing.
TEST_F(SetAsideCopiesTest, TheStatusFilePutBackNamesTheRest) {
  SaveLog(folder_.Append(L"installation_status.xml.1480000000.old"),
          {L"zorvi.dll", L"zorvi.exe"}, {L"a.txt"});
  Write(L"42.0.1.1\\zorvi.dll.1480000001.old", "dll");
  Write(L"42.0.1.1\\zorvi.exe", "exe");
  Write(L"42.0.1.1\\zorvi.exe.1480000001.old", "older exe");
  Write(L"a.txt.1480000001.old", "root");

  const SetAsideSweep sweep = SweepSetAsideCopies(folder_);
  EXPECT_EQ(3, sweep.put_back);
  EXPECT_EQ(1, sweep.removed);
  EXPECT_EQ(0, sweep.kept);
  InstallLog log;
  EXPECT_TRUE(
      InstallLog::Load(&log, folder_.Append(kInstallationStatusFileName)));
  EXPECT_EQ("dll", Read(L"42.0.1.1\\zorvi.dll"));
  EXPECT_EQ("exe", Read(L"42.0.1.1\\zorvi.exe"));
  EXPECT_EQ("missing", Read(L"42.0.1.1\\zorvi.exe.1480000001.old"));
  EXPECT_EQ("root", Read(L"a.txt"));

  const SetAsideSweep again = SweepSetAsideCopies(folder_);
  EXPECT_EQ(0, again.put_back + again.removed + again.kept);
}

// The older engine's log, which an upgrade sets aside to write the status
// file in its place: its copy comes back only where neither is there, and
// goes once the status file is.
TEST_F(SetAsideCopiesTest, TheOlderEnginesLogComesBackOnlyWithoutAStatusFile) {
  const wchar_t kCopy[] = L"zorvi_install_log.xml.1480000000.old";
  const struct {
    const char* what;
    bool status_file;
    bool old_engine_log;
    // What the older engine's log holds after the sweep.
    const char* after;
  } kCases[] = {
      {"neither log", false, false, "old log"},
      {"the status file written", true, false, "missing"},
      {"the older engine's log there", false, true, "log"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(base::DeleteFile(folder_, /*recursive=*/true));
    if (c.status_file)
      SaveLog(folder_.Append(kInstallationStatusFileName), {}, {});
    if (c.old_engine_log)
      Write(kOldEngineLogFileName, "log");
    Write(kCopy, "old log");
    SweepSetAsideCopies(folder_);
    EXPECT_EQ(c.after, Read(kOldEngineLogFileName));
    EXPECT_EQ("missing", Read(kCopy));
  }
}

// The archived logs name files too: a killed upgrade may have begun to
// delete an older version's files.
TEST_F(SetAsideCopiesTest, ArchivedLogsNameTheirFiles) {
  SaveLog(folder_.Append(L"old_status\\installation_status.xml.1"),
          {L"zorvi.dll"}, {});
  Write(L"42.0.1.1\\zorvi.dll.7.old", "dll");
  EXPECT_EQ(1, SweepSetAsideCopies(folder_).put_back);
  EXPECT_EQ("dll", Read(L"42.0.1.1\\zorvi.dll"));
}

// A copy in use stays, and is counted: the next job tries again.
TEST_F(SetAsideCopiesTest, KeepsACopyInUse) {
  SaveLog(folder_.Append(kInstallationStatusFileName), {}, {L"a.txt"});
  Write(L"a.txt", "new");
  Write(L"a.txt.7.old", "old");
  const base::FilePath copy = folder_.Append(L"a.txt.7.old");
  {
    base::win::ScopedHandle held(
        ::CreateFileW(copy.value().c_str(), GENERIC_READ, /*dwShareMode=*/0,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.IsValid());
    const SetAsideSweep sweep = SweepSetAsideCopies(folder_);
    EXPECT_EQ(1, sweep.kept);
    EXPECT_EQ(0, sweep.removed);
  }
  EXPECT_EQ(1, SweepSetAsideCopies(folder_).removed);
  EXPECT_FALSE(base::PathExists(copy));
}

// The folder is its user's: a versioned subfolder that is a link leads
// elsewhere, and nothing is put back or removed there.
TEST_F(SetAsideCopiesTest, NeverEntersAFolderLink) {
  SaveLog(folder_.Append(kInstallationStatusFileName), {L"zorvi.dll"}, {});
  const base::FilePath outside = temp_.GetPath().Append(L"Outside");
  ASSERT_TRUE(base::CreateDirectory(outside));
  ASSERT_EQ(1, base::WriteFile(outside.Append(L"zorvi.dll.7.old"), "x", 1));
  const base::FilePath subfolder = folder_.Append(L"42.0.1.1");
  if (!base::CreateFolderLink(subfolder, outside))
    GTEST_SKIP() << "no way to make a folder link here";
  const SetAsideSweep sweep = SweepSetAsideCopies(folder_);
  EXPECT_EQ(0, sweep.put_back + sweep.removed + sweep.kept);
  EXPECT_TRUE(base::PathExists(outside.Append(L"zorvi.dll.7.old")));
  EXPECT_FALSE(base::PathExists(outside.Append(L"zorvi.dll")));
  EXPECT_TRUE(base::RemoveLink(subfolder));
}

// A link named as a copy is no copy a deletion made: it is neither renamed
// into the installation nor removed.
TEST_F(SetAsideCopiesTest, LeavesALinkNamedAsACopy) {
  SaveLog(folder_.Append(kInstallationStatusFileName), {}, {L"a.txt"});
  const base::FilePath target = temp_.GetPath().Append(L"target.txt");
  ASSERT_EQ(1, base::WriteFile(target, "t", 1));
  const base::FilePath copy = folder_.Append(L"a.txt.7.old");
  if (!base::CreateFileLink(copy, target))
    GTEST_SKIP() << "no way to make a file link here (Wine has none)";
  const SetAsideSweep sweep = SweepSetAsideCopies(folder_);
  EXPECT_EQ(0, sweep.put_back + sweep.removed + sweep.kept);
  EXPECT_TRUE(base::IsReparsePoint(copy));
  EXPECT_FALSE(base::PathExists(folder_.Append(L"a.txt")));
  EXPECT_TRUE(ListSetAsideCopies(folder_, L"a.txt").empty());
  EXPECT_TRUE(base::RemoveLink(copy));
  EXPECT_TRUE(base::PathExists(target));
}

// The company's start menu folder, which an uninstall deletes whole: where
// it is missing the newest folder set aside for it comes back; a file or a
// link of that name is none.
TEST_F(SetAsideCopiesTest, PutsBackTheNewestFolderSetAside) {
  const base::FilePath start_menu = temp_.GetPath().Append(L"Programs");
  const base::FilePath outside = temp_.GetPath().Append(L"Outside");
  for (const base::FilePath& folder :
       {start_menu.Append(L"Company.5.old"),
        start_menu.Append(L"Company.12.old"), outside}) {
    ASSERT_TRUE(base::CreateDirectory(folder));
    ASSERT_EQ(1, base::WriteFile(folder.Append(L"a.lnk"), "x", 1));
  }
  ASSERT_EQ(1, base::WriteFile(start_menu.Append(L"Company.13.old"), "x", 1));
  const base::FilePath link = start_menu.Append(L"Company.14.old");
  const bool linked = base::CreateFolderLink(link, outside);

  EXPECT_TRUE(PutBackSetAsideFolder(start_menu, L"Company"));
  EXPECT_FALSE(base::PathExists(start_menu.Append(L"Company.12.old")));
  EXPECT_TRUE(base::PathExists(start_menu.Append(L"Company\\a.lnk")));
  EXPECT_FALSE(base::IsReparsePoint(start_menu.Append(L"Company")));
  EXPECT_TRUE(base::PathExists(start_menu.Append(L"Company.13.old")));
  EXPECT_TRUE(base::PathExists(outside.Append(L"a.lnk")));
  // Once there, nothing more comes back.
  EXPECT_FALSE(PutBackSetAsideFolder(start_menu, L"Company"));
  EXPECT_TRUE(base::PathExists(start_menu.Append(L"Company.5.old")));
  if (linked) {
    EXPECT_TRUE(base::RemoveLink(link));
  }
}

// A write of a file in the install folder that was ended half way leaves
// its temporary file, named for the file: that goes, and a user's other
// "*.tmp" stays, as does a folder of such a name.
TEST_F(SetAsideCopiesTest, RemovesTheTemporaryFilesOfEndedWrites) {
  const wchar_t* const kLeft[] = {L"installation_status.xml.writing.tmp",
                                  L"installer_prefs.json.writing.tmp",
                                  L"unfinished_job.json.writing.tmp",
                                  L"pref_default_overrides.writing.tmp"};
  const wchar_t* const kUsers[] = {L"notes.tmp", L"1a2b.tmp",
                                   L"installer_prefs.json.tmp",
                                   L"zorvi.exe.writing.tmp"};
  EXPECT_FALSE(HoldsInterruptedWrite(folder_));
  for (const wchar_t* name : kUsers)
    Write(name, "user's");
  EXPECT_FALSE(HoldsInterruptedWrite(folder_));
  for (const wchar_t* name : kLeft) {
    Write(name, "half");
    EXPECT_TRUE(HoldsInterruptedWrite(folder_)) << name;
  }
  ASSERT_TRUE(::SetFileAttributesW(folder_.Append(kLeft[0]).value().c_str(),
                                   FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(RemoveInterruptedWrites(folder_).empty());
  EXPECT_FALSE(HoldsInterruptedWrite(folder_));
  for (const wchar_t* name : kLeft)
    EXPECT_EQ("missing", Read(name)) << name;
  for (const wchar_t* name : kUsers)
    EXPECT_EQ("user's", Read(name)) << name;

  ASSERT_TRUE(base::CreateDirectory(folder_.Append(kLeft[1])));
  EXPECT_FALSE(HoldsInterruptedWrite(folder_));
  EXPECT_TRUE(RemoveInterruptedWrites(folder_).empty());
  EXPECT_TRUE(base::DirectoryExists(folder_.Append(kLeft[1])));
}

// A folder holds a file, or the copy a killed deletion left of it.
TEST_F(SetAsideCopiesTest, HoldsTheFileOrItsCopy) {
  EXPECT_FALSE(HoldsFileOrSetAsideCopy(folder_, L"zorvi.exe"));
  Write(L"zorvi.exe.old", "backup");
  Write(L"zorvi.exe.12x.old", "other");
  ASSERT_TRUE(base::CreateDirectory(folder_.Append(L"zorvi.exe.12.old")));
  EXPECT_FALSE(HoldsFileOrSetAsideCopy(folder_, L"zorvi.exe"));
  Write(L"ZORVI.EXE.1480000000.old", "copy");
  EXPECT_TRUE(HoldsFileOrSetAsideCopy(folder_, L"zorvi.exe"));
  EXPECT_EQ(
      std::vector<base::FilePath>{folder_.Append(L"ZORVI.EXE.1480000000.old")},
      ListSetAsideCopies(folder_, L"zorvi.exe"));
  Write(L"launcher.exe", "launcher");
  EXPECT_TRUE(HoldsFileOrSetAsideCopy(folder_, L"launcher.exe"));
}

}  // namespace
}  // namespace installer
