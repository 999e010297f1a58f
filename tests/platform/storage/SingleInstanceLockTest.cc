/*
 * Tests platform::SingleInstanceLock, a named lock at most one process holds, kept as a file in
 * the runtime folder. Held says this object got it, AlreadyExists that another process has it, and
 * Error why neither happened. The tests cover a live holder, a killed one, a spawned program that
 * must not inherit it, and refused names, links and runtime folders.
 */
#include "platform/storage/SingleInstanceLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/platform/ForkedChild.h"
#include "tests/platform/TempFolderEnv.h"

extern char** environ;

namespace {

using testing_support::ForkedChild;
using testing_support::SignalPipe;

TEST(SingleInstanceLockTest, AnotherProcessHoldingTheLockIsReported) {
  testing_support::TempFolderEnv env;
  SignalPipe held, release;
  ForkedChild holder([&] {
    platform::SingleInstanceLock lock("vellicore_mutex_down");
    if (!lock.Held()) return 1;
    held.Send();
    return release.Receive(10000) ? 0 : 2;
  });
  ASSERT_TRUE(held.Receive(10000));

  {
    platform::SingleInstanceLock second("vellicore_mutex_down");
    EXPECT_FALSE(second.Held());
    // Being held elsewhere is not an error, so Error stays empty.
    EXPECT_TRUE(second.AlreadyExists());
    EXPECT_TRUE(second.Error().empty());
    platform::SingleInstanceLock otherName("vellicore_mutex_upload");  // names are independent
    EXPECT_TRUE(otherName.Held());
  }

  release.Send();
  EXPECT_EQ(holder.Wait(), 0);
  // Once the holder has exited the name can be taken again and is not reported as held elsewhere.
  platform::SingleInstanceLock afterHolderEnded("vellicore_mutex_down");
  EXPECT_TRUE(afterHolderEnded.Held());
  EXPECT_FALSE(afterHolderEnded.AlreadyExists());

  struct stat st {};
  ASSERT_EQ(stat(env.Runtime().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SingleInstanceLockTest, AKilledHolderReleasesTheLock) {
  testing_support::TempFolderEnv env;
  SignalPipe held;
  ForkedChild holder([&] {
    platform::SingleInstanceLock lock("vellicore_mutex_upload");
    if (!lock.Held()) return 1;
    held.Send();
    pause();
    return 0;
  });
  ASSERT_TRUE(held.Receive(10000));
  EXPECT_TRUE(platform::SingleInstanceLock("vellicore_mutex_upload").AlreadyExists());
  holder.Kill();
  EXPECT_TRUE(platform::SingleInstanceLock("vellicore_mutex_upload").Held());
}

TEST(SingleInstanceLockTest, ProgramsWeStartDoNotInheritTheLock) {
  testing_support::TempFolderEnv env;
  auto lock = std::make_unique<platform::SingleInstanceLock>("vellicore_mutex_down");
  ASSERT_TRUE(lock->Held());
  // A plain spawn hands the child every descriptor that is not close-on-exec. The
  // child's first words come after its exec is done, and with it the closing of
  // such descriptors; the program it then becomes keeps what it inherited.
  int ready[2];
  // Both ends are close-on-exec; only the copy dup2 puts on the child's stdout survives exec, so
  // the child's echo can arrive here.
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
  pid_t child = -1;
  char shell[] = "/bin/sh";
  char command[] = "-c";
  char script[] = "echo ready; exec /bin/sleep 30";
  char* argv[] = {shell, command, script, nullptr};
  ASSERT_EQ(posix_spawn(&child, shell, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Closing this process's write end leaves the child as the only writer.
  close(ready[1]);
  pollfd said{ready[0], POLLIN, 0};
  EXPECT_EQ(poll(&said, 1, 10000), 1) << "the child never ran";
  close(ready[0]);

  // With the child still running, releasing the lock here must free it; had the child inherited
  // the lock's descriptor, the sleeping program would still hold it.
  lock.reset();
  platform::SingleInstanceLock next("vellicore_mutex_down");
  EXPECT_TRUE(next.Held());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST(SingleInstanceLockTest, RefusesBadNamesAndPlantedLinks) {
  testing_support::TempFolderEnv env;
  for (const std::string name : {"", ".", "..", "../escape", "a/b"}) {
    platform::SingleInstanceLock lock(name);
    EXPECT_FALSE(lock.Held()) << name;
    EXPECT_FALSE(lock.AlreadyExists()) << name;
    EXPECT_FALSE(lock.Error().empty()) << name;
  }
  // "../escape" must not make a lock file one level above the runtime folder.
  EXPECT_NE(access((env.Root() + "/escape.lock").c_str(), F_OK), 0);

  ASSERT_EQ(mkdir(env.Runtime().c_str(), 0700), 0);
  const std::string target = env.Root() + "/target";
  // A symbolic link is planted where this name's lock file goes.
  ASSERT_EQ(symlink(target.c_str(), (env.Runtime() + "/vellicore_mutex_down.lock").c_str()), 0);
  platform::SingleInstanceLock planted("vellicore_mutex_down");
  EXPECT_FALSE(planted.Held());
  EXPECT_FALSE(planted.Error().empty());
  EXPECT_NE(access(target.c_str(), F_OK), 0);  // the link was not followed
}

TEST(SingleInstanceLockTest, RefusesARuntimeFolderOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
  testing_support::TempFolderEnv env;
  ASSERT_EQ(mkdir(env.Runtime().c_str(), 0777), 0);
  // A runtime folder owned by another uid is refused, and the error says so.
  ASSERT_EQ(chown(env.Runtime().c_str(), 65534, 65534), 0);
  platform::SingleInstanceLock lock("vellicore_mutex_down");
  EXPECT_FALSE(lock.Held());
  EXPECT_NE(lock.Error().find("another user"), std::string::npos) << lock.Error();
}

}  // namespace
