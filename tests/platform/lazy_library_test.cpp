// Libraries opened on first use: a missing one is named in the error, one
// without a function we call counts as missing, and every thread that asks
// at once gets the one library.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/lazy/lazy_library.h"

using vorlent::platform::LazyLibrary;

TEST(LazyLibrary, AMissingLibraryIsNamedAndItsFunctionsAreNull) {
  LazyLibrary lib("libvorlent-no-such-library.so.9");
  EXPECT_FALSE(lib.load());
  EXPECT_EQ(lib.find("anything"), nullptr);
  EXPECT_NE(lib.error().find("cannot open libvorlent-no-such-library.so.9"), std::string::npos)
      << lib.error();
}

// Half a library would be handed what it never made: one that lacks a
// function we call is not used at all.
TEST(LazyLibrary, ALibraryWithoutAFunctionWeCallCountsAsMissing) {
  LazyLibrary lib("libz.so.1", {"zlibVersion", "vorlent_no_such_function"});
  EXPECT_FALSE(lib.load());
  EXPECT_EQ(lib.find("zlibVersion"), nullptr);
  EXPECT_EQ(lib.file(), "");
  EXPECT_EQ(lib.error(), "libz.so.1 has no vorlent_no_such_function");
}

TEST(LazyLibrary, ThreadsThatAskAtOnceGetOneLibrary) {
  LazyLibrary lib("libz.so.1");
  std::vector<void*> found(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < found.size(); ++i)
    threads.emplace_back([&lib, &found, i] { found[i] = lib.find("zlibVersion"); });
  for (auto& t : threads) t.join();
  ASSERT_NE(found[0], nullptr);
  for (void* f : found) EXPECT_EQ(f, found[0]);
  using Version = const char* (*)();
  EXPECT_FALSE(std::string(reinterpret_cast<Version>(found[0])()).empty());
}

// The transfer library itself, through the forwarders every transfer uses.
TEST(LazyLibrary, TheTransferLibraryOpens) {
  EXPECT_TRUE(vorlent::platform::curl_library().load()) << vorlent::platform::curl_library().error();
  EXPECT_NE(vorlent::platform::curl_library().find("curl_easy_setopt"), nullptr);
}

// The player library, whose folder tells where its plugins lie.
TEST(LazyLibrary, ThePlayerLibraryOpensAndNamesItsFile) {
  auto& lib = vorlent::platform::vlc_library();
  ASSERT_TRUE(lib.load()) << lib.error();
  EXPECT_NE(lib.find("libvlc_new"), nullptr);
  EXPECT_NE(lib.file().find("libvlc.so.5"), std::string::npos) << lib.file();
  EXPECT_EQ(LazyLibrary("libvorlent-no-such-library.so.9").file(), "");
}
