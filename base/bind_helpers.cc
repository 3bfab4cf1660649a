#include "base/bind_helpers.h"

namespace base {

void DoNothing() {}

}  // namespace base
