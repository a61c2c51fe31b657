/*
 * Runs other programs for tests with posix_spawn and collects their output and exit status.
 * run_program() passes the streams through files in a TempDir, while run_until_said() reads a
 * pipe, because it must react while the program still runs. run_shell() and run_on_terminal() only
 * rewrite the Program and pass it down to run_program(). A start that fails is not thrown: the
 * status stays -1.
 */
#include "support/testing/program.h"
#include "support/testing/temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string_view>

extern char** environ;

namespace support::testing {
namespace {

// Copies this process's environment without the entries that are dropped or given anew, then adds
// the given ones. Leaving out the old entry matters, since a name present twice may be read either
// way.
std::vector<std::string> environment_of(const Program& program)
{
    const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry { *e };
        // Matches by prefix: "PAT" drops PATH and also any other variable that starts so.
        const bool dropped = std::any_of(program.drop_env.begin(), program.drop_env.end(),
            [&](const std::string& prefix) { return entry.rfind(prefix, 0) == 0; });
        const bool replaced = std::any_of(program.env.begin(), program.env.end(),
            [&](const std::string& given) { return name_of(given) == name_of(entry); });
        if (!dropped && !replaced) {
            entries.emplace_back(entry);
        }
    }
    entries.insert(entries.end(), program.env.begin(), program.env.end());
    return entries;
}

// The pointers lead into the strings themselves, so texts must neither change nor go away while
// they are used. The null at the end is how the system finds the end of the vector.
std::vector<char*> pointers_to(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The argument and environment vectors posix_spawn takes, with the texts they point into.
struct SpawnVectors {
    // The pointers are taken last, once both text vectors have their final size; an insertion
    // afterwards could move the strings and leave them dangling.
    explicit SpawnVectors(const Program& program)
        : argv_text { program.name.empty() ? program.file : program.name }
        , env_text(environment_of(program))
    {
        argv_text.insert(argv_text.end(), program.args.begin(), program.args.end());
        argv = pointers_to(argv_text);
        envp = pointers_to(env_text);
    }

    std::vector<std::string> argv_text;
    std::vector<std::string> env_text;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

} // namespace

ProgramRun run_program(const Program& program)
{
    // The streams go through files, so that no pipe can fill while the program waits on another.
    const TempDir streams("handset-run");
    const std::string in_path = streams.write("stdin", program.input).string();
    const std::string out_path
        = program.out_file.empty() ? (streams / "stdout").string() : program.out_file.string();
    const std::string err_path = (streams / "stderr").string();

    const SpawnVectors vectors(program);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they are added, so a relative out_file is looked up in the new
    // folder.
    if (!program.dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, program.dir.c_str());
    }
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    // A named standard output must exist already: it is opened, never made.
    const int out_flags = program.out_file.empty() ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY;
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), out_flags, 0600);
    if (program.err_to_out) {
        // Standard error becomes a copy of descriptor 1, which must already be open. The two share
        // one file offset, so neither overwrites the other and the order of writing is kept.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    ProgramRun run;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.file.c_str(), &actions, nullptr, vectors.argv.data(), vectors.envp.data())
        == 0) {
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid) {
            // A program ended by signal 15 gives 143, as a shell would report it.
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    // A device named by the caller is not read back, so out stays empty.
    if (program.out_file.empty()) {
        run.out = read_file(out_path);
    }
    if (!program.err_to_out) {
        run.err = read_file(err_path);
    }
    return run;
}

// Reads the joined output as it comes and signals the program once the awaited line is complete.
// It goes on reading to the end of the pipe afterwards, so what the program writes while it stops
// is kept too.
ProgramRun run_until_said(const Program& program, std::string_view said)
{
    const TempDir streams("handset-run");
    const std::string in_path = streams.write("stdin", program.input).string();
    const SpawnVectors vectors(program);
    ProgramRun run;
    int output[2];
    // Both ends close in the child when the program starts; only the copies made on descriptors 1
    // and 2 stay open there.
    if (::pipe2(output, O_CLOEXEC) != 0) {
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!program.dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, program.dir.c_str());
    }
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    pid_t pid = 0;
    const bool started
        = posix_spawn(&pid, program.file.c_str(), &actions, nullptr, vectors.argv.data(), vectors.envp.data())
        == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (started) {
        // This process has closed its own writing end by now. Otherwise read() would never report
        // the end of the output.
        std::array<char, 4096> buffer {};
        bool stopped = false;
        for (ssize_t n = 0; (n = ::read(output[0], buffer.data(), buffer.size())) > 0;) {
            run.out.append(buffer.data(), static_cast<std::size_t>(n));
            // The whole output is searched, not just the last piece, because the words may be
            // split between two reads.
            const std::size_t at = run.out.find(said);
            // Waits for the line end after the words: with "serving " read and "here" still to
            // come, nothing is sent yet.
            if (!stopped && at != std::string::npos && run.out.find('\n', at) != std::string::npos) {
                ::kill(pid, SIGTERM);
                stopped = true;
            }
        }
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid) {
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    ::close(output[0]);
    return run;
}

ProgramRun run_shell(const std::string& command, Program program)
{
    // file, name and args of the given program are overwritten; its other fields stay as the
    // caller set them.
    program.file = "/bin/sh";
    program.name = "sh";
    program.args = { "-c", command };
    return run_program(program);
}

ProgramRun run_on_terminal(const std::string& command, const std::string& input, Program program)
{
    std::string quoted = "'";
    for (const char c : command) {
        // Nothing is special to the shell inside single quotes but the quote itself, so each one
        // closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    quoted += "'";
    program.input = input;
    // -q leaves out the start and end messages, -e hands back the command's own exit status and -c
    // names the command. The typescript goes to /dev/null, as the output is read from standard
    // output.
    ProgramRun run = run_shell("script -qec " + quoted + " /dev/null", std::move(program));
    // A terminal sends each line end as a carriage return and a line feed.
    std::erase(run.out, '\r');
    return run;
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in { path, std::ios::binary };
    return { std::istreambuf_iterator<char> { in }, {} };
}

std::string show_white_space(const std::string& text)
{
    std::string shown;
    for (const char c : text) {
        if (c == '\t') {
            shown += "\\t";
        } else if (c == '\n') {
            // The visible \n is followed by a real line break, so a failure message still reads
            // line by line.
            shown += "\\n\n";
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace support::testing
