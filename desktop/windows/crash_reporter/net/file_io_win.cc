#include "desktop/windows/crash_reporter/net/file_io_win.h"
