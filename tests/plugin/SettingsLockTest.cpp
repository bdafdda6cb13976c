// The lock that orders the writers of one settings folder: it excludes a second holder in the
// same process and in another process, and a writer that cannot even open the lock file goes on.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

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
  // Missing folder, or a lock path taken by a folder: no lock file to open, the writer goes on
  // and its own write reports what is wrong.
  EXPECT_TRUE(SettingsLock(base / "missing", 0ms).Acquired());
  ASSERT_EQ(::mkdir((base / "odd").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((base / "odd/.tarvik.lock").c_str(), 0755), 0);
  EXPECT_TRUE(SettingsLock(base / "odd", 0ms).Acquired());
  EXPECT_EQ(tarvik::SettingsLockPath(""), ".tarvik.lock");
  EXPECT_EQ(tarvik::SettingsLockPath("s/"), "s/.tarvik.lock");
  EXPECT_EQ(tarvik::SettingsLockPath("s"), "s/.tarvik.lock");
}

}  // namespace
