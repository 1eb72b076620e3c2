// The solid groups a solid archive gets when none were asked for: by level
// and input size alone.
#include <gtest/gtest.h>

#include "pack/pack_job.h"

namespace mv::pack {
namespace {

InputItem file(int64_t size) {
    InputItem it;
    it.kind = InputKind::File;
    it.size = size;
    return it;
}

InputItem folder() {
    InputItem it;
    it.kind = InputKind::Folder;
    it.size = kBestSolidGroupBytes;  // a folder's size is never input
    return it;
}

struct GroupCase {
    const char* name;
    int level;
    std::vector<InputItem> items;
    int groups;
};

TEST(SolidGroups, DefaultFollowsLevelAndInputSize) {
    const int64_t g = kBestSolidGroupBytes;
    const GroupCase cases[] = {
        {"nothing to pack", 5, {}, 1},
        {"best, below two groups' input: one stream", 5, {file(g), file(g - 1)}, 1},
        {"best, two groups' input", 5, {file(g), file(g)}, 2},
        {"best, three and a half groups' input", 5, {file(3 * g), file(g / 2)}, 3},
        {"best, at most the cap however large", 5, {file(100 * g)}, kBestSolidMaxGroups},
        {"best, folders are no input", 5, {folder(), folder(), file(g)}, 1},
        {"default level: one group whatever the size", 3, {file(100 * g)}, 1},
        {"fast: one group", 1, {file(100 * g)}, 1},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        PackSettings pack;
        pack.level = c.level;
        EXPECT_EQ(default_solid_groups(c.items, pack), c.groups);
    }
}

}  // namespace
}  // namespace mv::pack
