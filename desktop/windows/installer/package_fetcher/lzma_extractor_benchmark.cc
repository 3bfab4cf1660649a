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
          theirs_ms = base::TimeChildProcess(command, folder, example_output);
      }
      const double start_up_ms =
          base::TimeChildProcess(L"\"" + example + L"\"", temp, example_output);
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
    base::PrintSpread("Extract (ms)", ours);
    base::PrintSpread("SDK example (ms)", theirs);
    base::PrintSpread("SDK example start-up (ms)", start_up);
    base::PrintSpread("Extract / example", ratios);
    base::PrintSpread("Extract / (example - start-up)", ratios_net);
  }
  base::DeleteFile(temp, /*recursive=*/true);
  return failures ? 1 : 0;
}
