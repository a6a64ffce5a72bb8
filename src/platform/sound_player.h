#pragma once
// Short sounds (message sent, message received). wxSound has no working
// backend in Debian's build, so the sounds play through libvlc; its
// instance is made on the first sound, never at start-up.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vorlent::platform {

class SoundPlayer {
 public:
  // `vlc_args` replace the default options (tests pass --aout=afile ...).
  explicit SoundPlayer(std::vector<std::string> vlc_args = {});
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Starts the file and returns at once; a sound still playing is cut.
  // False with the reason in `error` when the file is missing or libvlc
  // cannot play it. Any thread.
  bool play(const std::filesystem::path& file, std::string* error = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A sound of the program: `name` in the `sounds` folder under the current
// working directory.
std::filesystem::path sound_file(const std::string& name);

}  // namespace vorlent::platform
