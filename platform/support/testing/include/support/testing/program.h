// Running a program as a test would from a shell: arguments, input and environment in; the exit
// status, standard output and standard error out.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace support::testing {

struct ProgramRun {
    int status = -1; // the exit status, 128 and the signal that ended the program, or -1: it never ran
    std::string out;
    std::string err; // empty when err_to_out
};

struct Program {
    std::string file {}; // the program to run
    std::vector<std::string> args {}; // its arguments after its name
    std::string name {}; // its argv[0], as its messages name it; empty: file
    std::string input {}; // standard input, read to its end
    std::vector<std::string> env {}; // NAME=VALUE over this process's environment
    std::vector<std::string> drop_env {}; // variables of this process whose names start so are left out
    std::filesystem::path dir {}; // the working folder; empty: this process's
    bool err_to_out = false; // standard error joins standard output, in the order written
    std::filesystem::path out_file {}; // standard output opened on this existing file (a device) instead
};

ProgramRun run_program(const Program& program);

// Runs program with its standard output and error joined on a pipe, and ends it with SIGTERM once a
// whole line of what it wrote holds said (a server's "serving ..."); out is all it wrote. A program
// that never says it ends by itself. out_file and err_to_out do not apply.
ProgramRun run_until_said(const Program& program, std::string_view said);

// Runs command with /bin/sh -c, for a test that pipes or redirects as a user would; what else
// program says (input, env, dir, err_to_out) applies as in run_program.
ProgramRun run_shell(const std::string& command, Program program = {});

// Runs command with /bin/sh -c on a terminal of its own (the one script(1) makes), typing input at
// it; out is what the terminal showed, without its carriage returns.
ProgramRun run_on_terminal(const std::string& command, const std::string& input, Program program = {});

// The whole content of a file, or empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Tabs and line ends shown, so that a difference in white space shows in a failure.
std::string show_white_space(const std::string& text);

} // namespace support::testing
