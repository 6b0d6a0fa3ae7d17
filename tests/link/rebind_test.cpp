// SPDX-License-Identifier: MIT
// A second bind of one table to another library: it starts from empty slots, so none keeps an
// address into the library that the first bind loaded. The variants are named by their paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dovra/driver_table.h"
#include "fake_d2xx.h"

namespace dovra {
namespace {

std::string VariantFile(const std::string& variant) {
  return std::string(DOVRA_FAKE_D2XX_DIR) + "/" + variant + "/" + kDriverLibraryName;
}

TEST(DriverTableRebindTest, SecondBindToALibraryLackingEntriesLeavesTheLaterSlotsEmpty) {
  test::FakeD2xx fake;  // keeps the complete fake, and its state, loaded
  std::vector<std::string> messages;
  DriverTable table([&](const std::string& message) { messages.push_back(message); },
                    VariantFile("complete"));
  ASSERT_EQ(table.BindDriverAndOpenPort(), 1);
  ASSERT_EQ(table.DriverClose(), FT_OK);
  table.FreeDriverLibrary();

  table.SetLibraryName(VariantFile("without_FT_OpenEx_FT_SetBaudRate"));
  EXPECT_EQ(table.BindDriverAndOpenPort(), 0);
  EXPECT_EQ(messages, std::vector<std::string>{"Error: Can't Find FT_OpenEx"});
  for (const DriverEntry entry : kAllDriverEntries) {
    EXPECT_EQ(table.IsSlotBound(entry), entry < DriverEntry::OpenEx) << DriverEntryName(entry);
  }
  messages.clear();
  EXPECT_EQ(table.DriverClose(), kUnboundEntryStatus) << "FT_Close was not bound this time";
  EXPECT_EQ(messages, std::vector<std::string>{"FT_Close is not valid!"});
}

}  // namespace
}  // namespace dovra
