#ifndef BASE_WIN_WMI_H_
#define BASE_WIN_WMI_H_

#include "base/strings/string16.h"

namespace base {
namespace win {

// Starts |command_line| through WMI's Win32_Process.Create on the local
// machine, so that the new process is not a child of this one (and not
// elevated when this one is). Stores its id in |process_id| when given. COM
// must be initialized on the calling thread.
bool WmiLaunchProcess(const string16& command_line, int* process_id);

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_WMI_H_
