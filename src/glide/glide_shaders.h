#pragma once

#include "backend/shaders/shader.h"
#include "util/rc.h"

namespace vexa {

// The two shaders that emulate the Voodoo pipeline for every Glide draw.
struct GlideFixedFunctionShaders {
  Rc<VexaShader> vertexShader;
  Rc<VexaShader> fragmentShader;
};

// "FF VS": the shared push block and the specialisation block.
Rc<VexaShader> GlideCreateFixedFunctionVS();

// "FF FS": besides those, its own push range with the sampler-heap indices
// of the three TMUs, the shared pixel data, the TMU images and samplers.
Rc<VexaShader> GlideCreateFixedFunctionFS();

GlideFixedFunctionShaders GlideCreateShaders();

}  // namespace vexa
