// The words of a registry that refuses this user's writes: what refuses, why, and
// the fix that fits the cause.
#include "framework/base/registry_access_hint.h"

#include <string>

#include <gtest/gtest.h>

namespace MRTTAV {
namespace {

using Membership = platform::WriteAccessProblem::Membership;

// This is also the refusing path in the second case, where the first line then says "it belongs
// to" instead of naming the path again.
constexpr wchar_t kDatabase[] = L"/var/lib/tav/registry/HKLM.db";

platform::WriteAccessProblem Problem(const wchar_t* refusing, const char* owner,
                                     const char* group, uint32_t mode, Membership membership) {
  // Every problem built here is a permission refusal seen by user bob; a test changes fields
  // afterwards to describe other refusals.
  platform::WriteAccessProblem problem;
  problem.refusing = refusing;
  problem.reason = "Permission denied";
  problem.by_permission = true;
  problem.owner = owner;
  problem.group = group;
  // The hint prints the mode as four octal digits: 02775 reads "2775" and 0664 reads "0664".
  problem.mode = mode;
  problem.membership = membership;
  problem.user = "bob";
  return problem;
}

TEST(RegistryAccessHint, NamesWhatRefusesAndTheFixForTheCause) {
  struct Case {
    const char* name;
    platform::WriteAccessProblem problem;
    bool below_tav_root;
    std::wstring want_first;
    std::wstring want_second;
  };
  // There is one case for each membership answer, plus the root-owned folder again with
  // below_tav_root set.
  const Case kCases[] = {
      {"not in the group",
       Problem(L"/var/lib/tav/registry", "root", "tav", 02775, Membership::kNotInGroup), false,
       L"the machine registry /var/lib/tav/registry/HKLM.db cannot be written by user bob: "
       L"/var/lib/tav/registry belongs to root:tav with mode 2775 (Permission denied)",
       L"you are not in group tav, whose members may write it: an administrator adds you with "
       L"`sudo adduser bob tav`, which counts from your next login; or keep your own registry: "
       L"export TAV_ROOT=$HOME/tav"},
      {"added after this login began",
       Problem(kDatabase, "root", "tav", 0664, Membership::kInGroupNextLogin), false,
       L"the machine registry /var/lib/tav/registry/HKLM.db cannot be written by user bob: it "
       L"belongs to root:tav with mode 0664 (Permission denied)",
       L"you were added to group tav after this login began: the membership counts from your "
       L"next login (log out and in again, or start a shell in the group with `newgrp tav`)"},
      {"left to root by an earlier run: the package repairs it",
       Problem(L"/var/lib/tav/registry", "root", "root", 0755, Membership::kNoGroupWrite), false,
       L"the machine registry /var/lib/tav/registry/HKLM.db cannot be written by user bob: "
       L"/var/lib/tav/registry belongs to root:root with mode 0755 (Permission denied)",
       L"only root may write it; a run as root before the package was installed may have made "
       L"it so: `sudo dpkg-reconfigure tav` gives /var/lib/tav the package's owner, group and "
       L"mode back; or keep your own registry: export TAV_ROOT=$HOME/tav"},
      {"below TAV_ROOT: no package advice",
       Problem(L"/var/lib/tav/registry", "root", "root", 0755, Membership::kNoGroupWrite), true,
       L"the machine registry /var/lib/tav/registry/HKLM.db cannot be written by user bob: "
       L"/var/lib/tav/registry belongs to root:root with mode 0755 (Permission denied)",
       L"only root may write it; or point TAV_ROOT at a folder you may write"},
  };
  // With below_tav_root set, the second line drops both the package repair and the $HOME/tav
  // suggestion, and only says to point TAV_ROOT at a writable folder.
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // The first argument opens the first line, and kDatabase is the file named right after it.
    const WStringList lines =
        RegistryAccessHintLines(L"the machine registry", kDatabase, row.problem, row.below_tav_root);
    // Every refusal gives exactly two lines: what refuses and why, then the advice.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], row.want_first);
    EXPECT_EQ(lines[1], row.want_second);
  }
}

TEST(RegistryAccessHint, ARefusalOtherThanPermissionsSaysSo) {
  platform::WriteAccessProblem problem =
      Problem(L"/var/lib/tav/registry", "root", "tav", 02775, Membership::kInGroup);
  // With by_permission false the advice ignores group membership, here even for a member, while
  // the reason still closes the first line in parentheses.
  problem.by_permission = false;
  problem.reason = "Read-only file system";
  const WStringList lines = RegistryAccessHintLines(L"the machine registry", kDatabase, problem, false);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(L"(Read-only file system)"), std::wstring::npos);
  EXPECT_EQ(lines[1], L"the system refuses the write whatever the permissions; or keep your own "
                      L"registry: export TAV_ROOT=$HOME/tav");
}

}  // namespace
}  // namespace MRTTAV
