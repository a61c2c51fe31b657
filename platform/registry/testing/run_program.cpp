/*
 * Runs a program to its end and returns its exit status with what it wrote. run_program builds the
 * environment and arguments, sends both output streams to files, waits, then reads the files
 * through read_file and removes them. A named standard output is neither read nor removed. The
 * file names in the scratch directory are fixed, so runs that overlap need separate directories.
 */
#include "run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string_view>

extern char** environ;

namespace registry::testing {

transcript run_program(const std::string& program, const std::string& argv0,
    const std::vector<std::string>& args, const std::vector<std::string>& env,
    const std::filesystem::path& scratch, const std::string& stdout_file)
{
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        // Inherited settings with this prefix are dropped, so that the program sees only those
        // passed in env.
        if (std::string_view { *e }.rfind("DEVICE_REGISTRY_", 0) != 0) {
            env_text.emplace_back(*e);
        }
    }
    env_text.insert(env_text.end(), env.begin(), env.end());
    std::vector<char*> envp;
    envp.reserve(env_text.size() + 1);
    // Pointers are taken once env_text is complete, as its growth would move the strings.
    for (auto& e : env_text) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argv_text { argv0 };
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argv_text.size() + 1);
    for (auto& a : argv_text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    const std::string out_path = stdout_file.empty() ? (scratch / "stdout").string() : stdout_file;
    const std::string err_path = (scratch / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A named standard output (a device) must exist already: it is opened, never made.
    const int out_flags = stdout_file.empty() ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY;
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), out_flags, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    transcript t;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A program ended by a signal gets 128 plus its number, as in a shell: signal 9 gives 137.
        t.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (stdout_file.empty()) {
        t.out = read_file(out_path);
        std::filesystem::remove(out_path);
    }
    t.err = read_file(err_path);
    std::filesystem::remove(err_path);
    return t;
}

std::string visible(const std::string& text)
{
    std::string v;
    for (const char c : text) {
        if (c == '\t') {
            v += "\\t";
        } else if (c == '\n') {
            // The real line break is kept after the visible one, so the text still reads line by
            // line.
            v += "\\n\n";
        } else {
            v += c;
        }
    }
    return v;
}

std::string read_file(const std::filesystem::path& path)
{
    // A file that cannot be opened gives an empty string.
    std::ifstream in { path, std::ios::binary };
    return { std::istreambuf_iterator<char> { in }, {} };
}

} // namespace registry::testing
