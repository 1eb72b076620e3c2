// Injected faults at the OS seam: exactly the nth call fails, once, the way
// the system fails (a write fills the disk after half of the buffer).
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/allocation_hook.h"
#include "platform/os.h"
#include "platform/os_faults.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

TEST(OsFaults, TheNthCallFailsOnce) {
    test::TempDir d;
    std::string name = d.file("f.bin");
    os::FileHandle h = os::create_file(name.c_str(), nullptr);
    ASSERT_NE(h, os::kInvalidHandle);
    uint32_t done = 0;
    os::fail_nth(os::Fault::Write, 2);
    EXPECT_TRUE(os::write_file(h, "0123456789", 10, &done));
    EXPECT_FALSE(os::write_file(h, "abcdefghij", 10, &done));
    EXPECT_EQ(done, 5u);  // half of it reached the disk
    EXPECT_TRUE(os::write_file(h, "!", 1, &done));
    EXPECT_TRUE(os::seek_file(h, 0, os::SeekOrigin::Begin));
    char back[32] = {};
    os::fail_nth(os::Fault::Read, 1);
    EXPECT_FALSE(os::read_file(h, back, sizeof back, &done));
    EXPECT_EQ(done, 0u);
    ASSERT_TRUE(os::read_file(h, back, sizeof back, &done));
    EXPECT_STREQ(back, "0123456789abcde!");
    os::fail_nth(os::Fault::Allocation, 3);
    EXPECT_FALSE(os::fault_now(os::Fault::Allocation));
    EXPECT_FALSE(os::fault_now(os::Fault::Allocation));
    EXPECT_TRUE(os::fault_now(os::Fault::Allocation));
    EXPECT_FALSE(os::fault_now(os::Fault::Allocation));  // once only
    os::fail_nth(os::Fault::Write, 1);
    os::fail_nth(os::Fault::Write, 0);                    // disarmed
    EXPECT_TRUE(os::write_file(h, "x", 1, &done));
    os::close_file(h);
}

// A source that records what reaches it, so the test sees which calls the
// counting hook let through and with which sizes.
struct Recorder {
    int allocations = 0, reallocations = 0, releases = 0;
    size_t last_size = 0;
    MemoryPurpose last_purpose = MemoryPurpose::Other;
};

AllocationHook recording_hook(Recorder& r) {
    return {[](void* c, size_t size, MemoryPurpose purpose) -> void* {
                Recorder& r = *static_cast<Recorder*>(c);
                ++r.allocations;
                r.last_size = size;
                r.last_purpose = purpose;
                return std::malloc(size);
            },
            [](void* c, void* block, size_t, size_t new_size, MemoryPurpose) -> void* {
                ++static_cast<Recorder*>(c)->reallocations;
                return std::realloc(block, new_size);
            },
            [](void* c, void* block, size_t size, MemoryPurpose) {
                Recorder& r = *static_cast<Recorder*>(c);
                ++r.releases;
                r.last_size = size;
                std::free(block);
            },
            &r};
}

TEST(OsFaults, AllocationFaultsSitInFrontOfTheHookInForce) {
    Recorder r;
    set_allocation_hook(recording_hook(r));
    os::fail_nth(os::Fault::Allocation, 2);
    uint64_t counted = os::allocations_counted();
    void* a = allocate(100, MemoryPurpose::LzWindow);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(r.last_size, 100u);
    EXPECT_EQ(r.last_purpose, MemoryPurpose::LzWindow);
    EXPECT_EQ(reallocate(a, 100, 200, MemoryPurpose::LzWindow), nullptr);  // the second fails
    EXPECT_EQ(r.reallocations, 0);                                         // and never reached the source
    void* b = reallocate(a, 100, 200, MemoryPurpose::LzWindow);           // the block was kept
    ASSERT_NE(b, nullptr);
    static_cast<uint8_t*>(b)[199] = 1;
    release(b, 200, MemoryPurpose::LzWindow);
    release(nullptr, 10, MemoryPurpose::LzWindow);  // reaches nothing
    EXPECT_EQ(r.allocations, 1);
    EXPECT_EQ(r.reallocations, 1);
    EXPECT_EQ(r.releases, 1);
    EXPECT_EQ(r.last_size, 200u);  // the size comes back with the block
    EXPECT_EQ(os::allocations_counted() - counted, 3u);
    void* zeroed = allocate_zeroed(64, MemoryPurpose::Other);
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(static_cast<uint8_t*>(zeroed)[i], 0);
    release(zeroed, 64, MemoryPurpose::Other);
    os::fail_nth(os::Fault::Allocation, 0);
    set_allocation_hook(default_allocation_hook());  // the counting hook forwarded to r
}

TEST(OsFaults, HeldObjectsComeFromTheHookAndGoBackToIt) {
    Recorder r;
    set_allocation_hook(recording_hook(r));
    {
        struct Pair {
            int a, b;
        };
        Held<Pair> p = make_held<Pair>(MemoryPurpose::Filter, Pair{3, 4});
        ASSERT_TRUE(p);
        EXPECT_EQ(p->b, 4);
        EXPECT_EQ(r.last_purpose, MemoryPurpose::Filter);
        Held<Pair> q = std::move(p);
        EXPECT_FALSE(p);
        EXPECT_EQ(r.releases, 0);
        os::fail_nth(os::Fault::Allocation, 1);
        EXPECT_FALSE(make_held_bytes(16, MemoryPurpose::Filter));  // no memory: empty, nothing to release
    }
    EXPECT_EQ(r.releases, 1);
    EXPECT_EQ(r.last_size, sizeof(int) * 2);
    os::fail_nth(os::Fault::Allocation, 0);
    set_allocation_hook(default_allocation_hook());  // the counting hook forwarded to r
}

}  // namespace
}  // namespace mv
