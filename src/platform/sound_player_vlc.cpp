/*
 * Plays one sound at a time through a single libvlc player that is created on first use and then
 * reused. play checks the file, has ensure() set up libvlc, then swaps the new media in. One mutex
 * covers setup, swap and teardown, so concurrent calls cannot mix their steps.
 */
#include "platform/sound_player.h"

#include <vlc/vlc.h>

#include <mutex>

#include "platform/library_messages.h"

namespace vorlent::platform {

struct SoundPlayer::Impl {
  std::vector<std::string> args;
  std::mutex mu;
  libvlc_instance_t* instance = nullptr;
  libvlc_media_player_t* player = nullptr;
  bool failed = false;

  // Call with `mu` held. A failed setup is remembered, so later sounds fail at once instead of
  // loading libvlc again.
  bool ensure(std::string* error) {
    if (player) return true;
    if (failed) {
      if (error) *error = "libvlc is not available";
      return false;
    }
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    quiet_sound_library();
    instance = libvlc_new(static_cast<int>(argv.size()), argv.data());
    route_vlc_log(instance);
    if (instance) player = libvlc_media_player_new(instance);
    if (!player) {
      failed = true;
      if (instance) libvlc_release(instance);
      instance = nullptr;
      if (error) *error = "libvlc is not available";
      return false;
    }
    return true;
  }
};

SoundPlayer::SoundPlayer(std::vector<std::string> vlc_args) : impl_(std::make_unique<Impl>()) {
  if (vlc_args.empty()) vlc_args = {"--quiet", "--no-video", "--intf=dummy"};
  impl_->args = std::move(vlc_args);
}

SoundPlayer::~SoundPlayer() {
  std::lock_guard lock(impl_->mu);
  // The player goes before the instance it was made from.
  if (impl_->player) {
    libvlc_media_player_stop(impl_->player);
    libvlc_media_player_release(impl_->player);
  }
  if (impl_->instance) libvlc_release(impl_->instance);
}

bool SoundPlayer::play(const std::filesystem::path& file, std::string* error) {
  std::error_code ec;
  // Checked before ensure(), so a missing file never starts libvlc.
  if (!std::filesystem::is_regular_file(file, ec)) {
    if (error) *error = "no sound file " + file.string();
    return false;
  }
  std::lock_guard lock(impl_->mu);
  if (!impl_->ensure(error)) return false;
  libvlc_media_t* media = libvlc_media_new_path(impl_->instance, file.c_str());
  if (!media) {
    if (error) *error = "cannot open " + file.string();
    return false;
  }
  // Stopping here, never from a libvlc callback, is what libvlc allows.
  libvlc_media_player_stop(impl_->player);
  libvlc_media_player_set_media(impl_->player, media);
  // The player holds its own reference by now, so ours can go.
  libvlc_media_release(media);
  if (libvlc_media_player_play(impl_->player) != 0) {
    if (error) *error = "cannot play " + file.string();
    return false;
  }
  return true;
}

std::filesystem::path sound_file(const std::string& name) {
  std::error_code ec;
  // On failure cwd is empty and the result is the relative path "sounds/name".
  auto cwd = std::filesystem::current_path(ec);
  return cwd / "sounds" / name;
}

}  // namespace vorlent::platform
