/*
 * Decides whether a module file is acceptable by matching the signature it carries against keys
 * from the command line and the user's trusted list. check_signature gathers both sources into one
 * KeyList, then finds the signature, tests its key and last its bytes. enforce_own_signature turns
 * the verdict into a message and the end of the process, while signature_state_line reports on a
 * signature without asking whether its key is trusted. find_verify_switch takes the key option out
 * of a raw command tail.
 */
#include "control/signature_check.h"

#include <cstring>

#include "archive/archive_source.h"
#include "archive/signature_block.h"
#include "common/text_format.h"
#include "control/info_log.h"
#include "control/sfx_context.h"
#include "extract/run_state.h"
#include "platform/disk_file.h"
#include "platform/message_text.h"
#include "platform/os.h"
#include "platform/os_trust.h"
#include "ui/message_ids.h"
#include "ui/sfx_ui.h"

namespace mv {
namespace {

constexpr int kMaxKeys = 32;

struct KeyList {
    // The first count entries hold keys; the slot after them is scratch space for the next parse.
    uint8_t keys[kMaxKeys][32];
    int count = 0;
    bool configured = false;  // a line other than a comment or a blank one was seen
};

// Adds the keys of text, one per line.
void add_key_lines(const char* text, size_t length, KeyList& list) {
    size_t at = 0;
    while (at < length) {
        size_t end = at;
        while (end < length && text[end] != '\n') ++end;
        size_t first = at;
        while (first < end && (text[first] == ' ' || text[first] == '\t' || text[first] == '\r')) ++first;
        if (first < end && text[first] != '#') {
            // Set before the key is parsed, so a list whose lines are all malformed still demands
            // a signature and then trusts no key.
            list.configured = true;
            // The key is parsed straight into the next free slot and count moves on success alone,
            // so a bad line leaves its slot to the next one. Keys past the 32nd are dropped.
            if (list.count < kMaxKeys && parse_public_key_text(text + at, end - at, list.keys[list.count]))
                ++list.count;
        }
        at = end + 1;
    }
}

// The command line's key: its own text, or the file it names.
bool add_key_option(const char* option, KeyList& list) {
    const size_t length = std::strlen(option);
    // There is no room check here: the list needs a free slot, which it has because
    // check_signature calls this first, on an empty list.
    if (parse_public_key_text(option, length, list.keys[list.count])) {
        ++list.count;
        list.configured = true;
        return true;
    }
    DiskFile f;
    if (!f.open_for_reading(option, nullptr)) return false;
    char text[4096];
    const int32_t n = f.read(text, sizeof text - 1);
    f.close();
    if (n <= 0) return false;
    // A list of its own lets the result tell whether the file gave a key. A file of comments or
    // malformed lines alone returns false, which becomes bad_key.
    KeyList from_file;
    add_key_lines(text, static_cast<size_t>(n), from_file);
    for (int i = 0; i < from_file.count && list.count < kMaxKeys; ++i)
        std::memcpy(list.keys[list.count++], from_file.keys[i], 32);
    list.configured = true;
    return from_file.count > 0;
}

}  // namespace

SignatureVerdict check_signature(const char* module_path, const char* key_option, const char* trusted_list,
                                 char key_id[17]) {
    key_id[0] = 0;
    KeyList list;
    if (key_option && *key_option && !add_key_option(key_option, list)) return SignatureVerdict::bad_key;
    // These keys join the option's, so a signature by a key from either source is accepted.
    if (trusted_list) add_key_lines(trusted_list, std::strlen(trusted_list), list);
    if (!list.configured) return SignatureVerdict::not_required;

    FileSource source;
    if (!source.open(module_path, nullptr)) return SignatureVerdict::unreadable;
    InstallerSignature s;
    const SignatureSearch found = find_installer_signature(source, s);
    if (found == SignatureSearch::read_error) return SignatureVerdict::unreadable;
    if (found == SignatureSearch::none) return SignatureVerdict::unsigned_file;
    // Filled in before the trust test, so that the message for untrusted_key can name the signer.
    key_id_text(s.public_key, key_id);
    bool trusted = false;
    // A configured list without a usable key leaves this loop nothing to do, and the verdict is
    // untrusted_key.
    for (int i = 0; i < list.count; ++i) trusted = trusted || std::memcmp(list.keys[i], s.public_key, 32) == 0;
    if (!trusted) return SignatureVerdict::untrusted_key;
    return signature_matches(source, s) ? SignatureVerdict::good : SignatureVerdict::mismatch;
}

void enforce_own_signature(const SfxContext& c) {
    // check_signature measures this text with strlen, so it must be terminated.
    static char trusted[16384];
    os::read_trusted_keys(trusted, sizeof trusted);
    char id[17];
    const char* key_option = c.verify_key;
    const SignatureVerdict v = check_signature(c.module_path, key_option, trusted, id);
    if (v == SignatureVerdict::not_required || v == SignatureVerdict::good) return;
    // Stands for unsigned_file, the one verdict that reaches the default branch below.
    int message = kMsgSignatureMissing;
    const char* second = nullptr;
    const char* first = c.module_path;
    switch (v) {
        case SignatureVerdict::untrusted_key: message = kMsgSignatureUntrusted, second = id; break;
        case SignatureVerdict::mismatch: message = kMsgSignatureMismatch; break;
        case SignatureVerdict::unreadable: message = kMsgSignatureUnreadable; break;
        case SignatureVerdict::bad_key: message = kMsgVerifyKeyBad, first = key_option; break;
        default: break;
    }
    char text[1400];
    format_text(text, sizeof text, message_text(message), first, second);
    log_info_line(text, true);
    // A silent Windows run waits for nobody: the log and the code tell. The
    // terminal prints the text without waiting.
    if (!c.unattended || c.linux_rules) the_ui().message_box(text, message_text(kMsgError));
    os::exit_process(kExitFatal);
}

void signature_state_line(const char* module_path, char* out, int32_t capacity) {
    FileSource source;
    InstallerSignature s;
    // A file that cannot be opened or read gets the same line as an unsigned one.
    if (!source.open(module_path, nullptr) || find_installer_signature(source, s) != SignatureSearch::found) {
        format_text(out, capacity, message_text(kMsgSignatureNone));
        return;
    }
    char id[17];
    key_id_text(s.public_key, id);
    format_text(out, capacity, message_text(signature_matches(source, s) ? kMsgSignatureState : kMsgSignatureDamaged),
                id);
}

// Writes out only when it returns true. For /S /VERIFY="C:\my key.txt" the match starts at i = 3
// and out becomes C:\my key.txt.
bool find_verify_switch(const char* tail, char* out, size_t capacity) {
    static const char kSwitch[] = "/verify=";
    const size_t switch_length = sizeof kSwitch - 1;
    bool quoted = false;
    for (size_t i = 0; tail[i]; ++i) {
        if (tail[i] == '"') quoted = !quoted;
        if (quoted || (i > 0 && tail[i - 1] != ' ')) continue;
        // Setting bit 0x20 turns V into v and leaves = (0x3D) as it is, so the name matches in
        // either case. The slash at k = 0 is compared exactly.
        size_t k = 0;
        while (k < switch_length && tail[i + k] && (tail[i + k] | (k > 0 ? 0x20 : 0)) == kSwitch[k]) ++k;
        if (k != switch_length) continue;
        const char* v = tail + i + switch_length;
        size_t n = 0;
        if (*v == '"') {
            ++v;
            while (v[n] && v[n] != '"') ++n;
        } else {
            while (v[n] && v[n] != ' ') ++n;
        }
        if (n == 0 || n >= capacity) return false;
        std::memcpy(out, v, n);
        out[n] = 0;
        return true;
    }
    return false;
}

}  // namespace mv
