/*
 * Logs oversized data commands out of line, so the chunk header needs no logger; VexaCsChunk<void>
 * merely supplies the size constant.
 */
#include "backend/submit/cs_chunk.h"

#include "util/format.h"
#include "util/log.h"

namespace vexa {

void logCsDataCmdTooLarge(size_t size) {
  Logger::err(str::format("VexaCsChunk: Data command of ", size, " bytes exceeds the ",
                          VexaCsChunk<void>::CommandAreaSize, "-byte command area; it is not recorded"));
}

}  // namespace vexa
