/*
 * Chooses the scheduler behind TaskScheduler::Create() and holds rules that its users share: how a
 * task is named, how a name is recognized as the product's, and when a task's program counts as
 * gone. A factory set for testing takes precedence over the Windows version. That factory sits in
 * a plain global pointer without a lock, so nested test scopes must end in the reverse order of
 * their start.
 */
#include "desktop/windows/installer/service/task_scheduler.h"

#include <windows.h>

#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/service/task_scheduler_v1.h"
#include "desktop/windows/installer/service/task_scheduler_v2.h"

namespace installer {

namespace {

const wchar_t kTaskNameInfix[] = L" scheduled ";

// The service factory of the innermost ScopedTaskServiceFactoryForTesting.
TaskSchedulerV2::ServiceFactory* g_service_factory_for_testing = nullptr;

bool IsPathSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// The root of an absolute path: "X:\" for a drive, "\\server\share\" for a
// share; empty for anything else.
base::string16 GetPathRoot(const base::string16& path) {
  // "c:/apps/x.exe" gives "c:\". The drive-relative "c:x.exe" has no separator at index 2 and ends
  // up with the empty root below.
  if (path.size() >= 3 && path[1] == L':' && IsPathSeparator(path[2]))
    return path.substr(0, 2) + L"\\";
  if (path.size() < 2 || !IsPathSeparator(path[0]) ||
      !IsPathSeparator(path[1])) {
    return base::string16();
  }
  size_t server_end = path.find_first_of(L"\\/", 2);
  if (server_end == base::string16::npos || server_end == 2)
    return base::string16();
  // In "\\srv\share\a.exe" the separators are found at 5 and 11, so the root is the first 11
  // characters plus a backslash. For "\\srv\share" the search gives npos and substr() takes the
  // whole path, which leads to the same root.
  size_t share_end = path.find_first_of(L"\\/", server_end + 1);
  if (share_end == server_end + 1)
    return base::string16();
  base::string16 root = path.substr(0, share_end);
  return root + L"\\";
}

}  // namespace

ScheduledTaskInfo::ScheduledTaskInfo(const base::CommandLine& command_line)
    : command_line(command_line) {}

ScheduledTaskInfo::ScheduledTaskInfo(const ScheduledTaskInfo& other) = default;

ScheduledTaskInfo::~ScheduledTaskInfo() {}

// static
std::unique_ptr<TaskScheduler> TaskScheduler::Create() {
  if (g_service_factory_for_testing) {
    return std::unique_ptr<TaskScheduler>(
        new TaskSchedulerV2(*g_service_factory_for_testing));
  }
  return internal::CreateTaskSchedulerForVersion(base::win::GetVersion());
}

base::string16 GetTaskName(const base::string16& suffix) {
  return base::UTF8ToWide(GetProductName()) + kTaskNameInfix + suffix;
}

bool IsProductTaskName(const base::string16& name) {
  return base::StartsWith(name, GetTaskName(base::string16()),
                          base::CompareCase::INSENSITIVE_ASCII);
}

ScopedTaskServiceFactoryForTesting::ScopedTaskServiceFactoryForTesting(
    const TaskSchedulerV2::ServiceFactory& factory)
    : previous_(g_service_factory_for_testing), factory_(factory) {
  // The initializer list has read the old pointer by now, so the destructor can put an enclosing
  // scope's factory back.
  g_service_factory_for_testing = &factory_;
}

ScopedTaskServiceFactoryForTesting::~ScopedTaskServiceFactoryForTesting() {
  g_service_factory_for_testing = previous_;
}

namespace internal {

std::unique_ptr<TaskScheduler> CreateTaskSchedulerForVersion(
    base::win::Version version) {
  if (version >= base::win::VERSION_VISTA)
    return std::unique_ptr<TaskScheduler>(new TaskSchedulerV2());
  return std::unique_ptr<TaskScheduler>(new TaskSchedulerV1());
}

bool IsTaskProgramMissing(const base::string16& path) {
  base::string16 program = path;
  // The size check keeps a lone quote from counting as both the opening and the closing one.
  if (program.size() >= 2 && program.front() == L'"' &&
      program.back() == L'"') {
    program = program.substr(1, program.size() - 2);
  }
  // A task without a program cannot run anything.
  if (program.empty())
    return true;
  if (::GetFileAttributesW(program.c_str()) != INVALID_FILE_ATTRIBUTES)
    return false;
  DWORD error = ::GetLastError();
  // Other errors, such as access denied, leave open whether the file exists, so the task must be
  // kept.
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
    return false;
  // The drive or share must be there for its absence to mean anything.
  base::string16 root = GetPathRoot(program);
  return root.empty() ||
         ::GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace internal

}  // namespace installer
