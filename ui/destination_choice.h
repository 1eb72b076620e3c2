// The folder Browse puts into the destination field. When the destination
// ends in a folder the install is to make (the product's folder, which does
// not exist yet), a parent picked for it keeps that folder's name: with
// "C:\Program Files\Tundra" in the field, picking "D:\Apps" gives
// "D:\Apps\Tundra". A picked folder that already ends in that name, or a
// destination that exists, gives the picked folder as it is.
#pragma once
#include <cstddef>

namespace mv {

void browsed_destination(const char* current, bool current_exists, const char* picked, char* out,
                         size_t capacity);

}  // namespace mv
