/*
 * Runs the bitness check over built images, damaged images and the test binary itself. Most images
 * go through twice: from a guarded buffer, where a read past the end faults, and from a file on
 * disk, which covers the mapping too. The output starts as a marker value, so a test can tell "set
 * to 0" from "not set".
 */
#include "desktop/windows/installer/service/executable_bitness.h"

#include <windows.h>

#include <string>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/test/guarded_buffer.h"
#include "base/test/pe_image_builder.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// Neither 0 nor 1, the two values the check can store.
const uint32_t kUntouched = 0xAAAAAAAA;

// The smallest image the check accepts: "MZ", the PE offset at 0x3C, then
// at that offset "PE\0\0" and the machine.
std::string MakeImage(uint16_t machine, int32_t pe_offset = 0x80) {
  // With the default offset the image ends right after the machine: 0x80 + 4 signature bytes + 2
  // machine bytes = 0x86 bytes.
  return base::MakePeImage(machine, pe_offset, /*size=*/0x40);
}

// Overwrites just the offset field of a copy; the signature and machine stay where they were, so
// the new offset points away from them.
std::string WithPeOffset(std::string image, int32_t pe_offset) {
  base::PutBytesAt(&image, 0x3C, &pe_offset, sizeof(pe_offset));
  return image;
}

// Reads |image| so that its last byte is the last readable one.
bool BitnessOfGuarded(const std::string& image, uint32_t* not_x86) {
  // Holds 1 MiB, far more than the images used here.
  base::GuardedBuffer buffer(1 << 20);
  const char* data = buffer.Place(image);
  return internal::GetImageBitness(reinterpret_cast<const uint8_t*>(data),
                                   image.size(), not_x86);
}

class ExecutableBitnessTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_dir_.CreateUniqueTempDir()); }

  // Replaces a file of the same name, which lets the loops reuse one. EXPECT is used because
  // ASSERT cannot be used in a function that returns a value.
  base::FilePath Write(const std::string& name, const std::string& contents) {
    base::FilePath path = temp_dir_.GetPath().AppendASCII(name);
    EXPECT_EQ(static_cast<int>(contents.size()),
              base::WriteFile(path, contents.data(),
                              static_cast<int>(contents.size())));
    return path;
  }

  base::ScopedTempDir temp_dir_;
};

TEST_F(ExecutableBitnessTest, MachineDecidesTheFlag) {
  struct {
    uint16_t machine;
    uint32_t not_x86;
  } cases[] = {
      {IMAGE_FILE_MACHINE_I386, 0},
      {IMAGE_FILE_MACHINE_AMD64, 1},
      {0xAA64 /* ARM64 */, 1},
      {IMAGE_FILE_MACHINE_IA64, 1},
  };
  for (const auto& c : cases) {
    std::string image = MakeImage(c.machine);
    uint32_t not_x86 = kUntouched;
    ASSERT_TRUE(BitnessOfGuarded(image, &not_x86)) << c.machine;
    EXPECT_EQ(c.not_x86, not_x86) << c.machine;

    not_x86 = kUntouched;
    // The mapping ends inside the call, so the next round can overwrite the file; Windows refuses
    // to truncate a file that is still mapped.
    ASSERT_TRUE(GetExecutableBitness(Write("image.exe", image), &not_x86));
    EXPECT_EQ(c.not_x86, not_x86) << c.machine;
  }
}

TEST_F(ExecutableBitnessTest, RealExecutable) {
  base::FilePath exe;
  ASSERT_TRUE(base::PathService::Get(base::FILE_EXE, &exe));
  uint32_t not_x86 = kUntouched;
  ASSERT_TRUE(GetExecutableBitness(exe, &not_x86));
  EXPECT_EQ(1u, not_x86);  // The tests are built for x64.
}

TEST_F(ExecutableBitnessTest, TruncatedAndHostileImagesAreRefused) {
  // The cuts below follow the layout of this image: offset field at 0x3C to 0x3F, signature at
  // 0x80 to 0x83, machine at 0x84 and 0x85. As an unsigned 32-bit number the offset -4 is
  // 0xFFFFFFFC, and adding 6 header bytes to it would wrap to 2, which looks like a valid end.
  const std::string good = MakeImage(IMAGE_FILE_MACHINE_I386);
  // These 44 bytes end before the offset field at 0x3C; doubled to 88 they reach past it, so the
  // missing "MZ" has to be noticed.
  const std::string text = "This is not an executable, just some text.\r\n";
  struct {
    const char* what;
    std::string image;
  } cases[] = {
      {"one byte", good.substr(0, 1)},
      {"DOS signature only", good.substr(0, 2)},
      {"cut inside the PE offset", good.substr(0, 0x3E)},
      {"cut before the PE signature", good.substr(0, 0x80)},
      {"cut inside the PE signature", good.substr(0, 0x82)},
      {"cut before the machine", good.substr(0, 0x84)},
      {"cut inside the machine", good.substr(0, 0x85)},
      {"negative offset", WithPeOffset(good, -4)},
      {"most negative offset", WithPeOffset(good, INT32_MIN)},
      {"offset beyond the file", WithPeOffset(good, 0x1000)},
      {"largest offset", WithPeOffset(good, INT32_MAX)},
      {"offset at the last bytes", WithPeOffset(good, 0x84)},
      {"offset into the DOS header", WithPeOffset(good, 0x3C)},
      {"no DOS signature", "ZM" + good.substr(2)},
      {"text", text},
      {"text long enough for a header", text + text},
  };
  for (const auto& c : cases) {
    uint32_t not_x86 = kUntouched;
    EXPECT_FALSE(BitnessOfGuarded(c.image, &not_x86)) << c.what;
    EXPECT_EQ(kUntouched, not_x86) << c.what;

    EXPECT_FALSE(GetExecutableBitness(Write("hostile.exe", c.image), &not_x86))
        << c.what;
    EXPECT_EQ(kUntouched, not_x86) << c.what;
  }
}

TEST_F(ExecutableBitnessTest, HeaderEndingAtTheLastByteIsRead) {
  // 0x40 + 4 + 2 = 0x46, so the machine is the last two bytes and a bounds check that is off by
  // one would refuse it.
  std::string image = MakeImage(IMAGE_FILE_MACHINE_AMD64, 0x40);
  ASSERT_EQ(0x46u, image.size());
  uint32_t not_x86 = kUntouched;
  EXPECT_TRUE(BitnessOfGuarded(image, &not_x86));
  EXPECT_EQ(1u, not_x86);
}

TEST_F(ExecutableBitnessTest, MissingEmptyAndFolderPathsFail) {
  uint32_t not_x86 = kUntouched;
  EXPECT_FALSE(GetExecutableBitness(temp_dir_.GetPath().Append(L"missing.exe"),
                                    &not_x86));
  EXPECT_FALSE(GetExecutableBitness(Write("empty.exe", ""), &not_x86));
  // A folder exists and has attributes, so it passes the first test of GetExecutableBitness() and
  // has to fail in the mapping.
  EXPECT_FALSE(GetExecutableBitness(temp_dir_.GetPath(), &not_x86));
  EXPECT_FALSE(internal::GetImageBitness(nullptr, 0, &not_x86));
  EXPECT_EQ(kUntouched, not_x86);
}

}  // namespace
}  // namespace installer
