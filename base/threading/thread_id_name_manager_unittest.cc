#include "base/threading/thread_id_name_manager.h"

#include <windows.h>

#include <string>

#include "base/threading/platform_thread.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Ids and handles no real thread has here: ids are multiples of 4 on
// Windows, and these handles are never opened.
constexpr PlatformThreadId kFakeId = 0x7FFFFFF1;
HANDLE const kFakeHandle = reinterpret_cast<HANDLE>(0x7FFFFFF0);
HANDLE const kOtherFakeHandle = reinterpret_cast<HANDLE>(0x7FFFFFE0);

TEST(ThreadIdNameManagerTest, RegisteredThreadNames) {
  ThreadIdNameManager* manager = ThreadIdNameManager::GetInstance();
  EXPECT_STREQ("", manager->GetName(kFakeId));

  manager->RegisterThread(kFakeHandle, kFakeId);
  // Registered, not yet named: the default name.
  EXPECT_EQ(ThreadIdNameManager::GetDefaultInternedString(),
            manager->GetName(kFakeId));

  manager->SetName(kFakeId, "Worker");
  const char* name = manager->GetName(kFakeId);
  EXPECT_STREQ("Worker", name);
  // Names are interned: the same text gives the same pointer.
  manager->SetName(kFakeId, std::string("Work") + "er");
  EXPECT_EQ(name, manager->GetName(kFakeId));

  manager->RemoveName(kFakeHandle, kFakeId);
  EXPECT_STREQ("", manager->GetName(kFakeId));
  // The interned text stays valid.
  EXPECT_STREQ("Worker", name);
}

TEST(ThreadIdNameManagerTest, ReusedIdKeepsTheNewerRegistration) {
  ThreadIdNameManager* manager = ThreadIdNameManager::GetInstance();
  manager->RegisterThread(kFakeHandle, kFakeId);
  manager->SetName(kFakeId, "Old thread");
  // The old thread has ended and its id went to a new thread before the
  // old one withdrew its registration.
  manager->RegisterThread(kOtherFakeHandle, kFakeId);
  manager->SetName(kFakeId, "New thread");
  manager->RemoveName(kFakeHandle, kFakeId);
  EXPECT_STREQ("New thread", manager->GetName(kFakeId));
  manager->RemoveName(kOtherFakeHandle, kFakeId);
  EXPECT_STREQ("", manager->GetName(kFakeId));
}

TEST(ThreadIdNameManagerTest, UnregisteredThreadIsTheMainThread) {
  ThreadIdNameManager* manager = ThreadIdNameManager::GetInstance();
  PlatformThreadId id = PlatformThread::CurrentId();
  std::string previous = manager->GetName(id);

  // The test's main thread was not made by PlatformThread.
  PlatformThread::SetName("MainThreadUnderTest");
  EXPECT_STREQ("MainThreadUnderTest", manager->GetName(id));
  EXPECT_STREQ("MainThreadUnderTest", PlatformThread::GetName());

  PlatformThread::SetName(previous);
}

}  // namespace
}  // namespace base
