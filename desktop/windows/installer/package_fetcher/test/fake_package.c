// A stand-in for a downloaded setup executable and for a component's
// self-extracting archive. What it answers comes from a configuration text
// that the tests append to a copy of this file; the last well-formed one
// counts:
//
//   ZORVI-FAKE-PACKAGE{version=<v>;stream=<s>;exit=<n>;}
//
// Without one it answers the installer's own internal version and stream
// and exits with 0.
//
//   fake_package --internal-version   prints <v>, exits with 0
//   fake_package --stream             prints <s>, exits with 0
//   <stem>_sfx.exe (any other run)    copies itself to <stem>_installer.exe
//                                     in its folder, exits with <n>; 1
//                                     instead when its name does not end
//                                     with "_sfx.exe" or the copy fails
//
// The values print as the setup executable prints them: the text alone,
// without a line break. Switches may also start with "-" or "/", and may
// carry "=value", which is ignored, as the setup executable's parser does.

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef FAKE_PACKAGE_VERSION
#error "FAKE_PACKAGE_VERSION must name the installer's internal version"
#endif
#ifndef FAKE_PACKAGE_STREAM
#error "FAKE_PACKAGE_STREAM must name the installer's stream"
#endif

#define VALUE_MAX 128

typedef struct {
  char version[VALUE_MAX];
  char stream[VALUE_MAX];
  int exit_code;
} Config;

// Copies the value of |key| ("key=") from the fields at |fields| (up to the
// closing brace at |end|) into |out|. 0 when the field is missing or too
// long.
static int ReadField(const char* fields,
                     const char* end,
                     const char* key,
                     char* out) {
  const size_t key_length = strlen(key);
  const char* p = fields;
  while (p < end) {
    const char* field_end = memchr(p, ';', (size_t)(end - p));
    if (!field_end)
      return 0;
    if ((size_t)(field_end - p) > key_length &&
        memcmp(p, key, key_length) == 0 && p[key_length] == '=') {
      const size_t length = (size_t)(field_end - p) - key_length - 1;
      if (length >= VALUE_MAX)
        return 0;
      memcpy(out, p + key_length + 1, length);
      out[length] = '\0';
      return 1;
    }
    p = field_end + 1;
  }
  return 0;
}

// Parses one block starting after the marker; 0 when it is not well formed.
static int ParseBlock(const char* fields, const char* data_end, Config* out) {
  // A block is short: look for its closing brace within a bounded span.
  const size_t span = (size_t)(data_end - fields) < 3 * VALUE_MAX + 64
                          ? (size_t)(data_end - fields)
                          : 3 * VALUE_MAX + 64;
  const char* end = memchr(fields, '}', span);
  char exit_text[VALUE_MAX];
  char* exit_end = NULL;
  Config config;
  if (!end || !ReadField(fields, end, "version", config.version) ||
      !ReadField(fields, end, "stream", config.stream) ||
      !ReadField(fields, end, "exit", exit_text)) {
    return 0;
  }
  config.exit_code = (int)strtol(exit_text, &exit_end, 10);
  if (exit_end == exit_text || *exit_end != '\0')
    return 0;
  *out = config;
  return 1;
}

// The configuration in the file |path|: the last well-formed block.
static void ReadConfig(const wchar_t* path, Config* config) {
  // The marker is put together at run time, so that this program's own
  // bytes never hold it.
  char marker[32];
  HANDLE file;
  LARGE_INTEGER size;
  char* data;
  DWORD read = 0;
  size_t marker_length;
  size_t i;

  strcpy(config->version, FAKE_PACKAGE_VERSION);
  strcpy(config->stream, FAKE_PACKAGE_STREAM);
  config->exit_code = 0;

  strcpy(marker, "ZORVI-FAKE-");
  strcat(marker, "PACKAGE{");
  marker_length = strlen(marker);

  file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                     NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return;
  if (!GetFileSizeEx(file, &size) || size.QuadPart > 0x7FFFFFFF) {
    CloseHandle(file);
    return;
  }
  data = HeapAlloc(GetProcessHeap(), 0, (SIZE_T)size.QuadPart + 1);
  if (data && !ReadFile(file, data, (DWORD)size.QuadPart, &read, NULL))
    read = 0;
  CloseHandle(file);
  if (!data)
    return;
  for (i = read >= marker_length ? read - marker_length + 1 : 0; i > 0; --i) {
    const char* at = data + i - 1;
    if (memcmp(at, marker, marker_length) == 0 &&
        ParseBlock(at + marker_length, data + read, config)) {
      break;
    }
  }
  HeapFree(GetProcessHeap(), 0, data);
}

// Whether |argument| is the switch |name|: "--name", "-name" or "/name",
// optionally followed by "=value".
static int IsSwitch(const wchar_t* argument, const wchar_t* name) {
  const size_t length = wcslen(name);
  if (wcsncmp(argument, L"--", 2) == 0)
    argument += 2;
  else if (argument[0] == L'-' || argument[0] == L'/')
    argument += 1;
  else
    return 0;
  return wcsncmp(argument, name, length) == 0 &&
         (argument[length] == L'\0' || argument[length] == L'=');
}

static int HasSwitch(int argc, wchar_t** argv, const wchar_t* name) {
  int i;
  for (i = 1; i < argc; ++i) {
    if (IsSwitch(argv[i], name))
      return 1;
  }
  return 0;
}

static int PrintValue(const char* value) {
  printf("%s", value);
  fflush(stdout);
  return 0;
}

// Copies |path| (<stem>_sfx.exe) to <stem>_installer.exe beside it.
static int SelfExtract(const wchar_t* path) {
  static const wchar_t kSuffix[] = L"_sfx.exe";
  static const wchar_t kInstallerSuffix[] = L"_installer.exe";
  const size_t suffix_length = wcslen(kSuffix);
  const size_t length = wcslen(path);
  wchar_t target[MAX_PATH + 16];
  if (length < suffix_length ||
      _wcsicmp(path + length - suffix_length, kSuffix) != 0 ||
      length - suffix_length + wcslen(kInstallerSuffix) >= MAX_PATH + 16) {
    return 0;
  }
  wcsncpy(target, path, length - suffix_length);
  target[length - suffix_length] = L'\0';
  wcscat(target, kInstallerSuffix);
  return CopyFileW(path, target, FALSE) ? 1 : 0;
}

int wmain(int argc, wchar_t** argv) {
  wchar_t path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH + 1);
  Config config;
  if (length == 0 || length > MAX_PATH)
    return 1;
  ReadConfig(path, &config);
  if (HasSwitch(argc, argv, L"internal-version"))
    return PrintValue(config.version);
  if (HasSwitch(argc, argv, L"stream"))
    return PrintValue(config.stream);
  if (!SelfExtract(path))
    return 1;
  return config.exit_code;
}
