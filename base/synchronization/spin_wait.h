// The wait of a thread for a lock that its holder keeps for a few
// instructions only:
//
//   for (int spins = 0; locked.exchange(true);) {
//     while (locked.load())
//       base::SpinWait(&spins);
//   }

#ifndef BASE_SYNCHRONIZATION_SPIN_WAIT_H_
#define BASE_SYNCHRONIZATION_SPIN_WAIT_H_

#include <windows.h>

namespace base {

// Spins for the first waits, since the holder is about to let go; after
// that gives the processor away, in case the holder was preempted and the
// spinning would only keep it from running. |*spins| counts the waits of
// one acquisition and starts at 0.
inline void SpinWait(int* spins) {
  // About a microsecond of spinning: longer than a holder's critical
  // section, shorter than a time slice.
  const int kSpinsBeforeYielding = 64;
  if (++*spins < kSpinsBeforeYielding)
    ::YieldProcessor();
  else
    ::SwitchToThread();
}

}  // namespace base

#endif  // BASE_SYNCHRONIZATION_SPIN_WAIT_H_
