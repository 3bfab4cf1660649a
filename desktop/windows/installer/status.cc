#include "desktop/windows/installer/status.h"
