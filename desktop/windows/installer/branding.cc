#include "desktop/windows/installer/branding.h"
