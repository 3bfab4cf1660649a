#include "desktop/windows/installer/package_fetcher/lzma_extractor.h"

#include <stdlib.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "7z.h"
#include "7zCrc.h"
#include "7zTypes.h"
#include "base/files/file_util.h"
#include "base/files/mapped_file_allocator.h"
#include "base/logging.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_delegate.h"

namespace installer {

namespace {

// The look-to-read layer's buffer: the headers and packed streams are read
// through it in pieces of at most this size.
const size_t kLookBufferSize = 1 << 18;

// The largest single block the reader may have: the unpacked size of one
// archive block, and any one allocation the reader makes while opening and
// decoding (the packed header, the decoder's model). Every such size comes
// from the archive's own numbers, up to 2^64, and the reader asks for it
// before it has decoded a byte. A package unpacks to a few hundred
// megabytes in all, so 1 GiB for one block is far above any real package
// yet keeps a hostile header from reserving the address space, the heap or
// a temporary file of any size it names.
const size_t kMaxBlockSize = size_t{1} << 30;

// The library calls the stream through an ISeekInStream whose address it
// passes back; the vtable is the first member, so that address is this
// struct's.
struct SeekInStreamBridge {
  ISeekInStream vt;
  LzmaFileStream* stream;
};

SeekInStreamBridge* BridgeOf(ISeekInStreamPtr vt) {
  return reinterpret_cast<SeekInStreamBridge*>(const_cast<ISeekInStream*>(vt));
}

SRes BridgeRead(ISeekInStreamPtr vt, void* buffer, size_t* size) {
  return BridgeOf(vt)->stream->Read(buffer, size);
}

SRes BridgeSeek(ISeekInStreamPtr vt, Int64* position, ESzSeek origin) {
  int64_t value = *position;
  const SRes result =
      BridgeOf(vt)->stream->Seek(&value, static_cast<int>(origin));
  *position = value;
  return result;
}

// The heap, refusing blocks above kMaxBlockSize (see there).
void* BoundedHeapAlloc(ISzAllocPtr, size_t size) {
  if (size == 0 || size > kMaxBlockSize)
    return nullptr;
  return malloc(size);
}

void BoundedHeapFree(ISzAllocPtr, void* address) {
  free(address);
}

const ISzAlloc kBoundedHeap = {&BoundedHeapAlloc, &BoundedHeapFree};

// What a test has put in place of the budget and the temporary file's
// folder, or null.
const ScopedExtractionMemoryForTesting* g_memory_for_testing = nullptr;

// How large an unpacked block may be and still be held in memory: a
// quarter of the physical memory, and no more than half of what is free
// when extraction starts. While its entries are written the block's bytes
// pass through the file system cache once more, so a block of a quarter
// leaves half of the machine to everything else; and a block larger than
// half of the free memory would push other pages out to the paging file,
// which writes more than the temporary file it saves. Above the budget the
// block lives in a temporary file in the output folder, which the system
// can write out and read back as it needs the memory.
size_t BlockBudget() {
  if (g_memory_for_testing)
    return g_memory_for_testing->budget();
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof(status);
  if (!::GlobalMemoryStatusEx(&status)) {
    // Without the figures, only the blocks of a non-solid package (one per
    // file, a few megabytes) stay in memory.
    return kMaxBlockSize / 64;
  }
  const uint64_t budget =
      std::min(status.ullTotalPhys / 4, status.ullAvailPhys / 2);
  return static_cast<size_t>(
      std::min<uint64_t>(budget, std::numeric_limits<size_t>::max()));
}

// The main allocator of extraction, which the library calls with this
// object's address (the callbacks come first). Blocks within the budget
// come from the heap; larger ones live in memory backed by a temporary file
// (base::MappedFileAllocator), which is made only when the first of them is
// asked for, so that an archive whose blocks fit makes no file at all. The
// mapped-file allocator holds one such block at a time and serves the
// others, or all of them when its file or mapping cannot be made, from the
// heap.
class BlockAllocator {
 public:
  explicit BlockAllocator(const base::FilePath& folder)
      : vt_{&Alloc, &Free},
        folder_(g_memory_for_testing &&
                        !g_memory_for_testing->temporary_folder().empty()
                    ? g_memory_for_testing->temporary_folder()
                    : folder),
        budget_(BlockBudget()) {}

  ISzAllocPtr get() const { return &vt_; }

 private:
  static BlockAllocator* From(ISzAllocPtr vt) {
    return reinterpret_cast<BlockAllocator*>(const_cast<ISzAlloc*>(vt));
  }

  static void* Alloc(ISzAllocPtr vt, size_t size) {
    BlockAllocator* self = From(vt);
    if (size <= self->budget_ || size > kMaxBlockSize)
      return BoundedHeapAlloc(vt, size);
    if (!self->mapped_)
      self->mapped_ =
          std::make_unique<base::MappedFileAllocator>(self->folder_);
    return self->mapped_->Alloc(size);
  }

  static void Free(ISzAllocPtr vt, void* address) {
    BlockAllocator* self = From(vt);
    // The mapped-file allocator tells its view from heap blocks, which it
    // releases as the heap does.
    if (self->mapped_)
      self->mapped_->Free(address);
    else
      BoundedHeapFree(vt, address);
  }

  // Must stay the first member (see above).
  const ISzAlloc vt_;
  const base::FilePath folder_;
  const size_t budget_;
  std::unique_ptr<base::MappedFileAllocator> mapped_;

  DISALLOW_COPY_AND_ASSIGN(BlockAllocator);
};

// Windows opens these names as devices in any folder, with or without an
// extension ("nul.txt"), and with trailing spaces.
bool IsDeviceName(const std::wstring& component) {
  size_t stem_length = std::min(component.find(L'.'), component.size());
  while (stem_length && component[stem_length - 1] == L' ')
    --stem_length;
  // Every device name has 3, 4, 6 or 7 characters: most names are known
  // not to be devices here, without comparing them.
  if (stem_length < 3 || stem_length > 7 || stem_length == 5)
    return false;
  const std::wstring stem = component.substr(0, stem_length);
  static const wchar_t* const kDevices[] = {L"CON", L"PRN",    L"AUX",
                                            L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* device : kDevices) {
    if (base::FilePath::CompareEqualIgnoreCase(stem, device))
      return true;
  }
  // COM1 to COM9 and LPT1 to LPT9, also with the superscript digits that
  // Windows takes for 1, 2 and 3.
  if (stem.size() != 4)
    return false;
  const std::wstring prefix = stem.substr(0, 3);
  if (!base::FilePath::CompareEqualIgnoreCase(prefix, L"COM") &&
      !base::FilePath::CompareEqualIgnoreCase(prefix, L"LPT")) {
    return false;
  }
  const wchar_t digit = stem[3];
  return (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' ||
         digit == L'\u00B2' || digit == L'\u00B3';
}

// The longest path the system takes; a longer name is not a package's.
const size_t kMaxNameLength = 32767;

// Whether an entry's name stays inside the output folder: relative (no
// leading separator, so neither "\name" nor "\\server\share"), without a
// drive or stream (no ":" anywhere), without a ".." component (with either
// separator, also padded the way Windows trims names) and without a device
// name.
bool IsNameInsideFolder(const std::wstring& name) {
  if (name.empty() || name.size() > kMaxNameLength ||
      base::FilePath::IsSeparator(name[0]) ||
      name.find(L':') != std::wstring::npos) {
    return false;
  }
  // Component by component, in one pass over the name.
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !base::FilePath::IsSeparator(name[end]))
      ++end;
    const std::wstring component = name.substr(start, end - start);
    // Only a component holding ".." can name the parent.
    if ((component.find(base::FilePath::kParentDirectory) !=
             std::wstring::npos &&
         base::FilePath(component).ReferencesParent()) ||
        IsDeviceName(component)) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

// The entry's name; empty when the archive gives it no length.
std::wstring GetEntryName(const CSzArEx& db, UInt32 index) {
  const size_t length = SzArEx_GetFileNameUtf16(&db, index, nullptr);
  if (length == 0)
    return std::wstring();
  std::wstring name(length, L'\0');
  static_assert(sizeof(wchar_t) == sizeof(UInt16), "names are UTF-16");
  SzArEx_GetFileNameUtf16(&db, index, reinterpret_cast<UInt16*>(&name[0]));
  name.pop_back();
  return name;
}

// Before anything is unpacked: refuses an archive with a block beyond
// kMaxBlockSize or with an entry name that would leave the output folder,
// so that a hostile archive is refused whole. |names| receives every
// entry's name, empty for an entry without one.
bool CheckArchive(const CSzArEx& db, std::vector<std::wstring>* names) {
  for (UInt32 folder = 0; folder < db.db.NumFolders; ++folder) {
    const UInt64 size = SzAr_GetFolderUnpackSize(&db.db, folder);
    if (size > kMaxBlockSize) {
      LOG(ERROR) << L"Archive block " << folder << L" unpacks to " << size
                 << L" bytes, more than a package can hold";
      return false;
    }
  }
  names->resize(db.NumFiles);
  for (UInt32 i = 0; i < db.NumFiles; ++i) {
    // A name without a length is reported when its entry comes.
    if (SzArEx_GetFileNameUtf16(&db, i, nullptr) == 0)
      continue;
    std::wstring& name = (*names)[i];
    name = GetEntryName(db, i);
    if (!IsNameInsideFolder(name)) {
      LOG(ERROR) << L"Archive entry " << i
                 << L" has a name outside the output folder: " << name;
      return false;
    }
  }
  return true;
}

// What one extraction holds from the library, released in the right order
// on every way out.
class ArchiveReader {
 public:
  explicit ArchiveReader(LzmaFileStream* stream)
      : look_buffer_(kLookBufferSize) {
    bridge_.vt.Read = &BridgeRead;
    bridge_.vt.Seek = &BridgeSeek;
    bridge_.stream = stream;
    LookToRead2_CreateVTable(&look_, /*lookahead=*/False);
    look_.realStream = &bridge_.vt;
    look_.buf = look_buffer_.data();
    look_.bufSize = look_buffer_.size();
    LookToRead2_INIT(&look_);
    SzArEx_Init(&db_);
  }

  ~ArchiveReader() {
    // The block goes back to the allocator it came from, before that goes.
    if (block_)
      ISzAlloc_Free(allocator_->get(), block_);
    SzArEx_Free(&db_, &kBoundedHeap);
  }

  SRes Open() {
    return SzArEx_Open(&db_, &look_.vt, &kBoundedHeap, &kBoundedHeap);
  }

  const CSzArEx& db() const { return db_; }

  // From now on unpacked blocks above the budget live in memory backed by
  // a temporary file in |folder| (see BlockAllocator).
  void UseBlockAllocator(const base::FilePath& folder) {
    allocator_ = std::make_unique<BlockAllocator>(folder);
  }

  // Decodes the block of entry |index| unless it is the one held already;
  // |*data| and |*size| receive the entry's bytes.
  SRes ExtractEntry(UInt32 index, const Byte** data, size_t* size) {
    *data = nullptr;
    *size = 0;
    // An entry without data has no block; the library would drop the block
    // held for the entries around it, to decode it again for the next one.
    if (db_.FileToFolder[index] == static_cast<UInt32>(-1))
      return SZ_OK;
    size_t offset = 0;
    const SRes result = SzArEx_Extract(&db_, &look_.vt, index, &block_index_,
                                       &block_, &block_size_, &offset, size,
                                       allocator_->get(), &kBoundedHeap);
    if (result == SZ_OK)
      *data = block_ + offset;
    return result;
  }

 private:
  SeekInStreamBridge bridge_;
  std::vector<Byte> look_buffer_;
  CLookToRead2 look_;
  CSzArEx db_;
  std::unique_ptr<BlockAllocator> allocator_;
  // The library's block cache, kept from entry to entry.
  UInt32 block_index_ = static_cast<UInt32>(-1);
  Byte* block_ = nullptr;
  size_t block_size_ = 0;

  DISALLOW_COPY_AND_ASSIGN(ArchiveReader);
};

// Writes one file entry; 0 or the system error code, logged.
DWORD WriteEntry(const base::FilePath& path,
                 const Byte* data,
                 size_t size,
                 const FILETIME* last_write_time) {
  base::win::ScopedHandle file(
      ::CreateFileW(path.value().c_str(), GENERIC_WRITE, 0, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) {
    const DWORD error = ::GetLastError();
    LOG(ERROR) << L"Error returned by CreateFile: " << error;
    return error;
  }
  // A block is at most kMaxBlockSize, so one entry fits one call.
  if (size) {
    DWORD written = 0;
    if (!::WriteFile(file.Get(), data, static_cast<DWORD>(size), &written,
                     nullptr) ||
        written != size) {
      DWORD error = ::GetLastError();
      // A short write without an error: the disk is full.
      if (error == ERROR_SUCCESS)
        error = ERROR_HANDLE_DISK_FULL;
      LOG(ERROR) << L"Error returned by WriteFile: " << error;
      return error;
    }
  }
  if (last_write_time &&
      !::SetFileTime(file.Get(), nullptr, nullptr, last_write_time)) {
    const DWORD error = ::GetLastError();
    LOG(ERROR) << L"Error returned by SetFileTime: " << error;
    return error;
  }
  if (!::CloseHandle(file.Take())) {
    const DWORD error = ::GetLastError();
    LOG(ERROR) << L"Error returned by CloseHandle: " << error;
    return error;
  }
  return ERROR_SUCCESS;
}

}  // namespace

ScopedExtractionMemoryForTesting::ScopedExtractionMemoryForTesting(
    size_t budget,
    const base::FilePath& temporary_folder)
    : budget_(budget),
      temporary_folder_(temporary_folder),
      previous_(g_memory_for_testing) {
  g_memory_for_testing = this;
}

ScopedExtractionMemoryForTesting::~ScopedExtractionMemoryForTesting() {
  g_memory_for_testing = previous_;
}

LzmaFileStream::LzmaFileStream() {}

LzmaFileStream::~LzmaFileStream() {
  Close();
}

DWORD LzmaFileStream::Open(const base::FilePath& path) {
  Close();
  file_ = ::CreateFileW(path.value().c_str(), GENERIC_READ, FILE_SHARE_READ,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file_ == INVALID_HANDLE_VALUE)
    return ::GetLastError();
  return ERROR_SUCCESS;
}

void LzmaFileStream::Close() {
  if (file_ != INVALID_HANDLE_VALUE)
    ::CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

int LzmaFileStream::Read(void* buffer, size_t* size) {
  // One call reads at most 4 GiB - 1 bytes; the library asks again for the
  // rest, as its stream contract allows a shorter read.
  const DWORD wanted = *size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(*size);
  DWORD done = 0;
  while (done < wanted) {
    DWORD read = 0;
    if (!::ReadFile(file_, static_cast<Byte*>(buffer) + done, wanted - done,
                    &read, nullptr)) {
      *size = done;
      return SZ_ERROR_READ;
    }
    // The end of the file: a successful read with fewer bytes, which the
    // library takes as the end of the stream.
    if (read == 0)
      break;
    done += read;
  }
  *size = done;
  return SZ_OK;
}

int LzmaFileStream::Seek(int64_t* position, int origin) {
  DWORD method;
  switch (origin) {
    case 0:
      method = FILE_BEGIN;
      break;
    case 1:
      method = FILE_CURRENT;
      break;
    case 2:
      method = FILE_END;
      break;
    default:
      return SZ_ERROR_PARAM;
  }
  LONG high = static_cast<LONG>(*position >> 32);
  // The low part may be INVALID_SET_FILE_POINTER on success: only the last
  // error tells, so it must not be left over from an earlier call.
  ::SetLastError(ERROR_SUCCESS);
  const DWORD low = ::SetFilePointer(
      file_, static_cast<LONG>(*position & 0xFFFFFFFF), &high, method);
  if (low == INVALID_SET_FILE_POINTER && ::GetLastError() != ERROR_SUCCESS)
    return SZ_ERROR_FAIL;
  *position = (static_cast<int64_t>(high) << 32) | low;
  return SZ_OK;
}

LzmaExtractor::LzmaExtractor(PackageFetcherDelegate* delegate)
    : delegate_(delegate) {}

LzmaExtractor::~LzmaExtractor() {}

bool LzmaExtractor::CreateFolder(const base::FilePath& folder) {
  if (created_folders_.count(folder.value()))
    return true;
  if (!base::CreateDirectory(folder))
    return false;
  created_folders_.insert(folder.value());
  return true;
}

DWORD Extract(LzmaExtractor* context,
              const base::FilePath& output_folder,
              base::FilePath* last_path) {
  if (!context->stream()->is_open())
    return kExtractArchiveError;

  ArchiveReader reader(context->stream());
  CrcGenerateTable();
  const SRes open_result = reader.Open();
  if (open_result != SZ_OK) {
    LOG(ERROR) << L"Error returned by SzArchiveOpen: " << open_result;
    return kExtractArchiveError;
  }
  const CSzArEx& db = reader.db();
  std::vector<std::wstring> names;
  if (!CheckArchive(db, &names))
    return kExtractArchiveError;

  // The entries and a temporary file for a block above the budget go into
  // the output folder; without it every block comes from the heap, and the
  // first file shows the error.
  if (!context->CreateFolder(output_folder))
    PLOG(WARNING) << L"Couldn't create " << output_folder.value();
  reader.UseBlockAllocator(output_folder);

  PackageFetcherDelegate* delegate = context->delegate();
  if (delegate)
    delegate->SetTotalProgress(db.NumFiles);

  // Every entry's path is this followed by its name, as Append() joins them;
  // the names are checked to be relative above.
  std::wstring path_text = output_folder.Append(L"x").value();
  path_text.pop_back();
  const size_t folder_length = path_text.size();

  for (UInt32 i = 0; i < db.NumFiles; ++i) {
    if (delegate)
      delegate->SetCurrentProgress(i);

    const Byte* data = nullptr;
    size_t size = 0;
    const SRes result = reader.ExtractEntry(i, &data, &size);
    if (result != SZ_OK) {
      LOG(ERROR) << L"Error returned by SzExtract: " << result;
      return kExtractArchiveError;
    }

    const std::wstring& name = names[i];
    if (name.empty()) {
      LOG(ERROR) << L"Couldn't get file name";
      return kExtractArchiveError;
    }
    path_text.resize(folder_length);
    path_text.append(name);
    for (size_t c = folder_length; c < path_text.size(); ++c) {
      if (base::FilePath::IsSeparator(path_text[c]))
        path_text[c] = base::FilePath::kSeparators[0];
    }
    const base::FilePath path(path_text);
    if (last_path)
      *last_path = path;

    if (SzArEx_IsDir(&db, i)) {
      if (!context->CreateFolder(path)) {
        DWORD error = ::GetLastError();
        if (error == ERROR_SUCCESS)
          error = ERROR_CANNOT_MAKE;
        LOG(ERROR) << L"Error returned by CreateDirectory: " << error;
        return error;
      }
      continue;
    }

    // A parent that cannot be made shows in CreateFile's error.
    if (!context->CreateFolder(path.DirName()))
      PLOG(WARNING) << L"Couldn't create " << path.DirName().value();
    FILETIME last_write_time;
    const bool has_time = SzBitWithVals_Check(&db.MTime, i);
    if (has_time) {
      last_write_time.dwLowDateTime = db.MTime.Vals[i].Low;
      last_write_time.dwHighDateTime = db.MTime.Vals[i].High;
    }
    const DWORD error =
        WriteEntry(path, data, size, has_time ? &last_write_time : nullptr);
    if (error != ERROR_SUCCESS)
      return error;
  }
  return ERROR_SUCCESS;
}

}  // namespace installer
