// The student benchmarks' store: n activities over 1,000 contexts of 20 apps, three items each (two
// of them the activity's additional items), dates spread so that the newest are not the last stored.
// Made once per size in the benchmarks' folder (scratch.h) and kept there.
#pragma once

#include "scratch.h"

#include <edvira/store.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace student_bench {

// Builds a database of generated activities the first time a size is asked for and answers its
// path, so that later runs reuse it. store_file looks for a finished file; if there is none,
// fill_store writes a partial one, which is then published under the final name. fill_store puts
// all its rows between one begin and one commit and stops at the first put that fails. Rows refer
// to each other by the text id() makes, so prefix and number must agree on both sides.
constexpr int kContexts = 1000;
constexpr int kApps = 20;

// Pads the number to six digits: id("act", 42) gives "act-000042".
inline std::string id(const char* prefix, int n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s-%06d", prefix, n);
    return text;
}

// Fills a new store file with n activities.
inline support::Status fill_store(const std::filesystem::path& path, int n)
{
    auto opened = edvira::Store::open(path);
    if (!opened.ok()) {
        return std::move(opened).status();
    }
    edvira::Store& store = **opened;
    if (support::Status done = store.begin(); !done.ok()) {
        return done;
    }
    if (support::Status done = store.set_current_user(std::vector<std::int64_t> { 1 }); !done.ok()) {
        return done;
    }
    for (int a = 0; a < kApps; ++a) {
        if (support::Status done = store.put_app({ id("app", a), "org.example.App" + std::to_string(a) });
            !done.ok()) {
            return done;
        }
    }
    for (int c = 0; c < kContexts; ++c) {
        if (support::Status done = store.put_context(
                { id("ctx", c), "Context " + std::to_string(c), c % 10, id("app", c % kApps) });
            !done.ok()) {
            return done;
        }
    }
    const double start = 1.7e9;
    for (int i = 0; i < n; ++i) {
        const std::string activity = id("act", i);
        // The remainder scatters the dates in steps of a minute: with n = 1000, activity 1 gets
        // offset 919, and the newest, offset 999, is activity 321. The product is 64-bit because
        // an int would overflow past i = 271,181.
        const double modified = start + static_cast<double>((std::int64_t { i } * 7919) % n) * 60.0;
        const char* kinds[] = { "score", "quantity", "binary" };
        for (int k = 0; k < 3; ++k) {
            edvira::ItemRecord item;
            item.kind = k == 0 ? edvira::ObjectType::score_item
                : k == 1       ? edvira::ObjectType::quantity_item
                               : edvira::ObjectType::binary_item;
            item.object_id = activity + "-" + kinds[k];
            item.parent_object_id = activity;
            item.identifier = kinds[k];
            item.title = kinds[k];
            // The three items date from 60, 59 and 58 seconds before the activity's own date.
            item.date_created = modified - 60 + k;
            item.score = 7;
            item.max_score = 10;
            item.quantity = 12.5;
            item.value_type = 1;
            item.value = true;
            if (support::Status done = store.put_item(item); !done.ok()) {
                return done;
            }
        }
        edvira::ActivityRecord record;
        record.object_id = activity;
        // 31 shares no factor with 1000, so 1000 activities in a row reach each context once;
        // activity 33 goes to ctx-000023.
        record.parent_object_id = id("ctx", (i * 31) % kContexts);
        record.date_last_modified = modified;
        record.progress = 0.5;
        record.duration = 3725;
        record.primary_item_identifier = "score";
        // Must be spelled like the object_id given to the items above.
        record.additional_item_ids = { activity + "-quantity", activity + "-binary" };
        if (support::Status done = store.put_activity(record); !done.ok()) {
            return done;
        }
    }
    return store.commit();
}

inline support::Result<std::filesystem::path> store_file(int n)
{
    // The size is in the name, so stores of several sizes can coexist. A change to what fill_store
    // writes does not reach a file already made under the same name.
    auto file = bench_scratch::file("handset_student_bench_" + std::to_string(n) + "_v1.db");
    if (!file.ok()) {
        return file;
    }
    const auto before = bench_scratch::made_before(file.value());
    if (!before.ok()) {
        return before.status();
    }
    if (before.value()) {
        return file;
    }
    const auto partial = bench_scratch::partial(file.value());
    if (!partial.ok()) {
        return partial;
    }
    if (const support::Status filled = fill_store(partial.value(), n); !filled.ok()) {
        std::filesystem::remove(partial.value());
        return support::Status(filled.code(), "student store: " + filled.message());
    }
    // The final name is given only after the commit, so a fill that stopped midway is not taken
    // for a finished store.
    if (support::Status published = bench_scratch::publish(partial.value(), file.value()); !published.ok()) {
        return published;
    }
    return file;
}

} // namespace student_bench
