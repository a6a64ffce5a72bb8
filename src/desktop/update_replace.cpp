/*
 * Hands the archive and the program folder to the platform installer and turns its status into
 * either a started process id or a box kind with its text. The folder check ahead of it only adds
 * a log line: the installer's own status decides the outcome, so both an unwritable folder and a
 * failed extraction come back as values for the caller to show.
 */
#include "desktop/update_replace.h"

#include "common/log.h"
#include "desktop/updater.h"
#include "platform/update_installer.h"

namespace vorlent::desktop {

ReplaceOutcome replace_and_restart_via_cmd(const std::filesystem::path& archive,
                                           const std::filesystem::path& program_dir,
                                           std::function<void()> before_start) {
  ReplaceOutcome out;
  // No elevation is attempted on this platform: a folder that cannot be
  // written gets the administrator text below.
  if (is_admin_required(program_dir))
    log_info("update: the program folder is a protected one or cannot be written");
  platform::UpdateInstallRequest request;
  request.archive = archive;
  request.program_dir = program_dir;
  request.exe_name = TARGET_EXE_NAME;
  request.before_start = std::move(before_start);
  platform::UpdateInstallResult r = platform::extract_and_replace_directories(request);
  switch (r.status) {
    case platform::UpdateInstallStatus::Started:
      out.started = true;
      out.pid = r.pid;
      break;
    case platform::UpdateInstallStatus::ArchiveMissing:
      out.box = ReplaceBox::Error;
      out.text = kArchiveMissingText;
      break;
    case platform::UpdateInstallStatus::NotWritable:
      out.box = ReplaceBox::Warning;
      out.text = kAdminRequiredText;
      break;
    case platform::UpdateInstallStatus::Failed:
      out.box = ReplaceBox::Warning;
      // The installer's own error goes last, so the box ends with the concrete reason after the
      // two fixed texts.
      out.text = std::string(kReplaceFailedText) + kFallbackFailedPrefix + r.error;
      break;
  }
  return out;
}

}  // namespace vorlent::desktop
