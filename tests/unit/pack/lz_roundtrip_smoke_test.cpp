/*
 * Packs the same generated text at levels 1 to 5 and requires decoding to return it exactly.
 */
#include <gtest/gtest.h>
#include "pack/lz_encoder.h"
#include "lz_roundtrip_support.h"
using namespace mv;
TEST(LzSmoke, Text) {
    for (int level = 1; level <= 5; ++level) {
        auto data = test::text_bytes(300000, 1);
        auto packed = lz_encode(data.data(), data.size(), level);
        test::DecodeRun run;
        auto out = run.decode(packed, data.size(), false);
        printf("level %d: %zu -> %zu\n", level, data.size(), packed.size());
        // A wrong length fails here with both sizes printed; the comparison below would only
        // report false.
        ASSERT_EQ(out.size(), data.size());
        ASSERT_TRUE(out == data);
    }
}
