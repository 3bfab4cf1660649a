#include "desktop/windows/installer/settings.h"
