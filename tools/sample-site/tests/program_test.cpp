// The kanvuro-sample-site program: prints its port, serves with its options, stops on SIGTERM.
#include "test_client.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of environ to the program, so it stands here; posix_spawn gets it
// below and the child inherits the test's environment.
extern char **environ;

namespace {

// Joins the folder in KANVURO_BIN_DIR, or the current folder when the variable is unset, with the
// program's name.
std::string ProgramPath() {
  const char *bin = std::getenv("KANVURO_BIN_DIR");
  return std::string(bin ? bin : ".") + "/kanvuro-sample-site";
}

// A running program with its stdout on a pipe.
struct Program {
  pid_t pid = -1;
  int out = -1;

  explicit Program(const std::vector<std::string> &args) {
    int fds[2];
    // On failure pid and out stay -1, so the destructor does nothing and the caller's check that
    // pid is above 0 fails.
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string path = ProgramPath();
    std::vector<char *> argv{const_cast<char *>(path.c_str())};
    // The pointers reach into args and path without copying them, so both must stay alive until
    // posix_spawn returns.
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // posix_spawn leaves the pid unspecified when it fails, so it is put back to -1 to mark that
    // there is no child.
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its own write end. Otherwise the pipe would never report its end
    // after the child exits, and readLine() would sit out its full 20 s.
    close(fds[1]);
    out = fds[0];
  }
  ~Program() {
    // A child nobody waited for, say after a failed assertion, is killed and reaped here. After
    // wait() the pid is -1 and this is skipped.
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }
  // One line of stdout, or empty when the program ends or says nothing for 20 s.
  std::string readLine() {
    std::string line;
    char c;
    while (true) {
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) return {};
      // At the end of the pipe poll() reports it ready and read() gives 0, so text without a
      // closing newline is still returned, while the time-out above drops it.
      if (read(out, &c, 1) != 1) return line;
      if (c == '\n') return line;
      line += c;
    }
  }
  // Exit status after SIGTERM (or after it ended by itself); -1 when it did not exit normally.
  int terminate() {
    kill(pid, SIGTERM);
    return wait();
  }
  int wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    // The child is reaped and its number may be used again, so the destructor must not signal it.
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

int PortOf(const std::string &line) {
  const std::string prefix = "listening on http://127.0.0.1:";
  if (line.rfind(prefix, 0) != 0) return -1;
  return std::atoi(line.c_str() + prefix.size());
}

}  // namespace

TEST(SampleSiteProgram, PrintsItsPortServesWithItsOptionsAndStopsOnSigterm) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string log = dir.filePath(QStringLiteral("requests.log")).toStdString();
  Program p({"--port", "0", "--today", "2027-01-02", "--log", log, "--fault",
             "/cgi-bin/table.cgi?mmdd=1231&media=BSD=error", "--length", "/tables/1230/GBS/tokyo/=20000"});
  ASSERT_GT(p.pid, 0);
  const std::string line = p.readLine();
  const int port = PortOf(line);
  ASSERT_GT(port, 0) << line;

  // --today: 30 December is three days back, 29 December four.
  EXPECT_EQ(Fetch(port, "/tables/1229/GBS/tokyo/05.html").status, 404);
  const Fetched exact = Fetch(port, "/tables/1230/GBS/tokyo/05.html");
  EXPECT_EQ(exact.status, 200);
  EXPECT_EQ(TextLength(exact.body), 20000);
  // A prefix holding "=" keeps it; the kind follows the last "=".
  EXPECT_EQ(Fetch(port, "/cgi-bin/table.cgi?mmdd=1231&media=BSD&pack=BSD&hh=05").status, 500);
  EXPECT_TRUE(Fetch(port, "/maker/").body.contains("<TITLE>Kanvuro</TITLE>"));

  // The program has to be gone before its log is read, so that the log is complete.
  EXPECT_EQ(p.terminate(), 0);
  QFile f(QString::fromStdString(log));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The requests answered with 404 and 500 are logged like the others, in the order sent.
  EXPECT_EQ(f.readAll(), QByteArray("GET /tables/1229/GBS/tokyo/05.html\nGET /tables/1230/GBS/tokyo/05.html\n"
                                    "GET /cgi-bin/table.cgi?mmdd=1231&media=BSD&pack=BSD&hh=05\nGET /maker/\n"));
}

TEST(SampleSiteProgram, RefusesBadOptions) {
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"--port", "70000"},
           {"--port", "x"},
           {"--fault", "/=explode"},
           {"--fault", "noequals"},
           {"--length", "/=many"},
           {"--today", "2027-13-01"},
           {"--latency-ms", "-5"},
           {"--away", "ftp://elsewhere"},
           {"stray"},
       }) {
    Program p(args);
    ASSERT_GT(p.pid, 0);
    // A refused option must leave stdout empty; the line comes back empty as soon as the program
    // exits.
    EXPECT_EQ(p.readLine(), "") << args[0];
    EXPECT_NE(p.wait(), 0) << args[0];
  }
}

TEST(SampleSiteProgram, ReportsAPortInUse) {
  Program first({"--port", "0"});
  const int port = PortOf(first.readLine());
  ASSERT_GT(port, 0);
  // The first program is still running and holds the port while the second one asks for it.
  Program second({"--port", std::to_string(port)});
  EXPECT_EQ(second.readLine(), "");
  EXPECT_NE(second.wait(), 0);
  EXPECT_EQ(first.terminate(), 0);
}
