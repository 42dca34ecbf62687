/*
 * Rethrows the exception in flight to find its message and log it, so callers must be inside a
 * catch handler, or std::terminate runs.
 */
#include "glide/glide_export_guard.h"

#include <exception>
#include <string>

#include "glide/glide_log.h"
#include "util/error.h"

namespace vexa {

void GlideLogExportException(const char* exportName) {
  std::string what;
  try {
    throw;
  } catch (const VexaError& e) {
    what = e.message();
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown exception";
  }
  GlideLogErr(std::string(exportName) + ": " + what);
}

}  // namespace vexa
