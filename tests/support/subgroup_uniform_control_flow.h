#pragma once

// Lavapipe lacks SPV_KHR_subgroup_uniform_control_flow, which the shipped
// mip-generation module declares. The execution mode only tells the driver
// what the shader may assume, so a test device is granted the feature and
// its built-in compute pipelines are made from the shipped words with the
// extension and its execution mode taken out; nothing else changes.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/device/adapter.h"
#include "backend/device/builtin_pipelines.h"
#include "backend/device/device_features.h"

namespace vexa::test {

struct StrippedSpirv {
  std::vector<uint32_t> words;
  // Instructions taken out.
  uint32_t removed = 0;
};

inline StrippedSpirv withoutSubgroupUniformControlFlow(const uint32_t* words, size_t count) {
  constexpr size_t HeaderWords = 5;
  constexpr uint32_t OpExtension = 10;
  constexpr uint32_t OpExecutionMode = 16;
  constexpr uint32_t SubgroupUniformControlFlowKHR = 4421;
  constexpr std::string_view Extension = "SPV_KHR_subgroup_uniform_control_flow";
  StrippedSpirv result;
  size_t at = count < HeaderWords ? count : HeaderWords;
  result.words.assign(words, words + at);
  while (at < count) {
    const uint32_t length = words[at] >> 16;
    const uint32_t opcode = words[at] & 0xffff;
    // A broken module goes on as it is, for the validator to report.
    if (!length || length > count - at) {
      result.words.insert(result.words.end(), words + at, words + count);
      break;
    }
    bool drop = false;
    if (opcode == OpExtension) {
      const char* name = reinterpret_cast<const char*>(words + at + 1);
      const size_t bytes = (length - 1) * sizeof(uint32_t);
      drop = std::string_view(name, strnlen(name, bytes)) == Extension;
    } else if (opcode == OpExecutionMode) {
      drop = length >= 3 && words[at + 2] == SubgroupUniformControlFlowKHR;
    }
    if (drop)
      result.removed++;
    else
      result.words.insert(result.words.end(), words + at, words + at + length);
    at += length;
  }
  return result;
}

// Grants the device the feature and strips every built-in compute module
// it creates; `removed`, when given, counts the instructions taken out.
inline void grantSubgroupUniformControlFlow(VexaDeviceSetup& setup, std::atomic<uint32_t>* removed = nullptr) {
  setup.adjustFeatures = [](VexaDeviceFeatures& features) {
    features.khrShaderSubgroupUniformControlFlow.shaderSubgroupUniformControlFlow = VK_TRUE;
  };
  setup.adjustComputeShader = [removed](const VexaBuiltInShaderCode& code) {
    StrippedSpirv stripped = withoutSubgroupUniformControlFlow(code.code, code.size / sizeof(uint32_t));
    if (removed)
      *removed += stripped.removed;
    return std::move(stripped.words);
  };
}

}  // namespace vexa::test
