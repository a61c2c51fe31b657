// A root page on a store built from a world, on the virtual clock, with a host that records
// what the page asks of it.
#pragma once

#include "EDVEdviraSettingsController.h"
#include "classes.h"

#include "edvira/world.h"
#include "settings_host/bundle.h"

#include "dispatch/dispatch.h"
#include <gtest/gtest.h>

#include <thread>
#include <vector>

class RecordingHost final : public ListHost {
public:
    struct Event {
        std::string what; // "rows" or "row"
        std::shared_ptr<Specifier> row;
        std::thread::id thread;
    };
    void pageDidReloadRows(ListController&, const rt::Id&) override
    {
        events.push_back({ "rows", nullptr, std::this_thread::get_id() });
    }
    void pageDidReloadRow(ListController&, const std::shared_ptr<Specifier>& row) override
    {
        events.push_back({ "row", row, std::this_thread::get_id() });
    }
    std::vector<Event> events;
};

class PaneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        support::Status registered;
        rt_plugin_register_classes(&registered);
        ASSERT_TRUE(registered.ok()) << registered.message();
        auto bundle = settings_host::Bundle::open(EDVIRA_SETTINGS_BUNDLE_DIR);
        ASSERT_TRUE(bundle.ok()) << bundle.message();
        settings_host::Bundle::setMainBundle(*bundle);
        settings_host::Bundle::setPreferredLanguage("en");
    }

    void TearDown() override
    {
        page.reset();
        EDVDataStore::uninstall();
    }

    // Fills the store from a world and makes it the process's store.
    void install(const std::string& world)
    {
        auto opened = edvira::Store::open({});
        ASSERT_TRUE(opened.ok());
        storage = std::move(*opened);
        ASSERT_EQ(edvira::import_world_text(*storage, world, "test.json").message(), "");
        store = EDVDataStore::install(storage, time.clock());
    }

    // Fills the store from a world and opens a new root page on it.
    void open(const std::string& world)
    {
        install(world);
        page = rt::make<EDVEdviraSettingsController>();
        page->setHost(host);
    }

    rt::Id specifiers() { return rt::send<rt::Id>(page, rt::sel<"specifiers">()); }

    static std::vector<std::shared_ptr<Specifier>> rows_of(const rt::Id& list)
    {
        std::vector<std::shared_ptr<Specifier>> rows;
        if (const rt::List* items = rt::as_list(list)) {
            for (const rt::Id& item : items->items()) {
                rows.push_back(std::dynamic_pointer_cast<Specifier>(item));
            }
        }
        return rows;
    }

    static std::string text(const rt::Id& value) { return rt::unbox_string(value); }

    dispatch::VirtualTime time;
    std::shared_ptr<edvira::Store> storage;
    std::shared_ptr<EDVDataStore> store;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::shared_ptr<EDVEdviraSettingsController> page;
};
