// Saved logins on disk: sealed files, the listing, migration and damage.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "accounts/base64.h"
#include "accounts/cookie_manager.h"
#include "support/temp_home.h"

using namespace vorlent::accounts;
using vorlent::platform::SecretSealer;

namespace {

using vorlent::testing::file_text;
using vorlent::testing::write_text;

// Checks how logins are stored by saving through CookieManager and then reading the files
// directly, or by planting files and loading them through the manager. The Cookies fixture gives
// the tests a temporary home, a sealer with a file key and a manager using both, so they touch the
// same folder from two sides. Cookie values must be unreadable on disk, while ids and nicknames
// stay readable and feed the account listing. Loading can also write: an unsealed file is replaced
// by a sealed one.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

struct Cookies : ::testing::Test {
  // Must stay the first member: members are initialised in declaration order, and make_sealer()
  // already reads home.path() while sealer is being built.
  vorlent::testing::TempHome home;
  std::shared_ptr<SecretSealer> sealer = make_sealer();
  CookieManager manager{kLegacyCookieFile, std::nullopt, sealer};
  // Commas, an asterisk and non-ASCII text are included so that the round trip covers values that
  // careless escaping would change.
  const CookieMap sample = {{"SESSDATA", "sess,1234*abcd"}, {"bili_jct", "csrf0123"},
                            {"buvid3", "B-UV"}, {"note", "值 ünïcode"}};

  std::shared_ptr<SecretSealer> make_sealer() const {
    SecretSealer::Options o;
    // With the keyring off the key lives in a file under the temporary home, so a second sealer
    // built from the same options can open what the first one sealed.
    o.use_keyring = false;
    o.key_file = home.path() / "keys" / "login.key";
    return std::make_shared<SecretSealer>(o);
  }
  std::filesystem::path account(const std::string& id) const {
    return home.data() / ("bilibili_cookies_" + id + ".json");
  }
};

}  // namespace

TEST_F(Cookies, RoundTripIsSealedOnDiskAndPlainInMemory) {
  ASSERT_TRUE(manager.save_cookies_with_userinfo(sample, "23", "小明"));
  std::string text = file_text(account("23"));
  // Searches for the values, not the names, in the raw file text.
  for (const auto& [k, v] : sample) EXPECT_EQ(text.find(v), std::string::npos) << k;
  EXPECT_NE(text.find("\\u5c0f\\u660e"), std::string::npos) << "nickname escaped";

  // ordered_json keeps the members in file order; plain nlohmann::json would sort the keys and
  // hide a change of order.
  auto j = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "user_id", "uname", "cookies"}));
  EXPECT_EQ(j["version"], "1.0");
  EXPECT_EQ(j["user_id"], "23");
  auto raw = base64_decode(j["cookies"].get<std::string>());
  ASSERT_TRUE(raw);
  // With exceptions off, parse() returns a discarded value for bad input. If the decoded bytes did
  // parse, the cookies would have been stored without sealing.
  EXPECT_TRUE(nlohmann::json::parse(*raw, nullptr, false).is_discarded()) << "not plain JSON";

  EXPECT_EQ(manager.load_account_cookies("23"), sample);
  EXPECT_EQ(mode_of(account("23")), 0600u);
  EXPECT_EQ(mode_of(home.data()), 0700u);
  EXPECT_EQ(mode_of(home.path() / "keys" / "login.key"), 0600u);

  // Another instance with the same key file opens it; a different key does not.
  CookieManager again(kLegacyCookieFile, std::nullopt, make_sealer());
  EXPECT_EQ(again.load_account_cookies("23"), sample);
  SecretSealer::Options other;
  other.use_keyring = false;
  other.key_file = home.path() / "other.key";
  CookieManager stranger(kLegacyCookieFile, std::nullopt, std::make_shared<SecretSealer>(other));
  EXPECT_FALSE(stranger.load_account_cookies("23"));
  // The listing needs only the unsealed user_id and uname, so an account whose cookies cannot be
  // opened still appears.
  EXPECT_EQ(stranger.get_all_accounts().size(), 1u) << "still listed";
}

TEST_F(Cookies, LegacyFileHasVersionAndCookiesOnly) {
  ASSERT_TRUE(manager.save_cookies(sample));
  auto j = nlohmann::ordered_json::parse(file_text(home.data() / kLegacyCookieFile));
  EXPECT_EQ(j.size(), 2u);
  EXPECT_EQ(j.begin().key(), "version");
  EXPECT_EQ(manager.load_cookies(), sample);
  EXPECT_TRUE(manager.clear_cookies());
  EXPECT_FALSE(manager.load_cookies());
  EXPECT_TRUE(manager.clear_cookies()) << "nothing to delete is fine";
}

TEST_F(Cookies, OlderUnsealedFileIsReadAndRewrittenSealed) {
  nlohmann::json map = {{"SESSDATA", "plain-sess"}, {"bili_jct", "plain-csrf"}};
  nlohmann::ordered_json file;
  file["version"] = "1.0";
  file["user_id"] = "100";
  file["uname"] = "old";
  // The older form: the cookie map as JSON, encoded in Base64 but not sealed.
  file["cookies"] = base64_encode(map.dump());
  write_text(account("100"), file.dump(2));

  // Loading has a side effect here: it rewrites the file sealed, which is why the text is read
  // again afterwards.
  auto loaded = manager.load_account_cookies("100");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->at("SESSDATA"), "plain-sess");
  std::string after = file_text(account("100"));
  EXPECT_EQ(after.find("plain-sess"), std::string::npos);
  auto j = nlohmann::ordered_json::parse(after);
  EXPECT_EQ(j["uname"], "old");
  EXPECT_EQ(j.begin().key(), "version");
  EXPECT_EQ(std::next(j.begin(), 3).key(), "cookies") << "member order kept";
  EXPECT_NE(base64_decode(j["cookies"].get<std::string>()), map.dump());
  EXPECT_EQ(manager.load_account_cookies("100"), loaded) << "reads back sealed";
}

TEST_F(Cookies, ListingOrderNamesAndDamagedFiles) {
  ASSERT_TRUE(manager.save_cookies_with_userinfo(sample, "23", "b"));
  ASSERT_TRUE(manager.save_cookies_with_userinfo(sample, "100", "a"));
  // No uname and empty cookies: the account is listed under the fallback name made from its id,
  // but loading it gives nothing.
  write_text(account("5"), "{\"version\": \"1.0\", \"user_id\": \"5\", \"cookies\": \"\"}");
  write_text(account("7"), "{ not json");
  // Ids that are not digits are refused by save, load and delete, yet an existing file with such a
  // name is still listed.
  write_text(account("abc"), "{\"uname\": \"text id\"}");
  write_text(account("8"), "{\"cookies\": \"!!not base64!!\"}");
  write_text(home.data() / kLegacyCookieFile, "{}");

  auto list = manager.get_all_accounts();
  // Ids are ordered as text, so "100" comes before "23" and "23" before "5". The file that is not
  // JSON and the legacy file are absent.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"100", "a"}, {"23", "b"}, {"5", "用户5"}, {"8", "用户8"}, {"abc", "text id"}};
  EXPECT_EQ(list, expected);
  EXPECT_FALSE(manager.load_account_cookies("5")) << "empty cookies";
  EXPECT_FALSE(manager.load_account_cookies("7")) << "damaged file";
  EXPECT_FALSE(manager.load_account_cookies("8")) << "bad Base64";
  EXPECT_EQ(file_text(account("7")), "{ not json") << "a damaged file is left alone";
}

TEST_F(Cookies, UserIdsThatAreNotDigitsNeverBecomeFileNames) {
  // The id becomes part of a file name, so anything but digits, including the empty string, is
  // refused by all three calls before it can form a path.
  for (const std::string bad : {"../evil", "1/2", "", "12a", "-5", "1 2"}) {
    EXPECT_FALSE(manager.save_cookies_with_userinfo(sample, bad, "x")) << bad;
    EXPECT_FALSE(manager.delete_account(bad)) << bad;
    EXPECT_FALSE(manager.load_account_cookies(bad)) << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(home.path() / "evil.json"));
  // The constructor has no result to report a bad id with, so it throws where the methods return
  // false.
  EXPECT_THROW(CookieManager(kLegacyCookieFile, std::string("../x"), sealer), std::invalid_argument);
}

TEST_F(Cookies, DeleteAndMigrate) {
  // Deleting an account that does not exist is a failure, unlike clear_cookies(), which returns
  // true when there is nothing to clear.
  EXPECT_FALSE(manager.delete_account("42"));
  EXPECT_FALSE(manager.migrate_old_cookies("42", "n")) << "no legacy file";
  EXPECT_FALSE(std::filesystem::exists(account("42")));

  // Account 42 already holds other cookies, so the later comparison with sample shows that
  // migration replaces them rather than merging.
  ASSERT_TRUE(manager.save_cookies_with_userinfo({{"SESSDATA", "older"}}, "42", "before"));
  ASSERT_TRUE(manager.save_cookies(sample));
  ASSERT_TRUE(manager.migrate_old_cookies("42", "迁移"));
  EXPECT_FALSE(std::filesystem::exists(home.data() / kLegacyCookieFile));
  auto j = nlohmann::ordered_json::parse(file_text(account("42")));
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // Migration puts user_id and uname after the existing members, so cookies comes second here and
  // last in a file from save_cookies_with_userinfo().
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "cookies", "user_id", "uname"}));
  EXPECT_EQ(manager.load_account_cookies("42"), sample);
  EXPECT_EQ(manager.get_all_accounts().at(0).second, "迁移");
  EXPECT_TRUE(manager.delete_account("42"));
  EXPECT_FALSE(manager.delete_account("42"));
}

TEST_F(Cookies, EmptyFolder) {
  EXPECT_TRUE(manager.get_all_accounts().empty());
  EXPECT_FALSE(manager.load_cookies());
  EXPECT_FALSE(manager.load_account_cookies("1"));
}

TEST(Base64, KnownAnswers) {
  // Lengths from zero to four bytes cover the three padding cases: "f" needs two signs, "fo" one
  // and "foo" none.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
  for (const auto& [plain, enc] : cases) {
    EXPECT_EQ(base64_encode(plain), enc);
    EXPECT_EQ(base64_decode(enc), plain);
  }
  // Decoding is strict: missing padding is refused, and so is a trailing newline after otherwise
  // valid text.
  EXPECT_FALSE(base64_decode("Zm9"));
  EXPECT_FALSE(base64_decode("Zm9v\n"));
}
