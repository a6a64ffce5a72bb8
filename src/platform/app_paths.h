#pragma once
// The per-user folders the program keeps its files in.
#include <filesystem>

namespace vorlent::platform {

// The roaming application-data folder: APPDATA when set, else the home folder.
std::filesystem::path app_data_dir();
// The per-user data folder: XDG_DATA_HOME when set, else ~/.local/share.
std::filesystem::path user_data_dir();
// The home folder (HOME, else the current folder).
std::filesystem::path home_dir();
// The system temporary folder (TEMP, TMPDIR, else /tmp).
std::filesystem::path temp_dir();
// The folder of the running program.
std::filesystem::path program_dir();

}  // namespace vorlent::platform
