/*
 * Runs a Python HTTP server in a child process and steers it over a loopback TCP connection. Start
 * listens on a free port, launches the interpreter with that port number, accepts the connection
 * back, sends the script as one line and reads the port the server reports. Release and Listen
 * send further command lines. Stop ends the sending side and collects the request records, so the
 * requests can be examined only after it. Url is meaningful once Start has succeeded.
 */
#include "desktop/windows/installer/wininet/test/loopback_server.h"

#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/json/json_reader.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/test_source_root.h"
#include "base/values.h"
#include "base/win/scoped_handle.h"

namespace installer {

namespace {

// Where the script lies under the source root.
const wchar_t kScriptFolder[] = L"desktop\\windows\\installer\\wininet\\test";

// Bounds every wait for the server: its start, each line and its end. The
// server's own time limit is shorter.
const int kReadTimeoutSeconds = 90;

std::wstring GetInterpreter() {
  wchar_t value[MAX_PATH] = {};
  DWORD size = ::GetEnvironmentVariableW(L"ZORVI_TEST_PYTHON", value, MAX_PATH);
  // On success the size leaves out the terminator; a size of MAX_PATH or more means the value did
  // not fit. Either that or an unset variable gives the default.
  if (size == 0 || size >= MAX_PATH)
    return L"python3";
  std::wstring interpreter(value, size);
  // Start tells a path from a bare name by its backslash, so "C:/py/python.exe" has to become
  // "C:\py\python.exe".
  std::replace(interpreter.begin(), interpreter.end(), L'/', L'\\');
  return interpreter;
}

bool WaitReadable(SOCKET socket) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  timeval timeout = {kReadTimeoutSeconds, 0};
  // Winsock ignores the first argument. A connection closed by the other side also counts as
  // readable, and recv then returns 0; a timeout gives 0 here and an error a negative number.
  return ::select(0, &set, nullptr, nullptr, &timeout) == 1;
}

LoopbackRequest ParseRecord(const base::DictionaryValue& record) {
  LoopbackRequest request;
  record.GetString("method", &request.method);
  record.GetString("target", &request.target);
  std::string body_hex;
  std::vector<uint8_t> body;
  // The body travels as hex, so any bytes survive JSON: "6162" becomes "ab". A missing or
  // malformed value leaves the body empty.
  if (record.GetString("body_hex", &body_hex) &&
      base::HexStringToBytes(body_hex, &body)) {
    request.body.assign(body.begin(), body.end());
  }
  // Integers in base::Value are 32-bit, so a larger count arrives as a double and is narrowed to
  // 64 bits here.
  double sent = 0;
  record.GetDouble("sent", &sent);
  request.sent = static_cast<int64_t>(sent);
  const base::DictionaryValue* headers = nullptr;
  if (record.GetDictionary("headers", &headers)) {
    // The iterator gives keys as they stand, whereas a lookup by path would split a header name at
    // its dots.
    for (base::DictionaryValue::Iterator it(*headers); !it.IsAtEnd();
         it.Advance()) {
      it.value().GetAsString(&request.headers[it.key()]);
    }
  }
  return request;
}

}  // namespace

LoopbackRequest::LoopbackRequest() {}
LoopbackRequest::LoopbackRequest(const LoopbackRequest& other) = default;
LoopbackRequest::~LoopbackRequest() {}

// The name is compared without regard to ASCII case. The result points into |headers|, so it is
// valid only while this request lives and that entry stays.
const std::string* LoopbackRequest::FindHeader(const std::string& name) const {
  for (const auto& header : headers) {
    if (base::EqualsCaseInsensitiveASCII(header.first, name))
      return &header.second;
  }
  return nullptr;
}

std::unique_ptr<base::DictionaryValue> LoopbackRequest::JsonObjectBody() const {
  std::unique_ptr<base::Value> value = base::JSONReader::Read(body);
  base::DictionaryValue* dictionary = nullptr;
  // Null covers both text that is not JSON and JSON of another kind, such as "[1]".
  if (!value || !value->GetAsDictionary(&dictionary))
    return nullptr;
  // The same object, now owned as what it is.
  value.release();
  return std::unique_ptr<base::DictionaryValue>(dictionary);
}

LoopbackServer::LoopbackServer() : control_(INVALID_SOCKET) {}

LoopbackServer::~LoopbackServer() {
  Stop();
  // WSACleanup must match a successful WSAStartup and come after Stop, which still uses the
  // control socket.
  if (winsock_started_)
    ::WSACleanup();
}

bool LoopbackServer::Start(const std::string& script) {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    LOG(ERROR) << "WSAStartup failed";
    return false;
  }
  winsock_started_ = true;

  SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) {
    LOG(ERROR) << "socket failed: " << ::WSAGetLastError();
    return false;
  }
  // The port is left 0, so the system picks a free one; getsockname then writes it back into
  // |address| for the command line.
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int address_size = sizeof(address);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address),
             sizeof(address)) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address),
                    &address_size) != 0) {
    LOG(ERROR) << "Could not listen for the server: " << ::WSAGetLastError();
    ::closesocket(listener);
    return false;
  }

  const std::wstring interpreter = GetInterpreter();
  const std::wstring folder =
      base::GetTestSourceRoot().Append(kScriptFolder).value();
  // The quotes keep an interpreter path with spaces in one piece, and -u turns off Python's output
  // buffering. With port 50123 the line ends in "loopback_server.py 50123".
  std::wstring command_line = L"\"" + interpreter +
                              L"\" -u loopback_server.py " +
                              base::UintToString16(ntohs(address.sin_port));
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // An interpreter given by its path is started as it is; a bare name is
  // looked for on the search path.
  const bool has_path = interpreter.find(L'\\') != std::wstring::npos;
  // CreateProcessW may change the command line in place, so it gets the string's own writable
  // buffer.
  if (!::CreateProcessW(has_path ? interpreter.c_str() : nullptr,
                        &command_line[0], nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, folder.c_str(), &startup,
                        &process)) {
    PLOG(ERROR) << "Could not start " << command_line << " in " << folder;
    ::closesocket(listener);
    return false;
  }
  // A Windows interpreter comes with handles; a Unix one under Wine with
  // none (and the rest of the structure unset). The server ends through the
  // control connection either way.
  if (process.hProcess) {
    // Closing these handles does not end the process; it only gives up this side's hold on it.
    base::win::ScopedHandle process_handle(process.hProcess);
    base::win::ScopedHandle thread_handle(process.hThread);
  }

  SOCKET control = INVALID_SOCKET;
  // Waiting first keeps accept from blocking forever when the child exits without connecting.
  if (WaitReadable(listener))
    control = ::accept(listener, nullptr, nullptr);
  ::closesocket(listener);
  if (control == INVALID_SOCKET) {
    LOG(ERROR) << "The loopback server did not connect: " << command_line
               << " in " << folder;
    return false;
  }
  // Set before the script is sent, so that Stop can close the connection on the failures below.
  control_ = control;

  std::string line = script;
  // A newline ends a message, so those inside the script are removed and a single one is added at
  // the end.
  line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
  line += "\n";
  if (::send(control, line.data(), static_cast<int>(line.size()), 0) !=
      static_cast<int>(line.size())) {
    LOG(ERROR) << "Could not send the script: " << ::WSAGetLastError();
    Stop();
    return false;
  }
  unsigned port = 0;
  // "port 8080" passes the prefix check and yields "8080". Zero and anything above 65535 are
  // refused before the cast to 16 bits could cut the number.
  if (!ReadLine(&line) || line.compare(0, 5, "port ") != 0 ||
      !base::StringToUint(line.substr(5), &port) || port == 0 ||
      port > 0xFFFF) {
    LOG(ERROR) << "The loopback server did not report its port: " << line;
    Stop();
    return false;
  }
  port_ = static_cast<uint16_t>(port);
  return true;
}

std::wstring LoopbackServer::Url(const std::string& target) const {
  return L"http://127.0.0.1:" + base::UintToString16(port_) +
         base::UTF8ToWide(target);
}

bool LoopbackServer::Release() {
  if (control_ == INVALID_SOCKET)
    return false;
  const char kRelease[] = "release\n";
  // The terminating zero is not sent: sizeof gives 9, and 8 bytes go out.
  const int size = static_cast<int>(sizeof(kRelease) - 1);
  if (::send(static_cast<SOCKET>(control_), kRelease, size, 0) != size) {
    LOG(ERROR) << "Could not release a held reply: " << ::WSAGetLastError();
    return false;
  }
  return true;
}

// True means only that the command was handed to the socket; no answer is awaited.
bool LoopbackServer::Listen() {
  if (control_ == INVALID_SOCKET)
    return false;
  const char kListen[] = "listen\n";
  const int size = static_cast<int>(sizeof(kListen) - 1);
  if (::send(static_cast<SOCKET>(control_), kListen, size, 0) != size) {
    LOG(ERROR) << "Could not open the server's port: " << ::WSAGetLastError();
    return false;
  }
  return true;
}

// One recv may bring several lines or part of one. What follows the first newline stays in
// |pending_| for the next call: "port 80\n{" returns "port 80" and keeps "{". The time limit
// applies to each wait for data, and a last line without a newline is not returned.
bool LoopbackServer::ReadLine(std::string* line) {
  SOCKET control = static_cast<SOCKET>(control_);
  for (;;) {
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      line->assign(pending_, 0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    char buffer[4096];
    if (!WaitReadable(control))
      return false;
    int read = ::recv(control, buffer, sizeof(buffer), 0);
    if (read <= 0)
      return false;
    pending_.append(buffer, read);
  }
}

// Only the first call after a successful Start yields records; later ones, including the
// destructor's, find no connection and return an empty list.
std::vector<LoopbackRequest> LoopbackServer::Stop() {
  std::vector<LoopbackRequest> requests;
  if (control_ == INVALID_SOCKET)
    return requests;
  // The server stops at the end of what it reads, then sends the records of
  // the replies still under way and "end".
  ::shutdown(static_cast<SOCKET>(control_), SD_SEND);
  std::string line;
  // A timeout or a closed connection ends the loop as well, so the list may hold just the records
  // that arrived. Lines that are not JSON objects are skipped.
  while (ReadLine(&line) && line != "end") {
    std::unique_ptr<base::Value> value = base::JSONReader::Read(line);
    const base::DictionaryValue* record = nullptr;
    if (value && value->GetAsDictionary(&record))
      requests.push_back(ParseRecord(*record));
  }
  ::closesocket(static_cast<SOCKET>(control_));
  // From here on Release and Listen return false, and a repeated Stop does nothing.
  control_ = INVALID_SOCKET;
  pending_.clear();
  return requests;
}

}  // namespace installer
