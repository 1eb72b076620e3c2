// Packing a list of inputs on several threads with a result that does not
// depend on their number: every non-solid entry is packed on its own by
// whichever worker takes it, a solid run by one worker in order, and the
// entries are handed to the caller strictly in input order.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/entry_packer.h"
#include "pack/input_tree.h"

namespace mv::pack {

struct PackJobSettings {
    PackSettings pack;
    int threads = 1;           // workers (1: everything in the calling thread's order)
    // Solid archives: independent solid runs, one per worker; 0: the
    // default rule (default_solid_groups).
    int solid_groups = 1;
    const char* password = "";  // non-empty: every file's data is encrypted
    // Non-solid archives: runs of small files share one stream (see
    // plan_small_file_groups); large files stay entries of their own.
    bool small_file_groups = false;
};

// Small-file groups. A file below kGroupedFileSize joins the run of small
// files before it (in input order; folders do not break a run) while the
// run's input stays within kGroupBytes; each run is one solid stream whose
// first entry starts afresh, so every run decodes on its own. A small entry
// pays for its own tables and a cold window when packed alone: in a run it
// starts with the tables and the history of the files before it. A file that
// does not pack smaller in its run is stored and ends the run (the next
// file starts a new one). The runs depend only on the inputs' kinds and
// sizes, never on the thread count.
inline constexpr int64_t kGroupedFileSize = int64_t(256) << 10;
inline constexpr int64_t kGroupBytes = int64_t(4) << 20;

// The first item of each unit a worker packs at once (a run of small files,
// or one other item), in order; items.size() ends the list.
std::vector<size_t> plan_pack_units(const std::vector<InputItem>& items, const PackJobSettings& settings);

// The solid groups of a solid archive when none were asked for. At the best
// level (where the text model makes decoding slow) one group per
// kBestSolidGroupBytes of input, at most kBestSolidMaxGroups, so an input
// below twice that stays one stream; at every other level one group. On the
// corpus (195 MB) that is 4 groups: the archive as small as with one,
// packed in about a quarter of the time, and installed in about the same
// time (the module writes in archive order with bounded memory, so a later
// group is decoded only a little ahead of the writer). The count depends on the inputs alone, never on the
// thread count.
inline constexpr int64_t kBestSolidGroupBytes = int64_t(40) << 20;
inline constexpr int kBestSolidMaxGroups = 4;
int default_solid_groups(const std::vector<InputItem>& items, const PackSettings& pack);

// The archive flags a job writes (solid when any entry continues another's
// stream).
uint16_t job_archive_flags(const std::vector<InputItem>& items, const PackJobSettings& settings);

struct PackedItem {
    EntrySpec entry;      // header fields and packed data, ready to write
    bool ok = true;       // false: the input could not be read (reason), nothing to write
    std::string reason;
    bool encrypt_failed = false;  // no random salt could be had
};

// Header fields of an input (name forms, Unix mode, times); no data.
EntrySpec entry_for_input(const InputItem& item);

// Reads what an entry of the input stores: a file's bytes or a link's target.
bool read_input_data(const InputItem& item, std::vector<uint8_t>& out, std::string& reason);

// Packs items and calls sink for each, in input order; sink returns false to
// stop the run (a write error). Returns false when the run was stopped.
// A solid run of n groups cuts the inputs into n contiguous parts of about
// equal input size; each part begins a new solid stream.
bool run_pack_job(const std::vector<InputItem>& items, const PackJobSettings& settings,
                  const std::function<bool(size_t index, PackedItem& item)>& sink);

// Limits of the job: entries in flight at once beyond the one being written.
inline constexpr size_t kJobWindowPerThread = 4;

}  // namespace mv::pack
