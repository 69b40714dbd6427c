/*
 * Tests RequestGuard, built from a port and a secret, whose Check looks at the facts of a request
 * and returns a Refusal with an HTTP status or nothing when the request is taken, and NewSecret,
 * which makes the secret.
 */
#include "tools/tavcenter/request_guard.h"

#include <gtest/gtest.h>

#include <set>

namespace MRTTAV::tavcenter {
namespace {

constexpr char kSecret[] = "0123456789abcdef";

TEST(RequestGuardTest, TakesOnlyOurHostOurSecretAndCallsFromOurPages) {
  const RequestGuard guard(4321, kSecret);
  const std::string page = "http://127.0.0.1:4321/0123456789abcdef/ui/MsgCenter.htm";
  struct Case {
    const char* what;
    RequestFacts request;
    int status;  // 0: taken
  } cases[] = {
      {"a page", {"/0123456789abcdef/ui/a.htm", "127.0.0.1:4321", "", "", false}, 0},
      {"no secret", {"/ui/a.htm", "127.0.0.1:4321", "", "", false}, 404},
      {"the secret alone", {"/0123456789abcdef", "127.0.0.1:4321", "", "", false}, 404},
      {"a wrong secret", {"/0123456789abcdee/ui/a.htm", "127.0.0.1:4321", "", "", false}, 404},
      {"a longer secret", {"/0123456789abcdef0/ui/a.htm", "127.0.0.1:4321", "", "", false}, 404},
      {"a rebound name", {"/0123456789abcdef/ui/a.htm", "evil.example:4321", "", "", false}, 403},
      {"localhost", {"/0123456789abcdef/ui/a.htm", "localhost:4321", "", "", false}, 403},
      {"another port", {"/0123456789abcdef/ui/a.htm", "127.0.0.1:4322", "", "", false}, 403},
      {"no host", {"/0123456789abcdef/ui/a.htm", "", "", "", false}, 403},
      {"a port that begins with ours",
       {"/0123456789abcdef/ui/a.htm", "127.0.0.1:43210", "", "", false}, 403},
      {"a call from our page",
       {"/0123456789abcdef/bridge", "127.0.0.1:4321", "http://127.0.0.1:4321", page, true}, 0},
      {"a call with our referer only",
       {"/0123456789abcdef/bridge", "127.0.0.1:4321", "", page, true}, 0},
      {"a call from a foreign origin",
       {"/0123456789abcdef/bridge", "127.0.0.1:4321", "http://evil.example", page, true}, 403},
      {"a call from an origin that begins with ours",
       {"/0123456789abcdef/bridge", "127.0.0.1:4321", "http://127.0.0.1:43210", page, true}, 403},
      {"a call from an opaque origin",
       {"/0123456789abcdef/bridge", "127.0.0.1:4321", "null", "", true}, 403},
      {"a call with neither",
       {"/0123456789abcdef/bridge", "127.0.0.1:4321", "", "", true}, 403},
      {"a call with a foreign referer",
       {"/0123456789abcdef/bridge", "127.0.0.1:4321", "", "http://evil.example/", true}, 403},
      {"a call with a referer without the secret",
       {"/0123456789abcdef/bridge", "127.0.0.1:4321", "", "http://127.0.0.1:4321/x", true}, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Refusal> refusal = guard.Check(c.request);
    // A missing refusal maps to 0, so a single int compares both taken and refused requests.
    EXPECT_EQ(refusal ? refusal->status : 0, c.status);
  }
  // The origin is the scheme, loopback address and port with no trailing slash.
  EXPECT_EQ(guard.origin(), "http://127.0.0.1:4321");
}

TEST(RequestGuardTest, EachSecretIsFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    // Each secret must be exactly 64 lowercase hex digits, and all 20 drawn here must differ.
    const std::string secret = NewSecret();
    ASSERT_EQ(secret.size(), 64u);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos) << secret;
    seen.insert(secret);
  }
  EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace MRTTAV::tavcenter
