// Which unpack versions carry the LZ stream, and which derive their key with
// the input protected: the reader, the driver, the decoder and the writer
// all decide by these two.
#include <gtest/gtest.h>

#include "common/unpack_versions.h"

namespace mv {
namespace {

TEST(UnpackVersions, LzStreamAndProtectedKey) {
    struct Case {
        int version;
        bool lz;
        bool protected_key;
    };
    const Case cases[] = {
        {0, false, false},  {20, false, false}, {28, false, false}, {29, true, false},
        {30, false, false}, {35, false, false}, {36, true, true},   {37, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_lz_unpack_version(c.version), c.lz) << c.version;
        EXPECT_EQ(protects_key_input(c.version), c.protected_key) << c.version;
    }
}

}  // namespace
}  // namespace mv
