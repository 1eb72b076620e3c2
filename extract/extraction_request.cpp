/*
 * Packs names into one buffer per form, hands them back in the order added, and wipes a request's
 * password when the request is destroyed.
 */
#include "extract/extraction_request.h"

#include "crypt/secure_wipe.h"

namespace mv {

void NameList::add(const char* name, const char16_t* wide_name) {
    // Offsets are kept, not pointers, because growth may move the buffer; pointers handed out by
    // next() hold only until the next add().
    narrow_at_.push_back(static_cast<uint32_t>(narrow_.size()));
    for (const char* p = name ? name : ""; *p; ++p) narrow_.push_back(*p);
    narrow_.push_back(0);
    if (wide_name && *wide_name) {
        wide_at_.push_back(static_cast<uint32_t>(wide_.size()));
        for (const char16_t* w = wide_name; *w; ++w) wide_.push_back(*w);
        wide_.push_back(0);
    } else {
        wide_at_.push_back(UINT32_MAX);
    }
}

bool NameList::next(const char** name, const char16_t** wide) {
    if (cursor_ >= narrow_at_.size()) return false;
    *name = narrow_.data() + narrow_at_[cursor_];
    *wide = wide_at_[cursor_] == UINT32_MAX ? nullptr : wide_.data() + wide_at_[cursor_];
    ++cursor_;
    return true;
}

ExtractionRequest::~ExtractionRequest() { secure_wipe(password, sizeof password); }

}  // namespace mv
