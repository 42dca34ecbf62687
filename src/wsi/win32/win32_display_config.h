#pragma once

#include <vector>

#include "wsi/wsi_driver.h"

// The platform's display configuration: which adapter output drives which
// GDI display and monitor.
namespace wsi {

struct ActiveDisplayPaths {
  // ERROR_SUCCESS, or the code of the call that failed.
  LONG status = ERROR_SUCCESS;
  // Whether the failing call was the buffer-size query.
  bool sizeQueryFailed = false;
  std::vector<DISPLAYCONFIG_PATH_INFO> paths;
};

// The active display paths; retried while the configuration grows between
// the size query and the query itself.
ActiveDisplayPaths queryActiveDisplayPaths();

// The GDI device name of a path's source, or a failure code.
LONG getSourceName(const DISPLAYCONFIG_PATH_INFO& path, DISPLAYCONFIG_SOURCE_DEVICE_NAME* name);

// The monitor device name of a path's target, or a failure code.
LONG getTargetName(const DISPLAYCONFIG_PATH_INFO& path, DISPLAYCONFIG_TARGET_DEVICE_NAME* name);

}  // namespace wsi
