#pragma once

#include "util/format.h"
#include "util/log.h"

namespace vexa {

// Services not built yet stand in as skeletons that only say, at debug
// level, that the device built, called or destroyed them, so the device's
// order of work can be watched before the services exist.
inline void logSkeleton(const char* service, const char* event) {
  Logger::debug(str::format(service, ": skeleton ", event));
}

// Logs its service's construction and destruction.
class VexaSkeletonLifetime {
public:
  explicit VexaSkeletonLifetime(const char* service) : m_service(service) { logSkeleton(service, "created"); }
  ~VexaSkeletonLifetime() { logSkeleton(m_service, "destroyed"); }

  VexaSkeletonLifetime(const VexaSkeletonLifetime&) = delete;
  VexaSkeletonLifetime& operator=(const VexaSkeletonLifetime&) = delete;

  const char* service() const { return m_service; }

private:
  const char* m_service;
};

}  // namespace vexa
