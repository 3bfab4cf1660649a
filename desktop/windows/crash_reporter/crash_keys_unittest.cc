#include "desktop/windows/crash_reporter/crash_keys.h"

#include "gtest/gtest.h"
