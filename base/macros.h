/*
 * Lets a class delete its copying or default construction, and adds a compile-time array length
 * and a way to discard a result.
 */
#ifndef BASE_MACROS_H_
#define BASE_MACROS_H_

#include <stddef.h>

#define DISALLOW_COPY(TypeName) TypeName(const TypeName&) = delete
#define DISALLOW_ASSIGN(TypeName) void operator=(const TypeName&) = delete
#define DISALLOW_COPY_AND_ASSIGN(TypeName) \
  TypeName(const TypeName&) = delete;      \
  void operator=(const TypeName&) = delete
#define DISALLOW_IMPLICIT_CONSTRUCTORS(TypeName) \
  TypeName() = delete;                           \
  DISALLOW_COPY_AND_ASSIGN(TypeName)

// The number of elements of a C array, checked at compile time.
template <typename T, size_t N>
char (&ArraySizeHelper(T (&array)[N]))[N];
// The helper needs no body because sizeof never evaluates the call; a pointer argument fails to
// compile.
#define arraysize(array) (sizeof(ArraySizeHelper(array)))

template <typename T>
inline void ignore_result(const T&) {}

#endif  // BASE_MACROS_H_
