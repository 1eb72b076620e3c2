// The start and license texts come from the archive's script: every
// conversion must survive any bytes. Checks what must hold whatever the
// input: text_to_html fits the buffer html_length asks for, html_to_text is
// never longer than its input, and the document fits its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/html_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back(0);
    const char* input = text.data();
    size_t length = std::strlen(input);

    mv::looks_like_html(input);

    std::vector<char> html(mv::html_length(input) + 1);
    if (html.size() < length + 1) std::abort();  // a text never shrinks
    std::memcpy(html.data(), input, length + 1);
    if (!mv::text_to_html(html.data(), html.size())) std::abort();
    if (std::strlen(html.data()) != mv::html_length(input)) std::abort();

    std::vector<char> plain(length + 1);
    if (mv::html_to_text(input, plain.data()) > length) std::abort();

    std::vector<char> document(mv::html_buffer_size(length));
    if (!mv::build_document(input, size % 2 == 0, document.data(), document.size())) std::abort();
    mv::spoil_utf8_declaration(document.data());
    mv::plain_text_view(input);
    return 0;
}
