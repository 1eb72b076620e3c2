// Our text model against an independent implementation (the python3-ppmd
// package) with that package's range coder: streams it encodes must decode
// in our model byte for byte, and streams our model encodes must decode in
// the package. The inputs exhaust the heap many times over (text, machine
// code, random data), so the memory accounting and restarts are compared
// too, not only the statistics.
#include <gtest/gtest.h>

#include <tuple>

#include "oracle_range_coder.h"
#include "pack/ppm_symbol_encoder.h"
#include "ppm_test_support.h"
#include "ppmd_package.h"
#include "unpack/ppm_symbol_decoder.h"

namespace mv::test {
namespace {

// Large enough that every order restarts at every memory size; 16 MiB needs
// several MB of random data before order 2 runs out.
std::vector<uint8_t> corpus_for(unsigned memory_mib) {
    if (memory_mib >= 16) return make_mixed(1500000, 1000000, 4000000);
    return make_mixed(1500000, 500000, 500000);
}

using Params = std::tuple<unsigned, unsigned>;  // order, memory in MiB

class PpmOracle : public ::testing::TestWithParam<Params> {
protected:
    void SetUp() override {
        if (!ppmd_package_available()) GTEST_SKIP() << "python3-ppmd is not installed";
    }
};

TEST_P(PpmOracle, DecodesThePackagesStreams) {
    const auto [order, memory_mib] = GetParam();
    const std::vector<uint8_t> data = corpus_for(memory_mib);
    std::vector<uint8_t> stream;
    ASSERT_TRUE(ppmd_package_encode(data, order, memory_mib << 20, stream));
    ASSERT_FALSE(stream.empty());
    ASSERT_EQ(stream[0], 0) << "the package's streams start with a zero byte";

    PpmContextModel model;
    ASSERT_TRUE(model.start(memory_mib << 20, order));
    OracleRangeDecoder coder(stream.data(), stream.size());
    for (size_t i = 0; i < data.size(); ++i) {
        const int symbol = ppm_decode_symbol(model, coder);
        ASSERT_EQ(symbol, data[i]) << "first difference at byte " << i << " of " << data.size()
                                   << " after " << model.restart_count << " restarts";
    }
    EXPECT_GT(model.restart_count, 0u) << "the input should exhaust the heap";
    EXPECT_GT(model.heap.glue_passes, 0u) << "the input should reach the allocator's rare path";
    EXPECT_LE(coder.position(), stream.size() + 4);
}

TEST_P(PpmOracle, PackageDecodesOurStreams) {
    const auto [order, memory_mib] = GetParam();
    const std::vector<uint8_t> data = corpus_for(memory_mib);
    PpmContextModel model;
    ASSERT_TRUE(model.start(memory_mib << 20, order));
    std::vector<uint8_t> stream;
    OracleRangeEncoder coder(stream);
    for (uint8_t b : data) ASSERT_TRUE(ppm_encode_symbol(model, coder, b));
    coder.flush();
    EXPECT_GT(model.restart_count, 0u) << "the input should exhaust the heap";

    std::vector<uint8_t> decoded;
    ASSERT_TRUE(ppmd_package_decode(stream, order, memory_mib << 20, data.size(), decoded));
    ASSERT_EQ(decoded.size(), data.size());
    size_t first_difference = 0;
    while (first_difference < data.size() && decoded[first_difference] == data[first_difference]) ++first_difference;
    EXPECT_EQ(first_difference, data.size()) << "the package decodes our stream differently from this byte on";
}

INSTANTIATE_TEST_SUITE_P(OrdersAndMemory, PpmOracle,
                         ::testing::Combine(::testing::Values(2u, 4u, 6u, 8u, 16u, 32u, 64u),
                                            ::testing::Values(1u, 2u, 16u)),
                         [](const ::testing::TestParamInfo<Params>& info) {
                             return "order" + std::to_string(std::get<0>(info.param)) + "_mem" +
                                    std::to_string(std::get<1>(info.param)) + "mib";
                         });

}  // namespace
}  // namespace mv::test
