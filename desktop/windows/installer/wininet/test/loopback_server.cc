#include "desktop/windows/installer/wininet/test/loopback_server.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "base/json/json_reader.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/test_source_root.h"
#include "base/threading/simple_thread.h"
#include "base/values.h"

namespace installer {

namespace {

// Where the script lies under the source root.
const wchar_t kScriptFolder[] = L"desktop\\windows\\installer\\wininet\\test";

std::wstring GetInterpreter() {
  wchar_t value[MAX_PATH] = {};
  DWORD size = ::GetEnvironmentVariableW(L"ZORVI_TEST_PYTHON", value, MAX_PATH);
  if (size == 0 || size >= MAX_PATH)
    return L"python3";
  std::wstring interpreter(value, size);
  std::replace(interpreter.begin(), interpreter.end(), L'/', L'\\');
  return interpreter;
}

bool WriteAll(HANDLE file, const std::string& text) {
  DWORD written = 0;
  return ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()),
                     &written, nullptr) &&
         written == text.size();
}

LoopbackRequest ParseRecord(const base::DictionaryValue& record) {
  LoopbackRequest request;
  record.GetString("method", &request.method);
  record.GetString("target", &request.target);
  record.GetString("body", &request.body);
  double sent = 0;
  record.GetDouble("sent", &sent);
  request.sent = static_cast<int64_t>(sent);
  const base::DictionaryValue* headers = nullptr;
  if (record.GetDictionary("headers", &headers)) {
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

// Reads the server's standard output until it ends, on a thread of its own
// so that the server never blocks on a full pipe.
class LoopbackServer::Reader : public base::SimpleThread {
 public:
  explicit Reader(base::win::ScopedHandle output)
      : base::SimpleThread("Loopback server reader"),
        output_(std::move(output)) {}

  // The first line, read before the thread starts; empty at the end.
  std::string ReadLine() {
    for (;;) {
      size_t end = text_.find('\n');
      if (end != std::string::npos) {
        std::string line = text_.substr(0, end);
        text_.erase(0, end + 1);
        return line;
      }
      if (!ReadMore())
        return std::string();
    }
  }

  void Run() override {
    while (ReadMore()) {
    }
  }

  // After Join().
  const std::string& rest() const { return text_; }

 private:
  bool ReadMore() {
    char buffer[4096];
    DWORD read = 0;
    if (!::ReadFile(output_.Get(), buffer, sizeof(buffer), &read, nullptr) ||
        read == 0) {
      return false;
    }
    text_.append(buffer, read);
    return true;
  }

  base::win::ScopedHandle output_;
  std::string text_;
};

LoopbackServer::LoopbackServer() {}

LoopbackServer::~LoopbackServer() {
  if (reader_)
    Stop();
}

bool LoopbackServer::Start(const std::string& script) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE input_read_raw = nullptr;
  HANDLE input_write_raw = nullptr;
  if (!::CreatePipe(&input_read_raw, &input_write_raw, &inherit, 0)) {
    PLOG(ERROR) << "CreatePipe";
    return false;
  }
  base::win::ScopedHandle input_read(input_read_raw);
  input_.Set(input_write_raw);
  HANDLE output_read_raw = nullptr;
  HANDLE output_write_raw = nullptr;
  if (!::CreatePipe(&output_read_raw, &output_write_raw, &inherit, 0)) {
    PLOG(ERROR) << "CreatePipe";
    return false;
  }
  base::win::ScopedHandle output_read(output_read_raw);
  base::win::ScopedHandle output_write(output_write_raw);
  // Only the server's ends go to the server.
  ::SetHandleInformation(input_.Get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(output_read.Get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input_read.Get();
  startup.hStdOutput = output_write.Get();
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  const std::wstring folder =
      base::GetTestSourceRoot().Append(kScriptFolder).value();
  std::wstring command_line =
      L"\"" + GetInterpreter() + L"\" -u loopback_server.py";
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW, nullptr, folder.c_str(), &startup,
                        &process)) {
    PLOG(ERROR) << "Could not start " << command_line << " in " << folder;
    return false;
  }
  // A Windows interpreter comes with handles; a Unix one under Wine with
  // none. The server ends through its input either way.
  if (process.hProcess) {
    base::win::ScopedHandle process_handle(process.hProcess);
    base::win::ScopedHandle thread_handle(process.hThread);
  }
  input_read.Close();
  output_write.Close();

  reader_ = std::make_unique<Reader>(std::move(output_read));
  std::string first_line = script;
  first_line.erase(std::remove(first_line.begin(), first_line.end(), '\n'),
                   first_line.end());
  if (!WriteAll(input_.Get(), first_line + "\n")) {
    PLOG(ERROR) << "Could not send the script";
    Stop();
    return false;
  }
  std::string line = reader_->ReadLine();
  unsigned port = 0;
  if (line.compare(0, 5, "port ") != 0 ||
      !base::StringToUint(line.substr(5), &port) || port == 0 ||
      port > 0xFFFF) {
    LOG(ERROR) << "The loopback server did not report its port: " << line;
    Stop();
    return false;
  }
  port_ = static_cast<uint16_t>(port);
  reader_->Start();
  return true;
}

std::wstring LoopbackServer::Url(const std::string& target) const {
  return L"http://127.0.0.1:" + base::UintToString16(port_) +
         base::UTF8ToWide(target);
}

std::vector<LoopbackRequest> LoopbackServer::Stop() {
  std::vector<LoopbackRequest> requests;
  if (!reader_)
    return requests;
  input_.Close();
  if (reader_->HasBeenStarted())
    reader_->Join();
  std::string rest = reader_->rest();
  reader_.reset();
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find('\n', start);
    if (end == std::string::npos)
      end = rest.size();
    std::unique_ptr<base::Value> value =
        base::JSONReader::Read(rest.substr(start, end - start));
    const base::DictionaryValue* record = nullptr;
    if (value && value->GetAsDictionary(&record))
      requests.push_back(ParseRecord(*record));
    start = end + 1;
  }
  return requests;
}

}  // namespace installer
