// End-to-end: tavreg add and tavreg delete, with and without the question /f skips.
#include <gtest/gtest.h>

#include "tav/platform/text.h"
#include "tests/tavreg/tavreg_fixture.h"

namespace MRTTAV::testing {
namespace {

using platform::Hive;

// add without /v only creates the key, along with any missing keys above it. A value added without
// /d gets empty data as REG_SZ and four zero bytes as REG_DWORD.
TEST_F(TavregProgramTest, AddCreatesKeysAndValues) {
  {
    SCOPED_TRACE("a key alone, with the keys above it");
    MustRun({"add", "HKCU\\Software\\A\\B"});
    EXPECT_TRUE(KeyExists(Hive::kCurrentUser, L"Software\\A\\B"));
    MustRun({"add", "HKCU\\Software\\A\\B"});  // an existing key is no error
  }
  {
    SCOPED_TRACE("without /d an empty value; numbers are 0");
    // No /t is given, so the type is REG_SZ, as the check on text->type confirms.
    MustRun({"add", "HKCU\\Software\\A", "/v", "Text"});
    MustRun({"add", "HKCU\\Software\\A", "/v", "Number", "/t", "REG_DWORD"});
    const auto text = Value(Hive::kCurrentUser, L"Software\\A", L"Text");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->type, platform::kRegSz);
    EXPECT_TRUE(text->data.empty());
    const auto number = Value(Hive::kCurrentUser, L"Software\\A", L"Number");
    ASSERT_TRUE(number);
    // A REG_DWORD is stored as its four raw bytes.
    EXPECT_EQ(number->data, (std::vector<uint8_t>{0, 0, 0, 0}));
  }
}

TEST_F(TavregProgramTest, AddRefusesBadDataAndChangesNothing) {
  // V holds "kept" first, so each refused row can be checked against both an existing value and a
  // new one.
  MustRun({"add", "HKCU\\Software\\A", "/v", "V", "/d", "kept", "/f"});
  struct Case {
    const char* name;
    const char* type;
    const char* data;
    const char* err;
  };
  // Each row holds data that fails to parse for its type: a letter in a number, a value above
  // 4294967295 for REG_DWORD, a negative REG_QWORD, an odd count of hex digits, and an empty item
  // between \0 separators. The error quotes the data exactly as given.
  const Case kCases[] = {
      {"dword with a letter", "REG_DWORD", "12x", "ERROR: Invalid data for REG_DWORD: \"12x\".\n"},
      {"dword out of range", "REG_DWORD", "4294967296", "ERROR: Invalid data for REG_DWORD: \"4294967296\".\n"},
      {"negative qword", "REG_QWORD", "-1", "ERROR: Invalid data for REG_QWORD: \"-1\".\n"},
      {"odd hex digits", "REG_BINARY", "abc", "ERROR: Invalid data for REG_BINARY: \"abc\".\n"},
      {"empty item", "REG_MULTI_SZ", "a\\0\\0b", "ERROR: Invalid data for REG_MULTI_SZ: \"a\\0\\0b\".\n"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Both overwriting V and creating New must be refused, with exit code 1, the error on standard
    // error and nothing on standard output. /f rules out a question as the reason for stopping.
    for (const char* name : {"V", "New"}) {
      const TavregRun run = Run({"add", "HKCU\\Software\\A", "/v", name, "/t", row.type, "/d", row.data, "/f"});
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.err, row.err);
      EXPECT_EQ(run.out, "");
    }
    // After every row, V must still hold the UTF-16 bytes of "kept" and New must not exist, so the
    // refusal came before any write.
    const auto kept = Value(Hive::kCurrentUser, L"Software\\A", L"V");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->data, platform::WideToUtf16Le(L"kept"));
    EXPECT_FALSE(Value(Hive::kCurrentUser, L"Software\\A", L"New"));
  }
}

TEST_F(TavregProgramTest, DeleteKeysAndValues) {
  // Under HKLM this time. The key gets two named values, a default value and a subkey with its own
  // value, so each kind of delete can be told apart.
  const std::string key = "HKLM\\SOFTWARE\\D";
  MustRun({"add", key, "/v", "a", "/d", "1", "/f"});
  MustRun({"add", key, "/v", "b", "/d", "2", "/f"});
  MustRun({"add", key, "/ve", "/d", "0", "/f"});
  MustRun({"add", key + "\\Sub", "/v", "c", "/d", "3", "/f"});

  // Value names match without regard to case, so /v A removes a.
  MustRun({"delete", key, "/v", "A", "/f"});
  EXPECT_FALSE(Value(Hive::kLocalMachine, L"SOFTWARE\\D", L"a"));
  EXPECT_TRUE(Value(Hive::kLocalMachine, L"SOFTWARE\\D", L"b"));

  // /ve removes only the default value, which the store names with the empty string.
  MustRun({"delete", key, "/ve", "/f"});
  EXPECT_FALSE(Value(Hive::kLocalMachine, L"SOFTWARE\\D", L""));

  // /va removes every value of the key itself, but the subkeys and their values stay.
  MustRun({"delete", key, "/va", "/f"});
  EXPECT_FALSE(Value(Hive::kLocalMachine, L"SOFTWARE\\D", L"b"));
  EXPECT_TRUE(Value(Hive::kLocalMachine, L"SOFTWARE\\D\\Sub", L"c")) << "/va keeps the subkeys";

  // A key goes together with its subkeys. The long root name and the path match in lowercase too,
  // and the parent SOFTWARE is left in place.
  MustRun({"delete", "hkey_local_machine\\software\\d", "/f"});
  EXPECT_FALSE(KeyExists(Hive::kLocalMachine, L"SOFTWARE\\D"));
  EXPECT_FALSE(KeyExists(Hive::kLocalMachine, L"SOFTWARE\\D\\Sub"));
  EXPECT_TRUE(KeyExists(Hive::kLocalMachine, L"SOFTWARE"));
}

// Without /f a command that overwrites or deletes asks, and reads the answer
// from standard input; the end of input answers no.
TEST_F(TavregProgramTest, QuestionsWithoutForce) {
  const std::string key = "HKCU\\Software\\P";
  // The prompts have no line end. When input ends without an answer, the program writes the line
  // break itself before the canceled line.
  const std::string ask_overwrite = "Value a exists, overwrite(Yes/No)? ";
  const std::string ask_delete_key =
      "Permanently delete the registry key HKEY_CURRENT_USER\\Software\\P (Yes/No)? ";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* input;
    int exit_code;
    std::string out;
    bool a_is_old;     // "a" still holds "old"
    bool key_exists;
  };
  // Answers are matched without regard to case or surrounding spaces: yes, y, " Y ", NO and n are
  // all accepted, while "maybe" brings the same question again. A refusal exits 1 with the
  // canceled line; an acceptance exits 0 with the success line. Adding the new value b asks
  // nothing, since nothing is overwritten.
  const Case kCases[] = {
      {"overwrite, yes", {"add", key, "/v", "a", "/d", "new"}, "yes\n", 0, ask_overwrite + kSuccessLine, false, true},
      {"overwrite, no", {"add", key, "/v", "a", "/d", "new"}, "n\n", 1, ask_overwrite + kCanceledLine, true, true},
      {"overwrite, end of input", {"add", key, "/v", "a", "/d", "new"}, "", 1,
       ask_overwrite + "\n" + kCanceledLine, true, true},
      {"overwrite, asked again", {"add", key, "/v", "a", "/d", "new"}, "maybe\n Y \n", 0,
       ask_overwrite + ask_overwrite + kSuccessLine, false, true},
      {"new value, no question", {"add", key, "/v", "b", "/d", "new"}, "", 0, kSuccessLine, true, true},
      {"delete value, no", {"delete", key, "/v", "a"}, "NO\n", 1,
       std::string("Delete the registry value a (Yes/No)? ") + kCanceledLine, true, true},
      {"delete default value, yes", {"delete", key, "/ve"}, "y\n", 0,
       std::string("Delete the registry value (Default) (Yes/No)? ") + kSuccessLine, true, true},
      {"delete all values, yes", {"delete", key, "/va"}, "y\n", 0,
       std::string("Delete all values under the registry key HKEY_CURRENT_USER\\Software\\P (Yes/No)? ") +
           kSuccessLine,
       false, true},
      {"delete key, end of input", {"delete", key}, "", 1, ask_delete_key + "\n" + kCanceledLine, true, true},
      {"delete key, yes", {"delete", key}, "yes\n", 0, ask_delete_key + kSuccessLine, false, false},
      {"/f never asks", {"delete", key, "/f"}, "no\n", 0, kSuccessLine, false, false},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Restore a and the default value before every row, since earlier rows delete the whole key.
    MustRun({"add", key, "/v", "a", "/d", "old", "/f"});
    MustRun({"add", key, "/ve", "/d", "default", "/f"});
    const TavregRun run = Run(row.args, row.input);
    EXPECT_EQ(run.exit_code, row.exit_code);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, "");
    const auto a = Value(Hive::kCurrentUser, L"Software\\P", L"a");
    // a_is_old is false both when a was overwritten and when it was deleted along with its key.
    EXPECT_EQ(a && a->data == platform::WideToUtf16Le(L"old"), row.a_is_old);
    EXPECT_EQ(KeyExists(Hive::kCurrentUser, L"Software\\P"), row.key_exists);
    // Only on exit 1, since the accepted rows that delete the key take the default value with it.
    if (row.exit_code == 1) {
      EXPECT_TRUE(Value(Hive::kCurrentUser, L"Software\\P", L"")) << "a canceled command deletes nothing";
    }
  }
}

}  // namespace
}  // namespace MRTTAV::testing
