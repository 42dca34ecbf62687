#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "irkit/ir/disassembler.h"
#include "irkit/ir/serialize.h"
#include "irkit/util/logger.h"

#include "test_corpus.h"
#include "irkit/recording_logger.h"

// A bounded mutation fuzzer for the reader of the shader cache payload. It
// runs a fixed number of inputs from a fixed seed, so every run checks the
// same inputs: mutations of the serialized test corpus and random bytes.
// The host build runs it under AddressSanitizer and UndefinedBehavior-
// Sanitizer, which turn any access outside the input or leak into a
// failure; ctest's timeout catches a hang.

using namespace irkit::ir;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t Seed = 0x6972'6b69'7432ull;
constexpr uint32_t Iterations = 4000;

// Bytes that sit on the edges of the varint lengths.
constexpr uint8_t InterestingBytes[] = {
  0x00, 0x01, 0x3f, 0x40, 0x7f, 0x80, 0x9f, 0xbf, 0xc0, 0xdf, 0xe0, 0xef, 0xf0, 0xfe, 0xff,
};


class Mutator {
public:
  explicit Mutator(std::vector<Bytes> seeds) : m_seeds(std::move(seeds)), m_random(Seed) { }

  Bytes next() {
    if (below(8u) == 0u)
      return randomBytes(below(48u));

    Bytes input = pickSeed();
    uint32_t rounds = 1u + below(3u);
    for (uint32_t i = 0; i < rounds; i++)
      mutate(input);
    return input;
  }

private:
  std::vector<Bytes> m_seeds;
  std::mt19937_64 m_random;

  // The engine's raw output is the same everywhere; the standard
  // distributions are not.
  uint32_t below(uint32_t bound) {
    return bound ? uint32_t(m_random() % bound) : 0u;
  }

  uint8_t randomByte() {
    return below(2u) ? uint8_t(m_random()) : InterestingBytes[below(std::size(InterestingBytes))];
  }

  Bytes randomBytes(uint32_t count) {
    Bytes bytes(count);
    for (uint8_t& byte : bytes)
      byte = randomByte();
    return bytes;
  }

  const Bytes& pickSeed() {
    return m_seeds[below(uint32_t(m_seeds.size()))];
  }

  void mutate(Bytes& input) {
    uint32_t size = uint32_t(input.size());

    switch (below(7u)) {
      case 0:
        if (size)
          input[below(size)] ^= uint8_t(1u << below(8u));
        break;

      case 1:
        if (size)
          input[below(size)] = randomByte();
        break;

      case 2:
        input.resize(below(size + 1u));
        break;

      case 3: {
        Bytes inserted = randomBytes(1u + below(8u));
        input.insert(input.begin() + below(size + 1u), inserted.begin(), inserted.end());
        break;
      }

      case 4: {
        uint32_t first = below(size + 1u);
        uint32_t count = below(size - first + 1u);
        input.erase(input.begin() + first, input.begin() + first + count);
        break;
      }

      case 5: {
        // Repeats a stretch, which duplicates whole op records at times.
        uint32_t first = below(size + 1u);
        uint32_t count = below(size - first + 1u);
        Bytes chunk(input.begin() + first, input.begin() + first + count);
        input.insert(input.begin() + below(size + 1u), chunk.begin(), chunk.end());
        break;
      }

      default: {
        const Bytes& other = pickSeed();
        Bytes spliced(input.begin(), input.begin() + below(size + 1u));
        spliced.insert(spliced.end(), other.begin() + below(uint32_t(other.size()) + 1u), other.end());
        input = std::move(spliced);
        break;
      }
    }
  }
};

std::string toHex(const Bytes& bytes) {
  std::stringstream text;
  text << std::hex;
  for (uint8_t byte : bytes)
    text << (byte < 16u ? "0" : "") << uint32_t(byte) << " ";
  return text.str();
}

// An accepted program is a program: it serializes into a stream that reads
// back and serializes to the same bytes, and the analyses and the
// disassembler run over it.
void checkAccepted(const Builder& program) {
  Bytes stream = irkit::test::serializeProgram(program);

  Builder again;
  ASSERT_TRUE(Deserializer(stream.data(), uint32_t(stream.size())).deserialize(again));
  EXPECT_EQ(stream, irkit::test::serializeProgram(again));

  Disassembler disassembler(program, {
    .useDebugNames = true,
    .showEnumNames = true,
    .inlineConstants = true,
    .showConstants = true,
    .showDebugNames = true,
    .sortDeclarations = true,
    .showDivergence = true,
    .useColors = true,
  });
  EXPECT_FALSE(stream.size() > 1u && disassembler.disassemble().empty());
}

// Returns whether the reader accepted the input. The program is reused, as
// the reader resets it anyway and a Builder's first page is the bulk of the
// cost of an input.
bool checkInput(const Bytes& input, Builder& program) {
  try {
    if (!Deserializer(input.data(), uint32_t(input.size())).deserialize(program))
      return false;

    checkAccepted(program);
    return true;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "exception " << e.what() << " for input " << toHex(input);
    return false;
  }
}

}

TEST(IrkitDeserializerFuzz, MutatedCorpusAndRandomBytes) {
  irkit::test::RecordingLogger quiet;

  std::vector<Bytes> seeds;
  for (const auto& program : irkit::test::buildCorpus())
    seeds.push_back(irkit::test::serializeProgram(program.builder));

  Mutator mutator(std::move(seeds));
  Builder program;
  uint32_t accepted = 0;

  for (uint32_t i = 0; i < Iterations && !HasFailure(); i++) {
    Bytes input = mutator.next();
    if (checkInput(input, program))
      accepted++;

    if (HasFailure())
      ADD_FAILURE() << "iteration " << i << ", input " << toHex(input);
  }

  // The mutations must reach past the first malformed field often enough
  // to exercise the rebuilding, not only the rejection.
  EXPECT_GT(accepted, Iterations / 50u);
}
