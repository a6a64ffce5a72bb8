/*
 * Installs the desktop entry and icon only when the delivered marker lies in the program folder. A
 * failed installation is logged as a warning and still returned, so the caller must look at ok and
 * not merely at the presence of a value.
 */
#include "desktop/user_install.h"

#include "common/log.h"
#include "desktop/updater.h"

namespace vorlent::desktop {

std::optional<platform::UserInstallResult> install_for_user_if_delivered(
    const std::filesystem::path& program_dir, const std::filesystem::path& data_dir) {
  if (!is_frozen(program_dir)) return std::nullopt;
  platform::UserInstallResult r = platform::install_for_user(program_dir, TARGET_EXE_NAME, data_dir);
  if (!r.ok)
    log_warning("desktop entry not installed: " + r.error);
  else if (r.entry_written || r.icon_written)
    log_info("desktop entry installed: " + r.entry.string());
  else
    log_info("desktop entry up to date: " + r.entry.string());
  return r;
}

}  // namespace vorlent::desktop
