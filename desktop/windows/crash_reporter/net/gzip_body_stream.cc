#include "desktop/windows/crash_reporter/net/gzip_body_stream.h"
