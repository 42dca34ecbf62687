/*
 * Folds a key's words in order into one hash; no words give the basis.
 */
#include "backend/builtin/meta_pipeline_table.h"

#include "util/fnv_hash.h"

namespace vexa {

uint32_t hashMetaKeyWords(const uint32_t* words, size_t count) {
  uint32_t hash = FnvBasis;
  for (size_t i = 0; i < count; ++i)
    hash = fnvFold(hash, words[i]);
  return hash;
}

}  // namespace vexa
