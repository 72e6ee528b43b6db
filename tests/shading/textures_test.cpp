/*
 * Checks the 512 by 512 texel image, the byte height map taken from it or from a random generator,
 * and the block of fur layers. Expected values are worked by hand or come from a small model
 * inside the test, such as a replayed generator or the source position of a scrolled texel. The
 * fixtures allocate new storage for each test, while one worker pool serves the whole run. Heights
 * follow the image only when they are rebuilt, so tests that need them prepare the texture first.
 * The last tests cover refusals: a block too small, or images never allocated.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "shading/textures.h"

namespace vx {
namespace {

// Three threads: an odd count, so the row chunks do not split evenly.
WorkerPool& testPool() {
    // Built on the first call and then reused, so the threads are not started anew for every test.
    static WorkerPool pool(3);
    return pool;
}

class TexturesTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test indexes images that were not
    // allocated.
    void SetUp() override { ASSERT_TRUE(allocateTextures(textures)); }
    uint32_t& texel(int u, int v) { return textures.texture[size_t(v) * 512 + u]; }
    uint8_t& height(uint32_t i) { return textures.bumpMap[i]; }
    // Every texel a different value, so any misplaced copy shows.
    void numberTexels() {
        // The value is also the position, v * 512 + u: the texel at (10, 3) holds 1546.
        for (uint32_t i = 0; i < kMapTexels; ++i) textures.texture[i] = i;
    }
    Textures textures;
};

TEST_F(TexturesTest, StripeColumnsAlternateEverySixteenTexels) {
    makeStripeTexture(textures, testPool());
    // Both sides of a stripe edge are listed. Column 496 is in stripe 496 / 16 = 31, an odd one,
    // hence the second colour.
    const struct {
        int u;
        uint32_t want;
    } cases[] = {{0, 0xFFFFFFFF}, {15, 0xFFFFFFFF}, {16, 0x00FF0000}, {31, 0x00FF0000},
                 {32, 0xFFFFFFFF}, {496, 0x00FF0000}, {511, 0x00FF0000}};
    for (int v : {0, 1, 300, 511})
        for (const auto& c : cases) EXPECT_EQ(texel(c.u, v), c.want) << c.u << "," << v;
}

TEST_F(TexturesTest, XorPatternDropsTheNinthBit) {
    makeXorTexture(textures, testPool());
    // The low byte of u ^ v goes into three channels: 300 ^ 45 = 257, which leaves 1, and 511 ^ 0
    // = 511, which leaves 255. The fourth byte stays 0.
    const struct {
        int u, v;
        uint32_t want;
    } cases[] = {{300, 45, 0x00010101}, {255, 0, 0x00FFFFFF}, {256, 0, 0}, {0, 256, 0}, {511, 511, 0},
                 {511, 0, 0x00FFFFFF}, {1, 2, 0x00030303}};
    for (const auto& c : cases) EXPECT_EQ(texel(c.u, c.v), c.want) << c.u << "," << c.v;
}

TEST_F(TexturesTest, WhiteTextureIsWhiteEverywhere) {
    // The pattern's fourth byte is 0, so a texel the white fill missed could not pass for white.
    makeXorTexture(textures, testPool());
    makeWhiteTexture(textures, testPool());
    for (uint32_t i = 0; i < kMapTexels; ++i) ASSERT_EQ(textures.texture[i], 0xFFFFFFFFu) << i;
}

TEST_F(TexturesTest, ClampedTexelReadsTheLastColumnAndRowForCoordinate512) {
    numberTexels();
    EXPECT_EQ(clampedTexel(textures, 511, 7), texel(511, 7));
    EXPECT_EQ(clampedTexel(textures, 512, 7), texel(511, 7));
    EXPECT_EQ(clampedTexel(textures, 7, 512), texel(7, 511));
    EXPECT_EQ(clampedTexel(textures, 512, 512), texel(511, 511));
    EXPECT_EQ(clampedTexel(textures, 65535, 65535), texel(511, 511));
    EXPECT_EQ(clampedTexel(textures, 0, 0), texel(0, 0));
}

TEST_F(TexturesTest, RawLoadTakesAtLeastOneFullImage) {
    const struct {
        size_t size;
        bool loads;
    } cases[] = {{kRawTextureBytes, true}, {kRawTextureBytes - 1, false}, {kRawTextureBytes + 1000, true},
                 {0, false}, {3, false}};
    for (const auto& c : cases) {
        // The spare byte keeps the vector non-empty for size 0, so that case tests the size and
        // not a null pointer.
        std::vector<uint8_t> file(c.size + 1, 0x77);
        if (c.size >= 3) {
            file[0] = 0x10, file[1] = 0x20, file[2] = 0x30;
        }
        if (c.size >= kRawTextureBytes) {
            file[kRawTextureBytes - 3] = 0x01, file[kRawTextureBytes - 2] = 0x02, file[kRawTextureBytes - 1] = 0x03;
            // Bytes past the image would change the last texel if they were read.
            for (size_t i = kRawTextureBytes; i < file.size(); ++i) file[i] = 0xEE;
        }
        // Restores a known image in each round. Without it, the refused cases would find the
        // texels of the file loaded before.
        makeXorTexture(textures, testPool());
        textures.bumpMap[5] = 42;
        EXPECT_EQ(loadRawTexture(textures, file.data(), c.size), c.loads) << c.size;
        if (c.loads) {
            // The first file byte becomes the lowest byte of the texel, and the top byte is 0.
            EXPECT_EQ(texel(0, 0), 0x00302010u);
            EXPECT_EQ(texel(1, 0), 0x00777777u);
            EXPECT_EQ(texel(511, 511), 0x00030201u);
        } else {
            EXPECT_EQ(texel(0, 0), 0u) << "texture changed by a refused file";
            EXPECT_EQ(texel(300, 45), 0x00010101u);
        }
        EXPECT_EQ(textures.bumpMap[5], 42) << "the bump map follows only at the next buildBumpMap";
    }
    // The size is sufficient here, so only the null pointer can cause the refusal.
    EXPECT_FALSE(loadRawTexture(textures, nullptr, kRawTextureBytes));
}

TEST_F(TexturesTest, BumpHeightsFromTextureAreTheTruncatedMeanOfThreeChannels) {
    makeStripeTexture(textures, testPool());
    bumpHeightsFromTexture(textures);
    // A coloured stripe has one channel at 255, so 255 / 3 = 85. White gives 765 / 3 = 255, its
    // fourth byte not counted.
    for (int u : {0, 15, 16, 31, 32})
        EXPECT_EQ(height(u), (u / 16) % 2 ? 85 : 255) << u;
    std::vector<uint8_t> file(kRawTextureBytes, 0);
    // The sums are 2, 5, 764 and 255. Divided by 3 and truncated they give 0, 1, 254 and 85;
    // rounding would turn the first three into 1, 2 and 255.
    const uint8_t triplets[][3] = {{1, 1, 0}, {2, 2, 1}, {255, 255, 254}, {0, 0, 255}};
    const uint8_t want[] = {0, 1, 254, 85};
    for (int i = 0; i < 4; ++i) std::memcpy(&file[size_t(i) * 3], triplets[i], 3);
    ASSERT_TRUE(loadRawTexture(textures, file.data(), file.size()));
    bumpHeightsFromTexture(textures);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(height(i), want[i]) << i;
}

TEST_F(TexturesTest, WhiteBumpMapStaysFlatThroughSmoothing) {
    makeWhiteTexture(textures, testPool());
    RandomState rng;
    // Four neighbours of 255 add up to 1020, so the sum must not be held in a byte.
    buildBumpMap(textures, kBumpFromTexture, rng);
    EXPECT_EQ(rng.state, RandomState{}.state) << "the texture source draws nothing";
    for (uint32_t i = 0; i < kMapTexels; ++i) ASSERT_EQ(height(i), 255) << i;
}

TEST_F(TexturesTest, SmoothingWrapsTheWholeMapAsOneRing) {
    // Texel 0 reads 262143 (its left), 1, 261632 (row 511 above it) and 512; not itself.
    height(0) = 200;
    // If the texel counted itself, the mean would be (200 + 40) / 5 = 48 instead of 10.
    height(262143) = 4, height(1) = 8, height(261632) = 12, height(512) = 16;
    smoothBumpMapPass(textures);
    EXPECT_EQ(height(0), (4 + 8 + 12 + 16) / 4);
}

TEST_F(TexturesTest, SmoothingIsInPlaceSoLaterTexelsSeeSmoothedNeighbours) {
    height(1000) = 255;
    smoothBumpMapPass(textures);
    // Visited before the spike, with only the spike as a neighbour: 255 / 4.
    EXPECT_EQ(height(488), 63);
    EXPECT_EQ(height(999), 63);
    // 489 reads the new 488: 63 / 4.
    EXPECT_EQ(height(489), 15);
    // The spike reads its already smoothed left (999) and upper (488) neighbours: (63 + 63) / 4.
    EXPECT_EQ(height(1000), 31);
    // 1001 reads the new 1000 and 489: (31 + 15) / 4.
    EXPECT_EQ(height(1001), 11);
    // 1511 reads the new 999 above it: 63 / 4; 1512 reads 1511 and the new 1000: (15 + 31) / 4.
    EXPECT_EQ(height(1511), 15);
    EXPECT_EQ(height(1512), 11);
    // Two rows below the spike and 24 columns to its left. Right and lower neighbours are read
    // before they are smoothed, so one pass carries nothing that far left.
    EXPECT_EQ(height(2000), 0);
}

TEST_F(TexturesTest, NoiseBumpsDrawFromTheCurrentGeneratorInIndexOrder) {
    RandomState rng{0x1234}, replay{0x1234};
    bumpHeightsFromNoise(textures, rng);
    for (uint32_t i = 0; i < kMapTexels; ++i) {
        const int16_t want = randomRange(replay, 0, 255);
        ASSERT_EQ(height(i), want) << i;
        // The upper bound of the range is exclusive, so 255 is never drawn.
        ASSERT_LT(height(i), 255) << i;
    }
    EXPECT_EQ(rng.state, replay.state);

    // The full build is the same draws, then four passes; another seed gives another map.
    Textures other;
    ASSERT_TRUE(allocateTextures(other));
    RandomState a{0x1234}, b{0x1234}, c{0x4321};
    buildBumpMap(textures, kBumpFromNoise, a);
    buildBumpMap(other, kBumpFromNoise, b);
    // Equal to the state after the heights alone: the smoothing passes draw nothing.
    EXPECT_EQ(a.state, rng.state);
    EXPECT_EQ(std::memcmp(textures.bumpMap.data(), other.bumpMap.data(), kMapTexels), 0);
    buildBumpMap(other, kBumpFromNoise, c);
    EXPECT_NE(std::memcmp(textures.bumpMap.data(), other.bumpMap.data(), kMapTexels), 0);
}

// Where the texel at (u, v) comes from after a scroll by (dx, dy): rows first, then columns, and a
// texel that no copy reaches keeps its value.
int sourceOf(int p, int d) {
    // A shift by the full size or more has no source inside the image.
    if (d >= 512 || d <= -512) return p;
    // With d = 3, position 508 takes 511, while 509 keeps its own value.
    if (d > 0) return p < 512 - d ? p + d : p;
    // With d = -2, position 2 takes 0, while 1 keeps its own value.
    if (d < 0) return p >= -d ? p + d : p;
    return p;
}

TEST_F(TexturesTest, ScrollMovesTheImageWithoutWrapping) {
    const struct {
        int dx, dy;
    } cases[] = {{0, 3}, {-2, 0}, {600, 0}, {0, -600}, {512, -512}, {511, 0}, {0, -511},
                 {3, -2}, {-7, 5}, {0, 0}, {-32768, 32767}};
    for (const auto& c : cases) {
        // The scroll works in place, so each case needs the numbering afresh.
        numberTexels();
        scrollTexture(textures, c.dx, c.dy);
        for (int v = 0; v < 512; ++v)
            for (int u = 0; u < 512; ++u)
                ASSERT_EQ(texel(u, v), uint32_t(sourceOf(v, c.dy) * 512 + sourceOf(u, c.dx)))
                    << "scroll " << c.dx << "," << c.dy << " at " << u << "," << v;
    }
}

TEST_F(TexturesTest, ScrollEdgeCases) {
    numberTexels();
    scrollTexture(textures, 0, 3);
    EXPECT_EQ(texel(10, 0), 3u * 512 + 10);
    EXPECT_EQ(texel(10, 508), 511u * 512 + 10);
    for (int v : {509, 510, 511}) EXPECT_EQ(texel(10, v), uint32_t(v) * 512 + 10) << "row " << v;
    numberTexels();
    scrollTexture(textures, -2, 0);
    EXPECT_EQ(texel(0, 9), 9u * 512 + 0);
    EXPECT_EQ(texel(1, 9), 9u * 512 + 1);
    // Overlapping copy to the right: sources must be read before they are overwritten, or the
    // first two texels would repeat along the row.
    EXPECT_EQ(texel(2, 9), 9u * 512 + 0);
    EXPECT_EQ(texel(511, 9), 9u * 512 + 509);
}

class FurLayersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Nine layers of 262144 bytes take 2359296, which leaves 6553 bytes of slack to watch.
        block = Block<uint8_t>::allocate(2365849);
        ASSERT_TRUE(block);
    }
    uint8_t layer(int k, uint32_t i) const { return block[size_t(k) * kMapTexels + i]; }
    Block<uint8_t> block;
};

TEST_F(FurLayersTest, LayersFollowOneSequenceFromTheSeed) {
    std::memset(block.data(), 0xAB, block.bytes());
    RandomState rng{0x0101};
    ASSERT_TRUE(buildFurLayers(block, rng, testPool()));
    // Element i of layer k is the low byte of ((k - 4) mod 65536) * s_i / 65536, with s_i the
    // generator states from 0x83A4.
    uint16_t s = 0x83A4;
    for (uint32_t i = 0; i < kMapTexels; ++i) {
        // First step: 0x83A4 + 0x9248 wraps to 0x15EC, and rotating right by 3 gives 0x82BD.
        s = uint16_t(s + 0x9248);
        s = uint16_t(s >> 3 | s << 13);
        for (int k = 0; k < 9; ++k) {
            // Layers 0 to 3 wrap to 65532 .. 65535. For the first state 0x82BD, layer 0 yields
            // 0x82BA, stored as 0xBA, and layer 8 with span 4 yields 2.
            const uint32_t span = uint16_t(k - 4);
            ASSERT_EQ(layer(k, i), uint8_t((span * s) >> 16)) << "layer " << k << " element " << i;
        }
        // Span 0 gives 0, and span 1 gives s >> 16, which is 0 for every 16-bit state.
        ASSERT_EQ(layer(4, i), 0);
        ASSERT_EQ(layer(5, i), 0);
        ASSERT_LE(layer(8, i), 3);
        // Spans 65535 and 65532 differ by 3, so the products differ by at most 3 after the shift.
        // The cast keeps the difference right when the low byte wraps.
        ASSERT_LE(uint8_t(layer(3, i) - layer(0, i)), 3);
    }
    EXPECT_EQ(rng.state, s) << "the generator stays after the last draw";
    EXPECT_EQ(layer(0, 0), 0xBA);
    EXPECT_EQ(layer(8, 0), 2);
    for (size_t i = kFurLayersWritten; i < block.bytes(); ++i) ASSERT_EQ(block[i], 0xAB) << "slack written";
}

TEST_F(FurLayersTest, IndependentOfTheGeneratorBefore) {
    Block<uint8_t> other = Block<uint8_t>::allocate(2365849);
    ASSERT_TRUE(other);
    RandomState a{0x0000}, b{0xFFFF};
    ASSERT_TRUE(buildFurLayers(block, a, testPool()));
    ASSERT_TRUE(buildFurLayers(other, b, testPool()));
    // Only the written part is compared, as the slack is not filled by the build.
    EXPECT_EQ(std::memcmp(block.data(), other.data(), kFurLayersWritten), 0);
    EXPECT_EQ(a.state, b.state);
}

TEST(FurLayers, TooSmallBlockIsLeftAlone) {
    Block<uint8_t> small = Block<uint8_t>::allocate(kFurLayersWritten - 1);
    ASSERT_TRUE(small);
    RandomState rng{0x5555};
    EXPECT_FALSE(buildFurLayers(small, rng, testPool()));
    // The refusal must come before the generator is reseeded.
    EXPECT_EQ(rng.state, 0x5555);
    for (size_t i = 0; i < small.bytes(); i += 4096) ASSERT_EQ(small[i], 0) << i;
    Block<uint8_t> none;
    EXPECT_FALSE(buildFurLayers(none, rng, testPool()));
}

TEST(TexturesUnallocated, OperationsOnMissingImagesDoNothing) {
    Textures empty;
    RandomState rng;
    LightState lights;
    makeStripeTexture(empty, testPool());
    makeXorTexture(empty, testPool());
    makeWhiteTexture(empty, testPool());
    buildBumpMap(empty, kBumpFromNoise, rng);
    buildEnvironmentMap(empty, lights, testPool());
    buildLightSphereMap(empty, lights, testPool());
    scrollTexture(empty, 3, 3);
    uint8_t raw[3] = {};
    // The size claims a full image but raw holds 3 bytes, so the missing texture has to be noticed
    // before the file data is read.
    EXPECT_FALSE(loadRawTexture(empty, raw, kRawTextureBytes));
    EXPECT_EQ(clampedTexel(empty, 0, 0), 0u);
    // With no map to fill, the noise source must not advance the generator either.
    EXPECT_EQ(rng.state, RandomState{}.state);
}

}  // namespace
}  // namespace vx
