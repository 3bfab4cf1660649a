#include "desktop/windows/crash_reporter/net/http_body.h"
