// Unpacking a 7z archive into a folder with the LZMA SDK's 7z reader, entry
// by entry, with progress in entries.
//
//   LzmaExtractor extractor(delegate);  // |delegate| may be null
//   if (extractor.stream()->Open(archive) != 0) ...
//   base::FilePath last;
//   DWORD result = Extract(&extractor, folder, &last);
//   // 0, kExtractArchiveError or a system error code
//
// Each solid block is decoded once for all its entries, into memory when it
// fits a share of the physical memory, else into memory backed by a
// temporary file in the output folder (base::MappedFileAllocator).
// Entries whose names would leave the output folder are refused: nothing is
// written outside it. The first failing entry ends the extraction; what was
// written before stays (the caller deletes the folder when it starts over).

#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_LZMA_EXTRACTOR_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_LZMA_EXTRACTOR_H_

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <set>
#include <string>

#include "base/files/file_path.h"
#include "base/macros.h"

namespace installer {

class PackageFetcherDelegate;

// Extract's result for anything wrong with the archive itself.
const DWORD kExtractArchiveError = 6;

// The archive file as the library's seekable input stream.
class LzmaFileStream {
 public:
  LzmaFileStream();
  ~LzmaFileStream();

  // Closes any open file, then opens |path| for reading (sharing reads).
  // 0, or the system error code; the stream is closed on failure.
  DWORD Open(const base::FilePath& path);
  void Close();
  bool is_open() const { return file_ != INVALID_HANDLE_VALUE; }

  // The library's stream calls, with its result codes. Read fills |*size|
  // bytes (fewer only at the end of the file) and sets |*size| to the count
  // read. Seek takes origin 0, 1 or 2 (begin, current, end) and sets
  // |*position| to the new position; any other origin gives 5.
  int Read(void* buffer, size_t* size);
  int Seek(int64_t* position, int origin);

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;

  DISALLOW_COPY_AND_ASSIGN(LzmaFileStream);
};

// The extraction context: the stream, the folders already made during this
// extraction, and the progress delegate.
class LzmaExtractor {
 public:
  explicit LzmaExtractor(PackageFetcherDelegate* delegate);
  // Closes the file.
  ~LzmaExtractor();

  LzmaFileStream* stream() { return &stream_; }
  PackageFetcherDelegate* delegate() const { return delegate_; }

  // Creates |folder| with its missing parents unless this extraction made
  // it already.
  [[nodiscard]] bool CreateFolder(const base::FilePath& folder);

 private:
  LzmaFileStream stream_;
  std::set<std::wstring> created_folders_;
  PackageFetcherDelegate* delegate_;

  DISALLOW_COPY_AND_ASSIGN(LzmaExtractor);
};

// Makes extraction hold unpacked blocks of up to |budget| bytes
// in memory, in place of its share of the physical memory, and, when
// |temporary_folder| is not empty, put the temporary file of larger blocks
// there rather than in the output folder. For tests; not thread-safe
// against concurrent overrides.
class ScopedExtractionMemoryForTesting {
 public:
  explicit ScopedExtractionMemoryForTesting(
      size_t budget,
      const base::FilePath& temporary_folder = base::FilePath());
  ~ScopedExtractionMemoryForTesting();

  size_t budget() const { return budget_; }
  const base::FilePath& temporary_folder() const { return temporary_folder_; }

 private:
  const size_t budget_;
  const base::FilePath temporary_folder_;
  const ScopedExtractionMemoryForTesting* const previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedExtractionMemoryForTesting);
};

// Unpacks the archive open in |context| into |output_folder|. |last_path|,
// when given, receives the path of each entry in turn. 0 on success,
// kExtractArchiveError for a missing, unreadable, corrupt or hostile
// archive, else the system error code of the file operation that failed.
DWORD Extract(LzmaExtractor* context,
              const base::FilePath& output_folder,
              base::FilePath* last_path);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_LZMA_EXTRACTOR_H_
