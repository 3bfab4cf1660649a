/*
 * Checks what FROM_HERE captures at a call site, then the default values, text form and ordering
 * of Location.
 */
#include "base/location.h"

#include <string.h>

#include <string>

#include "gtest/gtest.h"

namespace tracked_objects {
namespace {

// Inlining would move the captured address into the caller, away from &PostingSite.
__attribute__((noinline)) Location PostingSite() {
  return FROM_HERE;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size check comes first because the unsigned subtraction would wrap for a shorter text.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(LocationTest, FromHereRecordsFunctionFileAndLine) {
  // The + 1 requires FROM_HERE to stay on the very next line.
  const int line = __LINE__ + 1;
  Location here = FROM_HERE;
  // gtest turns each TEST body into a method named TestBody, which is what __func__ yields.
  EXPECT_STREQ("TestBody", here.function_name());
  EXPECT_TRUE(EndsWith(here.file_name(), "location_unittest.cc"))
      << here.file_name();
  EXPECT_EQ(line, here.line_number());
  EXPECT_NE(nullptr, here.program_counter());
}

TEST(LocationTest, ProgramCounterPointsIntoThePostingFunction) {
  Location site = PostingSite();
  EXPECT_STREQ("PostingSite", site.function_name());
  const char* function_start = reinterpret_cast<const char*>(&PostingSite);
  const char* pc = static_cast<const char*>(site.program_counter());
  // The return address of the call inside PostingSite's own short body.
  EXPECT_GT(pc, function_start);
  // 256 bytes is an allowance for the body's size, not an exact offset.
  EXPECT_LT(pc, function_start + 256);
}

TEST(LocationTest, ExplicitFunctionName) {
  Location location = FROM_HERE_WITH_EXPLICIT_FUNCTION("ScheduleNextStep");
  EXPECT_STREQ("ScheduleNextStep", location.function_name());
}

TEST(LocationTest, DefaultIsUnknown) {
  Location location;
  EXPECT_STREQ("Unknown", location.function_name());
  EXPECT_STREQ("Unknown", location.file_name());
  EXPECT_EQ(-1, location.line_number());
  EXPECT_EQ(nullptr, location.program_counter());
}

TEST(LocationTest, ToStringAndComparison) {
  static const char kFunction[] = "FetchStatus";
  static const char kFile[] = "status.cc";
  Location a(kFunction, kFile, 12, nullptr);
  Location b(kFunction, kFile, 30, nullptr);
  EXPECT_EQ("FetchStatus@status.cc:12", a.ToString());

  Location copy = a;
  EXPECT_TRUE(copy == a);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  // A strict ordering must not put equal values before each other.
  EXPECT_FALSE(a < copy);
}

}  // namespace
}  // namespace tracked_objects
