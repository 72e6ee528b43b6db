/*
 * Fills part of a guard-filled buffer through fillBuffer and checks each word, so both a missed
 * word and a stray write show up.
 */
#include "base/fill.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx {
namespace {

constexpr uint32_t kGuard = 0xDEADBEEF;
constexpr uint32_t kValue = 0x00123456;

TEST(FillBuffer, FillsExactlyCountWordsAtAnyOffset) {
    for (uint32_t count : {0u, 1u, 15u, 16u, 17u, 33u, 250u}) {
        for (uint32_t offset : {0u, 1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "count " << count << " offset " << offset);
            // Eight guard words follow the filled part even at count 0, so an overrun of up to
            // eight words stays inside the vector and is seen.
            std::vector<uint32_t> buf(count + offset + 8, kGuard);
            fillBuffer(buf.data() + offset, count, kValue);
            for (uint32_t i = 0; i < buf.size(); ++i) {
                const bool inside = i >= offset && i < offset + count;
                ASSERT_EQ(buf[i], inside ? kValue : kGuard) << "word " << i;
            }
        }
    }
}

}  // namespace
}  // namespace vx
