// The speech wrapper over a recording screen-reader backend.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/shell/background_flag.h"
#include "platform/tolk_reader.h"
#include "support/recorded_speech.h"

using namespace vorlent::platform;

namespace {

// Kept outside the backend and shared with it, because the backend is destroyed at clean-up while
// the test still needs the counts. They add up over several instances until a test resets them.
struct Record {
  int created = 0;
  int loads = 0;
  int unloads = 0;
  bool try_sapi = false;
  std::vector<std::pair<std::string, bool>> spoken;
};

// Gives the fixed answers passed at construction and notes the calls in the shared Record. The one
// answer that changes is the reader's name: the fallback is offered only after try_sapi(true), so
// a test can tell whether the wrapper asked for it.
class RecordingBackend : public vorlent::testing::SpeechOnlyBackend {
 public:
  RecordingBackend(std::shared_ptr<Record> r, bool available, bool load_ok,
                   std::optional<std::string> reader, std::optional<std::string> fallback)
      : r_(std::move(r)), available_(available), load_ok_(load_ok), reader_(std::move(reader)),
        fallback_(std::move(fallback)) {
    ++r_->created;
  }
  bool available() const override { return available_; }
  bool load() override {
    ++r_->loads;
    return load_ok_;
  }
  void unload() override { ++r_->unloads; }
  std::optional<std::string> detect_screen_reader() override {
    if (reader_) return reader_;
    return r_->try_sapi ? fallback_ : std::nullopt;
  }
  bool speak(const std::string& t, bool i) override {
    r_->spoken.emplace_back(t, i);
    return true;
  }
  void try_sapi(bool e) override { r_->try_sapi = e; }

 private:
  std::shared_ptr<Record> r_;
  bool available_, load_ok_;
  std::optional<std::string> reader_, fallback_;
};

struct Speech : ::testing::Test {
  std::shared_ptr<Record> rec = std::make_shared<Record>();
  void use(bool available, bool load_ok, std::optional<std::string> reader,
           std::optional<std::string> fallback) {
    // Drops the current instance first, so that the next call has to build one from the new
    // factory.
    cleanup_tolk();
    // A local copy lets the lambda hold the record itself. Naming the member inside it would
    // capture the fixture's this pointer, and the factory stays set after use() returns.
    auto r = rec;
    set_screen_reader_factory([=] {
      return std::make_unique<RecordingBackend>(r, available, load_ok, reader, fallback);
    });
  }
  // The speech instance and the factory belong to the process. Replacing the factory with one that
  // gives no backend keeps later tests from reaching this test's record.
  void TearDown() override {
    cleanup_tolk();
    set_screen_reader_factory([] { return std::unique_ptr<ScreenReaderBackend>(); });
  }
};

}  // namespace

TEST_F(Speech, InitialiseOutcomes) {
  struct Case {
    const char* name;
    bool available, load_ok;
    std::optional<std::string> reader, fallback;
    bool expected;
    bool asked_fallback;
  };
  std::vector<Case> cases = {
      {"screen reader runs", true, true, "Orca", std::nullopt, true, false},
      {"fallback engine", true, true, std::nullopt, "speech-dispatcher", true, true},
      {"fallback gives an empty name", true, true, std::nullopt, "", false, true},
      {"nothing answers", true, true, std::nullopt, std::nullopt, false, true},
      {"load refused", true, false, "Orca", std::nullopt, false, false},
      {"library missing", false, true, "Orca", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    *rec = Record{};
    // The record is reset in place, so backends holding the pointer see the same object. Clean-up
    // of the previous case's instance comes after that reset and may count an unload in the new
    // record, which is why unloads are not checked in this loop.
    use(c.available, c.load_ok, c.reader, c.fallback);
    EXPECT_EQ(initialize_tolk(), c.expected) << c.name;
    // The fallback is requested only when loading worked and no reader was found. A refused load
    // or a missing library ends the start before that.
    EXPECT_EQ(rec->try_sapi, c.asked_fallback) << c.name;
    // A refused load still counts as one attempt, but a missing library is not loaded at all.
    EXPECT_EQ(rec->loads, c.available ? 1 : 0) << c.name;
  }
}

TEST_F(Speech, UnavailableLibraryDropsEveryCall) {
  use(false, true, "Orca", std::nullopt);
  speak_text("你好");
  speak_time(1000, 2000);
  EXPECT_FALSE(get_tolk().speak("x"));
  EXPECT_FALSE(get_tolk().detect_screen_reader());
  EXPECT_TRUE(rec->spoken.empty());
}

TEST_F(Speech, TimePhrases) {
  struct Case {
    std::int64_t current, total;
    const char* text;
  };
  // Times are in milliseconds. 3725000 is 3725 s, spoken as 62 minutes 5 seconds because minutes
  // are not turned into hours. Parts of a second are cut, so 59999 gives 59. Division rounds down
  // for negative times: -1 becomes second -1, which is minute -1 and second 59. A total of zero or
  // less is left out.
  const Case cases[] = {
      {65000, 0, "当前时间 1分05秒"},
      {65000, 3725000, "当前时间 1分05秒，总时长 62分05秒"},
      {-1, 0, "当前时间 -1分59秒"},
      {0, -5, "当前时间 0分00秒"},
      {59999, 60000, "当前时间 0分59秒，总时长 1分00秒"},
  };
  use(true, true, "Orca", std::nullopt);
  for (const auto& c : cases) {
    rec->spoken.clear();
    speak_time(c.current, c.total, false);
    ASSERT_EQ(rec->spoken.size(), 1u);
    EXPECT_EQ(rec->spoken[0].first, c.text);
    EXPECT_FALSE(rec->spoken[0].second);
  }
}

TEST_F(Speech, SpeakTextInterruptsByDefault) {
  use(true, true, "Orca", std::nullopt);
  speak_text("第一条");
  get_tolk().speak("第二条");
  ASSERT_EQ(rec->spoken.size(), 2u);
  EXPECT_EQ(rec->spoken[0], (std::pair<std::string, bool>{"第一条", true}));
  EXPECT_EQ(rec->spoken[1], (std::pair<std::string, bool>{"第二条", false})) << "speak queues";
}

TEST_F(Speech, CleanupUnloadsAndANewInstanceSpeaksWithoutLoading) {
  use(true, true, "Orca", std::nullopt);
  ASSERT_TRUE(initialize_tolk());
  cleanup_tolk();
  EXPECT_EQ(rec->unloads, 1);
  speak_text("再次");
  EXPECT_EQ(rec->created, 2) << "a fresh instance after clean-up";
  EXPECT_EQ(rec->loads, 1) << "no new load";
  ASSERT_EQ(rec->spoken.size(), 1u);
  EXPECT_EQ(rec->spoken[0].first, "再次");
}

// The main window starts speech beside its construction: the start returns at
// once, however long the speech server takes, and a reader waits for the
// answer.
TEST(SpeechStart, RunsBesideTheCallerAndDeliversItsAnswer) {
  std::promise<void> release;
  // A shared future can be copied into the task, which a plain std::future does not allow.
  std::shared_future<void> released = release.get_future().share();
  vorlent::app::BackgroundFlag flag;
  const auto t0 = std::chrono::steady_clock::now();
  flag.start([released] {
    released.wait();
    return true;
  });
  // The task cannot finish yet, since it is released only further down. A start that ran it on the
  // calling thread would hang before reaching this check.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  std::thread([&release] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.set_value();
  }).detach();
  // Reading the flag blocks until the task has answered, here about 50 ms later.
  EXPECT_TRUE(flag);

  vorlent::app::BackgroundFlag failing;
  failing.start([]() -> bool { throw std::runtime_error("no speech server"); });
  // An exception in the task counts as the answer false and does not reach the caller.
  EXPECT_FALSE(failing.get());
  // An assigned value replaces the task's answer.
  failing = true;
  EXPECT_TRUE(failing.get());
}
