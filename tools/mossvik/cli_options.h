// The command line of mossvik: one table of options, each with the commands
// it applies to and its help line, parsed in the habits of tar and zip
// (--name VALUE, --name=VALUE, -x VALUE, -xVALUE, bundled flags -vq, "--"
// ends the options, "-" is an operand meaning standard input or output).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/entry_packer.h"
#include "pack/reproducible_times.h"
#include "command_table.h"
#include "password_source.h"

namespace mv::cli {

enum Command : unsigned {
    kCreate = 1u << 0,
    kSfx = 1u << 1,
    kList = 1u << 2,
    kTest = 1u << 3,
    kExtract = 1u << 4,
    kKeygen = 1u << 5,
    kVerify = 1u << 6,
    kUninstallInfo = 1u << 7,
    kKeys = kKeygen | kVerify,
    kMaking = kCreate | kSfx,
    kReading = kList | kTest | kExtract,
    kAll = kMaking | kReading,
};

enum class Overwrite { ask, all, skip };

struct Options {
    unsigned command = 0;
    std::string comment_file;
    std::string module = "linux";  // linux, windows or a file
    bool module_given = false;
    mv::pack::PackSettings pack;
    bool text_given = false;  // --text or --ppm/--no-ppm: the level does not choose it
    int threads = 0;          // 0: one per core
    int solid_groups = 0;     // 0: not given, the packer's rule (default_solid_groups)
    std::string base_dir;  // -C
    std::vector<std::string> excludes;
    bool follow_links = false;
    int verbosity = 0;  // -1 quiet, 0 normal, 1 verbose
    bool json = false;
    bool show_comment = false;
    Overwrite overwrite = Overwrite::ask;
    PasswordOptions password;
    bool help = false;
    std::vector<std::string> operands;
    uint64_t volume_size = 0;  // 0: one archive
    bool old_volume_names = false;
    bool streams = false;
    std::string acl_file;
    std::string sign_key;  // sfx --sign: the secret key file
    std::string key_file;  // verify --key: the public key file
    mv::pack::TimePolicy times;  // --mtime, --clamp-mtime, SOURCE_DATE_EPOCH
    bool mtime_given = false;
};

// Parses argv[first..] for the command. False with a message on stderr.
bool parse_options(int argc, char** argv, int first, Options& o);

// The whole help (command 0) or one command's help.
std::string help_text(unsigned command);

}  // namespace mv::cli
