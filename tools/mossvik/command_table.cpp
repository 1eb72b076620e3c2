/*
 * Ties each command's bit, name, help texts, handler and password use together in one static
 * table, and looks rows up by name or by bit. main fetches a row here, parses the options, checks
 * the password options as the row asks, then calls the row's handler. Both lookups scan from the
 * top and return pointers into the table, so callers may keep them for the whole run.
 */
#include "command_table.h"

#include "cli_options.h"
#include "commands.h"
#include "trust_commands.h"

namespace mv::cli {
namespace {

// create and sfx share run_pack, which tells them apart by Options::command, so that field must be
// set before the handler is called.
const CommandSpec kCommands[] = {
    {kCreate, "create", "mossvik create [options] ARCHIVE|- PATH...", "make an archive of files and folders", run_pack,
     PasswordUse::Sets},
    {kSfx, "sfx", "mossvik sfx [options] OUTPUT|- PATH...", "make a self-extracting file (module + archive)",
     run_pack, PasswordUse::Sets},
    {kList, "list", "mossvik list [options] ARCHIVE|SFX|-", "list the entries of an archive or self-extracting file",
     run_list, PasswordUse::Reads},
    {kTest, "test", "mossvik test [options] ARCHIVE|SFX|-", "decode every entry and check its CRC", run_check,
     PasswordUse::Reads},
    {kExtract, "extract", "mossvik extract [options] ARCHIVE|SFX|- [MEMBER...] [-C DIR]",
     "extract the files, or only the MEMBERs named (a folder with its contents), as tar does (the "
     "installer script is never run)",
     run_check, PasswordUse::Reads},
    {kKeygen, "keygen", "mossvik keygen NAME", "make a signing key: NAME.key (secret, mode 600) and NAME.pub",
     run_keygen, PasswordUse::None},
    {kVerify, "verify", "mossvik verify [--key NAME.pub] FILE",
     "check a signed self-extracting file (0 good, 3 bad or another key, 2 unsigned)", run_verify,
     PasswordUse::None},
};

}  // namespace

std::span<const CommandSpec> commands() { return kCommands; }

const CommandSpec* find_command(const std::string& name) {
    for (const CommandSpec& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

const CommandSpec* find_command(unsigned id) {
    for (const CommandSpec& c : kCommands)
        if (c.id == id) return &c;
    return nullptr;
}

// Zero can mean "none" only as long as no row has the id 0.
unsigned command_of(const std::string& name) {
    const CommandSpec* c = find_command(name);
    return c ? c->id : 0;
}

const char* command_name(unsigned command) {
    const CommandSpec* c = find_command(command);
    return c ? c->name : "";
}

}  // namespace mv::cli
