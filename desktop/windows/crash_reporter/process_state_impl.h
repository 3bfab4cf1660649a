// The snapshot of a crashed process that the text report is written from,
// read from outside the process through its handle.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_PROCESS_STATE_IMPL_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_PROCESS_STATE_IMPL_H_

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/process_state.h"

namespace crash_reporter {

// A module the client named in its crash keys, used when the process's
// modules cannot be listed.
struct FallbackModule {
  std::wstring name;
  base::FilePath path;
  uint64_t base = 0;
  uint32_t size = 0;
};

class ProcessStateImpl : public ProcessState {
 public:
  ProcessStateImpl();
  ~ProcessStateImpl() override;

  // Takes the snapshot of the suspended or debugged process |pid|:
  // |exception_pointers_address| is the address, in that process, of its
  // EXCEPTION_POINTERS* variable, |thread_id_address| that of the crashed
  // thread's id. False when the process or its exception cannot be read.
  [[nodiscard]] bool Init(DWORD pid,
                          uint64_t exception_pointers_address,
                          uint64_t thread_id_address,
                          const std::vector<FallbackModule>& fallback_modules);

  // Adds the module |path| loaded at |base|, reading its file.
  void AddModule(const std::wstring& name,
                 const base::FilePath& path,
                 uint64_t base,
                 uint32_t size,
                 bool is_main);

  // The image of |process| as a drive-letter path, or empty.
  static base::FilePath GetImageFileName(HANDLE process);
  // The logical drives ("C:\"), or empty.
  static std::vector<std::wstring> GetLogicalDrives();
  // The device path of |drive| ("C:\"), or empty.
  static base::FilePath GetDeviceName(const std::wstring& drive);

  uint64_t working_set_size() const { return working_set_size_; }
  uint64_t peak_working_set_size() const { return peak_working_set_size_; }
  uint64_t private_usage() const { return private_usage_; }

  // ProcessState:
  bool IsReadable(uint64_t address) const override;
  uint32_t GetExceptionCode() const override;
  const char* GetExceptionName() const override;
  uint64_t GetExceptionAddress() const override;
  const std::vector<const ThreadInfo*>& GetThreads() const override;
  const ModuleInfo* GetMainModule() const override;
  const std::vector<const ModuleInfo*>& GetModules() const override;
  std::unique_ptr<MemoryReader> CreateMemoryReader() const override;

 private:
  void ReadMemoryInfo();
  // Whether |path| is the process's image |image| and no main module was
  // found yet.
  bool IsMainModule(const base::FilePath& path,
                    const base::FilePath& image) const;
  // Lists the modules, adding each path to |paths|; the main one is the one
  // whose path is |image|.
  void ReadModules(DWORD pid,
                   const base::FilePath& image,
                   std::vector<base::FilePath>* paths);
  // False when any of the pieces cannot be read in full.
  [[nodiscard]] bool ReadException(uint64_t exception_pointers_address,
                                   CONTEXT* context);
  void ReadThreads(DWORD pid, uint32_t crashed_thread_id);

  base::win::ScopedHandle process_;
  const ModuleInfo* main_module_ = nullptr;
  std::vector<std::unique_ptr<ModuleInfo>> owned_modules_;
  std::vector<const ModuleInfo*> modules_;
  std::vector<std::unique_ptr<ThreadInfo>> owned_threads_;
  std::vector<const ThreadInfo*> threads_;
  uint32_t exception_code_ = 0;
  uint64_t exception_address_ = 0;
  uint64_t working_set_size_ = 0;
  uint64_t peak_working_set_size_ = 0;
  uint64_t private_usage_ = 0;

  DISALLOW_COPY_AND_ASSIGN(ProcessStateImpl);
};

// While it exists, the module snapshot of every ProcessStateImpl fails, as
// it does for a process whose loader lists cannot be read, so that tests
// reach the fallback modules. One at a time.
class ScopedModuleSnapshotFailureForTesting {
 public:
  ScopedModuleSnapshotFailureForTesting();
  ~ScopedModuleSnapshotFailureForTesting();

 private:
  DISALLOW_COPY_AND_ASSIGN(ScopedModuleSnapshotFailureForTesting);
};

// Reads another process's memory into a buffer of its own; logs the first
// failures only, since a report may try thousands of addresses.
class ProcessMemoryReader : public MemoryReader {
 public:
  // |process| is borrowed and must outlive the reader.
  explicit ProcessMemoryReader(HANDLE process);
  ~ProcessMemoryReader() override;

  // MemoryReader:
  const uint8_t* Read(uint64_t address,
                      size_t size,
                      size_t* bytes_read) override;

  size_t error_count() const { return error_count_; }

 private:
  const HANDLE process_;
  // Grown to the largest read asked for.
  std::unique_ptr<uint8_t[]> buffer_;
  size_t buffer_size_ = 0;
  size_t error_count_ = 0;

  DISALLOW_COPY_AND_ASSIGN(ProcessMemoryReader);
};

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_PROCESS_STATE_IMPL_H_
