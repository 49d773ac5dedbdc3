// The application password across its states, and credentials decrypted
// under it.
#include <gtest/gtest.h>

#include "corvane/app_state.h"
#include "corvane/corvane_app.h"
#include "support/fake_shell.h"
#include "support/testing.h"
#include "util/encrypt/encrypt.h"

namespace quorvel {
namespace {

// The state as start-up builds it from what is stored.
AppState started(const AppHandle& app) {
    // Takes the stored setup into a fresh state, as each "restart" below does. Without a stored
    // hash the first unlock sets the password; with one, unlock verifies against it, and success
    // puts the password into the state's secret_key. A new CorvaneApp is made for each call, so
    // only the state and the database carry anything from one step to the next.
    CorvaneApp corvane(app);
    return AppState{}
        .set_db_path(corvane.resolve_path_str("data").value_or(""))
        .set_setup(corvane.read_setup());
}

TEST(Password, NewLockedUnlockedAcrossARestart) {
    testing::TempDir dir;
    auto shell = testing::fake_shell(dir.path());

    AppState first = started(shell);
    // An empty hash marks an installation that has no password yet.
    EXPECT_TRUE(first.setup.secret_hash.empty());
    EXPECT_TRUE(CorvaneApp(shell).unlock(first, "correct horse"));
    EXPECT_EQ(first.secret_key, "correct horse");
    const std::string stored = first.setup.secret_hash;
    // The prefix checked next takes 31 characters and leaves 66 for the salt, a "$" and the hash.
    // That fits 16 and 32 bytes in unpadded base64: 22 + 1 + 43.
    EXPECT_EQ(stored.size(), 97u);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(stored.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u);

    // Wrong after right: refused, and the key stays unlocked.
    EXPECT_FALSE(CorvaneApp(shell).unlock(first, "wrong"));
    EXPECT_EQ(first.secret_key, "correct horse");

    // A restart is locked until the same password is given again.
    AppState second = started(shell);
    EXPECT_EQ(second.setup.secret_hash, stored);
    EXPECT_TRUE(second.secret_key.empty());
    // Differs from the password only in the case of its first letter.
    EXPECT_FALSE(CorvaneApp(shell).unlock(second, "Correct horse"));
    EXPECT_TRUE(second.secret_key.empty());
    EXPECT_TRUE(CorvaneApp(shell).unlock(second, "correct horse"));
    // The stored hash never changes.
    EXPECT_EQ(CorvaneApp(shell).read_setup().secret_hash, stored);
}

TEST(Password, AnEmptyFirstPasswordIsThePassword) {
    testing::TempDir dir;
    auto shell = testing::fake_shell(dir.path());
    AppState state = started(shell);
    // Whether a password exists is told by the stored hash and not by the text given. The empty
    // text gets a hash like any other, and from then on " " is refused.
    EXPECT_TRUE(CorvaneApp(shell).unlock(state, ""));
    AppState again = started(shell);
    EXPECT_TRUE(CorvaneApp(shell).unlock(again, ""));
    EXPECT_FALSE(CorvaneApp(shell).unlock(again, " "));
}

TEST(Password, WithoutADatabaseNothingIsAccepted) {
    auto shell = testing::fake_shell(std::nullopt);
    AppState state;
    // A first password that cannot be stored is refused, not accepted for this session only.
    EXPECT_FALSE(CorvaneApp(shell).unlock(state, "pw"));
    EXPECT_TRUE(state.secret_key.empty());
    // A cached text that is no PHC string never verifies.
    state.setup.secret_hash = "not a hash";
    // The cached text is not empty, so it must not pass for "no password yet" and let "pw" become
    // the first one.
    EXPECT_FALSE(CorvaneApp(shell).unlock(state, "pw"));
}

TEST(Password, AStoredHashIsNeverReplaced) {
    testing::TempDir dir;
    auto shell = testing::fake_shell(dir.path());
    CorvaneApp app(shell);
    ASSERT_TRUE(app.add_secret_key("one"));
    const std::string h = app.read_setup().secret_hash;
    // The second call succeeds without storing anything, so success does not mean that the
    // password given is the one in force.
    ASSERT_TRUE(app.add_secret_key("two"));
    EXPECT_EQ(app.read_setup().secret_hash, h);
}

// Stores credentials for the connection c1, encrypted under a key chosen per call, and reads them
// back through an app that holds the key "pw". A different key in store gives a credential the app
// cannot decrypt.
class Credentials : public ::testing::Test {
  protected:
    void store(const std::string& id, std::uint64_t at, const std::string& plaintext,
               const std::string& key) {
        auto text = util::encrypt::encrypt_str(plaintext, key);
        ASSERT_TRUE(text);
        ASSERT_TRUE(app.system_db_conn()->insert_record("credential",
                                                        CredentialRecord{id, "c1", at, *text}));
    }
    testing::TempDir dir;
    CorvaneApp app = CorvaneApp(testing::fake_shell(dir.path())).set_secret_key("pw");
};

TEST_F(Credentials, TheNewestCredentialWins) {
    store("old", 100, R"({"token":"a"})", "pw");
    store("new", 200, R"( {"token":"b","host":"h"} )", "pw");
    auto params = app.find_connection_credential_params("c1");
    ASSERT_TRUE(params);
    // Copied into a vector so that the order is compared too: token stands before host as it was
    // written, not by alphabet. The white space around the object does no harm.
    std::vector<std::pair<std::string, std::string>> got(params->begin(), params->end());
    EXPECT_EQ(got,
              (std::vector<std::pair<std::string, std::string>>{{"token", "b"}, {"host", "h"}}));
    // A connection without credentials gives an empty map and no error.
    EXPECT_TRUE(app.find_connection_credential_params("nobody")->empty());
}

TEST_F(Credentials, PlaintextThatIsNoObjectOfStringsGivesAnEmptyMap) {
    // The last two hold a well-formed object but have text after it or a byte order mark before
    // it, and that is enough for the whole text to be refused.
    for (const std::string plain :
         {"[]", R"({"n":1})", "not json", R"({"a":"b"} x)", "\xEF\xBB\xBF{\"a\":\"b\"}"}) {
        // Each pass stores the id "k" again, and an earlier row must not be the one that answers.
        ASSERT_TRUE(app.system_db_conn()->truncate_tables({"credential"}));
        store("k", 100, plain, "pw");
        auto params = app.find_connection_credential_params("c1");
        // The text was decrypted, so this is a success; only a failed decryption is an error.
        ASSERT_TRUE(params) << plain;
        EXPECT_TRUE(params->empty()) << plain;
    }
}

TEST_F(Credentials, UndecryptableCredentialsNameTheCredential) {
    store("k1", 100, "{}", "other password");
    EXPECT_EQ(app.find_connection_credential_params("c1").error().display(),
              "Credential k1 decryption with password failed");
    // k2 is stamped 5 and k1 100, so k1 has to go or it could still be picked as the newer one.
    ASSERT_TRUE(app.system_db_conn()->truncate_tables({"credential"}));
    ASSERT_TRUE(
        app.system_db_conn()->insert_record("credential", CredentialRecord{"k2", "c1", 5, ""}));
    EXPECT_EQ(app.find_connection_credential_params("c1").error(),
              AppError::credential_decryption("k2"));
}

TEST(CredentialBuilder, WritesEncryptedOrderedParams) {
    util::OrderedMap<std::string> params;
    params.insert("zeta", "1");
    params.insert("alpha", "two \"quoted\"");
    auto record = CredentialRecord::for_insert("c1").write_params(params, "pw");
    EXPECT_EQ(record.credential_id.size(), 10u);
    EXPECT_EQ(record.connection_id, "c1");
    // The bound is in milliseconds; a time stamp taken in seconds would fall far below it.
    EXPECT_GT(record.created_at, 1700000000000u);
    // Reads "zeta" before "alpha": the members keep the order in which they were inserted.
    EXPECT_EQ(util::encrypt::decrypt_str(record.params, "pw").value(),
              R"({"zeta":"1","alpha":"two \"quoted\""})");
    // No parameters are stored as an encrypted "{}", and an empty password works as a key like any
    // other.
    auto empty = CredentialRecord::for_insert("c1").write_params({}, "");
    EXPECT_EQ(empty.params.size(), 40u);
    EXPECT_EQ(util::encrypt::decrypt_str(empty.params, "").value(), "{}");
}

}  // namespace
}  // namespace quorvel
