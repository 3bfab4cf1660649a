#include "desktop/windows/crash_reporter/net/http_transport_win.h"

#include <windows.h>
#include <winhttp.h>

#include <limits>
#include <string>

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_internet_handle.h"

namespace crashnet {

namespace {

constexpr wchar_t kUserAgent[] = L"Crashnet/0.8.0";

// The body is gathered and the reply read in pieces of this size.
constexpr size_t kChunkSize = 4096;

// The text of a WinHTTP error: the name of the failing call, the message of
// |error| (WinHTTP's own messages first, then the system's) and its code.
std::string WinHttpErrorMessage(const char* call, DWORD error) {
  char text[256];
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE |
                                            FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        ::GetModuleHandleW(L"winhttp.dll"),
                                        error, 0, text, sizeof(text), nullptr);
  if (length == 0) {
    const DWORD format_error = ::GetLastError();
    return base::StringPrintf(
        "%s: Error (0x%lX) while retrieving error. (0x%lX)", call, format_error,
        error);
  }
  // The system's texts end with a line break.
  std::string message;
  base::TrimWhitespaceASCII(std::string(text, length), base::TRIM_TRAILING,
                            &message);
  return base::StringPrintf("%s: %s (0x%lX)", call, message.c_str(), error);
}

// Logs the thread's last error as the failure of |call|.
void LogWinHttpError(const char* call) {
  const DWORD error = ::GetLastError();
  LOG(ERROR) << WinHttpErrorMessage(call, error);
}

// WinHttpCloseHandle that logs a failure; the request is over either way.
BOOL WINAPI CloseWinHttpHandle(HINTERNET handle) {
  if (!::WinHttpCloseHandle(handle)) {
    LogWinHttpError("WinHttpCloseHandle");
    return FALSE;
  }
  return TRUE;
}

using ScopedHInternet = base::win::ScopedInternetHandle<&CloseWinHttpHandle>;

// A part of a cracked URL; a part the URL lacks may have no pointer.
std::wstring UrlPart(const wchar_t* start, DWORD length) {
  return start ? std::wstring(start, length) : std::wstring();
}

// The whole of |stream|; false, logged, when it fails. A request without a
// stream has an empty body.
bool ReadWholeBody(HTTPBodyStream* stream, std::string* body) {
  body->clear();
  if (!stream)
    return true;
  uint8_t buffer[kChunkSize];
  while (true) {
    const FileOperationResult got = stream->GetBytesBuffer(buffer, kChunkSize);
    if (got < 0) {
      LOG(ERROR) << "GetBytesBuffer failed";
      return false;
    }
    if (got == 0)
      return true;
    body->append(reinterpret_cast<const char*>(buffer),
                 static_cast<size_t>(got));
  }
}

}  // namespace

HTTPTransportWin::HTTPTransportWin() {}

HTTPTransportWin::~HTTPTransportWin() {}

bool HTTPTransportWin::ExecuteSynchronously(std::string* response_body) {
  ScopedHInternet session(
      ::WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.IsValid()) {
    LogWinHttpError("WinHttpOpen");
    return false;
  }

  // The same bound on each step, so that a collector that never answers
  // holds the reporter no longer than that.
  const double timeout_ms = timeout() * 1000.0;
  const int timeout_int = timeout_ms >= std::numeric_limits<int>::max()
                              ? std::numeric_limits<int>::max()
                              : static_cast<int>(timeout_ms);
  if (!::WinHttpSetTimeouts(session.Get(), timeout_int, timeout_int,
                            timeout_int, timeout_int)) {
    LogWinHttpError("WinHttpSetTimeouts");
    return false;
  }

  const std::wstring wide_url = base::UTF8ToWide(url());
  URL_COMPONENTS components = {};
  components.dwStructSize = sizeof(components);
  // Lengths of -1 ask for pointers into |wide_url| instead of copies.
  components.dwHostNameLength = static_cast<DWORD>(-1);
  components.dwUrlPathLength = static_cast<DWORD>(-1);
  components.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide_url.c_str(), 0, 0, &components)) {
    LogWinHttpError("WinHttpCrackUrl");
    return false;
  }
  const std::wstring host =
      UrlPart(components.lpszHostName, components.dwHostNameLength);
  // The object is the path with the URL's query, so that a collector URL
  // that carries parameters keeps them; a fragment is never sent.
  std::wstring object =
      UrlPart(components.lpszUrlPath, components.dwUrlPathLength);
  const std::wstring extra =
      UrlPart(components.lpszExtraInfo, components.dwExtraInfoLength);
  object += extra.substr(0, extra.find(L'#'));

  ScopedHInternet connection(
      ::WinHttpConnect(session.Get(), host.c_str(), components.nPort, 0));
  if (!connection.IsValid()) {
    LogWinHttpError("WinHttpConnect");
    return false;
  }

  ScopedHInternet request(::WinHttpOpenRequest(
      connection.Get(), base::UTF8ToWide(method()).c_str(), object.c_str(),
      nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
      components.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!request.IsValid()) {
    LogWinHttpError("WinHttpOpenRequest");
    return false;
  }

  // The wait for the reply's headers has its own bound, which the timeouts
  // above leave at its default: give it the same one, so that a collector
  // that accepts and never answers is given up after the timeout too.
  DWORD response_timeout = static_cast<DWORD>(timeout_int);
  if (!::WinHttpSetOption(request.Get(),
                          WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT,
                          &response_timeout, sizeof(response_timeout))) {
    LogWinHttpError("WinHttpSetOption");
    return false;
  }

  for (const auto& header : headers()) {
    const std::wstring line =
        base::UTF8ToWide(header.first + ": " + header.second);
    if (!::WinHttpAddRequestHeaders(request.Get(), line.c_str(),
                                    static_cast<DWORD>(line.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD)) {
      LogWinHttpError("WinHttpAddRequestHeaders");
      return false;
    }
  }

  std::string body;
  if (!ReadWholeBody(body_stream(), &body))
    return false;
  if (body.size() > std::numeric_limits<DWORD>::max()) {
    LOG(ERROR) << "body of " << body.size() << " bytes is too large";
    return false;
  }
  const DWORD body_size = static_cast<DWORD>(body.size());
  if (!::WinHttpSendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            body.empty() ? WINHTTP_NO_REQUEST_DATA
                                         : const_cast<char*>(body.data()),
                            body_size, body_size, 0)) {
    LogWinHttpError("WinHttpSendRequest");
    return false;
  }
  if (!::WinHttpReceiveResponse(request.Get(), nullptr)) {
    LogWinHttpError("WinHttpReceiveResponse");
    return false;
  }

  DWORD status = 0;
  DWORD status_size = sizeof(status);
  if (!::WinHttpQueryHeaders(
          request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
          WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
          WINHTTP_NO_HEADER_INDEX)) {
    LogWinHttpError("WinHttpQueryHeaders");
    return false;
  }
  if (status != 200) {
    LOG(ERROR) << base::StringPrintf("HTTP status %lu", status);
    return false;
  }

  if (response_body) {
    response_body->clear();
    char buffer[kChunkSize];
    while (true) {
      DWORD read = 0;
      if (!::WinHttpReadData(request.Get(), buffer, sizeof(buffer), &read)) {
        LogWinHttpError("WinHttpReadData");
        return false;
      }
      if (read == 0)
        break;
      response_body->append(buffer, read);
    }
  }
  return true;
}

}  // namespace crashnet
