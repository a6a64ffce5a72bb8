#pragma once
// The last step of an update: the program folder is replaced with the
// archive's content and the new program started. What the user is told when
// that fails is decided here; the window shows it.
#include <filesystem>
#include <functional>
#include <string>

namespace vorlent::desktop {

inline constexpr const char* kArchiveMissingText = "更新文件不存在，无法执行更新。";
inline constexpr const char* kAdminRequiredText =
    "更新需要管理员权限，但无法获取权限。\n\n请手动以管理员身份运行此程序，然后重试更新。";
inline constexpr const char* kReplaceFailedText =
    "更新脚本启动失败。\n\n请检查是否有足够的文件写入权限。";
inline constexpr const char* kFallbackFailedPrefix = "\n\n备用更新方案也失败了：";
inline constexpr const char* kUpdateFailedTitle = "更新失败";

enum class ReplaceBox { None, Error, Warning };

struct ReplaceOutcome {
  bool started = false;  // the new program runs; the caller ends this process
  ReplaceBox box = ReplaceBox::None;
  std::string text;      // the failure box's text
  int pid = -1;
};

// Runs the replacement for the archive in the program folder. before_start
// runs right before the new program starts.
ReplaceOutcome replace_and_restart_via_cmd(const std::filesystem::path& archive,
                                           const std::filesystem::path& program_dir,
                                           std::function<void()> before_start);

}  // namespace vorlent::desktop
