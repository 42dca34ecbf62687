#include <gtest/gtest.h>

#include <thread>

#include "backend/shaders/ir_shader.h"
#include "ir_shader_support.h"
#include "irkit/spirv/spirv_test_utils.h"
#include "irkit/util/logger.h"
#include "util/error.h"

namespace vexa {
namespace {

using test::PassthroughVertex;
using test::TextConverter;


Rc<TextConverter> vertexConverter(const char* name = "vs_main") { return new TextConverter(name, PassthroughVertex); }

// A converter that warns through irkit while it converts.
class WarningConverter : public TextConverter {
public:
  WarningConverter() : TextConverter("vs_warn", PassthroughVertex) {}

  void convertShader(irkit::ir::Builder& builder) override {
    irkit::util::Logger::log(irkit::util::LogLevel::Warn, "odd register");
    TextConverter::convertShader(builder);
  }
};


TEST(IrShader, CompilesOnceAndReleasesTheConverter) {
  Rc<TextConverter> converter = vertexConverter();
  Rc<VexaIrShader> shader = new VexaIrShader({}, converter);
  EXPECT_EQ("vs_main", shader->debugName());
  EXPECT_EQ(0, converter->converts.load());
  shader->compile();
  shader->compile();
  EXPECT_EQ(1, converter->converts.load());
  EXPECT_EQ(VexaStageVertex, shader->getShaderMetadata().stage);
  EXPECT_FALSE(shader->getSerializedIr().empty());
}

TEST(IrShader, TwoThreadsOnAFreshShaderConvertOnceAndGetEqualCode) {
  Rc<TextConverter> converter = vertexConverter();
  Rc<VexaIrShader> shader = new VexaIrShader({}, converter);
  std::atomic<int> ready = 0;
  VexaSpirvCodeBuffer codes[2];
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; i++) {
    threads.emplace_back([&, i] {
      ready++;
      while (ready.load() < 2)
        std::this_thread::yield();
      codes[i] = shader->getCode(nullptr, nullptr);
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(1, converter->converts.load());
  ASSERT_GT(codes[0].wordCount(), 5u);
  EXPECT_EQ(VexaSpirvCodeBuffer::MagicNumber, codes[0].data()[0]);
  EXPECT_EQ(codes[0].words(), codes[1].words());
}

TEST(IrShader, AConverterThatThrowsLetsTheNextCallConvertAgain) {
  Rc<TextConverter> converter = vertexConverter();
  converter->throwsLeft = 1;
  Rc<VexaIrShader> shader = new VexaIrShader({}, converter);
  EXPECT_THROW(shader->compile(), VexaError);
  EXPECT_EQ(1, converter->converts.load());
  EXPECT_EQ(VexaStageVertex, shader->getLayout().getStageMask());
  EXPECT_EQ(2, converter->converts.load());
}

TEST(IrShader, LayoutAlwaysHoldsTheSpecDataKey) {
  Rc<VexaIrShader> shader = new VexaIrShader({}, vertexConverter());
  const VexaBindingLayout layout = shader->getLayout();
  ASSERT_EQ(1u, layout.getSpecDataKeys().size());
  EXPECT_EQ((VexaBindingKey{uint8_t(VexaStageVertex), 7, 0}), layout.getSpecDataKeys()[0]);
  EXPECT_TRUE(layout.getBindings().empty());
}

#ifndef _WIN32  // reads the host build's log seam
TEST(IrShader, ACachedShaderNeverConvertsNorLogsAnEarlyCompile) {
  Rc<VexaIrShader> compiled = new VexaIrShader({}, vertexConverter());
  const std::span<const uint8_t> bytes = compiled->getSerializedIr();

  test::LogCapture log(LogLevel::Trace);
  Rc<VexaIrShader> cached =
      VexaIrShader::initFromCache("vs_cached", {}, compiled->getShaderMetadata(), compiled->getLayout(),
                                  std::vector<uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_EQ(VexaStageVertex, cached->getShaderMetadata().stage);
  EXPECT_EQ(1u, cached->getLayout().getSpecDataKeys().size());
  EXPECT_EQ(compiled->getCode(nullptr, nullptr).words(), cached->getCode(nullptr, nullptr).words());
  for (const auto& line : log.lines)
    EXPECT_EQ(std::string::npos, line.second.find("Early compile")) << line.second;
}
#endif

#ifndef _WIN32  // reads the host build's log seam
TEST(IrShader, EarlyCompileIsLoggedAtDebugForTheFirstCallerOnly) {
  {
    test::LogCapture log(LogLevel::Debug);
    Rc<VexaIrShader> shader = new VexaIrShader({}, vertexConverter("ps_early"));
    shader->getLayout();
    shader->getShaderMetadata();
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_EQ(LogLevel::Debug, log.lines[0].first);
    EXPECT_EQ("ps_early: Early compile: getLayout()", log.lines[0].second);
  }
  {
    test::LogCapture log(LogLevel::Info);
    Rc<VexaIrShader> shader = new VexaIrShader({}, vertexConverter("ps_early"));
    shader->getLayout();
    EXPECT_TRUE(log.lines.empty());
  }
}
#endif

#ifndef _WIN32  // reads the host build's log seam
bool logged(const test::LogCapture& log, LogLevel level, const std::string& text) {
  for (const auto& [l, message] : log.lines) {
    if (l == level && message == text)
      return true;
  }
  return false;
}

TEST(IrShader, IrkitWarningsReachTheLogUnderTheShadersName) {
  test::LogCapture log(LogLevel::Info);
  Rc<VexaIrShader> shader = new VexaIrShader({}, new WarningConverter());
  shader->compile();
  EXPECT_TRUE(logged(log, LogLevel::Warn, "vs_warn: odd register"));
}
#endif

TEST(IrShader, DamagedSerializedIrGivesOnlyTheDeserializeError) {
  Rc<VexaIrShader> shader = VexaIrShader::initFromCache("vs_bad", {}, makeEmptyIrMetadata(), VexaBindingLayout(),
                                                        {0xff, 0xff, 0xff, 0x01, 0x02});
  try {
    shader->getCode(nullptr, nullptr);
    FAIL() << "damaged IR gave code";
  } catch (const VexaError& e) {
    EXPECT_EQ("Failed to deserialize shader", e.message());
  }
}

TEST(IrShader, PushDataCompilesIntoTheShadersOwnBlock) {
  Rc<TextConverter> converter = new TextConverter("ps_push", R"(
    %ep = EntryPoint void %main 1
    %color = DclOutput f32x4 %ep 0 0
    %factor = DclPushData f32x4 %ep 0 1
    %main = Function void
    %k = PushDataLoad f32x4 %factor null
    OutputStore void %color null %k
    FunctionEnd void
  )");
  Rc<VexaIrShader> shader = new VexaIrShader({}, converter);
  const VexaBindingLayout layout = shader->getLayout();
  EXPECT_EQ(1u << 5, layout.getPushDataMask());
  EXPECT_EQ((VexaPushDataBlock{VexaStageFragment, 4, 32, 16, 0}), layout.getPushData(5));
  EXPECT_TRUE(irkit::test::passesSpirvVal(shader->getCode(nullptr, nullptr).words()));
}

}  // namespace
}  // namespace vexa
