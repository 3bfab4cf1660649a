#include "desktop/windows/crash_reporter/module_info_impl.h"

#include <psapi.h>
#include <string.h>

#include "base/logging.h"
#include "base/win/scoped_handle.h"

namespace crash_reporter {

namespace {

// RT_VERSION, and the name every version resource is stored under.
const WORD kVersionResourceType = 16;
const WORD kVersionResourceName = 1;

// A resource tree is three levels deep (type, name, language); a deeper
// chain only comes from a damaged or hostile file whose entries loop.
const int kMaxResourceDepth = 8;

// A read-only view of a module file. Every read checks that the bytes asked
// for lie inside the file, so a file that was truncated or damaged on disk
// (or replaced while the process ran) cannot fault the reporter.
class FileImage {
 public:
  FileImage(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The |count| objects of T at |offset|, or null when they do not fit.
  template <typename T>
  const T* At(uint64_t offset, size_t count = 1) const {
    return static_cast<const T*>(Bytes(offset, uint64_t{sizeof(T)} * count));
  }

  // The |length| bytes at |offset|, or null when they do not fit.
  const void* Bytes(uint64_t offset, uint64_t length) const {
    if (offset > size_ || length > size_ - offset)
      return nullptr;
    return data_ + offset;
  }

  // How many bytes follow |offset| inside the file.
  uint64_t Remaining(uint64_t offset) const {
    return offset > size_ ? 0 : size_ - offset;
  }

 private:
  const uint8_t* const data_;
  const size_t size_;
};

// The headers of a PE file that ReadInfo needs, read with bounds checked.
struct PeLayout {
  const IMAGE_FILE_HEADER* file_header = nullptr;
  uint32_t base_of_code = 0;
  uint32_t size_of_code = 0;
  // Null when the optional header does not list that directory.
  const IMAGE_DATA_DIRECTORY* export_directory = nullptr;
  const IMAGE_DATA_DIRECTORY* resource_directory = nullptr;
  const IMAGE_SECTION_HEADER* sections = nullptr;
  WORD section_count = 0;
};

template <typename OptionalHeader>
void ReadDirectories(const OptionalHeader& optional, PeLayout* layout) {
  layout->base_of_code = optional.BaseOfCode;
  layout->size_of_code = optional.SizeOfCode;
  if (optional.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_EXPORT) {
    layout->export_directory =
        &optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  }
  if (optional.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_RESOURCE) {
    layout->resource_directory =
        &optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
  }
}

bool ReadPeLayout(const FileImage& image, PeLayout* layout) {
  const WORD* dos_signature = image.At<WORD>(0);
  const LONG* pe_offset = image.At<LONG>(offsetof(IMAGE_DOS_HEADER, e_lfanew));
  if (!dos_signature || *dos_signature != IMAGE_DOS_SIGNATURE || !pe_offset ||
      *pe_offset < 0) {
    return false;
  }
  const uint64_t pe = static_cast<uint64_t>(*pe_offset);
  const DWORD* pe_signature = image.At<DWORD>(pe);
  if (!pe_signature || *pe_signature != IMAGE_NT_SIGNATURE)
    return false;
  const uint64_t file_header_offset = pe + sizeof(DWORD);
  layout->file_header = image.At<IMAGE_FILE_HEADER>(file_header_offset);
  if (!layout->file_header)
    return false;
  const uint64_t optional_offset =
      file_header_offset + sizeof(IMAGE_FILE_HEADER);
  const uint16_t optional_size = layout->file_header->SizeOfOptionalHeader;
  const WORD* magic = image.At<WORD>(optional_offset);
  if (!magic)
    return false;
  // Only the part of the optional header that its stated size covers is
  // read, so a short header cannot lend fields from the sections after it.
  if (*magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC &&
      optional_size >= sizeof(IMAGE_OPTIONAL_HEADER32)) {
    const auto* optional = image.At<IMAGE_OPTIONAL_HEADER32>(optional_offset);
    if (!optional)
      return false;
    ReadDirectories(*optional, layout);
  } else if (*magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC &&
             optional_size >= sizeof(IMAGE_OPTIONAL_HEADER64)) {
    const auto* optional = image.At<IMAGE_OPTIONAL_HEADER64>(optional_offset);
    if (!optional)
      return false;
    ReadDirectories(*optional, layout);
  } else {
    return false;
  }
  // A section table that runs past the file is cut to the entries inside.
  const uint64_t sections_offset = optional_offset + optional_size;
  const uint64_t whole_entries =
      image.Remaining(sections_offset) / sizeof(IMAGE_SECTION_HEADER);
  layout->section_count =
      static_cast<WORD>(whole_entries < layout->file_header->NumberOfSections
                            ? whole_entries
                            : layout->file_header->NumberOfSections);
  layout->sections =
      image.At<IMAGE_SECTION_HEADER>(sections_offset, layout->section_count);
  if (!layout->sections)
    layout->section_count = 0;
  return true;
}

// The file position of |rva|, through the section that holds it; false when
// no section does.
bool RvaToFileOffset(const PeLayout& layout, uint32_t rva, uint64_t* offset) {
  for (WORD i = 0; i < layout.section_count; ++i) {
    const IMAGE_SECTION_HEADER& section = layout.sections[i];
    if (section.VirtualAddress <= rva &&
        rva - section.VirtualAddress < section.SizeOfRawData) {
      *offset =
          uint64_t{section.PointerToRawData} + (rva - section.VirtualAddress);
      return true;
    }
  }
  return false;
}

// Copies the ASCII text at |offset| (at most |limit| - 1 characters, up to
// the file's end) into |out|.
void CopyFileText(const FileImage& image,
                  uint64_t offset,
                  size_t limit,
                  char* out) {
  size_t length = 0;
  for (const char* c; length + 1 < limit &&
                      (c = image.At<char>(offset + length)) != nullptr && *c;
       ++length) {
    out[length] = *c;
  }
  out[length] = '\0';
}

// The entry of |directory| (at |directory_offset|, a file position) with
// the numeric id |id|, or its first entry when |id| is negative.
const IMAGE_RESOURCE_DIRECTORY_ENTRY*
FindResourceEntry(const FileImage& image, uint64_t directory_offset, int id) {
  const auto* directory = image.At<IMAGE_RESOURCE_DIRECTORY>(directory_offset);
  if (!directory)
    return nullptr;
  const size_t named = directory->NumberOfNamedEntries;
  const size_t total = named + directory->NumberOfIdEntries;
  const auto* entries = image.At<IMAGE_RESOURCE_DIRECTORY_ENTRY>(
      directory_offset + sizeof(IMAGE_RESOURCE_DIRECTORY), total);
  if (!entries || total == 0)
    return nullptr;
  if (id < 0)
    return &entries[0];
  // The id entries follow the named ones.
  for (size_t i = named; i < total; ++i) {
    if (!entries[i].NameIsString && entries[i].Id == id)
      return &entries[i];
  }
  return nullptr;
}

}  // namespace

bool FindVersionString(const uint8_t* data,
                       size_t size,
                       const char* key,
                       size_t limit,
                       char* out) {
  if (limit == 0)
    return false;
  // Reads the character at |*position| and steps past it and the zero byte
  // that follows it in UTF-16.
  auto next = [data, size](size_t* position) {
    const uint8_t c = data[(*position)++];
    if (*position < size && data[*position] == 0)
      ++*position;
    return c;
  };
  for (size_t start = 0; start < size;) {
    size_t position = start;
    const char* k = key;
    bool matched = true;
    // Clearing bit 5 folds lower-case letters onto the upper-case key and
    // turns a space into NUL, so the key's end matches either.
    for (;;) {
      if (position >= size || static_cast<uint8_t>(next(&position) & ~0x20) !=
                                  static_cast<uint8_t>(*k)) {
        matched = false;
        break;
      }
      if (*k++ == '\0')
        break;
    }
    if (matched) {
      while (position < size && data[position] == 0)
        ++position;
      size_t length = 0;
      while (position < size && length + 1 < limit) {
        const uint8_t c = next(&position);
        if (c == 0)
          break;
        out[length++] = static_cast<char>(c);
      }
      out[length] = '\0';
      return length > 0;
    }
    next(&start);
  }
  return false;
}

ModuleInfoImpl::ModuleInfoImpl() {
  name_[0] = '\0';
  version_[0] = '\0';
}

ModuleInfoImpl::~ModuleInfoImpl() = default;

void ModuleInfoImpl::MapFile(const wchar_t* name,
                             HANDLE file,
                             uint64_t base,
                             uint32_t size) {
  base_ = base;
  size_ = size;
  if (name) {
    // Module names are ASCII in practice; the report is narrow text.
    size_t length = 0;
    for (; length + 1 < sizeof(name_) && name[length]; ++length)
      name_[length] = static_cast<char>(name[length] & 0xFF);
    name_[length] = '\0';
  }
  if (file == nullptr || file == INVALID_HANDLE_VALUE)
    return;
  LARGE_INTEGER file_size = {};
  if (!::GetFileSizeEx(file, &file_size)) {
    PLOG(ERROR) << "GetFileSizeEx failed for " << NameForLog();
    return;
  }
  base::win::ScopedHandle mapping(
      ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping.IsValid()) {
    PLOG(ERROR) << "CreateFileMappingFailed for " << NameForLog();
    return;
  }
  const void* view = ::MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0);
  if (!view) {
    PLOG(ERROR) << "MapViewOfFile failed for " << NameForLog();
    return;
  }
  ReadInfo(static_cast<const uint8_t*>(view),
           static_cast<size_t>(file_size.QuadPart));
  ::UnmapViewOfFile(view);
}

void ModuleInfoImpl::ReadInfo(const uint8_t* view, size_t view_size) {
  const FileImage image(view, view_size);
  PeLayout layout;
  if (!ReadPeLayout(image, &layout)) {
    LOG(ERROR) << "GetNtHeaders failed for " << NameForLog();
    return;
  }
  code_end_ = base_ + layout.base_of_code + layout.size_of_code;
  timestamp_ = layout.file_header->TimeDateStamp;

  uint64_t offset = 0;
  if (!name_[0]) {
    const IMAGE_EXPORT_DIRECTORY* exports = nullptr;
    if (layout.export_directory && layout.export_directory->Size &&
        RvaToFileOffset(layout, layout.export_directory->VirtualAddress,
                        &offset)) {
      exports = image.At<IMAGE_EXPORT_DIRECTORY>(offset);
    }
    if (exports && RvaToFileOffset(layout, exports->Name, &offset))
      CopyFileText(image, offset, sizeof(name_), name_);
    else
      LOG(INFO) << "Could not find exports directory";
  }

  uint64_t resources = 0;
  if (!layout.resource_directory || !layout.resource_directory->Size ||
      !RvaToFileOffset(layout, layout.resource_directory->VirtualAddress,
                       &resources)) {
    LOG(ERROR) << "Could not find resources directory in " << NameForLog();
  } else {
    // Type RT_VERSION, name 1, then any language, through as many
    // subdirectories as the file has.
    const IMAGE_RESOURCE_DIRECTORY_ENTRY* entry =
        FindResourceEntry(image, resources, kVersionResourceType);
    if (entry && entry->DataIsDirectory) {
      entry = FindResourceEntry(image, resources + entry->OffsetToDirectory,
                                kVersionResourceName);
    } else {
      entry = nullptr;
    }
    for (int depth = 0; entry && entry->DataIsDirectory; ++depth) {
      entry = depth < kMaxResourceDepth
                  ? FindResourceEntry(image,
                                      resources + entry->OffsetToDirectory, -1)
                  : nullptr;
    }
    const IMAGE_RESOURCE_DATA_ENTRY* data =
        entry ? image.At<IMAGE_RESOURCE_DATA_ENTRY>(resources +
                                                    entry->OffsetToData)
              : nullptr;
    const void* version_data = nullptr;
    if (!entry) {
      LOG(ERROR) << "Could not find version resource in " << NameForLog();
    } else if (!data || !RvaToFileOffset(layout, data->OffsetToData, &offset) ||
               !(version_data = image.Bytes(offset, data->Size))) {
      LOG(ERROR) << "Could not find version info in " << NameForLog();
    } else {
      const auto* bytes = static_cast<const uint8_t*>(version_data);
      if (!name_[0]) {
        (void)FindVersionString(bytes, data->Size, "ORIGINALFILENAME",
                                sizeof(name_), name_);
      }
      if (!FindVersionString(bytes, data->Size, "FILEVERSION", sizeof(version_),
                             version_)) {
        version_[0] = '\0';
      }
    }
  }

  if (!name_[0]) {
    char mapped[MAX_PATH];
    DWORD length = ::GetMappedFileNameA(
        ::GetCurrentProcess(), const_cast<uint8_t*>(view), mapped, MAX_PATH);
    if (!length) {
      PLOG(ERROR) << "GetMappedFileNameA failed";
    } else {
      mapped[length < MAX_PATH ? length : MAX_PATH - 1] = '\0';
      const char* slash = strrchr(mapped, '\\');
      CopyFileText(
          FileImage(reinterpret_cast<const uint8_t*>(mapped), MAX_PATH),
          slash ? slash - mapped + 1 : 0, sizeof(name_), name_);
    }
  }
}

const char* ModuleInfoImpl::NameForLog() const {
  return name_[0] ? name_ : "<unknown>";
}

const char* ModuleInfoImpl::GetName() const {
  return name_;
}

uint64_t ModuleInfoImpl::GetBaseAddress() const {
  return base_;
}

uint32_t ModuleInfoImpl::GetSize() const {
  return size_;
}

uint64_t ModuleInfoImpl::GetCodeStart() const {
  return base_;
}

uint64_t ModuleInfoImpl::GetCodeSize() const {
  // Without readable headers the code end is unknown.
  return code_end_ > base_ ? code_end_ - base_ : 0;
}

const char* ModuleInfoImpl::GetVersion() const {
  return version_;
}

uint32_t ModuleInfoImpl::GetTimestamp() const {
  return timestamp_;
}

}  // namespace crash_reporter
