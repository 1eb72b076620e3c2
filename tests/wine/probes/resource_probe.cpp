// resource_probe: reads the resources of a built module (the path given) as
// Windows sees them and prints key=value lines: the version strings, the
// manifest's text, the size of bitmap 101 and of icon 100's images.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Looks in the string table for language 0409 (US English) and code page 04B0 (Unicode). A string
// missing there prints no line. The value found points into block and is not freed.
void print_version_string(const void* block, const char* name) {
    char query[128];
    std::snprintf(query, sizeof query, "\\StringFileInfo\\040904B0\\%s", name);
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueA(block, query, &value, &length) && value) std::printf("version.%s=%s\n", name, static_cast<char*>(value));
}

}  // namespace

// Exits with 2 without a path and 1 when the module cannot be loaded. A missing resource does not
// change the code; its line is just absent.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
    static char block[16384];
    // A size of 0 means no version resource; one larger than the buffer is skipped.
    if (size && size <= sizeof block && GetFileVersionInfoA(argv[1], 0, sizeof block, block)) {
        for (const char* name : {"ProductName", "FileDescription", "FileVersion", "ProductVersion"})
            print_version_string(block, name);
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        // The root block holds the numeric version, two 16-bit parts to a 32-bit word: 0x00010002
        // prints as 1.2.
        if (VerQueryValueA(block, "\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
            std::printf("version.fixed=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                        HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    }
    // Loading as a data file runs none of the module's code.
    HMODULE module = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return 1;
    // Type 24 is RT_MANIFEST, and ID 1 is the one used for a program's own manifest.
    if (HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
        DWORD bytes = SizeofResource(module, found);
        const char* text = static_cast<const char*>(LockResource(LoadResource(module, found)));
        // One line: the test looks for the elements it needs.
        std::printf("manifest=");
        // The resource has no terminating zero, so its size bounds the loop.
        for (DWORD i = 0; text && i < bytes; ++i)
            if (text[i] != '\r' && text[i] != '\n') std::putchar(text[i]);
        std::printf("\n");
    }
    if (HBITMAP bitmap = LoadBitmapA(module, MAKEINTRESOURCEA(101))) {
        BITMAP info;
        if (GetObjectA(bitmap, sizeof info, &info)) std::printf("bitmap=%ldx%ld\n", info.bmWidth, info.bmHeight);
        DeleteObject(bitmap);
    }
    for (int side : {32, 16}) {
        HICON icon = static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(100), IMAGE_ICON, side, side, 0));
        ICONINFO parts;
        BITMAP colour;
        // GetIconInfo makes new bitmaps that the caller must delete, apart from the icon itself.
        if (icon && GetIconInfo(icon, &parts) && GetObjectA(parts.hbmColor, sizeof colour, &colour)) {
            std::printf("icon%d=%ldx%ld bits=%u\n", side, colour.bmWidth, colour.bmHeight, colour.bmBitsPixel);
            DeleteObject(parts.hbmColor);
            DeleteObject(parts.hbmMask);
        }
        if (icon) DestroyIcon(icon);
    }
    FreeLibrary(module);
    return 0;
}
