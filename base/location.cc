/*
 * Builds, prints and compares posting-site records; comparisons use the pointer values of the
 * names, not their characters.
 */
#include "base/location.h"

#include <functional>

namespace tracked_objects {

Location::Location(const char* function_name,
                   const char* file_name,
                   int line_number,
                   const void* program_counter)
    : function_name_(function_name),
      file_name_(file_name),
      line_number_(line_number),
      program_counter_(program_counter) {}

// No real site has line -1, since __LINE__ is positive.
Location::Location()
    : function_name_("Unknown"),
      file_name_("Unknown"),
      line_number_(-1),
      program_counter_(nullptr) {}

std::string Location::ToString() const {
  std::string result(function_name_ ? function_name_ : "");
  result += '@';
  result += file_name_ ? file_name_ : "";
  result += ':';
  result += std::to_string(line_number_);
  return result;
}

bool Location::operator<(const Location& other) const {
  // std::less totally orders unrelated pointers, which the built-in < does not guarantee.
  std::less<const char*> less;
  if (file_name_ != other.file_name_)
    return less(file_name_, other.file_name_);
  if (line_number_ != other.line_number_)
    return line_number_ < other.line_number_;
  return less(function_name_, other.function_name_);
}

// Compares the same fields as operator<, so the two agree; both ignore the program counter.
bool Location::operator==(const Location& other) const {
  return file_name_ == other.file_name_ && line_number_ == other.line_number_ &&
         function_name_ == other.function_name_;
}

// Not inlined, so that the return address is the posting site's.
__attribute__((noinline)) const void* GetProgramCounter() {
  return __builtin_extract_return_addr(__builtin_return_address(0));
}

}  // namespace tracked_objects
