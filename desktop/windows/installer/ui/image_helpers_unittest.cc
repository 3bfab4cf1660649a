#include "desktop/windows/installer/ui/image_helpers.h"

#include "gtest/gtest.h"
