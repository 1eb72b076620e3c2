// create and sfx: the inputs are walked first (so the progress line knows
// the totals), then packed by the job and streamed to the output entry by
// entry; the output is removed when the run fails.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "crypt/secure_wipe.h"
#include "module_locator.h"
#include "platform/os_processors.h"
#include "output_file.h"
#include "pack_checks.h"
#include "archive/format.h"
#include "pack/archive_writer.h"
#include "pack/encrypted_entry.h"
#include "pack/pack_job.h"
#include "pack/service_block_writer.h"
#include "pack/volume_writer.h"
#include "term_progress.h"
#include "trust_commands.h"

namespace mv::cli {

namespace {

// The cores this process may run on (taskset, a container's limit), or all
// the machine has when that cannot be read: more threads than that only
// share the same cores and hold more memory.
int usable_cores() { return os::usable_processors(); }

// Goes through the packer's own input reader with an item that has only its path filled in. It
// serves the module, the comment and the security data alike.
bool read_whole(const std::string& path, std::vector<uint8_t>& out) {
    mv::pack::InputItem item;
    item.path = path;
    std::string reason;
    if (mv::pack::read_input_data(item, out, reason)) return true;
    std::fprintf(stderr, "mossvik: cannot read %s: %s\n", path.c_str(), reason.c_str());
    return false;
}

// The destructor wipes the text, so each early return of run_pack clears the password too.
struct Password {
    char text[kPasswordCapacity] = {};
    ~Password() { secure_wipe(text, sizeof text); }
};

// Where the blocks go: one archive, streamed to the output entry by entry,
// or a split set, kept in memory and written to its files at the end.
struct Target {
    // Exactly one of the two pointers must be set before any call: the methods test only single
    // and otherwise use set unchecked.
    mv::pack::ArchiveWriter* single = nullptr;
    mv::pack::VolumeSetWriter* set = nullptr;
    bool encrypt_headers(const char* password) {
        return single ? single->encrypt_headers(password) : set->encrypt_headers(password);
    }
    void begin(uint16_t flags) { single ? (void)single->begin(flags) : set->begin(flags); }
    void entry(const mv::pack::EntrySpec& e) { single ? (void)single->entry(e) : set->entry(e); }
    void service(const mv::pack::EntrySpec& e) { single ? (void)single->service(e) : set->service(e); }
    void end() { single ? (void)single->end(0) : set->end(0); }
    bool failed() const { return single ? single->failed() : set->failed(); }
    std::string error() const { return single ? "cannot encrypt the comment (no random salt)" : set->error(); }
    // What is ready to be written now (the single archive's new bytes).
    bool flush(Output& out) {
        // A split set has nothing to write yet, as its volumes go to their files after the last
        // entry.
        if (!single) return true;
        const bool ok = out.write(single->bytes());
        // Emptying the buffer after each write keeps memory use near the size of one entry instead
        // of the whole archive.
        single->bytes().clear();
        return ok;
    }
};

// The security and stream blocks that follow an entry. False with a message.
bool service_blocks(const Options& o, const char* password, const std::vector<uint8_t>* acl,
                    const mv::pack::InputItem& item, Target& target) {
    // Blocks are gathered first and handed to the target afterwards, so a stream that cannot be
    // read leaves none of this entry's service blocks in the archive. The security block comes
    // before the streams.
    std::vector<mv::pack::EntrySpec> blocks;
    if (acl) blocks.push_back(mv::pack::packed_service(mv::format::kServiceSecurity, *acl, o.pack.level));
    std::string error;
    if (o.streams && item.kind == mv::pack::InputKind::File &&
        !mv::pack::stream_blocks(item.path, o.pack.level, blocks, error)) {
        std::fprintf(stderr, "mossvik: %s\n", error.c_str());
        return false;
    }
    for (mv::pack::EntrySpec& s : blocks) {
        // An empty password means no encryption. Otherwise each service block is encrypted by
        // itself before it is added.
        if (password[0] && !mv::pack::encrypt_entry(s, password)) {
            std::fprintf(stderr, "mossvik: cannot encrypt the streams of %s (no random salt)\n", item.path.c_str());
            return false;
        }
        target.service(s);
    }
    return true;
}

// Writes one volume of a split set as module followed by data, and removes the file again if any
// step fails. Volumes after the first pass an empty module.
bool write_file(const std::string& path, const std::vector<uint8_t>& module, const std::vector<uint8_t>& data,
                bool executable) {
    Output f;
    if (!f.open(path)) return false;
    if (!f.write(module) || !f.write(data) || !f.close(executable)) {
        f.discard();
        return false;
    }
    return true;
}

}  // namespace

int run_pack(Options& o) {
    const bool sfx = o.command == kSfx;
    if (o.operands.size() < 2) {
        std::fprintf(stderr, "mossvik: %s needs %s and at least one PATH (see mossvik %s --help)\n",
                     command_name(o.command), sfx ? "OUTPUT" : "ARCHIVE", command_name(o.command));
        return kExitFatal;
    }
    if (o.solid_groups > 1 && !o.pack.solid) {
        std::fputs("mossvik: --solid-groups applies to --solid archives\n", stderr);
        return kExitFatal;
    }
    if (!o.text_given && o.pack.level >= 5) {
        // --best: the text model only where it gains enough to be worth its
        // slower decoding (see docs/packer.md).
        o.pack.text = mv::pack::TextModel::automatic;
        o.pack.text_min_gain_percent = 5;
    }
    // SOURCE_DATE_EPOCH stands for --mtime @VALUE --clamp-mtime unless
    // --mtime is given; a malformed value fails the run, as the convention asks.
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (!o.mtime_given && epoch && *epoch) {
        if (!mv::pack::parse_source_date_epoch(epoch, o.times.date)) {
            std::fprintf(stderr, "mossvik: SOURCE_DATE_EPOCH is not a number of seconds: %s\n", epoch);
            return kExitFatal;
        }
        o.times.active = true;
        o.times.clamp = true;
    }
    if (o.times.clamp && !o.times.active) {
        std::fputs("mossvik: --clamp-mtime needs --mtime DATE (or SOURCE_DATE_EPOCH)\n", stderr);
        return kExitFatal;
    }
    SecretKey signing_key;
    if (!o.sign_key.empty()) {
        if (o.volume_size != 0 || o.operands[0] == "-") {
            std::fputs("mossvik: --sign signs one file: give OUTPUT (not -) and no --volume-size\n", stderr);
            return kExitFatal;
        }
        if (!load_secret_key(o.sign_key, signing_key)) return kExitFatal;
    }
    std::vector<uint8_t> module;
    if (sfx) {
        std::vector<std::string> tried;
        const std::string path = locate_module(o.module, tried);
        if (path.empty()) {
            std::fprintf(stderr, "mossvik: no %s module found; looked at:\n", o.module.c_str());
            for (const std::string& t : tried) std::fprintf(stderr, "  %s\n", t.c_str());
            if (o.module == "windows")
                std::fputs("mossvik: the Windows module is built by ./scripts/build.sh windows (mingw-w64) and installed\n"
                           "  into share/mossvik/ by cmake --install; or give --module FILE\n", stderr);
            else if (o.module == "linux")
                std::fputs("mossvik: the Linux module is built by ./scripts/build.sh static (musl-tools) and installed\n"
                           "  into share/mossvik/ by cmake --install; or give --module FILE\n", stderr);
            else
                std::fputs("mossvik: give --module FILE\n", stderr);
            return kExitFatal;
        }
        if (!read_whole(path, module)) return kExitFatal;
        // The archive starts where the module ends, and the module looks for
        // it only that far into its file: a longer module would never find it.
        if (module.size() > static_cast<uint64_t>(mv::format::kMaxSignatureOffset)) {
            std::fprintf(stderr,
                         "mossvik: %s: the module is %llu bytes; it finds an archive that starts within "
                         "its first %lld bytes only\n",
                         path.c_str(), static_cast<unsigned long long>(module.size()),
                         static_cast<long long>(mv::format::kMaxSignatureOffset));
            return kExitFatal;
        }
    }
    std::vector<uint8_t> comment;
    if (!o.comment_file.empty() && !read_whole(o.comment_file, comment)) return kExitFatal;

    mv::pack::InputOptions in;
    in.base_dir = o.base_dir;
    in.excludes = o.excludes;
    in.follow_links = o.follow_links;
    std::vector<mv::pack::InputItem> items;
    std::vector<mv::pack::InputProblem> problems;
    std::string error;
    const std::vector<std::string> paths(o.operands.begin() + 1, o.operands.end());
    if (!mv::pack::collect_inputs(paths, in, items, problems, error)) {
        std::fprintf(stderr, "mossvik: %s\n", error.c_str());
        return kExitFatal;
    }
    for (const mv::pack::InputProblem& p : problems)
        std::fprintf(stderr, "mossvik: %s: %s\n", mv::pack::shown_name(p.path).c_str(), p.reason.c_str());
    mv::pack::apply_time_policy(items, o.times);
    if (sfx) {
        // What the installer will make of its script and names, said while
        // it can still be changed: warnings only, the output is written.
        warn_script(comment, stderr);
        const bool windows_module = module.size() >= 2 && module[0] == 'M' && module[1] == 'Z';
        if (windows_module) warn_windows_names(items, stderr);
    }

    Password password;
    if (o.password.source != PasswordOptions::Source::None && !read_password(o.password, true, password.text))
        return kExitFatal;

    const bool split = o.volume_size != 0;
    if (split && o.operands[0] == "-") {
        std::fputs("mossvik: a split set is written to files: give OUTPUT, not -\n", stderr);
        return kExitFatal;
    }
    std::vector<uint8_t> acl;
    if (!o.acl_file.empty() && !read_whole(o.acl_file, acl)) return kExitFatal;
    Output out;
    // An archive refused for a terminal is a usage error, not a create error.
    if (!split && !out.open(o.operands[0])) return o.operands[0] == "-" ? kExitFatal : kExitCreate;
    // Messages go where the archive does not.
    std::FILE* talk = out.to_stdout() ? stderr : stdout;
    // The archive inside the tree it packs is left out, as tar does.
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind != mv::pack::InputKind::File || !out.is(items[i])) continue;
        std::fprintf(stderr, "mossvik: %s: the archive itself, not packed\n",
                     mv::pack::shown_name(items[i].path).c_str());
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }

    if (o.pack.solid) mv::pack::order_for_solid(items);

    mv::pack::PackJobSettings job;
    job.pack = o.pack;
    job.threads = o.threads > 0 ? o.threads : usable_cores();
    if (job.threads < 1) job.threads = 1;
    job.solid_groups = o.solid_groups;
    job.password = password.text;

    mv::pack::ArchiveWriter single;
    std::unique_ptr<mv::pack::VolumeSetWriter> set;
    Target writer;
    if (split) {
        // A split set's blocks are placed by one writer in order.
        set.reset(new mv::pack::VolumeSetWriter(o.volume_size, module.size(), !o.old_volume_names));
        writer.set = set.get();
        job.threads = 1;
    } else {
        writer.single = &single;
    }
    if (o.password.encrypt_headers && !writer.encrypt_headers(password.text)) {
        std::fputs("mossvik: cannot encrypt the headers (no random salt)\n", stderr);
        out.discard();
        return kExitFatal;
    }
    mv::pack::EntryPacker flags_of(o.pack);
    writer.begin(flags_of.archive_flags());
    if (!o.comment_file.empty()) writer.service(mv::pack::packed_comment(comment, o.pack.level));
    if (writer.failed()) {
        std::fprintf(stderr, "mossvik: %s\n", writer.error().c_str());
        out.discard();
        return kExitFatal;
    }
    if (!split && (!out.write(module) || !writer.flush(out))) {
        out.discard();
        return kExitWrite;
    }
    const std::vector<uint8_t>* acl_data = o.acl_file.empty() ? nullptr : &acl;
    bool service_failed = false;

    uint64_t total_bytes = 0, files = 0, bytes_in = 0;
    for (const mv::pack::InputItem& it : items) total_bytes += static_cast<uint64_t>(it.size);
    TermProgress progress(stderr, o.verbosity >= 0, items.size(), total_bytes);
    bool salt_failed = false;
    size_t skipped = problems.size();
    const bool ok = mv::pack::run_pack_job(items, job, [&](size_t i, mv::pack::PackedItem& p) {
        const mv::pack::InputItem& it = items[i];
        if (p.encrypt_failed) {
            progress.clear();
            std::fprintf(stderr, "mossvik: cannot encrypt %s (no random salt)\n", it.path.c_str());
            salt_failed = true;
            return false;
        }
        if (!p.ok) {
            progress.clear();
            std::fprintf(stderr, "mossvik: %s: %s\n", mv::pack::shown_name(it.path).c_str(), p.reason.c_str());
            ++skipped;
            return true;
        }
        if (o.verbosity > 0) {
            progress.clear();
            std::fprintf(talk, "%s%s\n", mv::pack::shown_name(it.name).c_str(),
                         it.kind == mv::pack::InputKind::Folder ? "/" : "");
        }
        writer.entry(p.entry);
        if (!service_blocks(o, password.text, acl_data, it, writer)) {
            service_failed = true;
            return false;
        }
        ++files;
        bytes_in += p.entry.unpacked_size;
        const bool written = writer.flush(out);
        progress.update(files, bytes_in);
        return written;
    });
    progress.clear();
    if (!ok) {
        out.discard();
        return salt_failed || service_failed ? kExitFatal : kExitWrite;
    }
    writer.end();
    if (writer.failed()) {
        std::fprintf(stderr, "mossvik: %s\n", writer.error().c_str());
        out.discard();
        return kExitFatal;
    }
    if (split) {
        // The set's files, the module in front of the first; their names are
        // printed, one a line, for scripts.
        std::vector<std::vector<uint8_t>>& volumes = set->volumes();
        const std::vector<std::string> names =
            mv::pack::volume_file_names(o.operands[0], volumes.size(), o.old_volume_names);
        if (names.empty()) {
            std::fprintf(stderr, "mossvik: cannot name %u volumes after %s\n", static_cast<unsigned>(volumes.size()),
                         o.operands[0].c_str());
            return kExitFatal;
        }
        for (size_t i = 0; i < volumes.size(); ++i) {
            if (!write_file(names[i], i == 0 ? module : std::vector<uint8_t>(), volumes[i], sfx && i == 0))
                return kExitWrite;
            std::printf("%s\n", names[i].c_str());
        }
        if (std::fflush(stdout) != 0) return kExitWrite;
        return skipped ? kExitWarning : kExitSuccess;
    }
    if (!writer.flush(out) || !out.close(sfx)) {
        out.discard();
        return kExitWrite;
    }
    if (!o.sign_key.empty() && !sign_installer(out.path(), signing_key)) {
        out.discard();
        return kExitWrite;
    }
    if (o.verbosity >= 0) {
        char in_text[32], out_text[32];
        format_bytes(in_text, sizeof in_text, bytes_in);
        const uint64_t archive_size = out.written() - module.size();
        format_bytes(out_text, sizeof out_text, archive_size);
        const double ratio = bytes_in ? 100.0 * static_cast<double>(archive_size) / static_cast<double>(bytes_in) : 0;
        char module_text[48] = "";
        if (sfx) {
            char m[32];
            format_bytes(m, sizeof m, module.size());
            std::snprintf(module_text, sizeof module_text, " + module %s", m);
        }
        // Headers outweigh a tiny input: no ratio then, the data is as good as stored.
        char ratio_text[24];
        std::snprintf(ratio_text, sizeof ratio_text, ratio > 100.0 || !bytes_in ? "stored" : "%.1f%%", ratio);
        std::fprintf(talk, "%s: %llu %s, %s -> %s (%s)%s, %.1f s%s\n",
                     out.to_stdout() ? "standard output" : out.path().c_str(), static_cast<unsigned long long>(files),
                     files == 1 ? "entry" : "entries", in_text, out_text, ratio_text, module_text, progress.seconds(),
                     skipped ? "; some inputs were left out (see above)" : "");
        std::fflush(talk);
    }
    return skipped ? kExitWarning : kExitSuccess;
}

}  // namespace mv::cli
