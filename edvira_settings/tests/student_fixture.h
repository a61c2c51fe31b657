// What the student pages' tests add to the pane fixture: the locale and time zone pinned
// (en_US, UTC) before any shared formatter is made, a student's world from its activities and
// items, and a page's rows written out as the host reads them.
#pragma once

#include "pane_fixture.h"

#include "foundation/locale.h"

#include <string>
#include <string_view>
#include <vector>

using Lines = std::vector<std::string>;

class StudentPaneTest : public PaneTest {
protected:
    StudentPaneTest()
    {
        foundation::set_current_locale("en_US");
        foundation::set_current_time_zone("UTC");
    }
    ~StudentPaneTest() override
    {
        settings_host::Bundle::setPreferredLanguage("en");
        settings_host::Bundle::setMainBundle(settings_host::Bundle::withIdentifier(kPaneBundleIdentifier));
    }

    static constexpr std::string_view kPaneBundleIdentifier = "org.edvira.settings.EdviraSettings";

    // A student's world over three contexts, with the given JSON arrays' contents and faults.
    void load(std::string_view activities, std::string_view items = "", std::string_view faults = "{}")
    {
        install(std::string(R"({"user": {"roles": [1]},
            "apps": [{"appIdentifier": "app.math", "bundleIdentifier": "org.example.Math"}],
            "contexts": [
              {"objectID": "ctx-a", "title": "Fractions", "type": 7, "appIdentifier": "app.math"},
              {"objectID": "ctx-b", "title": "Angles", "type": 3, "appIdentifier": "app.math"},
              {"objectID": "ctx-c", "title": "Reading", "type": 4, "appIdentifier": "app.none"}],
            "activities": [)")
            + std::string(activities) + R"(], "items": [)" + std::string(items) + R"(], "faults": )"
            + std::string(faults) + "}");
    }

    // Makes a bundle over dir, with the pane's identifier, the one the pane's texts come from.
    static void use_bundle_at(const std::filesystem::path& dir)
    {
        settings_host::Bundle::setMainBundle(std::make_shared<settings_host::Bundle>(
            dir, std::string(kPaneBundleIdentifier), "libEdviraSettings.so", "EDVEdviraSettingsController"));
    }
};

// One line per row: "group ID" for a group, "TITLE = VALUE" for a row whose getter answers
// (VALUE "-" for null), "TITLE" otherwise.
inline Lines describe_rows(const rt::Id& rows)
{
    Lines lines;
    const rt::List* list = rt::as_list(rows);
    if (list == nullptr) {
        lines.push_back("(no list)");
        return lines;
    }
    for (const rt::Id& item : list->items()) {
        const auto row = std::dynamic_pointer_cast<Specifier>(item);
        if (!row) {
            lines.push_back("(not a row)");
        } else if (row->isGroup()) {
            lines.push_back("group " + rt::unbox_string(row->identifier()));
        } else if (const auto getter = row->getter()) {
            const rt::Id value = rt::perform(row->target(), *getter, { row });
            lines.push_back(rt::unbox_string(row->name()) + " = " + (value ? rt::unbox_string(value) : "-"));
        } else {
            lines.push_back(rt::unbox_string(row->name()));
        }
    }
    return lines;
}
