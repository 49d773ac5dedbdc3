// The extension catalogue: the page's view of the stored rows, the lookup of
// one extension, the refresh from the service, and the start-up version step.
#include <algorithm>
#include <unordered_map>

#include "corvane/corvane_app.h"
#include "extension/zip_install.h"
#include "remote/api_convert.h"
#include "remote/service_calls.h"
#include "storage/schema.h"
#include "util/clip.h"
#include "util/grouped.h"

namespace quorvel {

namespace {

const std::vector<std::string> kExtensionColumns = {
    "extension_id", "revision",   "name",      "version",  "title",      "short",      "long",
    "about_url",    "setup_func", "file_name", "features", "icon_color", "icon_base64"};
const std::vector<std::string> kParamColumns = {
    "extension_id", "name", "label", "data_type", "default_value", "is_required", "order_index"};
const std::vector<std::string> kFunctionColumns = {"extension_id", "name", "complete"};

}  // namespace

AppResult<std::vector<ExtensionObject>> CorvaneApp::read_extensions() const {
    auto storage = system_db_conn();
    if (!storage) return fail(storage.error());
    auto rows = storage->find_records_with<ExtensionRecord>(
        "select * from extension order by revision desc", {});
    auto functions = storage->find_records_with<ExtensionFunctionRecord>(
        "select * from extension_function order by name", {});
    auto params = storage->find_records_with<ExtensionParamRecord>(
        "select * from extension_param order by order_index", {});

    std::vector<std::pair<std::string, ExtensionFunctionRecord>> function_pairs;
    for (auto& f : functions) function_pairs.emplace_back(f.extension_id, std::move(f));
    std::vector<std::pair<std::string, ExtensionParamRecord>> param_pairs;
    for (auto& p : params) param_pairs.emplace_back(p.extension_id, std::move(p));
    auto functions_of = util::to_grouped_vec(std::move(function_pairs));
    auto params_of = util::to_grouped_vec(std::move(param_pairs));

    auto fill = [&](ExtensionObject& entry) {
        entry.functions = {};
        entry.params = {};
        if (auto it = functions_of.find(entry.extension_id); it != functions_of.end()) {
            for (const auto& f : it->second) entry.functions.insert(f.name, {f.complete});
        }
        if (auto it = params_of.find(entry.extension_id); it != params_of.end()) {
            for (const auto& p : it->second) {
                entry.params.insert(p.name, ExtensionParamObject::from_record(p));
            }
        }
    };

    std::unordered_map<std::string, std::size_t> index;
    std::vector<ExtensionObject> entries;
    for (const auto& row : rows) {
        // Names from the service become paths only when they are plain names.
        std::string archive;
        if (is_plain_name(row.file_name) && is_plain_name(row.version)) {
            archive = resolve_path_str("download/" + row.file_name + "-" + row.version + ".zip")
                          .value_or("");
        }
        ExtensionObject entry =
            ExtensionObject::from_api(row).set_download_path(std::move(archive));
        auto it = index.find(row.extension_id);
        if (it == index.end()) {
            fill(entry);
            index.emplace(row.extension_id, entries.size());
            entries.push_back(std::move(entry));
            continue;
        }
        ExtensionObject& held = entries[it->second];
        if (!held.is_installed && row.is_installed && !held.has_update) {
            entry.has_update = true;
            fill(entry);
            held = std::move(entry);
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ExtensionObject& a, const ExtensionObject& b) {
                         return a.title < b.title;  // std::string compares bytes
                     });
    return entries;
}

AppResult<ExtensionObject> CorvaneApp::fetch_extension(const std::string& extension_id) const {
    auto list = read_extensions();
    if (!list) return fail(list.error());
    for (auto& entry : *list) {
        if (entry.extension_id != extension_id) continue;
        entry.file_path = "sqlite/" + entry.file_name + ".dylib";
        if (!is_plain_name(entry.file_name)) return std::move(entry);
        if (auto path = resolve_path_str(entry.file_path))
            entry.file_buf = std::filesystem::path(*path);
        return std::move(entry);
    }
    return fail(AppError::message("Extension " + util::clip_text(extension_id) + " not found"));
}

AppResult<void> CorvaneApp::refresh_extensions() const {
    // The fetch can take its whole time-out: no connection to the system
    // database is open meanwhile (system_storage.h). One that cannot be had
    // at all sends no request; its connection is given back at once.
    if (auto storage = system_db_conn(); !storage) return fail(storage.error());
    auto catalogue = remote::fetch_catalogue();
    if (!catalogue) return fail(catalogue.error());

    std::vector<StoredRow> extensions, params, functions;
    std::vector<std::string> listed;
    for (const auto& api : *catalogue) {
        extensions.emplace_back(remote::extension_record_from_api(api));
        listed.push_back(api.extension_id);
        for (const auto& [name, f] : api.functions) {
            functions.emplace_back(
                remote::extension_function_record_from_api(api.extension_id, name, f));
        }
        std::uint64_t order = 0;
        for (const auto& [name, p] : api.setup_config) {
            auto row = remote::extension_param_record_from_api(api.extension_id, name, p);
            row.order_index = order++;
            params.emplace_back(std::move(row));
        }
    }
    // The parameter and function rows are replaced only for the extensions
    // this catalogue lists; the others keep theirs.
    auto listed_write = [&](std::vector<StoredRow> records, const std::string& table,
                            const std::vector<std::string>& columns) {
        StorageWrite write = StorageWrite{}.add_records(std::move(records)).set_columns(columns);
        for (const auto& id : listed) {
            write = std::move(write).add_delete({table, "extension_id=?", id});
        }
        return write;
    };
    // One transaction for the three tables: a refresh cut off half way (a
    // full disk, a killed process) leaves the catalogue as it was, never new
    // revisions beside the parameters of the old ones.
    std::vector<StorageWrite> writes;
    writes.push_back(
        StorageWrite{}.add_records(std::move(extensions)).set_columns(kExtensionColumns));
    writes.push_back(listed_write(std::move(params), "extension_param", kParamColumns));
    writes.push_back(listed_write(std::move(functions), "extension_function", kFunctionColumns));
    auto storage = system_db_conn();
    if (!storage) return fail(storage.error());
    if (auto r = storage->replace(std::move(writes)); !r) return fail(r.error());
    insert_event(*storage, EventType::extensions_refresh());
    return {};
}

AppResult<std::vector<ExtensionObject>> CorvaneApp::get_extensions(bool refresh) const {
    if (refresh) {
        if (auto r = refresh_extensions(); !r) return fail(r.error());
    }
    return read_extensions();
}

AppResult<void> CorvaneApp::prepare_version(SetupObject& setup) const {
    const bool current =
        setup.app_version == schema::kAppVersion && setup.schema_version >= schema::kCurrentVersion;
    {
        // Given back before the catalogue's fetch below.
        auto storage = system_db_conn();
        if (!storage) return current ? AppResult<void>{} : fail(storage.error());
        for (std::uint64_t v = setup.schema_version + 1; v <= schema::kCurrentVersion; ++v) {
            if (!storage->migrate(v)) break;
            setup.schema_version = v;
        }
        // A database made before the reads had their indexes gets them here,
        // whatever its version; when they exist this costs a look at the schema.
        (void)storage->add_indexes();
        if (current) return {};
        if (setup.app_version != schema::kAppVersion) {
            setup.app_version = std::string(schema::kAppVersion);
            (void)storage->replace(StorageWrite{}
                                       .add_records({SetupRecord::new_value(
                                           "app_version", std::string(schema::kAppVersion))})
                                       .set_columns({"setup_id", "value"}));
        }
    }
    (void)refresh_extensions();
    return {};
}

}  // namespace quorvel
