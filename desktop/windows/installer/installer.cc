#include "desktop/windows/installer/installer.h"
