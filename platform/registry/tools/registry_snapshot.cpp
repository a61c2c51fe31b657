// registry_snapshot: writes the device registry it reads as one snapshot file, so that a tree seen on
// one machine can be replayed anywhere with DEVICE_REGISTRY_SNAPSHOT.
//
// Exit status 0 when the snapshot is written, 1 after a usage error or any failure. A file named with -o
// is checked before the registry is read and replaced atomically (support/replace_file.h), and only when
// it is a snapshot already, unless --force is given.
#include "registry/model.h"
#include "registry/snapshot_writer.h"
#include "support/replace_file.h"
#include "support/visible.h"

#include <cerrno>
#include <cstdio>
#include <getopt.h>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace {

constexpr const char* usage_text
    = "Usage: registry_snapshot [-o FILE] [--force]\n"
      "\n"
      "Writes the device registry as one snapshot: this machine's /sys, the tree\n"
      "under DEVICE_REGISTRY_SYSFS, or the snapshot that DEVICE_REGISTRY_SNAPSHOT\n"
      "names. Replay it with DEVICE_REGISTRY_SNAPSHOT=FILE.\n"
      "\n"
      "  -o, --output FILE  write FILE instead of standard output, atomically\n"
      "      --force        replace FILE even when it is not a snapshot\n"
      "  -h, --help         show this help and exit\n";

std::optional<std::string> write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::generic_category().message(errno);
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

support::ReplaceRules snapshot_rules(bool force)
{
    support::ReplaceRules rules;
    rules.kind = "a snapshot";
    rules.check_start = registry::check_snapshot;
    rules.sniff = std::numeric_limits<std::size_t>::max();
    rules.force = force;
    return rules;
}

int usage_error()
{
    std::fputs("Try 'registry_snapshot --help' for more information.\n", stderr);
    return 1;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "registry_snapshot: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    enum { force_option = 256 };
    static const option long_options[] = {
        { "output", required_argument, nullptr, 'o' },
        { "force", no_argument, nullptr, force_option },
        { "help", no_argument, nullptr, 'h' },
        { nullptr, 0, nullptr, 0 },
    };
    std::optional<std::string> output;
    bool force = false;
    int c = 0;
    // The program runs on one thread.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    while ((c = getopt_long(argc, argv, "o:h", long_options, nullptr)) != -1) {
        switch (c) {
        case 'o':
            output = optarg;
            break;
        case force_option:
            force = true;
            break;
        case 'h':
            std::fputs(usage_text, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        default:
            return usage_error();
        }
    }
    if (optind < argc) {
        std::fprintf(
            stderr, "registry_snapshot: unexpected argument '%s'\n", support::visible(argv[optind]).c_str());
        return usage_error();
    }
    if (output && output->empty()) {
        std::fputs("registry_snapshot: the output file name is empty\n", stderr);
        return usage_error();
    }

    support::FileReplacement file;
    if (output) {
        if (const support::Status checked = file.check(*output, snapshot_rules(force)); !checked.ok()) {
            return fail(checked.message());
        }
    }
    if (!registry::install_from_environment().ok()) {
        return 1; // the registry has said why
    }
    const support::Result<std::string> recorded = registry::write_snapshot();
    if (!recorded.ok()) {
        return fail(recorded.message()); // the registry has made its words visible
    }
    const std::string& text = *recorded;
    if (!output) {
        if (auto error = write_all(STDOUT_FILENO, text)) {
            return fail("standard output: " + *error);
        }
        return 0;
    }
    support::Status written = file.open();
    if (written.ok()) {
        written = file.write(text);
    }
    if (written.ok()) {
        written = file.commit();
    }
    if (!written.ok()) {
        return fail(written.message());
    }
    return 0;
}
