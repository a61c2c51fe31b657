// Bundles: a directory holding a plug-in's library, its identifier and its resources.
//
//   NAME.bundle/
//     bundle.json                 {"identifier": "...", "library": "libNAME.so",
//                                  "principalClass": "..."}
//     libNAME.so                  the plug-in, loaded with dlopen
//     strings/LANG/TABLE.txt      strings tables (settings_host/strings_table.h)
//     resources/NAME.TYPE         other resources
//
// Opened bundles are kept for the life of the process, so a plug-in can find its own
// bundle by identifier or by an address inside its library.
#pragma once

#include "support/status.h"

#include "settings_host/strings_table.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace settings_host {

class Bundle {
public:
    // Opens the bundle at dir; on failure answers null and sets error to one line naming
    // the directory and what is wrong.
    static support::Result<std::shared_ptr<Bundle>> open(const std::filesystem::path& dir);

    static std::shared_ptr<Bundle> withIdentifier(std::string_view identifier);
    // The opened bundle whose library holds address; otherwise the main bundle (or null).
    static std::shared_ptr<Bundle> containingAddress(const void* address);

    // The bundle a program stands in for when its plug-in code is linked in, not loaded.
    static void setMainBundle(std::shared_ptr<Bundle> bundle);

    // The language of the strings tables: set by the host (--lang) or taken from
    // LANGUAGE, LC_ALL, LC_MESSAGES or LANG ("de_DE.UTF-8" gives "de"); "en" otherwise.
    static void setPreferredLanguage(std::string_view language);
    static std::string preferredLanguage();

    // Loads the library with dlopen (once).
    support::Status load();

    const std::string& identifier() const { return identifier_; }
    const std::string& principalClassName() const { return principal_class_; }
    const std::filesystem::path& path() const { return dir_; }
    std::filesystem::path libraryPath() const { return dir_ / library_; }

    // resources/NAME.TYPE, or the empty path when there is no such file.
    std::filesystem::path urlForResource(std::string_view name, std::string_view type) const;

    // The text under key in the table for the preferred language (falling back to "en"),
    // or the empty text.
    std::string localizedString(std::string_view key, std::string_view table) const;

    Bundle(
        std::filesystem::path dir, std::string identifier, std::string library, std::string principal_class);
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

private:
    const StringsTable& table_for(const std::string& language, std::string_view table) const;

    std::filesystem::path dir_;
    std::string identifier_;
    std::string library_;
    std::string principal_class_;
    std::string library_path_; // as load() opens it, which is how the loader then names the library
    void* handle_ = nullptr;
    mutable std::mutex mutex_;
    mutable std::map<std::string, StringsTable, std::less<>> tables_; // "LANG/TABLE"
};

} // namespace settings_host
