// Turning files and folders on disk into archive entries: names relative to
// the given root with '\\' separators, times, attributes and data.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/archive_writer.h"

namespace mv::pack {

struct SourceItem {
    std::string path;        // on disk
    std::string name;        // archive name (UTF-8, '\\' separators)
    bool folder = false;
};

// Lists a file, or a folder's whole tree (its contents, named relative to it).
bool collect_items(const std::string& path, std::vector<SourceItem>& out, std::string& error);

// Header fields of an item (name forms, time, attributes); data not filled.
EntrySpec entry_for_item(const SourceItem& item);

bool read_file_bytes(const std::string& path, std::vector<uint8_t>& out);

}  // namespace mv::pack
