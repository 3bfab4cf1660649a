#include <windows.h>

#include <memory>

#include "base/metrics/statistics_recorder.h"
#include "base/win/scoped_handle_verifier.h"
#include "gtest/gtest.h"

// Every test executable exports the process's handle verifier, as a setup
// executable may: the verifier is then enabled, and every ScopedHandle of
// every test is checked for double ownership and closes behind its owner's
// back.
extern "C" __declspec(dllexport) void* GetHandleVerifier() {
  return base::win::GetHandleVerifier();
}

int main(int argc, char** argv) {
  // A crash or an assertion in a test must end the process, never wait for a
  // dialog that nobody will close.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  testing::InitGoogleTest(&argc, argv);
  // The library's call sites keep the histograms they record into; the
  // product registers none. Tests find them by name in this registry, made
  // before any of them records.
  std::unique_ptr<base::StatisticsRecorder> recorder =
      base::StatisticsRecorder::CreateTemporaryForTesting();
  return RUN_ALL_TESTS();
}
