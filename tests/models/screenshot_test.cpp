// Screenshot files and picture comparison.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "elf_image.h"
#include "screenshot.h"

namespace vboard {
namespace {

class Screenshot : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override {
        dir =
            std::filesystem::temp_directory_path() / ("vboard-screenshot-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(Screenshot, EveryGreyLevelSurvivesTheFileExactly) {
    GreyImage image{16, 3, {}};
    for (unsigned y = 0; y < 3; ++y)
        for (uint8_t level = 0; level < 16; ++level) image.pixels.push_back(Panel::luminance(level));
    EXPECT_EQ(image.pixels[0], 255);
    EXPECT_EQ(image.pixels[15], 0);
    std::string file = (dir / "levels.png").string();
    save_png(file, image);
    GreyImage back = load_png(file, 16, 3);
    EXPECT_EQ(back.width, 16u);
    EXPECT_EQ(back.height, 3u);
    EXPECT_EQ(back.pixels, image.pixels);
}

TEST_F(Screenshot, CompareCountsAndBoundsTheDifferences) {
    GreyImage a{10, 8, std::vector<uint8_t>(80, 255)};
    GreyImage b = a;
    EXPECT_TRUE(compare(a, b).same());
    b.pixels[2 * 10 + 7] = 0;
    b.pixels[6 * 10 + 3] = 238;
    ImageDifference d = compare(a, b);
    EXPECT_EQ(d.pixels, 2u);
    EXPECT_EQ(d.left, 3u);
    EXPECT_EQ(d.right, 7u);
    EXPECT_EQ(d.top, 2u);
    EXPECT_EQ(d.bottom, 6u);
    EXPECT_FALSE(compare(a, GreyImage{8, 10, std::vector<uint8_t>(80, 255)}).same());
}

TEST_F(Screenshot, UnreadableFilesAreErrorsNamingTheFile) {
    std::string missing = (dir / "missing.png").string();
    std::string garbage = (dir / "garbage.png").string();
    std::ofstream(garbage) << "not a picture";
    for (const std::string& file : {missing, garbage}) {
        try {
            load_png(file, 1, 1);
            ADD_FAILURE() << file << " was read";
        } catch (const UserError& e) {
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(save_png((dir / "no-such-dir" / "x.png").string(), GreyImage{1, 1, {255}}), UserError);
}

// A write that fails part way (here: the file-size limit) leaves the picture
// that was there before, and no temporary file beside it.
TEST_F(Screenshot, AFailedWriteLeavesTheOldPicture) {
    std::string file = (dir / "shot.png").string();
    GreyImage old_picture{16, 3, std::vector<uint8_t>(48, 255)};
    save_png(file, old_picture);
    GreyImage noise{320, 240, {}};
    std::minstd_rand random;
    for (unsigned i = 0; i < 320 * 240; ++i) noise.pixels.push_back(static_cast<uint8_t>(random() >> 8));

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    try {
        save_png(file, noise);
    } catch (const UserError& e) {
        error = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(error.rfind(file + ": cannot write the picture: ", 0), 0u) << error;
    EXPECT_EQ(load_png(file, 16, 3).pixels, old_picture.pixels);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

TEST_F(Screenshot, APictureOfAnotherSizeIsRefusedNamingFileAndSizes) {
    std::string file = (dir / "small.png").string();
    save_png(file, GreyImage{16, 3, std::vector<uint8_t>(48, 255)});
    try {
        load_png(file, 320, 240);
        ADD_FAILURE() << file << " was read";
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()), file + ": the picture is 16x3 pixels, not 320x240");
    }
}

}  // namespace
}  // namespace vboard
