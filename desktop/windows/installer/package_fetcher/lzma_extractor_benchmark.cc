// Times Extract against the LZMA SDK's own 7z extraction example on the
// same archives, interleaved in one run: each round unpacks every archive
// once with each (which goes first alternates), each into a fresh folder.
// The example runs as a child process ("x", output to a file); its start-up
// alone (no arguments) is timed too, so that the ratio can be given with
// and without it.
//
//   lzma_extractor_benchmark EXAMPLE_EXE [--rounds=N] ARCHIVE...

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/package_fetcher/lzma_extractor.h"

namespace {

// Milliseconds from the monotonic clock.
double NowMs() {
  return (base::TimeTicks::Now() - base::TimeTicks()).InMillisecondsF();
}

// Runs |command_line| in |folder| with its output going to |output|; the
// time it took, or a negative number when it could not run or failed. The
// output must be a disk file: the C runtime buffers that, but writes line
// by line to a character device such as NUL, which under Wine costs the
// example more than its extraction.
double RunChild(std::wstring command_line,
                const base::FilePath& folder,
                const base::FilePath& output) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  base::win::ScopedHandle output_file(
      ::CreateFileW(output.value().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                    &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!output_file.IsValid())
    return -1;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output_file.Get();
  startup.hStdError = output_file.Get();
  PROCESS_INFORMATION process = {};
  const double start = NowMs();
  if (!::CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, TRUE, 0,
                        nullptr, folder.value().c_str(), &startup, &process)) {
    fprintf(stderr, "CreateProcess failed: %lu\n", ::GetLastError());
    return -1;
  }
  base::win::ScopedHandle process_handle(process.hProcess);
  base::win::ScopedHandle thread_handle(process.hThread);
  ::WaitForSingleObject(process_handle.Get(), INFINITE);
  const double took = NowMs() - start;
  DWORD exit_code = 1;
  ::GetExitCodeProcess(process_handle.Get(), &exit_code);
  if (exit_code != 0) {
    fprintf(stderr, "%ls exited with %lu\n", command_line.c_str(), exit_code);
    return -1;
  }
  return took;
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

void PrintSpread(const char* what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  printf("  %-34s min %7.3f  median %7.3f  max %7.3f\n", what, values.front(),
         values[values.size() / 2], values.back());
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
  const base::FilePath example_folder = temp.Append(L"example");
  const base::FilePath example_output = temp.Append(L"example_output.txt");

  int failures = 0;
  for (const base::FilePath& archive : archives) {
    const std::wstring command =
        L"\"" + example + L"\" x \"" + archive.value() + L"\"";
    std::vector<double> ours, theirs, start_up, ratios, ratios_net;
    for (int round = 0; round < rounds; ++round) {
      double ours_ms = -1, theirs_ms = -1;
      for (int turn = 0; turn < 2; ++turn) {
        const bool ours_now = (turn == 0) == (round % 2 == 0);
        const base::FilePath& folder = ours_now ? ours_folder : example_folder;
        if (!base::DeleteFile(folder, /*recursive=*/true) ||
            !base::CreateDirectory(folder)) {
          fprintf(stderr, "cannot prepare %ls\n", folder.value().c_str());
          return 1;
        }
        if (ours_now)
          ours_ms = RunExtract(archive, folder);
        else
          theirs_ms = RunChild(command, folder, example_output);
      }
      const double start_up_ms =
          RunChild(L"\"" + example + L"\"", temp, example_output);
      if (ours_ms < 0 || theirs_ms < 0 || start_up_ms < 0) {
        ++failures;
        break;
      }
      ours.push_back(ours_ms);
      theirs.push_back(theirs_ms);
      start_up.push_back(start_up_ms);
      ratios.push_back(ours_ms / theirs_ms);
      ratios_net.push_back(ours_ms / (theirs_ms - start_up_ms));
      printf(
          "%ls round %d: Extract %.0f ms, example %.0f ms (start-up %.0f "
          "ms)\n",
          archive.BaseName().value().c_str(), round + 1, ours_ms, theirs_ms,
          start_up_ms);
    }
    if (ours.empty())
      continue;
    printf("%ls, %d rounds:\n", archive.BaseName().value().c_str(),
           static_cast<int>(ours.size()));
    PrintSpread("Extract (ms)", ours);
    PrintSpread("SDK example (ms)", theirs);
    PrintSpread("SDK example start-up (ms)", start_up);
    PrintSpread("Extract / example", ratios);
    PrintSpread("Extract / (example - start-up)", ratios_net);
  }
  base::DeleteFile(temp, /*recursive=*/true);
  return failures ? 1 : 0;
}
