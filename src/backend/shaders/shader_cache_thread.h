#pragma once

// The cache's writer thread and locks: the system's own Win32 ones, and the
// standard ones where the host build tests the cache.
#ifdef _WIN32
#include "util/thread.h"
#else
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace vexa {

#ifdef _WIN32
using VexaCacheThread = vexa::thread;
using VexaCacheMutex = vexa::mutex;
using VexaCacheCondition = vexa::condition_variable;
#else
using VexaCacheThread = std::thread;
using VexaCacheMutex = std::mutex;
using VexaCacheCondition = std::condition_variable;
#endif

}  // namespace vexa
