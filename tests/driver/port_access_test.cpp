// SPDX-License-Identifier: MIT
// What the desktop program finds out about a missing device: the first of the driver's ports
// that this user may not open. Each case runs in a child that drops root's rights first when
// the tests run as root, since root may open anything.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "device_list.h"
#include "dovra/port_access.h"
#include "scratch_dir.h"

namespace dovra {
namespace {

namespace fs = std::filesystem;

// FindRefusedPort as an ordinary user with DOVRA_D2XX_PORTS = `ports`: "path|group", or "-".
std::string RefusedPortAsUser(const std::string& ports, const fs::path& answer) {
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(2);
    }
    ::setenv(ftd2xx::kPortsVariable, ports.c_str(), 1);
    const std::optional<RefusedPort> port = FindRefusedPort();
    std::ofstream(answer) << (port ? port->path + "|" + port->group : std::string("-"));
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "child failed";
  }
  std::ifstream in(answer);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PortAccessTest, FirstPortTheUserMayNotOpenIsNamedWithItsGroup) {
  const test::ScratchDir dir("dovra_access");
  fs::permissions(dir.Path(), fs::perms::all);  // the child may run as another user
  const std::string open = (dir / "open.tty").string();
  const std::string shut = (dir / "shut.tty").string();
  const std::string missing = (dir / "missing.tty").string();
  for (const std::string& port : {open, shut}) std::ofstream(port) << "";
  fs::permissions(open, fs::perms::all);
  fs::permissions(shut, fs::perms::none);
  const fs::path answer = dir / "answer";
  std::ofstream(answer) << "";
  fs::permissions(answer, fs::perms::all);

  // The file's own group, unless that is root's: then the usual serial group.
  struct stat st {};
  ASSERT_EQ(::stat(shut.c_str(), &st), 0);
  const group* owner = ::getgrgid(st.st_gid);
  const std::string group = st.st_gid == 0 || !owner ? "dialout" : owner->gr_name;

  EXPECT_EQ(RefusedPortAsUser(open + ":" + shut, answer), shut + "|" + group);
  EXPECT_EQ(RefusedPortAsUser(open, answer), "-") << "every port may be opened";
  EXPECT_EQ(RefusedPortAsUser(missing, answer), "-") << "no port: the cable is the cause";
  EXPECT_EQ(RefusedPortAsUser("", answer), "-");
}

}  // namespace
}  // namespace dovra
