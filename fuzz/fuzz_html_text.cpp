// The plain-text rendering of start and license texts over arbitrary bytes:
// unknown tags, cut entities, stray '<' and '&', bytes of every value.
#include <cstdint>
#include <string>

#include "ui/html_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string html(reinterpret_cast<const char*>(data), size);
    std::string text = mv::html_to_text(html);
    // Rendering again must also hold (the text may still hold '<' and '&').
    mv::html_to_text(text);
    return 0;
}
