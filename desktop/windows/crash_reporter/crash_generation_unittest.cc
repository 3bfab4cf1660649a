#include "desktop/windows/crash_reporter/crash_generation_server.h"

#include "gtest/gtest.h"
