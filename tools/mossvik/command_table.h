// The commands of mossvik: one row each, with what runs it and its help
// lines. The table drives dispatch, the command names of the option parser
// and the help.
#pragma once
#include <span>
#include <string>

namespace mv::cli {

struct Options;

// How a command takes the password options: not at all (their options do
// not apply), to read entries, or to encrypt what it makes.
enum class PasswordUse { None, Reads, Sets };

struct CommandSpec {
    unsigned id;          // a Command bit (cli_options.h)
    const char* name;
    const char* usage;    // the usage line of the help
    const char* what;     // what it does, one sentence without its full stop
    int (*run)(Options& o);  // returns the exit code
    PasswordUse password;
};

// Every command, in the order of the help.
std::span<const CommandSpec> commands();

// The command of a name, or of a Command bit; nullptr when there is none.
const CommandSpec* find_command(const std::string& name);
const CommandSpec* find_command(unsigned id);

// The command of a name (0: none), and the name of a command ("" when none).
unsigned command_of(const std::string& name);
const char* command_name(unsigned command);

}  // namespace mv::cli
