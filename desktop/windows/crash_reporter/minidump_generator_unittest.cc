// The minidump generator against a live crash test host: the dump it
// writes, read back stream by stream, and the cases where it must write
// nothing.

#include "desktop/windows/crash_reporter/minidump_generator.h"

#include <windows.h>

#include <dbghelp.h>
#include <stddef.h>
#include <string.h>

#include <memory>
#include <string>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/scoped_native_library.h"
#include "base/strings/string_util.h"
#include "base/test/scoped_temp_dir.h"
#include "desktop/windows/crash_reporter/crash_protocol.h"
#include "desktop/windows/crash_reporter/remote_memory.h"
#include "desktop/windows/crash_reporter/test/client_crash_reader.h"
#include "desktop/windows/crash_reporter/test/crash_test_host_modes.h"
#include "gtest/gtest.h"

namespace crash_reporter {
namespace {

// STATUS_INVALID_HANDLE: the generator then wants the handle's history.
const DWORD kInvalidHandle = 0xC0000008;
// The handle-operation stream that such a history becomes.
const ULONG32 kHandleOperationListStream = 18;

// An address that no process can read.
AssertionInfo* const kUnreadableAssertion = reinterpret_cast<AssertionInfo*>(8);
EXCEPTION_POINTERS* const kUnreadablePointers =
    reinterpret_cast<EXCEPTION_POINTERS*>(8);

// Whether the handle verifier's library is on this system.
bool HasVerifier() {
  base::ScopedNativeLibrary verifier(
      ::LoadLibraryExW(L"verifier.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  return verifier.is_valid();
}

// "8-4-4-4-12" lowercase hex digits and ".dmp".
bool IsGuidDumpName(const std::wstring& name) {
  if (name.size() != 40 ||
      !base::EndsWith(name, L".dmp", base::CompareCase::SENSITIVE)) {
    return false;
  }
  for (size_t i = 0; i < 36; ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const wchar_t c = name[i];
    if (dash ? c != L'-'
             : !((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) {
      return false;
    }
  }
  return true;
}

int64_t FileSize(const std::wstring& path) {
  int64_t size = -1;
  return base::GetFileSize(base::FilePath(path), &size) ? size : -1;
}

class MinidumpGeneratorTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_dir_.CreateUniqueTempDir()); }

  // Starts a dump target whose exception has |exception_code| and reads its
  // record: the addresses below are the target's.
  void StartTarget(DWORD exception_code) {
    target_ = std::make_unique<test::DumpTargetHost>();
    const uint64_t address = target_->Start(
        temp_dir_.GetPath(), ASSERTION_INVALID_PARAMETER, exception_code);
    ASSERT_NE(0u, address);
    DumpRequestRecord record;
    ASSERT_TRUE(ReadProcessValue(target_->handle(), address, &record));
    thread_id_ = record.thread_id;
    exception_pointers_ = record.exception_pointers;
    assertion_ = reinterpret_cast<AssertionInfo*>(
        address + offsetof(DumpRequestRecord, assertion));
  }

  std::wstring folder() const { return temp_dir_.GetPath().value(); }

  base::ScopedTempDir temp_dir_;
  std::unique_ptr<test::DumpTargetHost> target_;
  DWORD thread_id_ = 0;
  EXCEPTION_POINTERS* exception_pointers_ = nullptr;
  AssertionInfo* assertion_ = nullptr;
};

// The dump of a live process, with the pointers in that process or in this
// one: a fresh GUID names it, the requester stream tells the threads only
// when the pointers are local, the assertion is read from where the
// pointers are. The open file keeps a second dump from being started.
TEST_F(MinidumpGeneratorTest, WritesTheDumpOfALiveProcess) {
  ASSERT_NO_FATAL_FAILURE(StartTarget(test::kDumpTargetException));
  AssertionInfo local_assertion = {};
  wcscpy(local_assertion.expression, L"local");
  local_assertion.line = 9;

  std::wstring first_path;
  for (const bool client_pointers : {true, false}) {
    SCOPED_TRACE(client_pointers ? "client pointers" : "local pointers");
    std::wstring path;
    {
      MinidumpGenerator generator(
          folder(), target_->handle(), target_->pid(), thread_id_,
          ::GetCurrentThreadId(),
          client_pointers ? exception_pointers_ : nullptr,
          client_pointers ? assertion_ : &local_assertion, MiniDumpNormal,
          client_pointers);
      ASSERT_TRUE(generator.GenerateDumpFile(&path));
      std::wstring second_path;
      EXPECT_FALSE(generator.GenerateDumpFile(&second_path));
      ASSERT_TRUE(generator.WriteMinidump());
      // The file stays open, and the only one, until the generator goes.
      EXPECT_FALSE(generator.GenerateDumpFile(&second_path));
      EXPECT_TRUE(second_path.empty());
    }
    const base::FilePath dump(path);
    EXPECT_EQ(temp_dir_.GetPath(), dump.DirName());
    EXPECT_TRUE(IsGuidDumpName(dump.BaseName().value())) << path;
    EXPECT_NE(first_path, path);
    first_path = path;
    test::MinidumpStreams streams;
    ASSERT_TRUE(streams.Read(dump));
    RequesterInfo requester;
    ASSERT_TRUE(streams.Get(kDumpRequesterStreamType, &requester));
    AssertionInfo assertion;
    ASSERT_TRUE(streams.Get(kDumpAssertionStreamType, &assertion));
    EXPECT_FALSE(streams.Has(kHandleOperationListStream));
    if (client_pointers) {
      EXPECT_EQ(0u, requester.validity);
      EXPECT_EQ(0u, requester.dump_thread_id);
      EXPECT_EQ(0u, requester.requesting_thread_id);
      EXPECT_STREQ(L"dump target", assertion.expression);
      EXPECT_EQ(7u, assertion.line);
      const std::string raw = streams.Raw(ExceptionStream);
      MINIDUMP_EXCEPTION_STREAM exception;
      ASSERT_GE(raw.size(), sizeof(exception));
      memcpy(&exception, raw.data(), sizeof(exception));
      EXPECT_EQ(thread_id_, exception.ThreadId);
      EXPECT_EQ(test::kDumpTargetException,
                exception.ExceptionRecord.ExceptionCode);
      EXPECT_EQ(test::kDumpTargetAddress,
                exception.ExceptionRecord.ExceptionAddress);
    } else {
      EXPECT_EQ(kRequesterInfoValid, requester.validity);
      EXPECT_EQ(thread_id_, requester.dump_thread_id);
      EXPECT_EQ(::GetCurrentThreadId(), requester.requesting_thread_id);
      EXPECT_STREQ(L"local", assertion.expression);
      EXPECT_EQ(9u, assertion.line);
    }
  }
}

// The dump holds the threads' stacks and the code they run, not the
// modules' memory: the writer is kept from loading every module of the
// crashed process with its debug information, which under Wine took longer
// than a crashed process waits for its dump and added thousands of small
// module ranges.
TEST_F(MinidumpGeneratorTest, DumpHoldsOnlyThreadMemory) {
  ASSERT_NO_FATAL_FAILURE(StartTarget(test::kDumpTargetException));
  std::wstring path;
  {
    MinidumpGenerator generator(folder(), target_->handle(), target_->pid(),
                                thread_id_, ::GetCurrentThreadId(),
                                exception_pointers_, assertion_, MiniDumpNormal,
                                /*is_client_pointers=*/true);
    ASSERT_TRUE(generator.GenerateDumpFile(&path));
    ASSERT_TRUE(generator.WriteMinidump());
  }
  test::MinidumpStreams streams;
  ASSERT_TRUE(streams.Read(base::FilePath(path)));
  ASSERT_NE(0u, streams.ThreadCount());
  // A stack and the code at its instruction for each thread, and room for
  // what a system adds of its own.
  EXPECT_LE(streams.MemoryRangeCount(), 2 * streams.ThreadCount() + 8);
}

// Dumps the generator refuses: the file it made stays empty. A full-memory
// dump needs a file this system never opens; an assertion or exception
// that cannot be read fails; an invalid-handle crash needs the handle
// verifier unless the dump type asks for handle data, and then the
// verifier is not consulted at all.
TEST_F(MinidumpGeneratorTest, RefusedDumpsWriteNothing) {
  const bool has_verifier = HasVerifier();
  const struct {
    const char* what;
    DWORD exception_code;
    MINIDUMP_TYPE dump_type;
    bool unreadable_assertion;
    bool unreadable_pointers;
    bool written;
  } kCases[] = {
      {"full memory", test::kDumpTargetException, MiniDumpWithFullMemory, false,
       false, false},
      {"unreadable assertion", test::kDumpTargetException, MiniDumpNormal, true,
       false, false},
      {"unreadable exception pointers", test::kDumpTargetException,
       MiniDumpNormal, false, true, false},
      // Where the verifier exists, this process keeps no handle history:
      // the dump is written without one.
      {"invalid handle", kInvalidHandle, MiniDumpNormal, false, false,
       has_verifier},
      {"invalid handle with handle data", kInvalidHandle,
       MiniDumpWithHandleData, false, false, true},
  };
  DWORD started_code = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.exception_code != started_code) {
      ASSERT_NO_FATAL_FAILURE(StartTarget(c.exception_code));
      started_code = c.exception_code;
    }
    std::wstring path;
    {
      MinidumpGenerator generator(
          folder(), target_->handle(), target_->pid(), thread_id_,
          ::GetCurrentThreadId(),
          c.unreadable_pointers ? kUnreadablePointers : exception_pointers_,
          c.unreadable_assertion ? kUnreadableAssertion : assertion_,
          c.dump_type, /*is_client_pointers=*/true);
      ASSERT_TRUE(generator.GenerateDumpFile(&path));
      EXPECT_EQ(c.written, generator.WriteMinidump());
    }
    if (!c.written) {
      EXPECT_EQ(0, FileSize(path));
      continue;
    }
    test::MinidumpStreams streams;
    ASSERT_TRUE(streams.Read(base::FilePath(path)));
    EXPECT_TRUE(streams.Has(kDumpRequesterStreamType));
    EXPECT_FALSE(streams.Has(kHandleOperationListStream));
  }
}

}  // namespace
}  // namespace crash_reporter
