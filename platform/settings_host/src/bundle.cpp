/*
 * Finds bundles (folders with a bundle.json), loads their libraries, and looks up their resource
 * files and translated texts. Bundles made by open() go into one process-wide registry, which the
 * lookups by identifier and by code address search before they fall back to the main bundle. A
 * text lookup takes its language from the registry or the environment, then a strings table that
 * is read on first use and kept. The registry's mutex guards what bundles share; a bundle's own
 * mutex guards its library handle and tables.
 */
#include "settings_host/bundle.h"

#include "support/json_pull.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/plugin.h"

namespace settings_host {
namespace {

// Shares ownership, so an opened bundle lives on after its callers drop it.
struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Bundle>> bundles;
    std::shared_ptr<Bundle> main;
    std::string language;
    // Canonical paths of libraries, by the text they were asked for by.
    std::map<std::string, std::filesystem::path, std::less<>> canonical_libraries;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// The canonical path of library (empty when it cannot be resolved), resolved once; the registry's
// lock is held.
const std::filesystem::path& canonical_library_locked(Registry& all, std::string_view library)
{
    auto known = all.canonical_libraries.find(library);
    if (known == all.canonical_libraries.end()) {
        // A failure leaves an empty path, which is kept like a success, so the file system is
        // asked once per spelling.
        std::error_code ignored;
        known = all.canonical_libraries
                    .emplace(std::string(library), std::filesystem::canonical(library, ignored))
                    .first;
    }
    return known->second;
}

// A language name from outside becomes part of a path: letters, digits and "-" only.
std::string sanitized_language(std::string_view name)
{
    // "de_DE.UTF-8" becomes "de" and "fr:de" becomes "fr"; with none of these characters cut is
    // npos and the whole name stays, as in "pt-BR".
    const std::size_t cut = name.find_first_of("_.@:");
    name = name.substr(0, cut);
    std::string out;
    for (const char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
            out += c;
        } else {
            return {};
        }
    }
    // These locales name no language; the empty result makes preferredLanguage() try its next
    // source. "C.UTF-8" arrives here as "C".
    if (out == "C" || out == "POSIX") {
        return {};
    }
    return out;
}

// The file's bytes (as many as can be read); none when it cannot be opened or is not a regular file
// (opened non-blocking, so that a FIFO does not wait for a writer). A C stream: the first C++ file
// stream of a process costs more than reading a small file.
std::optional<std::string> read_file(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat info { };
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return std::nullopt;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(::fdopen(fd, "rb"), &std::fclose);
    if (!in) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    char chunk[4096];
    for (std::size_t n = 0; (n = std::fread(chunk, 1, sizeof chunk, in.get())) > 0;) {
        text.append(chunk, n);
    }
    return text;
}

} // namespace

// library_path_ is built from dir_ and library_, so the class must declare it after both: members
// are initialised in declaration order.
Bundle::Bundle(
    std::filesystem::path dir, std::string identifier, std::string library, std::string principal_class)
    : dir_(std::move(dir))
    , identifier_(std::move(identifier))
    , library_(std::move(library))
    , principal_class_(std::move(principal_class))
    , library_path_((dir_ / library_).string())
{
}

// The library stays loaded: classes it registered outlive any one bundle object.
Bundle::~Bundle() = default;

support::Result<std::shared_ptr<Bundle>> Bundle::open(const std::filesystem::path& dir)
{
    {
        Registry& all = registry();
        const std::scoped_lock lock(all.mutex);
        for (const auto& bundle : all.bundles) {
            std::error_code ignored;
            // Compares the folders themselves, not their spelling: a link to an opened folder
            // gives the existing bundle, and its manifest is not read again.
            if (std::filesystem::equivalent(bundle->dir_, dir, ignored)) {
                return bundle;
            }
        }
    }
    const std::filesystem::path manifest = dir / "bundle.json";
    const std::optional<std::string> text = read_file(manifest);
    if (!text) {
        return support::Status(support::Code::not_found, dir.string() + ": not a bundle (no bundle.json)");
    }
    const std::optional<support::TextMembers> info = support::json_text_members(*text);
    const auto field = [&](std::string_view key) -> std::string {
        if (!info) {
            return {};
        }
        const auto found = info->find(key);
        return found != info->end() ? found->second : std::string();
    };
    const std::string identifier = field("identifier");
    const std::string library = field("library");
    if (identifier.empty() || library.empty() || library.find('/') != std::string::npos) {
        return support::Status(support::Code::invalid_input,
            manifest.string() + ": needs \"identifier\" and \"library\" (a file name in the bundle)");
    }
    auto bundle = std::make_shared<Bundle>(dir, identifier, library, field("principalClass"));
    Registry& all = registry();
    const std::scoped_lock lock(all.mutex);
    all.bundles.push_back(bundle);
    return bundle;
}

// Of two opened bundles with one identifier the earlier wins. The main bundle is checked
// separately because setMainBundle() does not add it to the list.
std::shared_ptr<Bundle> Bundle::withIdentifier(std::string_view identifier)
{
    Registry& all = registry();
    const std::scoped_lock lock(all.mutex);
    for (const auto& bundle : all.bundles) {
        if (bundle->identifier_ == identifier) {
            return bundle;
        }
    }
    if (all.main && all.main->identifier_ == identifier) {
        return all.main;
    }
    return nullptr;
}

// Asks the loader which library holds the address, then looks for the bundle with that library.
// Without a match the answer is the main bundle, which is null until one is set.
std::shared_ptr<Bundle> Bundle::containingAddress(const void* address)
{
    Dl_info info {};
    const bool found = dladdr(address, &info) != 0 && info.dli_fname != nullptr;
    Registry& all = registry();
    const std::scoped_lock lock(all.mutex);
    if (!found) {
        return all.main;
    }
    // The loader names a library by the path it was opened by, which for a bundle's is its own.
    for (const auto& bundle : all.bundles) {
        if (bundle->library_path_ == info.dli_fname) {
            return bundle;
        }
    }
    // A library opened by another path than its bundle's (a link, another spelling of the folder).
    const std::filesystem::path& library = canonical_library_locked(all, info.dli_fname);
    // Two unresolved paths are both empty and would compare equal, so an empty one must not reach
    // the loop. The reference stays valid while the loop adds paths, because inserting into a
    // std::map does not move its elements.
    if (!library.empty()) {
        for (const auto& bundle : all.bundles) {
            if (canonical_library_locked(all, bundle->library_path_) == library) {
                return bundle;
            }
        }
    }
    return all.main;
}

void Bundle::setMainBundle(std::shared_ptr<Bundle> bundle)
{
    Registry& all = registry();
    const std::scoped_lock lock(all.mutex);
    all.main = std::move(bundle);
}

// A name that sanitized_language() refuses is stored as empty, which clears the choice and lets
// the environment decide again.
void Bundle::setPreferredLanguage(std::string_view language)
{
    Registry& all = registry();
    const std::scoped_lock lock(all.mutex);
    all.language = sanitized_language(language);
}

std::string Bundle::preferredLanguage()
{
    {
        Registry& all = registry();
        const std::scoped_lock lock(all.mutex);
        if (!all.language.empty()) {
            return all.language;
        }
    }
    // The first usable value wins. With LANGUAGE unset, LC_ALL "C" and LC_MESSAGES unset, a LANG
    // of "de_DE.UTF-8" gives "de".
    for (const char* variable : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            std::string language = sanitized_language(value);
            if (!language.empty()) {
                return language;
            }
        }
    }
    return "en";
}

// The handle is kept only on success, so a failed load is tried again by the next call.
support::Status Bundle::load()
{
    const std::scoped_lock lock(mutex_);
    if (handle_ != nullptr) {
        return {};
    }
    rt::LoadedPlugin loaded = rt::load_plugin(library_path_);
    if (loaded.status.ok()) {
        handle_ = loaded.handle;
    }
    return std::move(loaded.status);
}

std::filesystem::path Bundle::urlForResource(std::string_view name, std::string_view type) const
{
    if (name.find('/') != std::string_view::npos || type.find('/') != std::string_view::npos
        || name.empty()) {
        return {};
    }
    std::filesystem::path file = dir_ / "resources" / std::string(name);
    // Appended by hand because replace_extension() would cut a dotted name: "icon.large" and "png"
    // give "icon.large.png".
    file += ".";
    file += std::string(type);
    std::error_code ignored;
    return std::filesystem::is_regular_file(file, ignored) ? file : std::filesystem::path();
}

// The caller holds mutex_, since tables_ may grow here. A table that cannot be read is kept as an
// empty one, so its file is not looked for again.
const StringsTable& Bundle::table_for(const std::string& language, std::string_view table) const
{
    const std::string key = language + "/" + std::string(table);
    const auto found = tables_.find(key);
    if (found != tables_.end()) {
        return found->second;
    }
    StringsTable loaded;
    if (table.find('/') == std::string_view::npos && !table.empty()) {
        const std::filesystem::path file = dir_ / "strings" / language / (std::string(table) + ".txt");
        if (const std::optional<std::string> text = read_file(file)) {
            StringsTable::Parsed parsed = StringsTable::parse(*text);
            for (const std::string& message : parsed.errors) {
                std::fprintf(stderr, "%s:%s\n", file.c_str(), message.c_str());
            }
            loaded = std::move(parsed.table);
        }
    }
    return tables_.emplace(key, std::move(loaded)).first->second;
}

std::string Bundle::localizedString(std::string_view key, std::string_view table) const
{
    // Asked for before mutex_ is taken, so the registry's lock and the bundle's are not held
    // together here.
    const std::string language = preferredLanguage();
    const std::scoped_lock lock(mutex_);
    const StringsTable& chosen = table_for(language, table);
    // English steps in for a whole table, not for a single key: once the "de" table has an entry,
    // a key it lacks gives an empty text.
    if (chosen.size() == 0 && language != "en") {
        return std::string(table_for("en", table).lookup(key));
    }
    return std::string(chosen.lookup(key));
}

} // namespace settings_host
