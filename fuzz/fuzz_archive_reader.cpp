// The archive reader over arbitrary bytes: signature search, every block
// kind, names, times, comments, and then a test-mode extraction of the same
// file through the data channel and the decoders. Must never crash, read
// outside a buffer, or loop.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "control/sfx_context.h"
#include "extract/archive_comment.h"
#include "extract/error_report.h"
#include "extract/extractor.h"
#include "platform/lead_bytes.h"

namespace {

std::string g_path;

void init() {
    mv::build_lead_byte_table();
    mv::install_file_reports();
    // Reports go to the terminal UI; keep them out of the fuzzer's output.
    if (!std::freopen("/dev/null", "w", stdout)) return;
    char name[] = "/tmp/fuzz-archive-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    g_path = name;
    // The process must not end on any input: a fatal exit shows up as a crash
    // with its stack, so the fuzzer reports it.
    mv::set_pre_exit_step([] { std::abort(); });
    // A password is at hand, so encrypted headers never prompt.
    std::strcpy(mv::sfx().password, "fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (init(), true);
    (void)ready;
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    mv::reset_error();
    mv::sfx().state = mv::kStateRunning;
    {
        mv::ArchiveReader reader;
        std::strcpy(reader.request().password, "fuzz");
        if (reader.open_archive(g_path.c_str())) {
            std::vector<uint8_t> comment;
            mv::read_comment(reader, comment);
            for (int i = 0; i < 100000 && reader.is_open(); ++i) {
                if (reader.read_header() == 0) break;
                if (reader.current_type == mv::format::kEndBlock) break;
                reader.skip_to_next();
            }
        }
    }
    {
        mv::ExtractionRequest request;
        request.masks.add("*");
        request.archive_names.add(g_path.c_str());
        request.test_only = true;
        std::strcpy(request.password, "fuzz");
        mv::Extractor extractor(request);
        extractor.run_extraction();
    }
    return 0;
}
