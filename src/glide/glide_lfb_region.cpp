/*
 * Clips a rectangle to a buffer and reports, with the part inside, how far that part starts from
 * the rectangle's own corner.
 */
#include "glide/glide_lfb_region.h"

#include <algorithm>

namespace vexa {

GlideLfbRegion GlideClipLfbRegion(int64_t x, int64_t y, int64_t width, int64_t height, int64_t bufferWidth,
                                  int64_t bufferHeight) {
  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t top = std::max<int64_t>(y, 0);
  // Negative sizes count as zero. With x = -8 and width = 20, right is 12: 12 columns stay and
  // skipX is 8.
  const int64_t right = std::min(x + std::max<int64_t>(width, 0), bufferWidth);
  const int64_t bottom = std::min(y + std::max<int64_t>(height, 0), bufferHeight);
  if (right <= left || bottom <= top)
    return {};
  return GlideLfbRegion{
      .x = left,
      .y = top,
      .width = right - left,
      .height = bottom - top,
      .skipX = left - x,
      .skipY = top - y,
  };
}

}  // namespace vexa
