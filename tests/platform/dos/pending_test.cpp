// Files still being written: removed when their writer lets go without
// keeping them, or when a signal ends the program; kept once they are whole.
#include "platform/dos/pending.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host/signals.h"
#include "tests/platform/dos/drive_fixture.h"

namespace dos::testing {
namespace {

class PendingTest : public DriveTest {
 protected:
  PendingTest() { Install(&sys_); }
  ~PendingTest() override { Install(nullptr); }
};

TEST_F(PendingTest, RemovedUnlessKept) {
  Put("GONE.TMP", "half");
  Put("KEPT.TMP", "whole");
  Put("SWAP.TMP", "first");
  {
    PendingFile gone("C:\\GONE.TMP");
    PendingFile kept("c:kept.tmp");
    PendingFile swap("C:\\SWAP.TMP");
    EXPECT_TRUE(gone.Holds());
    kept.Keep();
    EXPECT_FALSE(kept.Holds());
    fs::remove(C("SWAP.TMP"));  // already gone (erased after a failure): no harm
  }
  EXPECT_FALSE(Exists("GONE.TMP"));
  EXPECT_EQ(Get("KEPT.TMP"), "whole");

  // More files than there are places: the extra ones are simply not held.
  std::vector<std::unique_ptr<PendingFile>> many;
  for (int i = 0; i < 20; ++i) {
    Put('F' + std::to_string(i) + ".TMP", "x");
    many.push_back(std::make_unique<PendingFile>("C:\\F" + std::to_string(i) + ".TMP"));
  }
  EXPECT_TRUE(many[0]->Holds());
  EXPECT_FALSE(many[19]->Holds());
  many.clear();
  EXPECT_FALSE(Exists("F0.TMP"));
  EXPECT_TRUE(Exists("F19.TMP"));
}

// The handlers remove a pending file and still end the process by the
// signal: any signal whose default action ends it.
TEST_F(PendingTest, ASignalRemovesTheFileBeingWritten) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGVTALRM,
                  SIGPROF, SIGXCPU, SIGXFSZ, SIGRTMIN}) {
    SCOPED_TRACE(sig);
    Put("QICOPY00.TMP", "half a copy");
    Put("WHOLE.DAT", "done");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      signal(sig, SIG_DFL);
      host::InstallSignalHandlers();
      PendingFile scratch("C:\\QICOPY00.TMP");
      PendingFile whole("C:\\WHOLE.DAT");
      whole.Keep();
      raise(sig);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_FALSE(Exists("QICOPY00.TMP"));
    EXPECT_EQ(Get("WHOLE.DAT"), "done");
  }
}

}  // namespace
}  // namespace dos::testing
