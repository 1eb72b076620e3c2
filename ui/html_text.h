// Plain-text rendering of the start and license texts where no HTML view is
// available: tags are dropped, <br>, <p> and list items break lines, and the
// common character entities are decoded.
#pragma once
#include <string>

namespace mv {

std::string html_to_text(const std::string& html);

}  // namespace mv
