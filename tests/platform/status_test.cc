// What kind of failure a status says it is: the system's and SQLite's errors map to
// the codes callers act on, the message keeps the system's own words, and a result
// without a value is never ok.
#include "tav/platform/status.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <string>

#include "framework/platform/errors.h"
#include "framework/platform/file_system.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::platform {
namespace {

// Each errno maps to the kind a caller branches on. A read-only file system counts as a permission
// failure and a full quota as no space. Errno 0 still gives a failure, of kind kIo.
TEST(StatusTest, SystemAndSqliteErrorsCarryTheirKind) {
  const struct {
    int error_number;
    StatusCode code;
  } errno_cases[] = {
      {ENOENT, StatusCode::kNotFound},     {EEXIST, StatusCode::kAlreadyExists},
      {EACCES, StatusCode::kPermission},   {EROFS, StatusCode::kPermission},
      {ENOSPC, StatusCode::kNoSpace},      {EDQUOT, StatusCode::kNoSpace},
      {EIO, StatusCode::kIo},              {ETIMEDOUT, StatusCode::kTimedOut},
      {EBUSY, StatusCode::kUnavailable},   {ENAMETOOLONG, StatusCode::kInvalidArgument},
      {0, StatusCode::kIo},
  };
  for (const auto& c : errno_cases) {
    const Status status = PosixError("mkdir /a/b", c.error_number);
    EXPECT_FALSE(status.ok()) << c.error_number;
    EXPECT_EQ(status.code(), c.code) << c.error_number << ": " << status;
  }
  // The message is the context, a colon, and the system's text for the errno.
  EXPECT_EQ(PosixError("mkdir /a/b", ENOSPC).message(), "mkdir /a/b: No space left on device");

  // Extended SQLite codes such as SQLITE_IOERR_WRITE and SQLITE_BUSY_SNAPSHOT map as their primary
  // codes do.
  const struct {
    int result_code;
    StatusCode code;
  } sqlite_cases[] = {
      {SQLITE_CORRUPT, StatusCode::kCorrupt},    {SQLITE_NOTADB, StatusCode::kCorrupt},
      {SQLITE_FULL, StatusCode::kNoSpace},       {SQLITE_BUSY, StatusCode::kUnavailable},
      {SQLITE_READONLY, StatusCode::kPermission}, {SQLITE_IOERR_WRITE, StatusCode::kIo},
      {SQLITE_BUSY_SNAPSHOT, StatusCode::kUnavailable},
  };
  for (const auto& c : sqlite_cases) {
    EXPECT_EQ(SqliteError("open x", c.result_code).code(), c.code) << c.result_code;
  }
}

TEST(StatusTest, ContextKeepsTheCodeAndAnErrorIsNeverOk) {
  const Status full = Status::NoSpace("write /a/b: No space left on device");
  // WithContext puts the context and a colon in front of the message and keeps the code. On an ok
  // status it adds nothing, and the status stays ok.
  EXPECT_EQ(full.WithContext("save /a/b").code(), StatusCode::kNoSpace);
  EXPECT_EQ(full.WithContext("save /a/b").message(),
            "save /a/b: write /a/b: No space left on device");
  EXPECT_TRUE(Status().WithContext("save").ok());

  // Asking for an error with kOk still gives a failure, so an error constructor cannot produce ok.
  EXPECT_FALSE(Status::Error(StatusCode::kOk, "").ok());
  // An empty message is replaced by the text corrupt.
  EXPECT_EQ(Status::Corrupt("").message(), "corrupt");
  // Statuses with the same message but different codes compare unequal.
  EXPECT_NE(Status::NotFound("x"), Status::Corrupt("x"));
}

TEST(StatusTest, StatusOrHoldsAValueOrTheReason) {
  StatusOr<std::string> value(std::string("text"));
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, "text");
  EXPECT_EQ(value->size(), 4u);

  StatusOr<std::string> missing(Status::NotFound("no value x"));
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.status().code(), StatusCode::kNotFound);
  // value_or gives the fallback whenever there is no value.
  EXPECT_EQ(missing.value_or("fallback"), "fallback");

  // Made from an ok status there is still no value, so it must not say ok.
  StatusOr<int> nothing{Status()};
  EXPECT_FALSE(nothing.ok());
  EXPECT_FALSE(nothing.status().ok());
}

// TempRootTest provides root_, a temporary folder for the real file calls.
class StatusFromFilesTest : public testing::TempRootTest {};

TEST_F(StatusFromFilesTest, RealCallsSayWhatKindOfFailure) {
  FileSystem& files = FileSystem::Real();
  const std::string folder = (root_.path() / "made").string();
  ASSERT_TRUE(files.CreateFolder(folder, 0700).ok());
  // Creating a folder twice fails as kAlreadyExists. A missing parent, or removing a missing
  // folder, fails as kNotFound, so errno from real calls reaches the code.
  EXPECT_EQ(files.CreateFolder(folder, 0700).code(), StatusCode::kAlreadyExists);
  EXPECT_EQ(files.CreateFolder((root_.path() / "none" / "made").string(), 0700).code(),
            StatusCode::kNotFound);
  EXPECT_EQ(files.RemoveFolder((root_.path() / "none").string()).code(),
            StatusCode::kNotFound);
}

}  // namespace
}  // namespace MRTTAV::platform
