// The plug-in as the accessibility runtime meets it: loaded through the runtime's plug-in loader, entered
// by its class's name, installing both overlays over the classes of this program. A damaged copy of the
// library is refused with a reason before the dynamic loader maps it.
#include "support/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <link.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "accessibility/classes.h"
#include "accessibility/overlay.h"
#include "recording_targets.h"

namespace {

using support::testing::TempDir;

std::string read_bytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Where the library's last loadable segment ends in the file (debug information may follow it).
std::size_t end_of_loadable_segments(const std::string& library)
{
    ElfW(Ehdr) header;
    std::memcpy(&header, library.data(), sizeof header);
    std::size_t end = 0;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        std::memcpy(&segment, library.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type == PT_LOAD)
            end = std::max<std::size_t>(end, segment.p_offset + segment.p_filesz);
    }
    return end;
}

} // namespace

TEST(Load, RefusesALibraryThatCannotBeMappedWhole)
{
    const std::string library = read_bytes(KINORO_MODULE_PATH);
    ASSERT_GT(library.size(), 4096U);
    const TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        { "empty", "", "not an ELF file (too short for its header)" },
        { "cut inside the ELF header", library.substr(0, 20), "not an ELF file (too short for its header)" },
        { "cut after the ELF header", library.substr(0, 100),
            "truncated: its program headers lie past the end of the file" },
        // The dynamic loader would map the missing pages and fault on the first touch of them.
        { "cut inside its last loadable segment", library.substr(0, end_of_loadable_segments(library) - 1),
            "truncated: a loadable segment lies past the end of the file" },
        { "text", "#!/bin/sh\n# a script of more than an ELF header's length, not a library at all\nexit 0\n",
            "not an ELF file" },
        // e_machine names an ARM machine.
        { "a library for another machine",
            library.substr(0, 18) + std::string(1, '\x28') + library.substr(19),
            "an ELF file for another kind of machine" },
        { "a relocatable object, not a library",
            library.substr(0, 16) + std::string(1, '\x01') + library.substr(17), "not a shared library" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.write("KinoroModule.so", c.bytes);
        const rt::LoadedPlugin loaded = rt::load_plugin(file);
        EXPECT_EQ(loaded.handle, nullptr);
        EXPECT_EQ(loaded.status.message(), file + ": " + c.reason);
    }
    const std::string missing = (dir / "absent.so").string();
    const rt::LoadedPlugin absent = rt::load_plugin(missing);
    EXPECT_EQ(absent.status.message(), missing + ": No such file or directory");
    EXPECT_EQ(absent.status.code(), support::Code::not_found);
    EXPECT_EQ(rt::Class::named("AXKinoroModuleGlue"), nullptr);
}

// The program headers are read wherever the header says they lie: right after the header, where the
// linker puts them, or past the first page, where the check reads them on their own.
TEST(Load, ChecksProgramHeadersWhereverTheyLie)
{
    const std::string library = read_bytes(KINORO_MODULE_PATH);
    ElfW(Ehdr) header;
    std::memcpy(&header, library.data(), sizeof header);
    const std::string table
        = library.substr(header.e_phoff, std::size_t { header.e_phnum } * header.e_phentsize);
    // The library with a copy of its program headers past its first 8 KiB and past its own end.
    const auto moved = [&](bool grow_a_segment_past_the_end) {
        std::string bytes = library + std::string(8192, '\0');
        ElfW(Ehdr) moved_header = header;
        moved_header.e_phoff = bytes.size();
        std::memcpy(bytes.data(), &moved_header, sizeof moved_header);
        std::string moved_table = table;
        for (std::size_t i = 0; grow_a_segment_past_the_end && i < header.e_phnum; ++i) {
            ElfW(Phdr) segment;
            std::memcpy(&segment, moved_table.data() + i * sizeof segment, sizeof segment);
            if (segment.p_type == PT_LOAD) {
                segment.p_filesz = bytes.size() + table.size() - segment.p_offset + 1;
                segment.p_memsz = std::max(segment.p_memsz, segment.p_filesz);
                std::memcpy(moved_table.data() + i * sizeof segment, &segment, sizeof segment);
                break;
            }
        }
        return bytes + moved_table;
    };
    const TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason; // empty: the check passes
    };
    const Case cases[] = {
        { "after the header", library, "" },
        { "past the first page", moved(false), "" },
        { "past the first page, naming a segment past the end", moved(true),
            "truncated: a loadable segment lies past the end of the file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.write("KinoroModule.so", c.bytes);
        const support::Status checked = rt::check_shared_object(file);
        EXPECT_EQ(checked.ok() ? std::string() : checked.message(),
            *c.reason == '\0' ? std::string() : file + ": " + c.reason);
    }
}

using namespace rt::literals;

TEST(Load, DlopenThenInitialiseByTheEntryClassName)
{
    dispatch::VirtualTime time;
    recording::define_all();
    auto controller = rt::make<recording::ViewController>();
    ASSERT_EQ(rt::Class::named("AXKinoroModuleGlue"), nullptr);

    ASSERT_TRUE(ax::register_classes().ok());
    const rt::LoadedPlugin plugin = rt::load_plugin(KINORO_MODULE_PATH);
    ASSERT_TRUE(plugin.status.ok()) << plugin.status.message();
    rt::Class* entry = rt::Class::named("AXKinoroModuleGlue");
    ASSERT_NE(entry, nullptr);
    rt::send(*entry, "accessibilityInitializeBundle"_sel);
    rt::send(*entry, "accessibilityInitializeBundle"_sel);

    const auto installed = ax::InstalledOverlays();
    ASSERT_EQ(installed.size(), 2u);
    EXPECT_EQ(installed[0].second->name(), "KRQuickpaneModuleCellView");
    EXPECT_EQ(installed[1].second->name(), "KRQuickpaneModuleViewController");
    EXPECT_TRUE(ax::ValidationManager::sharedInstance()->failed_checks().empty());
    time.main_queue().run_pending();
    EXPECT_EQ(controller->calls, std::vector<std::string> { "load" });
    // the plug-in stays loaded: its code is in the class tables for the life of the process
}
