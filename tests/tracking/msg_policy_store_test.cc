// The policy store: which file's policy wins, the caller's buffer, the writes
// and their timestamps, and what a broken file or condition document does.
#include "framework/tracking/msg_policy_store.h"

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "framework/platform/file_system.h"
#include "tests/support/faulty_file_system.h"
#include "tests/tracking/policy_fixture.h"

namespace MRTTAV {
namespace {

namespace fs = std::filesystem;
using platform::FileOp;
using platform::ScopedFileSystem;
using testing::FaultyFileSystem;
using testing::PolicyList;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

class PolicyStoreTest : public testing::PolicyTest {};

// The condition document that `when` XPath conditions are evaluated against: `[@version='7']`
// selects its product node, while `[@name='Other']` and `/nothing` select nothing.
constexpr char kManifest[] =
    "<productmanifest><product name=\"Acme\" version=\"7\"/></productmanifest>";

// Each row loads up to three files (user, machine, product; nullopt means the file is absent),
// sets the manifest as condition document and asks for one type, so no row depends on an earlier
// one.
TEST_F(PolicyStoreTest, EffectivePolicy) {
  struct Case {
    const char* name;
    std::optional<std::string> user, machine, product;
    const wchar_t* type;
    const wchar_t* expected;
  };
  // The element is never closed, so the document fails to parse; the row using it expects the
  // machine value, which shows a broken user file is read as holding no policies.
  const std::string kBroken = "<policylist version=\"1\"><policy type=\"auto_update\"";
  // User and machine candidates compete by timestamp, with the user winning ties, and the product
  // file is consulted only when neither yields a usable candidate. Worked cases: " 150x" reads as
  // 150, which beats 149; "-5" is below the 0 that "abc" reads as, so the machine wins; the
  // overflowing user timestamp must come out at least equal to the largest signed 64-bit value the
  // machine holds, and the tie rule then gives "user".
  const Case kCases[] = {
      {"no files", std::nullopt, std::nullopt, std::nullopt, L"auto_update", L""},
      {"later machine change beats earlier user change",
       PolicyList(R"(<policy type="communication_option" value="opt-out" timestamp="100"/>)"),
       PolicyList(R"(<policy type="communication_option" value="opt-in" timestamp="200"/>)"),
       std::nullopt, L"communication_option", L"opt-in"},
      {"later user change beats earlier machine change",
       PolicyList(R"(<policy type="communication_option" value="opt-out" timestamp="300"/>)"),
       PolicyList(R"(<policy type="communication_option" value="opt-in" timestamp="200"/>)"),
       std::nullopt, L"communication_option", L"opt-out"},
      {"equal timestamps: the user wins",
       PolicyList(R"(<policy type="auto_update" value="opt-out" timestamp="200"/>)"),
       PolicyList(R"(<policy type="auto_update" value="opt-in" timestamp="200"/>)"),
       std::nullopt, L"auto_update", L"opt-out"},
      {"empty timestamps read as 0: the user wins",
       PolicyList(R"(<policy type="auto_update" value="user" timestamp=""/>)"),
       PolicyList(R"(<policy type="auto_update" value="machine"/>)"), std::nullopt,
       L"auto_update", L"user"},
      {"a timestamp reads up to its first non-digit",
       PolicyList(R"(<policy type="auto_update" value="user" timestamp=" 150x"/>)"),
       PolicyList(R"(<policy type="auto_update" value="machine" timestamp="149"/>)"),
       std::nullopt, L"auto_update", L"user"},
      {"a negative timestamp is older than none",
       PolicyList(R"(<policy type="auto_update" value="user" timestamp="-5"/>)"),
       PolicyList(R"(<policy type="auto_update" value="machine" timestamp="abc"/>)"),
       std::nullopt, L"auto_update", L"machine"},
      {"a timestamp beyond 64 bits is the largest",
       PolicyList(R"(<policy type="auto_update" value="user" timestamp="99999999999999999999"/>)"),
       PolicyList(R"(<policy type="auto_update" value="machine" )"
                  R"(timestamp="9223372036854775807"/>)"),
       std::nullopt, L"auto_update", L"user"},
      {"only the machine file has it", std::nullopt,
       PolicyList(R"(<policy type="auto_update" value="disable" timestamp="1"/>)"),
       PolicyList(R"(<policy type="auto_update" value="opt-in"/>)"), L"auto_update", L"disable"},
      {"only the product file has it", std::nullopt, std::nullopt,
       PolicyList(R"(<policy type="auto_update" value="opt-out"/>)"), L"auto_update", L"opt-out"},
      {"conditions that select nothing fall through to the product file",
       PolicyList(R"(<policy type="auto_update" value="user" )"
                  R"(when="/productmanifest/product[@name='Other']" timestamp="9"/>)"),
       PolicyList(R"(<policy type="auto_update" value="machine" when="/nothing" timestamp="5"/>)"),
       PolicyList(R"(<policy type="auto_update" value="product"/>)"), L"auto_update", L"product"},
      {"a condition that selects a node holds",
       PolicyList(R"(<policy type="auto_update" value="user" )"
                  R"(when="/productmanifest/product[@version='7']" timestamp="9"/>)"),
       std::nullopt, PolicyList(R"(<policy type="auto_update" value="product"/>)"),
       L"auto_update", L"user"},
      {"a condition that is no valid XPath is passed over",
       PolicyList(R"(<policy type="auto_update" value="user" when="/[[" timestamp="9"/>)"),
       std::nullopt, PolicyList(R"(<policy type="auto_update" value="product"/>)"),
       L"auto_update", L"product"},
      {"a candidate without a value attribute is passed over",
       PolicyList(R"(<policy type="auto_update" timestamp="9"/>)"),
       PolicyList(R"(<policy type="auto_update" value="machine" timestamp="1"/>)"), std::nullopt,
       L"auto_update", L"machine"},
      {"an empty value attribute counts as a value",
       PolicyList(R"(<policy type="auto_update" value="" timestamp="9"/>)"),
       PolicyList(R"(<policy type="auto_update" value="machine" timestamp="1"/>)"), std::nullopt,
       L"auto_update", L""},
      {"types are compared exactly",
       PolicyList(R"(<policy type="Auto_Update" value="user"/>)"
                  R"(<policy type="auto_update " value="x"/>)"),
       std::nullopt, std::nullopt, L"auto_update", L""},
      {"the first policy of a type in a file counts",
       PolicyList(R"(<policy type="auto_update" value="first"/>)"
                  R"(<policy type="auto_update" value="second"/>)"),
       std::nullopt, std::nullopt, L"auto_update", L"first"},
      {"a type holding quotes is matched as plain text",
       PolicyList(R"(<policy type="x&quot;] | //policy[@type=&quot;y" value="quoted"/>)"
                  R"(<policy type="y" value="plain"/>)"),
       std::nullopt, std::nullopt, L"x\"] | //policy[@type=\"y", L"quoted"},
      {"a quoting type cannot reach other policies",
       PolicyList(R"(<policy type="y" value="plain"/>)"), std::nullopt, std::nullopt,
       L"x\"] | //policy[@type=\"y", L""},
      {"a broken file reads as an empty list", kBroken,
       PolicyList(R"(<policy type="auto_update" value="machine"/>)"), std::nullopt,
       L"auto_update", L"machine"},
      {"a file of another root reads as an empty list",
       R"(<policies><policy type="auto_update" value="user"/></policies>)", std::nullopt,
       PolicyList(R"(<policy type="auto_update" value="product"/>)"), L"auto_update",
       L"product"},
  };
  // SCOPED_TRACE tags any failure with the row name; LoadFiles runs first so each row starts from
  // its own files.
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    LoadFiles(row.user, row.machine, row.product);
    // Set after the load so that rows with `when` conditions are judged against the manifest
    // rather than an empty document.
    store_.SetConditionDocument(WStringEx::FromUtf8(kManifest));
    // The one-argument GetPolicy returns the value itself; an expected empty string stands for
    // both "no policy" and an empty value attribute, which this overload cannot tell apart.
    EXPECT_EQ(store_.GetPolicy(row.type), row.expected);
  }
}

// A conditional policy is judged against whatever condition document is current at read time:
// empty at first, so the condition fails; the manifest, so it holds; `<other/>`, which parses but
// has no productmanifest root, so it fails again.
TEST_F(PolicyStoreTest, ConditionsWaitForTheConditionDocument) {
  LoadFiles(PolicyList(R"(<policy type="t" value="user" when="/productmanifest" timestamp="9"/>)"),
            std::nullopt, PolicyList(R"(<policy type="t" value="product"/>)"));
  EXPECT_EQ(store_.GetPolicy(L"t"), L"product") << "the condition document starts empty";
  store_.SetConditionDocument(WStringEx::FromUtf8(kManifest));
  EXPECT_EQ(store_.GetPolicy(L"t"), L"user");
  store_.SetConditionDocument(L"<other/>");
  EXPECT_EQ(store_.GetPolicy(L"t"), L"product");
}

// The buffer overload takes an in/out size: on return it holds the value's length without the
// terminator, and the bool says whether the value fitted. For "abc", a size of 4 fits three
// characters plus NUL, while 3 fails and leaves the buffer alone.
TEST_F(PolicyStoreTest, BufferRules) {
  LoadFiles(PolicyList(R"(<policy type="t" value="abc"/>)"), std::nullopt, std::nullopt);
  struct Case {
    const char* name;
    const wchar_t* type;
    bool with_buffer;
    size_t size;
    bool result;
    const wchar_t* buffer;  // afterwards
  };
  const Case kCases[] = {
      {"length query", L"t", false, 0, true, L"untouched"},
      {"room to spare", L"t", true, 10, true, L"abc"},
      {"room for the terminator", L"t", true, 4, true, L"abc"},
      {"no room for the terminator", L"t", true, 3, false, L"untouched"},
      {"missing policy", L"missing", true, 10, true, L""},
      {"missing policy, no room at all", L"missing", true, 0, false, L"untouched"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    // Prefilled with a sentinel so the rows that must not write can prove nothing was copied.
    wchar_t buffer[16] = L"untouched";
    size_t size = row.size;
    // A null buffer is a length query: it reports the size and returns true without copying.
    EXPECT_EQ(store_.GetPolicy(row.type, row.with_buffer ? buffer : nullptr, size), row.result);
    // The reported size is the length of the value even when the call fails, so a caller can retry
    // with size + 1.
    EXPECT_EQ(size, std::wstring(row.type) == L"t" ? 3u : 0u);
    EXPECT_STREQ(buffer, row.buffer);
  }
}

TEST_F(PolicyStoreTest, WritesCreateTheFolderAndAValidFileAtomically) {
  LoadFiles(std::nullopt, std::nullopt, std::nullopt);
  // The user folder does not exist yet, so the write itself has to create it.
  ASSERT_FALSE(fs::exists(UserFile().parent_path()));
  // The value holds every XML special character and a non-ASCII letter, so it checks both escaping
  // and the UTF-8 round trip.
  const std::wstring value = L"a<b & \"c\" 'd' \u00e9";
  ASSERT_TRUE(store_.SetPolicy(L"odd\"type", value, false));
  ASSERT_TRUE(store_.SetPolicy(L"auto_update", L"opt-in", false));

  EXPECT_TRUE(fs::is_directory(UserFile().parent_path()));
  // Nothing besides the policy file may remain in its folder after the replace.
  EXPECT_TRUE(OthersBeside(UserFile()).empty());
  const std::string text = ReadFileBytes(UserFile());
  // rfind with position 0 is a starts-with test: the declaration must be the very first bytes of
  // the file.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << text;
  XmlDocument written;
  ASSERT_TRUE(written.LoadFile(UserFile().wstring()).ok());
  EXPECT_EQ(written.Root().Name(), L"policylist");
  EXPECT_EQ(written.Root().GetAttribute(L"version"), L"1");
  // Two writes of two different types leave exactly two policy elements.
  EXPECT_EQ(written.SelectNodes(L"/policylist/policy").size(), 2u);
  const auto stored = ReadStored(UserFile(), L"odd\"type");
  EXPECT_TRUE(stored.found);
  EXPECT_EQ(stored.value, value);
  EXPECT_EQ(stored.when, L"");
  // A user write carries no condition and is stamped with the fixture clock, which reads 1000
  // here.
  EXPECT_EQ(stored.timestamp, L"1000");
  // A user write touches only the user file.
  EXPECT_FALSE(fs::exists(MachineFile()));

  // A fresh store reads back what was written.
  CMsgPolicyStore reread;
  // Points a second, independent store at the same folders, so what it reads can come only from
  // disk.
  SetFolders(reread);
  ASSERT_TRUE(reread.Load());
  EXPECT_EQ(reread.GetPolicy(L"odd\"type"), value);
  EXPECT_EQ(reread.GetPolicy(L"auto_update"), L"opt-in");
}

// Each row loads one file with the clock at 1000 and writes with the clock at 5000. A kept stamp
// therefore stays "100", a renewed one becomes "5000", and a new element that gets no stamp stays
// "".
TEST_F(PolicyStoreTest, TimestampRules) {
  struct Case {
    const char* name;
    bool from_server;
    std::string existing;  // the target file before the write
    const wchar_t* value;
    const wchar_t* timestamp;  // afterwards; the clock says 5000
    const wchar_t* when;       // afterwards
  };
  // An existing unconditional opt-out stamped 100; `when=""` checks that an empty condition counts
  // as none.
  const std::string kStored =
      PolicyList(R"(<policy type="t" value="opt-out" when="" timestamp="100"/>)");
  // Server (machine) writes keep the old stamp only when the value is identical, including case,
  // and the element had no condition; otherwise they restamp and drop the condition. A new server
  // type written with an empty value gets no stamp, while every user write is stamped.
  const Case kCases[] = {
      {"machine, same value: kept", true, kStored, L"opt-out", L"100", L""},
      {"machine, new value: renewed", true, kStored, L"opt-in", L"5000", L""},
      {"machine, value differs only in case: renewed", true, kStored, L"OPT-OUT", L"5000", L""},
      {"machine, same value but conditional: renewed, condition dropped", true,
       PolicyList(R"(<policy type="t" value="opt-out" when="/x" timestamp="100"/>)"), L"opt-out",
       L"5000", L""},
      {"machine, new type", true, PolicyList(""), L"", L"", L""},
      {"user, same value: renewed", false, kStored, L"opt-out", L"5000", L""},
      {"user, new type: stamped", false, PolicyList(""), L"", L"5000", L""},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    // The clock reads 1000 while the file is loaded.
    now_ = 1000;
    if (row.from_server) {
      LoadFiles(std::nullopt, row.existing, std::nullopt);
    } else {
      LoadFiles(row.existing, std::nullopt, std::nullopt);
    }
    // The clock reads 5000 for the write, so any renewed stamp shows up as "5000".
    now_ = 5000;
    ASSERT_TRUE(store_.SetPolicy(L"t", row.value, row.from_server));
    // from_server decides the target file: true writes the machine file and false writes the user
    // file.
    const auto stored = ReadStored(row.from_server ? MachineFile() : UserFile(), L"t");
    ASSERT_TRUE(stored.found);
    EXPECT_EQ(stored.value, row.value);
    EXPECT_EQ(stored.timestamp, row.timestamp);
    EXPECT_EQ(stored.when, row.when);
  }
}

// Rewriting one policy must leave the others as they were: "a" keeps value 1 and stamp 7, "b"
// loses its "/w" condition and is restamped at 1000, and "c" is added.
TEST_F(PolicyStoreTest, WritesKeepTheRestOfTheFile) {
  LoadFiles(std::nullopt,
            PolicyList(R"(<policy type="a" value="1" timestamp="7"/>)"
                       R"(<policy type="b" value="2" when="/w" timestamp="8"/>)"),
            std::nullopt);
  ASSERT_TRUE(store_.SetPolicy(L"b", L"3", true));
  ASSERT_TRUE(store_.SetPolicy(L"c", L"4", true));
  const auto a = ReadStored(MachineFile(), L"a");
  EXPECT_EQ(a.value, L"1");
  EXPECT_EQ(a.timestamp, L"7");
  const auto b = ReadStored(MachineFile(), L"b");
  EXPECT_EQ(b.value, L"3");
  EXPECT_EQ(b.when, L"");
  EXPECT_EQ(b.timestamp, L"1000");
  EXPECT_EQ(ReadStored(MachineFile(), L"c").value, L"4");
}

// The unparsable user file loads as empty, and the write replaces it whole with a valid list
// holding only the new policy.
TEST_F(PolicyStoreTest, ABrokenFileIsReplacedByTheNextWrite) {
  LoadFiles("not xml at all", std::nullopt, std::nullopt);
  ASSERT_TRUE(store_.SetPolicy(L"t", L"v", false));
  EXPECT_EQ(ReadStored(UserFile(), L"t").value, L"v");
}

// The product file is read-only to the store: the server write and the user write land elsewhere,
// and its bytes stay identical.
TEST_F(PolicyStoreTest, ProductFileIsNeverWritten) {
  const std::string product = PolicyList(R"(<policy type="t" value="product"/>)");
  LoadFiles(std::nullopt, std::nullopt, product);
  ASSERT_TRUE(store_.SetPolicy(L"t", L"server", true));
  ASSERT_TRUE(store_.SetPolicy(L"t", L"user", false));
  EXPECT_EQ(ReadFileBytes(ProductFile()), product);
}

// An unterminated condition document unloads the store. Reads then answer like a missing policy,
// and writes are refused without touching the file.
TEST_F(PolicyStoreTest, ABadConditionDocumentUnloadsTheStore) {
  LoadFiles(PolicyList(R"(<policy type="t" value="user"/>)"), std::nullopt, std::nullopt);
  ASSERT_TRUE(store_.IsLoaded());
  store_.SetConditionDocument(L"<productmanifest>");
  EXPECT_FALSE(store_.IsLoaded());
  wchar_t buffer[8] = L"x";
  size_t size = 8;
  // The buffer call still returns true with an empty string and size 0, the same as for a policy
  // that does not exist.
  EXPECT_TRUE(store_.GetPolicy(L"t", buffer, size));
  EXPECT_EQ(size, 0u);
  EXPECT_STREQ(buffer, L"");
  EXPECT_FALSE(store_.SetPolicy(L"t", L"other", false));
  EXPECT_EQ(ReadStored(UserFile(), L"t").value, L"user");
  // A good document no longer helps; loading again does.
  store_.SetConditionDocument(WStringEx::FromUtf8(kManifest));
  // A good document alone does not bring the store back; only Load() rereads the files.
  EXPECT_EQ(store_.GetPolicy(L"t"), L"");
  ASSERT_TRUE(store_.Load());
  EXPECT_EQ(store_.GetPolicy(L"t"), L"user");
}

// Writes that can't land in a file are refused up front, and none of them may create the user
// file.
TEST_F(PolicyStoreTest, RefusedWrites) {
  CMsgPolicyStore unloaded;
  SetFolders(unloaded);
  // A store that was never loaded refuses writes and reads nothing.
  EXPECT_FALSE(unloaded.SetPolicy(L"t", L"v", false)) << "not loaded";
  EXPECT_EQ(unloaded.GetPolicy(L"t"), L"");

  LoadFiles(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_FALSE(store_.SetPolicy(L"", L"v", false)) << "empty type";
  // The literal is split because "\x01b" would read b as a further hex digit. U+0001 cannot appear
  // in XML 1.0, so the type cannot be stored.
  EXPECT_FALSE(store_.SetPolicy(L"a\x01" L"b", L"v", false)) << "a type XML cannot hold";
  EXPECT_FALSE(fs::exists(UserFile()));

  // A folder never set names no file, so nothing lands in the working folder.
  CMsgPolicyStore unset([] { return int64_t{1}; });
  ASSERT_TRUE(unset.Load());
  // With no folder set, the file path is empty rather than a bare file name.
  EXPECT_EQ(unset.UserFilePath(), L"");
  EXPECT_FALSE(unset.SetPolicy(L"t", L"v", false));
  EXPECT_FALSE(unset.SetPolicy(L"t", L"v", true));
  EXPECT_FALSE(fs::exists("Message.policy"));
}

// A trailing slash is added only when missing, so it is never doubled, and an empty folder gives
// an empty path.
TEST_F(PolicyStoreTest, FolderPathsGetTheirSeparator) {
  CMsgPolicyStore store;
  store.SetFolders(L"/opt/acme");
  store.SetMachineFolder(L"/var/lib/tav/common/");
  store.SetUserFolder(L"");
  EXPECT_EQ(store.ProductFilePath(), L"/opt/acme/Message.policy");
  EXPECT_EQ(store.MachineFilePath(), L"/var/lib/tav/common/Message.policy");
  EXPECT_EQ(store.UserFilePath(), L"");
}

// A save that fails still leaves the new value in memory, and the next save tries again to create
// the missing folder.
TEST_F(PolicyStoreTest, AFailedSaveKeepsTheChangeInMemoryAndRetriesTheFolder) {
  LoadFiles(std::nullopt, std::nullopt, std::nullopt);
  FaultyFileSystem faulty;
  // Every folder creation fails, not just the first, so no retry within the call can succeed.
  faulty.Fail(FileOp::kCreateFolder, "Permission denied", 1, "", FaultyFileSystem::kEveryCall);
  {
    // No folder can be made: the user folder stays missing.
    ScopedFileSystem use(faulty);
    // ScopedFileSystem routes file operations through the faulty file system only until this block
    // ends.
    EXPECT_FALSE(store_.SetPolicy(L"t", L"v", false));
  }
  // Confirms the fault actually fired, so the false result comes from it.
  EXPECT_GT(faulty.failures(), 0);
  EXPECT_FALSE(fs::exists(UserFile().parent_path()));
  // The in-memory value changed even though the save failed.
  EXPECT_EQ(store_.GetPolicy(L"t"), L"v");

  // Outside the scope the real file system is back, and this write creates the folder and the
  // file.
  EXPECT_TRUE(store_.SetPolicy(L"t", L"w", false));
  EXPECT_EQ(ReadStored(UserFile(), L"t").value, L"w");
}

// A write that fails partway leaves the previous file byte for byte as it was and no leftover
// beside it.
TEST_F(PolicyStoreTest, AFailedSaveLeavesTheOldFileWhole) {
  LoadFiles(std::nullopt, PolicyList(R"(<policy type="t" value="old" timestamp="1"/>)"),
            std::nullopt);
  // The warm-up write makes the machine file exactly as the store itself writes it, so the byte
  // comparison afterwards is meaningful.
  ASSERT_TRUE(store_.SetPolicy(L"warm", L"up", true));
  const std::string written = ReadFileBytes(MachineFile());
  {
    // A full disk: the write of the new content fails.
    FaultyFileSystem faulty;
    // Fails writes whose path matches "Message.policy".
    faulty.Fail(FileOp::kWrite, "No space left on device", 1, "Message.policy");
    ScopedFileSystem use(faulty);
    EXPECT_FALSE(store_.SetPolicy(L"t", L"new", true));
    // The fault fired exactly once.
    EXPECT_EQ(faulty.failures(), 1);
  }
  EXPECT_EQ(ReadFileBytes(MachineFile()), written);
  // The failed attempt left no partial file beside the target.
  EXPECT_TRUE(OthersBeside(MachineFile()).empty());
  // The change stayed in memory and goes out with the next write that succeeds.
  ASSERT_TRUE(store_.SetPolicy(L"other", L"x", true));
  // The unsaved "new" value went out with this later, successful write of another type.
  EXPECT_EQ(ReadStored(MachineFile(), L"t").value, L"new");
}

// Races show under ThreadSanitizer; in a plain build a race may crash here.
TEST_F(PolicyStoreTest, ReadsAndWritesFromTwoThreads) {
  LoadFiles(std::nullopt, std::nullopt, std::nullopt);
  store_.SetConditionDocument(WStringEx::FromUtf8(kManifest));
  // Forty writes cycle through types t0 to t9, four times each. Since i % 2 has the same parity as
  // i % 10, even types always go to the user file and odd ones to the machine file: t3 at i = 3,
  // 13, 23 and 33 is always a server write.
  std::thread writer([this] {
    for (int i = 0; i < 40; ++i) store_.SetPolicy(L"t" + std::to_wstring(i % 10), L"v", i % 2);
  });
  // Each read sees a policy either not yet written or written whole.
  for (int i = 0; i < 1000; ++i) {
    const WStringEx value = store_.GetPolicy(L"t" + std::to_wstring(i % 10));
    // Any torn or half-written value would fail this check.
    ASSERT_TRUE(value.empty() || value == L"v") << i;
  }
  writer.join();
  // After join, every one of the ten types must hold its value.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(store_.GetPolicy(L"t" + std::to_wstring(i)), L"v");
}

}  // namespace
}  // namespace MRTTAV
