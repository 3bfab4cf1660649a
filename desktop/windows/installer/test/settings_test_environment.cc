/*
 * Swaps the machine state that the installer's settings read for values a test controls, and
 * restores it afterwards. The scoped classes save the old state in their constructors and write it
 * back in their destructors. SettingsTest::SetUp() stacks them, taking the cross-process registry
 * lock before any registry value is read, and TearDown() undoes them, giving up the lock last. In
 * between, a test sets switches, drives and privileges, then asks for a Settings object, which is
 * handed over once its pending status has arrived through the message loop.
 */
#include "desktop/windows/installer/test/settings_test_environment.h"

#include <tlhelp32.h>

#include <knownfolders.h>

#include "base/base_paths_win.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/run_loop.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/pe_image_builder.h"
#include "base/win/registry.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/install_folder.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/status.h"

namespace installer {
namespace test {

namespace {

// The file name of the program |process| runs; empty when unknown.
base::string16 ImageName(HANDLE process) {
  wchar_t path[MAX_PATH];
  DWORD size = arraysize(path);
  // A null handle is accepted, so a process that could not be opened simply has an empty name.
  if (!process || !::QueryFullProcessImageNameW(process, 0, path, &size))
    return base::string16();
  return base::FilePath(base::string16(path, size)).BaseName().value();
}

}  // namespace

// Finds the children by parent process ID in a snapshot. |ended| must still hold its process
// handle: that keeps the ID from being reused and lets the image name be read after the exit.
void WaitForChildInstallers(const base::Process& ended) {
  const base::string16 image = ImageName(ended.Handle());
  // An empty name here would also match the empty names of children that could not be opened.
  EXPECT_FALSE(image.empty());
  base::win::ScopedHandle snapshot(
      ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  ASSERT_TRUE(snapshot.IsValid());
  PROCESSENTRY32W entry = {};
  // Process32FirstW() fails unless the size is filled in first.
  entry.dwSize = sizeof(entry);
  std::vector<base::win::ScopedHandle> children;
  for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
       more = ::Process32NextW(snapshot.Get(), &entry)) {
    if (entry.th32ParentProcessID != ended.Pid())
      continue;
    // SYNCHRONIZE is for the wait below, the query right for ImageName(). A child that has already
    // gone does not open, gets an empty name and is skipped.
    base::win::ScopedHandle child(
        ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                      /*bInheritHandle=*/FALSE, entry.th32ProcessID));
    // Other programs (Wine's helpers) may run on for good.
    if (base::EqualsCaseInsensitiveASCII(ImageName(child.Get()), image))
      children.push_back(std::move(child));
  }
  for (const base::win::ScopedHandle& child : children)
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(child.Get(), INFINITE));
}

base::FilePath MissingDriveRoot() {
  const DWORD drives = ::GetLogicalDrives();
  for (wchar_t letter = L'Z'; letter >= L'D'; --letter) {
    // Bit 0 stands for A, so Z is bit 25. With C, D and Z in use, bit 25 is set and bit 24 is
    // clear, which gives "Y:\".
    if (!(drives & (1u << (letter - L'A'))))
      return base::FilePath(base::string16(1, letter) + L":\\");
  }
  return base::FilePath();
}

namespace {

// The "Local\" prefix keeps the mutex within the logon session; processes there that use this same
// name share one lock.
const wchar_t kRegistryMutexName[] = L"Local\\ZorviSettingsTestsRegistry";

// Called from the member initialiser, so that the process's instance exists before the constructor
// body assigns to it. The copy returned is what the destructor writes back.
base::CommandLine ProcessCommandLineOrEmpty() {
  base::CommandLine::Init();
  return *base::CommandLine::ForCurrentProcess();
}

// Quits its run loop at the first OnPathChanged().
class PathChangedWaiter : public SettingsObserver {
 public:
  // Calls that come after the first, while the observer is still registered, are counted too, so
  // the count can exceed one.
  void OnPathChanged() override {
    ++path_changed;
    run_loop.Quit();
  }

  base::RunLoop run_loop;
  int path_changed = 0;
};

}  // namespace

ScopedCommandLineForTesting::ScopedCommandLineForTesting(
    const base::CommandLine& command_line)
    : previous_(ProcessCommandLineOrEmpty()) {
  *base::CommandLine::ForCurrentProcess() = command_line;
}

// Overwrites whatever the command line has become meanwhile, including later replacements by
// SettingsTest::SetCommandLine().
ScopedCommandLineForTesting::~ScopedCommandLineForTesting() {
  *base::CommandLine::ForCurrentProcess() = previous_;
}

// Keeps the pointer |name|, not a copy: the string must outlive the object, as a literal does.
ScopedEnvironmentVariable::ScopedEnvironmentVariable(
    const wchar_t* name,
    const base::string16& value)
    : name_(name) {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = ::GetEnvironmentVariableW(name, buffer, MAX_PATH + 1);
  // On success the length leaves out the terminator, so up to MAX_PATH characters fit. A larger
  // result is the size needed, and the buffer then holds no usable text.
  had_value_ = length > 0 && length <= MAX_PATH;
  if (had_value_)
    old_value_.assign(buffer, length);
  ::SetEnvironmentVariableW(name, value.c_str());
}

// Passing null removes the variable, where an empty string would not stand for "unset".
ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
  ::SetEnvironmentVariableW(name_, had_value_ ? old_value_.c_str() : nullptr);
}

// Tells three cases apart for the destructor: no key, a key without the value, and a value whose
// type and raw bytes are kept. Nothing is written here.
ScopedRegistryValueForTesting::ScopedRegistryValueForTesting(
    HKEY root,
    const base::string16& key,
    const base::string16& name)
    : root_(root), key_(key), name_(name) {
  base::win::RegKey existing;
  if (existing.Open(root_, key_.c_str(), KEY_QUERY_VALUE) != ERROR_SUCCESS)
    return;
  key_existed_ = true;
  DWORD size = 0;
  // The first query asks for the size alone; the second, below, fetches the bytes into a buffer of
  // that size.
  if (::RegQueryValueExW(existing.Handle(), name_.c_str(), nullptr, &type_,
                         nullptr, &size) != ERROR_SUCCESS) {
    return;
  }
  data_.resize(size);
  if (::RegQueryValueExW(existing.Handle(), name_.c_str(), nullptr, &type_,
                         data_.empty() ? nullptr : data_.data(),
                         &size) == ERROR_SUCCESS) {
    data_.resize(size);
    value_existed_ = true;
  }
}

ScopedRegistryValueForTesting::~ScopedRegistryValueForTesting() {
  if (value_existed_) {
    base::win::RegKey key(root_, key_.c_str(), KEY_SET_VALUE);
    // Written back as raw bytes with the saved type, so a value that is not a plain string returns
    // unchanged.
    EXPECT_EQ(
        ERROR_SUCCESS,
        key.WriteValue(name_.c_str(), data_.empty() ? nullptr : data_.data(),
                       static_cast<DWORD>(data_.size()), type_));
    // A value that existed implies a key that existed, so there is no key to remove.
    return;
  }
  {
    // The inner scope closes this handle before RegDeleteKeyW() below, since a deleted key lingers
    // until its last handle is closed.
    base::win::RegKey key;
    if (key.Open(root_, key_.c_str(), KEY_SET_VALUE) == ERROR_SUCCESS)
      key.DeleteValue(name_.c_str());
  }
  // Fails, as it should, while the key still holds something.
  if (!key_existed_)
    ::RegDeleteKeyW(root_, key_.c_str());
}

// Leaves the saved state alone, so after any number of calls the destructor still restores what
// the constructor found.
bool ScopedRegistryValueForTesting::Set(const base::string16& value) {
  base::win::RegKey key(root_, key_.c_str(), KEY_SET_VALUE);
  return key.WriteValue(name_.c_str(), value.c_str()) == ERROR_SUCCESS;
}

// Succeeds when the value is absent afterwards, so a key that does not open and a value that was
// not there both count as success.
bool ScopedRegistryValueForTesting::Delete() {
  base::win::RegKey key;
  if (key.Open(root_, key_.c_str(), KEY_SET_VALUE) != ERROR_SUCCESS)
    return true;
  LONG result = key.DeleteValue(name_.c_str());
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

// Takes the queries in force at construction, which must precede the override that installs this
// object; otherwise HasAccess() would end up calling itself.
FakePrivilegeQueries::FakePrivilegeQueries() : system_(GetPrivilegeQueries()) {}

FakePrivilegeQueries::~FakePrivilegeQueries() {}

bool FakePrivilegeQueries::IsUserAdmin(bool check_linked_token) {
  last_check_linked_token = check_linked_token;
  return admin;
}

bool FakePrivilegeQueries::HasAccess(const base::string16& object_name,
                                     SE_OBJECT_TYPE object_type,
                                     ACCESS_MASK desired_access) {
  // With the counter at 2, the next two calls answer false and the third reaches the system.
  if (refused_access_checks > 0) {
    --refused_access_checks;
    return false;
  }
  return system_->HasAccess(object_name, object_type, desired_access);
}

FakeDrives::FakeDrives() {}

FakeDrives::~FakeDrives() {}

// Letters are compared exactly, and the first entry wins if one is listed twice. The pointer holds
// until |drives| is changed.
const FakeDrives::Drive* FakeDrives::Find(wchar_t letter) const {
  for (const Drive& drive : drives) {
    if (drive.letter == letter)
      return &drive;
  }
  return nullptr;
}

DWORD FakeDrives::GetLogicalDriveMask() {
  DWORD mask = 0;
  // Letters must be capitals from A to Z. C and E give bits 2 and 4, a mask of 0x14.
  for (const Drive& drive : drives)
    mask |= 1u << (drive.letter - L'A');
  return mask;
}

bool FakeDrives::IsDriveReady(wchar_t letter) {
  const Drive* drive = Find(letter);
  return drive && drive->ready;
}

UINT FakeDrives::GetDriveType(wchar_t letter) {
  const Drive* drive = Find(letter);
  // The same answer Windows gives for a root path that does not exist.
  return drive ? drive->type : DRIVE_NO_ROOT_DIR;
}

std::string MakeImageForMachine(uint16_t machine) {
  return base::MakePeImage(machine, /*pe_offset=*/0x80, /*size=*/0x200);
}

// Creates the mutex or opens the existing one without owning it; ownership comes from the wait
// alone, whichever process was first.
ScopedUserRegistryLock::ScopedUserRegistryLock()
    : mutex_(::CreateMutexW(nullptr, FALSE, kRegistryMutexName)) {
  EXPECT_TRUE(mutex_.IsValid());
  const DWORD wait = ::WaitForSingleObject(mutex_.Get(), INFINITE);
  // WAIT_ABANDONED grants ownership as well, so the destructor's release is due in both cases.
  EXPECT_TRUE(wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED);
}

// A mutex can be released only by the thread that acquired it, so the object must end on the
// thread that made it.
ScopedUserRegistryLock::~ScopedUserRegistryLock() {
  ::ReleaseMutex(mutex_.Get());
}

SettingsTest::SettingsTest() {}

SettingsTest::~SettingsTest() {}

void SettingsTest::SetUp() {
  registry_lock_ = std::make_unique<ScopedUserRegistryLock>();

  // Saved before the first ASSERT: TearDown() runs even when SetUp() fails, and would otherwise
  // put an empty registry in place of the process's features.
  saved_features_ = *base::FeatureRegistry::GetInstance();
  ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
  privilege_override_ =
      std::make_unique<ScopedPrivilegeQueriesForTesting>(&privileges_);
  drive_override_ = std::make_unique<ScopedDriveEnumeratorForTesting>(&drives_);
  ASSERT_TRUE(base::CreateDirectory(user_program_files()));
  known_folder_override_ = std::make_unique<ScopedKnownFolderPathForTesting>(
      FOLDERID_UserProgramFiles, user_program_files());
  const std::pair<int, base::FilePath> folders[] = {
      {base::DIR_PROGRAM_FILESX86, program_files_x86()},
      {base::DIR_PROGRAM_FILES6432, program_files_x64()},
  };
  for (const auto& folder : folders) {
    ASSERT_TRUE(base::PathService::Override(folder.first, folder.second));
    // Recorded only once the override has succeeded, so TearDown() removes just those that were
    // made.
    path_overrides_.push_back(folder.first);
  }
  // Starts from a bare command line, so that the test runner's own switches do not reach the
  // settings.
  SetSwitches({});

  const base::string16 stream = base::UTF8ToWide(GetStreamName());
  const base::string16 channel = base::UTF8ToWide(GetChannelStreamName());
  for (const base::string16& name : {L"Last " + stream + L" Install Path",
                                     L"Last " + stream + L" Install Path x64",
                                     L"Last " + channel + L" Install Path",
                                     L"Last " + channel + L" Install Path x64",
                                     base::string16(L"Last install path")}) {
    // CompanyValue() saves the user's value before it is deleted. Should the stream and channel
    // names coincide, the second call finds the first saver again.
    ASSERT_TRUE(CompanyValue(name)->Delete());
  }
}

void SettingsTest::TearDown() {
  *base::FeatureRegistry::GetInstance() = saved_features_;
  // Restores the user's values while the lock is still held; released earlier, another test
  // process could see them change.
  company_values_.clear();
  command_line_override_.reset();
  for (int key : path_overrides_)
    base::PathService::RemoveOverride(key);
  known_folder_override_.reset();
  drive_override_.reset();
  privilege_override_.reset();
  registry_lock_.reset();
}

// Replaces all earlier switches and does not add to them.
void SettingsTest::SetSwitches(
    const std::vector<std::pair<std::string, base::string16>>& switches) {
  base::CommandLine command_line(base::FilePath(L"installer.exe"));
  for (const auto& entry : switches)
    command_line.AppendSwitchNative(entry.first, entry.second);
  SetCommandLine(command_line);
}

void SettingsTest::SetCommandLine(const base::CommandLine& command_line) {
  // The first replacement keeps what the process had; later ones only swap.
  if (!command_line_override_) {
    command_line_override_ =
        std::make_unique<ScopedCommandLineForTesting>(command_line);
  } else {
    *base::CommandLine::ForCurrentProcess() = command_line;
  }
}

std::unique_ptr<Settings> SettingsTest::MakeSettings(
    const base::FilePath& install_folder,
    bool uninstall,
    bool silent,
    bool autoupdate,
    bool replace_old_engine,
    bool x64_allowed) {
  std::unique_ptr<Settings> settings(
      new Settings(uninstall, silent, autoupdate, install_folder,
                   replace_old_engine, x64_allowed));
  WaitForStatus(settings.get());
  return settings;
}

std::unique_ptr<Settings> SettingsTest::MakeBackendSettings(
    const base::CommandLine& command_line,
    bool x64_allowed) {
  // Goes through text and back, so that quoting is tested too: an install folder with a space in
  // it arrives whole only if it was quoted properly.
  const base::CommandLine backend =
      base::CommandLine::FromString(command_line.GetCommandLineString());
  SetCommandLine(backend);
  // These flags count by presence, whatever value they carry. |x64_allowed| is not read from a
  // switch but comes from the caller.
  return MakeSettings(
      backend.GetSwitchValuePath("installfolder"),
      backend.HasSwitch("uninstall"), backend.HasSwitch("silent"),
      backend.HasSwitch("autoupdate"),
      backend.HasSwitch("replacebrimelinstallation"), x64_allowed);
}

// With no status pending the loop must not run, since nothing might come to quit it; the result is
// then 0. Otherwise this blocks until the first OnPathChanged().
int SettingsTest::WaitForStatus(Settings* settings) {
  if (!settings->status_pending())
    return 0;
  PathChangedWaiter waiter;
  settings->AddObserver(&waiter);
  waiter.run_loop.Run();
  // The waiter lives on the stack and must be unregistered before it goes.
  settings->RemoveObserver(&waiter);
  return waiter.path_changed;
}

// A failed ASSERT leaves only this function; the calling test runs on unless it checks for the
// failure.
void SettingsTest::MakeInstallation(const base::FilePath& folder,
                                    const InstallLog& log,
                                    uint16_t machine) {
  ASSERT_TRUE(base::CreateDirectory(folder));
  ASSERT_TRUE(
      InstallLog::Save(log, folder.Append(kInstallationStatusFileName)));
  const std::string image = MakeImageForMachine(machine);
  ASSERT_EQ(static_cast<int>(image.size()),
            base::WriteFile(folder.Append(L"launcher.exe"), image.data(),
                            static_cast<int>(image.size())));
}

// Keeps one saver per name. A second one would take the test's own value for the original. The
// pointer stays valid as the list grows, because the list holds owning pointers, and ends with
// TearDown().
ScopedRegistryValueForTesting* SettingsTest::CompanyValue(
    const base::string16& name) {
  for (auto& entry : company_values_) {
    if (entry.first == name)
      return entry.second.get();
  }
  company_values_.emplace_back(
      name, std::make_unique<ScopedRegistryValueForTesting>(
                HKEY_CURRENT_USER, GetCompanyRegistryKey(), name));
  return company_values_.back().second.get();
}

// Like the two folders below, lies in the temporary directory, so it is usable only after SetUp()
// has created that.
base::FilePath SettingsTest::program_files_x86() const {
  return temp().Append(L"Program Files (x86)");
}

base::FilePath SettingsTest::program_files_x64() const {
  return temp().Append(L"Program Files");
}

base::FilePath SettingsTest::user_program_files() const {
  return temp().Append(L"User Programs");
}

}  // namespace test
}  // namespace installer
