// Saved-login files: as found on disk, an older unsealed one, and a sealed
// one whose opened content is the fuzzer's (so the inner reader is reached).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "accounts/base64.h"
#include "accounts/cookie_manager.h"
#include "fuzz_home.h"
#include "platform/secret_sealer.h"

using namespace vorlent;

// The first byte, modulo 3, picks how the remaining bytes reach the disk, and the same three loads
// then run whichever form was written. The home folder and the sealer outlive a call, so a path
// that this case does not write may still hold what an earlier input left there.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first call points HOME at a private folder, so it comes before the manager is built and
  // asked for paths.
  const auto& home = fuzzing::fuzz_home();
  static auto sealer = [&] {
    platform::SecretSealer::Options o;
    o.use_keyring = false;
    o.key_file = home / "keys" / "login.key";
    return std::make_shared<platform::SecretSealer>(o);
  }();
  // Without a first byte there is no case to pick, and size - 1 would wrap round.
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  accounts::CookieManager manager(accounts::kLegacyCookieFile, std::nullopt, sealer);
  const auto account = manager.account_path("23");
  switch (data[0] % 3) {
    case 0:
      fuzzing::put_file(manager.config_path(), text);
      fuzzing::put_file(account, text);
      break;
    case 1:
      fuzzing::put_file(manager.config_path(),
                        nlohmann::json{{"version", "1.0"}, {"cookies", accounts::base64_encode(text)}}
                            .dump());
      break;
    default: {
      // Sealed with the same sealer the manager holds, so bytes 02 41 store a sealed "A" that it
      // can open.
      auto sealed = sealer->seal(text);
      if (!sealed) return 0;
      fuzzing::put_file(account, nlohmann::json{{"version", "1.0"},
                                                 {"user_id", "23"},
                                                 {"uname", "u"},
                                                 {"cookies", accounts::base64_encode(*sealed)}}
                                     .dump());
      break;
    }
  }
  (void)manager.load_cookies();
  (void)manager.load_account_cookies("23");
  (void)manager.get_all_accounts();
  return 0;
}
