#include "desktop/windows/rc_l10n_handler/localized_strings.h"
