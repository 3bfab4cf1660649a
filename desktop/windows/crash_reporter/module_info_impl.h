// A module of the crashed process as the text report shows it: its name,
// version and time stamp read from the module's file on disk, and where it
// lies in the process.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_MODULE_INFO_IMPL_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_MODULE_INFO_IMPL_H_

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include "base/macros.h"
#include "desktop/windows/crash_reporter/process_state.h"

namespace crash_reporter {

// Finds |key| (upper case) in the UTF-16 version data |data| of |size|
// bytes, letters matching in either case, and copies the value after it as
// narrow text into |out| of |limit| characters, NUL-terminated. False when
// the key is missing or has no value.
[[nodiscard]] bool FindVersionString(const uint8_t* data,
                                     size_t size,
                                     const char* key,
                                     size_t limit,
                                     char* out);

class ModuleInfoImpl : public ModuleInfo {
 public:
  ModuleInfoImpl();
  ~ModuleInfoImpl() override;

  // Records where the module lies and reads what its file |file| says about
  // it. |name| (may be null) wins over the names the file gives. Without a
  // file (null) only the name and place are known.
  void MapFile(const wchar_t* name, HANDLE file, uint64_t base, uint32_t size);

  // Reads the headers, export name and version resource of the file image
  // |view| of |view_size| bytes. Nothing outside the view is touched: a file
  // whose headers or resources point outside it keeps what was found so far.
  void ReadInfo(const uint8_t* view, size_t view_size);

  // ModuleInfo:
  const char* GetName() const override;
  uint64_t GetBaseAddress() const override;
  uint32_t GetSize() const override;
  uint64_t GetCodeStart() const override;
  uint64_t GetCodeSize() const override;
  const char* GetVersion() const override;
  uint32_t GetTimestamp() const override;

 private:
  // For the log lines: the name, or "<unknown>".
  const char* NameForLog() const;

  char name_[128];
  char version_[128];
  uint32_t timestamp_ = 0;
  uint64_t base_ = 0;
  uint32_t size_ = 0;
  uint64_t code_end_ = 0;

  DISALLOW_COPY_AND_ASSIGN(ModuleInfoImpl);
};

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_MODULE_INFO_IMPL_H_
