/*
 * Writes a text report about a crashed process and packs it into a zip. WriteAll() prints the
 * sections in a fixed order, which matters: while WriteThreads() prints registers and stacks, it
 * collects the memory around the pointers it finds there, and WriteMemoryDumps() prints that
 * memory at the end. The two share |ranges_|, a sorted list of disjoint half-open ranges, and
 * |total_|, the number of bytes in it, which limits what later threads may add. A failed print
 * ends the report, and the partial file is deleted.
 */
#include "desktop/windows/crash_reporter/text_crash_report.h"

#include <inttypes.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "desktop/windows/crash_reporter/crash_report_header.h"
#include "desktop/windows/crash_reporter/process_state.h"
#include "iowin32.h"

namespace crash_reporter {

namespace {

// Has to stay a power of two, since addresses are rounded with masks made from it.
constexpr uint64_t kPageSize = 4096;
// Stacks below this are null-page garbage, never a real stack.
constexpr uint64_t kLowestStack = 4096;
// The trimmed stack keeps this much beyond what it found interesting, so the
// caller's frame shows too.
constexpr uint64_t kStackSlack = 128;
// The 16 general registers and RIP.
constexpr size_t kContextValueCount = 17;
// Without a known size, another thread keeps at least this much stack, and
// values in this much are searched for pointers back into the stack.
constexpr uint64_t kUnknownStackKeep = 512;
constexpr size_t kZipChunkSize = 1048576;
constexpr char kZipEntryName[] = "crashlog.txt";

// fprintf, counting a failed or short write as failure.
bool Print(FILE* file, const char* format, ...)
    __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)));

bool Print(FILE* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = vfprintf(file, format, args);
  va_end(args);
  // Output is buffered, so a failure may show only after the call that caused it. The stream's
  // error flag stays set, and a later call then reports it.
  return result >= 0 && !ferror(file);
}

bool IsPrintable(uint8_t byte) {
  // From the space up to '~'. Control bytes such as a newline would break the line layout, and
  // 0x7F is one too.
  return byte >= 0x20 && byte < 0x7F;
}

// " " then each byte as itself when printable, "." otherwise, then "\n".
bool PrintCharacters(FILE* file, const uint8_t* data, size_t size) {
  // Room for 16 characters plus the leading space, the newline and the terminator, so |size| must
  // not exceed 16.
  char line[16 + 3];
  size_t n = 0;
  line[n++] = ' ';
  for (size_t i = 0; i < size; ++i)
    line[n++] = IsPrintable(data[i]) ? static_cast<char>(data[i]) : '.';
  line[n++] = '\n';
  line[n] = '\0';
  // Passed as an argument, not as the format, since the bytes can contain '%'.
  return Print(file, "%s", line);
}

uint64_t Load64(const uint8_t* data) {
  uint64_t value;
  // Copied because |data| need not be aligned for a 64-bit load. The caller makes sure that 8
  // bytes are there.
  memcpy(&value, data, sizeof(value));
  return value;
}

bool IsInCode(const ProcessState& state, uint64_t value) {
  for (const ModuleInfo* module : state.GetModules()) {
    uint64_t start = module->GetCodeStart();
    // Comparing the distance from the start avoids computing the end of the code, which could
    // overflow; the first test keeps the subtraction from wrapping.
    if (value >= start && value - start < module->GetCodeSize())
      return true;
  }
  return false;
}

}  // namespace

TextCrashReport::TextCrashReport() = default;
TextCrashReport::~TextCrashReport() = default;

bool TextCrashReport::WriteAll(const ProcessState& state,
                               const CrashReportHeader& header,
                               FILE* file) {
  // Lets one object write several reports without an earlier one's ranges using up the budget.
  ranges_.clear();
  total_ = 0;
  return WriteHeader(state, header, file) && WriteMetadata(header, file) &&
         WriteThreads(state, file) && WriteUsedDlls(state, file) &&
         WriteMemoryDumps(state, file);
}

// Returns how many bytes the pointer newly adds, which is 0 for null, for an unreadable address
// and for memory already covered. Only the address itself is tested here; the ends of its window
// may be unreadable, and WriteMemoryDumps() trims them.
uint64_t TextCrashReport::AddPointer(const ProcessState& state,
                                     uint64_t value) {
  if (value == 0 || !state.IsReadable(value))
    return 0;
  uint64_t window = IsInCode(state, value) ? kCodeWindow : kDataWindow;
  // Both ends stop at the limits of the address space instead of wrapping round, which would turn
  // a window near 0 or the top into a wrong range.
  uint64_t start = value > window ? value - window : 0;
  uint64_t top = std::numeric_limits<uint64_t>::max();
  uint64_t end = value < top - window ? value + window : top;
  return AddRange(start, end);
}

// Returns the bytes that were not covered before. With [100,200) and [300,400) in the list, adding
// [150,350) leaves [100,400): 300 bytes, of which 200 were covered, so it returns 100.
uint64_t TextCrashReport::AddRange(uint64_t start, uint64_t end) {
  if (start >= end)
    return 0;
  // Every range the new one touches or overlaps merges into it, so a range
  // covering existing ones keeps both its ends and the list stays disjoint.
  auto first = std::lower_bound(
      ranges_.begin(), ranges_.end(), start,
      [](const Range& range, uint64_t value) { return range.end < value; });
  // |first| is the earliest range that ends at or after |start|. The search by end works because
  // in a sorted disjoint list the ends ascend too.
  auto last = first;
  uint64_t already_covered = 0;
  Range merged = {start, end};
  while (last != ranges_.end() && last->start <= end) {
    already_covered += last->end - last->start;
    merged.start = std::min(merged.start, last->start);
    merged.end = std::max(merged.end, last->end);
    ++last;
  }
  uint64_t added = (merged.end - merged.start) - already_covered;
  // The erased position is where the merged range belongs, so inserting there keeps the order.
  // erase() invalidates the old iterator, hence the assignment.
  first = ranges_.erase(first, last);
  ranges_.insert(first, merged);
  total_ += added;
  return added;
}

bool TextCrashReport::WriteHeader(const ProcessState& state,
                                  const CrashReportHeader& header,
                                  FILE* file) {
  if (!Print(file, "ZORVI-CRASHLOG V1 desktop%s %s %s windows x64 release\n",
             header.product_suffix.c_str(), header.version.c_str(),
             header.build_number.c_str())) {
    return false;
  }
  const ModuleInfo* main_module = state.GetMainModule();
  const char* name = main_module ? main_module->GetName() : "<no name>";
  // Declared outside the condition below because |exception| may point into it until the last
  // print.
  char code[16];
  const char* exception = state.GetExceptionName();
  if (!exception) {
    snprintf(code, sizeof(code), "%X", state.GetExceptionCode());
    exception = code;
  }
  return Print(file, "%s caused exception %s at address %012" PRIX64 " ", name,
               exception, state.GetExceptionAddress()) &&
         Print(file, "(Base: %012" PRIX64 ")\n",
               main_module ? main_module->GetBaseAddress() : 0);
}

bool TextCrashReport::WriteMetadata(const CrashReportHeader& header,
                                    FILE* file) {
  if (header.metadata.empty())
    return true;
  if (!Print(file, "\nmetadata:\n"))
    return false;
  for (const auto& entry : header.metadata) {
    if (!Print(file, "%s=\"%s\"\n", entry.first.c_str(), entry.second.c_str()))
      return false;
  }
  return true;
}

// static
TextCrashReport::Stack TextCrashReport::ReadStack(MemoryReader* reader,
                                                  const ThreadInfo& thread) {
  Stack stack;
  const RegisterSet& registers = thread.GetRegisters();
  // Rounded down to a multiple of 4, so 0x1007 becomes 0x1004.
  stack.start = registers.rsp & ~uint64_t{3};
  uint64_t stack_size = thread.GetStackSize();
  bool size_known = stack_size != 0;
  uint64_t length = (stack_size >= 1 && stack_size <= kDefaultStackRead)
                        ? stack_size
                        : kDefaultStackRead;
  // The crashed thread gets at least this much, even when its known size is smaller.
  if (thread.IsCrashed())
    length = std::max(length, kCrashedThreadMinStackRead);
  // The stack comes back without data, and the thread still gets its entry in the report with an
  // empty dump.
  if (stack.start < kLowestStack)
    return stack;

  const uint8_t* data = nullptr;
  size_t bytes_read = 0;
  while (length > 0) {
    data = reader->Read(stack.start, length, &bytes_read);
    if (data)
      break;
    // A read fails as a whole when any page of it is unreadable: end at the
    // page boundary below the current end and try again.
    uint64_t boundary = (stack.start + length - 1) & ~(kPageSize - 1);
    // From 0x10F00 with length 0x2000 the tries end at 0x12F00, 0x12000 and 0x11000, and then the
    // length is 0. The - 1 above moves an end that already lies on a boundary down a whole page;
    // without it the same read would repeat forever.
    length = boundary > stack.start ? boundary - stack.start : 0;
  }
  if (!data)
    return stack;

  // A crashed thread of unknown size takes neither branch below and keeps everything that was
  // read.
  uint64_t keep = bytes_read;
  if (size_known) {
    uint64_t used = bytes_read;
    while (used > 0 && data[used - 1] == 0)
      --used;
    // Trailing zero bytes are dropped, then the rest is rounded up to whole 8-byte values: 13 used
    // bytes give 16 + 128 = 144.
    keep = ((used + 7) & ~uint64_t{7}) + kStackSlack;
  } else if (!thread.IsCrashed()) {
    // Without a size, keep what the frames and the first values reach.
    uint64_t last_frame = 0;
    uint64_t frame = registers.rbp;
    uint64_t previous = 0;
    // Follows the saved frame pointers while they are aligned, lie whole within the bytes read and
    // strictly rise. The last condition ends the walk on a corrupt chain that loops.
    while (frame % 8 == 0 && frame >= stack.start &&
           frame - stack.start + 8 <= bytes_read && frame > previous) {
      last_frame = frame - stack.start;
      previous = frame;
      frame = Load64(data + last_frame);
    }
    uint64_t highest_pointed = 0;
    uint64_t first_part = std::min<uint64_t>(bytes_read, kUnknownStackKeep);
    for (uint64_t offset = 0; offset + 8 <= first_part; offset += 8) {
      uint64_t value = Load64(data + offset);
      if (value >= stack.start && value - stack.start < bytes_read)
        highest_pointed = std::max(highest_pointed, value - stack.start);
    }
    // A last frame at offset 600 and a highest pointer to offset 300 give 600 + 128 = 728 bytes.
    // The result can exceed what was read, so it is capped below.
    keep = std::max({last_frame, kUnknownStackKeep, highest_pointed}) +
           kStackSlack;
  }
  keep = std::min<uint64_t>(keep, bytes_read);
  stack.data.assign(data, data + keep);
  return stack;
}

bool TextCrashReport::WriteThreads(const ProcessState& state, FILE* file) {
  std::unique_ptr<MemoryReader> reader = state.CreateMemoryReader();
  if (!reader)
    return false;
  const std::vector<const ThreadInfo*>& threads = state.GetThreads();
  for (size_t index = 0; index < threads.size(); ++index) {
    const ThreadInfo& thread = *threads[index];
    // Goes on instead of stopping, because the crashed thread may come after the limit and has to
    // be in the report.
    if (index >= kThreadLimit && !thread.IsCrashed())
      continue;
    Stack stack = ReadStack(reader.get(), thread);

    uint64_t budget;
    if (thread.IsCrashed()) {
      // The crashed thread is not limited, even when the total is used up, but what it adds still
      // counts towards the total for the threads after it.
      budget = std::numeric_limits<uint64_t>::max();
    } else if (total_ >= kTotalMemoryBudget) {
      budget = 0;
    } else {
      uint64_t remainder = kTotalMemoryBudget - total_;
      bool last = index + 1 == threads.size();
      // Halving leaves the later threads their share of what is left.
      budget = remainder > kThreadMemoryBudget ? kThreadMemoryBudget
               : last                          ? remainder
                                               : remainder / 2;
    }
    auto check = [&](uint64_t value) {
      // Pointers into the kept part of the stack are skipped, since the stack dump prints those
      // bytes already.
      if (value >= stack.start && value - stack.start < stack.data.size())
        return;
      // One pointer can add more than is left, so the budget stops at 0 instead of wrapping to a
      // huge value. The thread may go over its share by that last addition.
      budget -= std::min(budget, AddPointer(state, value));
    };

    const RegisterSet& r = thread.GetRegisters();
    // The order decides which registers are left out when the budget ends early.
    const uint64_t context_values[kContextValueCount] = {
        r.rax, r.rbx, r.rcx, r.rdx, r.rsi, r.rdi, r.r8,  r.r9, r.r10,
        r.r11, r.r12, r.r13, r.r14, r.r15, r.rbp, r.rsp, r.rip};
    size_t checked_context = 0;
    while (budget > 0 && checked_context < kContextValueCount)
      check(context_values[checked_context++]);
    // Only whole 8-byte values are checked: 20 bytes give 2.
    size_t stack_values = stack.data.size() / 8;
    size_t checked_stack = 0;
    while (budget > 0 && checked_stack < stack_values)
      check(Load64(stack.data.data() + 8 * checked_stack++));

    uint32_t id = thread.GetThreadId();
    // Printed after the scan because it includes the two counts, which tell the report's reader
    // whether the budget cut the scan short.
    if (!Print(file, "\nThread: %08X\n", id) ||
        !Print(file,
               "\nThreadInfo: %08X\nPriority=%08X\nCrashed=%d\n"
               "checked_context_values=%zu%s\nchecked_stack_values=%zu%s\n",
               id, static_cast<uint32_t>(thread.GetPriority()),
               thread.IsCrashed() ? 1 : 0, checked_context,
               checked_context == kContextValueCount ? " (all)" : "",
               checked_stack, checked_stack == stack_values ? " (all)" : "") ||
        !WriteRegisters(thread, file) || !WriteStackDump(thread, stack, file)) {
      return false;
    }
  }
  return true;
}

bool TextCrashReport::WriteRegisters(const ThreadInfo& thread, FILE* file) {
  const RegisterSet& r = thread.GetRegisters();
  uint64_t id = thread.GetThreadId();
  unsigned long flags = r.eflags;
  unsigned long st_high[8];
  for (int i = 0; i < 8; ++i)
    st_high[i] = r.st[i].sign_exponent;
  unsigned long sw = r.fpu_status_word;
  unsigned long cw = r.fpu_control_word;
// These keep each format piece next to its argument list. An ST value takes two arguments, the
// 16-bit sign and exponent before the 64-bit mantissa, and an XMM value two, the high half before
// the low. The arguments below have to follow the format's order exactly.
#define X64 "%016" PRIX64
#define ST "%04lX%016" PRIX64
#define XMM(i) r.xmm[i].high, r.xmm[i].low
#define STV(i) st_high[i], r.st[i].mantissa
  return Print(
      file,
      "\nRegisters: %08" PRIX64 "\nRAX=" X64 "   RBX=" X64 "   RCX=" X64
      "\nRDX=" X64 "   RSI=" X64 "   RDI=" X64 "\n R8=" X64 "    R9=" X64
      "   R10=" X64 "\nR11=" X64 "   R12=" X64 "   R13=" X64 "\nR14=" X64
      "   R15=" X64 "   RBP=" X64 "\nRSP=" X64 "   RIP=" X64
      " FLAGS=%08lX\n\nFPU stack: %08" PRIX64 "\nst(0)=" ST " st(1)=" ST
      " st(2)=" ST "\nst(3)=" ST " st(4)=" ST " st(5)=" ST "\nst(6)=" ST
      " st(7)=" ST " SW=%04lX CW=%04lX\n XMM0=" X64 X64 "  XMM1=" X64 X64
      "\n XMM2=" X64 X64 "  XMM3=" X64 X64 "\n XMM4=" X64 X64 "  XMM5=" X64 X64
      "\n XMM6=" X64 X64 "  XMM7=" X64 X64 "\n XMM8=" X64 X64 "  XMM9=" X64 X64
      "\nXMM10=" X64 X64 " XMM11=" X64 X64 "\nXMM12=" X64 X64 " XMM13=" X64 X64
      "\nXMM14=" X64 X64 " XMM15=" X64 X64 "\n",
      id, r.rax, r.rbx, r.rcx, r.rdx, r.rsi, r.rdi, r.r8, r.r9, r.r10, r.r11,
      r.r12, r.r13, r.r14, r.r15, r.rbp, r.rsp, r.rip, flags, id, STV(0),
      STV(1), STV(2), STV(3), STV(4), STV(5), STV(6), STV(7), sw, cw, XMM(0),
      XMM(1), XMM(2), XMM(3), XMM(4), XMM(5), XMM(6), XMM(7), XMM(8), XMM(9),
      XMM(10), XMM(11), XMM(12), XMM(13), XMM(14), XMM(15));
#undef X64
#undef ST
#undef XMM
#undef STV
}

bool TextCrashReport::WriteStackDump(const ThreadInfo& thread,
                                     const Stack& stack,
                                     FILE* file) {
  if (!Print(file, "\nStack dump: %08X\n", thread.GetThreadId()))
    return false;
  // The next frame address to mark. At each match it moves on to the value stored there, so '>'
  // traces the chain of saved frame pointers. The dump runs upwards, so a link to a lower address
  // is never matched and ends the marking.
  uint64_t frame = thread.GetRegisters().rbp;
  const std::vector<uint8_t>& data = stack.data;
  for (size_t line = 0; line < data.size(); line += 16) {
    if (!Print(file, "%012" PRIX64 " ", stack.start + line))
      return false;
    for (size_t column = line; column < line + 16; column += 8) {
      if (column + 8 > data.size()) {
        // 18 is the width of a printed value: marker, 16 digits and a space. With 20 bytes the
        // second line has no whole value, so both columns stay blank and its 4 bytes show only as
        // characters, still in line.
        if (!Print(file, "%18s", ""))
          return false;
        continue;
      }
      uint64_t address = stack.start + column;
      uint64_t value = Load64(data.data() + column);
      char marker = ' ';
      if (address == frame) {
        marker = '>';
        frame = value;
      }
      if (!Print(file, "%c%016" PRIX64 " ", marker, value))
        return false;
    }
    if (!PrintCharacters(file, data.data() + line,
                         std::min<size_t>(16, data.size() - line))) {
      return false;
    }
  }
  return true;
}

bool TextCrashReport::WriteUsedDlls(const ProcessState& state, FILE* file) {
  if (!Print(file, "\nUsed DLLs:\n"))
    return false;
  for (const ModuleInfo* module : state.GetModules()) {
    if (!Print(file,
               "%-26s %-46s Base: %012" PRIX64 " Size: %08X Timestamp: %08X\n",
               module->GetName(), module->GetVersion(),
               module->GetBaseAddress(), module->GetSize(),
               module->GetTimestamp())) {
      return false;
    }
  }
  return true;
}

bool TextCrashReport::WriteMemoryDumps(const ProcessState& state, FILE* file) {
  if (!Print(file, "\nMemory dumps:\n"))
    return false;
  std::unique_ptr<MemoryReader> reader = state.CreateMemoryReader();
  if (!reader)
    return false;
  for (size_t index = 0; index < ranges_.size(); ++index) {
    if (index > 0 && !Print(file, "\n"))
      return false;
    // An unreadable start moves to the next page, 0x1234 to 0x2000, and an unreadable end down to
    // its page's start, 0x3456 to 0x3000. The end is exclusive, so the byte before it is tested.
    uint64_t start = ranges_[index].start;
    uint64_t end = ranges_[index].end;
    // Unreadable ends shrink to the readable pages between them.
    if (!state.IsReadable(start))
      start = (start + kPageSize) & ~(kPageSize - 1);
    if (!state.IsReadable(end - 1))
      end &= ~(kPageSize - 1);
    if (start >= end)
      continue;
    size_t size = 0;
    const uint8_t* data = reader->Read(start, end - start, &size);
    // Memory that cannot be read drops only this range; the report goes on with the next.
    if (!data)
      continue;
    for (size_t line = 0; line < size; line += 16) {
      if (!Print(file, "%012" PRIX64, start + line))
        return false;
      // 16 bytes of a space and two digits, 4 extra spaces between groups, and the terminator.
      char columns[16 * 3 + 4 + 1];
      size_t n = 0;
      for (size_t column = 0; column < 16; ++column) {
        if (column % 4 == 0)
          columns[n++] = ' ';
        columns[n++] = ' ';
        if (line + column < size) {
          // The limit of 3 is two digits and a terminator, which the next column overwrites.
          snprintf(columns + n, 3, "%02X", data[line + column]);
        } else {
          // Pads a short last line so that its characters line up with those above.
          columns[n] = ' ';
          columns[n + 1] = ' ';
        }
        n += 2;
      }
      columns[n] = '\0';
      if (!Print(file, "%s", columns) ||
          !PrintCharacters(file, data + line,
                           std::min<size_t>(16, size - line))) {
        return false;
      }
    }
  }
  return true;
}

bool WriteTextCrashReport(TextCrashReport* report,
                          const ProcessState& state,
                          const CrashReportHeader& header,
                          const base::FilePath& path) {
  // Wide: a temporary folder outside the ANSI code page must still work.
  FILE* file = _wfopen(path.value().c_str(), L"w");
  if (!file) {
    PLOG(ERROR) << "Could not create the crash report";
    return false;
  }
  bool written = report->WriteAll(state, header, file);
  // The last buffered bytes are written here, so a full disk may show only now. Closing also has
  // to come before the deletion below, as the open file could not be deleted.
  if (fclose(file) != 0)
    written = false;
  if (!written) {
    LOG(ERROR) << "Could not write the crash report";
    base::DeleteFile(path, /*recursive=*/false);
  }
  return written;
}

bool CopyReportIntoZip(const base::FilePath& report_path, zipFile zip) {
  if (zipOpenNewFileInZip(zip, kZipEntryName, /*zipfi=*/nullptr,
                          /*extrafield_local=*/nullptr, 0,
                          /*extrafield_global=*/nullptr, 0,
                          /*comment=*/nullptr, Z_DEFLATED,
                          Z_BEST_COMPRESSION) != ZIP_OK) {
    return false;
  }
  // Becomes true only when every byte has gone in. An empty report, or one whose size cannot be
  // read, counts as a failure.
  bool copied = false;
  FILE* file = _wfopen(report_path.value().c_str(), L"rb");
  if (file) {
    int64_t size = 0;
    if (_fseeki64(file, 0, SEEK_END) == 0)
      size = std::max<int64_t>(_ftelli64(file), 0);
    // A failed allocation gives null, which the condition below turns into a failed copy instead
    // of an exception.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kZipChunkSize]);
    if (size > 0 && buffer && _fseeki64(file, 0, SEEK_SET) == 0) {
      int64_t left = size;
      while (left > 0) {
        // A report of 2.5 MiB goes in as chunks of 1, 1 and 0.5 MiB. A short read or failed write
        // leaves |left| above 0.
        size_t chunk = static_cast<size_t>(
            std::min<int64_t>(left, static_cast<int64_t>(kZipChunkSize)));
        if (fread(buffer.get(), 1, chunk, file) != chunk ||
            zipWriteInFileInZip(zip, buffer.get(),
                                static_cast<unsigned>(chunk)) != ZIP_OK) {
          break;
        }
        left -= chunk;
      }
      copied = left == 0;
    }
    fclose(file);
  }
  // The entry is open by now, so it is closed on the failure paths too, and a failed close makes
  // the copy a failure.
  if (zipCloseFileInZip(zip) != ZIP_OK)
    copied = false;
  return copied;
}

bool ZipCrashReport(const base::FilePath& report_path,
                    const base::FilePath& zip_path) {
  zlib_filefunc64_def wide_files;
  // Makes the zip library take the path as wide characters, so that a folder outside the ANSI code
  // page works here as well.
  fill_win32_filefunc64W(&wide_files);
  zipFile zip = zipOpen2_64(zip_path.value().c_str(), APPEND_STATUS_CREATE,
                            /*globalcomment=*/nullptr, &wide_files);
  if (!zip) {
    LOG(ERROR) << "Could not create the crash report zip";
    return false;
  }
  bool copied = CopyReportIntoZip(report_path, zip);
  // Called whether or not the copy worked: it writes the archive's directory and releases the
  // file, which the deletion below needs.
  bool closed = zipClose(zip, /*global_comment=*/nullptr) == ZIP_OK;
  if (!copied || !closed) {
    LOG(ERROR) << "Could not zip the crash report";
    base::DeleteFile(zip_path, /*recursive=*/false);
    return false;
  }
  return true;
}

}  // namespace crash_reporter
