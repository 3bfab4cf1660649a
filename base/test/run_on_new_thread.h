// Runs a piece of a test on a thread of its own and waits for that thread to
// end, its thread-exit work (slot destructors) included. The thread is made
// as base::Thread makes its threads, but gets no name, so that a test of
// what naming a thread does can name it itself.
//
//   base::RunOnNewThread([&] { EXPECT_EQ(nullptr, slot.Get()); });

#ifndef BASE_TEST_RUN_ON_NEW_THREAD_H_
#define BASE_TEST_RUN_ON_NEW_THREAD_H_

#include <functional>

namespace base {

// Runs |body| on a new thread and returns once the thread has ended. A
// thread that cannot be made fails the test, and |body| does not run.
void RunOnNewThread(std::function<void()> body);

}  // namespace base

#endif  // BASE_TEST_RUN_ON_NEW_THREAD_H_
