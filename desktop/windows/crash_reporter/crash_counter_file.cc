#include "desktop/windows/crash_reporter/crash_counter_file.h"

#include <memory>
#include <utility>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/time/time.h"
#include "base/values.h"

namespace crash_reporter {

namespace {

// Failed writes in a row before the writer thread waits for the next Add:
// another reporter holding the file gets about a second to finish.
const int kMaxFailedAttempts = 10;
const int kRetryDelayMs = 100;
// At shutdown the same number of attempts, closer together: the process is
// ending and its counts are lost after them.
const int kFinalRetryDelayMs = 50;
const int kReadChunkSize = 1024;

class FileSystemCounterIo : public CrashCounterFileIo {
 public:
  base::File Open(const base::FilePath& path, uint32_t flags) override {
    return base::File(path, flags);
  }
  int Write(base::File* file, const char* data, int size) override {
    return file->Write(0, data, size);
  }
};

std::atomic<CrashCounterFileIo*> g_io_for_testing{nullptr};

void AddCounts(const CrashCounterFile::Counts& from,
               CrashCounterFile::Counts* to) {
  for (const auto& count : from)
    (*to)[count.first] += count.second;
}

// The counts of the file's text. An empty file (left by a write that came
// up short, or by a reporter ended between emptying and writing) holds none;
// text that is not JSON fails, so that a file this code did not write is never
// overwritten.
[[nodiscard]] bool ParseCounts(const std::string& text,
                               CrashCounterFile::Counts* counts) {
  if (text.empty())
    return true;
  std::unique_ptr<base::Value> value = base::JSONReader::Read(text);
  if (!value)
    return false;
  const base::DictionaryValue* dictionary = nullptr;
  if (!value->GetAsDictionary(&dictionary))
    return true;
  for (base::DictionaryValue::Iterator it(*dictionary); !it.IsAtEnd();
       it.Advance()) {
    int count;
    if (it.value().GetAsInteger(&count))
      (*counts)[it.key()] = static_cast<uint32_t>(count);
  }
  return true;
}

}  // namespace

CrashCounterFileIo* GetCrashCounterFileIo() {
  static FileSystemCounterIo* const file_system = new FileSystemCounterIo();
  CrashCounterFileIo* io = g_io_for_testing.load();
  return io ? io : file_system;
}

ScopedCrashCounterFileIoForTesting::ScopedCrashCounterFileIoForTesting(
    CrashCounterFileIo* io)
    : previous_(g_io_for_testing.exchange(io)) {}

ScopedCrashCounterFileIoForTesting::~ScopedCrashCounterFileIoForTesting() {
  g_io_for_testing.store(previous_);
}

CrashCounterFile::CrashCounterFile(const base::FilePath& path)
    : path_(path),
      wake_up_(base::WaitableEvent::ResetPolicy::AUTOMATIC,
               base::WaitableEvent::InitialState::NOT_SIGNALED) {
  // Without a thread the counts stay in memory and are lost at exit, like
  // counts a busy file keeps out: no caller waits for them.
  if (!base::PlatformThread::CreateWithPriority(0, this, &thread_,
                                                base::ThreadPriority::NORMAL)) {
    LOG(ERROR) << "The crash counter has no writer thread: counts are lost.";
  }
}

CrashCounterFile::~CrashCounterFile() {
  stop_.store(true);
  if (!thread_.is_null()) {
    wake_up_.Signal();
    base::PlatformThread::Join(std::move(thread_));
  }
}

void CrashCounterFile::Add(const std::string& name,
                           uint32_t delta,
                           Flush flush) {
  {
    base::AutoLock lock(lock_);
    pending_[name] += delta;
  }
  if (flush == Flush::kNow)
    wake_up_.Signal();
}

void CrashCounterFile::ThreadMain() {
  base::PlatformThread::SetName("CrashCounterFile");
  wake_up_.Wait();
  int failed_attempts = 0;
  while (!stop_.load()) {
    if (WriteOnce()) {
      failed_attempts = 0;
    } else if (++failed_attempts < kMaxFailedAttempts) {
      wake_up_.Signal();
      base::PlatformThread::Sleep(
          base::TimeDelta::FromMilliseconds(kRetryDelayMs));
    } else {
      failed_attempts = 0;
    }
    wake_up_.Wait();
  }
  for (int attempt = 0; attempt < kMaxFailedAttempts && HasPending();
       ++attempt) {
    if (attempt > 0) {
      base::PlatformThread::Sleep(
          base::TimeDelta::FromMilliseconds(kFinalRetryDelayMs));
    }
    if (WriteOnce())
      break;
  }
}

bool CrashCounterFile::HasPending() {
  base::AutoLock lock(lock_);
  return !pending_.empty();
}

bool CrashCounterFile::WriteOnce() {
  Counts taken;
  {
    base::AutoLock lock(lock_);
    taken.swap(pending_);
  }
  if (taken.empty())
    return true;
  Counts restore = taken;
  if (MergeAndWrite(taken, &restore))
    return true;
  base::AutoLock lock(lock_);
  AddCounts(restore, &pending_);
  return false;
}

bool CrashCounterFile::MergeAndWrite(const Counts& counts, Counts* restore) {
  CrashCounterFileIo* io = GetCrashCounterFileIo();
  base::File file = io->Open(
      path_, base::File::FLAG_OPEN_ALWAYS | base::File::FLAG_READ |
                 base::File::FLAG_WRITE | base::File::FLAG_EXCLUSIVE_READ |
                 base::File::FLAG_EXCLUSIVE_WRITE);
  if (!file.IsValid())
    return false;

  Counts merged;
  if (!file.created()) {
    if (file.Seek(base::File::FROM_BEGIN, 0) != 0)
      return false;
    std::string text;
    char chunk[kReadChunkSize];
    for (;;) {
      int read = file.ReadAtCurrentPos(chunk, kReadChunkSize);
      if (read < 0)
        return false;
      if (read == 0)
        break;
      text.append(chunk, read);
    }
    if (!ParseCounts(text, &merged))
      return false;
  }
  AddCounts(counts, &merged);

  base::DictionaryValue dictionary;
  for (const auto& count : merged) {
    dictionary.SetIntegerWithoutPathExpansion(count.first,
                                              static_cast<int>(count.second));
  }
  std::string json;
  if (!base::JSONWriter::Write(dictionary, &json) || !file.SetLength(0))
    return false;
  int size = static_cast<int>(json.size());
  if (io->Write(&file, json.data(), size) == size)
    return true;
  // A short write leaves text that never parses again: empty the file so
  // that it reads as no counts, and keep the counts it held pending with
  // ours, so that the next write puts them all back.
  if (file.SetLength(0))
    *restore = merged;
  return false;
}

}  // namespace crash_reporter
