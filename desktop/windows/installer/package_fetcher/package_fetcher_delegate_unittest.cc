/*
 * Checks the status names against a table that also covers the unnamed steps and numbers outside
 * the enum.
 */
#include "desktop/windows/installer/package_fetcher/package_fetcher_delegate.h"

#include <string>

#include "gtest/gtest.h"

namespace installer {
namespace {

TEST(PackageFetcherStatusTest, OnlyOutcomesHaveNames) {
  struct Case {
    // A plain number, so that rows such as 9 fit; casting them is defined because the enum fixes
    // uint32_t as its underlying type.
    uint32_t status;
    const char* name;
  } cases[] = {
      {0, "invalid"},
      {1, "invalid"},
      {2, "invalid"},
      {3, "invalid"},
      {4, "invalid"},
      {5, "package_ready"},
      {6, "initialization_failed"},
      {7, "download_failed"},
      {8, "unpacking_failed"},
      {9, "invalid"},
      {0xFFFFFFFF, "invalid"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(c.name),
              PackageFetcherStatusToString(
                  static_cast<PackageFetcherStatus>(c.status)))
        << c.status;
  }
}

}  // namespace
}  // namespace installer
