#pragma once

#include <cstdint>

namespace vexa {

// A thread that waits for another one takes, while it waits, the messages
// other threads sent to its windows: the one it waits for may itself be
// waiting on such a message (a render thread that opens its output on the
// main thread's window), and neither could go on otherwise. Posted
// messages and input stay queued for the thread's own message loop.

// Runs the messages sent to this thread's windows now, and only those.
void takeSentMessages() noexcept;

// Waits until `event` (a Win32 event handle, or null for none) is set or
// `milliseconds` pass (0xFFFFFFFF: no limit), and runs the messages sent
// to this thread's windows meanwhile; answers whether the event was set.
bool waitTakingSentMessages(void* event, uint32_t milliseconds) noexcept;

}  // namespace vexa
