/*
 * Checks the life of an IR shader, from its converter to metadata, layout, serialized IR and
 * SPIR-V. Conversion waits for the first call that needs its result, and later calls reuse it; a
 * failed conversion is tried again. The text converters count conversions and can throw or log,
 * while a log capture shows which messages come out and under which name. Other tests rebuild a
 * shader from cached parts, feed it damaged IR, and check the demotion of multisampled resources
 * and the push-data block.
 */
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
    // The call names no logger, so the message must find the one in force while the shader
    // compiles, which puts the shader's name in front.
    irkit::util::Logger::log(irkit::util::LogLevel::Warn, "odd register");
    TextConverter::convertShader(builder);
  }
};


TEST(IrShader, CompilesOnceAndReleasesTheConverter) {
  // The test keeps its own reference, so the counter can still be read after the shader has let go
  // of the converter.
  Rc<TextConverter> converter = vertexConverter();
  Rc<VexaIrShader> shader = new VexaIrShader({}, converter);
  EXPECT_EQ("vs_main", shader->debugName());
  // Neither building the shader nor asking for its name converts anything.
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
      // Each thread waits until both have started, so that the two getCode calls are likely to
      // overlap. Without this the first could finish before the second begins, and the race would
      // go untested.
      while (ready.load() < 2)
        std::this_thread::yield();
      codes[i] = shader->getCode(nullptr, nullptr);
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(1, converter->converts.load());
  // A SPIR-V header is five words long, so a larger count means that instructions follow. The
  // assertion also guards the read of the first word below.
  ASSERT_GT(codes[0].wordCount(), 5u);
  EXPECT_EQ(VexaSpirvCodeBuffer::MagicNumber, codes[0].data()[0]);
  EXPECT_EQ(codes[0].words(), codes[1].words());
}

TEST(IrShader, AConverterThatThrowsLetsTheNextCallConvertAgain) {
  Rc<TextConverter> converter = vertexConverter();
  converter->throwsLeft = 1;
  Rc<VexaIrShader> shader = new VexaIrShader({}, converter);
  EXPECT_THROW(shader->compile(), VexaError);
  // The converter counts before it throws, so the failed attempt is number 1 and the retry,
  // started by getLayout(), is number 2.
  EXPECT_EQ(1, converter->converts.load());
  EXPECT_EQ(VexaStageVertex, shader->getLayout().getStageMask());
  EXPECT_EQ(2, converter->converts.load());
}

TEST(IrShader, LayoutAlwaysHoldsTheSpecDataKey) {
  Rc<VexaIrShader> shader = new VexaIrShader({}, vertexConverter());
  const VexaBindingLayout layout = shader->getLayout();
  ASSERT_EQ(1u, layout.getSpecDataKeys().size());
  // The key is set 7, binding 0 for the shader's own stage. It is present although this shader
  // declares no specialization constant, and it is not listed among the bindings.
  EXPECT_EQ((VexaBindingKey{uint8_t(VexaStageVertex), 7, 0}), layout.getSpecDataKeys()[0]);
  EXPECT_TRUE(layout.getBindings().empty());
}

#ifndef _WIN32  // reads the host build's log seam
TEST(IrShader, ACachedShaderNeverConvertsNorLogsAnEarlyCompile) {
  Rc<VexaIrShader> compiled = new VexaIrShader({}, vertexConverter());
  // The span does not own its bytes, so the compiled shader has to outlive it; they are copied
  // into a vector for the cached shader below.
  const std::span<const uint8_t> bytes = compiled->getSerializedIr();

  // Installed only after the first shader has compiled, so that an early-compile line of that
  // shader cannot end up in the capture.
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
    // This call finds the shader not yet compiled, compiles it and logs its own name. The metadata
    // call after it finds the work done and adds no line.
    shader->getLayout();
    shader->getShaderMetadata();
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_EQ(LogLevel::Debug, log.lines[0].first);
    EXPECT_EQ("ps_early: Early compile: getLayout()", log.lines[0].second);
  }
  {
    test::LogCapture log(LogLevel::Info);
    // A fresh shader is needed here, as one already compiled would log nothing at either level.
    Rc<VexaIrShader> shader = new VexaIrShader({}, vertexConverter("ps_early"));
    shader->getLayout();
    EXPECT_TRUE(log.lines.empty());
  }
}
#endif

#ifndef _WIN32  // reads the host build's log seam
// Looks for one exact line at one level and ignores the rest, so a test does not depend on what
// else a compile logs.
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

// A multisampled resource whose descriptor is handed on through a select
// cannot be made single-sampled: the compile fails rather than leave it to
// a single-sampled view.
TEST(IrShader, AMultisampledResourceThatCannotBeDemotedFailsTheCompile) {
  // This head opens the function and leaves it open. A test text is the head, its own way of
  // producing %t, and the tail below, which stores %t, closes the function and defines the
  // constants used earlier.
  const char* declarations = R"(
    %ep = EntryPoint void %main 1
    %a = DclSrv f32 %ep 0 1 1 7
    %b = DclSrv f32 %ep 0 2 1 7
    %o = DclOutput f32x4 %ep 0 0
    %in = DclInput u32 %ep 0 0 1
    %main = Function void
    %da = DescriptorLoad void %a null
    %db = DescriptorLoad void %b null
    %i = InputLoad u32 %in null
    %p = IEq bool %i %zero
  )";
  const char* constants = R"(
    OutputStore void %o null %t
    FunctionEnd void
    %coord = Constant u32x2 1 0
    %sample = Constant u32 1
    %zero = Constant u32 0
  )";
  VexaIrShaderCreateInfo info;
  info.flags = VexaIrFlagDemoteMultisampledSrvs;

  // The image load takes %da straight from its DescriptorLoad, which is the form that can be made
  // single-sampled.
  const std::string direct = std::string(declarations) + "%t = ImageLoad f32x4 %da null null %coord %sample null\n" + constants;
  Rc<VexaIrShader> demoted = new VexaIrShader(info, new TextConverter("ps_direct", direct));
  const VexaBindingLayout layout = demoted->getLayout();
  for (const VexaShaderBinding& binding : layout.getBindings())
    EXPECT_EQ(0, binding.flags & 2) << binding.binding;

  // The select picks %da or %db by an input value, so the load no longer names one declared
  // resource.
  const std::string forwarded = std::string(declarations) +
                                "%d = Select void %p %da %db\n"
                                "%t = ImageLoad f32x4 %d null null %coord %sample null\n" +
                                constants;
  // Building the shader does not convert it, so the exception comes from compile() inside the try
  // block.
  Rc<VexaIrShader> refused = new VexaIrShader(info, new TextConverter("ps_forwarded", forwarded));
  try {
    refused->compile();
    FAIL() << "a forwarded multisampled resource compiled";
  } catch (const VexaError& e) {
    EXPECT_EQ("ps_forwarded: Failed to demote multisampled shader resources", e.message());
  }
}

TEST(IrShader, DamagedSerializedIrGivesOnlyTheDeserializeError) {
  // The damaged bytes are accepted here and first read by getCode(). An exception at this point
  // would miss the try block and fail the test.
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
  // The pixel shader's block is number 5, both as a bit in this mask and as the argument of
  // getPushData().
  EXPECT_EQ(1u << 5, layout.getPushDataMask());
  // The block starts at offset 32 and an f32x4 takes 16 bytes. The last field, the dword mask, is
  // 0 because the shader has no samplers and so no heap indices.
  EXPECT_EQ((VexaPushDataBlock{VexaStageFragment, 4, 32, 16, 0}), layout.getPushData(5));
  EXPECT_TRUE(irkit::test::passesSpirvVal(shader->getCode(nullptr, nullptr).words()));
}

}  // namespace
}  // namespace vexa
