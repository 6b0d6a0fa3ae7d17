// SPDX-License-Identifier: MIT
// A build without a server's history refuses every server's address, as a usage error, without
// repeating the value.
#include <gmock/gmock.h>

#include "dovra/store_location.h"

namespace dovra {
namespace {

using testing::HasSubstr;
using testing::Not;

TEST(StoreLocationFileOnly, RefusesAServerAndSaysTheHistoryIsAFile) {
  EXPECT_FALSE(ServerStoresBuiltIn());
  for (const char* value :
       {"postgresql://ann:secret@db.clinic/dovra", "host=db.clinic password=secret"}) {
    const auto address = ParseServerAddress(value);
    ASSERT_FALSE(address.ok()) << value;
    EXPECT_EQ(address.code(), ErrorCode::kBadInput);
    EXPECT_THAT(address.message(), HasSubstr("keeps its history of nights in a file"));
    EXPECT_THAT(address.message(), Not(HasSubstr("secret")));
  }
}

}  // namespace
}  // namespace dovra
