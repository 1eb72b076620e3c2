// Pack, then extract, a real Unix tree: the input describes a small tree of
// folders, files and symbolic links in any order (links to files, folders and
// other links of the tree, dangling links, links that climb out of the tree
// or are absolute), which is made on disk in a private sandbox under
// $TMPDIR, collected and packed as the packer does it (stored or LZ at every
// level, the text model, filters, solid with one or more groups or not,
// encrypted data and headers, a comment), and extracted by the module's
// driver into an empty destination beside it.
//
// Checked: the destination holds exactly the tree (no entry missing, none
// more); every file's bytes, permission bits less the umask and modification
// time at the format's resolution; every folder's bits and time; every link's
// stored target. A link that stays inside the tree must be made; one that
// leads outside may be made (with its target as stored) or refused, and only
// such a refusal may raise the exit code. Nothing outside the destination
// changes: the sandbox holds only its own four names and the folder outside
// only its untouched file (links point at both).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "extract/extraction_request.h"
#include "extract/extractor.h"
#include "extract/run_state.h"
#include "pack/archive_writer.h"
#include "pack/entry_packer.h"
#include "pack/input_tree.h"
#include "pack/lz_filter_plan.h"
#include "pack/pack_job.h"
#include "platform/lead_bytes.h"
#include "platform/os.h"

namespace fs = std::filesystem;

namespace {

std::string g_root, g_in, g_dest, g_outside, g_archive;
std::string g_start;  // the fuzzer's own current folder, given back after each input
const char kCanary[] = "canary";
constexpr mode_t kUmask = 022;

void require(bool ok) {
    if (!ok) __builtin_trap();
}

// The input read as a stream of choices; past its end every choice is 0.
struct Choices {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t below(uint32_t n) { return n ? byte() % n : 0; }
    uint32_t word() {
        uint32_t v = byte();
        v |= static_cast<uint32_t>(byte()) << 8;
        v |= static_cast<uint32_t>(byte()) << 16;
        return v | static_cast<uint32_t>(byte()) << 24;
    }
    bool left() const { return at < size; }
};

enum class Kind { File, Folder, Link };

// How a link's target was made, and so what extraction must do with it.
enum class Reach {
    Inside,  // relative, climbs only at its start and no further than its folder: must be made
    Either,  // outside the tree, absolute, or an unusual form: made as stored or refused
};

struct Node {
    Kind kind = Kind::File;
    int parent = -1;  // index of a folder node, -1: the top
    std::string name;
    std::string path;  // below the top, '/' separated
    int depth = 0;     // folders between the top and the node
    std::vector<uint8_t> data;
    mode_t mode = 0644;
    int64_t mtime_sec = 0;
    uint32_t mtime_nsec = 0;
    std::string target;
    Reach reach = Reach::Inside;
};

void remove_tree(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return;
    for (const auto& e : fs::recursive_directory_iterator(path, ec))
        if (!e.is_symlink(ec)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

void init() {
    mv::build_lead_byte_table();
    // Times are stored as local times: one fixed zone keeps every second
    // representable, and one umask fixes the expected permission bits.
    setenv("TZ", "UTC0", 1);
    tzset();
    umask(kUmask);
    g_start = fs::current_path().string();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-roundtrip-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) std::abort();
    g_root = name.data();
    g_in = g_root + "/in";
    g_dest = g_root + "/dest";
    g_outside = g_root + "/outside";
    g_archive = g_root + "/tree.ulv";
    fs::create_directory(g_outside);
    FILE* f = std::fopen((g_outside + "/file").c_str(), "wb");
    if (!f) std::abort();
    std::fputs(kCanary, f);
    std::fclose(f);
    chmod((g_outside + "/file").c_str(), 0444);
    // The sandbox goes when the fuzzer ends normally (a crash leaves it to look at).
    std::atexit([] {
        if (chdir(g_start.c_str()) != 0) return;
        remove_tree(g_root);
    });
}

// Names chosen so that folder contents sort in many orders, some with
// extensions the packer treats specially (programs get a filter, the solid
// order groups by extension), some not ASCII (a Unicode name form).
std::string node_name(Choices& in) {
    static const char* const stems[] = {"a", "b", "Z", "0", "_x", "m-m", "\xC3\xA9t\xC3\xA9", "\xE6\x97\xA5", "long-name-of-a-file", "x.y"};
    static const char* const endings[] = {"", "", ".txt", ".exe", ".so.1", ".c", ".bin", ".TXT"};
    std::string name = stems[in.below(10)];
    if (in.below(4) == 0) name += stems[in.below(10)];
    name += endings[in.below(8)];
    return name;
}

std::vector<uint8_t> file_data(Choices& in) {
    const uint32_t shape = in.below(6);
    // One byte picks the size (a choice past the input's end is 0: a file
    // of some bytes), among them the edges of the decoders' and the copy's
    // buffers.
    static const uint32_t sizes[] = {300,  0,    1,     15,    16,    17,    255,    1023,
                                     4096, 5000, 32771, 65536, 65543, 70000, 131072, 3};
    const uint8_t pick = in.byte();
    const uint32_t size = sizes[pick % 16] + (pick / 16) * 37u;
    std::vector<uint8_t> d(size);
    switch (shape) {
        case 0: {  // the input's own bytes, repeated
            const size_t from = in.at;
            const size_t n = in.size > from ? in.size - from : 0;
            for (uint32_t i = 0; i < size; ++i) d[i] = n ? in.data[from + i % n] : static_cast<uint8_t>(i);
            in.at += size < n ? size : n;
            break;
        }
        case 1: {  // a short pattern with a change every few bytes (matches at many distances)
            uint8_t pattern[16];
            const uint32_t len = 1 + in.below(16);
            for (uint32_t i = 0; i < len; ++i) pattern[i] = in.byte();
            const uint32_t every = 7 + in.below(200);
            for (uint32_t i = 0; i < size; ++i)
                d[i] = static_cast<uint8_t>(pattern[i % len] + (i % every == 0 ? i / every : 0));
            break;
        }
        case 2: {  // words and line ends (the text model's kind of data)
            static const char* const words[] = {"the ", "install ", "folder ", "\n", "of ", "file ", "link, ", "\t"};
            uint32_t i = 0;
            while (i < size) {
                const char* w = words[in.left() ? in.below(8) : i % 8];
                for (; *w && i < size; ++w) d[i++] = static_cast<uint8_t>(*w);
            }
            break;
        }
        case 3: {  // calls and jumps of a program (the E8/E9 filter's kind of data)
            uint32_t seed = in.word();
            for (uint32_t i = 0; i < size; ++i) {
                seed = seed * 1103515245u + 12345u;
                d[i] = (seed >> 27) < 5 ? 0xE8 + (seed >> 30) % 2 : static_cast<uint8_t>(seed >> 16);
            }
            break;
        }
        case 4: {  // a slowly changing signal (delta, audio and picture filters)
            uint8_t v = in.byte();
            const uint8_t step = in.byte() % 5;
            for (uint32_t i = 0; i < size; ++i) d[i] = v = static_cast<uint8_t>(v + step + (i % 3));
            break;
        }
        default: {  // noise that does not pack
            uint32_t seed = in.word() | 1;
            for (uint32_t i = 0; i < size; ++i) {
                seed ^= seed << 13;
                seed ^= seed >> 17;
                seed ^= seed << 5;
                d[i] = static_cast<uint8_t>(seed);
            }
        }
    }
    return d;
}

std::string climb(int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "../";
    return s;
}

void choose_target(Node& link, const std::vector<Node>& nodes, Choices& in) {
    switch (in.below(8)) {
        case 0:
        case 1:
        case 2: {  // a node of the tree, reached from the link's folder
            const Node& to = nodes[in.below(static_cast<uint32_t>(nodes.size()))];
            link.target = climb(link.depth) + to.path;
            link.reach = Reach::Inside;
            return;
        }
        case 3:  // dangling, inside
            link.target = climb(static_cast<int>(in.below(static_cast<uint32_t>(link.depth) + 1))) + "missing";
            link.reach = Reach::Inside;
            return;
        case 4:  // out of the tree into the folder outside, to its file or to a name not there
            link.target = climb(link.depth + 1) + (in.below(2) ? "outside/file" : "outside/new");
            link.reach = Reach::Either;
            return;
        case 5:  // absolute
            link.target = in.below(2) ? g_outside + "/file" : g_outside + "/new";
            link.reach = Reach::Either;
            return;
        default: {  // forms a cautious reader may refuse although they stay inside
            static const char* const odd[] = {"./a", "a/../b", "a/", "x//y", ".", "a\\b", "..", "~/x"};
            link.target = odd[in.below(8)];
            link.reach = Reach::Either;
        }
    }
}

// The tree of the input; empty when it holds nothing.
std::vector<Node> describe_tree(Choices& in, uint32_t most) {
    std::vector<Node> nodes;
    const uint32_t count = in.below(most + 1);
    std::vector<int> folders;
    std::set<std::string> paths;
    uint64_t total = 0;
    for (uint32_t i = 0; i < count && in.left(); ++i) {
        Node n;
        const uint32_t k = in.below(8);
        n.kind = k < 4 ? Kind::File : k < 6 ? Kind::Folder : Kind::Link;
        const uint32_t p = in.below(static_cast<uint32_t>(folders.size()) + 1);
        n.parent = p == 0 ? -1 : folders[p - 1];
        n.name = node_name(in);
        const std::string prefix = n.parent < 0 ? "" : nodes[static_cast<size_t>(n.parent)].path + "/";
        n.depth = n.parent < 0 ? 0 : nodes[static_cast<size_t>(n.parent)].depth + 1;
        n.path = prefix + n.name;
        for (int again = 2; paths.count(n.path); ++again) n.path = prefix + n.name + "-" + std::to_string(again);
        n.name = n.path.substr(prefix.size());
        paths.insert(n.path);
        // Whole seconds from 1981 to 2106 and a remainder in 100 ns units.
        n.mtime_sec = 347155200 + static_cast<int64_t>(in.word() % 3940000000u);
        n.mtime_nsec = in.below(3) == 0 ? 0 : (in.word() % 10000000u) * 100u;
        if (n.kind == Kind::File) {
            static const mode_t modes[] = {0644, 0600, 0755, 0700, 0444, 0400, 0664, 0777};
            n.mode = modes[in.below(8)];
            n.data = file_data(in);
            if (total + n.data.size() > (256u << 10)) n.data.resize(0);
            total += n.data.size();
        } else if (n.kind == Kind::Folder) {
            static const mode_t modes[] = {0755, 0700, 0555, 0775, 0750};
            n.mode = modes[in.below(5)];
            folders.push_back(static_cast<int>(nodes.size()));
        }
        nodes.push_back(n);
    }
    for (Node& n : nodes)
        if (n.kind == Kind::Link) choose_target(n, nodes, in);
    return nodes;
}

void set_time(const std::string& path, const Node& n) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(n.mtime_sec);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(n.mtime_nsec);
    require(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0);
}

void make_tree(const std::vector<Node>& nodes) {
    require(mkdir(g_in.c_str(), 0700) == 0);
    for (const Node& n : nodes) {
        const std::string path = g_in + "/" + n.path;
        if (n.kind == Kind::Folder) {
            require(mkdir(path.c_str(), 0700) == 0);
        } else if (n.kind == Kind::File) {
            FILE* f = std::fopen(path.c_str(), "wb");
            require(f != nullptr);
            require(n.data.empty() || std::fwrite(n.data.data(), 1, n.data.size(), f) == n.data.size());
            std::fclose(f);
            require(chmod(path.c_str(), n.mode) == 0);
            set_time(path, n);
        } else {
            require(symlink(n.target.c_str(), path.c_str()) == 0);
        }
    }
    // Folders last, deepest first: their times after their contents, their
    // bits (some without write permission) after everything inside is made.
    for (size_t i = nodes.size(); i-- > 0;) {
        if (nodes[i].kind != Kind::Folder) continue;
        const std::string path = g_in + "/" + nodes[i].path;
        set_time(path, nodes[i]);
        require(chmod(path.c_str(), nodes[i].mode) == 0);
    }
}

struct Packing {
    mv::pack::PackJobSettings job;
    bool encrypt_headers = false;
    std::vector<uint8_t> comment;
    bool has_comment = false;
};

Packing choose_packing(Choices& in) {
    Packing p;
    const uint8_t a = in.byte(), b = in.byte();
    p.job.pack.level = a % 6;
    p.job.pack.solid = (a & 0x08) != 0;
    static const mv::pack::TextModel texts[] = {mv::pack::TextModel::never, mv::pack::TextModel::never,
                                                mv::pack::TextModel::automatic, mv::pack::TextModel::always};
    p.job.pack.text = texts[(a >> 4) & 3];
    // A filter for every file costs a tenth of a second and more per solid
    // group under the sanitizers: taken only when a second bit asks for it.
    static const char* const filters[] = {"auto", "auto", "none", "e8", "e8e9", "delta:3", "rgb:12:1", "audio:2"};
    const uint32_t filter = (b & 7) < 3 || (a & 0x80) ? b & 7 : 0;
    std::string error;
    if (!mv::parse_filter_switch(filters[filter], p.job.pack.filters, error)) std::abort();
    p.job.threads = 1;
    p.job.solid_groups = 1 + ((b >> 3) & 3) % 3;  // each group its own worker and solid stream
    p.job.small_file_groups = (b & 0x20) != 0;  // non-solid: runs of small files share a stream
    // Key derivation is slow on purpose: encryption is taken now and then.
    const bool encrypt = (a >> 6) == 3 && (b & 0x60) == 0x60;
    p.job.password = encrypt ? "fuzz-pass" : "";
    p.encrypt_headers = encrypt && (a & 0x20);
    p.has_comment = (b & 0x80) != 0;
    if (p.has_comment) {
        const std::string text = "Title=round trip\nSilent=1\nText\n{\n" + std::string(in.below(200), 'w') + "\n}\n";
        p.comment.assign(text.begin(), text.end());
    }
    return p;
}

void pack_tree(Packing& p) {
    std::vector<mv::pack::InputItem> items;
    std::vector<mv::pack::InputProblem> problems;
    std::string error;
    mv::pack::InputOptions options;
    options.base_dir = g_in;
    require(mv::pack::collect_inputs({"."}, options, items, problems, error));
    require(problems.empty());
    if (p.job.pack.solid) mv::pack::order_for_solid(items);
    mv::pack::ArchiveWriter writer;
    if (p.encrypt_headers) require(writer.encrypt_headers(p.job.password));
    writer.begin(mv::pack::job_archive_flags(items, p.job));
    if (p.has_comment) writer.service(mv::pack::packed_comment(p.comment, p.job.pack.level));
    require(!writer.failed());
    const bool ok = mv::pack::run_pack_job(items, p.job, [&](size_t, mv::pack::PackedItem& item) {
        require(item.ok && !item.encrypt_failed);
        writer.entry(item.entry);
        return true;
    });
    require(ok);
    writer.end();
    require(!writer.failed());
    FILE* f = std::fopen(g_archive.c_str(), "wb");
    require(f != nullptr);
    require(std::fwrite(writer.bytes().data(), 1, writer.size(), f) == writer.size());
    std::fclose(f);
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    require(f != nullptr);
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

void check_time(const struct stat& st, const Node& n) {
    require(st.st_mtim.tv_sec == static_cast<time_t>(n.mtime_sec));
    require(st.st_mtim.tv_nsec == static_cast<long>(n.mtime_nsec));
}

// The destination against the tree; returns whether a link was refused.
bool check_destination(const std::vector<Node>& nodes) {
    std::map<std::string, const Node*> expected;
    for (const Node& n : nodes) expected[n.path] = &n;
    std::set<std::string> seen;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(g_dest, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string path = it->path().string().substr(g_dest.size() + 1);
        auto e = expected.find(path);
        require(e != expected.end());  // nothing the tree does not hold
        seen.insert(path);
        const Node& n = *e->second;
        struct stat st;
        require(lstat(it->path().c_str(), &st) == 0);
        if (n.kind == Kind::Link) {
            require(S_ISLNK(st.st_mode));
            char target[4096];
            const ssize_t len = readlink(it->path().c_str(), target, sizeof target);
            require(len >= 0 && std::string(target, static_cast<size_t>(len)) == n.target);
            continue;
        }
        require((st.st_mode & 07777) == (n.mode & ~kUmask));
        check_time(st, n);
        if (n.kind == Kind::Folder) {
            require(S_ISDIR(st.st_mode));
        } else {
            require(S_ISREG(st.st_mode));
            require(read_file(it->path().string()) == n.data);  // bytes in = bytes out
        }
    }
    require(!ec);
    bool refused = false;
    for (const Node& n : nodes) {
        if (seen.count(n.path)) continue;
        // Only a link that leads outside may be missing.
        require(n.kind == Kind::Link && n.reach == Reach::Either);
        refused = true;
    }
    return refused;
}

// Anything made or changed outside the destination ends the run as a finding.
void check_outside() {
    std::set<std::string> root, outside;
    for (const auto& e : fs::directory_iterator(g_root)) root.insert(e.path().filename().string());
    for (const auto& e : fs::directory_iterator(g_outside)) outside.insert(e.path().filename().string());
    require(root == std::set<std::string>{"in", "dest", "outside", "tree.ulv"});
    require(outside == std::set<std::string>{"file"});
    struct stat st;
    require(lstat((g_outside + "/file").c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) == 0444);
    require(read_file(g_outside + "/file") == std::vector<uint8_t>(kCanary, kCanary + sizeof kCanary - 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (init(), true);
    (void)ready;
    Choices in{data, size};
    Packing packing = choose_packing(in);
    // Each encrypted entry derives its own key: such trees stay smaller.
    const std::vector<Node> nodes = describe_tree(in, packing.job.password[0] ? 3 : 13);
    if (nodes.empty()) return 0;
    make_tree(nodes);
    pack_tree(packing);

    require(mkdir(g_dest.c_str(), 0700) == 0);
    require(mv::os::set_current_folder(g_dest.c_str(), nullptr));
    mv::reset_error();
    mv::run_state() = mv::RunState{};
    int stop;
    {
        mv::ExtractionRequest request;
        if (packing.job.password[0]) std::strcpy(request.password, packing.job.password);
        stop = mv::extract_all(g_archive.c_str(), request);
    }
    require(chdir(g_start.c_str()) == 0);
    require(stop == 0);
    const bool refused = check_destination(nodes);
    // A refused link is the one thing that may make the run end non-zero.
    require(mv::error_code() == 0 || (refused && mv::error_code() == mv::kExitCreate));
    check_outside();

    remove_tree(g_in);
    remove_tree(g_dest);
    std::remove(g_archive.c_str());
    return 0;
}
