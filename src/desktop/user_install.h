#pragma once
// The delivered program puts itself into the user's desktop at each start:
// its entry and icon follow the folder wherever it was unpacked or moved to,
// and whichever version an update brought. A run from a source checkout
// (no marker) leaves the desktop alone.
#include <filesystem>
#include <optional>

#include "platform/desktop_entry.h"

namespace vorlent::desktop {

// No value outside the delivered program; else what was done, also logged.
// Disk work: never on the GUI thread.
std::optional<platform::UserInstallResult> install_for_user_if_delivered(
    const std::filesystem::path& program_dir, const std::filesystem::path& data_dir);

}  // namespace vorlent::desktop
