// text_probe: runs the shared table of text conversion cases (the file
// given) against the Windows build of the conversions, printing each failure
// and "cases failed=N". Exit 0 when every case passed, 1 otherwise.
#include <cstdio>

#include "tests/unit/ui/html_text_cases.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: text_probe CASES-FILE\n");
        return 2;
    }
    int failures = mv::text_cases::check_file(argv[1], [](const std::string& what) { std::printf("%s\n", what.c_str()); });
    std::printf("cases failed=%d\n", failures);
    return failures == 0 ? 0 : 1;
}
