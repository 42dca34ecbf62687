#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vexa {

// The running state of one SHA-1 digest (FIPS 180-1).
struct Sha1Context {
  uint32_t state[5];
  uint32_t count[2];  // message length in bits, low word first
  uint8_t buffer[64];

  void init();
  void update(const void* data, size_t size);
  // Writes the digest and wipes the context.
  void final(uint8_t digest[20]);

private:
  void pad();
  void transform(const uint8_t block[64]);
};

struct Sha1Data {
  const void* data;
  size_t size;
};

class Sha1Hash {
public:
  Sha1Hash() = default;
  explicit Sha1Hash(const std::array<uint8_t, 20>& digest)
  : m_digest(digest) { }

  static Sha1Hash compute(const void* data, size_t size);
  // The digest of the ranges concatenated in array order.
  static Sha1Hash compute(size_t count, const Sha1Data* ranges);

  // 40 lower-case hexadecimal digits, high nibble first.
  std::string toString() const;

  const std::array<uint8_t, 20>& digest() const { return m_digest; }

private:
  std::array<uint8_t, 20> m_digest = { };
};

}  // namespace vexa
