#include "desktop/windows/installer/status.h"

// Placeholder bodies so that the library links before the Status arrives.
namespace installer {

Status::Status(bool replace_brimel) : replace_brimel_(replace_brimel) {}

Status::~Status() {}

}  // namespace installer
