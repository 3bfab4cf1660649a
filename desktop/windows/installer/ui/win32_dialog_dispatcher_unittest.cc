#include "desktop/windows/installer/ui/win32_dialog_dispatcher.h"

#include "gtest/gtest.h"
