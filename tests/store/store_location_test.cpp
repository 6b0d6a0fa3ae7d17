// SPDX-License-Identifier: MIT
// Which values name a file and which a server: the same on every platform (the Windows tree
// runs it too).
#include <gtest/gtest.h>

#include <ostream>

#include "dovra/store_location.h"

namespace dovra {
namespace {

struct KindCase {
  const char* name;
  const char* value;
  StoreKind kind;
  friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
};

class StoreValueKind : public testing::TestWithParam<KindCase> {};

TEST_P(StoreValueKind, NamesAFileOrAServer) {
  EXPECT_EQ(KindOfStoreValue(GetParam().value), GetParam().kind) << GetParam().value;
}

constexpr auto kFile = StoreKind::kFile;
constexpr auto kServer = StoreKind::kServer;

INSTANTIATE_TEST_SUITE_P(
    Values, StoreValueKind,
    testing::Values(
        KindCase{"PostgresqlUri", "postgresql://db.clinic/dovra", kServer},
        KindCase{"PostgresUri", "postgres://db.clinic:5433/dovra", kServer},
        KindCase{"UriWithoutHost", "postgresql:///dovra", kServer},
        KindCase{"KeyValue", "host=db.clinic dbname=dovra", kServer},
        KindCase{"KeyValueSpaced", "  host = db.clinic  dbname = dovra ", kServer},
        KindCase{"KeyValueQuoted", "dbname='nights of 2025' host=db", kServer},
        KindCase{"ServiceOnly", "service=clinic", kServer},
        // The form decides: libpq then reads it, and refuses an unknown name with its reason.
        KindCase{"UnknownKeyword", "nights=2025.sqlite3", kServer},
        KindCase{"DotSlashUri", "./postgres://x", kFile},
        KindCase{"DotSlashKeyValue", "./host=db", kFile},
        KindCase{"FolderWithEquals", "/tmp/a=b/nights.sqlite3", kFile},
        KindCase{"RelativeFolderWithEquals", "data/a=b.sqlite3", kFile},
        KindCase{"WindowsFolderWithEquals", "C:\\Users\\a=b\\nights.sqlite3", kFile},
        KindCase{"WordBeforeEquals", "my nights=1.sqlite3", kFile},
        KindCase{"PlainFile", "nights.sqlite3", kFile},
        KindCase{"AbsoluteFile", "/home/ann/.local/share/dovra-reader/nights.sqlite3", kFile},
        KindCase{"UpperCaseScheme", "POSTGRESQL://db/dovra", kFile},  // libpq's are lower case
        KindCase{"OtherScheme", "file:///tmp/nights.sqlite3", kFile}, KindCase{"Empty", "", kFile}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace dovra
