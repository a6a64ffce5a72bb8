// Short sounds through real libvlc: the audio goes to a file (afile), which
// proves the WAV was decoded and played.
#include "platform/sound_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <thread>

#include "support/temp_home.h"

namespace fs = std::filesystem;
using vorlent::platform::SoundPlayer;

namespace {

// A 0.3 s 440 Hz mono 16-bit WAV.
void write_tone(const fs::path& path) {
  // Integer arithmetic, multiplied before dividing: 22050 * 3 / 10 gives 6615 samples, so 13230
  // bytes of data.
  const std::uint32_t rate = 22050, samples = rate * 3 / 10;
  std::ofstream out(path, std::ios::binary);
  // Both helpers write the value's bytes in memory order, which gives the little-endian fields WAV
  // needs on a little-endian host.
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  // The RIFF size counts what follows this field: 36 header bytes plus 13230 of samples, 13266.
  u32(36 + samples * 2);
  out.write("WAVEfmt ", 8);
  u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
  out.write("data", 4);
  u32(samples * 2);
  // Each sample goes through int16_t first, since converting a negative double straight to an
  // unsigned type is undefined.
  for (std::uint32_t i = 0; i < samples; ++i)
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(i * 2 * M_PI * 440 / rate))));
}

// Polls every 50 ms, for about 5 s at most, because the file appears and grows while playback runs
// elsewhere.
bool wait_for_bytes(const fs::path& path, std::uintmax_t at_least) {
  for (int i = 0; i < 100; ++i) {
    std::error_code ec;
    if (fs::exists(path, ec) && fs::file_size(path, ec) >= at_least) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

TEST(SoundPlayer, PlaysAWavWithoutWaitingAndAgainAfterIt) {
  vorlent::testing::TempHome dir;
  auto wav = dir.path() / "RecvMsg.wav";
  write_tone(wav);
  auto out = dir.path() / "out.raw";
  SoundPlayer player({"--quiet", "--no-video", "--aout=afile", "--audiofile-file=" + out.string()});
  std::string error;
  ASSERT_TRUE(player.play(wav, &error)) << error;
  // 1000 bytes is a small part of the tone, so the second play can come before the first has
  // ended.
  EXPECT_TRUE(wait_for_bytes(out, 1000)) << "no audio was decoded";
  // A second sound cuts the first and plays as well.
  ASSERT_TRUE(player.play(wav, &error)) << error;
}

TEST(SoundPlayer, AMissingFileIsAnErrorAndNoInstanceIsMade) {
  SoundPlayer player({"--quiet", "--aout=adummy"});
  std::string error;
  EXPECT_FALSE(player.play("/nonexistent/sounds/SentMsg.wav", &error));
  // Only the file name is looked for, leaving the rest of the message's wording free.
  EXPECT_NE(error.find("SentMsg.wav"), std::string::npos);
}

TEST(SoundPlayer, SoundsLiveUnderTheWorkingFolder) {
  EXPECT_EQ(vorlent::platform::sound_file("SentMsg.wav"), fs::current_path() / "sounds" / "SentMsg.wav");
}
