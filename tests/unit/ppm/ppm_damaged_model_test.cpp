// The model's own references, damaged on purpose: whatever a reference
// holds, decoding ends with -1 instead of reading outside the heap (run under
// the sanitizer build to see the difference). A sound model never holds such
// references; these checks are the last line behind the model-drop rule.
#include <gtest/gtest.h>

#include <functional>

#include "pack/ppm_range_encoder.h"
#include "pack/ppm_symbol_encoder.h"
#include "ppm_test_support.h"
#include "unpack/ppm_range_decoder.h"
#include "unpack/ppm_symbol_decoder.h"

namespace mv::test {
namespace {

// A model that has seen some text, with a coder over a block of it, stopped
// where the current context has (or lacks) exactly one symbol.
struct Fixture {
    PpmContextModel model;
    PpmRangeDecoder coder;
    MemoryPpmInput input{{}};
    std::vector<uint8_t> block;

    explicit Fixture(bool one_symbol_context) {
        const std::vector<uint8_t> text = make_text(200000, 8);
        {
            PpmContextModel enc;
            EXPECT_TRUE(enc.start(1u << 20, 6));
            PpmRangeEncoder out;
            out.start(block);
            for (uint8_t b : text) ppm_encode_symbol(enc, out, b);
            out.finish();
        }
        input = MemoryPpmInput(block);
        coder.start(input);
        EXPECT_TRUE(model.start(1u << 20, 6));
        for (size_t i = 0; i < text.size(); ++i) {
            EXPECT_EQ(ppm_decode_symbol(model, coder), text[i]);
            if (i > 50000 && (ppm_num_stats(model.context(model.min_context)) == 1) == one_symbol_context) break;
        }
    }
    uint8_t* current() { return model.context(model.min_context); }
};

TEST(PpmDamagedModel, BadReferencesEndDecoding) {
    struct Case {
        const char* what;
        bool one_symbol_context;
        std::function<void(Fixture&)> damage;
    };
    const Case cases[] = {
        {"context beyond the heap end", false, [](Fixture& f) { f.model.min_context = f.model.heap.heap_end + 1; }},
        {"context at the text position", false, [](Fixture& f) { f.model.min_context = f.model.heap.text; }},
        {"context far outside", true, [](Fixture& f) { f.model.min_context = 0xFFFFFFF0u; }},
        {"symbol array outside", false, [](Fixture& f) { ppm_store32(f.current() + 4, f.model.heap.alloc_size - 6); }},
        {"symbol array in the text", false, [](Fixture& f) { ppm_store32(f.current() + 4, 1); }},
        {"no symbols", false, [](Fixture& f) { ppm_store16(f.current(), 0); }},
        {"too many symbols", false, [](Fixture& f) { ppm_store16(f.current(), 300); }},
        {"suffix outside", true, [](Fixture& f) { ppm_store32(f.current() + 8, 0x7FFFFFF0u); }},
        {"no suffix below a one-symbol context", true, [](Fixture& f) { ppm_store32(f.current() + 8, 0); }},
        {"frequency 0 in a one-symbol context", true, [](Fixture& f) { f.current()[3] = 0; }},
        {"frequency 200 in a one-symbol context", true, [](Fixture& f) { f.current()[3] = 200; }},
    };
    for (const Case& c : cases) {
        Fixture f(c.one_symbol_context);
        c.damage(f);
        EXPECT_EQ(ppm_decode_symbol(f.model, f.coder), -1) << c.what;
    }
}

// Damage that only shows during escapes or the model update: decoding goes on
// until some check fails or the data ends, and never leaves the heap.
TEST(PpmDamagedModel, DamagedSuffixChainsStayInsideTheHeap) {
    for (uint32_t bad : {0u, 1u, 0x7FFFFFF0u}) {
        Fixture f(false);
        // Point every context's suffix in the upper heap at `bad`.
        for (uint32_t ref = f.model.heap.hi_unit; ref + 12 <= f.model.heap.heap_size(); ref += 12) {
            uint8_t* c = f.model.context(ref);
            if (ppm_num_stats(c) >= 1 && ppm_num_stats(c) <= 256 && ppm_suffix(c) != 0) ppm_store32(c + 8, bad);
        }
        int result = 0;
        for (int i = 0; i < 100000 && result >= 0; ++i) result = ppm_decode_symbol(f.model, f.coder);
        EXPECT_EQ(result, -1) << bad;
    }
}

}  // namespace
}  // namespace mv::test
