// Times Extract on the same archives against two baselines, interleaved in
// one run: each round unpacks every archive once with each of the three
// (the order turns from round to round), each into a fresh folder.
// - The bare decoder, in this process: the same LZMA SDK calls with the same
//   block cache writing the same files the same way (CreateFileW with
//   Extract's flags, one WriteFile, SetFileTime, CloseHandle), and nothing
//   else. Extract / this is what Extract's own work costs.
// - The LZMA SDK's own 7z extraction example, as a child process ("x",
//   output to a file); its start-up alone (no arguments) is timed too, so
//   that the ratio can be given with and without it.
//
//   lzma_extractor_benchmark EXAMPLE_EXE [--rounds=N] ARCHIVE...

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "7z.h"
#include "7zCrc.h"
#include "7zTypes.h"
#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/test/benchmark_child.h"
#include "base/time/time.h"
#include "desktop/windows/installer/package_fetcher/lzma_extractor.h"

namespace {

// Milliseconds from the monotonic clock.
double NowMs() {
  return (base::TimeTicks::Now() - base::TimeTicks()).InMillisecondsF();
}

double RunExtract(const base::FilePath& archive, const base::FilePath& folder) {
  const double start = NowMs();
  installer::LzmaExtractor extractor(nullptr);
  if (extractor.stream()->Open(archive) != 0)
    return -1;
  const DWORD result = installer::Extract(&extractor, folder, nullptr);
  const double took = NowMs() - start;
  if (result != 0) {
    fprintf(stderr, "Extract failed: %lu\n", result);
    return -1;
  }
  return took;
}

// The archive as the SDK's seekable stream, over a plain handle.
struct BareStream {
  ISeekInStream vt;
  HANDLE file;
};

SRes BareRead(ISeekInStreamPtr vt, void* buffer, size_t* size) {
  const BareStream* stream = reinterpret_cast<const BareStream*>(vt);
  DWORD read = 0;
  const BOOL ok = ::ReadFile(stream->file, buffer, static_cast<DWORD>(*size),
                             &read, nullptr);
  *size = read;
  return ok ? SZ_OK : SZ_ERROR_READ;
}

SRes BareSeek(ISeekInStreamPtr vt, Int64* position, ESzSeek origin) {
  const BareStream* stream = reinterpret_cast<const BareStream*>(vt);
  LARGE_INTEGER distance, moved;
  distance.QuadPart = *position;
  if (!::SetFilePointerEx(stream->file, distance, &moved,
                          static_cast<DWORD>(origin))) {
    return SZ_ERROR_READ;
  }
  *position = moved.QuadPart;
  return SZ_OK;
}

void* BareAlloc(ISzAllocPtr, size_t size) {
  return size ? malloc(size) : nullptr;
}

void BareFree(ISzAllocPtr, void* address) {
  free(address);
}

const ISzAlloc kBareHeap = {&BareAlloc, &BareFree};

// Creates the folders of |path| up to its last separator.
void CreateParents(const std::wstring& path, size_t folder_length) {
  for (size_t at = path.find(L'\\', folder_length + 1);
       at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
    ::CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
}

// The least an in-process extraction can do: the SDK's reader and decoder
// (the same look-to-read buffer and block cache as Extract) and the file
// writes. Returns milliseconds, or a negative number on failure.
double RunBareDecoder(const base::FilePath& archive,
                      const base::FilePath& folder) {
  const double start = NowMs();
  BareStream stream;
  stream.vt.Read = &BareRead;
  stream.vt.Seek = &BareSeek;
  stream.file =
      ::CreateFileW(archive.value().c_str(), GENERIC_READ, FILE_SHARE_READ,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (stream.file == INVALID_HANDLE_VALUE)
    return -1;
  std::vector<Byte> look_buffer(1 << 18);
  CLookToRead2 look;
  LookToRead2_CreateVTable(&look, False);
  look.realStream = &stream.vt;
  look.buf = look_buffer.data();
  look.bufSize = look_buffer.size();
  LookToRead2_INIT(&look);
  CrcGenerateTable();
  CSzArEx db;
  SzArEx_Init(&db);
  SRes result = SzArEx_Open(&db, &look.vt, &kBareHeap, &kBareHeap);

  UInt32 block_index = static_cast<UInt32>(-1);
  Byte* block = nullptr;
  size_t block_size = 0;
  std::wstring path = folder.value() + L"\\";
  const size_t folder_length = path.size();
  std::vector<UInt16> name;
  for (UInt32 i = 0; result == SZ_OK && i < db.NumFiles; ++i) {
    const size_t length = SzArEx_GetFileNameUtf16(&db, i, nullptr);
    name.resize(length);
    SzArEx_GetFileNameUtf16(&db, i, name.data());
    path.resize(folder_length);
    for (size_t c = 0; c + 1 < length; ++c)
      path.push_back(name[c] == L'/' ? L'\\' : static_cast<wchar_t>(name[c]));
    if (SzArEx_IsDir(&db, i)) {
      if (!::CreateDirectoryW(path.c_str(), nullptr)) {
        CreateParents(path, folder_length);
        ::CreateDirectoryW(path.c_str(), nullptr);
      }
      continue;
    }
    size_t offset = 0, size = 0;
    // As Extract: an entry without data keeps the block of its neighbours.
    if (db.FileToFolder[i] != static_cast<UInt32>(-1)) {
      result =
          SzArEx_Extract(&db, &look.vt, i, &block_index, &block, &block_size,
                         &offset, &size, &kBareHeap, &kBareHeap);
      if (result != SZ_OK)
        break;
    }
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      CreateParents(path, folder_length);
      file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
      result = SZ_ERROR_WRITE;
      break;
    }
    DWORD written = 0;
    if (size && (!::WriteFile(file, block + offset, static_cast<DWORD>(size),
                              &written, nullptr) ||
                 written != size)) {
      result = SZ_ERROR_WRITE;
    }
    if (SzBitWithVals_Check(&db.MTime, i)) {
      FILETIME time;
      time.dwLowDateTime = db.MTime.Vals[i].Low;
      time.dwHighDateTime = db.MTime.Vals[i].High;
      ::SetFileTime(file, nullptr, nullptr, &time);
    }
    ::CloseHandle(file);
  }
  kBareHeap.Free(&kBareHeap, block);
  SzArEx_Free(&db, &kBareHeap);
  ::CloseHandle(stream.file);
  const double took = NowMs() - start;
  if (result != SZ_OK) {
    fprintf(stderr, "bare decoder failed: %d\n", result);
    return -1;
  }
  return took;
}

}  // namespace

int main() {
  const base::CommandLine command_line =
      base::CommandLine::FromString(::GetCommandLineW());
  const std::vector<std::wstring> args = command_line.GetArgs();
  if (args.size() < 2) {
    fprintf(stderr,
            "usage: lzma_extractor_benchmark EXAMPLE_EXE [--rounds=N] "
            "ARCHIVE...\n");
    return 2;
  }
  const std::wstring example = args[0];
  int rounds = 5;
  if (command_line.HasSwitch("rounds")) {
    rounds =
        std::max(3, _wtoi(command_line.GetSwitchValueNative("rounds").c_str()));
  }
  std::vector<base::FilePath> archives;
  for (size_t i = 1; i < args.size(); ++i)
    archives.push_back(base::FilePath(args[i]));

  base::FilePath temp;
  if (!base::CreateNewTempDirectory(L"lzma_bench", &temp))
    return 1;
  const base::FilePath ours_folder = temp.Append(L"ours");
  const base::FilePath bare_folder = temp.Append(L"bare");
  const base::FilePath example_folder = temp.Append(L"example");
  const base::FilePath example_output = temp.Append(L"example_output.txt");

  int failures = 0;
  for (const base::FilePath& archive : archives) {
    const std::wstring command =
        L"\"" + example + L"\" x \"" + archive.value() + L"\"";
    std::vector<double> ours, bare, theirs, start_up, ratios_bare, ratios,
        ratios_net;
    for (int round = 0; round < rounds; ++round) {
      // 0: Extract, 1: the bare decoder, 2: the SDK example; each round
      // starts one further along.
      double ms[3] = {-1, -1, -1};
      for (int turn = 0; turn < 3; ++turn) {
        const int who = (round + turn) % 3;
        const base::FilePath& folder = who == 0   ? ours_folder
                                       : who == 1 ? bare_folder
                                                  : example_folder;
        if (!base::DeleteFile(folder, /*recursive=*/true) ||
            !base::CreateDirectory(folder)) {
          fprintf(stderr, "cannot prepare %ls\n", folder.value().c_str());
          return 1;
        }
        if (who == 0)
          ms[0] = RunExtract(archive, folder);
        else if (who == 1)
          ms[1] = RunBareDecoder(archive, folder);
        else
          ms[2] = base::TimeChildProcess(command, folder, example_output);
      }
      const double start_up_ms =
          base::TimeChildProcess(L"\"" + example + L"\"", temp, example_output);
      if (ms[0] < 0 || ms[1] < 0 || ms[2] < 0 || start_up_ms < 0) {
        ++failures;
        break;
      }
      ours.push_back(ms[0]);
      bare.push_back(ms[1]);
      theirs.push_back(ms[2]);
      start_up.push_back(start_up_ms);
      ratios_bare.push_back(ms[0] / ms[1]);
      ratios.push_back(ms[0] / ms[2]);
      ratios_net.push_back(ms[0] / (ms[2] - start_up_ms));
      printf(
          "%ls round %d: Extract %.0f ms, bare decoder %.0f ms, example %.0f "
          "ms (start-up %.0f ms)\n",
          archive.BaseName().value().c_str(), round + 1, ms[0], ms[1], ms[2],
          start_up_ms);
      fflush(stdout);
    }
    if (ours.empty())
      continue;
    printf("%ls, %d rounds:\n", archive.BaseName().value().c_str(),
           static_cast<int>(ours.size()));
    base::PrintSpread("Extract (ms)", ours);
    base::PrintSpread("bare decoder (ms)", bare);
    base::PrintSpread("SDK example (ms)", theirs);
    base::PrintSpread("SDK example start-up (ms)", start_up);
    base::PrintSpread("Extract / bare decoder", ratios_bare);
    base::PrintSpread("Extract / example", ratios);
    base::PrintSpread("Extract / (example - start-up)", ratios_net);
  }
  base::DeleteFile(temp, /*recursive=*/true);
  return failures ? 1 : 0;
}
