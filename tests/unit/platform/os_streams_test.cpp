// The security and stream seam: which stored stream names address a stream
// of the file itself, and, on Linux, streams as extended attributes (two
// streams on one file, the size limit, a file system without attributes).
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <string>

#include "platform/os_streams.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

TEST(OsStreams, OwnStreamNames) {
    struct Case {
        std::u16string name;
        bool own;
    };
    const Case kCases[] = {
        {u":Zone.Identifier:$DATA", true},
        {u":thumb", true},
        {u":x:$data", true},
        {u":a", true},
        {u":", false},              // no name
        {u"::$DATA", false},        // the file's own data
        {u"x", false},              // would name the sibling file "<file>x"
        {u"\\..\\..\\evil", false},  // would leave the destination
        {u":a\\b", false},
        {u":a/b", false},
        {u":a:$INDEX_ALLOCATION", false},
        {u":a:$DATA:x", false},
        {u":a:$DAT", false},
        {std::u16string(u":a\0b", 4), false},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(os::is_own_stream_name(c.name.data(), c.name.size()), c.own)
            << std::string(c.name.begin(), c.name.end());
}

TEST(OsStreams, SecurityInformationFlags) {
    EXPECT_EQ(os::security_information(false), 7u);
    EXPECT_EQ(os::security_information(true), 15u);
    // Linux keeps no descriptors: nothing is asked for or applied.
    EXPECT_FALSE(os::security_descriptors_supported());
    EXPECT_FALSE(os::enable_privileges());
}

TEST(OsStreams, StreamsAsExtendedAttributes) {
    test::TempDir dir;
    const std::string file = dir.file("f");
    test::write_file(file, std::string("main data"));
    if (setxattr(file.c_str(), "user.mossvik-probe", "1", 1, 0) != 0) {
        GTEST_SKIP() << "the test folder's file system keeps no user extended attributes (errno " << errno << ")";
    }
    ASSERT_EQ(os::stream_store(), os::StreamStore::attributes);
    const std::u16string zone = u":Zone.Identifier:$DATA", thumb = u":thumb";
    const std::string zone_data = "[ZoneTransfer]\r\nZoneId=3\r\n", thumb_data(3000, 't');
    std::string narrow = file;
    EXPECT_EQ(os::write_stream_attribute(narrow.c_str(), nullptr, zone.data(), zone.size(), zone_data.data(),
                                         static_cast<uint32_t>(zone_data.size())),
              os::StreamWrite::written);
    // The wide name serves when the narrow one is empty.
    std::u16string wide(file.begin(), file.end());
    EXPECT_EQ(os::write_stream_attribute("", wide.c_str(), thumb.data(), thumb.size(), thumb_data.data(),
                                         static_cast<uint32_t>(thumb_data.size())),
              os::StreamWrite::written);
    struct Back {
        const char* attribute;
        const std::string& data;
    };
    for (const Back& b : {Back{"user.DosStream.Zone.Identifier:$DATA", zone_data},
                          Back{"user.DosStream.thumb:$DATA", thumb_data}}) {
        char value[4096];
        ssize_t n = getxattr(file.c_str(), b.attribute, value, sizeof value);
        ASSERT_GE(n, 0) << b.attribute;
        EXPECT_EQ(std::string(value, static_cast<size_t>(n)), b.data) << b.attribute;
    }
    // Beyond the attribute limit, or beyond what this file system holds.
    const std::string huge(os::stream_attribute_limit() + 1, 'h');
    EXPECT_EQ(os::write_stream_attribute(narrow.c_str(), nullptr, thumb.data(), thumb.size(), huge.data(),
                                         static_cast<uint32_t>(huge.size())),
              os::StreamWrite::too_large);
    const std::string limit(os::stream_attribute_limit(), 'l');
    os::StreamWrite at_limit = os::write_stream_attribute(narrow.c_str(), nullptr, thumb.data(), thumb.size(),
                                                          limit.data(), static_cast<uint32_t>(limit.size()));
    EXPECT_TRUE(at_limit == os::StreamWrite::written || at_limit == os::StreamWrite::too_large);
    // A refused name or a missing file is a failure, never a write elsewhere.
    const std::u16string sibling = u"x";
    EXPECT_EQ(os::write_stream_attribute(narrow.c_str(), nullptr, sibling.data(), sibling.size(), "1", 1),
              os::StreamWrite::failed);
    EXPECT_FALSE(test::exists(file + "x"));
    const std::string missing = dir.file("missing");
    EXPECT_EQ(os::write_stream_attribute(missing.c_str(), nullptr, thumb.data(), thumb.size(), "1", 1),
              os::StreamWrite::failed);
}

}  // namespace
}  // namespace mv
