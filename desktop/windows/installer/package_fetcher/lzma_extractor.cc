#include "desktop/windows/installer/package_fetcher/lzma_extractor.h"

namespace installer {

// Placeholder until the extraction is built: every archive is refused.

LzmaFileStream::LzmaFileStream() {}

LzmaFileStream::~LzmaFileStream() {
  Close();
}

DWORD LzmaFileStream::Open(const base::FilePath& path) {
  Close();
  return ERROR_CALL_NOT_IMPLEMENTED;
}

void LzmaFileStream::Close() {
  if (file_ != INVALID_HANDLE_VALUE)
    ::CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

int LzmaFileStream::Read(void* buffer, size_t* size) {
  return 11;
}

int LzmaFileStream::Seek(int64_t* position, int origin) {
  return 11;
}

LzmaExtractor::LzmaExtractor(PackageFetcherDelegate* delegate)
    : delegate_(delegate) {}

LzmaExtractor::~LzmaExtractor() {}

bool LzmaExtractor::CreateFolder(const base::FilePath& folder) {
  return false;
}

DWORD Extract(LzmaExtractor* context,
              const base::FilePath& output_folder,
              base::FilePath* last_path) {
  return kExtractArchiveError;
}

}  // namespace installer
