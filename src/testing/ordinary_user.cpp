#include "ordinary_user.h"

#include "rerun_test.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Set in the environment of the child that runs a test again as the ordinary user.
constexpr char kChildVariable[] = "KANVURO_AS_ORDINARY_USER";

// Takes on the user with only the given supplementary groups; the step that failed, with errno
// set, or nullptr. Only system calls, so that it can run between fork and exec.
//
// The build may lie in a folder that the user cannot enter (a checkout below a private temporary
// folder): the capabilities are kept across the change of user and stay effective up to the
// exec, so that the program can still be reached; the exec then gives the program, which has no
// file capabilities, none at all (as setpriv does). From the program's first instruction on it
// runs with the user's rights only.
const char *TakeOn(const OrdinaryUser &user, const std::vector<gid_t> &groups) {
  if (::prctl(PR_SET_KEEPCAPS, 1L, 0L, 0L, 0L) != 0) return "prctl(PR_SET_KEEPCAPS)";
  if (::setgroups(groups.size(), groups.data()) != 0) return "setgroups";
  if (::setresgid(user.gid, user.gid, user.gid) != 0) return "setresgid";
  if (::setresuid(user.uid, user.uid, user.uid) != 0) return "setresuid";
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, caps) == 0) {
    for (auto &c : caps) c.effective = c.permitted;
    ::syscall(SYS_capset, &header, caps);  // without it only a reachable program starts
  }
  return nullptr;
}

}  // namespace

bool RunsAsRoot() { return ::geteuid() == 0; }

OrdinaryUser TheOrdinaryUser() {
  if (!RunsAsRoot()) return {::getuid(), ::getgid()};
  const passwd *pw = ::getpwnam("nobody");
  const group *gr = ::getgrnam("nogroup");
  return {pw ? pw->pw_uid : 65534, gr ? gr->gr_gid : 65534};
}

void RunCurrentTestAsOrdinaryUser() {
  // A child that is root still would only start another one.
  ASSERT_TRUE(qEnvironmentVariableIsEmpty(kChildVariable)) << "the child still runs as root";
  const OrdinaryUser user = TheOrdinaryUser();
  RerunSetting setting;
  setting.variable = kChildVariable;
  setting.value = "1";
  setting.cannotHere = "the user nobody cannot be taken on here";
  setting.where = "as the user nobody";
  setting.prepare = [user]() { return TakeOn(user, {}); };
  RerunCurrentTest(setting);
}

void StartAsOrdinaryUser(QProcess &process, const QString &program, const QStringList &args,
                         const std::vector<gid_t> &groups) {
  if (RunsAsRoot()) {
    // Without libfaketime's shared state (where the tests run under it): its semaphore is root's
    // alone, and the program as the user fails to open it.
    QProcessEnvironment env = process.processEnvironment();
    if (env.isEmpty()) env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("FAKETIME_SHARED"));
    process.setProcessEnvironment(env);
    const OrdinaryUser user = TheOrdinaryUser();
    process.setChildProcessModifier([user, groups] {
      if (const char *failed = TakeOn(user, groups)) {
        const char *reason = std::strerror(errno);
        ChildWrite(STDERR_FILENO, "cannot take on the user nobody: ");
        ChildWrite(STDERR_FILENO, failed);
        ChildWrite(STDERR_FILENO, ": ");
        ChildWrite(STDERR_FILENO, reason);
        ChildWrite(STDERR_FILENO, "\n");
        ::_exit(126);
      }
    });
  }
  process.start(program, args);
}
