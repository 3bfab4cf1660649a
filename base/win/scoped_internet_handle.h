// Owns a WinINet or WinHTTP handle (an HINTERNET: a session, a connection
// or a request) and closes it once with the close function of its API.
//
//   #include <wininet.h>
//   using ScopedWinInetHandle =
//       base::win::ScopedInternetHandle<&::InternetCloseHandle>;
//
//   ScopedWinInetHandle session(::InternetOpenW(...));
//   if (!session.IsValid())
//     return ::GetLastError();
//
// The two APIs' headers cannot meet in one file, and both define HINTERNET
// as a plain pointer: this header includes neither and takes the close
// function as a template argument, so that each file names its own API's
// (or a wrapper that logs a failed close). Handles are closed in the
// reverse order of their owners' destruction; declare a session before its
// connection and the connection before its request. Not tracked by the
// handle verifier: these are not kernel handles. Same thread model as any
// GenericScopedHandle: one owner is used from one thread at a time.

#ifndef BASE_WIN_SCOPED_INTERNET_HANDLE_H_
#define BASE_WIN_SCOPED_INTERNET_HANDLE_H_

#include <windows.h>

#include "base/win/scoped_handle.h"

namespace base {
namespace win {

// The close function of WinINet (InternetCloseHandle) or of WinHTTP
// (WinHttpCloseHandle): takes an HINTERNET, FALSE on failure.
using InternetCloseFunction = BOOL(WINAPI*)(void* handle);

template <InternetCloseFunction kClose>
using ScopedInternetHandle = ScopedNullableHandle<void*, kClose>;

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_SCOPED_INTERNET_HANDLE_H_
