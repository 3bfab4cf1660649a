/*
 * Maps the four outcomes to their statistics names; steps under way and values outside the enum
 * all reach the default and give "invalid", never null.
 */
#include "desktop/windows/installer/package_fetcher/package_fetcher_delegate.h"

namespace installer {

const char* PackageFetcherStatusToString(PackageFetcherStatus status) {
  switch (status) {
    case PACKAGE_READY:
      return "package_ready";
    case INITIALIZATION_FAILED:
      return "initialization_failed";
    case DOWNLOAD_FAILED:
      return "download_failed";
    case UNPACKING_FAILED:
      return "unpacking_failed";
    default:
      return "invalid";
  }
}

}  // namespace installer
