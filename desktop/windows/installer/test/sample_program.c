// The stand-in for the browser's own programs in the sample package (its
// launcher and its executable). It only records that it ran: when the
// environment names a record file, one line with its command line (UTF-8)
// is appended there. It always exits with 0.

#include <windows.h>

int main(void) {
  wchar_t record[MAX_PATH + 1];
  const DWORD length = GetEnvironmentVariableW(L"ZORVI_SAMPLE_RUN_LOG", record,
                                               MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH)
    return 0;
  const HANDLE file =
      CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return 0;
  const wchar_t* command_line = GetCommandLineW();
  const int size = WideCharToMultiByte(CP_UTF8, 0, command_line, -1, NULL, 0,
                                       NULL, NULL);
  char* line = size > 0 ? HeapAlloc(GetProcessHeap(), 0, size + 1) : NULL;
  if (line) {
    WideCharToMultiByte(CP_UTF8, 0, command_line, -1, line, size, NULL, NULL);
    // |size| counts the terminator, which the line break replaces.
    line[size - 1] = '\n';
    DWORD written = 0;
    WriteFile(file, line, (DWORD)size, &written, NULL);
    HeapFree(GetProcessHeap(), 0, line);
  }
  CloseHandle(file);
  return 0;
}
