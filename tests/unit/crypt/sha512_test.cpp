// SHA-512 against the FIPS 180 examples, each fed whole and in pieces that
// straddle the 128-byte blocks and the padding boundary at 112 bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypt/sha512.h"
#include "crypt_test_support.h"

namespace mv {
namespace {

// Hashes a message through the init, update and final calls and returns the digest as hex, so
// results compare as strings. A piece of 0 means a single update; otherwise the message goes in
// steps of that size, the last one shorter if need be. An empty message with a nonzero piece makes
// no update call at all, so final must also work straight after init. Both tests go through this
// helper, the second to compare it with the one-shot function.
std::string sha512_hex(const std::string& message, size_t piece) {
    Sha512 ctx;
    sha512_init(ctx);
    if (piece == 0) {
        sha512_update(ctx, message.data(), message.size());
    } else {
        for (size_t at = 0; at < message.size(); at += piece)
            sha512_update(ctx, message.data() + at, std::min(piece, message.size() - at));
    }
    uint8_t out[kSha512Size];
    sha512_final(ctx, out);
    return test::to_hex(out, sizeof out);
}

struct Vector {
    std::string message;
    const char* digest;
};

TEST(Sha512, FipsExamplesWholeAndInPieces) {
    const Vector vectors[] = {
        {"", "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f"
             "63b931bd47417a81a538327af927da3e"},
        {"abc", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feeb"
                "bd454d4423643ce80e2a9ac94fa54ca49f"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca031ad85c7"
         "a71dd70354ec631238ca3445"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329ee"
         "b6dd26545e96e55b874be909"},
        {std::string(1000000, 'a'),
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c"
         "2c49aa2e4eadb217ad8cc09b"},
    };
    for (const Vector& v : vectors) {
        // With 127 the first piece stops one byte short of a block and the next one completes it;
        // 129 fills a block and leaves one byte buffered.
        for (size_t piece : {size_t(0), size_t(1), size_t(111), size_t(112), size_t(127), size_t(129)}) {
            // Single bytes are kept to the short messages, as the longest would need a million
            // update calls.
            if (piece == 1 && v.message.size() > 1000) continue;
            EXPECT_EQ(sha512_hex(v.message, piece), v.digest)
                << "message of " << v.message.size() << " bytes in pieces of " << piece;
        }
    }
}

// Lengths around the padding boundary: 111 bytes pad in one block, 112 need a
// second; the one-shot form and the context agree with each other there.
TEST(Sha512, PaddingBoundaryLengthsAgreeAcrossForms) {
    const std::vector<uint8_t> data = test::test_bytes(300, 7);
    // Padding needs one marker byte and a 16-byte length: 111 + 1 + 16 = 128 fills a block
    // exactly. 239 and 240 repeat the 111 and 112 cases after one full block.
    for (size_t n : {size_t(111), size_t(112), size_t(113), size_t(127), size_t(128), size_t(239), size_t(240)}) {
        uint8_t once[kSha512Size];
        sha512(data.data(), n, once);
        // 17 does not divide 128, so pieces cross the block edge: seven make 119 bytes, and the
        // eighth puts 9 in the first block and 8 in the next.
        EXPECT_EQ(test::to_hex(once, sizeof once),
                  sha512_hex(std::string(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)), 17))
            << n;
    }
}

}  // namespace
}  // namespace mv
