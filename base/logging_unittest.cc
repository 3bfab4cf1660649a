/*
 * Tests the process-wide line logger through its macros, its settings and, where a line must end
 * the process, a copy of this executable run as a child. In-process tests install capture handlers
 * that fill the fixture's vectors through global pointers, because the logger takes plain function
 * pointers that carry no context. File tests log, close the log file and then read it back as
 * bytes. Child tests pass a mode and a log path through the environment, run the single test
 * LoggingChild.Main in the new process, and judge it by exit code, standard error and log file.
 */
#include "base/logging.h"

#include <windows.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/command_line.h"
#include "gtest/gtest.h"

namespace logging {

namespace {

// Environment variables that turn LoggingChild.Main into a child process
// body: the mode to run and the log file to write.
const wchar_t kChildModeVar[] = L"ZORVI_LOGGING_CHILD";
const wchar_t kChildLogVar[] = L"ZORVI_LOGGING_CHILD_LOG";

// Lines seen by CaptureHandler; it returns g_handler_result.
std::vector<std::string>* g_captured = nullptr;
// Runs parallel to g_captured: entry i is the offset at which the message text of line i begins,
// so captured_[i].substr(captured_starts_[i]) drops the prefix with its changing time stamp.
std::vector<size_t>* g_captured_starts = nullptr;
// True tells the logger that the line is taken care of, so it is written nowhere; false lets it go
// on to the usual destinations.
bool g_handler_result = true;

// Both vectors are reached through globals without a null check, so this handler may be installed
// only while a LoggingTest fixture has them set.
bool CaptureHandler(int severity,
                    const char* file,
                    int line,
                    size_t message_start,
                    const std::string& str) {
  g_captured->push_back(str);
  g_captured_starts->push_back(message_start);
  // Must not change what the caller's GetLastError() sees.
  ::SetLastError(ERROR_ACCESS_DENIED);
  return g_handler_result;
}

std::vector<std::string>* g_asserts = nullptr;

// Runs in place of ending the process, so a test goes on after a failed CHECK or a LOG(FATAL) and
// can look at the text afterwards.
void CaptureAssert(const std::string& str) {
  g_asserts->push_back(str);
}

// Gives an empty string for a variable that is unset, empty or too long. On success the call
// returns the length without the NUL; when the buffer is too small it returns the size needed,
// which is why a length of 1024 or more counts as failure.
std::wstring GetEnv(const wchar_t* name) {
  wchar_t buffer[1024];
  DWORD length = ::GetEnvironmentVariableW(name, buffer, arraysize(buffer));
  if (length == 0 || length >= arraysize(buffer))
    return std::wstring();
  return std::wstring(buffer, length);
}

// A file that cannot be opened reads as empty, so a test that expects text fails on its content
// check. Sharing for writing lets the read succeed even while another handle has the file open for
// writing.
std::string ReadWholeFile(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return std::string();
  std::string content;
  char buffer[65536];
  DWORD read = 0;
  // A successful read of zero bytes marks the end of the file; a failed read ends the loop as well
  // and keeps what was read so far.
  while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read)
    content.append(buffer, read);
  ::CloseHandle(file);
  return content;
}

// Replaces any existing file and writes the bytes as they are, without line-end translation. A
// short write counts as failure.
bool WriteWholeFile(const std::wstring& path, const std::string& content) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  bool ok =
      ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()),
                  &written, nullptr) &&
      written == content.size();
  ::CloseHandle(file);
  return ok;
}

// A line break at the end adds no empty last line: "a\nb\n" and "a\nb" both give {"a", "b"}. Empty
// lines in the middle are kept, and so is a '\r' before the break.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    // When the last line has no break, end is text.size(), so start becomes size + 1 and the loop
    // stops.
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::wstring GetExecutablePath() {
  wchar_t path[MAX_PATH * 4];
  DWORD length = ::GetModuleFileNameW(nullptr, path, arraysize(path));
  return std::wstring(path, length);
}

// A fresh folder under the temporary folder, removed with its files.
class ScopedTempFolder {
 public:
  // The process id keeps test processes that run side by side apart, and the counter does the same
  // for fixtures within one process. GetTempPathW ends its result with a backslash, so the name is
  // appended directly.
  ScopedTempFolder() {
    static int counter = 0;
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(arraysize(temp), temp);
    path_ = std::wstring(temp) + L"zorvi_logging_" +
            std::to_wstring(::GetCurrentProcessId()) + L"_" +
            std::to_wstring(++counter);
    ::CreateDirectoryW(path_.c_str(), nullptr);
  }
  // Deletes plain files only, because RemoveDirectoryW needs an empty folder. A log file that is
  // still open could keep the folder from going, so it has to be closed before this runs. The
  // search handle is closed first for the same reason.
  ~ScopedTempFolder() {
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((path_ + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..")
          ::DeleteFileW((path_ + L"\\" + name).c_str());
      } while (::FindNextFileW(find, &data));
      ::FindClose(find);
    }
    ::RemoveDirectoryW(path_.c_str());
  }

  const std::wstring& path() const { return path_; }
  std::wstring Append(const wchar_t* name) const {
    return path_ + L"\\" + name;
  }

 private:
  std::wstring path_;
};

// Gives each test the process's logging state as it was and takes it back
// afterwards.
class LoggingTest : public testing::Test {
 protected:
  // The test framework builds a new fixture object for each test, so the globals point at empty
  // vectors every time.
  void SetUp() override {
    saved_min_log_level_ = GetMinLogLevel();
    g_captured = &captured_;
    g_captured_starts = &captured_starts_;
    g_asserts = &asserts_;
    g_handler_result = true;
  }

  // The handlers are removed before the pointers are cleared; a line logged in between would
  // otherwise make CaptureHandler or CaptureAssert follow a null pointer. Closing the log file
  // here also releases it before temp_ is destroyed and deletes its folder.
  void TearDown() override {
    SetLogMessageHandler(nullptr);
    SetLogAssertHandler(nullptr);
    SetMinLogLevel(saved_min_log_level_);
    SetLogItems(false, false, true, false);
    // Back to "debug.log" beside the executable, opened again lazily.
    LoggingSettings settings;
    BaseInitLoggingImpl(settings);
    CloseLogFile();
    g_captured = nullptr;
    g_captured_starts = nullptr;
    g_asserts = nullptr;
  }

  // Captures every line; the handler says it took care of them.
  void Capture() { SetLogMessageHandler(&CaptureHandler); }

  // The settings borrow the buffer of |path|, which therefore has to outlive the call. Returns
  // what the initialisation returns, so callers can assert on it.
  bool LogToFile(const std::wstring& path, OldFileDeletionState old_file) {
    LoggingSettings settings;
    settings.logging_dest = LOG_TO_FILE;
    settings.log_file = path.c_str();
    settings.delete_old = old_file;
    return BaseInitLoggingImpl(settings);
  }

  // Leaves the other settings at their defaults, so a destination that includes LOG_TO_FILE means
  // "debug.log" beside the executable, in append mode.
  void SetDestination(int32_t destination) {
    LoggingSettings settings;
    settings.logging_dest = destination;
    BaseInitLoggingImpl(settings);
  }

  std::vector<std::string> captured_;
  std::vector<size_t> captured_starts_;
  std::vector<std::string> asserts_;
  // Destroyed with the fixture, which happens after TearDown has closed the log file.
  ScopedTempFolder temp_;

 private:
  int saved_min_log_level_ = 0;
};

// Counts evaluations: a test streams Touch() into a line and learns from the count whether the
// streamed arguments ran at all.
int g_touched = 0;
int Touch() {
  return ++g_touched;
}

// Values above LOG_FATAL are cut to it (7 becomes 3) so that FATAL lines can never be filtered
// out, while negative values pass unchanged because -2 stands for verbose level 2.
TEST_F(LoggingTest, SetMinLogLevelStoresAtMostFatal) {
  const std::pair<int, int> kCases[] = {
      {7, LOG_FATAL}, {3, LOG_FATAL}, {1, 1}, {0, 0}, {-2, -2}};
  for (const auto& c : kCases) {
    SetMinLogLevel(c.first);
    EXPECT_EQ(c.second, GetMinLogLevel()) << c.first;
  }
}

// Each row sets destination, handler and minimum level afresh, so no row depends on the one
// before. In the last row the minimum 7 is stored as 3, and a FATAL line of severity 3 is
// therefore not below it.
TEST_F(LoggingTest, ShouldCreateLogMessage) {
  struct Case {
    int32_t destination;
    bool handler;
    int min_level;
    int severity;
    bool expected;
  } const kCases[] = {
      // Without destination and handler only standard error is left.
      {LOG_NONE, false, 0, LOG_INFO, false},
      {LOG_NONE, false, 0, LOG_WARNING, false},
      {LOG_NONE, false, 0, LOG_ERROR, true},
      {LOG_NONE, false, 0, LOG_FATAL, true},
      {LOG_NONE, true, 0, LOG_INFO, true},
      {LOG_TO_FILE, false, 0, LOG_INFO, true},
      {LOG_TO_SYSTEM_DEBUG_LOG, false, 0, LOG_INFO, true},
      // Below the minimum nothing is built.
      {LOG_TO_FILE, true, LOG_ERROR, LOG_WARNING, false},
      {LOG_TO_FILE, false, 0, -1, false},
      {LOG_TO_FILE, false, -1, -1, true},
      {LOG_NONE, false, 7, LOG_FATAL, true},
  };
  for (const Case& c : kCases) {
    SetDestination(c.destination);
    SetLogMessageHandler(c.handler ? &CaptureHandler : nullptr);
    SetMinLogLevel(c.min_level);
    EXPECT_EQ(c.expected, ShouldCreateLogMessage(c.severity))
        << c.destination << " " << c.handler << " " << c.min_level << " "
        << c.severity;
  }
}

// With no destination and no handler, INFO and WARNING lines have nowhere to go. The macros then
// take the void branch of their conditional expression, and everything to the right of << stays
// unevaluated.
TEST_F(LoggingTest, DisabledLinesAreNotBuilt) {
  SetDestination(LOG_NONE);
  g_touched = 0;
  LOG(INFO) << Touch();
  LOG(WARNING) << Touch();
  LOG_IF(INFO, true) << Touch();
  PLOG(WARNING) << Touch();
  VLOG(1) << Touch();
  EXPECT_EQ(0, g_touched);
  // ERROR still goes to standard error.
  EXPECT_TRUE(LOG_IS_ON(ERROR));
  // The severity is on here, so it is the false condition alone that must keep the argument from
  // being evaluated.
  LOG_IF(ERROR, false) << Touch();
  EXPECT_EQ(0, g_touched);
}

TEST_F(LoggingTest, DefaultLinePrefix) {
  Capture();
  // Holds the line number of the LOG statement, which must stay directly below; a line inserted
  // between them breaks the check of group 6.
  int line = __LINE__ + 1;
  LOG(WARNING) << "hello " << 42;
  ASSERT_EQ(1u, captured_.size());
  std::smatch match;
  // The groups are month, day, hour, minute, second and source line. The pattern must match the
  // whole line, so a process id, thread id or tick count in the default prefix would fail the
  // test.
  std::regex format(
      "^\\[(\\d\\d)(\\d\\d)/(\\d\\d)(\\d\\d)(\\d\\d):WARNING:"
      "logging_unittest\\.cc\\((\\d+)\\)\\] hello 42\n$");
  ASSERT_TRUE(std::regex_match(captured_[0], match, format)) << captured_[0];
  EXPECT_GE(std::stoi(match[1]), 1);
  EXPECT_LE(std::stoi(match[1]), 12);
  EXPECT_GE(std::stoi(match[2]), 1);
  EXPECT_LE(std::stoi(match[2]), 31);
  EXPECT_LE(std::stoi(match[3]), 23);
  EXPECT_LE(std::stoi(match[4]), 59);
  EXPECT_LE(std::stoi(match[5]), 60);
  EXPECT_EQ(line, std::stoi(match[6]));
  // Shows that the offset given to the handler points just behind the "] " of the prefix.
  EXPECT_EQ("hello 42\n", captured_[0].substr(captured_starts_[0]));
}

// The first line has every optional item and pins their order: process id, thread id, time stamp,
// tick count. The second has none, so it holds no changing part and can be compared as a whole.
TEST_F(LoggingTest, PrefixItems) {
  Capture();
  SetLogItems(true, true, true, true);
  LOG(INFO) << "x";
  SetLogItems(false, false, false, false);
  int line = __LINE__ + 1;
  LOG(INFO) << "y";
  ASSERT_EQ(2u, captured_.size());

  std::smatch match;
  std::regex all_items(
      "^\\[(\\d+):(\\d+):\\d{4}/\\d{6}:(\\d+):INFO:"
      "logging_unittest\\.cc\\(\\d+\\)\\] x\n$");
  ASSERT_TRUE(std::regex_match(captured_[0], match, all_items)) << captured_[0];
  EXPECT_EQ(std::to_string(::GetCurrentProcessId()), match[1].str());
  EXPECT_EQ(std::to_string(::GetCurrentThreadId()), match[2].str());

  EXPECT_EQ("[INFO:logging_unittest.cc(" + std::to_string(line) + ")] y\n",
            captured_[1]);
}

// Uses LogMessage directly to choose file, line and severity freely. This also passes by the level
// check in the macros, so verbose levels and the undefined severity 7 produce lines whatever the
// minimum is.
TEST_F(LoggingTest, SeverityNamesAndFileBaseNames) {
  Capture();
  SetLogItems(false, false, false, false);
  struct Case {
    const char* file;
    int severity;
    const char* expected;
  } const kCases[] = {
      {"a/b.cc", LOG_INFO, "[INFO:b.cc(7)] m\n"},
      {"a/b.cc", LOG_WARNING, "[WARNING:b.cc(7)] m\n"},
      {"a/b.cc", LOG_ERROR, "[ERROR:b.cc(7)] m\n"},
      {"a/b.cc", -1, "[VERBOSE1:b.cc(7)] m\n"},
      {"a/b.cc", -3, "[VERBOSE3:b.cc(7)] m\n"},
      {"a/b.cc", 7, "[UNKNOWN:b.cc(7)] m\n"},
      {"c:\\src\\dir\\file.h", LOG_INFO, "[INFO:file.h(7)] m\n"},
      {"mixed/dir\\name.cc", LOG_INFO, "[INFO:name.cc(7)] m\n"},
      {"plain.cc", LOG_INFO, "[INFO:plain.cc(7)] m\n"},
  };
  for (const Case& c : kCases) {
    captured_.clear();
    // The temporary is destroyed at the end of this statement, and its destructor is what hands
    // the line to the handler, so the line is already captured when the next statement looks.
    LogMessage(c.file, 7, c.severity).stream() << "m";
    ASSERT_EQ(1u, captured_.size());
    EXPECT_EQ(c.expected, captured_[0]);
  }
}

TEST_F(LoggingTest, HandlerDecidesWhetherLineIsWritten) {
  std::wstring path = temp_.Append(L"handler.log");
  ASSERT_TRUE(LogToFile(path, DELETE_OLD_LOG_FILE));
  Capture();
  g_handler_result = true;
  LOG(INFO) << "taken by the handler";
  g_handler_result = false;
  LOG(INFO) << "written as well";
  CloseLogFile();
  ASSERT_EQ(2u, captured_.size());
  std::string content = ReadWholeFile(path);
  EXPECT_EQ(std::string::npos, content.find("taken by the handler"));
  EXPECT_NE(std::string::npos, content.find("written as well\n"));
  // Equality of the whole content shows that the file received the same bytes as the handler, with
  // a bare '\n' and no '\r' added.
  EXPECT_EQ(captured_[1], content);
}

// Starts from a file with one known line: appending must leave it in front of the new line, and
// deleting must leave the new line alone. The log file is closed before each read so that the
// content is complete.
TEST_F(LoggingTest, LogFileAppendsOrDeletesOldFile) {
  std::wstring path = temp_.Append(L"old.log");
  ASSERT_TRUE(WriteWholeFile(path, "old line\n"));
  ASSERT_TRUE(LogToFile(path, APPEND_TO_OLD_LOG_FILE));
  EXPECT_EQ(path, GetLogFileFullPath());
  LOG(INFO) << "appended";
  CloseLogFile();
  std::vector<std::string> lines = SplitLines(ReadWholeFile(path));
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("old line", lines[0]);
  EXPECT_NE(std::string::npos, lines[1].find("INFO:logging_unittest.cc("));
  EXPECT_NE(std::string::npos, lines[1].find(")] appended"));

  ASSERT_TRUE(LogToFile(path, DELETE_OLD_LOG_FILE));
  LOG(INFO) << "fresh";
  CloseLogFile();
  lines = SplitLines(ReadWholeFile(path));
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find(")] fresh"));

  // Reopened lazily by the next line after a close.
  LOG(INFO) << "reopened";
  CloseLogFile();
  // Two lines, although the last settings asked for deletion: the old file is dropped when the
  // settings are applied, not each time the file is reopened, so closing the log loses nothing.
  EXPECT_EQ(2u, SplitLines(ReadWholeFile(path)).size());
}

TEST_F(LoggingTest, DefaultLogFileIsBesideExecutable) {
  LoggingSettings settings;
  EXPECT_EQ(LOG_TO_FILE, settings.logging_dest);
  EXPECT_EQ(nullptr, settings.log_file);
  EXPECT_EQ(APPEND_TO_OLD_LOG_FILE, settings.delete_old);
  ASSERT_TRUE(BaseInitLoggingImpl(settings));
  std::wstring exe = GetExecutablePath();
  // Keeps everything up to and including the last backslash, so C:\out\tests.exe gives
  // C:\out\debug.log.
  EXPECT_EQ(exe.substr(0, exe.rfind(L'\\') + 1) + L"debug.log",
            GetLogFileFullPath());
}

// Expects success for a path whose folders do not exist, because the logger then opens "debug.log"
// in the current directory. The current directory is moved into the temporary folder first, so the
// fallback file is removed with it.
TEST_F(LoggingTest, UnopenableLogFileFallsBackToCurrentDirectory) {
  wchar_t saved_dir[MAX_PATH * 4];
  ::GetCurrentDirectoryW(arraysize(saved_dir), saved_dir);
  ASSERT_TRUE(::SetCurrentDirectoryW(temp_.path().c_str()));
  // Reads the directory back so that the expected path has the spelling the system reports, which
  // need not be that of the temporary path.
  wchar_t current[MAX_PATH * 4];
  ::GetCurrentDirectoryW(arraysize(current), current);

  std::wstring missing = temp_.Append(L"missing\\folder\\x.log");
  EXPECT_TRUE(LogToFile(missing, DELETE_OLD_LOG_FILE));
  std::wstring expected = std::wstring(current) + L"\\debug.log";
  EXPECT_EQ(expected, GetLogFileFullPath());
  LOG(INFO) << "in the current directory";
  CloseLogFile();
  EXPECT_NE(std::string::npos,
            ReadWholeFile(expected).find(")] in the current directory\n"));

  // The checks since the change of directory are EXPECTs, so a mismatch still reaches this line.
  // Without it later tests would run in a folder that is about to go, and a folder that is some
  // process's current directory cannot be removed.
  ASSERT_TRUE(::SetCurrentDirectoryW(saved_dir));
}

TEST_F(LoggingTest, ConcurrentFirstLinesShareOneFile) {
  std::wstring path = temp_.Append(L"threads.log");
  ASSERT_TRUE(LogToFile(path, DELETE_OLD_LOG_FILE));
  // Every thread's first line races to open the file again.
  CloseLogFile();

  const int kThreads = 8;
  const int kLines = 400;
  const std::string kPadding(120, 'x');
  // A manual-reset event, so that a single SetEvent releases all the waiting threads together; an
  // auto-reset event would let just one through.
  HANDLE start = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(start);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The loop variable t is copied because it changes while the threads run. kPadding can be
    // taken by reference since the threads are joined before it goes out of scope.
    threads.emplace_back([start, t, &kPadding] {
      ::WaitForSingleObject(start, INFINITE);
      for (int i = 0; i < kLines; ++i)
        LOG(INFO) << "thread=" << t << " line=" << i << " " << kPadding;
    });
  }
  ::SetEvent(start);
  for (std::thread& thread : threads)
    thread.join();
  ::CloseHandle(start);
  CloseLogFile();

  // A handle opened twice would stay open and keep the file from being
  // deleted.
  std::string content = ReadWholeFile(path);
  EXPECT_TRUE(::DeleteFileW(path.c_str())) << ::GetLastError();

  std::vector<std::string> lines = SplitLines(content);
  EXPECT_EQ(static_cast<size_t>(kThreads * kLines), lines.size());
  // Anchored at both ends, so two lines mixed into each other, or one cut short, fail to match.
  // The 120 must agree with the length of kPadding.
  std::regex format(
      "^\\[\\d{4}/\\d{6}:INFO:logging_unittest\\.cc\\(\\d+\\)\\] "
      "thread=(\\d+) line=(\\d+) x{120}$");
  std::set<std::pair<int, int>> seen;
  for (const std::string& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, format)) << line;
    // insert() reports false for a pair already present, so this catches a line written twice.
    // Together with the total of 8 * 400 = 3200 it proves that no line was lost either.
    EXPECT_TRUE(seen.insert({std::stoi(match[1]), std::stoi(match[2])}).second)
        << line;
  }
  EXPECT_EQ(static_cast<size_t>(kThreads * kLines), seen.size());
}

namespace other {

// A namespace with operator<< overloads of its own hides global ones from
// unqualified lookup; wide text must still be written as text.
struct Thing {};
std::ostream& operator<<(std::ostream& out, const Thing&) {
  return out << "thing";
}

void LogWideFromNamespace() {
  LOG(INFO) << L"wide " << std::wstring(L"string ") << Thing();
}

}  // namespace other

// Covers what conversion can get wrong: two-byte characters, a NUL inside a std::wstring, a null
// pointer, which must add nothing, and a character outside the 16-bit range, which is a surrogate
// pair in Windows wide text and must become one four-byte sequence.
TEST_F(LoggingTest, WideTextIsWrittenAsUTF8) {
  Capture();
  LOG(INFO) << L"gr\u00fc\u00dfe " << std::wstring(L"a\0b", 3) << L" "
            << static_cast<const wchar_t*>(nullptr) << L"\U0001F600";
  other::LogWideFromNamespace();
  ASSERT_EQ(2u, captured_.size());
  // The length 17 is given because of the embedded NUL: 2 for "gr", 4 for the two umlaut-range
  // characters, 6 for "e a\0b ", 4 for the last character and 1 for the line break. The literal is
  // split before the "e" because \x9Fe would be read as one longer escape.
  EXPECT_EQ(std::string("gr\xC3\xBC\xC3\x9F"
                        "e a\0b \xF0\x9F\x98\x80\n",
                        17),
            captured_[0].substr(captured_starts_[0]));
  EXPECT_EQ("wide string thing\n", captured_[1].substr(captured_starts_[1]));
}

// CaptureHandler sets ERROR_ACCESS_DENIED on every line, so these values survive only if the
// logger puts back the error it saved when the line was begun.
TEST_F(LoggingTest, LastErrorIsKept) {
  Capture();
  ::SetLastError(1234);
  LOG(INFO) << "x";
  EXPECT_EQ(1234u, ::GetLastError());
  ::SetLastError(ERROR_FILE_NOT_FOUND);
  PLOG(WARNING) << "y";
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), ::GetLastError());
}

TEST_F(LoggingTest, PlogAppendsSystemError) {
  Capture();
  ::SetLastError(ERROR_FILE_NOT_FOUND);
  PLOG(ERROR) << "open failed";
  // Sets verbose level 1, so VPLOG(1) is written and VPLOG(2) is not, which leaves two captured
  // lines. It comes before SetLastError so that nothing runs between setting the error and logging
  // it.
  SetMinLogLevel(-1);
  ::SetLastError(ERROR_ACCESS_DENIED);
  VPLOG(1) << "verbose";
  VPLOG(2) << "too verbose";
  ASSERT_EQ(2u, captured_.size());
  std::string text = SystemErrorCodeToString(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ("open failed: " + text + "\n",
            captured_[0].substr(captured_starts_[0]));
  EXPECT_EQ("verbose: " + SystemErrorCodeToString(ERROR_ACCESS_DENIED) + "\n",
            captured_[1].substr(captured_starts_[1]));
  EXPECT_NE(std::string::npos, captured_[1].find(":VERBOSE1:"));
}

// The system's own text for |code| (empty when it has none), read without
// the code under test.
std::string FormatSystemMessage(DWORD code) {
  char* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text itself and stores its
  // address through the fourth-from-last use of the buffer argument, hence the cast of &buffer.
  // The caller owns that memory and must release it with LocalFree. A length of zero means no text
  // was found.
  DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
          FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length ? std::string(buffer, length) : std::string();
  if (buffer)
    ::LocalFree(buffer);
  return text;
}

// |system_text| up to its last character that is not a blank or a line
// break.
std::string WithoutTrailingBlanks(const std::string& system_text) {
  // For "ab. \r\n" the last kept character is at index 2, which gives "ab."; text made up of
  // blanks alone gives an empty string.
  size_t last = system_text.find_last_not_of(" \t\r\n");
  return last == std::string::npos ? std::string()
                                   : system_text.substr(0, last + 1);
}

TEST_F(LoggingTest, SystemErrorCodeToStringHasTextAndCode) {
  for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED}) {
    SCOPED_TRACE(code);
    std::string system_text = FormatSystemMessage(code);
    // The system's text is a sentence ending in a line break.
    ASSERT_GT(system_text.size(), 2u);
    ASSERT_EQ("\r\n", system_text.substr(system_text.size() - 2));
    char suffix[16];
    snprintf(suffix, sizeof(suffix), " (0x%lX)", code);
    // Drops exactly the two characters of the line break checked above and adds the code in
    // upper-case hexadecimal, such as " (0x2)" for ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(system_text.substr(0, system_text.size() - 2) + suffix,
              SystemErrorCodeToString(code));
  }
}

// Only the whitespace at the end goes: the lines of a longer message and the
// blanks inside them are the system's text.
TEST_F(LoggingTest, SystemErrorTextKeepsItsLines) {
  // The system text is passed in directly, so multi-line and blank-ended messages can be tried
  // without depending on what the installed system says. Text that is nothing but a line break
  // leaves just " (0x2)", with its leading space.
  struct Case {
    const char* system_text;
    SystemErrorCode code;
    const char* expected;
  } const kCases[] = {
      {"Access denied.\r\n", 5, "Access denied. (0x5)"},
      {"First sentence.\r\nSecond  sentence.\r\n", 0x1F,
       "First sentence.\r\nSecond  sentence. (0x1F)"},
      {"Indented\ttext. \t \r\n\r\n", 0x80070005,
       "Indented\ttext. (0x80070005)"},
      {"  Leading blanks stay.\n", 0x2, "  Leading blanks stay. (0x2)"},
      {"\r\n", 0x2, " (0x2)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.system_text);
    EXPECT_EQ(c.expected,
              internal::SystemErrorTextWithCode(c.system_text, c.code));
  }
}

TEST_F(LoggingTest, SystemErrorCodeWithoutText) {
  const DWORD kCode = 0x2000ABCD;  // A customer code without system text.
  char buffer[256];
  // Establishes the precondition that this system has no text for the code; otherwise the rest
  // would test the wrong path.
  ASSERT_EQ(0u, ::FormatMessageA(
                    FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                    nullptr, kCode, 0, buffer, sizeof(buffer), nullptr));
  // Must be read straight after the failed call, before another call can replace it.
  DWORD lookup_error = ::GetLastError();
  char expected[128];
  // Two codes appear in the result: first the error of the lookup itself, then the code that was
  // asked about.
  snprintf(expected, sizeof(expected),
           "Error (0x%lX) while retrieving error. (0x2000ABCD)", lookup_error);
  EXPECT_EQ(expected, SystemErrorCodeToString(kCode));

  Capture();
  ::SetLastError(kCode);
  PLOG(ERROR) << "z";
  ASSERT_EQ(1u, captured_.size());
  EXPECT_EQ(std::string("z: ") + expected + "\n",
            captured_[0].substr(captured_starts_[0]));
}

TEST_F(LoggingTest, LongSystemTextIsWhole) {
  // Look for a system message longer than a 256-character buffer.
  for (DWORD code = 0; code < 16000; ++code) {
    // The first message of 256 or more characters is compared in full and ends the test. Which
    // codes have such long text depends on the system and its language, so finding none skips the
    // test instead of failing it.
    std::string text = FormatSystemMessage(code);
    if (text.size() < 256)
      continue;
    char suffix[32];
    snprintf(suffix, sizeof(suffix), " (0x%lX)", code);
    EXPECT_EQ(WithoutTrailingBlanks(text) + suffix,
              SystemErrorCodeToString(code));
    return;
  }
  GTEST_SKIP() << "no system message of 256 characters or more";
}

// CaptureHandler returns true here, yet the assert handler is still called: a message handler can
// keep a FATAL line from being written but not from being treated as fatal.
TEST_F(LoggingTest, AssertHandlerSeesFatalLine) {
  Capture();
  SetLogAssertHandler(&CaptureAssert);
  LOG(FATAL) << "boom";
  ASSERT_EQ(1u, asserts_.size());
  EXPECT_NE(std::string::npos, asserts_[0].find(":FATAL:logging_unittest.cc("));
  EXPECT_NE(std::string::npos, asserts_[0].find(")] boom\n"));
}

// A scoped enum has no operator<<, so a failed check prints its underlying number. Opaque can be
// compared but neither streamed nor treated as an enum, which leads to "value not printable".
enum class Color { kRed = 1, kBlue = 2 };
struct Opaque {
  int value;
  bool operator==(const Opaque& other) const { return value == other.value; }
};

TEST_F(LoggingTest, CheckFailuresShowBothValues) {
  Capture();
  SetLogAssertHandler(&CaptureAssert);
  int one = 1;
  std::string a = "a";
  CHECK_EQ(one, 2) << "extra";
  CHECK_NE(3, 3);
  CHECK_LT(5, 4);
  CHECK_GE(a, std::string("b"));
  CHECK_EQ(Color::kRed, Color::kBlue);
  CHECK_EQ(Opaque{1}, Opaque{2});
  CHECK_GT(1u, 2);  // Mixed signedness compiles as for the plain operator.
  CHECK(one == 2) << "plain";
  PCHECK(one == 3);
  // In the order of the checks above. The text built for a comparison ends in ". ", so a check
  // without extra text has a blank before its line break.
  const char* const kExpected[] = {
      "Check failed: one == 2 (1 vs. 2). extra\n",
      "Check failed: 3 != 3 (3 vs. 3). \n",
      "Check failed: 5 < 4 (5 vs. 4). \n",
      "Check failed: a >= std::string(\"b\") (a vs. b). \n",
      "Check failed: Color::kRed == Color::kBlue (1 vs. 2). \n",
      "Check failed: Opaque{1} == Opaque{2} (value not printable vs. value not "
      "printable). \n",
      "Check failed: 1u > 2 (1 vs. 2). \n",
      "Check failed: one == 2. plain\n",
  };
  // The one extra line is that of PCHECK, which ends in system error text and is therefore
  // searched for its fixed part after the loop.
  ASSERT_EQ(arraysize(kExpected) + 1, asserts_.size());
  for (size_t i = 0; i < arraysize(kExpected); ++i) {
    // Each failure passes through both handlers in turn, so entry i of the offsets belongs to
    // entry i of the asserts.
    EXPECT_EQ(kExpected[i], asserts_[i].substr(captured_starts_[i])) << i;
    EXPECT_NE(std::string::npos, asserts_[i].find(":FATAL:")) << i;
  }
  EXPECT_NE(std::string::npos,
            asserts_.back().find("Check failed: one == 3. : "));
}

TEST_F(LoggingTest, ChecksEvaluateArgumentsOnceAndStreamsOnlyOnFailure) {
  SetLogAssertHandler(&CaptureAssert);
  Capture();
  g_touched = 0;
  int n = 0;
  // n goes to 1 here and to 2 in the next check. A macro that evaluated its argument twice would
  // leave n above 2, and one that built its stream on success would raise g_touched.
  CHECK_EQ(++n, 1) << Touch();
  CHECK(++n == 2) << Touch();
  EXPECT_EQ(2, n);
  EXPECT_EQ(0, g_touched);
  EXPECT_TRUE(asserts_.empty());

  // The macros are single statements, also before an else.
  bool flag = true;
  if (flag)
    CHECK_EQ(1, 1);
  else
    ADD_FAILURE();
  if (!flag)
    ADD_FAILURE();
  else
    CHECK(flag);
  EXPECT_TRUE(asserts_.empty());
}

TEST_F(LoggingTest, DchecksFollowBuildType) {
  SetLogAssertHandler(&CaptureAssert);
  Capture();
  g_touched = 0;
  // Touch() returns 1 here and 2 in the next line, so both checks fail when they are on. DLOG and
  // DVLOG add two more calls, making 4, and NOTREACHED supplies the third assert.
  DCHECK(Touch() == 0) << "d";
  DCHECK_EQ(Touch(), 100);
  DLOG(INFO) << Touch();
  DVLOG(0) << Touch();
  NOTREACHED();
#if DCHECK_IS_ON()
  EXPECT_EQ(4, g_touched);
  EXPECT_EQ(3u, asserts_.size());
#else
  // Neither evaluated nor written.
  EXPECT_EQ(0, g_touched);
  EXPECT_TRUE(asserts_.empty());
  EXPECT_TRUE(captured_.empty());
#endif
}

// The verbose level is the negated minimum level, but at least -1: a minimum of 0 gives 0, -2
// gives 2 and LOG_WARNING gives -1, which turns off even VLOG(0).
TEST_F(LoggingTest, VerboseLevelWithoutRulesFollowsMinimumLevel) {
  Capture();
  SetMinLogLevel(0);
  EXPECT_EQ(0, GetVlogVerbosity());
  EXPECT_TRUE(VLOG_IS_ON(0));
  EXPECT_FALSE(VLOG_IS_ON(1));
  SetMinLogLevel(-2);
  EXPECT_EQ(2, GetVlogVerbosity());
  EXPECT_TRUE(VLOG_IS_ON(2));
  EXPECT_FALSE(VLOG_IS_ON(3));
  VLOG(2) << "two";
  VLOG(3) << "three";
  SetMinLogLevel(LOG_WARNING);
  EXPECT_EQ(-1, GetVlogVerbosity());
  EXPECT_FALSE(VLOG_IS_ON(0));
  ASSERT_EQ(1u, captured_.size());
  EXPECT_NE(std::string::npos, captured_[0].find(":VERBOSE2:"));
  EXPECT_NE(std::string::npos, captured_[0].find(")] two\n"));
}

// Runs this executable's LoggingChild.Main in |mode| and collects what it
// writes to standard error.
struct ChildResult {
  DWORD exit_code = 0;
  std::string stderr_text;
};

// Returns false if the pipe or the process cannot be created, or if the child has to be stopped
// after the time limit. Standard error is appended to |result| by a second thread that is joined
// before the return, so the caller has it to itself.
bool RunChild(const std::wstring& mode,
              const std::wstring& log_path,
              const std::wstring& extra_args,
              ChildResult* result) {
  // The child's environment: ours without the test runner's sharding (the
  // child must run its one test), plus the mode and the log path.
  std::vector<wchar_t> environment;
  wchar_t* strings = ::GetEnvironmentStringsW();
  // The block is a run of NUL-terminated strings closed by an empty one. For "A=1\0B=2\0\0" p
  // visits "A=1" and "B=2" and stops at the empty string.
  for (const wchar_t* p = strings; *p; p += wcslen(p) + 1) {
    std::wstring entry = p;
    // 19 is the length of the prefix shared by both child variables, so inherited values of either
    // are dropped and the child sees just the ones added below. The comparison ignores case as
    // Windows does for variable names.
    if (_wcsnicmp(entry.c_str(), L"GTEST_", 6) == 0 ||
        _wcsnicmp(entry.c_str(), L"ZORVI_LOGGING_CHILD", 19) == 0) {
      continue;
    }
    // The extra 1 copies the terminating NUL, which separates the entries.
    environment.insert(environment.end(), entry.c_str(),
                       entry.c_str() + entry.size() + 1);
  }
  ::FreeEnvironmentStringsW(strings);
  for (const std::wstring& entry :
       {std::wstring(kChildModeVar) + L"=" + mode,
        std::wstring(kChildLogVar) + L"=" + log_path}) {
    environment.insert(environment.end(), entry.c_str(),
                       entry.c_str() + entry.size() + 1);
  }
  // The empty string that ends the block; without it the system would read past the vector.
  environment.push_back(L'\0');

  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  // Both ends are created inheritable, and the read end is then taken back, so the child gets the
  // write end alone.
  HANDLE read_pipe = nullptr;
  HANDLE write_pipe = nullptr;
  if (!::CreatePipe(&read_pipe, &write_pipe, &inherit, 0))
    return false;
  ::SetHandleInformation(read_pipe, HANDLE_FLAG_INHERIT, 0);
  // The child's standard output, where the test framework reports, is thrown away so that it does
  // not mix with the output of this run.
  HANDLE null_out = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE,
                                  &inherit, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = null_out;
  startup.hStdError = write_pipe;
  // Held in a modifiable string because CreateProcessW may write to its command line buffer. The
  // quotes keep a path with blanks in one piece.
  std::wstring command = L"\"" + GetExecutablePath() +
                         L"\" --gtest_filter=LoggingChild.Main " + extra_args;
  PROCESS_INFORMATION process = {};
  // Handles must be inherited for the pipe to reach the child, and the flag says that the
  // environment block is wide text. The parent's write end is closed right afterwards: while it
  // stayed open, the reader would never see the end of the pipe.
  BOOL started = ::CreateProcessW(
      nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
      environment.data(), nullptr, &startup, &process);
  ::CloseHandle(write_pipe);
  if (null_out != INVALID_HANDLE_VALUE)
    ::CloseHandle(null_out);
  if (!started) {
    ::CloseHandle(read_pipe);
    return false;
  }
  ::CloseHandle(process.hThread);

  // The pipe is drained while the parent waits. A child that filled the pipe's buffer with nobody
  // reading would block in its write and never exit.
  std::thread reader([read_pipe, result] {
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(read_pipe, buffer, sizeof(buffer), &read, nullptr) &&
           read) {
      result->stderr_text.append(buffer, read);
    }
  });
  // Allows 60 seconds. A child that is still running is then terminated, and the second wait makes
  // sure it has really ended before its exit code is read.
  bool finished =
      ::WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
  if (!finished)
    ::TerminateProcess(process.hProcess, 0xDEAD);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  reader.join();
  ::GetExitCodeProcess(process.hProcess, &result->exit_code);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(read_pipe);
  return finished;
}

// Skipped in a normal run, where the mode variable is not set. Modes that should end the process
// fall through to the failure at the bottom if they survive; the others return before it.
TEST(LoggingChild, Main) {
  std::wstring mode = GetEnv(kChildModeVar);
  if (mode.empty())
    GTEST_SKIP() << "runs only as a child of the other logging tests";

  std::wstring log_path = GetEnv(kChildLogVar);
  // Comes before the logging setup, which reads "v" and "vmodule" from the process command line
  // and can do so only once that exists.
  base::CommandLine::Init();
  LoggingSettings settings;
  settings.logging_dest = LOG_TO_FILE;
  settings.log_file = log_path.c_str();
  settings.delete_old = DELETE_OLD_LOG_FILE;
  ASSERT_TRUE(BaseInitLoggingImpl(settings));
  // Fatal lines then end the child with exit code 1, except in the mode that is meant to show the
  // breakpoint exception.
  SetSuppressDebugUI(mode != L"breakpoint");

  if (mode == L"fatal" || mode == L"breakpoint") {
    LOG(FATAL) << "fatal in child";
  } else if (mode == L"check") {
    CHECK_EQ(1 + 1, 3) << "arithmetic";
  } else if (mode == L"handled-fatal") {
    SetLogMessageHandler(
        [](int, const char*, int, size_t, const std::string&) { return true; });
    LOG(FATAL) << "taken by the handler";
  } else if (mode == L"destinations") {
    LOG(INFO) << "info only in the file";
    LOG(ERROR) << "error everywhere";
    // Changes just the destination. The parent checks that the earlier lines are still in the file
    // and that the next one is not.
    settings.logging_dest = LOG_TO_SYSTEM_DEBUG_LOG;
    ASSERT_TRUE(BaseInitLoggingImpl(settings));
    LOG(INFO) << "info for the debugger";
    return;
  } else if (mode == L"vlog") {
    // Started with --v=2.
    EXPECT_EQ(-2, GetMinLogLevel());
    VLOG(1) << "level one";
    VLOG(2) << "level two";
    VLOG(3) << "level three";
    return;
  } else if (mode == L"vmodule") {
    // Started with --vmodule=nomatch=5,logging_unittest=3,*/installer/*=1.
    EXPECT_EQ(0, GetMinLogLevel());
    // A pattern with a slash is matched against the whole path, one without against the bare file
    // name: "nomatch-inl.h" loses folder, extension and "-inl" and so gets level 5. A file that
    // fits no pattern falls back to the global level, 0 here.
    EXPECT_EQ(1, GetVlogLevel("desktop/windows/installer/settings.cc"));
    EXPECT_EQ(0, GetVlogLevel("base/values.cc"));
    EXPECT_EQ(5, GetVlogLevel("x\\nomatch-inl.h"));
    VLOG(3) << "level three";
    VLOG(4) << "level four";
    return;
  }
  // Reached when a fatal line failed to end the process, or when the mode is unknown. It makes the
  // exit code differ from the expected breakpoint code and leaves no matching output for the fatal
  // modes.
  ADD_FAILURE() << "still running after mode " << mode;
}

// Leaves the parent's own logging alone: the child writes the log, and the parent reads it after
// RunChild has seen the child end.
class LoggingChildTest : public testing::Test {
 protected:
  std::wstring log_path() const { return temp_.Append(L"child.log"); }
  std::string ReadLog() const { return ReadWholeFile(log_path()); }

  ScopedTempFolder temp_;
};

TEST_F(LoggingChildTest, FatalEndsProcessWithExitCodeOne) {
  ChildResult result;
  ASSERT_TRUE(RunChild(L"fatal", log_path(), L"", &result));
  EXPECT_EQ(1u, result.exit_code);
  // The optional '\r' lets one pattern serve both for standard error and for the log file. A
  // search is used because other output may surround the line.
  std::regex line(
      "\\[\\d{4}/\\d{6}:FATAL:logging_unittest\\.cc\\(\\d+\\)\\] "
      "fatal in child\r?\n");
  EXPECT_TRUE(std::regex_search(result.stderr_text, line))
      << result.stderr_text;
  EXPECT_TRUE(std::regex_search(ReadLog(), line)) << ReadLog();
}

TEST_F(LoggingChildTest, FailedCheckEndsProcess) {
  ChildResult result;
  ASSERT_TRUE(RunChild(L"check", log_path(), L"", &result));
  EXPECT_EQ(1u, result.exit_code);
  EXPECT_NE(std::string::npos,
            result.stderr_text.find(
                ")] Check failed: 1 + 1 == 3 (2 vs. 3). arithmetic"))
      << result.stderr_text;
}

// Exit code 1 shows that the process ended although the handler claimed the line, while the
// missing text shows that the claim was still honoured for both outputs.
TEST_F(LoggingChildTest, HandlerCannotKeepFatalProcessAlive) {
  ChildResult result;
  ASSERT_TRUE(RunChild(L"handled-fatal", log_path(), L"", &result));
  EXPECT_EQ(1u, result.exit_code);
  EXPECT_EQ(std::string::npos, result.stderr_text.find("taken by the handler"));
  EXPECT_EQ(std::string::npos, ReadLog().find("taken by the handler"));
}

// The file-only stage proves that ERROR reaches standard error without being asked for and INFO
// does not. The debugger stage proves that an INFO line sent to the debugger is copied to standard
// error as well, but not to the file.
TEST_F(LoggingChildTest, StandardErrorGetsErrorsAndDebuggerCopies) {
  ChildResult result;
  ASSERT_TRUE(RunChild(L"destinations", log_path(), L"", &result));
  EXPECT_EQ(0u, result.exit_code) << result.stderr_text;
  const std::string& err = result.stderr_text;
  EXPECT_EQ(std::string::npos, err.find("info only in the file"));
  EXPECT_NE(std::string::npos, err.find(":ERROR:logging_unittest.cc("));
  EXPECT_NE(std::string::npos, err.find(")] error everywhere"));
  EXPECT_NE(std::string::npos, err.find(")] info for the debugger"));
  std::string log = ReadLog();
  EXPECT_NE(std::string::npos, log.find(")] info only in the file\n"));
  EXPECT_NE(std::string::npos, log.find(")] error everywhere\n"));
  EXPECT_EQ(std::string::npos, log.find("info for the debugger"));
}

// An unhandled exception makes its code the exit code of the process. The text in the log shows
// that the line is written before the breakpoint is raised.
TEST_F(LoggingChildTest, FatalRaisesBreakpointWithoutSuppressedDebugUI) {
  ChildResult result;
  ASSERT_TRUE(RunChild(L"breakpoint", log_path(), L"", &result));
  EXPECT_EQ(static_cast<DWORD>(EXCEPTION_BREAKPOINT), result.exit_code);
  EXPECT_NE(std::string::npos, ReadLog().find(")] fatal in child"));
}

// --v=2 is stored as a minimum level of -2, so levels 1 and 2 are written and level 3 is not.
TEST_F(LoggingChildTest, VSwitchEnablesLevelsUpToItsValue) {
  ChildResult result;
  ASSERT_TRUE(RunChild(L"vlog", log_path(), L"--v=2", &result));
  EXPECT_EQ(0u, result.exit_code) << result.stderr_text;
  std::string log = ReadLog();
  EXPECT_NE(std::string::npos, log.find(":VERBOSE1:logging_unittest.cc("));
  EXPECT_NE(std::string::npos, log.find(")] level one\n"));
  EXPECT_NE(std::string::npos, log.find(")] level two\n"));
  EXPECT_EQ(std::string::npos, log.find("level three"));
}

// The pattern for this file sets level 3, so the child writes VLOG(3) but not VLOG(4), although
// the global level stays at 0.
TEST_F(LoggingChildTest, VmoduleSwitchSetsLevelsPerFile) {
  ChildResult result;
  ASSERT_TRUE(RunChild(L"vmodule", log_path(),
                       L"--vmodule=nomatch=5,logging_unittest=3,*/installer/"
                       L"*=1",
                       &result));
  EXPECT_EQ(0u, result.exit_code) << result.stderr_text;
  std::string log = ReadLog();
  EXPECT_NE(std::string::npos, log.find(")] level three\n"));
  EXPECT_EQ(std::string::npos, log.find("level four"));
}

}  // namespace

}  // namespace logging
