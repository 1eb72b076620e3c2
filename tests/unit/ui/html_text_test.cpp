// The start and license texts: HTML detection, plain text made HTML, and the
// plain-text reduction of the fallback view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/html_text.h"

namespace mv {
namespace {

const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

std::string to_html(const std::string& text) {
    std::vector<char> buffer(html_buffer_size(text.size()));
    std::copy(text.begin(), text.end(), buffer.begin());
    buffer[text.size()] = 0;
    EXPECT_TRUE(text_to_html(buffer.data(), buffer.size()));
    return buffer.data();
}

TEST(HtmlText, LooksLikeHtml) {
    struct {
        const char* text;
        bool html;
    } cases[] = {
        {"plain text", false},
        {"<b>bold</b>", true},
        {"</>", true},                        // '>' right after "</"
        {"</12345678901234567>", true},       // '>' at offset 19
        {"</123456789012345678>", false},     // offset 20 is too far
        {"a </ b", false},                    // no '>' before the end
        {"<b>open only", false},              // no closing tag
        {"x <br> y", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(looks_like_html(c.text), c.html) << c.text;
    EXPECT_FALSE(looks_like_html(nullptr));
}

TEST(HtmlText, PlainTextBecomesHtml) {
    struct {
        std::string text, html;
    } cases[] = {
        // A blank line gives one <br>, the second of two spaces &nbsp;.
        {"line one\r\n\r\nline two  x", kStyle + "line one<br>line two &nbsp;x"},
        {"a\r\nb", kStyle + "a\r\nb"},                    // a single CR LF stays
        {"a\r\n\r\n\r\nb", kStyle + "a<br><br>b"},        // three pairs: two <br>
        {"a\n\nb\r\rc", kStyle + "a\n\nb\r\rc"},          // lone LF and CR are copied
        {"   ", kStyle + " &nbsp;&nbsp;"},
        {"", kStyle},
    };
    for (const auto& c : cases) EXPECT_EQ(to_html(c.text), c.html) << c.text;
}

TEST(HtmlText, TextToHtmlFitsExactlyAndZeroesTheRest) {
    // Only spaces: 6 bytes per space after the first, the most a text grows.
    std::string spaces(1000, ' ');
    EXPECT_EQ(to_html(spaces).size(), kStyle.size() + 1 + 6 * 999);
    struct {
        std::string text;
    } cases[] = {{"a  b\r\n\r\n\r\nc   d"}, {"\r\n\r\n"}, {"x"}, {""}};
    for (const auto& c : cases) {
        size_t wanted = html_length(c.text.c_str());
        std::vector<char> buffer(wanted + 1 + 8, 'z');
        std::copy(c.text.begin(), c.text.end(), buffer.begin());
        buffer[c.text.size()] = 0;
        std::vector<char> exact(buffer.begin(), buffer.begin() + static_cast<long>(wanted) + 1);
        EXPECT_FALSE(text_to_html(buffer.data(), wanted)) << c.text;  // one byte short: unchanged
        EXPECT_EQ(std::string(buffer.data()), c.text);
        EXPECT_TRUE(text_to_html(exact.data(), exact.size())) << c.text;
        EXPECT_EQ(std::string(exact.data()), to_html(c.text));
        EXPECT_TRUE(text_to_html(buffer.data(), buffer.size()));
        EXPECT_EQ(std::string(buffer.data()), to_html(c.text));
        for (size_t i = wanted; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0) << c.text << " at " << i;
    }
}

TEST(HtmlText, HtmlToText) {
    struct {
        std::string html, text;
    } cases[] = {
        {"a&amp;b</b>", "ab"},                                  // entity dropped in HTML
        {"a&amp;b", "a&amp;b"},                                 // kept in a plain text
        {"x</p>y", "x\r\n\r\ny"},
        {"x<BR>y</b>", "x\r\ny"},
        {"x<P>y</P>z", "xy\r\n\r\nz"},
        {"<STYLE>b{c:d}</Style>visible</b>", "visible"},
        {"<style>never closed", ""},
        {"a<b", "a"},                                           // tag to the end of the text
        {"one\r\ntwo</b>", "one two"},                          // line break as one space
        {"\r\nstart</b>", " start"},                            // also at the very start
        {"a \r\n b</b>", "a b"},
        {"a    b", "a b"},                                      // spaces collapse in any text
        {"a\r\nb", "a\r\nb"},                                   // line breaks kept in a plain text
        {"a&nbsp;&nbsp;b</i>", "ab"},
        {"long &entity_with_no_semicolon_near x; y</i>", "long &entity_with_no_semicolon_near x; y"},
        {"&123456789012345678;</i>", ""},                       // ';' 19 after the '&'
        {"&1234567890123456789;</i>", "&1234567890123456789;"},   // 20 after: too far
    };
    for (const auto& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.html;
}

const std::string kUtf8Head =
    "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";

std::string document(const std::string& text, bool utf8) {
    std::vector<char> buffer(html_buffer_size(text.size()), 'z');
    EXPECT_TRUE(build_document(text.c_str(), utf8, buffer.data(), buffer.size()));
    std::string built = buffer.data();
    for (size_t i = built.size(); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0) << text << " at " << i;
    return built;
}

TEST(HtmlText, Documents) {
    struct {
        std::string text;
        bool utf8;
        std::string document;
    } cases[] = {
        // A plain text: style first, then the document with its UTF-8 head.
        {"line one\r\n\r\nline two  x", true,
         kStyle + "<html>" + kUtf8Head + "line one<br>line two &nbsp;x</html>"},
        {"a  b", false, kStyle + "<html>a &nbsp;b</html>"},
        // An HTML text with its own tag: the tag and the spaces before it go,
        // no closing tag and no style are added.
        {"  <HTML><b>x</b>", true, "<html>" + kUtf8Head + "<b>x</b>"},
        {"  <b>x</b>", false, "<html>  <b>x</b></html>"},    // no own tag: kept whole
        {"", false, kStyle + "<html></html>"},
    };
    for (const auto& c : cases) EXPECT_EQ(document(c.text, c.utf8), c.document) << c.text;

    char small[20];
    EXPECT_FALSE(build_document("<b>x</b>", true, small, sizeof small));
    std::string head = "<html>" + kUtf8Head;
    std::vector<char> spoiled(head.begin(), head.end());
    spoiled.push_back(0);
    spoil_utf8_declaration(spoiled.data());
    EXPECT_NE(std::string(spoiled.data()).find("charset=_tf-8\""), std::string::npos);
}

TEST(HtmlText, PlainViewOfTexts) {
    struct {
        const char* text;
        std::string shown;
    } cases[] = {
        // Single line breaks become spaces, blank lines line breaks,
        // repeated spaces collapse.
        {"first\r\nsecond\r\n\r\nthird   x", "first second\r\nthird x"},
        {"  <html><b>Bold</b> &amp; more</p>next", " Bold more\r\n\r\nnext"},
        {" <ul><li>Press <b>Install</b> button to start extraction.</li><br><br>",
         " Press Install button to start extraction.\r\n\r\n"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plain_text_view(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace mv
