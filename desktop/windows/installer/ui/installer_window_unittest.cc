#include "desktop/windows/installer/ui/installer_window.h"

#include "gtest/gtest.h"
