/*
 * Lets code written against GlideCacheTextureFactory run with no graphics device. The factory
 * hands out textures that copy each uploaded level into a vector and count mipmap requests, and a
 * caller reads the records afterwards through created or the two totals. The factory keeps its own
 * reference to each texture, so the records stay readable after the receiver has dropped its
 * reference.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "glide/glide_texture_cache.h"
#include "util/rc.h"

namespace vexa::test {

// A cache texture that keeps what would have been recorded: each level
// upload with its texels, and the mip generations.
class FakeCacheTexture : public GlideCacheTexture {
public:
  struct Upload {
    uint32_t mip = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> texels;  // tightly packed RGBA8
  };

  FakeCacheTexture(uint32_t width, uint32_t height, uint32_t mipLevels)
  : width(width), height(height), mipLevels(mipLevels) {}

  bool HasImage() const override { return true; }

  void UploadLevel(uint32_t mip, uint32_t levelWidth, uint32_t levelHeight, const uint8_t* texels,
                   uint32_t rowPitch) override {
    Upload& upload = uploads.emplace_back(Upload{.mip = mip, .width = levelWidth, .height = levelHeight, .texels = {}});
    // Copied row by row because rowPitch may exceed the row's own bytes: a level 2 texels wide
    // with a pitch of 256 takes 8 bytes at offset 0, 8 at 256, and drops the padding.
    for (uint32_t y = 0; y < levelHeight; y++)
      upload.texels.insert(upload.texels.end(), texels + size_t(y) * rowPitch,
                           texels + size_t(y) * rowPitch + size_t(levelWidth) * 4);
  }

  void GenerateMipmaps() override { generations++; }

  // Null even though HasImage() is true, so this fake suits only code that does not dereference
  // the view.
  const Rc<VexaImageView>* ImageView() override { return nullptr; }

  const uint32_t width;
  const uint32_t height;
  const uint32_t mipLevels;
  std::vector<Upload> uploads;
  uint32_t generations = 0;
};

// Makes FakeCacheTextures and keeps each one.
class FakeCacheTextureFactory : public GlideCacheTextureFactory {
public:
  Rc<GlideCacheTexture> CreateTexture(uint32_t width, uint32_t height, uint32_t mipLevels) override {
    return created.emplace_back(new FakeCacheTexture(width, height, mipLevels));
  }

  size_t Uploads() const {
    size_t count = 0;
    for (const Rc<FakeCacheTexture>& texture : created)
      count += texture->uploads.size();
    return count;
  }

  uint32_t Generations() const {
    uint32_t count = 0;
    for (const Rc<FakeCacheTexture>& texture : created)
      count += texture->generations;
    return count;
  }

  std::vector<Rc<FakeCacheTexture>> created;
};

}  // namespace vexa::test
