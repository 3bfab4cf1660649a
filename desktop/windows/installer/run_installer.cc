// The installer library's exported entry points.

#include <windows.h>

#include <stdio.h>

#include <string>

#include "base/command_line.h"
#include "base/win/scoped_handle_verifier.h"
#include "desktop/windows/installer/branding.h"

namespace {

// The information switches print one value, without a newline, and end the
// run before anything else of the installer starts.
void PrintValue(const std::string& value) {
  printf("%s", value.c_str());
  fflush(stdout);
}

}  // namespace

extern "C" __declspec(dllexport) bool RunInstaller() {
  base::CommandLine::Init();
  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();

  if (command_line.HasSwitch("version")) {
    PrintValue(installer::GetVersionString());
    return true;
  }
  if (command_line.HasSwitch("internal-version")) {
    PrintValue(installer::GetInternalVersion());
    return true;
  }
  if (command_line.HasSwitch("stream")) {
    PrintValue(installer::GetStreamName());
    return true;
  }

  // The installer's roles are not available in this build.
  return false;
}

// The process's handle verifier, shared with a host that carries its own.
extern "C" __declspec(dllexport) void* GetHandleVerifier() {
  return base::win::GetHandleVerifier();
}
