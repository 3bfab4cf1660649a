#include "desktop/windows/installer/global_storage_win.h"

#include <windows.h>

#include <sddl.h>

#include <memory>
#include <string>

#include "base/at_exit.h"
#include "base/bind.h"
#include "base/files/file_util.h"
#include "base/message_loop/message_loop.h"
#include "base/path_service.h"
#include "base/process/process_handle.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_path_override.h"
#include "base/test/scoped_temp_dir.h"
#include "base/threading/thread.h"
#include "base/win/registry.h"
#include "base/win/scoped_com_initializer.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/install_folder.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/security_util.h"
#include "desktop/windows/installer/status.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

const char kFileName[] = "au_global_storage";

class GlobalStorageWinTest : public testing::Test {
 protected:
  void SetUp() override {
    // The store's mutex has one name for every process of the machine, and
    // these tests hold it or need it free: shards that run at the same time
    // take turns through a mutex of the tests' own. An abandoned one (a
    // crashed shard) is taken over like a released one.
    serializer_.Set(::CreateMutexW(nullptr, /*bInitialOwner=*/FALSE,
                                   L"ZorviGlobalStorageTestSerializer"));
    ASSERT_TRUE(serializer_.IsValid());
    const DWORD wait = ::WaitForSingleObject(serializer_.Get(), 300 * 1000);
    ASSERT_TRUE(wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) << wait;
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    exe_folder_ = temp_dir_.GetPath().Append(L"exe");
    data_folder_ = temp_dir_.GetPath().Append(L"data");
    ASSERT_TRUE(base::CreateDirectory(exe_folder_));
    ASSERT_TRUE(base::CreateDirectory(data_folder_));
    // The process-wide installation, asked whether it is copy-only, is the
    // one in this test's folder.
    exe_override_ =
        std::make_unique<base::ScopedPathOverride>(base::DIR_EXE, exe_folder_);
    // A key of this test's own, so that the product's values stay as they
    // are; a crashed earlier run may have left it behind.
    registry_key_ = "Software\\ZorviGlobalStorageTest" +
                    base::UintToString(base::GetCurrentProcId());
    DeleteRegistryKey();
  }

  void TearDown() override {
    DeleteRegistryKey();
    ::ReleaseMutex(serializer_.Get());
  }

  void DeleteRegistryKey() {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key16().c_str());
  }

  base::string16 key16() const { return base::UTF8ToWide(registry_key_); }

  // A store on this test's key, initialised on its data folder.
  std::unique_ptr<GlobalStorageWin> MakeStorage() {
    auto storage = std::make_unique<GlobalStorageWin>(registry_key_);
    storage->Init(data_folder_);
    return storage;
  }

  // Sets |key| and reads it back.
  void ExpectRoundTrip(GlobalStorage* storage,
                       const std::string& key,
                       const std::string& value) {
    EXPECT_EQ(kGlobalStorageOk, storage->Set(key, value));
    std::string read;
    EXPECT_EQ(kGlobalStorageOk, storage->Get(key, &read));
    EXPECT_EQ(value, read);
  }

  void MakeCopyOnly() {
    InstallLog log;
    log.copy_only = true;
    log.version = "1.0.0.1";
    ASSERT_TRUE(
        InstallLog::Save(log, exe_folder_.Append(kInstallationStatusFileName)));
  }

  base::FilePath file() const { return data_folder_.AppendASCII(kFileName); }

  void WriteFallbackFile(const std::string& text) {
    ASSERT_EQ(
        static_cast<int>(text.size()),
        base::WriteFile(file(), text.data(), static_cast<int>(text.size())));
  }

  std::string ReadFallbackFile() const {
    std::string text;
    if (!base::ReadFileToString(file(), &text))
      return "<none>";
    return text;
  }

  bool RegistryKeyExists() const {
    base::win::RegKey key;
    return key.Open(HKEY_CURRENT_USER, key16().c_str(), KEY_QUERY_VALUE) ==
           ERROR_SUCCESS;
  }

  // The value as the registry holds it, "<none>" when it is not there.
  std::string ReadRegistry(const std::string& name) const {
    base::win::RegKey key;
    base::string16 value;
    if (key.Open(HKEY_CURRENT_USER, key16().c_str(), KEY_QUERY_VALUE) !=
            ERROR_SUCCESS ||
        key.ReadValue(base::UTF8ToWide(name).c_str(), &value) !=
            ERROR_SUCCESS) {
      return "<none>";
    }
    return base::WideToUTF8(value);
  }

  void WriteRegistry(const std::string& name, const std::string& value) {
    base::win::RegKey key;
    ASSERT_EQ(ERROR_SUCCESS,
              key.Create(HKEY_CURRENT_USER, key16().c_str(), KEY_SET_VALUE));
    ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(base::UTF8ToWide(name).c_str(),
                                            base::UTF8ToWide(value).c_str()));
  }

  // Held from SetUp to TearDown.
  base::win::ScopedHandle serializer_;
  // Deletes the installation GetInstallation() made, with its store, when
  // the test ends.
  base::AtExitManager exit_manager_;
  // The install log is read through COM.
  base::win::ScopedCOMInitializer com_;
  // The uninstall step that uses the store runs on a thread with a loop.
  base::MessageLoop loop_;
  base::ScopedTempDir temp_dir_;
  base::FilePath exe_folder_;
  base::FilePath data_folder_;
  std::unique_ptr<base::ScopedPathOverride> exe_override_;
  std::string registry_key_;
};

TEST_F(GlobalStorageWinTest, SetsGetsAndDeletesRegistryValues) {
  struct Case {
    const char* name;
    bool key_exists;
    const char* before;  // null: no value
    const char* set;     // read back by Get; empty deletes
  } cases[] = {
      {"new value under a missing key", false, nullptr, "1.2.3"},
      {"value replaced", true, "old", "new"},
      {"empty value deletes", true, "old", ""},
      {"deleting a missing value", true, nullptr, ""},
      {"deleting under a missing key", false, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteRegistryKey();
    if (c.key_exists)
      WriteRegistry("other", "kept");
    if (c.before)
      WriteRegistry("UUID", c.before);
    std::unique_ptr<GlobalStorageWin> storage = MakeStorage();

    ExpectRoundTrip(storage.get(), "UUID", c.set);
    EXPECT_EQ(*c.set ? c.set : "<none>", ReadRegistry("UUID"));
    // Deleting never makes the key.
    EXPECT_EQ(c.key_exists || *c.set, RegistryKeyExists());
    // The file is used only when it exists.
    EXPECT_FALSE(base::PathExists(file()));
  }
}

TEST_F(GlobalStorageWinTest, RefusesBadArguments) {
  std::unique_ptr<GlobalStorageWin> storage = MakeStorage();
  std::string value;
  EXPECT_EQ(kGlobalStorageBadArguments, storage->Get("", &value));
  EXPECT_EQ(kGlobalStorageBadArguments, storage->Get("UUID", nullptr));
  EXPECT_EQ(kGlobalStorageBadArguments, storage->Set("", "value"));
  EXPECT_FALSE(RegistryKeyExists());
}

// Holds the store's named mutex on a thread of its own, as another user of
// the store would.
class MutexHolder {
 public:
  MutexHolder() : thread_("MutexHolder") {}

  void Take() {
    ASSERT_TRUE(thread_.Start());
    base::WaitableEvent taken(base::WaitableEvent::ResetPolicy::MANUAL,
                              base::WaitableEvent::InitialState::NOT_SIGNALED);
    thread_.task_runner()->PostTask(
        FROM_HERE,
        base::Bind(&MutexHolder::TakeOnThread, base::Unretained(this), &taken));
    taken.Wait();
    ASSERT_TRUE(mutex_.IsValid());
  }

  // Ends the thread without releasing the mutex, which leaves it
  // abandoned.
  void Abandon() { thread_.Stop(); }

 private:
  void TakeOnThread(base::WaitableEvent* taken) {
    mutex_.Set(::CreateMutexW(nullptr, /*bInitialOwner=*/FALSE,
                              L"zvauc_registry_mutex"));
    if (mutex_.IsValid())
      ::WaitForSingleObject(mutex_.Get(), INFINITE);
    taken->Signal();
  }

  base::Thread thread_;
  base::win::ScopedHandle mutex_;
};

TEST_F(GlobalStorageWinTest, AnotherHolderOfTheMutexMakesEveryAccessBusy) {
  const std::string file_text = "{\"GS\":{\"UUID\":\"old\"}}";
  WriteFallbackFile(file_text);
  WriteRegistry("UUID", "old");
  std::unique_ptr<GlobalStorageWin> storage = MakeStorage();

  MutexHolder holder;
  ASSERT_NO_FATAL_FAILURE(holder.Take());
  {
    base::ScopedLogCapture log(logging::LOG_ERROR);
    EXPECT_EQ(kGlobalStorageBusy, storage->Set("UUID", "new"));
    EXPECT_EQ(kGlobalStorageBusy, storage->Set("UUID", ""));
    EXPECT_TRUE(log.Contains("[AU] GS: Couldn't get hold on an access mutex"));
  }
  std::string value = "stale";
  EXPECT_EQ(kGlobalStorageBusy, storage->Get("UUID", &value));
  EXPECT_EQ("", value);
  EXPECT_EQ("old", ReadRegistry("UUID"));
  EXPECT_EQ(file_text, ReadFallbackFile());

  // A holder that ended without releasing it leaves the store usable.
  holder.Abandon();
  EXPECT_EQ(kGlobalStorageOk, storage->Get("UUID", &value));
  EXPECT_EQ("old", value);
}

TEST_F(GlobalStorageWinTest, CopyOnlyInstallationKeepsEverythingInTheFile) {
  ASSERT_NO_FATAL_FAILURE(MakeCopyOnly());
  WriteFallbackFile("{\"GS\":{\"before\":\"1\"}}");
  std::unique_ptr<GlobalStorageWin> storage = MakeStorage();

  EXPECT_EQ(kGlobalStorageOk, storage->Set("UUID", "abc"));
  EXPECT_EQ(kGlobalStorageOk, storage->Set("channel", "beta"));
  EXPECT_EQ(kGlobalStorageOk, storage->Set("channel", ""));
  std::string value;
  EXPECT_EQ(kGlobalStorageOk, storage->Get("UUID", &value));
  EXPECT_EQ("abc", value);
  EXPECT_EQ(kGlobalStorageOk, storage->Get("before", &value));
  EXPECT_EQ("1", value);
  EXPECT_EQ("{\"GS\":{\"UUID\":\"abc\",\"before\":\"1\"}}", ReadFallbackFile());
  // Neither Init's migration nor any Set reached the registry.
  EXPECT_FALSE(RegistryKeyExists());

  // A file that cannot be written is a failure, not a fall back to the
  // registry.
  GlobalStorageWin nowhere(registry_key_);
  nowhere.Init(data_folder_.Append(L"missing"));
  base::ScopedLogCapture log(logging::LOG_ERROR);
  EXPECT_EQ(kGlobalStorageFailed, nowhere.Set("UUID", "abc"));
  EXPECT_TRUE(log.Contains("[AU] GS: Writing to a fallback storage failed"));
  EXPECT_FALSE(RegistryKeyExists());
}

TEST_F(GlobalStorageWinTest, UserWhoMayNotChangeTheKeyGetsTheFile) {
  WriteRegistry("UUID", "registry");
  {
    // Everyone may read the key and change its access list; nobody may set
    // its values.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:(D;;0x2;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
    ScopedLocalMemory descriptor_memory(descriptor);
    base::win::RegKey key(HKEY_CURRENT_USER, key16().c_str(), WRITE_DAC);
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegSetKeySecurity(key.Handle(), DACL_SECURITY_INFORMATION,
                                  descriptor));
  }
  base::win::RegKey all_access;
  if (all_access.Open(HKEY_CURRENT_USER, key16().c_str(), KEY_ALL_ACCESS) !=
      ERROR_ACCESS_DENIED) {
    GTEST_SKIP() << "This system does not apply a registry key's access list";
  }

  std::unique_ptr<GlobalStorageWin> storage = MakeStorage();
  ExpectRoundTrip(storage.get(), "channel", "beta");
  EXPECT_EQ("{\"GS\":{\"channel\":\"beta\"}}", ReadFallbackFile());
  EXPECT_EQ("<none>", ReadRegistry("channel"));
}

TEST_F(GlobalStorageWinTest, ExistingFileIsKeptUpToDateBesideTheRegistry) {
  WriteFallbackFile("{\"GS\":{}}");
  std::unique_ptr<GlobalStorageWin> storage = MakeStorage();

  EXPECT_EQ(kGlobalStorageOk, storage->Set("UUID", "abc"));
  EXPECT_EQ("abc", ReadRegistry("UUID"));
  EXPECT_EQ("{\"GS\":{\"UUID\":\"abc\"}}", ReadFallbackFile());

  EXPECT_EQ(kGlobalStorageOk, storage->Set("UUID", ""));
  EXPECT_EQ("<none>", ReadRegistry("UUID"));
  EXPECT_EQ("{\"GS\":{}}", ReadFallbackFile());
}

TEST_F(GlobalStorageWinTest, InitMovesTheFilesTextValuesIntoTheRegistry) {
  const std::string file_text =
      "{\"GS\":{\"UUID\":\"abc\",\"a.b\":\"dotted\",\"number\":5,"
      "\"nested\":{\"c\":\"d\"}}}";
  WriteFallbackFile(file_text);
  std::unique_ptr<GlobalStorageWin> storage = MakeStorage();

  EXPECT_EQ("abc", ReadRegistry("UUID"));
  EXPECT_EQ("dotted", ReadRegistry("a.b"));
  EXPECT_EQ("<none>", ReadRegistry("number"));
  EXPECT_EQ("<none>", ReadRegistry("nested"));
  EXPECT_EQ("<none>", ReadRegistry("c"));
  EXPECT_EQ(file_text, ReadFallbackFile());

  // Once the registry has been written, the file has nothing to add.
  WriteFallbackFile("{\"GS\":{\"later\":\"1\"}}");
  storage->Init(data_folder_);
  EXPECT_EQ("<none>", ReadRegistry("later"));
}

TEST_F(GlobalStorageWinTest, FileLooksUpTheLiteralKeyThenTheDottedPath) {
  ASSERT_NO_FATAL_FAILURE(MakeCopyOnly());
  struct Case {
    const char* file;
    const char* key;
    int result;
    const char* value;
  } cases[] = {
      {"{}", "UUID", kGlobalStorageOk, ""},
      {"{\"GS\":\"text\"}", "UUID", kGlobalStorageFailed, ""},
      {"{\"GS\":{}}", "UUID", kGlobalStorageFailed, ""},
      {"{\"GS\":{\"UUID\":7}}", "UUID", kGlobalStorageFailed, ""},
      {"{\"GS\":{\"UUID\":\"\\u00e9\"}}", "UUID", kGlobalStorageFailed, ""},
      {"{\"GS\":{\"UUID\":\"abc\"}}", "UUID", kGlobalStorageOk, "abc"},
      {"{\"GS\":{\"update.channel\":\"beta\"}}", "update.channel",
       kGlobalStorageOk, "beta"},
      {"{\"GS\":{\"update\":{\"channel\":\"dev\"}}}", "update.channel",
       kGlobalStorageOk, "dev"},
      {"{\"GS\":{\"update\":{\"channel\":\"dev\"},\"update.channel\":\"beta\"}"
       "}",
       "update.channel", kGlobalStorageOk, "beta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFallbackFile(c.file);
    std::unique_ptr<GlobalStorageWin> storage = MakeStorage();
    std::string value = "stale";
    EXPECT_EQ(c.result, storage->Get(c.key, &value));
    EXPECT_EQ(c.value, value);
  }

  // What Set stores under a dotted key, Get finds again; the file keeps the
  // key as it is.
  WriteFallbackFile("{}");
  std::unique_ptr<GlobalStorageWin> storage = MakeStorage();
  ExpectRoundTrip(storage.get(), "update.channel", "beta");
  EXPECT_EQ("{\"GS\":{\"update.channel\":\"beta\"}}", ReadFallbackFile());
  EXPECT_FALSE(RegistryKeyExists());
}

}  // namespace
}  // namespace installer
