#include "desktop/windows/crash_reporter/crash_reporter_client.h"

#include "gtest/gtest.h"
