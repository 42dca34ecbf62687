// Entry points whose device operations (vertex-array draws) are not built
// yet. Until they are, each answers exactly as it does before grGlideInit:
// nothing is drawn.
#include "glide/api3x/glide3x_types.h"

GLIDE3X_ENTRY void grDrawVertexArray(FxU32, FxU32, void*) {}
GLIDE3X_ENTRY void grDrawVertexArrayContiguous(FxU32, FxU32, void*, FxU32) {}
