#include "desktop/windows/installer/installer_features.h"
