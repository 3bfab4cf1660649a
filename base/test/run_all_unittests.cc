#include <windows.h>

#include "gtest/gtest.h"

int main(int argc, char** argv) {
  // A crash or an assertion in a test must end the process, never wait for a
  // dialog that nobody will close.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
