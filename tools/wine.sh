#!/usr/bin/env bash
# Runs `wine ARGS...` with address-space randomisation off, for it and every
# process it starts (the setting is inherited).
#
# Now and then a new Wine process dies before it runs, and the parent's
# CreateProcess fails with ERROR_INTERNAL_ERROR (0x54F); most likely the
# kernel has put something where Wine's loader reserves fixed address ranges.
# Measured with programs that each start a child a few hundred times, many
# at once: 6 of 11,200 starts failed with randomisation, none of 8,800
# without. The tests start thousands of processes, so a run would often lose
# one.
# Where the setting cannot be changed (a container that forbids it), Wine runs
# as it is.
if setarch "$(uname -m)" -R true 2>/dev/null; then
  exec setarch "$(uname -m)" -R wine "$@"
fi
exec wine "$@"
