#include "desktop/windows/installer/installer_stats.h"
