// Keys are text files: NAME.pub holds "mossvik-ed25519 <64 hex digits>
// NAME", NAME.key "mossvik-ed25519-secret <64 hex digits of the seed>",
// created with mode 600 and never over an existing file.
#include "trust_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/archive_source.h"
#include "archive/signature_block.h"
#include "commands.h"
#include "crypt/secure_wipe.h"
#include "pack/ed25519_sign.h"
#include "pack/random_seed.h"
#include "platform/os_output.h"

namespace mv::cli {
namespace {

const char kSecretPrefix[] = "mossvik-ed25519-secret ";
const char kPublicPrefix[] = "mossvik-ed25519 ";

std::string hex(const uint8_t* data, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < size; ++i) {
        s += kDigits[data[i] >> 4];
        s += kDigits[data[i] & 15];
    }
    return s;
}

bool write_new_file(const std::string& path, const std::string& text, uint32_t mode) {
    bool created = false;
    const int error = os::write_new_private_file(path.c_str(), mode, text.data(), text.size(), created);
    if (error) {
        std::fprintf(stderr, "mossvik: cannot %s %s: %s\n", created ? "write" : "create", path.c_str(),
                     std::strerror(error));
        return false;
    }
    return true;
}

// The first line of a small file.
bool read_first_line(const std::string& path, std::string& line) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "mossvik: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    char buffer[512];
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = 0;
    line.assign(buffer, strcspn(buffer, "\r\n"));
    secure_wipe(buffer, sizeof buffer);
    return true;
}

bool load_public_key(const std::string& path, uint8_t key[32]) {
    std::string line;
    if (!read_first_line(path, line)) return false;
    if (parse_public_key_text(line.data(), line.size(), key)) return true;
    std::fprintf(stderr, "mossvik: %s holds no public key (a line \"%s<64 hex digits>\")\n", path.c_str(),
                 kPublicPrefix);
    return false;
}

}  // namespace

SecretKey::~SecretKey() { secure_wipe(seed, sizeof seed); }

bool load_secret_key(const std::string& path, SecretKey& key) {
    std::string line;
    if (!read_first_line(path, line)) return false;
    const size_t prefix = sizeof kSecretPrefix - 1;
    const bool ok = line.size() == prefix + 64 && line.compare(0, prefix, kSecretPrefix) == 0 &&
                    parse_public_key_text(line.data() + prefix, 64, key.seed);
    secure_wipe(&line[0], line.size());
    if (!ok) {
        std::fprintf(stderr, "mossvik: %s holds no secret key (made by mossvik keygen)\n", path.c_str());
        return false;
    }
    mv::pack::ed25519_public_key(key.public_key, key.seed);
    return true;
}

bool sign_installer(const std::string& path, const SecretKey& key) {
    FileSource source;
    if (!source.open(path.c_str(), nullptr)) {
        std::fprintf(stderr, "mossvik: cannot reopen %s to sign it\n", path.c_str());
        return false;
    }
    InstallerSignature s;
    s.covered = source.length();
    uint8_t digest[64], message[kSignedMessageSize];
    const bool read = s.covered >= 0 && covered_digest(source, s.covered, digest);
    source.close();
    if (!read) {
        std::fprintf(stderr, "mossvik: cannot read %s back to sign it\n", path.c_str());
        return false;
    }
    signed_message(digest, s.covered, message);
    std::memcpy(s.public_key, key.public_key, 32);
    mv::pack::ed25519_sign(s.signature, key.seed, message, sizeof message);
    uint8_t block[kSignatureBlockSize];
    build_signature_block(s, block);
    std::FILE* f = std::fopen(path.c_str(), "ab");
    const bool ok = f && std::fwrite(block, 1, sizeof block, f) == sizeof block;
    if (!f || std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "mossvik: cannot add the signature to %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

int run_keygen(Options& o) {
    if (o.operands.size() != 1 || o.operands[0].empty()) {
        std::fputs("mossvik: keygen needs NAME (see mossvik keygen --help)\n", stderr);
        return kExitFatal;
    }
    const std::string name = o.operands[0];
    SecretKey key;
    if (!mv::pack::random_bytes(key.seed, sizeof key.seed)) {
        std::fputs("mossvik: the system's random source gives no bytes; no key made\n", stderr);
        return kExitFatal;
    }
    mv::pack::ed25519_public_key(key.public_key, key.seed);
    std::string secret = kSecretPrefix + hex(key.seed, 32) + "\n";
    const size_t slash = name.rfind('/');
    const std::string label = slash == std::string::npos ? name : name.substr(slash + 1);
    const std::string pub = kPublicPrefix + hex(key.public_key, 32) + " " + label + "\n";
    const bool made = write_new_file(name + ".key", secret, 0600);
    secure_wipe(&secret[0], secret.size());
    if (!made) return kExitCreate;
    if (!write_new_file(name + ".pub", pub, 0644)) {
        std::remove((name + ".key").c_str());
        return kExitCreate;
    }
    char id[17];
    key_id_text(key.public_key, id);
    if (o.verbosity >= 0) std::printf("%s.key, %s.pub: key id %s\n", name.c_str(), name.c_str(), id);
    return kExitSuccess;
}

int run_verify(Options& o) {
    if (o.operands.size() != 1) {
        std::fputs("mossvik: verify needs FILE (see mossvik verify --help)\n", stderr);
        return kExitFatal;
    }
    uint8_t wanted[32];
    if (!o.key_file.empty() && !load_public_key(o.key_file, wanted)) return kExitFatal;
    const std::string& path = o.operands[0];
    FileSource source;
    if (!source.open(path.c_str(), nullptr)) {
        std::fprintf(stderr, "mossvik: cannot open %s\n", path.c_str());
        return kExitOpen;
    }
    InstallerSignature s;
    const SignatureSearch found = find_installer_signature(source, s);
    if (found == SignatureSearch::read_error) {
        std::fprintf(stderr, "mossvik: cannot read %s\n", path.c_str());
        return kExitOpen;
    }
    if (found == SignatureSearch::none) {
        std::fprintf(stderr, "mossvik: %s is not signed\n", path.c_str());
        return kExitFatal;
    }
    char id[17];
    key_id_text(s.public_key, id);
    if (!o.key_file.empty() && std::memcmp(wanted, s.public_key, 32) != 0) {
        char want_id[17];
        key_id_text(wanted, want_id);
        std::fprintf(stderr, "mossvik: %s is signed by key id %s, not by %s (key id %s)\n", path.c_str(), id,
                     o.key_file.c_str(), want_id);
        return kExitCrc;
    }
    if (!signature_matches(source, s)) {
        std::fprintf(stderr, "mossvik: %s: the signature of key id %s does not match the file\n", path.c_str(), id);
        return kExitCrc;
    }
    if (o.verbosity >= 0)
        std::printf("%s: good signature, key id %s%s\n", path.c_str(), id,
                    o.key_file.empty() ? " (the key itself not checked: give --key)" : "");
    return kExitSuccess;
}

}  // namespace mv::cli
