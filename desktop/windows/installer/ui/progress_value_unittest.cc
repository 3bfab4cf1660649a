#include "desktop/windows/installer/ui/progress_value.h"

#include "gtest/gtest.h"
