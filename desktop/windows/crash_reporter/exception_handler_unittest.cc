#include "desktop/windows/crash_reporter/exception_handler.h"

#include "gtest/gtest.h"
