/*
 * Keeps names and wide names in parallel lists walked by one cursor, and wipes the password when a
 * request is destroyed.
 */
#include "archive/extraction_request.h"

#include "crypt/secure_wipe.h"

namespace mv {

void NameList::add(const char* name, const char16_t* wide_name) {
    names_.emplace_back(name ? name : "");
    // A null still adds an empty entry, keeping both lists equally long.
    wide_names_.emplace_back(wide_name ? wide_name : u"");
}

bool NameList::next(const char** name, const char16_t** wide) {
    if (cursor_ >= names_.size()) return false;
    *name = names_[cursor_].c_str();
    *wide = wide_names_[cursor_].empty() ? nullptr : wide_names_[cursor_].c_str();
    ++cursor_;
    return true;
}

ExtractionRequest::~ExtractionRequest() { secure_wipe(password, sizeof password); }

}  // namespace mv
