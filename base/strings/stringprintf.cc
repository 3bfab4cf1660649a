/*
 * Formats printf-style text of unknown length into std::string and std::wstring. The variadic
 * functions only collect their arguments in a va_list and pass it to StringAppendV, whose
 * overloads lead to one shared template. The template tries a stack buffer first and moves to a
 * heap buffer when the reported length does not fit. The destination is touched only after a pass
 * has produced the whole text.
 */
#include "base/strings/stringprintf.h"

#include <stddef.h>

#include <vector>

#include "base/macros.h"
#include "base/strings/string_util.h"

namespace base {

namespace {

// Texts longer than this are not formatted at all.
const size_t kMaxFormattedUnits = 32 * 1024 * 1024;

// This overload and the wide one below let the template pick the runtime function by the buffer's
// type.
inline int vsnprintfT(char* buffer,
                      size_t buf_size,
                      const char* format,
                      va_list argptr) {
  return base::vsnprintf(buffer, buf_size, format, argptr);
}

inline int vsnprintfT(wchar_t* buffer,
                      size_t buf_size,
                      const wchar_t* format,
                      va_list argptr) {
  return base::vswprintf(buffer, buf_size, format, argptr);
}

template <class StringType>
void StringAppendVT(StringType* dst,
                    const typename StringType::value_type* format,
                    va_list ap) {
  typedef typename StringType::value_type Char;

  // Most texts fit the stack buffer and need no heap.
  Char stack_buf[1024];

  va_list ap_copy;
  // Formatting uses up a va_list, so each pass works on its own copy and |ap| can still be copied
  // for the next one.
  va_copy(ap_copy, ap);
  int result = vsnprintfT(stack_buf, arraysize(stack_buf), format, ap_copy);
  va_end(ap_copy);

  // The result leaves out the terminator, so 1023 units just fit here, while 1024 need the heap.
  if (result >= 0 && result < static_cast<int>(arraysize(stack_buf))) {
    dst->append(stack_buf, result);
    return;
  }
  if (result < 0)
    return;  // The runtime rejected the format.

  // |result| is the length of the whole text: format once more into a buffer
  // of exactly that size. Each further try needs a strictly larger answer, so
  // the loop ends.
  size_t previous_needed = arraysize(stack_buf);
  for (;;) {
    // Widened before the addition, so a result of INT_MAX cannot overflow. A 5000-unit text gives
    // 5001.
    const size_t needed = static_cast<size_t>(result) + 1;
    if (needed > kMaxFormattedUnits || needed <= previous_needed)
      return;
    std::vector<Char> mem_buf(needed);
    va_copy(ap_copy, ap);
    result = vsnprintfT(&mem_buf[0], needed, format, ap_copy);
    va_end(ap_copy);
    if (result < 0)
      return;
    if (static_cast<size_t>(result) < needed) {
      dst->append(&mem_buf[0], result);
      return;
    }
    previous_needed = needed;
  }
}

}  // namespace

std::string StringPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string result;
  StringAppendV(&result, format, ap);
  va_end(ap);
  return result;
}

std::wstring StringPrintf(const wchar_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::wstring result;
  StringAppendV(&result, format, ap);
  va_end(ap);
  return result;
}

const std::string& SStringPrintf(std::string* dst, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  // Cleared before formatting, so no argument may point into |*dst|.
  dst->clear();
  StringAppendV(dst, format, ap);
  va_end(ap);
  return *dst;
}

const std::wstring& SStringPrintf(std::wstring* dst,
                                  const wchar_t* format,
                                  ...) {
  va_list ap;
  va_start(ap, format);
  dst->clear();
  StringAppendV(dst, format, ap);
  va_end(ap);
  return *dst;
}

void StringAppendF(std::string* dst, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  StringAppendV(dst, format, ap);
  va_end(ap);
}

void StringAppendF(std::wstring* dst, const wchar_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  StringAppendV(dst, format, ap);
  va_end(ap);
}

void StringAppendV(std::string* dst, const char* format, va_list ap) {
  StringAppendVT(dst, format, ap);
}

void StringAppendV(std::wstring* dst, const wchar_t* format, va_list ap) {
  StringAppendVT(dst, format, ap);
}

}  // namespace base
