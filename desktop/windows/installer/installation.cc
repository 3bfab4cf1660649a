#include "desktop/windows/installer/installation.h"
