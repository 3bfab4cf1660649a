#ifndef BASE_LOCATION_H_
#define BASE_LOCATION_H_

#include <string>

namespace tracked_objects {

// Where a task was posted from: the posting function's name, its source file
// and line, and the return address of the posting call. The strings are
// literals with static storage and are never copied.
class Location {
 public:
  Location(const char* function_name,
           const char* file_name,
           int line_number,
           const void* program_counter);

  // An unknown location, for containers and default arguments.
  Location();

  // Inline: a location is copied with every task posted and moved.
  Location(const Location& other) = default;
  Location& operator=(const Location& other) = default;

  const char* function_name() const { return function_name_; }
  const char* file_name() const { return file_name_; }
  int line_number() const { return line_number_; }
  const void* program_counter() const { return program_counter_; }

  // "function@file:line".
  std::string ToString() const;

  // Orders by (file, line, function) addresses, which is stable enough for a
  // map key: every posting site has its own literals.
  bool operator<(const Location& other) const;
  bool operator==(const Location& other) const;

 private:
  const char* function_name_;
  const char* file_name_;
  int line_number_;
  const void* program_counter_;
};

// The return address of its caller: the instruction just after the call in
// the function that posts a task.
const void* GetProgramCounter();

}  // namespace tracked_objects

// The Location of the current source line.
#define FROM_HERE FROM_HERE_WITH_EXPLICIT_FUNCTION(__func__)

#define FROM_HERE_WITH_EXPLICIT_FUNCTION(function_name)          \
  ::tracked_objects::Location(function_name, __FILE__, __LINE__, \
                              ::tracked_objects::GetProgramCounter())

#endif  // BASE_LOCATION_H_
