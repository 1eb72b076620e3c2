// The archive reader over arbitrary bytes in memory: signature search, every
// block kind, names, times, comments, and then a test-mode extraction of the
// same bytes through the data channel and the decoders. Must never crash,
// read outside a buffer, loop, or stop the run with a fatal condition other
// than lack of memory for a claimed size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "extract/archive_comment.h"
#include "extract/extractor.h"
#include "extract/reader_reports.h"
#include "extract/run_state.h"
#include "platform/lead_bytes.h"

namespace {

// A password is at hand, so encrypted headers never prompt; no reporter is
// installed, so nothing is shown.
void prepare(mv::ExtractionRequest& request) { std::strcpy(request.password, "fuzz"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (mv::build_lead_byte_table(), true);
    (void)ready;
    mv::reset_error();
    mv::run_state() = mv::RunState{};
    {
        mv::ExtractionRequest request;
        prepare(request);
        mv::ArchiveReader reader;
        mv::attach_reader(reader, request.password, sizeof request.password);
        if (reader.open_archive_memory(data, size, "fuzz")) {
            std::vector<uint8_t> comment;
            mv::read_comment(reader, request.password, comment);
            for (int i = 0; i < 100000 && reader.is_open(); ++i) {
                if (reader.read_header() == 0) break;
                if (reader.current_type == mv::format::kEndBlock) break;
                reader.skip_to_next();
            }
        }
        mv::report_reader_issues(reader);
    }
    {
        mv::ExtractionRequest request;
        prepare(request);
        request.masks.add("*");
        request.test_only = true;
        mv::ArchiveReader reader;
        mv::attach_reader(reader, request.password, sizeof request.password);
        reader.open_memory(data, size, "fuzz");
        if (reader.check_archive(true) && mv::report_reader_issues(reader)) {
            mv::Extractor extractor(request);
            extractor.extract_from(reader);
        }
        mv::report_reader_issues(reader);
    }
    // Memory cannot fail for the fuzzer's inputs, and nothing here writes or
    // asks: any other fatal stop is a fault.
    int stop = mv::run_state().stop_code;
    if (stop != 0 && stop != mv::kExitMemory) std::abort();
    return 0;
}
