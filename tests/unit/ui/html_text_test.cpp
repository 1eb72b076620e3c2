// The start and license texts: HTML detection, plain text made HTML, and the
// plain-text reduction of the fallback view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/html_text.h"
#include "ui/html_text_cases.h"

namespace mv {
namespace {

const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

// The table shared with the Windows build's check under Wine.
TEST(HtmlText, SharedCases) {
    // A return of -1, for a table that is unreadable or has no cases, fails the check below too,
    // so a missing file cannot pass as success.
    int failures = text_cases::check_file(MV_SOURCE_DIR "/tests/unit/ui/html_text_cases.txt",
                                          [](const std::string& what) { ADD_FAILURE() << what; });
    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(looks_like_html(nullptr));
    EXPECT_EQ(html_to_text(std::string()), "");
}

std::string to_html(const std::string& text) {
    std::vector<char> buffer(html_buffer_size(text.size()));
    std::copy(text.begin(), text.end(), buffer.begin());
    // The conversion works in place: the buffer holds the terminated source on entry and the HTML
    // on return, so it is sized for the result from the start.
    buffer[text.size()] = 0;
    EXPECT_TRUE(text_to_html(buffer.data(), buffer.size()));
    return buffer.data();
}

TEST(HtmlText, TextToHtmlFitsExactlyAndZeroesTheRest) {
    // Only spaces: 6 bytes per space after the first, the most a text grows.
    std::string spaces(1000, ' ');
    // The first space stays one byte and the other 999 become "&nbsp;", six bytes each: 5995 bytes
    // after the style.
    EXPECT_EQ(to_html(spaces).size(), kStyle.size() + 1 + 6 * 999);
    struct {
        std::string text;
    } cases[] = {{"a  b\r\n\r\n\r\nc   d"}, {"\r\n\r\n"}, {"x"}, {""}};
    for (const auto& c : cases) {
        size_t wanted = html_length(c.text.c_str());
        // Room for the result, its terminator and 8 spare bytes. The 'z' filling makes any byte
        // that the conversion fails to clear visible.
        std::vector<char> buffer(wanted + 1 + 8, 'z');
        std::copy(c.text.begin(), c.text.end(), buffer.begin());
        buffer[c.text.size()] = 0;
        // Copied before any conversion, so it holds the plain source in a buffer of precisely the
        // needed size, wanted + 1.
        std::vector<char> exact(buffer.begin(), buffer.begin() + static_cast<long>(wanted) + 1);
        EXPECT_FALSE(text_to_html(buffer.data(), wanted)) << c.text;  // one byte short: unchanged
        EXPECT_EQ(std::string(buffer.data()), c.text);
        EXPECT_TRUE(text_to_html(exact.data(), exact.size())) << c.text;
        EXPECT_EQ(std::string(exact.data()), to_html(c.text));
        // Converts the same buffer again, which relies on the refused call above having left the
        // source intact.
        EXPECT_TRUE(text_to_html(buffer.data(), buffer.size()));
        EXPECT_EQ(std::string(buffer.data()), to_html(c.text));
        // Covers the terminator and the 8 spare bytes.
        for (size_t i = wanted; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0) << c.text << " at " << i;
    }
}

const std::string kUtf8Head =
    "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";

std::string document(const std::string& text, bool utf8) {
    // Filled with 'z' so that the loop below can tell written zeros from untouched bytes.
    std::vector<char> buffer(html_buffer_size(text.size()), 'z');
    EXPECT_TRUE(build_document(text.c_str(), utf8, buffer.data(), buffer.size()));
    std::string built = buffer.data();
    for (size_t i = built.size(); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0) << text << " at " << i;
    return built;
}

TEST(HtmlText, DocumentsFillTheirBufferWithZeros) {
    EXPECT_EQ(document("a  b", false), kStyle + "<html>a &nbsp;b</html>");
    // Input that is already HTML gets no style; its leading spaces go and the charset head is
    // inserted right after the html tag.
    EXPECT_EQ(document("  <html><b>x</b>", true), "<html>" + kUtf8Head + "<b>x</b>");
    char small[20];
    // 20 bytes cannot hold even the charset head, so the call must refuse.
    EXPECT_FALSE(build_document("<b>x</b>", true, small, sizeof small));
    std::string head = "<html>" + kUtf8Head;
    std::vector<char> spoiled(head.begin(), head.end());
    spoiled.push_back(0);
    spoil_utf8_declaration(spoiled.data());
    // A single letter changes, so the declaration keeps its length and can be altered in place.
    EXPECT_NE(std::string(spoiled.data()).find("charset=_tf-8\""), std::string::npos);
}

TEST(HtmlText, Utf8DocumentsOnNtAndLater9xBuilds) {
    // For platform 1 the limit is build 1998: 0x040A07CE has low bits 0x07CE = 1998 and passes,
    // 0x07CD = 1997 does not. Platforms 0 and 2 give true even for build 0.
    struct {
        uint32_t platform, build;
        bool utf8;
    } cases[] = {{1, 1997, false}, {1, 1998, true}, {1, 0x040A07CD, false},  // 9x: the low 16 bits count
                 {1, 0x040A07CE, true}, {2, 0, true}, {2, 1381, true}, {0, 0, true}};
    for (const auto& c : cases)
        EXPECT_EQ(document_in_utf8(c.platform, c.build), c.utf8) << c.platform << "/" << c.build;
}

}  // namespace
}  // namespace mv
