#include "util/sha1.h"

#include <algorithm>
#include <cstring>

namespace vexa {

namespace {

uint32_t rotl(uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

uint32_t loadBigEndian(const uint8_t* bytes) {
  return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

}  // namespace

void Sha1Context::init() {
  state[0] = 0x67452301u;
  state[1] = 0xefcdab89u;
  state[2] = 0x98badcfeu;
  state[3] = 0x10325476u;
  state[4] = 0xc3d2e1f0u;
  count[0] = 0;
  count[1] = 0;
  std::memset(buffer, 0, sizeof(buffer));
}

void Sha1Context::transform(const uint8_t block[64]) {
  uint32_t w[80];
  for (int i = 0; i < 16; i++)
    w[i] = loadBigEndian(block + 4 * i);
  for (int i = 16; i < 80; i++)
    w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; i++) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5a827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ed9eba1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8f1bbcdcu;
    } else {
      f = b ^ c ^ d;
      k = 0xca62c1d6u;
    }
    uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

void Sha1Context::update(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_t used = (count[0] >> 3) & 63;

  uint64_t bits = (uint64_t(count[1]) << 32 | count[0]) + (uint64_t(size) << 3);
  count[0] = uint32_t(bits);
  count[1] = uint32_t(bits >> 32);

  while (size) {
    size_t take = std::min(size, sizeof(buffer) - used);
    std::memcpy(buffer + used, bytes, take);
    bytes += take;
    size -= take;
    used += take;

    if (used == sizeof(buffer)) {
      transform(buffer);
      used = 0;
    }
  }
}

void Sha1Context::pad() {
  uint8_t length[8];
  for (int i = 0; i < 8; i++)
    length[i] = uint8_t(count[i < 4 ? 1 : 0] >> (8 * (3 - (i & 3))));

  static const uint8_t first = 0x80;
  static const uint8_t zero = 0x00;
  update(&first, 1);
  while (((count[0] >> 3) & 63) != 56)
    update(&zero, 1);
  update(length, sizeof(length));
}

void Sha1Context::final(uint8_t digest[20]) {
  pad();
  for (int i = 0; i < 20; i++)
    digest[i] = uint8_t(state[i / 4] >> (8 * (3 - (i & 3))));
  *this = Sha1Context();
}

Sha1Hash Sha1Hash::compute(const void* data, size_t size) {
  Sha1Data range = { data, size };
  return compute(1, &range);
}

Sha1Hash Sha1Hash::compute(size_t count, const Sha1Data* ranges) {
  Sha1Context context;
  context.init();
  for (size_t i = 0; i < count; i++)
    context.update(ranges[i].data, ranges[i].size);

  std::array<uint8_t, 20> digest;
  context.final(digest.data());
  return Sha1Hash(digest);
}

std::string Sha1Hash::toString() const {
  static const char digits[] = "0123456789abcdef";
  std::string text(2 * m_digest.size(), '\0');
  for (size_t i = 0; i < m_digest.size(); i++) {
    text[2 * i] = digits[m_digest[i] >> 4];
    text[2 * i + 1] = digits[m_digest[i] & 15];
  }
  return text;
}

}  // namespace vexa
