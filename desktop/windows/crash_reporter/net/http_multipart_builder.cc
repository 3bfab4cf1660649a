#include "desktop/windows/crash_reporter/net/http_multipart_builder.h"
