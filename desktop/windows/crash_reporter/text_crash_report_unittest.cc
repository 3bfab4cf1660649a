/*
 * Checks the text crash report against a pretend process built from plain objects. A test fills a
 * FakeProcessState with modules, threads and byte regions, has the report written to disk, then
 * searches the stored text or compares it with a golden file; finished zips are unpacked and
 * compared with their source. Register and stack values are mere numbers until a region in
 * FakeMemory covers them, so the regions decide which pointers count as readable. The pointer and
 * range tests skip the disk and call AddPointer and AddRange directly.
 */
#include "desktop/windows/crash_reporter/text_crash_report.h"

#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/test_source_root.h"
#include "desktop/windows/crash_reporter/crash_report_header.h"
#include "desktop/windows/crash_reporter/process_state.h"
#include "gtest/gtest.h"
#include "iowin32.h"
#include "unzip.h"

namespace crash_reporter {
namespace {

// A module whose code begins at its base address, so a pointer counts as code when it lies in
// [base, base + code_size). The rest of the image, up to size, is not code.
class FakeModule : public ModuleInfo {
 public:
  FakeModule(std::string name,
             uint64_t base,
             uint32_t size,
             uint64_t code_size,
             std::string version,
             uint32_t timestamp)
      : name_(std::move(name)),
        base_(base),
        size_(size),
        code_size_(code_size),
        version_(std::move(version)),
        timestamp_(timestamp) {}

  const char* GetName() const override { return name_.c_str(); }
  uint64_t GetBaseAddress() const override { return base_; }
  uint32_t GetSize() const override { return size_; }
  uint64_t GetCodeStart() const override { return base_; }
  uint64_t GetCodeSize() const override { return code_size_; }
  const char* GetVersion() const override { return version_.c_str(); }
  uint32_t GetTimestamp() const override { return timestamp_; }

 private:
  std::string name_;
  uint64_t base_;
  uint32_t size_;
  uint64_t code_size_;
  std::string version_;
  uint32_t timestamp_;
};

// A thread whose registers start at zero. A test sets just the ones it needs through registers(),
// and the zeros left over add no memory because a null pointer is ignored.
class FakeThread : public ThreadInfo {
 public:
  FakeThread(uint32_t id, int32_t priority, bool crashed)
      : id_(id), priority_(priority), crashed_(crashed) {}

  RegisterSet& registers() { return registers_; }
  void set_stack_size(uint64_t size) { stack_size_ = size; }

  uint32_t GetThreadId() const override { return id_; }
  int32_t GetPriority() const override { return priority_; }
  const RegisterSet& GetRegisters() const override { return registers_; }
  uint64_t GetStackSize() const override { return stack_size_; }
  bool IsCrashed() const override { return crashed_; }

 private:
  uint32_t id_;
  int32_t priority_;
  bool crashed_;
  RegisterSet registers_ = {};
  // Zero stands for an unknown size, which makes the report fall back to its default stack read of
  // 8192 bytes.
  uint64_t stack_size_ = 0;
};

// Readable regions of a pretend process. A read, like ReadProcessMemory,
// fails as a whole when any byte of it is unreadable.
class FakeMemory {
 public:
  // The region starts zeroed, and adding one at the same start again replaces its bytes. The
  // returned reference stays valid while other regions are added, since a std::map does not move
  // its elements.
  std::vector<uint8_t>& AddRegion(uint64_t start, size_t size) {
    std::vector<uint8_t>& bytes = regions_[start];
    bytes.assign(size, 0);
    return bytes;
  }
  // The eight bytes must lie inside one region added earlier, because the result of Find is used
  // without a check. The value is stored in the byte order of the host, as a real stack would hold
  // it.
  void Put64(uint64_t address, uint64_t value) {
    memcpy(Find(address, 8), &value, 8);
  }
  void PutText(uint64_t address, const char* text) {
    memcpy(Find(address, strlen(text)), text, strlen(text));
  }
  // Picks the last region that starts at or below the address and returns null unless the whole
  // span fits in it. Two regions that touch are not joined, so a span across their border fails.
  uint8_t* Find(uint64_t address, size_t size) {
    auto it = regions_.upper_bound(address);
    if (it == regions_.begin())
      return nullptr;
    --it;
    uint64_t offset = address - it->first;
    // Subtracting the offset first keeps the test free of overflow, which address + size could
    // suffer near the top of the address space. The first half guarantees that the subtraction
    // cannot wrap.
    if (offset >= it->second.size() || it->second.size() - offset < size)
      return nullptr;
    return it->second.data() + offset;
  }

  // Every read asked for, as {address, size}.
  std::vector<std::pair<uint64_t, size_t>> reads;

 private:
  std::map<uint64_t, std::vector<uint8_t>> regions_;
};

// Serves reads from a FakeMemory that must outlive it. The returned pointer refers to buffer_, so
// the next successful read overwrites the bytes of the one before.
class FakeReader : public MemoryReader {
 public:
  explicit FakeReader(FakeMemory* memory) : memory_(memory) {}
  const uint8_t* Read(uint64_t address,
                      size_t size,
                      size_t* bytes_read) override {
    // Logged before the lookup so that failed reads are recorded too; the stack retry test depends
    // on seeing them.
    memory_->reads.emplace_back(address, size);
    const uint8_t* data = memory_->Find(address, size);
    if (!data)
      return nullptr;
    buffer_.assign(data, data + size);
    *bytes_read = size;
    return buffer_.data();
  }

 private:
  FakeMemory* memory_;
  std::vector<uint8_t> buffer_;
};

class FakeProcessState : public ProcessState {
 public:
  // The state keeps ownership. Each thread is allocated on its own, so the returned pointer stays
  // good when later threads make the vectors grow.
  FakeThread* AddThread(uint32_t id, int32_t priority, bool crashed) {
    owned_threads_.push_back(
        std::make_unique<FakeThread>(id, priority, crashed));
    threads_.push_back(owned_threads_.back().get());
    return owned_threads_.back().get();
  }
  void AddModule(std::unique_ptr<FakeModule> module, bool main) {
    if (main)
      main_module_ = module.get();
    // The plain pointers are taken before the move below empties the unique_ptr; the module itself
    // stays where it is.
    modules_.push_back(module.get());
    owned_modules_.push_back(std::move(module));
  }

  FakeMemory memory;
  uint32_t exception_number = 0xC0000005;
  uint64_t exception_address = 0;
  bool has_reader = true;

  bool IsReadable(uint64_t address) const override {
    // The interface is const, but Find hands out writable bytes and readers append to the read
    // log, so constness is cast away here and in CreateMemoryReader.
    return const_cast<FakeMemory&>(memory).Find(address, 1) != nullptr;
  }
  uint32_t GetExceptionCode() const override { return exception_number; }
  // With no name, the report shows the bare code, as in "caused exception C0000005 at address".
  const char* GetExceptionName() const override { return nullptr; }
  uint64_t GetExceptionAddress() const override { return exception_address; }
  const std::vector<const ThreadInfo*>& GetThreads() const override {
    return threads_;
  }
  const ModuleInfo* GetMainModule() const override { return main_module_; }
  const std::vector<const ModuleInfo*>& GetModules() const override {
    return modules_;
  }
  std::unique_ptr<MemoryReader> CreateMemoryReader() const override {
    if (!has_reader)
      return nullptr;
    return std::make_unique<FakeReader>(const_cast<FakeMemory*>(&memory));
  }

 private:
  std::vector<std::unique_ptr<FakeThread>> owned_threads_;
  std::vector<const ThreadInfo*> threads_;
  std::vector<std::unique_ptr<FakeModule>> owned_modules_;
  std::vector<const ModuleInfo*> modules_;
  const ModuleInfo* main_module_ = nullptr;
};

constexpr uint64_t kExeBase = 0x140000000;
constexpr uint64_t kHeap = 0x2A0000;
constexpr uint64_t kCrashedStack = 0x8F000;
constexpr uint64_t kOtherStack = 0x7D000;

// Two threads, three modules, and memory that makes the report dump two
// ranges: one in the executable's code, one on the heap.
void MakeGoldenProcess(FakeProcessState* state) {
  state->exception_address = kExeBase + 0x1234;
  state->AddModule(std::make_unique<FakeModule>("zorvi.exe", kExeBase, 0x25000,
                                                0x1A000, "1.2.3.4", 0x5F5E1000),
                   /*main=*/true);
  state->AddModule(
      std::make_unique<FakeModule>("zorvi.dll", 0x180000000, 0x400000, 0x300000,
                                   "1.2.3.4", 0x5F5E1001),
      /*main=*/false);
  state->AddModule(
      std::make_unique<FakeModule>("kernel32.dll", 0x7FFA10000000, 0xB0000,
                                   0x80000, "", 0x4A5BDAAD),
      /*main=*/false);

  FakeMemory& memory = state->memory;
  std::vector<uint8_t>& code = memory.AddRegion(kExeBase + 0x1000, 0x1000);
  // Neighbouring bytes differ by 7, so a dump that starts at the wrong address or skips a byte no
  // longer matches the golden file.
  for (size_t i = 0; i < code.size(); ++i)
    code[i] = static_cast<uint8_t>(i * 7 + 0x41);
  std::vector<uint8_t>& heap = memory.AddRegion(kHeap, 0x2000);
  // One marker per 64 bytes, counting up from 0 to 127, tells which part of the heap a dumped line
  // came from. The text written below replaces the marker at 0x400.
  for (size_t i = 0; i < heap.size(); i += 64)
    heap[i] = static_cast<uint8_t>(i / 64);
  memory.PutText(kHeap + 0x400, "install folder C:\\Program Files\\Zorvi");

  // The crashed thread: a known stack of 512 bytes with two frames.
  memory.AddRegion(kCrashedStack, 0x1000);
  FakeThread* crashed = state->AddThread(0x1A4, 0, /*crashed=*/true);
  crashed->set_stack_size(0x200);
  RegisterSet& r = crashed->registers();
  // The heap pointers of both threads, at offsets 0x400, 0x500 and 0x700, get windows of 1024
  // bytes each side: 0 to 0x800, 0x100 to 0x900 and 0x300 to 0xB00. They overlap, which is why the
  // heap yields a single range.
  r.rax = kHeap + 0x400;
  r.rbx = 1;
  r.rcx = 0x7FFA10001000;  // Code, but not readable: not dumped.
  r.rdx = 0xFFFFFFFF;
  // The stack size of 0x200 counted from offset 0xE00 ends exactly at 0x1000, the end of the
  // region, so this stack can be read in one go.
  r.rsp = kCrashedStack + 0xE00;
  r.rbp = kCrashedStack + 0xE40;
  r.rip = kExeBase + 0x1234;
  r.r8 = 0x8000000000000000;
  r.r15 = 0x123456789ABCDEF0;
  r.eflags = 0x10246;
  // In the x87 format this is 1.0, and st[7] below is minus pi, its sign held in the top bit of
  // 0xC000. Using the first and last register shows a shifted index.
  r.st[0] = {0x8000000000000000, 0x3FFF};
  r.st[7] = {0xC90FDAA22168C235, 0xC000};
  r.fpu_status_word = 0x3800;
  r.fpu_control_word = 0x027F;
  // In memory these bytes count from 00 to 0F, so swapped halves or a wrong byte order would show
  // in the golden file.
  r.xmm[0] = {0x0706050403020100, 0x0F0E0D0C0B0A0908};
  r.xmm[15] = {0xFFFFFFFFFFFFFFFF, 1};
  memory.Put64(kCrashedStack + 0xE10, kHeap + 0x500);
  memory.PutText(kCrashedStack + 0xE20, "stack text");
  // The frame chain: rbp points at a saved rbp with the return address 8 bytes above it. The
  // second frame, at 0xE80, saves a zero and so ends the chain.
  memory.Put64(kCrashedStack + 0xE40, kCrashedStack + 0xE80);
  memory.Put64(kCrashedStack + 0xE48, kExeBase + 0x1240);
  memory.Put64(kCrashedStack + 0xE80, 0);
  memory.Put64(kCrashedStack + 0xE88, 0x7FFA10002000);

  // Another thread whose stack size is unknown: its 8 KiB read crosses an
  // unreadable page and is read again shorter.
  memory.AddRegion(kOtherStack, 0x2000);
  FakeThread* other = state->AddThread(0x2B8, -2, /*crashed=*/false);
  RegisterSet& o = other->registers();
  o.rax = kHeap + 0x700;
  // The default read from 0x7E000 would end at 0x80000, but the region ends at 0x7F000. The retry
  // that stops there gets 0x1000 bytes.
  o.rsp = kOtherStack + 0x1000;
  o.rbp = kOtherStack + 0x1100;
  o.rip = 0x7FFA10003000;
  o.eflags = 0x246;
  o.fpu_control_word = 0x027F;
  memory.Put64(kOtherStack + 0x1100, kOtherStack + 0x1180);
  memory.Put64(kOtherStack + 0x1108, kExeBase + 0x1238);
  memory.Put64(kOtherStack + 0x1180, 0);
}

CrashReportHeader MakeHeader() {
  CrashReportHeader header;
  header.product_suffix = "-dev";
  header.version = "1.2.3.4";
  header.build_number = "5678";
  header.metadata = {{"ptime", "1234"}, {"process_type", "installer"}};
  return header;
}

// Checks that |zip_path| holds one entry, "crashlog.txt", deflated at the
// highest level, and reads it.
void ReadOnlyZipEntry(const base::FilePath& zip_path,
                      size_t size,
                      std::string* contents) {
  zlib_filefunc64_def wide_files;
  // The wide-character file functions let minizip open a path outside the ANSI code page, which
  // the test folder has on purpose.
  fill_win32_filefunc64W(&wide_files);
  unzFile zip = unzOpen2_64(zip_path.value().c_str(), &wide_files);
  ASSERT_TRUE(zip);
  unz_global_info64 global;
  ASSERT_EQ(UNZ_OK, unzGetGlobalInfo64(zip, &global));
  EXPECT_EQ(1u, global.number_entry);
  ASSERT_EQ(UNZ_OK, unzGoToFirstFile(zip));
  unz_file_info64 info;
  char name[64];
  ASSERT_EQ(UNZ_OK, unzGetCurrentFileInfo64(zip, &info, name, sizeof(name),
                                            nullptr, 0, nullptr, 0));
  EXPECT_STREQ("crashlog.txt", name);
  EXPECT_EQ(static_cast<unsigned long>(Z_DEFLATED), info.compression_method);
  // Deflate's "maximum compression" flag: levels 8 and 9.
  EXPECT_EQ(2u, info.flag & 6);
  EXPECT_EQ(size, info.uncompressed_size);
  ASSERT_EQ(UNZ_OK, unzOpenCurrentFile(zip));
  // One byte more than expected, so that an entry longer than its recorded size would show up and
  // a correct one is read up to its end.
  contents->assign(size + 1, '\0');
  int read = unzReadCurrentFile(zip, &(*contents)[0],
                                static_cast<unsigned>(contents->size()));
  EXPECT_GE(read, 0);
  contents->resize(read > 0 ? read : 0);
  // Once the entry has been read to its end, closing it also compares the CRC, and a mismatch is
  // returned as an error.
  EXPECT_EQ(UNZ_OK, unzCloseCurrentFile(zip));
  EXPECT_EQ(UNZ_OK, unzClose(zip));
}

// A temporary folder whose name lies outside the ANSI code page.
class TextCrashReportTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    folder_ = temp_dir_.GetPath().Append(L"crash \x4E2D");
    ASSERT_TRUE(base::CreateDirectory(folder_));
  }

  // The report of |state| as stored on disk.
  std::string WriteReport(const FakeProcessState& state,
                          TextCrashReport* report) {
    // GoldenReportAndItsZip zips the report under this same name, so the two must stay in step.
    base::FilePath path = folder_.Append(L"report.txt");
    EXPECT_TRUE(WriteTextCrashReport(report, state, MakeHeader(), path));
    std::string contents;
    // Reading does not translate line ends, so the tests search for "\r\n" although the report is
    // written with "\n".
    EXPECT_TRUE(base::ReadFileToString(path, &contents));
    return contents;
  }

  base::ScopedTempDir temp_dir_;
  base::FilePath folder_;
};

TEST_F(TextCrashReportTest, GoldenReportAndItsZip) {
  FakeProcessState state;
  MakeGoldenProcess(&state);
  TextCrashReport report;
  std::string contents = WriteReport(state, &report);

  std::string golden;
  ASSERT_TRUE(base::ReadFileToString(
      base::GetTestSourceRoot().Append(
          L"desktop\\windows\\crash_reporter\\test\\data\\crash_report.txt"),
      &golden));
  EXPECT_EQ(golden, contents);
  ASSERT_EQ(2u, report.ranges().size());
  EXPECT_EQ(report.ranges()[0].end - report.ranges()[0].start +
                report.ranges()[1].end - report.ranges()[1].start,
            report.total());

  base::FilePath zip_path = folder_.Append(L"report.zip");
  ASSERT_TRUE(ZipCrashReport(folder_.Append(L"report.txt"), zip_path));
  std::string unzipped;
  ReadOnlyZipEntry(zip_path, contents.size(), &unzipped);
  EXPECT_EQ(contents, unzipped);
}

// A report of several copy chunks arrives whole.
TEST_F(TextCrashReportTest, LargeReportIsZippedWhole) {
  std::string contents;
  // The numbers run 0, 7919, 15838 and so on, and repeat only after 100003 lines, so a lost,
  // doubled or swapped stretch changes the text. About 176000 lines are needed, which keeps i *
  // 7919 within an int.
  for (int i = 0; contents.size() < 2 * 1048576 + 1000; ++i)
    contents += "line " + std::to_string(i * 7919 % 100003) + "\r\n";
  base::FilePath path = folder_.Append(L"large.txt");
  ASSERT_EQ(static_cast<int>(contents.size()),
            base::WriteFile(path, contents.data(),
                            static_cast<int>(contents.size())));
  base::FilePath zip_path = folder_.Append(L"large.zip");
  ASSERT_TRUE(ZipCrashReport(path, zip_path));
  std::string unzipped;
  ReadOnlyZipEntry(zip_path, contents.size(), &unzipped);
  EXPECT_EQ(contents, unzipped);
}

TEST_F(TextCrashReportTest, ThreadsAfterTheLimitAreLeftOut) {
  FakeProcessState state;
  // Makes 501 threads. The crashed one comes first, within the limit, so it takes one of the 499
  // places and threads 500 and 501 are dropped.
  for (uint32_t id = 1; id <= TextCrashReport::kThreadLimit + 2; ++id)
    state.AddThread(id, 0, /*crashed=*/id == 1);
  TextCrashReport report;
  std::string contents = WriteReport(state, &report);
  size_t threads = 0;
  for (size_t at = contents.find("\r\nThread: "); at != std::string::npos;
       at = contents.find("\r\nThread: ", at + 1)) {
    ++threads;
  }
  EXPECT_EQ(TextCrashReport::kThreadLimit, threads);
  // 0x1F3 is 499, the last thread kept, and 0x1F4 is 500, the first one left out.
  EXPECT_NE(std::string::npos, contents.find("\r\nThread: 000001F3\r\n"));
  EXPECT_EQ(std::string::npos, contents.find("\r\nThread: 000001F4\r\n"));
}

TEST_F(TextCrashReportTest, NoMainModulePrintsNoNameAndZeroBase) {
  FakeProcessState state;
  state.exception_address = 0x1234;
  TextCrashReport report;
  std::string contents = WriteReport(state, &report);
  EXPECT_NE(std::string::npos,
            contents.find("\r\n<no name> caused exception C0000005 at address "
                          "000000001234 (Base: 000000000000)\r\n"))
      << contents;
}

TEST_F(TextCrashReportTest, NoMemoryReaderFailsAndLeavesNoReport) {
  FakeProcessState state;
  state.AddThread(1, 0, /*crashed=*/true);
  // Having no reader at all fails the report, whereas a stack that cannot be read merely gives an
  // empty dump.
  state.has_reader = false;
  TextCrashReport report;
  base::FilePath path = folder_.Append(L"report.txt");
  EXPECT_FALSE(WriteTextCrashReport(&report, state, MakeHeader(), path));
  EXPECT_FALSE(base::PathExists(path));
}

TEST_F(TextCrashReportTest, EmptyReportIsNotZipped) {
  base::FilePath path = folder_.Append(L"empty.txt");
  ASSERT_EQ(0, base::WriteFile(path, "", 0));
  base::FilePath zip_path = folder_.Append(L"empty.zip");
  EXPECT_FALSE(ZipCrashReport(path, zip_path));
  EXPECT_FALSE(base::PathExists(zip_path));
}

// When the crashed thread leaves only 2048 bytes of the total budget, the
// other thread spends them on its first register.
TEST_F(TextCrashReportTest, BudgetExhaustedDuringRegisters) {
  FakeProcessState state;
  state.memory.AddRegion(0x1000000, 0x100000);
  state.memory.AddRegion(kCrashedStack, 0x2000);
  FakeThread* crashed = state.AddThread(1, 0, /*crashed=*/true);
  crashed->registers().rsp = kCrashedStack;
  crashed->set_stack_size(0x2000);
  // 299 separate heap windows of 2048 bytes each.
  for (uint64_t i = 0; i < 299; ++i)
    state.memory.Put64(kCrashedStack + 8 * i, 0x1000000 + 0x400 + i * 0xC00);
  FakeThread* other = state.AddThread(2, 0, /*crashed=*/false);
  // The last window above ends at 0x10E0000, so this one is wholly new and its 2048 bytes use up
  // the budget. The rbx value is then never looked at, hence the count of 1 expected below.
  other->registers().rax = 0x10F0000;
  other->registers().rbx = 0x10F8000;
  other->registers().rsp = kCrashedStack + 0x1000;
  other->set_stack_size(0x100);

  TextCrashReport report;
  std::string contents = WriteReport(state, &report);
  EXPECT_NE(std::string::npos,
            contents.find("\r\nThreadInfo: 00000002\r\nPriority=00000000\r\n"
                          "Crashed=0\r\nchecked_context_values=1\r\n"
                          "checked_stack_values=0\r\n"))
      << contents.substr(0, 2000);
  EXPECT_EQ(TextCrashReport::kTotalMemoryBudget, report.total());
}

struct PointerCase {
  const char* name;
  uint64_t value;
  uint64_t added;
};

// Code gets 16 bytes each side, 32 in total, and other memory gets 1024 each side. Near zero the
// window is cut at address 0, so a pointer to 0x100 covers 0x100 + 1024 bytes.
TEST(TextCrashReportPointerTest, AddsAWindowByKindOfMemory) {
  const PointerCase kCases[] = {
      {"null", 0, 0},
      {"unreadable", 0x900000, 0},
      {"code", kExeBase + 0x1100, 32},
      {"heap", kHeap + 0x1000, 2048},
      {"heap near zero", 0x100, 0x100 + 1024},
  };
  for (const PointerCase& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeProcessState state;
    MakeGoldenProcess(&state);
    // Makes address 0 readable, so the null case proves that null itself is refused and not just
    // unreadable memory.
    state.memory.AddRegion(0, 0x1000);
    TextCrashReport report;
    EXPECT_EQ(c.added, report.AddPointer(state, c.value));
    EXPECT_EQ(c.added, report.total());
  }
}

// The ranges are half-open, so [10, 20) and [20, 30) touch and merge. Only the growth counts as
// new: adding [15, 35) to [10, 20) and [30, 40) fills just the gap from 20 to 30, which is 10
// bytes.
struct RangeCase {
  const char* name;
  std::vector<TextCrashReport::Range> before;
  TextCrashReport::Range added;
  std::vector<TextCrashReport::Range> after;
  uint64_t newly_covered;
};

TEST(TextCrashReportRangeTest, MergesAndCountsNewBytesOnly) {
  const RangeCase kCases[] = {
      {"into empty", {}, {10, 20}, {{10, 20}}, 10},
      {"inside one", {{10, 20}}, {12, 18}, {{10, 20}}, 0},
      {"over an end", {{10, 20}}, {15, 25}, {{10, 25}}, 5},
      {"over a start", {{10, 20}}, {5, 15}, {{5, 20}}, 5},
      {"covering one", {{10, 20}}, {5, 25}, {{5, 25}}, 10},
      {"covering two, into a third",
       {{10, 20}, {30, 40}, {50, 60}},
       {5, 55},
       {{5, 60}},
       55 - 30},
      {"over an end, swallowing the next",
       {{10, 20}, {30, 40}},
       {15, 35},
       {{10, 40}},
       10},
      {"touching", {{10, 20}}, {20, 30}, {{10, 30}}, 10},
      {"between",
       {{10, 20}, {50, 60}},
       {30, 40},
       {{10, 20}, {30, 40}, {50, 60}},
       10},
      {"after all", {{10, 20}}, {30, 40}, {{10, 20}, {30, 40}}, 10},
  };
  for (const RangeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TextCrashReport report;
    uint64_t total = 0;
    for (const TextCrashReport::Range& range : c.before)
      total += report.AddRange(range.start, range.end);
    EXPECT_EQ(total + c.newly_covered,
              total + report.AddRange(c.added.start, c.added.end));
    EXPECT_EQ(total + c.newly_covered, report.total());
    ASSERT_EQ(c.after.size(), report.ranges().size());
    // Counted afresh from the ranges, to catch a running total that drifts away from them.
    uint64_t covered = 0;
    for (size_t i = 0; i < c.after.size(); ++i) {
      EXPECT_EQ(c.after[i].start, report.ranges()[i].start) << i;
      EXPECT_EQ(c.after[i].end, report.ranges()[i].end) << i;
      covered += report.ranges()[i].end - report.ranges()[i].start;
    }
    EXPECT_EQ(covered, report.total());
  }
}

struct StackReadCase {
  const char* name;
  // Readable memory from 0x4F000 up to this.
  uint64_t readable_end;
  std::vector<size_t> read_sizes;
  size_t dumped_lines;
};

// The crashed thread's stack at 0x50010 of unknown size: 8 KiB are asked for
// and, while the read fails, asked again ending at the page below.
TEST_F(TextCrashReportTest, FailedStackReadIsRetriedShorter) {
  const StackReadCase kCases[] = {
      {"tail unreadable", 0x51000, {0x2000, 0x1FF0, 0xFF0}, 0xFF0 / 16},
      {"first page unreadable", 0x50008, {0x2000, 0x1FF0, 0xFF0}, 0},
  };
  for (const StackReadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeProcessState state;
    state.memory.AddRegion(0x4F000, c.readable_end - 0x4F000);
    // The stack pointer is rounded down to 16 bytes, giving 0x50010. The reads then end at
    // 0x52010, 0x52000 and 0x51000, hence sizes 0x2000, 0x1FF0 and 0xFF0. The next page border,
    // 0x50000, lies below the start, so no fourth read follows.
    state.AddThread(7, 0, /*crashed=*/true)->registers().rsp = 0x50013;
    TextCrashReport report;
    std::string contents = WriteReport(state, &report);
    std::vector<size_t> stack_reads;
    for (const auto& read : state.memory.reads) {
      // Keeps only reads from the start of the stack, since the log holds whatever else the report
      // reads.
      if (read.first == 0x50010)
        stack_reads.push_back(read.second);
    }
    EXPECT_EQ(c.read_sizes, stack_reads);
    size_t dump = contents.find("Stack dump: 00000007\r\n");
    size_t used = contents.find("\r\nUsed DLLs:");
    ASSERT_NE(std::string::npos, dump);
    ASSERT_NE(std::string::npos, used);
    size_t lines = 0;
    for (size_t i = dump; i < used; ++i)
      lines += contents[i] == '\n';
    // The extra line is the "Stack dump:" heading; each dumped line shows 16 bytes.
    EXPECT_EQ(c.dumped_lines + 1, lines);
  }
}

}  // namespace
}  // namespace crash_reporter
