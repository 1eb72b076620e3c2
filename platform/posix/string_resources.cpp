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
    {250, "Cannot create %s: the name is a device of Windows"},
    {230, "No password for %s: a silent run cannot ask for it"},
    {231, "Stop the installation?\nWhat it has installed so far is removed."},
    {232, "Stop"},
    {233, "The files are installed in %s"},
    // Undoing installs.
    {300, "An install into %s did not finish.\nUndo what it did?"},
    {301, "Unfinished install"},
    {302, "The unfinished install in %s was undone"},
    {303, "Remove %s from %s?"},
    {304, "Uninstall"},
    {305, "Removed %s"},
    {306, "Kept %s: it was changed after the install"},
    {307, "Would remove %s"},
    {308, "No install record in %s: nothing was removed"},
    {309, "%s was removed"},
    {310, "Usage: uninstall [-s] [--dry-run] [--help]"},
    {312, "Removes what the install put in %s: its files not changed since, its shortcuts, then its folders once empty."},
    {313, "Changed files are kept and named. Files the install replaced are not brought back; what the script's Delete removed and what its Setup program did are not undone."},
    {314, "  -s         ask nothing; say only what was kept\n  --dry-run  say what would be removed, remove nothing\n  --help     show this text"},
    {311, "Unknown option %s (uninstall --help lists them)"},
    // Only on Linux: failures with the system's reason, the refused links,
    // and the count of links made that point outside the destination.
    {160, "Cannot create %s: %s"},
    {161, "Cannot create folder %s: %s"},
    {163, "Cannot create %s: a folder on its way is a symbolic link"},
    {164, "Links pointing outside the destination: %s"},
    // The installer signature.
    {270, "%s is not signed, and a signed installer is required"},
    {271, "%s is signed by key %s, which is not a trusted key"},
    {272, "%s was changed after it was signed: its signature does not match"},
    {273, "Cannot read %s to check its signature"},
    {274, "%s is not a public key"},
    {275, "Signature: none"},
    {276, "Signature: Ed25519, key id %s"},
    {277, "Signature: Ed25519, key id %s, does not match the file"},
    // Only on Linux: the checks before writing, the rules of unattended
    // runs, and what happened when nothing or not everything was done.
    {200, "The archive is cut short: nothing was installed. Please download a fresh copy"},
    {201, "The archive cannot be read: nothing was installed. Please download a fresh copy"},
    {202, "Not enough free space for %s: %s needed (--no-space-check installs anyway)"},
    {203, "Cannot start the setup program %s"},
    {204, "Wrong password for %s: nothing more is extracted"},
    {205, "The license was declined: nothing was installed"},
    {206, "Kept the existing %s (-s asks nothing; --overwrite=all replaces)"},
    {207, "Nothing was extracted: every file exists and was kept"},
    {208, "No shortcut made and no setup program run, because of the errors above"},
    {209, "Cannot use the destination folder %s: %s"},
};


// The Windows texts of the ids that have a terminal form above: a
// translation table made for the Windows module keys them by these.
const StringRow kWindowsTexts[] = {
    {127, "Errors encountered while performing the operation\nLook at the information window for more details"},
    {131, "Some files could not be created.\nPlease close all applications, reboot Windows and restart this "
          "installation"},
    {150, "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"},
    {151, "<li>Use <b>Browse</b> button to select the destination"},
    {152, "folder from the folders tree. It can be also entered"},
    {153, "manually.</lI><br><br>"},
};

int32_t copy_row(const StringRow* rows, size_t count, int id, char* out, int32_t capacity) {
    if (capacity <= 0) return 0;
    out[0] = 0;
    for (size_t i = 0; i < count; ++i) {
        if (rows[i].id != id) continue;
        int32_t n = static_cast<int32_t>(std::strlen(rows[i].text));
        if (n > capacity - 1) n = capacity - 1;
        std::memcpy(out, rows[i].text, n);
        out[n] = 0;
        return n;
    }
    return 0;
}

}  // namespace

int32_t load_translation_key_text(int id, char* out, int32_t capacity) {
    return copy_row(kWindowsTexts, sizeof kWindowsTexts / sizeof kWindowsTexts[0], id, out, capacity);
}

int32_t load_string_resource(int id, char* out, int32_t capacity) {
    return copy_row(kStrings, sizeof kStrings / sizeof kStrings[0], id, out, capacity);
}

// Linux has no dialog resources; the right-to-left switch comes from the
// translation table alone.
bool has_dialog_resource(const char*) { return false; }

}  // namespace mv::os
