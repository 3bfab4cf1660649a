// Crash reporting end to end, with real processes: the crash test host
// starts crash reporting as an installer process does and faults; its
// reporter (the host started again) writes the crash's files and sends them
// to a fake crash server and collector on the loopback interface, which
// record every request.

#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/features/feature_registry.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/crash_files.h"
#include "desktop/windows/crash_reporter/crash_reporter_client.h"
#include "desktop/windows/crash_reporter/crash_reporter_hooks.h"
#include "desktop/windows/crash_reporter/test/client_crash_reader.h"
#include "desktop/windows/crash_reporter/test/crash_test_host_modes.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/wininet/test/loopback_server.h"
#include "gtest/gtest.h"

namespace crash_reporter {
namespace {

using installer::LoopbackRequest;

const DWORD kAccessViolation = 0xC0000005;

// A bound for a run of the host and all its reporters, so that a reporter
// that never ends fails the test instead of hanging it. Far above what a
// run takes.
const DWORD kRunBoundMs = 120000;

// The fake collector's paths: the crash server (the pre-check's GET and the
// text report's POST) and the minidump collector.
const char kCrashServerPath[] = "/crash";
const char kCollectorPath[] = "/collector/submit";

// "MDMP" read as a little-endian number.
const ULONG32 kMinidumpSignature = 0x504D444D;
// The crash reporter's version stream in its minidumps.
const ULONG32 kVersionStream = 0x10000;

// A pre-check reply that asks for the report: a redirect to where it will
// be, with its id.
const char kReportId[] = "5f3a9c";
const char kReportLocation[] =
    "https://crash.example.com/report?id=5f3a9c&product=zorvi";

std::string RedirectReply(const std::string& location) {
  return R"({"status": 303, "reason": "See Other", "headers": {"Location": ")" +
         location + R"("}})";
}

// One part of a multipart/form-data body.
struct FormPart {
  std::string name;
  // Null: no file name was given.
  std::unique_ptr<std::string> filename;
  std::string content_type;
  std::string data;
};

// The value of |attribute|="..." in a Content-Disposition header line.
std::unique_ptr<std::string> FindQuoted(const std::string& header,
                                        const std::string& attribute) {
  const std::string prefix = "; " + attribute + "=\"";
  const size_t start = header.find(prefix);
  if (start == std::string::npos)
    return nullptr;
  const size_t value = start + prefix.size();
  const size_t end = header.find('"', value);
  if (end == std::string::npos)
    return nullptr;
  return std::make_unique<std::string>(header.substr(value, end - value));
}

// The parts of |body|, a multipart/form-data body sent with |content_type|,
// in order; a test failure when it is not one.
std::vector<FormPart> ParseFormData(const std::string& content_type,
                                    const std::string& body) {
  std::vector<FormPart> parts;
  const std::string kTypePrefix = "multipart/form-data; boundary=";
  EXPECT_TRUE(
      base::StartsWith(content_type, kTypePrefix, base::CompareCase::SENSITIVE))
      << content_type;
  const std::string boundary = content_type.substr(kTypePrefix.size());
  EXPECT_FALSE(boundary.empty());
  if (boundary.empty())
    return parts;
  // Every delimiter but the first follows a line end; so does the first
  // once one is put in front.
  const std::string text = "\r\n" + body;
  const std::string delimiter = "\r\n--" + boundary;
  size_t position = text.find(delimiter);
  EXPECT_EQ(0u, position) << "the body does not start with the boundary";
  while (position != std::string::npos) {
    position += delimiter.size();
    if (text.compare(position, 4, "--\r\n") == 0) {
      EXPECT_EQ(text.size(), position + 4) << "bytes after the last boundary";
      return parts;
    }
    if (text.compare(position, 2, "\r\n") != 0)
      break;
    const size_t headers_end = text.find("\r\n\r\n", position);
    const size_t next = text.find(delimiter, position);
    if (headers_end == std::string::npos || next == std::string::npos ||
        next < headers_end) {
      break;
    }
    FormPart part;
    for (const std::string& line : base::SplitString(
             text.substr(position + 2, headers_end - position - 2), "\n",
             base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
      if (base::StartsWith(line, "Content-Disposition: form-data",
                           base::CompareCase::SENSITIVE)) {
        std::unique_ptr<std::string> name = FindQuoted(line, "name");
        if (name)
          part.name = *name;
        part.filename = FindQuoted(line, "filename");
      } else if (base::StartsWith(
                     line, "Content-Type: ", base::CompareCase::SENSITIVE)) {
        part.content_type = line.substr(strlen("Content-Type: "));
      }
    }
    part.data = text.substr(headers_end + 4, next - headers_end - 4);
    parts.push_back(std::move(part));
    position = next;
  }
  ADD_FAILURE() << "the body does not end with the closing boundary";
  return parts;
}

// The names of |parts| in order.
std::vector<std::string> PartNames(const std::vector<FormPart>& parts) {
  std::vector<std::string> names;
  for (const FormPart& part : parts)
    names.push_back(part.name);
  return names;
}

const FormPart* FindPart(const std::vector<FormPart>& parts,
                         const std::string& name) {
  for (const FormPart& part : parts) {
    if (part.name == name)
      return &part;
  }
  return nullptr;
}

// The requests of |requests| to |path| with |method|, in order.
std::vector<const LoopbackRequest*> RequestsTo(
    const std::vector<LoopbackRequest>& requests,
    const std::string& method,
    const std::string& path) {
  std::vector<const LoopbackRequest*> found;
  for (const LoopbackRequest& request : requests) {
    if (request.method == method &&
        request.target.substr(0, request.target.find('?')) == path) {
      found.push_back(&request);
    }
  }
  return found;
}

// Whether |process| runs another program than the crash test host; false
// while its image cannot be read yet, as at its start under Wine.
bool IsOtherProgram(HANDLE process) {
  wchar_t image[MAX_PATH];
  DWORD length = MAX_PATH;
  if (!::QueryFullProcessImageNameW(process, 0, image, &length))
    return false;
  return base::FilePath(std::wstring(image, length)).BaseName() !=
         test::CrashTestHostPath().BaseName();
}

// A process of a run, as the crash test host listed itself.
struct ListedProcess {
  DWORD pid = 0;
  std::unique_ptr<base::CommandLine> command_line;
  DWORD exit_code = STILL_ACTIVE;
  // Its place in the order the run's processes ended, from 0.
  size_t end_rank = 0;
};

// What a run of the crash test host left: its processes in the order they
// started, the host first.
struct HostRun {
  std::vector<ListedProcess> processes;

  DWORD host_exit_code() const {
    return processes.empty() ? STILL_ACTIVE : processes[0].exit_code;
  }
  // The reporter copies: every process with "crash-reporter-parent-id".
  std::vector<const ListedProcess*> Reporters() const {
    std::vector<const ListedProcess*> reporters;
    for (const ListedProcess& process : processes) {
      if (process.command_line->HasSwitch(kCrashReporterParentIdSwitch))
        reporters.push_back(&process);
    }
    return reporters;
  }
};

// The crash reporter's registry value of the crash-loop guard, in a key of
// this test that the crash test hosts use as HKEY_CURRENT_USER while the
// object lives; the key goes with it.
class ScopedLastCrashInCrashReporter {
 public:
  ScopedLastCrashInCrashReporter()
      : user_key_(L"Software\\ZorviCrashTest\\" +
                  base::UintToString16(::GetCurrentProcessId())),
        key_name_(user_key_ + L"\\Software\\" +
                  base::UTF8ToWide(
                      installer::Branding::GetInstance()->GetCompanyName())),
        redirect_(test::kUserKeyVariable, user_key_) {}

  ~ScopedLastCrashInCrashReporter() {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, user_key_.c_str());
  }

  [[nodiscard]] bool Read(uint64_t* value) const {
    DWORD size = sizeof(*value);
    return ::RegGetValueW(HKEY_CURRENT_USER, key_name_.c_str(), kValueName,
                          RRF_RT_REG_QWORD, nullptr, value,
                          &size) == ERROR_SUCCESS;
  }

  [[nodiscard]] bool Write(uint64_t value) const {
    return ::RegSetKeyValueW(HKEY_CURRENT_USER, key_name_.c_str(), kValueName,
                             REG_QWORD, &value, sizeof(value)) == ERROR_SUCCESS;
  }

  // The current system time as the value stores it.
  static uint64_t Now() {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    return (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  }

 private:
  static constexpr wchar_t kValueName[] = L"Last crash in crash reporter";

  // The hosts' HKEY_CURRENT_USER, and the company key in it.
  const std::wstring user_key_;
  const std::wstring key_name_;
  const test::ScopedEnvironmentVariable redirect_;
};

constexpr wchar_t ScopedLastCrashInCrashReporter::kValueName[];

// Runs the crash test host against a fake crash server and collector, with
// a temporary folder, a crash folder and a process list of its own.
class CrashEndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    temp_folder_ = temp_.GetPath().Append(L"temp");
    crash_folder_ = temp_.GetPath().Append(L"crashes");
    process_list_ = temp_.GetPath().Append(L"processes.txt");
    ASSERT_TRUE(base::CreateDirectory(temp_folder_));
    ASSERT_TRUE(base::CreateDirectory(crash_folder_));
    const std::string product = base::ToUpperASCII(
        installer::Branding::GetInstance()->GetProductName());
    keep_logs_variable_ = base::UTF8ToWide(product + "_CRASH_KEEP_LOGS");
    variables_.emplace_back(
        new test::ScopedEnvironmentVariable(L"TMP", temp_folder_.value()));
    variables_.emplace_back(
        new test::ScopedEnvironmentVariable(L"TEMP", temp_folder_.value()));
    variables_.emplace_back(new test::ScopedEnvironmentVariable(
        kCrashLogDirVariable, crash_folder_.value()));
    variables_.emplace_back(new test::ScopedEnvironmentVariable(
        base::UTF8ToWide(product + "_CRASH_EMAIL").c_str(), nullptr));
    variables_.emplace_back(new test::ScopedEnvironmentVariable(
        test::kSecondCopyReportVariable, nullptr));
    variables_.emplace_back(new test::ScopedEnvironmentVariable(
        test::kProcessListVariable, process_list_.value()));
    KeepLogs(false);
  }

  void KeepLogs(bool keep) {
    keep_logs_.reset();
    keep_logs_.reset(new test::ScopedEnvironmentVariable(
        keep_logs_variable_.c_str(), keep ? L"1" : nullptr));
  }

  // Starts the fake collector: the crash server answers the pre-check
  // (the first request to its path) with |precheck_reply| (JSON) and every
  // later request with 200; so does the minidump collector. Without a
  // pre-check reply every request to the crash server gets 200.
  void StartCollector(const std::string& precheck_reply) {
    const std::string kOk = R"({"status": 200, "body": "ok"})";
    const std::string crash_server =
        precheck_reply.empty() ? kOk : precheck_reply + ", " + kOk;
    ASSERT_TRUE(collector_.Start(std::string(R"({"routes": {")") +
                                 kCrashServerPath + R"(": [)" + crash_server +
                                 R"(], ")" + kCollectorPath + R"(": [)" + kOk +
                                 R"(]}, "time_limit": 600})"));
    urls_.clear();
    urls_.emplace_back(new test::ScopedEnvironmentVariable(
        L"ZORVI_CRASH_SERVER_URL", collector_.Url(kCrashServerPath)));
    urls_.emplace_back(new test::ScopedEnvironmentVariable(
        L"ZORVI_ALTERNATIVE_CRASH_SERVER_URL", collector_.Url(kCollectorPath)));
  }

  // Everything the collector was sent, once the runs are over.
  std::vector<LoopbackRequest> StopCollector() { return collector_.Stop(); }

  // Runs the crash test host with |switches| ("name=value" or "name") in a
  // job, with every process it starts, until all of them ended.
  HostRun RunHost(const std::vector<std::string>& switches) {
    HostRun run;
    EXPECT_EQ(0, base::WriteFile(process_list_, "", 0));
    base::CommandLine command_line(test::CrashTestHostPath());
    for (const std::string& item : switches) {
      const size_t equals = item.find('=');
      if (equals == std::string::npos)
        command_line.AppendSwitch(item);
      else
        command_line.AppendSwitchASCII(item.substr(0, equals),
                                       item.substr(equals + 1));
    }
    base::win::ScopedHandle port(
        ::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    base::win::ScopedHandle job(::CreateJobObjectW(nullptr, nullptr));
    EXPECT_TRUE(port.IsValid() && job.IsValid());
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = {nullptr, port.Get()};
    EXPECT_TRUE(::SetInformationJobObject(
        job.Get(), JobObjectAssociateCompletionPortInformation, &association,
        sizeof(association)));
    // A process left behind by a failed run ends with the test.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    EXPECT_TRUE(::SetInformationJobObject(
        job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits)));
    base::LaunchOptions options;
    options.job_handle = job.Get();
    base::Process host = base::LaunchProcess(command_line, options);
    EXPECT_TRUE(host.IsValid()) << command_line.GetCommandLineString();
    if (!host.IsValid())
      return run;

    // Every process of the job, held so that its exit code stays readable.
    std::map<DWORD, base::win::ScopedHandle> handles;
    std::map<DWORD, size_t> end_ranks;
    std::set<DWORD> alive;
    bool started = false;
    while (!started || !alive.empty()) {
      DWORD message = 0;
      ULONG_PTR key = 0;
      OVERLAPPED* data = nullptr;
      if (!::GetQueuedCompletionStatus(port.Get(), &message, &key, &data,
                                       kRunBoundMs)) {
        ADD_FAILURE() << "the run did not end: " << alive.size()
                      << " processes left";
        break;
      }
      const DWORD pid = static_cast<DWORD>(reinterpret_cast<uintptr_t>(data));
      if (message == JOB_OBJECT_MSG_NEW_PROCESS) {
        started = true;
        alive.insert(pid);
        handles[pid].Set(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION,
                                       /*bInheritHandle=*/FALSE, pid));
      } else if ((message == JOB_OBJECT_MSG_EXIT_PROCESS ||
                  message == JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS) &&
                 alive.erase(pid)) {
        const size_t rank = end_ranks.size();
        end_ranks[pid] = rank;
      }
      // Wine's debugger, started for a fault that reached no filter while
      // the reporter was attached, may stay on after the run: it ends with
      // the job. Only the host's own processes are waited for.
      for (auto it = alive.begin(); it != alive.end();) {
        if (IsOtherProgram(handles[*it].Get()))
          it = alive.erase(it);
        else
          ++it;
      }
    }

    std::string list;
    EXPECT_TRUE(base::ReadFileToString(process_list_, &list));
    for (const std::string& line : base::SplitString(
             list, "\n", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
      ListedProcess process;
      const size_t blank = line.find(' ');
      unsigned pid = 0;
      EXPECT_TRUE(blank != std::string::npos &&
                  base::StringToUint(line.substr(0, blank), &pid))
          << line;
      process.pid = pid;
      process.command_line.reset(new base::CommandLine(
          base::CommandLine::FromString(base::UTF8ToWide(line.substr(
              blank == std::string::npos ? line.size() : blank + 1)))));
      auto handle = handles.find(process.pid);
      EXPECT_TRUE(handle != handles.end() && handle->second.IsValid())
          << "not in the job: " << line;
      if (handle != handles.end() && handle->second.IsValid())
        ::GetExitCodeProcess(handle->second.Get(), &process.exit_code);
      process.end_rank = end_ranks[process.pid];
      run.processes.push_back(std::move(process));
    }
    EXPECT_FALSE(run.processes.empty());
    if (!run.processes.empty()) {
      EXPECT_EQ(host.Pid(), run.processes[0].pid);
    }
    return run;
  }

  // The files left in the crash folder, by name.
  std::set<std::wstring> CrashFolderFiles() const {
    std::set<std::wstring> names;
    base::FileEnumerator files(crash_folder_, /*recursive=*/false,
                               base::FileEnumerator::FILES);
    for (base::FilePath path = files.Next(); !path.empty();
         path = files.Next()) {
      names.insert(path.BaseName().value());
    }
    return names;
  }

  // The name of the text report of the |number|th crash that the reporter
  // |reporter_pid| handled.
  static std::wstring ReportName(DWORD reporter_pid,
                                 uint32_t number,
                                 const char* extension) {
    return base::UTF8ToWide(
        base::ToLowerASCII(
            installer::Branding::GetInstance()->GetProductName()) +
        "-crashlog-" + base::UintToString(reporter_pid) + "-" +
        base::UintToString(number) + extension);
  }

  base::ScopedTempDir temp_;
  base::FilePath temp_folder_;
  base::FilePath crash_folder_;
  base::FilePath process_list_;
  std::wstring keep_logs_variable_;
  std::vector<std::unique_ptr<test::ScopedEnvironmentVariable>> variables_;
  std::unique_ptr<test::ScopedEnvironmentVariable> keep_logs_;
  std::vector<std::unique_ptr<test::ScopedEnvironmentVariable>> urls_;
  installer::LoopbackServer collector_;
};

// The form fields of a text report's upload: the crash metadata in map
// order, then the zipped report under "file". Returns the parts.
std::vector<FormPart> ExpectTextReportUpload(const LoopbackRequest& post,
                                             const std::string& report_id) {
  const std::string* content_type = post.FindHeader("Content-Type");
  EXPECT_TRUE(content_type);
  if (!content_type)
    return {};
  std::vector<FormPart> parts = ParseFormData(*content_type, post.body);
  std::vector<std::string> names = PartNames(parts);
  EXPECT_FALSE(names.empty());
  if (names.empty())
    return parts;
  EXPECT_EQ("file", names.back());
  names.pop_back();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()))
      << base::JoinString(names, ",");
  for (const char* name : {"ProductName", "ReleaseChannel", "UBN", "Version"})
    EXPECT_TRUE(FindPart(parts, name)) << name;
  const FormPart* product = FindPart(parts, "ProductName");
  if (product) {
    EXPECT_EQ("ZorviDesktop", product->data);
  }
  const FormPart* stacktrace_id = FindPart(parts, "stacktraceId");
  if (report_id.empty()) {
    EXPECT_FALSE(stacktrace_id);
  } else {
    EXPECT_TRUE(stacktrace_id);
    if (stacktrace_id) {
      EXPECT_EQ(report_id, stacktrace_id->data);
    }
  }
  for (const FormPart& part : parts) {
    if (part.name == "file") {
      EXPECT_TRUE(part.filename);
      if (part.filename) {
        EXPECT_TRUE(base::EndsWith(*part.filename, ".zip",
                                   base::CompareCase::SENSITIVE))
            << *part.filename;
      }
      EXPECT_EQ("application/octet-stream", part.content_type);
      // A zip archive's local file header.
      EXPECT_EQ(0u, part.data.find("PK\x03\x04"));
    } else {
      EXPECT_FALSE(part.filename) << part.name;
    }
  }
  return parts;
}

struct FaultCase {
  const char* fault;
  DWORD exit_code;
};

void PrintTo(const FaultCase& test, std::ostream* out) {
  *out << test.fault;
}

class CrashIsReportedTest : public CrashEndToEndTest,
                            public testing::WithParamInterface<FaultCase> {};

// An installer process that faults is reported once: its reporter asks the
// crash server, posts the zipped text report with the crash's fields,
// keeps the report as told, and ends after its parent, which ended with
// the fault's code.
TEST_P(CrashIsReportedTest, OnceWithTheTextReport) {
  const FaultCase& test = GetParam();
  KeepLogs(true);
  StartCollector(RedirectReply(kReportLocation));
  const HostRun run = RunHost({std::string("fault=") + test.fault});
  const std::vector<LoopbackRequest> requests = StopCollector();

  EXPECT_EQ(test.exit_code, run.host_exit_code());
  const std::vector<const ListedProcess*> reporters = run.Reporters();
  ASSERT_EQ(1u, reporters.size());
  const ListedProcess& reporter = *reporters[0];
  EXPECT_EQ(0u, reporter.exit_code);
  EXPECT_GT(reporter.end_rank, run.processes[0].end_rank);

  // The pre-check, then the report.
  ASSERT_EQ(2u, requests.size());
  const LoopbackRequest& precheck = requests[0];
  EXPECT_EQ("GET", precheck.method);
  EXPECT_EQ(kCrashServerPath, precheck.target);
  const std::string* agent = precheck.FindHeader("User-Agent");
  ASSERT_TRUE(agent);
  EXPECT_TRUE(base::StartsWith(*agent, "CrashUploader/1.0 (Windows)",
                               base::CompareCase::SENSITIVE))
      << *agent;
  const LoopbackRequest& post = requests[1];
  EXPECT_EQ("POST", post.method);
  EXPECT_EQ(kCrashServerPath, post.target);
  ExpectTextReportUpload(post, kReportId);

  // Kept, as the keep-logs variable says; the one crash of this reporter.
  EXPECT_EQ(1u, CrashFolderFiles().count(ReportName(reporter.pid, 1, ".txt")))
      << "left: "
      << base::JoinString(std::vector<std::wstring>(CrashFolderFiles().begin(),
                                                    CrashFolderFiles().end()),
                          L" ");
}

INSTANTIATE_TEST_SUITE_P(
    Faults,
    CrashIsReportedTest,
    testing::Values(FaultCase{"access-violation", kAccessViolation},
                    FaultCase{"breakpoint", EXCEPTION_BREAKPOINT},
                    FaultCase{"invalid-parameter", kInvalidParameterExitCode},
                    // Two threads fault at once: one report.
                    FaultCase{"two-threads", kAccessViolation}),
    [](const testing::TestParamInfo<FaultCase>& info) {
      std::string name = info.param.fault;
      name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
      return name;
    });

struct PrecheckCase {
  const char* name;
  std::string reply;
  // The report is posted.
  bool posted;
  // Its "stacktraceId"; empty: none.
  std::string report_id;
};

void PrintTo(const PrecheckCase& test, std::ostream* out) {
  *out << test.name;
}

class PrecheckTest : public CrashEndToEndTest,
                     public testing::WithParamInterface<PrecheckCase> {};

// The crash server's answer to the pre-check decides whether the report is
// sent and with which id; a server that never answers holds the reporter
// only for the pre-check's time-out. The report goes in every case.
TEST_P(PrecheckTest, DecidesTheUpload) {
  const PrecheckCase& test = GetParam();
  StartCollector(test.reply);
  const HostRun run = RunHost({"fault=access-violation"});
  const std::vector<LoopbackRequest> requests = StopCollector();

  EXPECT_EQ(kAccessViolation, run.host_exit_code());
  ASSERT_EQ(1u, run.Reporters().size());
  EXPECT_EQ(1u, RequestsTo(requests, "GET", kCrashServerPath).size());
  const std::vector<const LoopbackRequest*> posts =
      RequestsTo(requests, "POST", kCrashServerPath);
  ASSERT_EQ(test.posted ? 1u : 0u, posts.size());
  if (test.posted)
    ExpectTextReportUpload(*posts[0], test.report_id);
  // Not kept: sent, or dropped as the server asked.
  EXPECT_EQ(0u, CrashFolderFiles().count(
                    ReportName(run.Reporters()[0]->pid, 1, ".txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Replies,
    PrecheckTest,
    testing::Values(
        PrecheckCase{"RedirectWithId", RedirectReply(kReportLocation), true,
                     kReportId},
        // The id must end with "&".
        PrecheckCase{
            "RedirectWithoutAmpersand",
            RedirectReply("https://crash.example.com/report?id=5f3a9c"), true,
            ""},
        PrecheckCase{"Unavailable",
                     R"({"status": 503, "reason": "Service Unavailable"})",
                     false, ""},
        PrecheckCase{"Ok", R"({"status": 200, "body": "ok"})", true, ""},
        PrecheckCase{"ServerError",
                     R"({"status": 500, "reason": "Internal Server Error"})",
                     true, ""},
        // A redirect with an id, but only after 10 s: past the pre-check's
        // 3 s time-out, within WinINet's own receive time-out, and within
        // the 15 s that the crashed process waits for its reporter. A
        // reporter that waited for it would send the id.
        PrecheckCase{"NeverAnswers",
                     R"({"status": 303, "reason": "See Other", "headers": )"
                     R"({"Location": ")" +
                         std::string(kReportLocation) +
                         R"("}, "delay_ms": 10000})",
                     true, ""}),
    [](const testing::TestParamInfo<PrecheckCase>& info) {
      return std::string(info.param.name);
    });

// What the reporter logs for a crash once the crash's text report is
// written (here the pre-check, which finds no crash server) goes to the
// reporter's own log.
TEST_F(CrashEndToEndTest, LinesAfterTheReportGoToTheReportersLog) {
  // Nothing listens on that port.
  test::ScopedEnvironmentVariable crash_server(L"ZORVI_CRASH_SERVER_URL",
                                               L"http://127.0.0.1:1/crash");
  const HostRun run = RunHost({"fault=access-violation"});
  EXPECT_EQ(kAccessViolation, run.host_exit_code());
  ASSERT_EQ(1u, run.Reporters().size());
  std::string log;
  ASSERT_TRUE(base::ReadFileToString(
      temp_folder_.AppendASCII(
          base::ToLowerASCII(
              installer::Branding::GetInstance()->GetProductName()) +
          "_crashreporter.log"),
      &log));
  EXPECT_NE(std::string::npos, log.find("The crash server's pre-check failed"))
      << log;
}

// With the alternative crash logging feature on, the reporter also writes a
// minidump of the crashed process within the client dump limit and posts
// it, gzip-compressed, to the collector with the crash's fields.
TEST_F(CrashEndToEndTest, AlternativeCrashLoggingPostsTheMinidump) {
  KeepLogs(true);
  StartCollector(RedirectReply(kReportLocation));
  const HostRun run =
      RunHost({"fault=access-violation",
               base::MakeFeatureSwitch("alternative-crash-logging") + "=on"});
  const std::vector<LoopbackRequest> requests = StopCollector();

  EXPECT_EQ(kAccessViolation, run.host_exit_code());
  ASSERT_EQ(1u, run.Reporters().size());
  const DWORD reporter_pid = run.Reporters()[0]->pid;
  ASSERT_EQ(1u, RequestsTo(requests, "POST", kCrashServerPath).size());
  const std::vector<const LoopbackRequest*> dumps =
      RequestsTo(requests, "POST", kCollectorPath);
  ASSERT_EQ(1u, dumps.size());
  const LoopbackRequest& post = *dumps[0];
  const std::string* encoding = post.FindHeader("Content-Encoding");
  ASSERT_TRUE(encoding);
  EXPECT_EQ("gzip", *encoding);
  const std::string* content_type = post.FindHeader("Content-Type");
  ASSERT_TRUE(content_type);
  std::string plain;
  EXPECT_TRUE(test::Gunzip(post.body, &plain));
  const std::vector<FormPart> parts = ParseFormData(*content_type, plain);
  ASSERT_FALSE(parts.empty());
  EXPECT_EQ("upload_file_minidump", parts.back().name);
  for (const char* name : {"ProductName", "ProcessType", "ReleaseChannel",
                           "StartupTime", "CrashTime", "BuildID"}) {
    EXPECT_TRUE(FindPart(parts, name)) << name;
  }
  const FormPart& dump = parts.back();
  ASSERT_TRUE(dump.filename);
  EXPECT_EQ(base::WideToUTF8(ReportName(reporter_pid, 1, ".dmp")),
            *dump.filename);
  EXPECT_EQ("application/octet-stream", dump.content_type);
  EXPECT_LE(dump.data.size(), kClientDumpSizeLimit);
  test::MinidumpStreams streams;
  ASSERT_TRUE(streams.Parse(dump.data));
  ULONG32 signature = 0;
  memcpy(&signature, dump.data.data(), sizeof(signature));
  EXPECT_EQ(kMinidumpSignature, signature);
  EXPECT_TRUE(streams.Has(kVersionStream));

  // Both kept, the dump as it was sent.
  std::string kept;
  ASSERT_TRUE(base::ReadFileToString(
      crash_folder_.Append(ReportName(reporter_pid, 1, ".dmp")), &kept));
  EXPECT_EQ(dump.data, kept);
  EXPECT_EQ(1u, CrashFolderFiles().count(ReportName(reporter_pid, 1, ".txt")));
}

// A crash of the reporter itself is reported by a second copy in crash
// mode, at most once in three days: the first crash is sent and stamps the
// registry, the next one within three days sends nothing. A crash of the
// second copy starts a third copy told to write a minidump only, and no
// copy after it. The hosts see a key of this test as the user's key, so
// that the value they store reaches no other test.
TEST_F(CrashEndToEndTest, ReporterCrashes) {
  ScopedLastCrashInCrashReporter last_crash;
  test::ScopedEnvironmentVariable crash(test::kReporterCrashVariable,
                                        test::kReporterCrashServer);

  // The crash-mode copy crashes. The third copy writes the crash log of the
  // second with a minidump of at most 512,000 bytes and sends it.
  {
    SCOPED_TRACE("crash of the crash-mode copy");
    ASSERT_TRUE(last_crash.Write(0));
    StartCollector("");
    test::ScopedEnvironmentVariable crash(test::kReporterCrashVariable,
                                          test::kReporterCrashCrashMode);
    const HostRun run = RunHost({"start-up"});
    const std::vector<LoopbackRequest> requests = StopCollector();
    const std::vector<const ListedProcess*> reporters = run.Reporters();
    ASSERT_EQ(3u, reporters.size());
    const ListedProcess& server = *reporters[0];
    const ListedProcess& second = *reporters[1];
    const ListedProcess& third = *reporters[2];
    EXPECT_FALSE(
        server.command_line->HasSwitch(kCrashReporterExceptionInfoSwitch));
    EXPECT_EQ(kAccessViolation, server.exit_code);
    EXPECT_EQ(
        base::UintToString(server.pid),
        second.command_line->GetSwitchValueASCII(kCrashReporterParentIdSwitch));
    EXPECT_TRUE(
        second.command_line->HasSwitch(kCrashReporterExceptionInfoSwitch));
    EXPECT_FALSE(second.command_line->HasSwitch(kCrashReporterMinidumpSwitch));
    EXPECT_EQ(kAccessViolation, second.exit_code);
    EXPECT_EQ(
        base::UintToString(second.pid),
        third.command_line->GetSwitchValueASCII(kCrashReporterParentIdSwitch));
    EXPECT_TRUE(third.command_line->HasSwitch(kCrashReporterMinidumpSwitch));
    EXPECT_EQ(0u, third.exit_code);
    uint64_t stamp = 0;
    ASSERT_TRUE(last_crash.Read(&stamp));
    const std::vector<const LoopbackRequest*> posts =
        RequestsTo(requests, "POST", kCrashServerPath);
    EXPECT_TRUE(RequestsTo(requests, "GET", kCrashServerPath).empty());
    EXPECT_EQ(1u, posts.size());
    EXPECT_NE(0u, stamp);
    // Deleted after the upload attempt, whatever keep-logs says.
    EXPECT_TRUE(CrashFolderFiles().empty());
  }

  // The reporter in server mode crashes; its second copy sends the text
  // report and stamps the registry.
  uint64_t first_stamp = 0;
  {
    SCOPED_TRACE("first crash of the reporter");
    ASSERT_TRUE(last_crash.Write(0));
    KeepLogs(true);
    StartCollector("");
    const uint64_t before = ScopedLastCrashInCrashReporter::Now();
    const HostRun run = RunHost({"start-up"});
    const std::vector<LoopbackRequest> requests = StopCollector();
    const std::vector<const ListedProcess*> reporters = run.Reporters();
    ASSERT_EQ(2u, reporters.size());
    EXPECT_EQ(kAccessViolation, reporters[0]->exit_code);
    EXPECT_EQ(0u, reporters[1]->exit_code);
    EXPECT_TRUE(RequestsTo(requests, "GET", kCrashServerPath).empty());
    const std::vector<const LoopbackRequest*> posts =
        RequestsTo(requests, "POST", kCrashServerPath);
    ASSERT_EQ(1u, posts.size());
    const std::string* content_type = posts[0]->FindHeader("Content-Type");
    ASSERT_TRUE(content_type);
    const std::vector<FormPart> parts =
        ParseFormData(*content_type, posts[0]->body);
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ("file", parts.back().name);
    ASSERT_TRUE(last_crash.Read(&first_stamp));
    EXPECT_GE(first_stamp, before);
    EXPECT_LE(first_stamp, ScopedLastCrashInCrashReporter::Now());
    // Deleted whatever keep-logs says.
    EXPECT_TRUE(CrashFolderFiles().empty());
  }

  // Within three days of that: nothing is written or sent, and the crashed
  // reporter is released at once.
  {
    SCOPED_TRACE("second crash of the reporter");
    StartCollector("");
    const HostRun run = RunHost({"start-up"});
    EXPECT_TRUE(StopCollector().empty());
    ASSERT_EQ(2u, run.Reporters().size());
    EXPECT_EQ(kAccessViolation, run.Reporters()[0]->exit_code);
    uint64_t stamp = 0;
    ASSERT_TRUE(last_crash.Read(&stamp));
    EXPECT_EQ(first_stamp, stamp);
    EXPECT_TRUE(CrashFolderFiles().empty());
  }
}

}  // namespace
}  // namespace crash_reporter
