#include "desktop/windows/crash_reporter/crash_upload.h"

namespace crash_reporter {

// Stand-ins until the uploads are built: nothing is sent.

namespace {
const std::wstring& Empty() {
  static const std::wstring* empty = new std::wstring();
  return *empty;
}
}  // namespace

void InitCrashServerUrl() {}
const std::wstring& GetCrashServerUrl() {
  return Empty();
}
const std::wstring& GetCollectorUrl() {
  return Empty();
}
const std::wstring& GetUserAgentSuffix() {
  return Empty();
}

CrashServerReply QueryCrashServer(const std::wstring& crash_url,
                                  const std::wstring& origin,
                                  std::wstring* report_id,
                                  std::wstring* location,
                                  DWORD timeout_ms) {
  return kCrashServerOther;
}

UploadTask::UploadTask(const base::FilePath& file_path,
                       bool delete_file,
                       const UploadMetadata& parameters,
                       bool compress)
    : file_path_(file_path),
      delete_file_(delete_file),
      parameters_(parameters),
      compress_(compress) {}
UploadTask::~UploadTask() = default;

ZipUploadTask::ZipUploadTask(const base::FilePath& file_path,
                             bool delete_file,
                             const UploadMetadata& parameters,
                             bool compress)
    : UploadTask(file_path, delete_file, parameters, compress) {}
ZipUploadTask::~ZipUploadTask() = default;
bool ZipUploadTask::Run() {
  return false;
}

MinidumpUploadTask::MinidumpUploadTask(const base::FilePath& file_path,
                                       bool delete_file,
                                       const UploadMetadata& parameters,
                                       bool compress)
    : UploadTask(file_path, delete_file, parameters, compress) {}
MinidumpUploadTask::~MinidumpUploadTask() = default;
bool MinidumpUploadTask::Run() {
  return false;
}

bool PostUploadTask(std::unique_ptr<UploadTask> task,
                    const base::FilePath& path,
                    bool delete_if_not_posted) {
  return false;
}
bool PostZipUpload(const base::FilePath& path,
                   const UploadMetadata& parameters,
                   bool delete_after) {
  return false;
}
bool RunZipUpload(const base::FilePath& path,
                  const UploadMetadata& parameters,
                  bool compress) {
  return false;
}
void PostMinidumpUpload(const base::FilePath& path,
                        const UploadMetadata& parameters,
                        bool delete_after) {}
bool RunMinidumpUpload(const base::FilePath& path,
                       const UploadMetadata& parameters,
                       bool compress) {
  return false;
}

bool HTTPUpload::SendRequest(const std::wstring& user_agent_suffix,
                             const std::wstring& url,
                             const UploadMetadata& parameters,
                             const Files& files,
                             DWORD timeout_ms,
                             std::wstring* response_body,
                             int* response_code) {
  return false;
}
bool HTTPUpload::ReadResponse(HINTERNET request, std::wstring* response) {
  return false;
}

bool AddRequestHeader(HINTERNET request,
                      const std::wstring& name,
                      const std::wstring& value) {
  return false;
}

WorkTracker* WorkTracker::Get() {
  static WorkTracker* tracker = new WorkTracker();
  return tracker;
}
WorkTracker::WorkTracker() = default;
WorkTracker::~WorkTracker() = default;
bool WorkTracker::Init() {
  event_.Set(::CreateEventW(nullptr, /*bManualReset=*/TRUE,
                            /*bInitialState=*/FALSE, nullptr));
  return event_.IsValid();
}
void WorkTracker::Increment() {
  count_.fetch_add(1);
}
void WorkTracker::Decrement() {
  if (count_.fetch_sub(1) == 1)
    ::SetEvent(event_.Get());
}
bool WorkTracker::WaitForAll() {
  return ::WaitForSingleObject(event_.Get(), INFINITE) == WAIT_OBJECT_0;
}

ParentProcessWatcher::ParentProcessWatcher() = default;
ParentProcessWatcher::~ParentProcessWatcher() {
  // Waits for a callback under way, so that the unit is given back once.
  if (wait_)
    ::UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
  Release();
}
bool ParentProcessWatcher::Watch(DWORD process_id) {
  process_.Set(
      ::OpenProcess(SYNCHRONIZE, /*bInheritHandle=*/FALSE, process_id));
  if (!process_.IsValid())
    return false;
  armed_.store(1);
  WorkTracker::Get()->Increment();
  if (!::RegisterWaitForSingleObject(&wait_, process_.Get(), &OnProcessEnded,
                                     this, INFINITE, WT_EXECUTEONLYONCE)) {
    wait_ = nullptr;
    Release();
    return false;
  }
  return true;
}
void CALLBACK ParentProcessWatcher::OnProcessEnded(void* context,
                                                   BOOLEAN timed_out) {
  static_cast<ParentProcessWatcher*>(context)->Release();
}
void ParentProcessWatcher::Release() {
  if (armed_.exchange(0) == 1)
    WorkTracker::Get()->Decrement();
}

}  // namespace crash_reporter
