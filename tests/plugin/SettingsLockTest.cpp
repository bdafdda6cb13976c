// The lock that orders the writers of one settings folder: it excludes a second holder in the
// same process and in another process; only a folder where no lock file can exist lets a writer
// go on unlocked, and a lock file that exists is either locked or refuses the writer.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SettingsLock.h"
#include "TempFolder.h"

namespace {

using tarvik::SettingsLock;
using tarvik::test::TempFolder;
using namespace std::chrono_literals;

// Whether a child process gets the folder's lock without waiting.
bool ChildGetsTheLock(const std::string& folder) {
  const pid_t child = ::fork();
  if (child == 0) {
    const SettingsLock lock(folder, 0ms);
    ::_exit(lock.Acquired() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    ADD_FAILURE() << "the child process failed";
    return false;
  }
  return WEXITSTATUS(status) == 0;
}

TEST(SettingsLock, ExcludesOtherHoldersInThisProcessAndOthers) {
  TempFolder settings;
  {
    const SettingsLock first(settings.Path(), 0ms);
    ASSERT_TRUE(first.Acquired());
    EXPECT_FALSE(SettingsLock(settings.Path(), 0ms).Acquired());
    EXPECT_FALSE(SettingsLock(settings.Path() + "/", 20ms).Acquired());
    EXPECT_FALSE(ChildGetsTheLock(settings.Path()));
  }
  EXPECT_TRUE(SettingsLock(settings.Path(), 0ms).Acquired());
  EXPECT_TRUE(ChildGetsTheLock(settings.Path()));
  // The lock file stays (removing it would let two writers lock two different files).
  EXPECT_EQ(settings.Entries(), std::vector<std::string>{".tarvik.lock"});
}

TEST(SettingsLock, AFolderWithoutALockFileDoesNotHoldWritersUp) {
  TempFolder base;
  // A missing folder, or one under a file: no lock file can exist there, the writer goes on and
  // its own write reports what is wrong.
  EXPECT_EQ(SettingsLock(base / "missing", 0ms).GetState(), SettingsLock::State::kNoLockFile);
  EXPECT_TRUE(SettingsLock(base / "missing", 0ms).Acquired());
  std::FILE* f = std::fopen((base / "file").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(SettingsLock(base / "file/settings", 0ms).GetState(), SettingsLock::State::kNoLockFile);
  // A folder standing where the lock file should be locks like the file.
  ASSERT_EQ(::mkdir((base / "odd").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((base / "odd/.tarvik.lock").c_str(), 0755), 0);
  {
    const SettingsLock odd(base / "odd", 0ms);
    EXPECT_EQ(odd.GetState(), SettingsLock::State::kLocked);
    EXPECT_FALSE(SettingsLock(base / "odd", 0ms).Acquired());
  }
  EXPECT_EQ(tarvik::SettingsLockPath(""), ".tarvik.lock");
  EXPECT_EQ(tarvik::SettingsLockPath("s/"), "s/.tarvik.lock");
  EXPECT_EQ(tarvik::SettingsLockPath("s"), "s/.tarvik.lock");
}

// A lock file that is a symbolic link: to an existing file it locks that file, so every writer
// following the link is ordered; to nothing, or in a loop, it refuses every writer, with a
// reason naming the lock file, instead of letting it write unlocked.
TEST(SettingsLock, ALockFileThatIsALinkLocksThroughItOrRefuses) {
  TempFolder base;
  const std::string settings = base / "settings";
  ASSERT_EQ(::mkdir(settings.c_str(), 0755), 0);
  const std::string lockFile = tarvik::SettingsLockPath(settings);

  ASSERT_EQ(::symlink((base / "target").c_str(), lockFile.c_str()), 0);
  // A link to nothing: its target is not created either.
  const SettingsLock dangling(settings, 0ms);
  EXPECT_FALSE(dangling.Acquired());
  EXPECT_EQ(dangling.GetState(), SettingsLock::State::kUnusable);
  EXPECT_EQ(dangling.Problem(), "the settings lock file '" + lockFile + "' is a link to nothing");
  EXPECT_EQ(base.Entries(), std::vector<std::string>{"settings"});

  // The same link once its target exists: two holders through the link exclude each other.
  {
    std::FILE* f = std::fopen((base / "target").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  {
    const SettingsLock first(settings, 0ms);
    EXPECT_EQ(first.GetState(), SettingsLock::State::kLocked);
    const SettingsLock second(settings, 20ms);
    EXPECT_EQ(second.GetState(), SettingsLock::State::kBusy);
    EXPECT_EQ(second.Problem(),
              "the settings lock file '" + lockFile + "' is held by another instance or process");
    EXPECT_FALSE(ChildGetsTheLock(settings));
  }
  EXPECT_TRUE(ChildGetsTheLock(settings));

  // A link to itself cannot be opened at all.
  ASSERT_EQ(::unlink(lockFile.c_str()), 0);
  ASSERT_EQ(::symlink(lockFile.c_str(), lockFile.c_str()), 0);
  const SettingsLock loop(settings, 0ms);
  EXPECT_EQ(loop.GetState(), SettingsLock::State::kUnusable);
  EXPECT_EQ(loop.Problem(), "the settings lock file '" + lockFile +
                                "' cannot be opened (Too many levels of symbolic links)");
}

// Writers meeting a fresh folder at once all create or open the one lock file: a writer that
// finds the file made by another between its first look and its own attempt to create it opens
// that file and waits its turn, never taking it for a broken lock file.
TEST(SettingsLockThreading, WritersCreatingTheLockFileAtOnceAreAllOrdered) {
  constexpr int kWriters = 6;
  for (int round = 0; round < 100; ++round) {
    TempFolder settings;
    std::atomic<int> waiting{kWriters};
    std::atomic<int> holders{0};
    std::vector<SettingsLock::State> states(kWriters, SettingsLock::State::kNoLockFile);
    std::vector<std::string> problems(kWriters);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        const SettingsLock lock(settings.Path(), 60s);
        states[w] = lock.GetState();
        problems[w] = lock.Problem();
        if (lock.Acquired() && holders.fetch_add(1) != 0) problems[w] = "two holders at once";
        holders.fetch_sub(lock.Acquired() ? 1 : 0);
      });
    }
    for (std::thread& writer : writers) writer.join();
    for (int w = 0; w < kWriters; ++w) {
      ASSERT_EQ(states[w], SettingsLock::State::kLocked)
          << "round " << round << ": " << problems[w];
      ASSERT_EQ(problems[w], "") << "round " << round;
    }
  }
}

// Writers of one process take turns in the order they asked: one that lets the lock go and asks
// again at once finds the others ahead of it, so a writer that writes again and again never
// keeps another out until that one's wait runs out. A writer whose wait ran out leaves the line.
TEST(SettingsLockThreading, WritersOfOneProcessTakeTurnsInTheOrderTheyAsked) {
  TempFolder settings;
  const auto writers = [&] { return tarvik::SettingsLockWriters(settings.Path()); };
  const auto waitFor = [&](std::size_t count) {
    while (writers() != count) std::this_thread::sleep_for(1ms);
  };
  std::mutex mutex;
  std::vector<std::string> turns;
  std::atomic<bool> release{false};
  const auto writer = [&](const std::string& name) {
    return std::thread([&, name] {
      const SettingsLock lock(settings.Path(), 60s);
      {
        const std::lock_guard<std::mutex> hold(mutex);
        turns.push_back(name + (lock.GetState() == SettingsLock::State::kLocked ? "" : " refused"));
      }
      while (!release) std::this_thread::sleep_for(1ms);
    });
  };

  auto first = std::make_unique<SettingsLock>(settings.Path(), 0ms);
  ASSERT_EQ(first->GetState(), SettingsLock::State::kLocked);
  std::thread second = writer("second");
  waitFor(2);
  std::thread third = writer("third");
  waitFor(3);
  first.reset();
  {
    const SettingsLock again(settings.Path(), 0ms);
    EXPECT_EQ(again.GetState(), SettingsLock::State::kBusy);
    EXPECT_EQ(writers(), 2u);
  }
  release = true;
  second.join();
  third.join();
  EXPECT_EQ(turns, (std::vector<std::string>{"second", "third"}));
  EXPECT_EQ(writers(), 0u);
}

}  // namespace
