// Downloading an extension's archive with progress, and installing its
// library from it. Both work on the extension's newest revision, so an
// update brings the new library rather than the installed one again.
#include <algorithm>
#include <chrono>
#include <optional>

#include "corvane/corvane_app.h"
#include "extension/archive_download.h"
#include "extension/download_progress.h"
#include "extension/zip_install.h"
#include "fields/json_read.h"
#include "fields/json_write.h"
#include "http/download_stream.h"
#include "remote/api_records.h"
#include "remote/service_requests.h"
#include "util/clip.h"
#include "util/json.h"

namespace quorvel {

namespace {

// Bounds the connecting and any stretch without a byte, not the download:
// a large archive on a slow line keeps arriving for minutes.
constexpr std::uint64_t kDownloadTimeoutSeconds = 30;
// An error answer is read for the service's message, never kept: a body
// past this is no message and is not read further.
constexpr std::size_t kErrorBodyBytes = 64 * 1024;

std::string archive_relative(const CorvaneApp::InstallTarget& t) {
    return "download/" + t.file_name + "-" + t.version + ".zip";
}

// ": " and the message of the service's error answer, when the whole body
// reads as one with a message; else nothing.
std::string service_message(std::string_view body) {
    auto json = util::parse_json_all_members(util::repair_utf8(body));
    if (!json) return "";
    auto error = read_json<ApiError>(*json);
    if (!error || error->message.empty()) return "";
    return ": " + util::clip_text(error->message);
}

}  // namespace

AppResult<CorvaneApp::InstallTarget> CorvaneApp::install_target(
    const std::string& extension_id) const {
    auto entry = fetch_extension(extension_id);
    if (!entry) return fail(entry.error());
    InstallTarget target{std::move(*entry), "", ""};
    target.file_name = target.entry.file_name;
    target.version = target.entry.version;
    if (target.entry.has_update) {
        auto storage = system_db_conn();
        if (!storage) return fail(storage.error());
        auto newest = storage->find_records_with<ExtensionRecord>(
            "select * from extension where extension_id=? order by revision desc limit 1",
            {extension_id});
        if (newest.empty()) {
            return fail(
                AppError::message("Extension " + util::clip_text(extension_id) + " not found"));
        }
        target.file_name = newest.front().file_name;
        target.version = newest.front().version;
    }
    // Both names come from the service and become paths.
    if (!is_plain_name(target.file_name) || !is_plain_name(target.version)) {
        return fail(AppError::message("Extension " + extension_id +
                                      " has a file name or version that is not a plain name"));
    }
    return target;
}

AppResult<void> CorvaneApp::download_extension(const std::string& extension_id) const {
    auto target = install_target(extension_id);
    if (!target) return fail(target.error());
    return download_extension(*target);
}

AppResult<void> CorvaneApp::install_extension(const std::string& extension_id) const {
    auto target = install_target(extension_id);
    if (!target) return fail(target.error());
    return install_extension(*target);
}

AppResult<void> CorvaneApp::download_and_install(const std::string& extension_id) const {
    auto target = install_target(extension_id);
    if (!target) return fail(target.error());
    if (auto r = download_extension(*target); !r) return fail(r.error());
    return install_extension(*target);
}

AppResult<void> CorvaneApp::download_extension(const InstallTarget& target) const {
    const std::string& extension_id = target.entry.extension_id;
    auto archive_path = resolve_path_str(archive_relative(target));
    if (!archive_path) return fail(archive_path.error());
    const std::string named =
        util::clip_text(target.entry.title.empty() ? extension_id : target.entry.title);
    auto failed = [&](const std::string& why) {
        return fail(AppError::message("Download of extension " + named + " failed: " + why));
    };

    const auto start = std::chrono::steady_clock::now();
    ArchiveDownload archive(*env, *archive_path, max_archive_bytes(max_library_bytes));
    // An error answer's body is read for the service's message, never
    // written: the archive sees only a 2xx answer.
    std::optional<std::uint16_t> error_status;
    std::string error_body;
    auto on_head = [&](const StreamHead& head) {
        if (head.status_code < 200 || head.status_code > 299) {
            error_status = head.status_code;
            return true;
        }
        return archive.take_head(head);
    };
    auto on_chunk = [&](std::string_view chunk) {
        if (error_status) {
            if (error_body.size() + chunk.size() > kErrorBodyBytes) return false;
            error_body.append(chunk);
            return true;
        }
        if (!archive.take_chunk(chunk)) return false;
        const std::uint64_t downloaded = std::min(archive.total(), archive.written());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        auto payload = to_json(
            AppDownloadProgress{downloaded, archive.total(), mib_per_second(downloaded, seconds)});
        if (app && payload) app->broadcast_event("download-progress", *payload);
        return true;
    };
    auto outcome = http::download(remote::download_request(extension_id, target.version),
                                  kDownloadTimeoutSeconds, on_head, on_chunk);
    if (error_status) {
        const bool whole = outcome && outcome->complete;
        return failed("the service answered status " + std::to_string(*error_status) +
                      (whole ? service_message(error_body) : ""));
    }
    if (const auto& refused = archive.refused(); refused) return failed(*refused);
    if (!outcome) return failed(outcome.error().display());
    // A stall is told as the time-out it ran into, not as a body broken off.
    if (outcome->timed_out) {
        return failed(HttpError::timeout(kDownloadTimeoutSeconds).display());
    }
    if (auto finished = archive.finish(*outcome); !finished) return failed(finished.error());
    return {};
}

AppResult<void> CorvaneApp::install_extension(const InstallTarget& target) const {
    auto archive_path = resolve_path_str(archive_relative(target));
    if (!archive_path) return fail(archive_path.error());
    auto library_path = resolve_path_str("sqlite/" + target.file_name + ".dylib");
    if (!library_path) return fail(library_path.error());

    auto extracted = install_zip_entry(*archive_path, target.file_name + ".dylib", *library_path,
                                       *env, max_library_bytes);
    // A library whose folder could not be synced after the rename is whole
    // and in place, and workspaces load it from now on: it is recorded as
    // installed, so that the catalogue says what is on disk, and the failure
    // is still answered.
    if (!extracted && !extracted.error().in_place) {
        return fail(AppError::message(extracted.error().text));
    }
    auto storage = system_db_conn();
    if (!storage) return fail(storage.error());
    ExtensionRecord mark;
    mark.extension_id = target.entry.extension_id;
    mark.is_installed = true;
    (void)storage->update_record("extension", mark, {"is_installed"});
    insert_event(*storage,
                 target.entry.is_installed
                     ? EventType::extension_update(target.entry.extension_id, target.version)
                     : EventType::extension_install(target.entry.extension_id, target.version));
    if (!extracted) return fail(AppError::message(extracted.error().text));
    return {};
}

}  // namespace quorvel
