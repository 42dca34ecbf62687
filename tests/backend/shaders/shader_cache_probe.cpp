// Asks a device on the fake driver for three IR shaders by name, as a game
// would at start-up: from the shader cache when it has them, else from a
// converter, whose new shaders the cache writes when the device goes. It
// prints "hits=H converts=C" (C counts every converter call, the writes
// included). With the argument "nested" it runs a second copy of itself
// while it still holds the cache files, logging to the folder
// TESK_CHILD_LOG_PATH, and adds " child=H converts=C" of that copy's exit
// code H * 10 + C.

#include <cstdio>
#include <string>
#include <vector>

#include "backend/device/device.h"
#include "backend/device/fake_vulkan_driver.h"
#include "backend/device/instance.h"
#include "ir_shader_support.h"
#include "support/win32_process.h"
#include "util/env.h"

int main(int argc, char** argv) {
  using namespace vexa;
  test::FakeVulkanDriver driver;
  VexaInstanceImportInfo info;
  info.getInstanceProcAddr = test::FakeVulkanDriver::getInstanceProcAddr();
  Rc<VexaInstance> instance = new VexaInstance(info, 0);
  Rc<VexaDevice> device = instance->getAdapter(0)->createDevice();

  int hits = 0;
  std::vector<Rc<test::TextConverter>> converters;
  std::vector<Rc<VexaIrShader>> shaders;
  for (int i = 0; i < 3; i++) {
    const std::string name = "vs_" + std::to_string(i);
    Rc<VexaIrShader> shader = device->createIrShader(name, VexaIrShaderCreateInfo(), nullptr);
    if (shader) {
      // A rebuilt shader must still turn into SPIR-V.
      if (shader->getCode(nullptr, nullptr).wordCount() <= 5)
        return 3;
      hits++;
    } else {
      converters.push_back(new test::TextConverter(name, test::PassthroughVertex));
      shader = device->createIrShader(name, VexaIrShaderCreateInfo(), converters.back());
    }
    shaders.push_back(shader);
  }

  DWORD child = 0;
  const bool nested = argc > 1 && std::string(argv[1]) == "nested";
  if (nested) {
    SetEnvironmentVariableW(L"TESK_LOG_PATH", str::tows(env::getEnvVar("TESK_CHILD_LOG_PATH").c_str()).c_str());
    child = test::runHelperProgram(L"shader_cache_probe", L"");
  }

  shaders.clear();
  // The last reference to the cache goes with the device: its writer
  // writes what was added.
  device = nullptr;
  int converts = 0;
  for (const Rc<test::TextConverter>& converter : converters)
    converts += converter->converts.load();
  std::printf("hits=%d converts=%d", hits, converts);
  if (nested)
    std::printf(" child=%lu converts=%lu", child / 10, child % 10);
  std::printf("\n");
  std::fflush(stdout);
  return hits * 10 + converts;
}
