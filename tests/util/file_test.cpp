#include "util/file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/win32_env.h"

namespace util {
namespace {

using vexa::test::TempFolder;
using vexa::test::fileExists;

constexpr FileFlag R = FileFlag::Read;
constexpr FileFlag W = FileFlag::Write;
constexpr FileFlag T = FileFlag::Truncate;
constexpr FileFlag X = FileFlag::Exclusive;

std::string readWhole(File& file) {
  std::string bytes(size_t(file.size()), '\0');
  EXPECT_TRUE(file.read(0, bytes.size(), bytes.data()));
  return bytes;
}

struct OpenCase {
  FileFlags flags;
  bool opensExisting;
  bool opensMissing;
  bool truncates;
};

TEST(FileTest, OpenFlags) {
  const OpenCase cases[] = {
    { FileFlags(), false, false, false },
    { T, false, false, false },
    { X, false, false, false },
    { T | X, false, false, false },
    { R, true, false, false },
    { R | T, true, false, false },
    { R | X, true, false, false },
    { R | T | X, true, false, false },
    { W, true, false, false },
    { W | T, true, true, true },
    { W | X, true, false, false },
    { W | T | X, true, true, true },
    { R | W, true, false, false },
    { R | W | T, true, true, true },
    { R | W | X, true, false, false },
    { R | W | T | X, true, true, true },
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags.bits());
    TempFolder folder;
    folder.write("existing.bin", "data");

    File existing(folder.file("existing.bin"), c.flags);
    EXPECT_EQ(c.opensExisting, existing.isOpen());
    EXPECT_EQ(c.opensExisting ? (c.truncates ? 0u : 4u) : 0u, existing.size());
    existing = File();

    File missing(folder.file("missing.bin"), c.flags);
    EXPECT_EQ(c.opensMissing, missing.isOpen());
    EXPECT_EQ(c.opensMissing, fileExists(folder.file("missing.bin")));
  }
}

struct SharingCase {
  FileFlags first;
  FileFlags second;
  bool secondOpens;
};

TEST(FileTest, SharingWhileTheFirstFileIsHeld) {
  const SharingCase cases[] = {
    { R, R, true },
    { W, W, true },
    { R | W, R | W, true },
    { R, W, false },
    { R | X, R, false },
    { R, R | X, false },
    { R | W | X, R, false },
    { W | T | X, W, false },
  };
  for (const SharingCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.first.bits() << " then " << c.second.bits());
    TempFolder folder;
    folder.write("shared.bin", "data");
    File first(folder.file("shared.bin"), c.first);
    ASSERT_TRUE(first.isOpen());
    File second(folder.file("shared.bin"), c.second);
    EXPECT_EQ(c.secondOpens, second.isOpen());
  }
}

TEST(FileTest, ShortReadFails) {
  TempFolder folder;
  folder.write("short.bin", "abcd");
  File file(folder.file("short.bin"), R);

  std::string buffer(10, '.');
  EXPECT_FALSE(file.read(0, buffer.size(), buffer.data()));
  EXPECT_EQ("abcd......", buffer);
  EXPECT_FALSE(file.read(4, 1, buffer.data()));
  EXPECT_TRUE(file.read(1, 3, buffer.data()));
  EXPECT_EQ("bcdd", buffer.substr(0, 4));
}

TEST(FileTest, WriteAppendAndFlush) {
  TempFolder folder;
  File file(folder.file("out.bin"), R | W | T | X);
  ASSERT_TRUE(file.isOpen());

  EXPECT_TRUE(file.append(3, "abc"));
  EXPECT_TRUE(file.append(2, "de"));
  EXPECT_TRUE(file.write(1, 2, "XY"));
  EXPECT_TRUE(file.write(7, 1, "!"));
  EXPECT_TRUE(file.flush());
  EXPECT_EQ(std::string("aXYde\0\0!", 8), readWhole(file));
}

TEST(FileTest, ZeroBytesSucceedOnlyOnAnOpenFile) {
  TempFolder folder;
  folder.write("data.bin", "data");
  File open(folder.file("data.bin"), R | W);
  File closed(folder.file("missing.bin"), R | W);
  char byte = 0;

  EXPECT_TRUE(open.read(0, 0, &byte));
  EXPECT_TRUE(open.write(0, 0, &byte));
  EXPECT_FALSE(closed.read(0, 0, &byte));
  EXPECT_FALSE(closed.write(0, 0, &byte));
}

TEST(FileTest, FileThatDidNotOpenFailsEverything) {
  TempFolder folder;
  File files[2];
  EXPECT_FALSE(files[1].open(folder.file("missing.bin"), R));
  for (File& file : files) {
    char byte = 'x';
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(file.read(0, 1, &byte));
    EXPECT_FALSE(file.write(0, 1, &byte));
    EXPECT_FALSE(file.append(1, &byte));
    EXPECT_FALSE(file.flush());
    EXPECT_EQ(0u, file.size());
  }
}

TEST(FileTest, SizeBeyond4GiBIsReportedWhole) {
  TempFolder folder;
  File file(folder.file("large.bin"), W | T);
  ASSERT_TRUE(file.isOpen());
  // Written past the end, the file grows sparse; nothing near 4 GiB is stored.
  const uint64_t offset = (uint64_t(1) << 32) + 16;
  ASSERT_TRUE(file.write(offset, 1, "!"));
  EXPECT_EQ(offset + 1, file.size());
  file = File();
  DeleteFileW(str::tows(folder.file("large.bin").c_str()).c_str());
}

TEST(FileTest, LongPathIsNeverShortened) {
  TempFolder folder;
  const std::string directory = folder.file(std::string(200, 'd'));
  ASSERT_TRUE(CreateDirectoryW(str::tows(directory.c_str()).c_str(), nullptr));

  const std::string path = directory + "\\" + std::string(100, 'f') + ".bin";
  ASSERT_GT(str::tows(path.c_str()).size(), 260u);
  const std::string shortened = path.substr(0, 260);

  File file(path, W | T);
  EXPECT_FALSE(fileExists(shortened));
  EXPECT_EQ(file.isOpen(), fileExists(path));

  file = File();
  DeleteFileW(str::tows(path.c_str()).c_str());
  RemoveDirectoryW(str::tows(directory.c_str()).c_str());
}

TEST(FileTest, PathWithANulNeverOpensItsPrefix) {
  TempFolder folder;
  const std::string prefix = folder.file("name.bin");
  File file(prefix + std::string(1, '\0') + "tail", W | T);
  EXPECT_FALSE(file.isOpen());
  EXPECT_FALSE(fileExists(prefix));
}

TEST(FileTest, HolderReleasesItsFile) {
  TempFolder folder;
  folder.write("held.bin", "data");
  const std::string path = folder.file("held.bin");

  File first(path, R | X);
  ASSERT_TRUE(first.isOpen());
  File moved(std::move(first));
  EXPECT_FALSE(first.isOpen());
  EXPECT_TRUE(moved.isOpen());
  EXPECT_FALSE(File(path, R).isOpen());

  // Moving an empty holder over it releases (and so closes) the file.
  moved = File();
  File reopened;
  EXPECT_TRUE(reopened.open(path, R | X));
  // open() replaces the file held before, which closes it.
  EXPECT_FALSE(reopened.open(folder.file("missing.bin"), R));
  EXPECT_TRUE(File(path, R | X).isOpen());
}

}  // namespace
}  // namespace util
