// The built tavserver program: its command line, the address it prints, a whole
// retrieval of the example catalog by the framework's own transport, and a clean
// stop on SIGINT and SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "tav/platform/text.h"
#include "framework/transport/web_service_wrapper.h"
#include "tests/support/temp_root.h"
#include "tests/tavserver/request_documents.h"
#include "tests/support/server_process.h"
#include "tests/tavserver/tavserver_fixture.h"

namespace MRTTAV::testing {
namespace {

using platform::Utf8ToWide;

// The checkout's example catalog; the tests only read it or copy it.
const std::filesystem::path kExampleCatalog = std::filesystem::path(TAV_SOURCE_DIR) /
                                              "examples/catalog";

// Each test gets its own temporary root. The program's standard error goes to stderr.txt there,
// and ErrorText reads it back.
class TavserverProgramTest : public TempRootTest {
 protected:
  std::filesystem::path ErrorFile() const { return root_.path() / "stderr.txt"; }
  std::string ErrorText() const { return ReadFileBytes(ErrorFile()); }

  // Posts `body` with the framework's transport; the answer parsed.
  platform::xml::Document Retrieve(const std::string& base, const std::string& body) {
    // Every call writes its answer to the same response.xml, so only the latest answer is on disk.
    std::filesystem::path response = root_.path() / "response.xml";
    EXPECT_TRUE(CTAVWebServiceWrapper::PostRequest(
        Utf8ToWide(base + "/servlet/MessageCenterServer"), L"content-type: text/xml",
        Utf8ToWide(body), response.wstring()));
    return ParseXml(ReadFileBytes(response));
  }
};

// Each row must end with exit code 1, print nothing on standard output, and print the usage.
// "--record=" shows that an empty value after '=' counts as a missing one; 65536 is one past the
// largest port; an IPv6 address without brackets is refused.
TEST_F(TavserverProgramTest, AWrongCommandLineGetsTheUsageAndExitCode1) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string error;
  } kCases[] = {
      {"an unknown option", {"--port", "80"}, "tavserver: unknown argument \"--port\""},
      {"a missing value", {"--catalog"}, "tavserver: --catalog needs a value"},
      {"an empty value", {"--record="}, "tavserver: --record needs a value"},
      {"no port", {"--listen", "127.0.0.1"}, "tavserver: --listen needs ADDR:PORT"},
      {"a port out of range", {"--listen", "127.0.0.1:65536"}, "tavserver: --listen needs"},
      {"a port that is no number", {"--listen=127.0.0.1:http"}, "tavserver: --listen needs"},
      {"IPv6 without brackets", {"--listen", "::1:80"}, "tavserver: --listen needs"},
      {"an option twice", {"--listen", "127.0.0.1:0", "--listen", "127.0.0.1:0"},
       "tavserver: --listen is given twice"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    ServerProcess program;
    int exit_code = 0;
    std::string out;
    ASSERT_TRUE(program.Run(row.args, ErrorFile(), &exit_code, &out));
    EXPECT_EQ(exit_code, 1);
    EXPECT_EQ(out, "");
    // rfind with position 0 matches only at the start, so the error must be the first thing
    // written; the usage line may come anywhere.
    EXPECT_EQ(ErrorText().rfind(row.error, 0), 0u) << ErrorText();
    EXPECT_NE(ErrorText().find("usage: tavserver [--listen ADDR:PORT] [--catalog DIR] [--record DIR]"),
              std::string::npos);
  }
}

// Every help spelling prints the usage on standard output, and --version prints the name and
// TAV_VERSION. Standard error must still be empty after all rows.
TEST_F(TavserverProgramTest, HelpAndVersionAnswerOnStandardOutput) {
  const struct {
    const char* option;
    std::string out_start;
  } kCases[] = {
      {"--help", "usage: tavserver"},
      {"-h", "usage: tavserver"},
      {"/?", "usage: tavserver"},
      {"--version", "tavserver " TAV_VERSION "\n"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.option);
    ServerProcess program;
    int exit_code = -1;
    std::string out;
    ASSERT_TRUE(program.Run({row.option}, ErrorFile(), &exit_code, &out));
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(out.rfind(row.out_start, 0), 0u) << out;
  }
  EXPECT_EQ(ErrorText(), "");
}

// A server without messages to give works, but says so on start: a forgotten
// --catalog otherwise shows only as empty message caches.
TEST_F(TavserverProgramTest, AnEmptyCatalogIsToldOnStart) {
  // Each start is stopped at once, and the whole of standard error is compared. Without --catalog
  // there are two notices, about messages and about tracking; an empty folder gives one notice
  // that names it.
  const std::filesystem::path empty = root_.path() / "empty-catalog";
  std::filesystem::create_directories(empty);
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string notice;
  } kCases[] = {
      {"no --catalog", {}, "tavserver: no --catalog given, so every request is answered without messages; serve the example with --catalog examples/catalog\ntavserver: tracking is kept nowhere without --catalog or --database, so clients are told to keep their counts\n"},
      {"a catalog without products", {"--catalog", empty.string()}, "tavserver: the catalog " + empty.string() + " holds no product folder (<license>_<source>/<language>/messages.xml), so every request is answered without messages\n"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = row.args;
    // Port 0 lets the system pick a free port, so rows and parallel tests never collide.
    args.insert(args.end(), {"--listen", "127.0.0.1:0"});
    ServerProcess server;
    ASSERT_TRUE(server.Start(args, ErrorFile())) << ErrorText();
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(ErrorText(), row.notice);
  }
}

// `first` holds a port so that its address is busy for the last row. a-file is a plain file, so no
// folder can be made below it. Each row's whole standard error is compared.
TEST_F(TavserverProgramTest, UnusableFoldersAndAddressesEndWithExitCode1) {
  ServerProcess first;
  ASSERT_TRUE(first.Start({"--listen", "127.0.0.1:0"}, root_.path() / "first.txt"));
  std::string busy = "127.0.0.1:" + std::to_string(first.port());
  WriteFileBytes(root_.path() / "a-file", "x");
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string error;
  } kCases[] = {
      {"a catalog that is not there", {"--catalog", (root_.path() / "none").string()},
       "tavserver: the catalog folder " + (root_.path() / "none").string() + " does not exist\n"},
      {"a record folder that cannot be made",
       {"--listen", "127.0.0.1:0", "--record", (root_.path() / "a-file/sub").string()},
       "tavserver: cannot create the record folder " + (root_.path() / "a-file/sub").string() +
           "\n"},
      {"an address in use", {"--listen", busy},
       "tavserver: cannot listen on " + busy + ": Address already in use\n"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    ServerProcess program;
    int exit_code = 0;
    std::string out;
    ASSERT_TRUE(program.Run(row.args, ErrorFile(), &exit_code, &out));
    EXPECT_EQ(exit_code, 1);
    EXPECT_EQ(ErrorText(), row.error);
  }
  EXPECT_EQ(first.Stop(), 0);
}

TEST_F(TavserverProgramTest, TheExampleCatalogIsRetrievedThroughTheProgram) {
  ServerProcess server;
  std::filesystem::path record = root_.path() / "record";
  // The example is the checkout's own: its tracking goes below TAV_ROOT instead.
  ASSERT_TRUE(server.Start({"--listen", "127.0.0.1:0", "--catalog", kExampleCatalog.string(),
                            "--record", record.string(), "--database",
                            (root_.path() / "tracking.db").string()},
                           ErrorFile()))
      << ErrorText();
  // The printed base URL is the loopback address with the port that was actually bound, not 0.
  EXPECT_TRUE(std::regex_match(server.base_url(), std::regex("http://127\\.0\\.0\\.1:[0-9]+")))
      << server.base_url();
  EXPECT_EQ(ErrorText(), "");  // the example has nothing to complain about

  // The messages answer lists the example's ids in catalog order and sets the visitor cookie, and
  // the policy answer is ok.
  platform::xml::Document answer = Retrieve(server.base_url(), FullRequest());
  const std::string messages = "/multipart/response[@type='messages']";
  EXPECT_EQ(Text(answer, messages + "/@status"), "ok");
  EXPECT_EQ(Text(answer, messages + "/messagelist/@ids"), "welcome,tips,newsletter");
  EXPECT_EQ(Text(answer, "/multipart/servercookies/cookie/@key"), "visitor");
  EXPECT_EQ(Text(answer, "/multipart/response[@type='message_policy']/@status"), "ok");
  // Every listed download comes from the program, and arrives as the catalog has it.
  std::vector<std::string> locals = Texts(answer, messages + "//download/@localpath");
  std::vector<std::string> urls = Texts(answer, messages + "//download/@url");
  // Two of the messages, four of the example wizard's assets.
  ASSERT_EQ(urls.size(), 6u);
  for (size_t i = 0; i < urls.size(); ++i) {
    SCOPED_TRACE(urls[i]);
    std::filesystem::path local = root_.path() / "cache" / locals[i];
    std::filesystem::create_directories(local.parent_path());
    ASSERT_TRUE(CTAVWebServiceWrapper::DownloadFile(Utf8ToWide(urls[i]), local.wstring(), false));
    std::string path = urls[i].substr(server.base_url().size());
    EXPECT_EQ(ReadFileBytes(local), ReadFileBytes(kExampleCatalog / path.substr(1)));
  }

  // A second post, carrying a preload request and a policy request, returns only getting-started
  // among the preload messages.
  platform::xml::Document preload =
      Retrieve(server.base_url(), RequestDocument({}, PreloadRequest(3) + PolicyRequest()));
  EXPECT_EQ(Texts(preload, "/multipart/response[@type='preload_messages']/messages/message/@id"),
            (std::vector<std::string>{"getting-started"}));
  // The updater's job names its files relative to this server.
  LicenseInfo updater;
  updater.source = "3333";
  // The download_url is built from this server's base URL, not from a fixed host.
  EXPECT_NE(Text(Retrieve(server.base_url(), FullRequest(updater)),
                 messages + "/messages/message[@id='update-2-1']/contents/content")
                .find("download_url=\"" + server.base_url() + "/content/1111_3333/en/update\""),
            std::string::npos);

  // SIGTERM must end the program with exit code 0. The record is checked only after the stop.
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  // Records are numbered in arrival order with four digits, and the first post is kept byte for
  // byte.
  EXPECT_EQ(ReadFileBytes(record / "0001-post.xml"), FullRequest());
  EXPECT_TRUE(std::filesystem::exists(record / "0001-message_tracking.xml"));
  // The preload request, after the first post and its six downloads.
  EXPECT_TRUE(std::filesystem::exists(record / "0008-post.xml"));
}

// Runs once per stop signal, each time with a fresh server and a client that keeps its connection
// alive.
TEST_F(TavserverProgramTest, StopSignalsEndItCleanlyWithConnectionsOpen) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--listen", "127.0.0.1:0"}, ErrorFile()));
    // A client that keeps its connection open must not hold the stop up.
    httplib::Client client(server.base_url());
    client.set_keep_alive(true);
    httplib::Result result = client.Get("/");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server.Stop(signal), 0);
    // Only the Stop call is timed: an open keep-alive connection must not hold it for two seconds
    // or more.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
}

// The standard catalog plus a product whose messages.xml is never closed. Standard error must
// begin with a catalog line naming that file, and the other products are still served.
TEST_F(TavserverProgramTest, CatalogProblemsAreReportedAndTheRestIsServed) {
  std::filesystem::path catalog = root_.path() / "catalog";
  WriteStandardCatalog(catalog);
  WriteFileBytes(catalog / "3333_4444/en/messages.xml", "<messages>");
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--listen", "127.0.0.1:0", "--catalog", catalog.string()},
                           ErrorFile()));
  EXPECT_EQ(ErrorText().rfind("tavserver: catalog: 3333_4444/en/messages.xml: ", 0), 0u)
      << ErrorText();
  platform::xml::Document answer = Retrieve(server.base_url(), FullRequest());
  EXPECT_EQ(Text(answer, "/multipart/response[@type='messages']/messagelist/@ids"), "m1,u1,m2");
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace MRTTAV::testing

namespace MRTTAV::testing {
namespace {

// SIGHUP reads the catalog again, also a change its file times do not show, while
// clients keep posting: none of their requests fails.
TEST_F(TavserverProgramTest, SighupReloadsTheCatalogWithoutDroppingARequest) {
  const std::filesystem::path catalog = root_.path() / "catalog";
  const std::filesystem::path messages = catalog / "1111_2222/en/messages.xml";
  WriteFileBytes(messages, "<messages><message id=\"aa\" modified-timestamp=\"1\"/></messages>");
  // The time is set an hour back so that the rewrite below can restore it exactly.
  const auto stamp = std::filesystem::last_write_time(messages) - std::chrono::hours(1);
  std::filesystem::last_write_time(messages, stamp);
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--listen", "127.0.0.1:0", "--catalog", catalog.string()}, ErrorFile()))
      << ErrorText();
  const std::string body = RequestDocument({}, MessagesRequest(3));
  const std::string ids = "/multipart/response[@type='messages']/messagelist/@ids";
  EXPECT_EQ(Text(Retrieve(server.base_url(), body), ids), "aa");

  // Same size, same time: only a reload sees it.
  WriteFileBytes(messages, "<messages><message id=\"bb\" modified-timestamp=\"1\"/></messages>");
  // "aa" and "bb" have the same length, so the file's size is unchanged, and its time is restored.
  // The next retrieve must still give the old id.
  std::filesystem::last_write_time(messages, stamp);
  EXPECT_EQ(Text(Retrieve(server.base_url(), body), ids), "aa");

  std::atomic<bool> done{false};
  std::atomic<int> answered{0}, failed{0};
  // The client posts over one keep-alive connection until `done` is set, counting 200 answers as
  // answered and anything else as failed.
  std::thread client([&] {
    httplib::Client http(server.base_url());
    http.set_keep_alive(true);
    while (!done) {
      httplib::Result result = http.Post("/servlet/MessageCenterServer", body, "text/xml");
      (result && result->status == 200 ? answered : failed)++;
    }
  });
  // Waits, bounded, until `posted` holds; the client thread must still be joined
  // whatever happens, so nothing here may return early.
  const auto wait_until = [](const auto& posted) {
    // Yields until `posted()` holds or ten seconds pass, then reports the predicate's final value
    // rather than whether time ran out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!posted() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return posted();
  };
  // The client is posting before the signal, so the reload happens under its load.
  EXPECT_TRUE(wait_until([&] { return answered.load() + failed.load() > 0; }));
  EXPECT_TRUE(server.Signal(SIGHUP));
  // The reload is done once the new id is served; the client posts meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string seen;
  // Polls until the reloaded id "bb" is served or ten seconds pass; `seen` keeps the last id
  // returned.
  while (seen != "bb" && std::chrono::steady_clock::now() < deadline) {
    seen = Text(Retrieve(server.base_url(), body), ids);
  }
  // And it goes on being answered after the reload.
  const int answered_by_reload = answered.load();
  EXPECT_TRUE(wait_until([&] { return answered.load() > answered_by_reload; }));
  // The thread is stopped and joined before the counts are checked, so they no longer change.
  done = true;
  client.join();
  EXPECT_EQ(seen, "bb");
  EXPECT_GT(answered.load(), 0);
  // No post made before, during or after the reload may fail.
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(server.Stop(), 0);
  // The reload is also announced on standard error.
  EXPECT_NE(ErrorText().find("tavserver: catalog reloaded\n"), std::string::npos) << ErrorText();
}

}  // namespace
}  // namespace MRTTAV::testing
