// A whole file mapped into memory.

#ifndef BASE_FILES_MEMORY_MAPPED_FILE_H_
#define BASE_FILES_MEMORY_MAPPED_FILE_H_

#include <stddef.h>
#include <stdint.h>

#include "base/files/file.h"
#include "base/macros.h"
#include "base/win/scoped_handle.h"

namespace base {

class FilePath;

class MemoryMappedFile {
 public:
  enum Access {
    // The mapping can only be read.
    READ_ONLY = 0,
    // The mapping can be read and written; writes reach the file.
    READ_WRITE = 1,
    // Growing the file while mapping it; not supported here.
    READ_WRITE_EXTEND = 2,
  };

  MemoryMappedFile();
  // Unmaps the file.
  ~MemoryMappedFile();

  // Opens |file_name| and maps all of it. Fails when something is mapped
  // already, when the file cannot be opened or mapped, and when it is empty
  // or longer than 2^31 - 1 bytes. The form without |access| maps read-only.
  bool Initialize(const FilePath& file_name);
  bool Initialize(const FilePath& file_name, Access access);

  const uint8_t* data() const { return data_; }
  uint8_t* data() { return data_; }
  size_t length() const { return length_; }

  // Whether a file is mapped.
  bool IsValid() const;

 private:
  // Maps the whole of |file_|.
  bool MapFileToMemory(Access access);

  // Unmaps the view, closes the mapping and the file.
  void CloseHandles();

  File file_;
  win::ScopedHandle file_mapping_;
  uint8_t* data_;
  size_t length_;

  DISALLOW_COPY_AND_ASSIGN(MemoryMappedFile);
};

}  // namespace base

#endif  // BASE_FILES_MEMORY_MAPPED_FILE_H_
