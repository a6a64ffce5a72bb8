/*
 * Checks which ffmpeg the probe settles on, the command on PATH or the copy in the program folder,
 * and what it reports when neither works. Most tests build a bench with two empty folders, put
 * shell scripts named ffmpeg into them and call the probe through a recording runner. They then
 * compare the path or the error with its type, and the recorded runs show how many candidates were
 * tried. The last test uses the default runner and the machine's own PATH.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include "download/ffmpeg_probe.h"
#include "temp_dir.h"

namespace dl = vorlent::download;
using vorlent::platform::ProgramResult;
using vorlent::testing::TempDir;
using vorlent::testing::write_file;

namespace {

// Stand-ins for ffmpeg: a folder that is all of PATH, and a program folder.
struct ProbeBench {
  TempDir dir;
  std::filesystem::path bin = dir / "bin";
  std::filesystem::path prog = dir / "prog";
  std::string saved_path;
  std::vector<std::vector<std::string>> runs;
  // The limits the probe asked for, one per run, not the 0.3 s really applied.
  std::vector<double> limits;

  ProbeBench() {
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(prog);
    // getenv returns null for an unset PATH, and a std::string must not be built from null.
    saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", bin.c_str(), 1);
  }
  ~ProbeBench() { setenv("PATH", saved_path.c_str(), 1); }

  static void stand_in(const std::filesystem::path& p, const std::string& body, mode_t mode = 0755) {
    write_file(p, "#!/bin/sh\n" + body + "\n");
    ::chmod(p.c_str(), mode);
  }

  // The real runner, with the limit it was given recorded and shortened so
  // that a hanging stand-in costs a moment, not 15 s.
  dl::FfmpegCheckResult probe() {
    return dl::probe_ffmpeg(prog, [this](const std::vector<std::string>& argv, double limit) {
      runs.push_back(argv);
      limits.push_back(limit);
      return vorlent::platform::run_program(argv, 0.3);
    });
  }
};

}  // namespace

TEST(FfmpegProbe, FoundOnPath) {
  ProbeBench b;
  ProbeBench::stand_in(b.bin / "ffmpeg", "[ \"$1\" = -version ] && echo 'ffmpeg version 5.1' && exit 0\nexit 3");
  auto r = b.probe();
  EXPECT_EQ(r.path, "ffmpeg");
  EXPECT_FALSE(r.error);
  ASSERT_EQ(b.runs.size(), 1u);
  EXPECT_EQ(b.runs[0], (std::vector<std::string>{"ffmpeg", "-version"}));
  EXPECT_EQ(b.limits, (std::vector<double>{15.0}));
}

TEST(FfmpegProbe, FailingOnPathThenTheCopyBesideTheProgram) {
  ProbeBench b;
  ProbeBench::stand_in(b.bin / "ffmpeg", "exit 1");
  ProbeBench::stand_in(b.prog / "ffmpeg", "exit 0");
  auto r = b.probe();
  EXPECT_EQ(r.path, (b.prog / "ffmpeg").string());
  EXPECT_FALSE(r.error);
  EXPECT_EQ(b.limits, (std::vector<double>{15.0, 15.0}));
}

TEST(FfmpegProbe, HangingOnPathWarnsAndSkipsTheProgramFolder) {
  ProbeBench b;
  ProbeBench::stand_in(b.bin / "ffmpeg", "exec /bin/sleep 30");
  ProbeBench::stand_in(b.prog / "ffmpeg", "exit 0");
  auto started = std::chrono::steady_clock::now();
  auto r = b.probe();
  // The runner ends the script after 0.3 s; 3 s leaves room for a slow machine and is still far
  // below the 30 s sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_FALSE(r.path);
  EXPECT_EQ(r.error, "检测到ffmpeg但执行超时,请检查ffmpeg是否正常工作。");
  EXPECT_EQ(dl::ffmpeg_box_title(r.error_type.value_or("")), "警告");
  // One run only: a timeout on PATH ends the search, although the other copy would exit 0.
  EXPECT_EQ(b.runs.size(), 1u);
  EXPECT_EQ(b.limits, (std::vector<double>{15.0}));
}

TEST(FfmpegProbe, NoPermissionOnPath) {
  ProbeBench b;
  // Mode 0644 has no execute bit, so the script cannot even start, unlike one that runs and exits
  // 1.
  ProbeBench::stand_in(b.bin / "ffmpeg", "exit 0", 0644);
  auto r = b.probe();
  EXPECT_FALSE(r.path);
  EXPECT_EQ(r.error, "检测到ffmpeg但没有执行权限,请检查文件权限设置。");
  EXPECT_EQ(r.error_type, "error");
}

TEST(FfmpegProbe, CopyThatWillNotRun) {
  ProbeBench b;
  ProbeBench::stand_in(b.prog / "ffmpeg", "exit 0", 0644);
  auto r = b.probe();
  EXPECT_FALSE(r.path);
  EXPECT_EQ(r.error, "本地ffmpeg.exe存在但无法执行: Permission denied\n请重新下载ffmpeg或检查文件完整性。");
  EXPECT_EQ(dl::ffmpeg_box_title(r.error_type.value_or("")), "错误");
}

TEST(FfmpegProbe, NoneAnywhere) {
  ProbeBench b;
  ProbeBench::stand_in(b.bin / "ffmpeg", "exit 1");
  auto r = b.probe();
  EXPECT_FALSE(r.path);
  EXPECT_EQ(r.error,
            "未检测到ffmpeg,高质量视频下载后无法自动合并音视频。\n\n请确认:\n"
            "1. ffmpeg已正确安装并添加到系统PATH环境变量\n2. 重启终端/程序以刷新环境变量\n"
            "3. 或将ffmpeg.exe放到程序目录下\n\n下载地址: https://ffmpeg.org/download.html");
  EXPECT_EQ(r.error_type, "info");
  EXPECT_EQ(dl::ffmpeg_box_title(*r.error_type), "提示");
}

TEST(FfmpegProbe, DefaultRunnerFindsTheRealFfmpeg) {
  // Debian's ffmpeg is installed for the media tests.
  auto r = dl::probe_ffmpeg("/nonexistent");
  EXPECT_EQ(r.path, "ffmpeg");
  EXPECT_FALSE(r.error);
}
