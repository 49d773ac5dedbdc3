// The application password's hash and the credentials decrypted under it.
#include "corvane/app_state.h"
#include "corvane/corvane_app.h"
#include "util/encrypt/encrypt.h"
#include "util/encrypt/password.h"

namespace quorvel {

// Checks the application password against a stored hash and decrypts credentials. While the state
// holds no hash, the given password is hashed and stored, then the setup is read again, so the
// check runs against the hash the table really holds. The state takes the key only after it
// verifies.
bool CorvaneApp::unlock(AppState& state, const std::string& secret_key) const {
    if (state.setup.secret_hash.empty()) {
        if (add_secret_key(secret_key)) state.update_setup(read_setup());
    }
    if (!util::encrypt::verify_password(secret_key, state.setup.secret_hash)) return false;
    state.secret_key = secret_key;
    return true;
}

AppResult<void> CorvaneApp::add_secret_key(const std::string& password) const {
    auto phc = util::encrypt::hash_password(password);
    if (!phc) return fail(AppError::message(phc.error()));
    auto storage = system_db_conn();
    if (!storage) return fail(storage.error());
    // A hash already stored is kept: the key of the table refuses the second.
    (void)storage->insert_records(
        {{"setup", SetupRecord::new_value("secret_hash", std::move(*phc))}});
    // Success says the hash was made and the database opened, not that this hash is the one
    // stored.
    return {};
}

AppResult<util::OrderedMap<std::string>> CorvaneApp::find_connection_credential_params(
    const std::string& connection_id) const {
    auto storage = system_db_conn();
    if (!storage) return fail(storage.error());
    auto rows = storage->find_records_with<CredentialRecord>(
        "select * from credential where connection_id=? order by created_at desc limit 1",
        {connection_id});
    util::OrderedMap<std::string> params;
    // A connection without credentials is no error: it gives an empty map.
    if (rows.empty()) return params;
    auto plain = util::encrypt::decrypt_str(rows.front().params, secret_key);
    if (!plain) return fail(AppError::credential_decryption(rows.front().credential_id));
    auto value = util::parse_json(*plain);
    if (!value || !value->is_object()) return params;
    for (auto& [k, v] : value->items()) {
        // One value that is not text discards those already read: {"user": "a", "port": 5} gives
        // an empty map, not just "user".
        if (!v.is_string()) return util::OrderedMap<std::string>{};
        params.insert(k, v.get<std::string>());
    }
    return params;
}

}  // namespace quorvel
