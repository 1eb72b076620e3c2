// mossvik: makes Ulv archives and self-extracting files, lists, tests and
// extracts them.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli_options.h"
#include "cli_reporter.h"
#include "command_table.h"
#include "commands.h"
#include "platform/lead_bytes.h"

namespace {

const char kVersion[] = "mossvik 1.0 (Ulv archives, unpack versions 20 to 29)\n";

// The text may sit in the stdio buffer until the flush, so a full disk can show only there; the
// run then ends with kExitWrite instead of the code passed in.
int print(const std::string& text, std::FILE* to, int code) {
    std::fputs(text.c_str(), to);
    if (std::fflush(to) != 0 || std::ferror(to)) {
        std::perror("mossvik: write error on standard output");
        return mv::kExitWrite;
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mv;
    using namespace mv::cli;
    mv::build_lead_byte_table();
    // The default settings mean normal verbosity and no password prompt.
    install_cli_reporter(ReporterSettings());
    if (argc < 2) {
        std::fputs("mossvik: no command given; mossvik --help lists them\n", stderr);
        return kExitFatal;
    }
    const std::string first = argv[1];
    if (first == "-h" || first == "--help") return print(help_text(0), stdout, kExitSuccess);
    if (first == "--version" || first == "-V") return print(kVersion, stdout, kExitSuccess);
    if (first == "help") {
        if (argc < 3) return print(help_text(0), stdout, kExitSuccess);
        const CommandSpec* c = find_command(std::string(argv[2]));
        if (!c) {
            std::fprintf(stderr, "mossvik: unknown command %s; mossvik --help lists them\n", argv[2]);
            return kExitFatal;
        }
        return print(help_text(c->id), stdout, kExitSuccess);
    }
    const CommandSpec* command = find_command(first);
    if (!command) {
        std::fprintf(stderr, "mossvik: unknown command %s; mossvik --help lists them\n", first.c_str());
        return kExitFatal;
    }
    // The command bit goes in first because help_text and run_pack read it from the options;
    // parsing starts at index 2, past the program name and the command.
    Options o;
    o.command = command->id;
    if (!parse_options(argc, argv, 2, o)) return kExitFatal;
    // Help comes before the password check, so a request for it is answered even when the password
    // options would be refused.
    if (o.help) return print(help_text(o.command), stdout, kExitSuccess);
    // The second argument is true for create and sfx, false for list, test and extract; keygen and
    // verify skip the check.
    if (command->password != PasswordUse::None &&
        !check_password_options(o.password, command->password == PasswordUse::Sets))
        return kExitFatal;
    return command->run(o);
}
