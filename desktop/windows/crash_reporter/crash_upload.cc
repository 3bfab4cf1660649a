/*
 * Sends crash reports to a server over HTTP and keeps count of the uploads that are still running.
 * InitCrashServerUrl fills the shared configuration first. QueryCrashServer can then ask the crash
 * server for a report id, zipped reports go to that server through HTTPUpload::SendRequest, and
 * minidumps go to the collector through an HTTPTransport. An upload runs either on the calling
 * thread or on the Windows thread pool, and its task owns the deletion of the report file.
 * WorkTracker holds one unit for each pooled upload and each watched process, and WaitForAll
 * blocks until the count falls to zero.
 */
#include "desktop/windows/crash_reporter/crash_upload.h"

#include <stdio.h>

#include <utility>
#include <vector>

#include "base/files/file_util.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/rand_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_internet_handle.h"
#include "desktop/windows/crash_reporter/net/gzip_body_stream.h"
#include "desktop/windows/crash_reporter/net/http_multipart_builder.h"
#include "desktop/windows/crash_reporter/net/http_transport.h"
#include "desktop/windows/crash_reporter/text_crash_report.h"
#include "desktop/windows/installer/branding.h"

namespace crash_reporter {

namespace {

// A non-empty value replaces the branding's crash URL in InitCrashServerUrl. It affects the
// pre-check and the zip uploads, but not the minidumps, which use the collector URL.
const wchar_t kCrashServerUrlVariable[] = L"ZORVI_CRASH_SERVER_URL";
const wchar_t kCollectorUrlVariable[] = L"ZORVI_ALTERNATIVE_CRASH_SERVER_URL";
// Used when the collector variable is unset or empty, since ReadEnvironmentVariable returns an
// empty string for both.
const wchar_t kBuiltInCollectorUrl[] =
    L"https://collector.example.com/collector/submit";
const wchar_t kUserAgent[] = L"CrashUploader/1.0 (Windows)";
const char kMinidumpField[] = "upload_file_minidump";

// Buffer sizes, in characters, of the cracked URL's parts. A longer host or
// path does not fit and fails the request.
const DWORD kSchemeLength = 16;
// The path buffer receives the query as well, so an email appended by InitCrashServerUrl counts
// towards the path limit, in its longer percent-encoded form.
const DWORD kHostLength = 256;
const DWORD kPathLength = 256;

// "303", "200" and the like with their terminator fit; a longer status
// text fails the query.
const DWORD kStatusCodeBytes = 8;
// Holds "Location" with its terminator, the name that the custom query
// reads from the buffer; a longer value takes a second query.
const DWORD kFirstLocationBytes = 18;
const DWORD kContentLengthBytes = 64;

// A delimiter line is "--" and this; the hyphens and 16 hexadecimal digits
// can occur in a body only by chance, and are looked for before use.
const char kBoundaryHyphens[] = "---------------------------";

// Set as a whole by InitCrashServerUrl and handed out by reference through the getters. There is
// no lock, so changing it while an upload runs on a pool thread would be a data race. The instance
// is leaky so that such a thread can still read it during process exit.
struct UploadConfiguration {
  std::wstring crash_server_url;
  std::wstring collector_url;
  std::wstring user_agent_suffix;
};

// Written by InitCrashServerUrl before any upload starts, then only read.
base::LazyInstance<UploadConfiguration>::Leaky g_configuration =
    LAZY_INSTANCE_INITIALIZER;

// Zero until the first WorkTracker::Get, then the address of the process-wide tracker.
// WorkTracker::Delete sets it back to zero.
base::internal::LazyInstanceState g_work_tracker_state;
// Null means that the real tracker, pool function or random source is used. These pointers are
// plain globals, so tests should swap them only while no other thread posts or finishes work.
WorkTracker* g_work_tracker_for_testing = nullptr;
internal::QueueUserWorkItemFunction g_queue_user_work_item_for_testing =
    nullptr;
internal::BoundaryRandomFunction g_boundary_random_for_testing = nullptr;

// The report's upload has the bound of the minidump's (its transport's
// default for each step): a crash server that takes the connection and
// never answers holds neither a reporter's crash mode nor the work that a
// reporter waits for before it ends.
DWORD g_upload_timeout_ms =
    static_cast<DWORD>(crashnet::HTTPTransport::kDefaultTimeoutSeconds * 1000);

using ScopedInternetHandle =
    base::win::ScopedInternetHandle<&::InternetCloseHandle>;

// Closed in the reverse order of opening: request, connection, session.
struct InternetRequest {
  // C++ destroys members in reverse order of declaration, so reordering these three would close a
  // parent handle before the handles opened from it.
  ScopedInternetHandle session;
  ScopedInternetHandle connection;
  ScopedInternetHandle request;
};

// The whole value, however long; empty when the variable is not set.
std::wstring ReadEnvironmentVariable(const wchar_t* name) {
  // GetEnvironmentVariableW returns the length without the terminator when the value fits, and the
  // required size with it when it does not. With 260 characters of buffer, a value of 259 returns
  // 259 and is accepted, while one of 260 returns 261, so the buffer grows to 261 and the call is
  // repeated. An unset variable returns 0, which takes the first branch and gives an empty string.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD length = ::GetEnvironmentVariableW(name, buffer.data(),
                                             static_cast<DWORD>(buffer.size()));
    // A value that does not fit gives the size it needs, terminator
    // included; it may grow again before the next call.
    if (length < buffer.size())
      return std::wstring(buffer.data(), length);
    buffer.resize(length);
  }
}

// |value| as a query parameter's value: UTF-8, every byte but letters,
// digits and "-._~" percent-encoded, so that "&", "=", "#" or a space in an
// address cannot end the parameter or the URL.
std::wstring EncodeQueryValue(const std::wstring& value) {
  // Encoding works on UTF-8 bytes and not on wide characters, so a character outside ASCII becomes
  // several escapes. For example, "a b&c" becomes "a%20b%26c", and U+00E9 becomes "%C3%A9".
  std::wstring encoded;
  for (unsigned char byte : base::WideToUTF8(value)) {
    if (base::IsAsciiAlpha(byte) || base::IsAsciiDigit(byte) || byte == '-' ||
        byte == '.' || byte == '_' || byte == '~') {
      encoded.push_back(byte);
    } else {
      encoded += base::StringPrintf(L"%%%02X", byte);
    }
  }
  return encoded;
}

// The output of CrackServerUrl, in the pieces that InternetConnect and HttpOpenRequest take
// separately.
struct CrackedUrl {
  std::wstring host;
  INTERNET_PORT port = 0;
  // Path and query.
  std::wstring path;
  bool secure = false;
};

[[nodiscard]] bool CrackServerUrl(const std::wstring& url,
                                  CrackedUrl* cracked) {
  wchar_t scheme[kSchemeLength];
  wchar_t host[kHostLength];
  wchar_t path[kPathLength];
  // On input the length fields give the buffer capacities, and on success InternetCrackUrl
  // overwrites them with the actual lengths. The structure has no buffer for extra information, so
  // the query stays attached to the path.
  URL_COMPONENTSW components = {};
  components.dwStructSize = sizeof(components);
  components.lpszScheme = scheme;
  components.dwSchemeLength = kSchemeLength;
  components.lpszHostName = host;
  components.dwHostNameLength = kHostLength;
  components.lpszUrlPath = path;
  components.dwUrlPathLength = kPathLength;
  if (!::InternetCrackUrlW(url.c_str(), 0, 0, &components)) {
    PLOG(ERROR) << "InternetCrackUrl failed for " << url;
    return false;
  }
  std::wstring scheme_name(scheme, components.dwSchemeLength);
  // Only https and http are accepted. For http, secure keeps its default of false, so the caller
  // must pass a freshly constructed CrackedUrl.
  if (scheme_name == L"https") {
    cracked->secure = true;
  } else if (scheme_name != L"http") {
    LOG(ERROR) << "Unsupported scheme in " << url;
    return false;
  }
  // The lengths must be read back from the structure here, because the local buffers go out of
  // scope when the function returns.
  cracked->host.assign(host, components.dwHostNameLength);
  cracked->port = components.nPort;
  cracked->path.assign(path, components.dwUrlPathLength);
  return true;
}

// Opens a request of |verb| for |url| as the crash uploader; the secure
// flag is added for https.
[[nodiscard]] bool OpenInternetRequest(const std::wstring& url,
                                       const std::wstring& user_agent_suffix,
                                       const wchar_t* verb,
                                       DWORD flags,
                                       InternetRequest* request) {
  // Fills the three handles in dependency order and stops at the first failure. Handles opened
  // before the failure stay in |request| and are closed when the caller's InternetRequest is
  // destroyed. Nothing is sent yet, so callers can still add headers and set timeouts before
  // HttpSendRequest.
  CrackedUrl cracked;
  if (!CrackServerUrl(url, &cracked))
    return false;
  if (cracked.secure)
    flags |= INTERNET_FLAG_SECURE;

  // The suffix is appended directly with no separator, so it has to bring its own leading space if
  // one is wanted.
  std::wstring agent = kUserAgent + user_agent_suffix;
  // The preconfigured access type uses the proxy settings of the system.
  request->session.Set(::InternetOpenW(
      agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!request->session.IsValid()) {
    PLOG(ERROR) << "InternetOpen failed";
    return false;
  }
  request->connection.Set(::InternetConnectW(
      request->session.Get(), cracked.host.c_str(), cracked.port, nullptr,
      nullptr, INTERNET_SERVICE_HTTP, 0, 0));
  if (!request->connection.IsValid()) {
    PLOG(ERROR) << "InternetConnect failed for " << cracked.host;
    return false;
  }
  request->request.Set(::HttpOpenRequestW(request->connection.Get(), verb,
                                          cracked.path.c_str(), nullptr,
                                          nullptr, nullptr, flags, 0));
  if (!request->request.IsValid()) {
    PLOG(ERROR) << "HttpOpenRequest failed for " << cracked.path;
    return false;
  }
  return true;
}

[[nodiscard]] bool SetTimeoutOption(HINTERNET request,
                                    DWORD option,
                                    DWORD timeout_ms) {
  // The option is set on the request handle, so it limits this request alone and not others of the
  // process.
  return ::InternetSetOptionW(request, option, &timeout_ms,
                              sizeof(timeout_ms)) != FALSE;
}

// The status line's code as text: "200", "303", ...
[[nodiscard]] bool QueryStatusCode(HINTERNET request, std::wstring* status) {
  // Eight bytes are four wide characters, so "200" and its terminator fit exactly. On success
  // HttpQueryInfo sets |size| to the bytes without the terminator, here 6, which gives a string of
  // 3 characters.
  wchar_t buffer[kStatusCodeBytes / sizeof(wchar_t)] = {};
  DWORD size = kStatusCodeBytes;
  if (!::HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE, buffer, &size,
                        nullptr)) {
    PLOG(ERROR) << "HttpQueryInfo of the status failed";
    return false;
  }
  status->assign(buffer, size / sizeof(wchar_t));
  return true;
}

// The reply's "Location" header; a value longer than the first buffer is
// read again into one of the size the first query asked for.
[[nodiscard]] bool QueryLocation(HINTERNET request, std::wstring* location) {
  static const wchar_t kLocation[] = L"Location";
  // With HTTP_QUERY_CUSTOM the same buffer is input and output: it carries the header's name in
  // and the value out. Eighteen bytes hold the 9 characters of "Location" with its terminator, so
  // a value of up to 8 characters is returned by the first query.
  std::vector<wchar_t> buffer(kFirstLocationBytes / sizeof(wchar_t));
  std::copy(std::begin(kLocation), std::end(kLocation), buffer.begin());
  DWORD size = kFirstLocationBytes;
  if (!::HttpQueryInfoW(request, HTTP_QUERY_CUSTOM, buffer.data(), &size,
                        nullptr)) {
    // The error code is saved at once, since later calls, logging among them, may change the
    // thread's last error.
    DWORD error = ::GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER || size == 0) {
      LOG(ERROR) << "HttpQueryInfo of the location failed: "
                 << logging::SystemErrorCodeToString(error);
      return false;
    }
    // The byte count is rounded up to whole characters and one more is added. If the first query
    // asks for 20 bytes, the new buffer has (20 + 1) / 2 + 1 = 11 characters, or 22 bytes. The
    // assignment clears the buffer, so the header name has to be copied in again before the second
    // query.
    buffer.assign((size + sizeof(wchar_t) - 1) / sizeof(wchar_t) + 1, 0);
    std::copy(std::begin(kLocation), std::end(kLocation), buffer.begin());
    size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (!::HttpQueryInfoW(request, HTTP_QUERY_CUSTOM, buffer.data(), &size,
                          nullptr)) {
      PLOG(ERROR) << "HttpQueryInfo of the location failed";
      return false;
    }
  }
  location->assign(buffer.data(), size / sizeof(wchar_t));
  return true;
}

uint64_t BoundaryRandom() {
  // The test hook makes the sequence of boundaries predictable, which lets a test force a
  // collision and check that ChooseBoundary draws again.
  if (g_boundary_random_for_testing)
    return g_boundary_random_for_testing();
  return base::RandUint64();
}

// A boundary that occurs in none of |contents|. In the body each content
// has a quote or a line break on either side, characters that a boundary
// does not hold, so a boundary found in no content is found in the body
// only on its own delimiter lines.
std::string ChooseBoundary(const std::vector<const std::string*>& contents) {
  for (;;) {
    uint64_t random = BoundaryRandom();
    // Both halves are padded to eight digits, so the boundary has a fixed length. A random value
    // of 0x0000000A00000001 gives the digits "0000000A00000001" after the hyphens.
    std::string boundary = base::StringPrintf(
        "%s%08X%08X", kBoundaryHyphens, static_cast<uint32_t>(random >> 32),
        static_cast<uint32_t>(random));
    bool found = false;
    for (const std::string* content : contents) {
      // One hit in a name, a file name or a content rejects the candidate, and the outer loop
      // draws a new number. The loop has no limit on attempts, so a test source that repeats one
      // colliding value would keep it running.
      if (content->find(boundary) != std::string::npos) {
        found = true;
        break;
      }
    }
    if (!found)
      return boundary;
  }
}

// Printable ASCII but the double quote, which would end the quoted name.
[[nodiscard]] bool IsValidParameterName(const std::string& name) {
  // SendRequest checks parameter names with this before it reads files or opens a connection.
  // Rejecting control characters keeps line breaks out of the part's header, where they would
  // start a new header line.
  if (name.empty())
    return false;
  for (unsigned char c : name) {
    if (c < 32 || c > 127 || c == '"')
      return false;
  }
  return true;
}

// One part of the multipart body in UTF-8: a field's name, value and,
// for a file, its name and bytes.
struct BodyPart {
  // A field leaves file_name empty. SendRequest refuses a file whose name is empty, so the two
  // kinds stay distinct.
  std::string name;
  // Empty for a field. Only the base name: the folder says nothing about
  // the crash and may hold the user's name.
  std::string file_name;
  std::string content;
};

std::string BuildMultipartBody(const std::vector<BodyPart>& fields,
                               const std::vector<BodyPart>& files,
                               const std::string& boundary) {
  // Fields come before files. Each part is a delimiter line, its headers, an empty line and the
  // content, closed by a line break that belongs to the next delimiter and not to the content. The
  // final delimiter has two extra hyphens at its end. With no parts the body is just that closing
  // line, so the result is not empty.
  std::string body;
  for (const BodyPart& field : fields) {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + field.name +
            "\"\r\n\r\n" + field.content + "\r\n";
  }
  for (const BodyPart& file : files) {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + file.name +
            "\"; filename=\"" + file.file_name + "\"\r\n";
    body += "Content-Type: application/octet-stream\r\n\r\n";
    body += file.content + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return body;
}

void DeleteUploadedFile(const base::FilePath& path) {
  // A failed deletion is logged and otherwise ignored, so it does not change the result of the
  // upload.
  if (!::DeleteFileW(path.value().c_str()))
    PLOG(WARNING) << "Could not delete " << path.value();
}

// The context of one pooled upload. It owns the task, but the tracker is a borrowed pointer that
// must stay alive until RunUploadWorkItem has called Decrement.
struct WorkItem {
  std::unique_ptr<UploadTask> task;
  WorkTracker* tracker;
};

DWORD CALLBACK RunUploadWorkItem(void* context) {
  // Takes over the item that PostUploadTask released, so it is freed when this function returns.
  // The tracker is stored in the item so that the unit goes back to the tracker that counted it,
  // even if a test has since replaced the current one.
  std::unique_ptr<WorkItem> item(static_cast<WorkItem*>(context));
  if (!item->task->Run())
    LOG(WARNING) << "A posted upload failed";
  // The file goes before the work is counted as done, so that a reporter
  // that stops waiting leaves nothing behind.
  item->task.reset();
  item->tracker->Decrement();
  return 0;
}

}  // namespace

void InitCrashServerUrl() {
  UploadConfiguration& configuration = g_configuration.Get();

  // The order of precedence is the environment variable, then the built-in or branding value.
  // Calling this again reads the environment anew and replaces the strings behind the references
  // that the getters returned.
  configuration.collector_url = ReadEnvironmentVariable(kCollectorUrlVariable);
  if (configuration.collector_url.empty())
    configuration.collector_url = kBuiltInCollectorUrl;

  std::wstring url = ReadEnvironmentVariable(kCrashServerUrlVariable);
  if (url.empty()) {
    url = base::UTF8ToWide(installer::Branding::GetInstance()->GetUrl("crash"));
  }
  // The variable's name is the product name in upper case followed by "_CRASH_EMAIL".
  std::wstring email = ReadEnvironmentVariable(
      base::ASCIIToUTF16(base::ToUpperASCII(installer::GetProductName()) +
                         "_CRASH_EMAIL")
          .c_str());
  if (!email.empty()) {
    // The separator depends on whether the URL already has a query. With an email value of "a b",
    // "/crash" becomes "/crash?email=a%20b" and "/crash?v=1" becomes "/crash?v=1&email=a%20b".
    url += url.find(L'?') == std::wstring::npos ? L"?" : L"&";
    url += L"email=" + EncodeQueryValue(email);
  }
  configuration.crash_server_url = url;

  configuration.user_agent_suffix =
      base::UTF8ToWide(installer::GetEditionSuffix());
}

const std::wstring& GetCrashServerUrl() {
  return g_configuration.Get().crash_server_url;
}

const std::wstring& GetCollectorUrl() {
  return g_configuration.Get().collector_url;
}

const std::wstring& GetUserAgentSuffix() {
  return g_configuration.Get().user_agent_suffix;
}

// Asks the crash server, before anything is uploaded, whether it wants the report. Status 503
// means declined, and 303 with a usable location means redirected. Other statuses and local
// failures give kCrashServerOther. |report_id| and |location| are written only for a redirect, so
// callers must not read them after another reply.
CrashServerReply QueryCrashServer(const std::wstring& crash_url,
                                  const std::wstring& origin,
                                  std::wstring* report_id,
                                  std::wstring* location,
                                  DWORD timeout_ms) {
  InternetRequest request;
  // Automatic redirects are turned off because the 303 reply is itself the answer. If WinINet
  // followed it, the status and the Location header read below would be those of the next page.
  if (!OpenInternetRequest(
          GetCrashServerUrl(), GetUserAgentSuffix(), L"GET",
          INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_COOKIES,
          &request)) {
    return kCrashServerOther;
  }

  // The caller is the dump callback, which runs while the crashed process
  // waits for it: waiting for the answer is bounded too, or a server that
  // accepts and never answers would hold the crashed process past its own
  // wait.
  if (timeout_ms > 0) {
    // A timeout of zero skips this and leaves WinINet's own defaults. The options must be set
    // before the request is sent. A failure to set one is only logged, since the query can still
    // work without it.
    for (DWORD option :
         {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
          INTERNET_OPTION_RECEIVE_TIMEOUT}) {
      if (!SetTimeoutOption(request.request.Get(), option, timeout_ms))
        PLOG(WARNING) << "InternetSetOption " << option << " failed";
    }
  }

  // An empty value leaves the header out altogether instead of sending it blank.
  if (!crash_url.empty() &&
      !AddRequestHeader(request.request.Get(), L"X-Zorvi-Crash-URL",
                        crash_url)) {
    return kCrashServerOther;
  }
  if (!origin.empty() &&
      !AddRequestHeader(request.request.Get(), L"X-Origin", origin)) {
    return kCrashServerOther;
  }

  if (!::HttpSendRequestW(request.request.Get(), nullptr, 0, nullptr, 0)) {
    PLOG(ERROR) << "The crash server's pre-check failed";
    return kCrashServerOther;
  }
  std::wstring status;
  if (!QueryStatusCode(request.request.Get(), &status))
    return kCrashServerOther;
  status = status.substr(0, 3);

  if (status == L"503")
    return kCrashServerDeclined;
  if (status != L"303")
    return kCrashServerOther;

  std::wstring value;
  if (!QueryLocation(request.request.Get(), &value))
    return kCrashServerOther;
  static const wchar_t kIdParameter[] = L"?id=";
  size_t id_start = value.find(kIdParameter);
  if (id_start == std::wstring::npos)
    return kCrashServerOther;
  // The array size counts the terminator, so 4 is added to step over "?id=". For
  // "/submit?id=42&x=1" the marker is found at 7, the id starts at 11, the "&" is at 13, and the
  // id is "42". A location without an "&" after the id counts as kCrashServerOther, not as a
  // redirect.
  id_start += arraysize(kIdParameter) - 1;
  size_t id_end = value.find(L'&', id_start);
  if (id_end == std::wstring::npos)
    return kCrashServerOther;
  *location = value;
  *report_id = value.substr(id_start, id_end - id_start);
  return kCrashServerRedirected;
}

UploadTask::UploadTask(const base::FilePath& file_path,
                       bool delete_file,
                       const UploadMetadata& parameters,
                       bool compress)
    : file_path_(file_path),
      delete_file_(delete_file),
      parameters_(parameters),
      compress_(compress) {}

// Deletion happens here and not in Run, so the file also goes when the upload failed or the task
// never ran. Until then the file must stay in place, because Run reads it.
UploadTask::~UploadTask() {
  if (delete_file_)
    DeleteUploadedFile(file_path_);
}

ZipUploadTask::ZipUploadTask(const base::FilePath& file_path,
                             bool delete_file,
                             const UploadMetadata& parameters,
                             bool compress)
    : UploadTask(file_path, delete_file, parameters, compress) {}

ZipUploadTask::~ZipUploadTask() = default;

// Sends the report as the form file "file", zipped first if asked. The archive is placed next to
// the report with the extension replaced, so "a.txt" gives "a.zip", and the server sees that base
// name.
bool ZipUploadTask::Run() {
  HTTPUpload::Files files;
  base::FilePath zip_path;
  if (compress()) {
    zip_path = file_path().ReplaceExtension(L".zip");
    if (!ZipCrashReport(file_path(), zip_path))
      return false;
    files[L"file"] = zip_path;
  } else {
    files[L"file"] = file_path();
  }
  // Although no reply body is wanted here, SendRequest still reads the reply to its end, so a
  // reply that is cut short counts as a failed upload.
  bool sent = HTTPUpload::SendRequest(GetUserAgentSuffix(), GetCrashServerUrl(),
                                      parameters(), files, g_upload_timeout_ms,
                                      /*response_body=*/nullptr,
                                      /*response_code=*/nullptr);
  // The archive is a temporary copy and goes whether or not it was sent. The original report is
  // left to the UploadTask destructor, which follows delete_file.
  if (compress())
    DeleteUploadedFile(zip_path);
  return sent;
}

MinidumpUploadTask::MinidumpUploadTask(const base::FilePath& file_path,
                                       bool delete_file,
                                       const UploadMetadata& parameters,
                                       bool compress)
    : UploadTask(file_path, delete_file, parameters, compress) {}

MinidumpUploadTask::~MinidumpUploadTask() = default;

// Builds a multipart body with the parameters and the dump, and posts it to the collector. When
// compressing, the gzip stream wraps the whole multipart body and not just the dump, so the
// Content-Encoding header has to describe the entire request.
bool MinidumpUploadTask::Run() {
  crashnet::HTTPMultipartBuilder builder;
  for (const auto& parameter : parameters())
    builder.SetFormData(parameter.first, base::WideToUTF8(parameter.second));
  if (!builder.SetFileAttachment(kMinidumpField,
                                 file_path().BaseName().AsUTF8Unsafe(),
                                 file_path(), "application/octet-stream")) {
    return false;
  }

  std::unique_ptr<crashnet::HTTPTransport> transport =
      crashnet::HTTPTransport::Create();
  std::unique_ptr<crashnet::HTTPBodyStream> body = builder.GetBodyStream();
  if (compress()) {
    auto gzip = std::make_unique<GzipBodyStream>(std::move(body));
    // Init has to succeed before the stream is passed to the transport. On failure nothing has
    // been sent, and the task's destructor still handles the dump file.
    if (!gzip->Init()) {
      LOG(ERROR) << "The gzip stream could not be set up";
      return false;
    }
    body = std::move(gzip);
  }
  transport->SetMethod("POST");
  transport->SetBodyStream(std::move(body));
  transport->SetURL(base::WideToUTF8(GetCollectorUrl()));
  if (compress())
    transport->SetHeader("Content-Encoding", "gzip");
  crashnet::HTTPHeaders headers;
  // These headers come from the same builder as the body, since the receiver needs the boundary
  // named there to split the body into parts.
  builder.PopulateContentHeaders(&headers);
  for (const auto& header : headers)
    transport->SetHeader(header.first, header.second);
  return transport->ExecuteSynchronously(/*response_body=*/nullptr);
}

// Returns true once the work is queued, which says nothing about whether the upload succeeds. On
// failure the file gets the same treatment as after an upload: without a task it is deleted here
// if asked, otherwise the task's destructor does it.
bool PostUploadTask(std::unique_ptr<UploadTask> task,
                    const base::FilePath& path,
                    bool delete_if_not_posted) {
  if (!task) {
    if (delete_if_not_posted)
      DeleteUploadedFile(path);
    return false;
  }
  WorkTracker* tracker = WorkTracker::Get();
  // The unit is taken before queueing. The pool thread may finish before QueueUserWorkItem
  // returns, and its Decrement would then come before the Increment.
  tracker->Increment();
  std::unique_ptr<WorkItem> item(new WorkItem{std::move(task), tracker});
  internal::QueueUserWorkItemFunction queue =
      g_queue_user_work_item_for_testing ? g_queue_user_work_item_for_testing
                                         : &::QueueUserWorkItem;
  // The long-function flag tells the pool that this work may block for a long time on the network,
  // so it can add a thread instead of delaying other items. Ownership passes to the callback only
  // on success, and |item| must not be used after that because it may already be freed.
  if (queue(&RunUploadWorkItem, item.get(), WT_EXECUTELONGFUNCTION)) {
    (void)item.release();  // RunUploadWorkItem frees it.
    return true;
  }
  PLOG(ERROR) << "QueueUserWorkItem failed";
  // The same order as in RunUploadWorkItem: the task and its file go first, then the unit, so a
  // waiter does not wake before the clean-up.
  item->task.reset();
  tracker->Decrement();
  return false;
}

bool PostZipUpload(const base::FilePath& path,
                   const UploadMetadata& parameters,
                   bool delete_after) {
  return PostUploadTask(
      std::make_unique<ZipUploadTask>(path, delete_after, parameters,
                                      /*compress=*/true),
      path, delete_after);
}

bool RunZipUpload(const base::FilePath& path,
                  const UploadMetadata& parameters,
                  bool compress) {
  // The task is a temporary that lives until the end of the return statement. The report is
  // therefore deleted after Run and before the caller gets the result, even when sending failed.
  return ZipUploadTask(path, /*delete_file=*/true, parameters, compress).Run();
}

void PostMinidumpUpload(const base::FilePath& path,
                        const UploadMetadata& parameters,
                        bool delete_after) {
  (void)PostUploadTask(
      std::make_unique<MinidumpUploadTask>(path, delete_after, parameters,
                                           /*compress=*/true),
      path, delete_after);
}

// Runs on the calling thread and takes no tracker unit, so WaitForAll does not cover it. The dump
// is deleted in either outcome, as in RunZipUpload.
bool RunMinidumpUpload(const base::FilePath& path,
                       const UploadMetadata& parameters,
                       bool compress) {
  return MinidumpUploadTask(path, /*delete_file=*/true, parameters, compress)
      .Run();
}

// static
bool HTTPUpload::SendRequest(const std::wstring& user_agent_suffix,
                             const std::wstring& url,
                             const UploadMetadata& parameters,
                             const Files& files,
                             DWORD timeout_ms,
                             std::wstring* response_body,
                             int* response_code) {
  // Set to 0 first, so that a caller can tell a failure without an HTTP status from a server's
  // error code. Once a status has been parsed it is stored even when it is not 200.
  if (response_code)
    *response_code = 0;
  for (const auto& parameter : parameters) {
    if (!IsValidParameterName(parameter.first)) {
      LOG(ERROR) << "Invalid upload parameter name: " << parameter.first;
      return false;
    }
  }

  std::vector<BodyPart> fields;
  for (const auto& parameter : parameters)
    fields.push_back({parameter.first, "", base::WideToUTF8(parameter.second)});
  std::vector<BodyPart> file_parts;
  for (const auto& file : files) {
    BodyPart part = {base::WideToUTF8(file.first),
                     base::WideToUTF8(file.second.BaseName().value()), ""};
    if (part.name.empty() || part.file_name.empty()) {
      LOG(ERROR) << "An upload file without field name or name";
      return false;
    }
    // Files are read completely into memory, because the boundary has to be checked against their
    // bytes and the body is sent from one buffer. One unreadable file fails the whole request
    // before a connection is opened.
    if (!base::ReadFileToString(file.second, &part.content)) {
      LOG(ERROR) << "Could not read " << file.second.value();
      return false;
    }
    file_parts.push_back(std::move(part));
  }
  // Holds pointers into |fields| and |file_parts|, so neither vector may be changed until
  // ChooseBoundary has returned.
  std::vector<const std::string*> contents;
  for (const std::vector<BodyPart>* parts : {&fields, &file_parts}) {
    for (const BodyPart& part : *parts) {
      contents.push_back(&part.name);
      contents.push_back(&part.file_name);
      contents.push_back(&part.content);
    }
  }
  std::string boundary = ChooseBoundary(contents);
  std::string body = BuildMultipartBody(fields, file_parts, boundary);

  InternetRequest request;
  if (!OpenInternetRequest(url, user_agent_suffix, L"POST",
                           INTERNET_FLAG_NO_COOKIES, &request)) {
    return false;
  }
  std::wstring content_type = L"Content-Type: multipart/form-data; boundary=" +
                              base::ASCIIToUTF16(boundary);
  if (!::HttpAddRequestHeadersW(request.request.Get(), content_type.c_str(),
                                static_cast<DWORD>(content_type.size()),
                                HTTP_ADDREQ_FLAG_ADD)) {
    PLOG(ERROR) << "HttpAddRequestHeaders failed";
    return false;
  }

  // kNoTimeout leaves WinINet's defaults in place. Each limit applies to its own step, so the
  // whole upload can take longer than |timeout_ms|.
  if (timeout_ms != kNoTimeout) {
    if (!SetTimeoutOption(request.request.Get(),
                          INTERNET_OPTION_CONNECT_TIMEOUT, timeout_ms)) {
      PLOG(WARNING) << "InternetSetOption of the connect timeout failed";
    }
    if (!SetTimeoutOption(request.request.Get(), INTERNET_OPTION_SEND_TIMEOUT,
                          timeout_ms)) {
      fputs("Could not unset send timeout, continuing...\n", stderr);
    }
    if (!SetTimeoutOption(request.request.Get(),
                          INTERNET_OPTION_RECEIVE_TIMEOUT, timeout_ms)) {
      fputs("Could not unset receive timeout, continuing...\n", stderr);
    }
  }

  // The body holds at least the closing delimiter, so taking the address of its first byte is
  // valid. WinINet reads from this buffer during the call, so |body| must stay unchanged until it
  // returns.
  if (!::HttpSendRequestW(request.request.Get(), nullptr, 0, &body[0],
                          static_cast<DWORD>(body.size()))) {
    PLOG(ERROR) << "HttpSendRequest failed for " << url;
    return false;
  }
  std::wstring status;
  int code = 0;
  if (!QueryStatusCode(request.request.Get(), &status) ||
      !base::StringToInt(status, &code)) {
    return false;
  }
  if (response_code)
    *response_code = code;
  if (code != 200) {
    LOG(ERROR) << "The upload to " << url << " got status " << code;
    return false;
  }
  return ReadResponse(request.request.Get(), response_body);
}

// static
bool HTTPUpload::ReadResponse(HINTERNET request, std::wstring* response) {
  // Reads the reply until its end and checks its size against Content-Length. |response| is
  // written only on success and may be null, in which case the read and the check still take
  // place.
  wchar_t length_text[kContentLengthBytes / sizeof(wchar_t)] = {};
  DWORD length_size = kContentLengthBytes;
  // -1 means that no length is known, as in a chunked reply, and turns the size check off. A
  // header that is not a number leaves it at -1 too.
  int64_t expected = -1;
  if (::HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, length_text,
                       &length_size, nullptr)) {
    int64_t value = 0;
    if (base::StringToInt64(
            base::StringPiece16(length_text, length_size / sizeof(wchar_t)),
            &value)) {
      expected = value;
    }
  }

  std::string received;
  bool read_ok = true;
  for (;;) {
    DWORD available = 0;
    if (!::InternetQueryDataAvailable(request, &available, 0, 0)) {
      PLOG(ERROR) << "InternetQueryDataAvailable failed";
      return false;
    }
    if (available == 0)
      break;
    // The string grows by the announced amount, is filled in place and is then cut to what was
    // read. With 100 bytes received and 50 announced it grows to 150, and a read of 30 leaves 130.
    // After a failed read it goes back to 100.
    size_t old_size = received.size();
    received.resize(old_size + available);
    DWORD read = 0;
    read_ok = ::InternetReadFile(request, &received[old_size], available,
                                 &read) != FALSE;
    received.resize(old_size + (read_ok ? read : 0));
    if (!read_ok || read == 0)
      break;
  }
  if (!read_ok) {
    PLOG(ERROR) << "InternetReadFile failed";
    return false;
  }
  // A connection that closes early can look like a normal end of data, so the length comparison is
  // what reveals a shortened reply. An announced length of 0 is checked as well.
  if (expected >= 0 && static_cast<int64_t>(received.size()) != expected) {
    LOG(ERROR) << "The reply has " << received.size()
               << " bytes, its Content-Length says " << expected;
    return false;
  }
  if (response)
    *response = base::UTF8ToWide(received);
  return true;
}

bool AddRequestHeader(HINTERNET request,
                      const std::wstring& name,
                      const std::wstring& value) {
  // The add-if-new flag makes the call fail if the request already has a header of this name, so a
  // second call with the same name returns false and the first value stays.
  std::wstring line = name + L": " + value + L"\r\n";
  if (!::HttpAddRequestHeadersW(request, line.c_str(),
                                static_cast<DWORD>(line.size()),
                                HTTP_ADDREQ_FLAG_ADD_IF_NEW)) {
    PLOG(ERROR) << "HttpAddRequestHeaders failed for " << name;
    return false;
  }
  return true;
}

// static
WorkTracker* WorkTracker::Get() {
  // The test tracker takes priority. Otherwise the first call creates the shared instance, and
  // callers on other threads that arrive during creation wait for it and get the same pointer.
  if (g_work_tracker_for_testing)
    return g_work_tracker_for_testing;
  return static_cast<WorkTracker*>(base::internal::GetOrCreateLazyPointer(
      &g_work_tracker_state, &WorkTracker::Create, nullptr,
      &WorkTracker::Delete, nullptr));
}

// static
void* WorkTracker::Create(void* /*unused*/) {
  return new WorkTracker();
}

// static
void WorkTracker::Delete(void* /*unused*/) {
  // The state is cleared in the same atomic step that fetches the pointer, so it does not keep the
  // address of a deleted tracker.
  delete reinterpret_cast<WorkTracker*>(g_work_tracker_state.exchange(0));
}

WorkTracker::WorkTracker() = default;

WorkTracker::~WorkTracker() = default;

// Must succeed before the count can drop to zero or WaitForAll is called, since both use the
// event. Manual reset keeps the event signaled after the first waiter, so later waits return at
// once.
bool WorkTracker::Init() {
  event_.Set(::CreateEventW(nullptr, /*bManualReset=*/TRUE,
                            /*bInitialState=*/FALSE, nullptr));
  if (!event_.IsValid()) {
    PLOG(ERROR) << "CreateEvent failed";
    return false;
  }
  return true;
}

void WorkTracker::Increment() {
  count_.fetch_add(1);
}

void WorkTracker::Decrement() {
  // fetch_sub returns the value before the subtraction, so 1 means that this call gave back the
  // last unit. With two units out, the first Decrement sees 2 and does nothing, and the second
  // sees 1 and sets the event.
  if (count_.fetch_sub(1) == 1)
    ::SetEvent(event_.Get());
}

bool WorkTracker::WaitForAll() {
  // The event is set by a Decrement that reaches zero and is not reset afterwards. At least one
  // unit must therefore have been taken, or this blocks forever, and units added after the count
  // has reached zero do not make it wait again.
  return ::WaitForSingleObject(event_.Get(), INFINITE) == WAIT_OBJECT_0;
}

ParentProcessWatcher::ParentProcessWatcher() = default;

ParentProcessWatcher::~ParentProcessWatcher() {
  // Gives the unit back first if the process is still running. A callback that comes later finds
  // armed_ at 0 and leaves the count alone.
  Release();
  // Waits for a callback that runs now: it still uses this object.
  const DWORD error =
      wait_.Unregister(base::win::ScopedThreadPoolWait::WaitForCallback::kYes);
  if (error != ERROR_SUCCESS) {
    LOG(WARNING) << "UnregisterWaitEx failed: "
                 << logging::SystemErrorCodeToString(error);
  }
}

bool ParentProcessWatcher::Watch(DWORD process_id) {
  // SYNCHRONIZE is the one right needed to wait on the process. The handle is kept in a member
  // because it must stay open for as long as the wait is registered.
  process_.Set(::OpenProcess(SYNCHRONIZE, FALSE, process_id));
  if (!process_.IsValid()) {
    PLOG(ERROR) << "OpenProcess failed for " << process_id;
    return false;
  }
  WorkTracker::Get()->Increment();
  // The unit is taken and armed_ set before the wait is registered, because a process that has
  // already ended can trigger the callback at once. If armed_ were set later, that callback would
  // find 0 and the unit would not be given back by it.
  armed_.store(1);
  if (!wait_.Register(process_.Get(), &OnProcessEnded, this, INFINITE,
                      WT_EXECUTEONLYONCE)) {
    // The destructor gives the unit back.
    PLOG(ERROR) << "RegisterWaitForSingleObject failed";
    return false;
  }
  return true;
}

// static
void CALLBACK ParentProcessWatcher::OnProcessEnded(void* context,
                                                   BOOLEAN /*timed_out*/) {
  // Runs on a pool thread. The context is the watcher itself, which the destructor keeps alive by
  // waiting for a running callback.
  static_cast<ParentProcessWatcher*>(context)->Release();
}

// The process's end and the watcher's destruction race; whichever comes
// first gives the unit back.
void ParentProcessWatcher::Release() {
  // armed_ is 1 while this watcher holds a unit. The exchange from 1 to 0 succeeds for one caller
  // only, so the unit is returned once even if the callback and the destructor run together. If
  // Watch failed to open the process no unit was taken, and it did not arm the watcher.
  uint32_t armed = 1;
  if (armed_.compare_exchange_strong(armed, 0))
    WorkTracker::Get()->Decrement();
}

// Replaces the tracker that Get returns for the lifetime of this object. The previous pointer is
// restored at the end, so scopes can be nested if they end in reverse order. Uploads posted inside
// the scope keep a pointer to tracker_ and must finish before it ends.
ScopedWorkTrackerForTesting::ScopedWorkTrackerForTesting()
    : previous_(g_work_tracker_for_testing) {
  g_work_tracker_for_testing = &tracker_;
}

ScopedWorkTrackerForTesting::~ScopedWorkTrackerForTesting() {
  g_work_tracker_for_testing = previous_;
}

namespace internal {

ScopedQueueUserWorkItemForTesting::ScopedQueueUserWorkItemForTesting(
    QueueUserWorkItemFunction function)
    : previous_(g_queue_user_work_item_for_testing) {
  // PostUploadTask looks the function up on each call, so this affects later posts only. A
  // replacement can return FALSE to exercise the failure path, or run the callback directly.
  g_queue_user_work_item_for_testing = function;
}

ScopedQueueUserWorkItemForTesting::~ScopedQueueUserWorkItemForTesting() {
  g_queue_user_work_item_for_testing = previous_;
}

// Changes the limit that ZipUploadTask::Run passes to SendRequest. Minidump uploads go through
// HTTPTransport and do not read this value.
ScopedUploadTimeoutForTesting::ScopedUploadTimeoutForTesting(DWORD timeout_ms)
    : previous_(g_upload_timeout_ms) {
  g_upload_timeout_ms = timeout_ms;
}

ScopedUploadTimeoutForTesting::~ScopedUploadTimeoutForTesting() {
  g_upload_timeout_ms = previous_;
}

ScopedBoundaryRandomForTesting::ScopedBoundaryRandomForTesting(
    BoundaryRandomFunction function)
    : previous_(g_boundary_random_for_testing) {
  g_boundary_random_for_testing = function;
}

ScopedBoundaryRandomForTesting::~ScopedBoundaryRandomForTesting() {
  g_boundary_random_for_testing = previous_;
}

}  // namespace internal

}  // namespace crash_reporter
