// The module's string table on Linux (the Windows module has it as a
// resource in resources/strings.rc; a unit test keeps the two identical).
// Texts that speak of Windows itself or of its window controls have their
// terminal forms here; the test lists those ids once as the only allowed
// differences.
#include <cstring>

#include "platform/os.h"

namespace mv::os {
namespace {

struct StringRow {
    int id;
    const char* text;
};

const StringRow kStrings[] = {
    {100, "Select destination folder"},
    {101, "Extracting %s"},
    {102, "Skipping %s"},
    {103, "Unexpected end of archive"},
    {104, "The file \"%s\" header is corrupt"},
    {105, "The archive comment header is corrupt"},
    {106, "The archive comment is corrupt"},
    {107, "Not enough memory"},
    {108, "Unknown method in %s"},
    {109, "Cannot open %s"},
    {110, "Cannot create %s"},
    {111, "Cannot create folder %s"},
    {112, "CRC failed in the encrypted file %s (wrong password ?)"},
    {113, "CRC failed in %s"},
    {114, "Packed data CRC failed in %s"},
    {115, "Wrong password for %s"},
    {116, "Write error in the file %s. Probably the disk is full"},
    {117, "Read error in the file %s"},
    {118, "File close error"},
    {119, "The required volume is absent"},
    {120, "The archive is either in unknown format or damaged"},
    {121, "Extracting from %s"},
    {123, "Next volume"},
    {124, "The archive header is corrupt"},
    {125, "Close"},
    {126, "Error"},
    {127, "Errors encountered while performing the operation\nLook at the messages above for more details"},
    {128, "bytes"},
    {129, "modified on"},
    {130, "folder is not accessible"},
    {131, "Some files could not be created.\nThe messages above give the reason; mend it and restart this installation"},
    {132, "Some installation files are corrupt.\nPlease download a fresh copy and retry the installation"},
    {133, "All files"},
    {134, "%s is a link: the link is replaced, not what it points to"},
    {165, "Cannot create %s: made it as %s"},
    {150, "<ul><li>Press <b>Enter</b> to start extraction.</li><br><br>"},
    {151, "<li>Type another destination folder at the prompt to"},
    {152, "install elsewhere (~ is your home folder), or give it"},
    {153, "with the option -d.</lI><br><br>"},
    {154, "<lI>If the destination folder does not exist, it will be"},
    {155, "created automatically before extraction.</lI></ul>"},
    {230, "No password for %s: a silent run cannot ask for it"},
    {231, "Stop the installation?\nWhat it has installed so far is removed."},
    {232, "Stop"},
    {233, "The files are installed in %s"},
    // Only on Linux: failures with the system's reason, the refused links,
    // and the count of links made that point outside the destination.
    {160, "Cannot create %s: %s"},
    {161, "Cannot create folder %s: %s"},
    {163, "Cannot create %s: a folder on its way is a symbolic link"},
    {164, "Links pointing outside the destination: %s"},
};

}  // namespace

int32_t load_string_resource(int id, char* out, int32_t capacity) {
    if (capacity <= 0) return 0;
    out[0] = 0;
    for (const StringRow& row : kStrings) {
        if (row.id != id) continue;
        int32_t n = static_cast<int32_t>(std::strlen(row.text));
        if (n > capacity - 1) n = capacity - 1;
        std::memcpy(out, row.text, n);
        out[n] = 0;
        return n;
    }
    return 0;
}

// Linux has no dialog resources; the right-to-left switch comes from the
// translation table alone.
bool has_dialog_resource(const char*) { return false; }

}  // namespace mv::os
