/*
 * Tests InjectPageScript, which places a script tag into an HTML page ahead of every script of
 * that page, and PageScript and PageScriptTag, which build the page script for a given secret.
 */
#include "tools/tavcenter/page_script.h"

#include <gtest/gtest.h>

#include "tav/platform/text.h"
#include "tav/script_bridge.h"

namespace MRTTAV::tavcenter {
namespace {

TEST(PageScriptTest, GoesBeforeEveryScriptOfThePage) {
  const std::string tag = "<script>x</script>";
  // The tag goes right after an opening head tag, keeping its attributes and in any case; without
  // head, after the html tag; without html, after the doctype; otherwise at the very start, so
  // empty input yields the tag alone.
  struct Case {
    const char* html;
    std::string expected;
  } cases[] = {
      {"<html><head><script>a()</script></head></html>",
       "<html><head>" + tag + "<script>a()</script></head></html>"},
      {"<!DOCTYPE html><HTML><HEAD lang=en><title>t</title>",
       "<!DOCTYPE html><HTML><HEAD lang=en>" + tag + "<title>t</title>"},
      {"<!doctype html><html><body><header>h</header><script>a()</script>",
       "<!doctype html><html>" + tag + "<body><header>h</header><script>a()</script>"},
      {"<!DOCTYPE html><p>x</p>", "<!DOCTYPE html>" + tag + "<p>x</p>"},
      {"<p>fragment</p><script>a()</script>", tag + "<p>fragment</p><script>a()</script>"},
      {"", tag},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InjectPageScript(c.html, tag), c.expected) << c.html;
  }
}

TEST(PageScriptTest, DefinesExactlyTheBridgeMethods) {
  const std::string script = PageScript("abc123");
  // The script lists the bridge methods in a bracketed array that starts with "GetNextMessageID";
  // the slice runs from '[' to the next ']'.
  const size_t list = script.find("[\"GetNextMessageID\"");
  ASSERT_NE(list, std::string::npos) << script;
  const std::string methods = script.substr(list, script.find(']', list) - list + 1);
  std::string expected = "[";
  // The expected list is rebuilt from ScriptBridgeMethods in order, names in UTF-8 and joined by
  // ", ", so the script must match the bridge in order and count.
  for (const BridgeMethod& method : ScriptBridgeMethods()) {
    expected += (expected.size() > 1 ? ", \"" : "\"") + platform::WideToUtf8(method.name) + "\"";
  }
  EXPECT_EQ(methods, expected + "]");
  // The secret appears in the script as a path segment built by concatenation.
  EXPECT_NE(script.find("\"/\" + \"abc123\" + \"/\""), std::string::npos);
  // Pages report themselves at the interval the server expects of them.
  EXPECT_NE(script.find("report(true); }, 15000);"), std::string::npos) << script;
}

// Inline in a page, the script must not end its own element early.
TEST(PageScriptTest, ItsTagHoldsTheWholeScript) {
  const std::string tag = PageScriptTag("abc123");
  EXPECT_EQ(tag, "<script>" + PageScript("abc123") + "</script>");
  // "</script>" is 9 characters, so the only "</script" in the tag is its closing one and the
  // script body holds none.
  EXPECT_EQ(tag.find("</script"), tag.size() - 9);
}

}  // namespace
}  // namespace MRTTAV::tavcenter
