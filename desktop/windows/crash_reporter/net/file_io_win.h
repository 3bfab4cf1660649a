// The file calls of the request bodies, each logging its own failure.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_NET_FILE_IO_WIN_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_NET_FILE_IO_WIN_H_

#include <windows.h>

#include <stddef.h>

#include "base/files/file_path.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/net/http_body.h"

namespace crashnet {

// Opens |path| for reading, others may read and write it meanwhile. An
// invalid handle on failure, logged with the path and the system error.
base::win::ScopedHandle OpenFileForRead(const base::FilePath& path);

// Reads until |size| bytes came or the data ended: the bytes read, -1 on an
// error. A pipe that gives nothing for a moment is read again; a broken
// pipe is the end of its data.
FileOperationResult ReadFile(HANDLE file, void* buffer, size_t size);

// Closes |file|, logging a failure.
void CheckedCloseFile(HANDLE file);

}  // namespace crashnet

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_NET_FILE_IO_WIN_H_
