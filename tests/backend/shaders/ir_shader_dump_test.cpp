// A program of its own: the dump folder is read once per process, so the
// variable must be set before any shader asks for it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "backend/shaders/ir_shader.h"
#include "ir_shader_support.h"

#ifdef _WIN32
#include "support/win32_env.h"
#endif

namespace vexa {
namespace {


uint32_t firstWord(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  uint32_t word = 0;
  file.read(reinterpret_cast<char*>(&word), sizeof(word));
  return word;
}

TEST(IrShaderDump, TheConverterDumpsFirstThenTheSpirvLandsInTheFolder) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tesk_ir_shader_dump";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "inner");
  const std::string folderText = folder.generic_string();
#ifdef _WIN32
  test::ScopedEnv env("VEXA_SHADER_DUMP_PATH", folderText);
#else
  setenv("VEXA_SHADER_DUMP_PATH", folderText.c_str(), 1);
#endif
  ASSERT_EQ(folderText, getShaderDumpPath());

  Rc<test::TextConverter> converter = new test::TextConverter("vs_dump", test::PassthroughVertex);
  Rc<VexaIrShader> shader = new VexaIrShader({}, converter);
  EXPECT_TRUE(converter->dumps.empty());
  shader->compile();
  EXPECT_EQ(std::vector<std::string>{folderText}, converter->dumps);
  EXPECT_EQ(VexaSpirvCodeBuffer::MagicNumber, firstWord(folder / "vs_dump.spv"));

  // A name that climbs out of the folder or into another stays in it.
  Rc<VexaIrShader> climbing = new VexaIrShader({}, new test::TextConverter("../inner/x\\y", test::PassthroughVertex));
  climbing->compile();
  EXPECT_EQ(VexaSpirvCodeBuffer::MagicNumber, firstWord(folder / "___inner_x_y.spv"));
  EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "inner"));
  EXPECT_TRUE(std::filesystem::is_empty(folder / "inner"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vexa
