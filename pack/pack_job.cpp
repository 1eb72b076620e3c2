#include "pack/pack_job.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "archive/format.h"
#include "common/cpu_features.h"
#include "common/crc32.h"
#include "crypt/aes_tables.h"
#include "pack/cpu_tokens.h"
#include "pack/encrypted_entry.h"
#include "platform/encodings.h"

namespace mv::pack {

namespace {

// A big file is started ahead of its turn when it lies within this many
// input bytes of the next one in order.
constexpr int64_t kJobBigFile = 1 << 20;
constexpr int64_t kJobLookAheadBytes = int64_t(512) << 20;
// Segment parser threads started across the whole job at most.
constexpr size_t kJobMaxParsers = 8;

bool plain_ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// One slot per input: filled by a worker, taken by the writer.
struct Slot {
    PackedItem item;
    bool done = false;
};

struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Slot> slots;
    std::vector<bool> taken;  // non-solid: a worker has the unit
    size_t next = 0;      // next unit a non-solid worker takes
    size_t written = 0;   // inputs handed to the sink
    bool stop = false;
};

void pack_one(const InputItem& input, EntryPacker& packer, const char* password, PackedItem& out) {
    out.entry = entry_for_input(input);
    if (input.kind == InputKind::Folder) return;
    std::vector<uint8_t> data;
    if (!read_input_data(input, data, out.reason)) {
        out.ok = false;
        return;
    }
    packer.pack(out.entry, data);
    if (password[0] && !encrypt_entry(out.entry, password)) out.encrypt_failed = true;
}

// The next unit for a non-solid worker: in order, except that a big one
// ahead (within a bounded look-ahead) is started first, so that one large
// file packed last does not keep every other core idle at the end. Called
// with the lock held. sizes: the units' input bytes.
size_t take_next(Shared& s, const std::vector<int64_t>& sizes) {
    const size_t count = sizes.size();
    size_t best = count;
    int64_t ahead = 0;
    for (size_t u = s.next; u < count && ahead < kJobLookAheadBytes; ++u) {
        ahead += sizes[u];
        if (s.taken[u] || sizes[u] < kJobBigFile) continue;
        if (best == count || sizes[u] > sizes[best]) best = u;
    }
    if (best == count) best = s.next;
    s.taken[best] = true;
    while (s.next < count && s.taken[s.next]) ++s.next;
    return best;
}

bool groups_small_files(const PackJobSettings& settings) {
    return settings.small_file_groups && !settings.pack.solid && settings.pack.level > 0 && !settings.password[0];
}

// The process-wide tables the workers read (CRC-32 and its form, the AES
// tables, the processor probe) are built on first use without a lock: they
// are built here, before any worker starts, so the workers only read them.
void build_shared_tables() {
    const uint8_t byte = 0;
    (void)crc32_of(&byte, 1);
    (void)aes_tables();
    (void)crypto_features();
}

// Hands the finished slots to the sink in order; false when it stopped.
bool drain(Shared& s, size_t count, const std::function<bool(size_t, PackedItem&)>& sink) {
    for (size_t i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> hold(s.lock);
        s.changed.wait(hold, [&] { return s.slots[i].done; });
        hold.unlock();
        const bool go_on = sink(i, s.slots[i].item);
        s.slots[i].item = PackedItem();  // free the packed data
        hold.lock();
        s.written = i + 1;
        if (!go_on) s.stop = true;
        s.changed.notify_all();
        if (!go_on) return false;
    }
    return true;
}

}  // namespace

std::vector<size_t> plan_pack_units(const std::vector<InputItem>& items, const PackJobSettings& settings) {
    std::vector<size_t> starts;
    const bool grouping = groups_small_files(settings);
    int64_t run = -1;  // input bytes of the open run of small files; -1: none
    for (size_t i = 0; i < items.size(); ++i) {
        const InputItem& it = items[i];
        if (grouping && it.kind == InputKind::Folder && run >= 0) continue;
        const bool small = grouping && it.kind != InputKind::Folder && it.size < kGroupedFileSize;
        if (small && run >= 0 && run + it.size <= kGroupBytes) {
            run += it.size;
            continue;
        }
        starts.push_back(i);
        run = small ? it.size : -1;
    }
    starts.push_back(items.size());
    return starts;
}

uint16_t job_archive_flags(const std::vector<InputItem>& items, const PackJobSettings& settings) {
    if (settings.pack.solid && settings.pack.level > 0) return format::kArcSolid;
    if (!groups_small_files(settings)) return 0;
    const std::vector<size_t> starts = plan_pack_units(items, settings);
    for (size_t u = 0; u + 1 < starts.size(); ++u) {
        size_t files = 0;
        for (size_t i = starts[u]; i < starts[u + 1]; ++i) files += items[i].kind != InputKind::Folder;
        if (files > 1) return format::kArcSolid;
    }
    return 0;
}

EntrySpec entry_for_input(const InputItem& item) {
    EntrySpec e;
    e.folder = item.kind == InputKind::Folder;
    // A Unix host: the attributes field is the whole st_mode, file-type bits
    // included, so a link is told from a file by S_IFLNK.
    e.host_system = format::kHostUnix;
    e.attributes = item.mode;
    struct tm local;
    time_t t = static_cast<time_t>(item.mtime_sec);
    if (item.utc_wall_clock)
        gmtime_r(&t, &local);
    else
        localtime_r(&t, &local);
    const int year = local.tm_year + 1900;
    if (year < 1980) {
        e.dos_time = dos_time(1980, 1, 1, 0, 0, 0);
    } else {
        e.dos_time = dos_time(year > 2107 ? 2107 : year, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                              local.tm_min, local.tm_sec);
        // Odd seconds and the sub-second part go into the extended time.
        e.ext_time.present = true;
        e.ext_time.add_second = (local.tm_sec & 1) != 0;
        e.ext_time.remainder = item.mtime_nsec / 100;
        e.ext_time.precision_bytes = 3;
    }
    std::string name = item.name;
    for (char& c : name)
        if (c == '/') c = '\\';
    if (plain_ascii(name)) {
        e.name = name;
    } else {
        char oem[1024];
        if (!ansi_to_oem(name.c_str(), oem, sizeof oem)) oem[0] = 0;
        e.name = oem;
        char16_t wide[1024];
        utf8_to_wide(name.c_str(), wide, 1024);
        e.wide_name = wide;
        e.unicode = UnicodeForm::Utf8;
    }
    e.unpack_version = 20;
    return e;
}

bool read_input_data(const InputItem& item, std::vector<uint8_t>& out, std::string& reason) {
    out.clear();
    if (item.kind == InputKind::Link) {
        out.assign(item.link_target.begin(), item.link_target.end());
        return true;
    }
    FILE* f = std::fopen(item.path.c_str(), "rb");
    if (!f) {
        reason = std::strerror(errno);
        return false;
    }
    if (item.size > 0) out.reserve(static_cast<size_t>(item.size));
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    const bool ok = !std::ferror(f);
    if (!ok) reason = std::strerror(errno);
    std::fclose(f);
    return ok;
}

int default_solid_groups(const std::vector<InputItem>& items, const PackSettings& pack) {
    if (pack.level < 5) return 1;
    int64_t input = 0;
    for (const InputItem& item : items)
        if (item.kind == InputKind::File && item.size > 0) input += item.size;
    const int64_t groups = input / kBestSolidGroupBytes;
    return groups < 1 ? 1 : groups > kBestSolidMaxGroups ? kBestSolidMaxGroups : static_cast<int>(groups);
}

bool run_pack_job(const std::vector<InputItem>& items, const PackJobSettings& settings,
                  const std::function<bool(size_t, PackedItem&)>& sink) {
    const size_t count = items.size();
    const bool solid = settings.pack.solid && settings.pack.level > 0;
    size_t threads = settings.threads < 1 ? 1 : static_cast<size_t>(settings.threads);
    if (solid) {
        size_t groups = static_cast<size_t>(settings.solid_groups < 1 ? default_solid_groups(items, settings.pack)
                                                                       : settings.solid_groups);
        if (groups > count) groups = count ? count : 1;
        threads = groups;
    }
    PackSettings pack = settings.pack;
    pack.threads = static_cast<int>(threads);
    // The workers are busy with other entries too: the segments of large
    // entries get at most as many extra parser threads as there are
    // workers, and never more than kJobMaxParsers (each holds about 27 MiB),
    // whatever number of large entries is packed at once.
    std::atomic<int> parser_slots(static_cast<int>(std::min(threads, kJobMaxParsers)));
    pack.parser_slots = &parser_slots;
    CpuTokens cpu_tokens(static_cast<int>(threads));
    // Non-solid: the units of work, and the settings of a run of small files.
    const std::vector<size_t> starts = solid ? std::vector<size_t>{0, count} : plan_pack_units(items, settings);
    const size_t units = starts.size() - 1;
    PackSettings run_pack = pack;
    run_pack.solid = true;
    run_pack.store_unpacked_in_run = true;
    auto files_in = [&](size_t u) {
        size_t files = 0;
        for (size_t i = starts[u]; i < starts[u + 1]; ++i) files += items[i].kind != InputKind::Folder;
        return files;
    };
    if (threads == 1) {
        EntryPacker packer(pack);
        for (size_t u = 0; u < units; ++u) {
            std::unique_ptr<EntryPacker> run;
            if (!solid && files_in(u) > 1) run.reset(new EntryPacker(run_pack));
            for (size_t i = starts[u]; i < starts[u + 1]; ++i) {
                PackedItem item;
                pack_one(items[i], run ? *run : packer, settings.password, item);
                if (!sink(i, item)) return false;
            }
        }
        return true;
    }

    if (!solid) pack.cpu_tokens = &cpu_tokens;
    build_shared_tables();
    Shared s;
    s.slots.resize(count);
    std::vector<std::thread> workers;
    std::vector<int64_t> sizes;   // non-solid: the units' input bytes
    std::vector<size_t> unit_of;  // and the unit of each input
    if (solid) {
        // Contiguous groups of about equal input size, each its own stream.
        int64_t total = 0;
        for (const InputItem& it : items) total += it.size;
        std::vector<size_t> starts{0};
        int64_t seen = 0;
        for (size_t i = 0; i < count && starts.size() < threads; ++i) {
            seen += items[i].size;
            if (seen * static_cast<int64_t>(threads) >= total * static_cast<int64_t>(starts.size()) && i + 1 < count)
                starts.push_back(i + 1);
        }
        starts.push_back(count);
        for (size_t g = 0; g + 1 < starts.size(); ++g) {
            workers.emplace_back([&, begin = starts[g], end = starts[g + 1]] {
                EntryPacker packer(pack);
                for (size_t i = begin; i < end; ++i) {
                    PackedItem item;
                    pack_one(items[i], packer, settings.password, item);
                    std::lock_guard<std::mutex> hold(s.lock);
                    if (s.stop) return;
                    s.slots[i].item = std::move(item);
                    s.slots[i].done = true;
                    s.changed.notify_all();
                }
            });
        }
    } else {
        // Units in flight are bounded: a worker starts a unit only within
        // this many units of the one being written.
        const size_t window = threads * kJobWindowPerThread;
        sizes.assign(units, 0);
        unit_of.assign(count + 1, units);
        for (size_t u = 0; u < units; ++u) {
            for (size_t i = starts[u]; i < starts[u + 1]; ++i) {
                sizes[u] += items[i].size;
                unit_of[i] = u;
            }
        }
        s.taken.assign(units, false);
        for (size_t t = 0; t < threads; ++t) {
            workers.emplace_back([&, window] {
                EntryPacker packer(pack);
                for (;;) {
                    size_t u;
                    {
                        std::unique_lock<std::mutex> hold(s.lock);
                        s.changed.wait(hold, [&] {
                            return s.stop || s.next >= units || s.next < unit_of[s.written] + window;
                        });
                        if (s.stop || s.next >= units) return;
                        u = take_next(s, sizes);
                    }
                    std::unique_ptr<EntryPacker> run;
                    if (files_in(u) > 1) run.reset(new EntryPacker(run_pack));
                    cpu_tokens.acquire();
                    for (size_t i = starts[u]; i < starts[u + 1]; ++i) {
                        PackedItem item;
                        pack_one(items[i], run ? *run : packer, settings.password, item);
                        std::lock_guard<std::mutex> hold(s.lock);
                        if (s.stop) break;
                        s.slots[i].item = std::move(item);
                        s.slots[i].done = true;
                        s.changed.notify_all();
                    }
                    cpu_tokens.release();
                }
            });
        }
    }
    const bool ok = drain(s, count, sink);
    for (std::thread& w : workers) w.join();
    return ok;
}

}  // namespace mv::pack
