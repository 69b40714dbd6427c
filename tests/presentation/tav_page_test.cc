#include "framework/presentation/tav_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tav/platform/files.h"
#include "tav/platform/locations.h"
#include "tests/presentation/page_fakes.h"
#include "tests/support/level_two_log.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

using testing::FakeCallback;
using testing::FakeHostWindow;
using testing::FakeResources;
using testing::FakeServices;
using testing::WriteFileBytes;
using Calls = std::vector<std::string>;

// Records the event name and the record of every SetScheduleRecord call, in call order. It always
// reports success, so the page's own result decides each test.
class FakeScheduleWriter : public PageScheduleWriter {
 public:
  bool SetScheduleRecord(const WStringEx& event, const PageScheduleRecord& record) override {
    events.push_back(event);
    records.push_back(record);
    return true;
  }
  WStringList events;
  std::vector<PageScheduleRecord> records;
};

// Keeps the dlx_params text and the page path of every StartDownload in two parallel lists, and
// always reports success.
class FakeDownloadStarter : public PageDownloadStarter {
 public:
  bool StartDownload(const WStringEx& dlx_params, const WStringEx& page_path) override {
    started.push_back(dlx_params);
    pages.push_back(page_path);
    return true;
  }
  WStringList started;
  WStringList pages;
};

// Members are built in declaration order. The log needs root_ from TempRootTest, and page_ takes
// references to the window, services and resources, so all of these must be declared before it.
class PageTest : public testing::TempRootTest {
 protected:
  // Runs a command URL as the window would; true when the navigation proceeds.
  bool Navigate(const wchar_t* url) { return page_.OnBeforeNavigate(url); }
  // The whole log text written so far. Tests search it with find, so lines from earlier commands
  // in the same test still match.
  std::string Log() const { return log_.Text(); }

  testing::LevelTwoLog log_{root_};
  FakeHostWindow window_;
  FakeServices services_;
  FakeResources resources_;
  CTAVPage page_{window_, services_, &resources_};
};

// A plain web URL lets navigation go on, while any tavcmd URL is cancelled. The unknown NextStep
// does nothing and writes no OnTAVCommand line. Continue ends the dialog with 1 and leaves a last
// result of 0.
TEST_F(PageTest, NavigationOutcomes) {
  EXPECT_TRUE(Navigate(L"http://example.com/page.htm"));
  EXPECT_FALSE(Navigate(L"tavcmd://NextStep?x=1"));  // swallowed
  EXPECT_TRUE(window_.calls.empty());
  EXPECT_EQ(Log().find("OnTAVCommand"), std::string::npos);
  EXPECT_FALSE(Navigate(L"tavcmd://Continue"));
  EXPECT_EQ(window_.calls, Calls{"EndDialog 1"});
  EXPECT_EQ(page_.GetLastResult(), 0);
  EXPECT_NE(Log().find("CTAVPage::OnTAVCommand started: "), std::string::npos);
  EXPECT_NE(Log().find("Continue"), std::string::npos);
  EXPECT_NE(Log().find("CTAVPage::OnTAVCommand end "), std::string::npos);
}

// The "condition" gate against the last result the previous command left.
TEST_F(PageTest, ConditionGate) {
  struct Case {
    const char* name;
    const wchar_t* before;  // a command run first, or null: the page's first command
    const wchar_t* condition;
    bool runs;
    const char* log;
  };
  // Traced: with no earlier command the last result is -1, so "yes" fails (logged with :-1) and
  // "no" passes. A StoreParam leaves 0, so TRUE passes and false fails; the words compare ignoring
  // case. An offline Connect leaves 21, so yes fails and no passes. Any other word does not block.
  const Case kCases[] = {
      {"first command, yes", nullptr, L"yes", false,
       "OnTAVCommand - Condition not met, not executing the command:-1"},
      {"first command, no", nullptr, L"no", true, nullptr},
      {"after success, TRUE", L"tavcmd://StoreParam?a=1", L"TRUE", true, nullptr},
      {"after success, false", L"tavcmd://StoreParam?a=1", L"false", false,
       "OnTAVCommand - Condition not met, not executing the command."},
      {"after failure, yes", L"tavcmd://Connect?showerror=no", L"yes", false,
       "OnTAVCommand - Condition not met, not executing the command:21"},
      {"after failure, no", L"tavcmd://Connect?showerror=no", L"no", true, nullptr},
      {"neither word", L"tavcmd://Connect?showerror=no", L"maybe", true, nullptr},
  };
  // Offline services make every Connect row fail, which gives the nonzero last result that the
  // after-failure rows depend on.
  services_.connected = false;
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // A new page for each row starts with no last result, so an earlier row cannot change which
    // way the gate goes.
    CTAVPage page(window_, services_, &resources_);
    if (row.before) page.OnBeforeNavigate(row.before);
    page.OnBeforeNavigate(WStringEx(L"tavcmd://StoreParam?probe=1&condition=") + row.condition);
    // The probe key is stored only when the gate let StoreParam run, so its count shows whether
    // the command executed.
    EXPECT_EQ(page.GetStoredParameters().count(L"probe"), row.runs ? 1u : 0u);
    if (row.log) {
      EXPECT_NE(Log().find(row.log), std::string::npos);
    }
  }
}

// The host callback sees each command before the built-in handler does. When takes is true the
// page stops there and sets a last result of 0; when it is false, the built-in Continue still ends
// the dialog. The quoted value reaches the callback as written, quotes included.
TEST_F(PageTest, HostCallbackFirst) {
  FakeCallback callback;
  page_.SetHostCommandCallback(&callback);
  callback.takes = true;
  Navigate(L"tavcmd://Continue?x='a b'");
  EXPECT_EQ(callback.calls, Calls{"Continue x='a b' [] 42"});
  EXPECT_TRUE(window_.calls.empty());  // the built-in handler did not run
  EXPECT_EQ(page_.GetLastResult(), 0);

  callback.takes = false;
  Navigate(L"tavcmd://Continue");
  EXPECT_EQ(window_.calls, Calls{"EndDialog 1"});
  // Both navigations reached the callback, whether or not it took them.
  EXPECT_EQ(callback.calls.size(), 2u);
}

// Cancel asks through a message box unless confirm=no. An answer of No closes nothing and leaves
// the last result at -1. Yes ends the dialog with 2 and sets kResultCancelled.
TEST_F(PageTest, CancelAndCloseBox) {
  window_.message_box_answer = kIdNo;
  Navigate(L"tavcmd://Cancel");
  EXPECT_EQ(window_.calls, Calls{"MessageBox 'S58' 'Title' 292"});  // yes/no, question, No default
  EXPECT_EQ(page_.GetLastResult(), -1);

  window_.calls.clear();
  window_.message_box_answer = kIdYes;
  Navigate(L"tavcmd://Cancel");
  EXPECT_EQ(window_.calls, (Calls{"MessageBox 'S58' 'Title' 292", "EndDialog 2"}));
  EXPECT_EQ(page_.GetLastResult(), kResultCancelled);

  window_.calls.clear();
  Navigate(L"tavcmd://Cancel?confirm=no");
  EXPECT_EQ(window_.calls, Calls{"EndDialog 2"});

  // The close box is tavcmd://cancel when the page has no cancel button...
  window_.calls.clear();
  page_.OnCloseBox();
  const Calls by_close_box = window_.calls;
  window_.calls.clear();
  Navigate(L"tavcmd://cancel");
  EXPECT_EQ(by_close_box, (Calls{"Click tavbtncancel", "MessageBox 'S58' 'Title' 292", "EndDialog 2"}));
  // The lower-case command name gives the same box and EndDialog, so names compare ignoring case;
  // the answer is still kIdYes from above.
  EXPECT_EQ(Calls(by_close_box.begin() + 1, by_close_box.end()), window_.calls);

  // ...and a click on the button when it has one.
  window_.calls.clear();
  // When a button exists, only the click is recorded, and the rest is left to the page's own
  // button.
  window_.has_cancel_button = true;
  page_.OnCloseBox();
  EXPECT_EQ(window_.calls, Calls{"Click tavbtncancel"});
}

// Tokens in the quoted url are replaced before both the connection check and the browser window,
// and width and height give the window size. After the window returns 0, the setresult function
// receives that 0 and the page issues Next to itself. The callback sees that Next as its second
// call.
TEST_F(PageTest, BrowseOpensAModalWindow) {
  services_.tokens[L"<License>"] = L"LIC";
  FakeCallback callback;  // sees the Next the page issues to itself
  page_.SetHostCommandCallback(&callback);
  window_.browser_result = 0;
  Navigate(L"tavcmd://Browse?url='http://h/p?l=<License>&x=1'&width=400&height=300&setresult=done");
  EXPECT_EQ(services_.calls, Calls{"IsConnected http://h/p?l=LIC&x=1"});
  EXPECT_EQ(window_.calls, (Calls{"Browser http://h/p?l=LIC&x=1 400x300", "Script done(0)"}));
  ASSERT_EQ(callback.calls.size(), 2u);
  EXPECT_EQ(callback.calls[1], "Next  [] 42");

  // suppressnext: the result 0 stays the page's last result.
  callback.calls.clear();
  // With suppressnext=yes, only the Browse itself reaches the callback, and the 0 from the window
  // becomes the last result.
  Navigate(L"tavcmd://Browse?url=http://h/&setresult=done&suppressnext=yes");
  EXPECT_EQ(callback.calls.size(), 1u);
  EXPECT_EQ(page_.GetLastResult(), 0);
  // A result other than 0 issues nothing.
  window_.browser_result = 3;
  // A result of 3 still reaches the setresult function but issues no Next, so the callback count
  // grows only by the Browse itself.
  Navigate(L"tavcmd://Browse?url=http://h/&setresult=done");
  EXPECT_EQ(callback.calls.size(), 2u);
  EXPECT_EQ(window_.calls.back(), "Script done(3)");
}

// What follows the browser window: "setresult" only adds the call of its function;
// a result of 0 becomes the last result and issues "Next" unless "suppressnext" is yes.
TEST_F(PageTest, BrowseAfterTheWindowCloses) {
  struct Case {
    const wchar_t* parameters;
    int browser_result;
    const char* script_call;  // null: none
    bool next;
    int last_result;  // when no "Next" followed, which sets its own
  };
  // suppressnext takes yes or true as set, and no acts as if the parameter were absent. A result
  // of 3 never brings a Next and leaves the last result at -1.
  const Case cases[] = {
      {L"", 0, nullptr, true, 0},
      {L"&suppressnext=yes", 0, nullptr, false, 0},
      {L"&setresult=done", 0, "Script done(0)", true, 0},
      {L"&setresult=done&suppressnext=true", 0, "Script done(0)", false, 0},
      {L"&setresult=done&suppressnext=no", 0, "Script done(0)", true, 0},
      {L"", 3, nullptr, false, -1},
      {L"&setresult=done", 3, "Script done(3)", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WStringEx(c.parameters).ToUtf8() + " result " + std::to_string(c.browser_result));
    FakeCallback callback;  // sees the Next the page issues to itself
    // A fresh page and a fresh callback for each case keep the callback count at one call for the
    // Browse plus one for any Next.
    CTAVPage page(window_, services_, &resources_);
    page.SetHostCommandCallback(&callback);
    window_.calls.clear();
    window_.browser_result = c.browser_result;
    page.OnBeforeNavigate((WStringEx(L"tavcmd://Browse?url=http://h/") + c.parameters).c_str());
    EXPECT_EQ(window_.Calls("Script"), c.script_call ? Calls{c.script_call} : Calls{});
    // One callback call is the Browse itself; a second call, when present, is the Next the page
    // issued.
    ASSERT_EQ(callback.calls.size(), c.next ? 2u : 1u);
    if (c.next) {
      EXPECT_EQ(callback.calls[1].rfind("Next ", 0), 0u) << callback.calls[1];
    } else {
      EXPECT_EQ(page.GetLastResult(), c.last_result);
    }
  }
}

// Without a connection, Browse shows the S12 box with style 0 and opens nothing. Without a url it
// does nothing at all, not even the box.
TEST_F(PageTest, BrowseWithoutConnection) {
  services_.connected = false;
  Navigate(L"tavcmd://Browse?url=http://h/");
  EXPECT_EQ(window_.calls, Calls{"MessageBox 'S12' 'Title' 0"});
  window_.calls.clear();
  Navigate(L"tavcmd://Browse");
  EXPECT_TRUE(window_.calls.empty());
}

// Pages are server content: they open browsers only on web pages and on the
// product's own files. "ROOT" in a URL stands for the test's folder, where the
// trusted folders hold the pages named.
TEST_F(PageTest, BrowseAndFullBrowseOpenOnlyPagesTheyMay) {
  // A url opens only if it is http or https in either case, or a file URL naming a page inside one
  // of trusted_folders. The .. row and the %2F row both resolve outside those folders and must be
  // refused. Commands are built directly, so the url is not split on its own ? and &.
  const std::wstring root = root_.wstr();
  WriteFileBytes(root_.path() / "cache/Messages/m/page.htm", "page");
  WriteFileBytes(root_.path() / "ui/a.htm", "a");
  services_.trusted_folders = {root + L"/cache/Messages", root + L"/ui"};
  struct Case {
    const wchar_t* url;
    bool opens;
  };
  const Case kCases[] = {
      {L"http://h/p", true},
      {L"HTTPS://h/p", true},
      {L"file://ROOT/cache/Messages/m/page.htm", true},
      {L"file://ROOT/ui/a.htm?x=1", true},
      {L"file:///etc/passwd", false},
      {L"file://ROOT/cache/Messages/../../etc/passwd", false},
      {L"file://ROOT/cache/Messages%2F..%2F..%2Fetc/passwd", false},
      {L"/bin/sh -c reboot", false},
      {L"javascript:alert(1)", false},
      {L"ftp://h/x", false},
  };
  for (const Case& row : kCases) {
    WStringEx url = row.url;
    if (url.StartsWith(L"file://ROOT")) url = L"file://" + root + url.substr(11);
    SCOPED_TRACE(url.ToUtf8());
    window_.calls.clear();
    services_.calls.clear();
    TAVCommand browse = ParseTAVCommand(L"tavcmd://Browse", L"");
    browse.parameters[L"url"] = url;
    page_.OnTAVCommand(browse);
    // Browse either opens a browser window or records no Browser call at all.
    EXPECT_EQ(window_.Calls("Browser").size(), row.opens ? 1u : 0u);
    TAVCommand full = ParseTAVCommand(L"tavcmd://FullBrowse", L"");
    full.parameters[L"url"] = url;
    page_.OnTAVCommand(full);
    // FullBrowse hands an allowed url to the shell unchanged, query included. A refused url leaves
    // services_.calls empty, which means neither command reached the services.
    EXPECT_EQ(services_.calls.empty() ? "" : services_.calls.back(),
              row.opens ? "ShellOpen " + url.ToUtf8() : std::string());
  }
  EXPECT_NE(Log().find("OnTAVCommand - Refused to open /bin/sh -c reboot"), std::string::npos);
}

// The desktop opens a file by its path and follows every link on the way: a link
// planted in the cache must not take it out of the trusted folders.
TEST_F(PageTest, FullBrowseFollowsNoLinkInTheTrustedFolders) {
  // Links inside the cache that point outside it, whether to a file or to a folder, are refused.
  // So are a folder and a missing file. A query and fragment after a real file do not stop it
  // opening. Refused rows leave a last result of -1, opened rows 0.
  const std::filesystem::path cache = root_.path() / "cache";
  WriteFileBytes(cache / "m/page.htm", "page");
  WriteFileBytes(root_.path() / "outside/secret.htm", "secret");
  std::filesystem::create_symlink(root_.path() / "outside/secret.htm", cache / "m/link.htm");
  std::filesystem::create_symlink(root_.path() / "outside", cache / "linked");
  services_.trusted_folders = {cache.wstring()};
  const struct {
    const char* inside;
    bool opens;
  } kCases[] = {
      {"m/page.htm", true},
      {"m/page.htm?x=1#top", true},
      {"m/link.htm", false},
      {"linked/secret.htm", false},
      {"m", false},
      {"m/missing.htm", false},
  };
  for (const auto& row : kCases) {
    // The url is built from the native path, and the unsplit parameter keeps its ?x=1#top.
    const WStringEx url = WStringEx::FromUtf8("file://" + (cache / row.inside).string());
    SCOPED_TRACE(url.ToUtf8());
    services_.calls.clear();
    TAVCommand full = ParseTAVCommand(L"tavcmd://FullBrowse", L"");
    full.parameters[L"url"] = url;
    page_.OnTAVCommand(full);
    EXPECT_EQ(services_.calls, row.opens ? Calls{"ShellOpen " + url.ToUtf8()} : Calls{});
    EXPECT_EQ(page_.GetLastResult(), row.opens ? 0 : -1);
  }
  EXPECT_NE(Log().find("OnTAVCommand - Refused to open file://" + (cache / "m/link.htm").string()),
            std::string::npos);
}

// Tokens inside the url are replaced before the shell open, and the open leaves a last result of
// 0.
TEST_F(PageTest, FullBrowseReplacesTokens) {
  services_.tokens[L"<LangCode>"] = L"de";
  Navigate(L"tavcmd://FullBrowse?url=http://h/<LangCode>/");
  EXPECT_EQ(services_.calls, Calls{"ShellOpen http://h/de/"});
  EXPECT_EQ(page_.GetLastResult(), 0);
}

// Connect tests the S88 resource string, not a url from the command. A failure sets
// kResultConnectionFailed and shows the S12 box unless showerror=no.
TEST_F(PageTest, ConnectTestsTheResourceUrl) {
  Navigate(L"tavcmd://Connect");
  EXPECT_EQ(services_.calls, Calls{"IsConnected S88"});
  EXPECT_EQ(page_.GetLastResult(), 0);
  EXPECT_NE(Log().find("In OnTAVCommand (TAV_COMMAND_CONNECT) - Trying to connect"), std::string::npos);

  services_.connected = false;
  Navigate(L"tavcmd://Connect");
  EXPECT_EQ(page_.GetLastResult(), kResultConnectionFailed);
  EXPECT_EQ(window_.calls, Calls{"MessageBox 'S12' 'Title' 0"});
  Navigate(L"tavcmd://Connect?showerror=no");
  EXPECT_EQ(window_.calls.size(), 1u);
  // A plain page does not touch the online state.
  EXPECT_EQ(services_.calls.back(), "IsConnected S88");
}

// StoreParam lower-cases keys and keeps values as given. SetCookie sends one ServerData per
// parameter, empty values included, sorted by name rather than in query order, so old comes before
// session. Without a core it sends nothing and the last result is -1.
TEST_F(PageTest, StoreParamAndSetCookie) {
  Navigate(L"tavcmd://StoreParam?A=1&b=two");
  EXPECT_EQ(page_.GetStoredParameters(), (std::map<WStringEx, WStringEx>{{L"a", L"1"}, {L"b", L"two"}}));
  Navigate(L"tavcmd://SetCookie?session=xyz&old=");
  EXPECT_EQ(services_.calls, (Calls{"ServerData old=", "ServerData session=xyz"}));

  services_.calls.clear();
  services_.has_core = false;
  Navigate(L"tavcmd://SetCookie?session=xyz");
  EXPECT_TRUE(services_.calls.empty());
  EXPECT_EQ(page_.GetLastResult(), -1);
}

TEST_F(PageTest, SetSchedule) {
  struct Case {
    const wchar_t* url;
    std::optional<PageScheduleRecord> record;
  };
  // Traced from the rows: the second field is numdays, and the fourth is num_times or -1. The
  // third is 0 when num_times is given and 1 otherwise. The first is 2 for numdays=-1 and 1 for
  // positive days. Without numdays nothing is written.
  const Case kCases[] = {
      {L"tavcmd://SetSchedule?numdays=-1", PageScheduleRecord{2, -1, 1, -1}},
      {L"tavcmd://SetSchedule?numdays=3&num_times=2", PageScheduleRecord{1, 3, 0, 2}},
      {L"tavcmd://SetSchedule?numdays=7", PageScheduleRecord{1, 7, 1, -1}},
      {L"tavcmd://SetSchedule?num_times=2", std::nullopt},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(WStringEx(row.url).ToUtf8());
    FakeScheduleWriter writer;
    CTAVPage page(window_, services_, &resources_);
    // The event name given here is the one the writer receives with the record.
    page.SetScheduleWriter(&writer, L"ThankYou");
    page.OnBeforeNavigate(row.url);
    if (!row.record) {
      EXPECT_TRUE(writer.records.empty());
      EXPECT_EQ(page.GetLastResult(), -1);
      continue;
    }
    ASSERT_EQ(writer.records.size(), 1u);
    EXPECT_EQ(writer.records[0], *row.record);
    EXPECT_EQ(writer.events[0], L"ThankYou");
    EXPECT_EQ(page.GetLastResult(), 0);
  }
  // Without a page schedule event or a product context nothing is written.
  FakeScheduleWriter writer;
  // An empty event name writes nothing, and neither does a product without a core. Both
  // navigations share one writer, so a single empty check covers both.
  page_.SetScheduleWriter(&writer, L"");
  Navigate(L"tavcmd://SetSchedule?numdays=1");
  services_.has_core = false;
  page_.SetScheduleWriter(&writer, L"E");
  Navigate(L"tavcmd://SetSchedule?numdays=1");
  EXPECT_TRUE(writer.records.empty());
}

// The replaced string reaches the callback function as a quoted argument. If either string or
// callback is missing, nothing is called and the last result is -1.
TEST_F(PageTest, ReplaceToken) {
  services_.tokens[L"<License>"] = L"LIC";
  Navigate(L"tavcmd://replacetoken?string=id:<License>&callback=got");
  EXPECT_EQ(window_.calls, Calls{"Script got('id:LIC')"});
  window_.calls.clear();
  Navigate(L"tavcmd://replacetoken?string=x");
  Navigate(L"tavcmd://replacetoken?callback=got");
  EXPECT_TRUE(window_.calls.empty());
  EXPECT_EQ(page_.GetLastResult(), -1);
}

// A replacement that would not fit leaves the string untouched. An input of 1500 characters is cut
// to its first 1023.
TEST_F(PageTest, TokenResultsStayWithinTheBuffer) {
  services_.tokens[L"<Big>"] = WStringEx(2000, L'x');
  Navigate(L"tavcmd://replacetoken?string=a<Big>&callback=got");
  EXPECT_EQ(window_.calls, Calls{"Script got('a<Big>')"});  // did not fit: left as it was
  window_.calls.clear();
  TAVCommand command = ParseTAVCommand(L"tavcmd://replacetoken?callback=got", L"");
  command.parameters[L"string"] = WStringEx(1500, L'y');
  page_.OnTAVCommand(command);
  EXPECT_EQ(window_.calls, Calls{"Script got('" + std::string(1023, 'y') + "')"});
}

class DlxTest : public PageTest {
 protected:
  // Limits trusted_folders to the cache folder under the test root and connects the recording
  // starter to the page before each test.
  void SetUp() override {
    cache_ = root_.path() / "cache";
    services_.trusted_folders = {cache_.wstring()};
    page_.SetDownloadStarter(&starter_);
  }
  // Reads the download log that DLX writes in the tmp folder under the test root.
  std::string DlxLog() const { return testing::ReadFileBytes(root_.path() / "tmp" / "DLXLog.txt"); }
  std::filesystem::path cache_;
  FakeDownloadStarter starter_;
};

// DLX reads the page now shown in the window, decodes %20 to find the file on disk, and passes the
// dlx_params block to the starter exactly as written. The same line goes to the level-two log and
// to DLXLog.txt. A second DLX appends to that file.
TEST_F(DlxTest, StartsTheJobOfThePage) {
  const std::string block = "<dlx_params base_regkey=\"x\"><jobs/></dlx_params>";
  testing::WriteFileBytes(cache_ / "m1" / "detail page.htm", "<html>" + block + "</html>");
  const std::wstring page = L"file://" + (cache_ / "m1" / "detail%20page.htm").wstring();
  window_.document_url = page;
  Navigate(L"tavcmd://DLX?go=1");
  ASSERT_EQ(starter_.started, WStringList{WStringEx::FromUtf8(block)});
  EXPECT_EQ(page_.GetLastResult(), 0);
  const std::string line = "Calling Process DLX Command -URL: " + WStringEx(page).ToUtf8() + " - Params: go=1";
  EXPECT_NE(Log().find(line), std::string::npos);
  EXPECT_EQ(DlxLog(), line + "\n");
  Navigate(L"tavcmd://DLX?go=2");
  EXPECT_EQ(DlxLog().find(line + "\n"), 0u);  // appended, never truncated
  EXPECT_EQ(starter_.started.size(), 2u);
}

// The download manager writes the same log and holds it while it does: the page's
// line waits for it instead of being lost.
TEST_F(DlxTest, WaitsForTheLogWhileAnotherWriterHoldsIt) {
  const std::string block = "<dlx_params base_regkey=\"x\"><jobs/></dlx_params>";
  testing::WriteFileBytes(cache_ / "m1" / "page.htm", "<html>" + block + "</html>");
  window_.document_url = L"file://" + (cache_ / "m1" / "page.htm").wstring();
  // While this handle holds DLXLog.txt exclusively, the page's write has to wait. The thread below
  // closes the handle once the page has logged the line, or after ten seconds.
  platform::ExclusiveFile held;
  ASSERT_TRUE(held.Open(platform::TempFolder() + L"/DLXLog.txt",
                        platform::ExclusiveFile::Mode::kAppendAlways)
                  .ok());
  const std::string line = "Calling Process DLX Command -URL: ";
  // Let go once the page has written the same line to its own log, that is while
  // it is about to write (or already trying to write) the download log.
  std::thread releaser([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every millisecond. The deadline keeps the test from hanging if the line never appears.
    while (Log().find(line) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    held.Close();
  });
  Navigate(L"tavcmd://DLX?go=1");
  // Joining before reading the log makes sure the handle is already closed.
  releaser.join();
  // The line sits at the start of the file, so the write that waited was not dropped.
  EXPECT_EQ(DlxLog().find(line), 0u);
}

// Each refused page starts nothing and writes its reason to both logs. The rows cover a page
// outside the folders, a path climbing out through .., a non-file URL, a missing file, a
// dlx_params that is never closed, and a link in the cache pointing out.
TEST_F(DlxTest, RefusesFilesOutsideTheTrustedFolders) {
  struct Case {
    const char* name;
    std::wstring page_url;
    const char* reason;
  };
  testing::WriteFileBytes(root_.path() / "outside.htm", "<dlx_params/></dlx_params>");
  const Case kCases[] = {
      {"outside", L"file://" + (root_.path() / "outside.htm").wstring(),
       "not a page of the message cache or the UI folder Cause is 5 OsError is 0 "},
      {"climbing out", L"file://" + (cache_ / ".." / "outside.htm").wstring(),
       "not a page of the message cache or the UI folder"},
      {"not a file", L"http://h/page.htm", "not a page of the message cache"},
      {"missing", L"file://" + (cache_ / "missing.htm").wstring(), "Cause is 2"},
      {"no description", L"file://" + (cache_ / "plain.htm").wstring(),
       "ProcessDLXCommand - No dlx_params in details file at: "},
      {"a link out", L"file://" + (cache_ / "link.htm").wstring(),
       "link.htm is a symbolic link, which is not followed"},
  };
  // The table holds only paths, so the cache files and the link can be created after it, as long
  // as this happens before the loop.
  testing::WriteFileBytes(cache_ / "plain.htm", "<html><dlx_params>unclosed</html>");
  std::filesystem::create_symlink(root_.path() / "outside.htm", cache_ / "link.htm");
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    window_.document_url = row.page_url;
    Navigate(L"tavcmd://DLX");
    EXPECT_TRUE(starter_.started.empty());
    EXPECT_NE(Log().find(row.reason), std::string::npos);
    EXPECT_NE(DlxLog().find(row.reason), std::string::npos);
  }
}

}  // namespace
}  // namespace MRTTAV
