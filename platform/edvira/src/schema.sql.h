// The store's schema. Dates are seconds since 1970 (REAL). The indexes serve the pane's
// queries: newest activities first with a limit, contexts by a list of identifiers (the
// primary key), and one kind of items by parent ordered by creation date.
#pragma once

namespace edvira::detail {

inline constexpr const char* schema_sql = R"sql(
CREATE TABLE IF NOT EXISTS current_user (
    singleton INTEGER PRIMARY KEY CHECK (singleton = 0)
);
CREATE TABLE IF NOT EXISTS current_user_roles (
    role INTEGER PRIMARY KEY
);
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS faults (
    operation TEXT PRIMARY KEY,
    delay_ms INTEGER NOT NULL,
    error INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS apps (
    app_identifier TEXT PRIMARY KEY,
    bundle_identifier TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS contexts (
    object_id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    type INTEGER NOT NULL,
    app_identifier TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS activities (
    seq INTEGER PRIMARY KEY,
    object_id TEXT NOT NULL UNIQUE,
    parent_object_id TEXT NOT NULL,
    date_last_modified REAL,
    progress REAL NOT NULL,
    duration REAL NOT NULL,
    primary_item_identifier TEXT
);
CREATE INDEX IF NOT EXISTS activities_by_date ON activities (date_last_modified DESC);
CREATE TABLE IF NOT EXISTS activity_additional_items (
    activity_object_id TEXT NOT NULL,
    position INTEGER NOT NULL,
    item_object_id TEXT NOT NULL,
    PRIMARY KEY (activity_object_id, position)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS items (
    seq INTEGER PRIMARY KEY,
    object_id TEXT NOT NULL UNIQUE,
    kind TEXT NOT NULL CHECK (kind IN ('score', 'quantity', 'binary')),
    parent_object_id TEXT NOT NULL,
    identifier TEXT NOT NULL,
    title TEXT NOT NULL,
    date_created REAL,
    score REAL NOT NULL DEFAULT 0,
    max_score REAL NOT NULL DEFAULT 0,
    quantity REAL NOT NULL DEFAULT 0,
    value_type INTEGER NOT NULL DEFAULT 0,
    value INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS items_by_parent ON items (kind, parent_object_id, date_created);
)sql";

} // namespace edvira::detail
