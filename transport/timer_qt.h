#pragma once

#include <cstdint>

// Milliseconds since the first call in this process, on a monotonic clock that steps of the system
// time do not move; wraps after 2^32 ms.
uint32_t GetMilliSecondsImpl();

// Processes Qt events of the calling thread for at most ms milliseconds. When nothing is pending it
// sleeps in the event loop until an event arrives or the time is up, so a caller looping on the
// clock does not spin a core.
void DelayMilliSecondsImpl(uint32_t ms);
