#pragma once
// Looking for ffmpeg before a merge: "ffmpeg" on PATH first, then the copy
// in the program's own folder. Every call probes afresh.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace vorlent::download {

struct FfmpegCheckResult {
  std::optional<std::string> path;        // "ffmpeg", or the full path of the local copy
  std::optional<std::string> error;       // the message for the user
  std::optional<std::string> error_type;  // "warning", "error" or "info"
};

// How the probe runs a program: argv and a limit in seconds.
using ProgramRunner =
    std::function<platform::ProgramResult(const std::vector<std::string>& argv, double limit)>;

inline constexpr double kFfmpegProbeLimit = 15.0;
inline constexpr const char* kFfmpegLocalName = "ffmpeg";

// The probe. `script_dir` is the folder of the program's executable.
FfmpegCheckResult probe_ffmpeg(const std::filesystem::path& script_dir,
                               const ProgramRunner& run = nullptr);

// The box title of an error type: "警告", "错误", else "提示".
std::string ffmpeg_box_title(const std::string& error_type);

}  // namespace vorlent::download
