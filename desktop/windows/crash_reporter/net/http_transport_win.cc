#include "desktop/windows/crash_reporter/net/http_transport_win.h"
