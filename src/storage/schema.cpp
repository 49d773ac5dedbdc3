/*
 * Supplies SQL as constant text and executes none of it; the caller chooses the batch, the
 * connection and the transaction. A new layout comes whole from the create batch, while an older
 * one is altered step by step by the batches that migration_batch hands out. Both routes record
 * the version reached in the setup row 'schema_version', so a layout change has to be made in the
 * create batch and in a migration alike.
 */
#include "storage/schema.h"

namespace quorvel::schema {

// A repeated run changes nothing: existing tables keep their columns and existing setup rows their
// values, so this batch cannot stand in for a migration. The column setup.value has text affinity,
// so the bare 2 is stored as '2', just as migration 2 writes it. Both setup values repeat
// kAppVersion and kCurrentVersion as literals and must change with them.
const std::string_view kCreateBatch = R"sql(
create table if not exists connection (
    connection_id text not null,
    extension_id text not null,
    title text not null,
    prefix text not null default '',
    constraint connection_pk primary key (connection_id)
);
create table if not exists credential (
    credential_id text not null,
    connection_id text not null,
    created_at int not null,
    params text not null default '{}',
    constraint connection_credential_pk primary key (credential_id)
);
create table if not exists event (
    event_id text not null,
    created_at int not null,
    event_type text not null,
    event_data text not null default '{}',
    constraint event_pk primary key (event_id)
);
create table if not exists extension (
    extension_id text not null,
    revision int not null,
    name text not null,
    version text not null,
    title text not null,
    short text not null,
    long text not null,
    about_url text not null,
    setup_func text not null,
    file_name text not null,
    features text not null default '[]',
    icon_color text not null,
    icon_base64 text not null,
    is_installed int not null default 0,
    constraint extension_pk primary key (extension_id, revision)
);
create table if not exists extension_function (
    extension_id text not null,
    name text not null,
    complete text not null,
    constraint extension_function_pk primary key (extension_id, name)
);
create table if not exists extension_param (
    extension_id text not null,
    name text not null,
    label text not null,
    data_type text not null,
    default_value text,
    is_required int not null default 1,
    order_index int not null default 0,
    constraint extension_param_pk primary key (extension_id, name)
);
create table if not exists setup (
    setup_id text not null,
    value text not null,
    constraint setup_pk primary key (setup_id)
);
create table if not exists task (
    task_id text not null,
    title text not null,
    target_table text not null,
    connections text not null default '[]',
    sql_query text not null,
    constraint task_pk primary key (task_id)
);
create table if not exists task_run (
    task_run_id text not null,
    task_id text not null,
    created_at int not null,
    status text not null,
    duration int not null default 0,
    result text not null default '',
    rows int not null default 0,
    error text not null default '',
    constraint task_run_pk primary key (task_run_id)
);
insert into setup (setup_id, value) values ('app_version', '0.2.4') on conflict do nothing;
insert into setup (setup_id, value) values ('schema_version', 2) on conflict do nothing;
)sql";

const std::string_view kJournalMode = "pragma journal_mode= wal;";

// They descend on the time stamp: read forwards, the rows of one time stamp
// come in rowid order, the order in which the reads had them when they
// sorted the whole table.
const std::string_view kIndexBatch = R"sql(
create index if not exists event_created_at on event (created_at desc);
create index if not exists task_run_task_id_created_at on task_run (task_id, created_at desc);
create index if not exists task_run_started on task_run (status) where status = 'started';
)sql";

namespace {

// SQLite adds a not null column only with a non-null default; existing rows then read '[]'. The
// column lands last in the table, unlike in the create batch, so address it by name. A second run
// fails on the duplicate column.
constexpr std::string_view kMigration1 = R"sql(
alter table extension add column features text not null default '[]';
replace into setup (setup_id, value) values ('schema_version', '1');
)sql";

// Parameters already stored become required, through the default 1. The version is overwritten
// whatever it was, so migration 1 must come first: run alone on a version 0 database, this would
// record 2 with no features column.
constexpr std::string_view kMigration2 = R"sql(
create table if not exists extension_function (
    extension_id text not null,
    name text not null,
    complete text not null,
    constraint extension_function_pk primary key (extension_id, name)
);
alter table extension_param add column is_required int not null default 1;
replace into setup (setup_id, value) values ('schema_version', '2');
)sql";

}  // namespace

// The views point at static text and stay valid for the whole run.
std::string_view migration_batch(std::uint64_t version) {
    if (version == 1) return kMigration1;
    if (version == 2) return kMigration2;
    // Version 0 or 3, say, ends here with a view whose data() is null, so test empty() before
    // passing the pointer on.
    return {};
}

}  // namespace quorvel::schema
