#include "backend/builtin/meta_pipeline_table.h"

namespace vexa {

uint32_t hashMetaKeyWords(const uint32_t* words, size_t count) {
  uint32_t hash = 0x811c9dc5u;
  for (size_t i = 0; i < count; ++i)
    hash = (hash ^ words[i]) * 16777619u;
  return hash;
}

}  // namespace vexa
