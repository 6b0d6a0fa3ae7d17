// SPDX-License-Identifier: MIT
// How the driver numbers its devices: the DOVRA_D2XX_PORTS list, and the ftdi_sio ports read
// from a sysfs tree (a fake one here, laid out as the kernel lays out the real one); and how it
// tells whether udev applies the package's rule, which its hint for a refused port names.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "device_list.h"
#include "platform.h"
#include "scratch_dir.h"

namespace dovra::ftd2xx::platform {
void PrintTo(const PortInfo& p, std::ostream* os) {
  *os << "{" << p.path << ", " << p.serialNumber << ", " << p.description << "}";
}
}  // namespace dovra::ftd2xx::platform

namespace dovra::test {
namespace {

namespace fs = std::filesystem;
using ftd2xx::SplitPortList;
using ftd2xx::platform::DiscoverFtdiPorts;
using ftd2xx::platform::PortInfo;
using ftd2xx::platform::UdevRuleInstalled;

struct SplitCase {
  const char* name;
  const char* value;
  std::vector<std::string> paths;
};

class PortListSettingTest : public testing::TestWithParam<SplitCase> {};

TEST_P(PortListSettingTest, PathsInTheOrderGiven) {
  EXPECT_EQ(SplitPortList(GetParam().value), GetParam().paths);
}

INSTANTIATE_TEST_SUITE_P(
    Values, PortListSettingTest,
    testing::Values(
        SplitCase{"Empty", "", {}}, SplitCase{"One", "/dev/ttyUSB1", {"/dev/ttyUSB1"}},
        SplitCase{"OrderKept", "/tmp/b:/tmp/a:/dev/ttyUSB0", {"/tmp/b", "/tmp/a", "/dev/ttyUSB0"}},
        SplitCase{"EmptyEntriesSkipped", ":/tmp/a::/tmp/b:", {"/tmp/a", "/tmp/b"}}),
    CaseName());

// A sysfs tree with the files the kernel shows for USB serial adapters.
class FakeSysfs {
 public:
  FakeSysfs() { fs::create_directories(DriverDir()); }

  // A USB device at `usbPath` with `ports` channels, tty names given per channel.
  void AddAdapter(const std::string& usbPath, const std::string& serial, const std::string& product,
                  const std::vector<std::string>& ttys, const char* driver = "ftdi_sio") {
    const fs::path device = root_ / "devices/pci0000:00/usb1" / usbPath;
    fs::create_directories(device);
    Write(device / "serial", serial + "\n");
    Write(device / "product", product + "\n");
    Write(device / "bNumInterfaces", " " + std::to_string(ttys.size()) + "\n");
    for (std::size_t channel = 0; channel < ttys.size(); ++channel) {
      const fs::path interface = device / (usbPath + ":1." + std::to_string(channel));
      fs::create_directories(interface / ttys[channel]);
      Write(interface / "bInterfaceNumber", "0" + std::to_string(channel) + "\n");
      const fs::path driverDir = root_ / "bus/usb-serial/drivers" / driver;
      fs::create_directories(driverDir);
      fs::create_directory_symlink(interface / ttys[channel], driverDir / ttys[channel]);
    }
  }

  const fs::path& Root() const { return root_; }

 private:
  fs::path DriverDir() const { return root_ / "bus/usb-serial/drivers/ftdi_sio"; }
  static void Write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

  test::ScratchDir dir_{"dovra_sysfs"};
  fs::path root_ = dir_.Path();
};

TEST(FtdiDiscoveryTest, PortsComeInTtyNumberOrderWithTheirUsbNames) {
  FakeSysfs sysfs;
  sysfs.AddAdapter("1-1", "A600XYZ", "FT232R USB UART", {"ttyUSB10"});
  sysfs.AddAdapter("1-2", "FT4ABCD", "Dual RS232-HS", {"ttyUSB2", "ttyUSB3"});
  sysfs.AddAdapter("1-3", "0001", "CP2102 USB to UART", {"ttyUSB0"}, "cp210x");
  const std::vector<PortInfo> expected = {
      {"/dev/ttyUSB2", "FT4ABCDA", "Dual RS232-HS A"},
      {"/dev/ttyUSB3", "FT4ABCDB", "Dual RS232-HS B"},
      {"/dev/ttyUSB10", "A600XYZ", "FT232R USB UART"},
  };
  EXPECT_EQ(DiscoverFtdiPorts(sysfs.Root()), expected);
}

TEST(FtdiDiscoveryTest, NoFtdiDriverMeansNoPorts) {
  EXPECT_TRUE(DiscoverFtdiPorts("/nonexistent-sysfs").empty());
}

// Folders as udev reads them, highest priority first: what the first folder that holds the
// name has decides.
TEST(UdevRuleTest, InstalledWhenTheFirstFolderWithTheNameHoldsTheFile) {
  const std::string kRule = "70-dovra-reader.rules";
  const struct {
    const char* name;
    const char* etc;  // what /etc/udev/rules.d holds under the rule's name
    const char* lib;  // and /usr/lib/udev/rules.d
    bool installed;
  } cases[] = {
      {"nowhere", nullptr, nullptr, false},
      {"package", nullptr, "file", true},
      {"by hand", "file", nullptr, true},
      {"masked", "/dev/null", "file", false},
      {"a folder of that name", "folder", nullptr, false},
      {"dangling link", "/nonexistent/rule", "file", false},
  };
  for (const auto& c : cases) {
    ScratchDir root("udev");
    const std::vector<fs::path> dirs = {root.Path() / "etc", root.Path() / "run",
                                        root.Path() / "lib"};
    for (const fs::path& dir : dirs) fs::create_directories(dir);
    const auto put = [&](const fs::path& dir, const char* what) {
      if (!what) return;
      const std::string kind = what;
      if (kind == "file") {
        std::ofstream(dir / kRule) << "TAG+=\"uaccess\"\n";
      } else if (kind == "folder") {
        fs::create_directory(dir / kRule);
      } else {
        fs::create_symlink(kind, dir / kRule);
      }
    };
    put(dirs[0], c.etc);
    put(dirs[2], c.lib);
    EXPECT_EQ(UdevRuleInstalled(kRule, dirs), c.installed) << c.name;
  }
}

}  // namespace
}  // namespace dovra::test
