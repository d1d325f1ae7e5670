"""A fixed clock for the programs under test: libfaketime preloaded through
the environment. The faketime wrapper is not used: it names a semaphore after
its own process number, and one left behind by a killed run makes a later
wrapper that gets the same number fail."""

import glob
import os

LIBRARY = (sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1")) or ["libfaketime.so.1"])[0]


def clock_env(moment, env=None, monotonic_too=False):
    """env (this process's when None) with the clock of the programs started
    under it set to moment, in libfaketime's form: "@2026-12-23 10:00:00"
    starts there and runs on, without "@" the clock stands still, "+0 x200"
    runs 200 times as fast. Monotonic clocks stay real, so time-outs and
    pauses still pass, unless monotonic_too."""
    result = dict(os.environ if env is None else env)
    result.update(LD_PRELOAD=LIBRARY, FAKETIME=moment, FAKETIME_DONT_FAKE_MONOTONIC="0" if monotonic_too else "1")
    return result
