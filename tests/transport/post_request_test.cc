// PostRequest against real servers on 127.0.0.1: what goes on the wire, the
// redirects it follows itself, how the answer reaches the response file or the log.
#include <gtest/gtest.h>

#include <string>

#include "framework/transport/web_service_wrapper.h"
#include "tests/support/raw_http_server.h"
#include "tests/support/test_http_server.h"
#include "tests/transport/transport_fixture.h"

namespace MRTTAV::testing {
namespace {

using Wrapper = CTAVWebServiceWrapper;

// Each test gets its own server_ already listening, and an empty response file at response_; every
// post made through Post writes its answer into that one file.
class PostRequestTest : public TransportTest {
 protected:
  // The response file is created empty here, so tests that expect "" after a failed post start
  // from a known content rather than from whatever an earlier post stored.
  void SetUp() override {
    TransportTest::SetUp();
    ASSERT_TRUE(server_.Start());
    response_ = WorkPath("response.xml");
    WriteFileBytes(response_, "");
  }

  // By default Post sends the body <r/> with a single content-type header line; the std::string
  // URL is widened with Wide before it reaches PostRequest.
  bool Post(const std::string& url, const std::wstring& body = L"<r/>",
            const std::wstring& headers = L"content-type: text/xml") {
    return Wrapper::PostRequest(Wide(url), headers, body, response_.wstring());
  }

  TestHttpServer server_;
  std::filesystem::path response_;
};

TEST_F(PostRequestTest, SendsTheUtf8BodyWithTheHeaderBlockAndAgent) {
  server_.SetHandler([](const httplib::Request&, httplib::Response& res) {
    res.set_content("<answer/>", "text/xml");
  });
  ASSERT_TRUE(Post(server_.Url("/servlet/MessageCenterServer?v=3"), L"<m>\u00e9\u20ac</m>"));

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/servlet/MessageCenterServer?v=3");
  // é (U+00E9) encodes as C3 A9 and € (U+20AC) as E2 82 AC, so the wide body is sent as UTF-8: 3
  // bytes for "<m>", 5 for the two characters and 4 for "</m>" make the Content-Length of 12
  // checked next.
  EXPECT_EQ(request.body, "<m>\xC3\xA9\xE2\x82\xAC</m>");
  EXPECT_EQ(request.Header("Content-Length"), "12");
  EXPECT_EQ(request.Header("Content-Type"), "text/xml");
  EXPECT_EQ(request.Header("User-Agent"), "TAV");
  // Only the caller's headers, User-Agent, Content-Length and Host are expected; no Accept or
  // Expect line may be added.
  EXPECT_EQ(request.HeaderCount("Accept"), 0u);
  EXPECT_EQ(request.HeaderCount("Expect"), 0u);
  EXPECT_EQ(ReadFileBytes(response_), "<answer/>");
}

TEST_F(PostRequestTest, HeaderBlockOnTheWire) {
  struct Case {
    const char* name;
    const wchar_t* headers;
    const wchar_t* body;
    // Each entry must appear exactly once, both in its exact spelling and in any letter case.
    std::vector<std::string> present_once;  // exact lines
    std::vector<std::string> absent;        // texts not on the wire (lower case)
  };
  // The first row mixes CRLF, a bare LF and no trailing break, and repeats X-One in another case;
  // only the first X-One is kept. The third row shows no default content type is invented, and the
  // fourth shows a header with an empty value still goes out.
  const Case kCases[] = {
      {"each header once",
       L"content-type: text/xml\r\nX-One: 1\r\nx-one: 2\nX-Two: b",
       L"<r/>",
       {"content-type: text/xml\r\n", "X-One: 1\r\n", "X-Two: b\r\n", "User-Agent: TAV\r\n",
        "Content-Length: 4\r\n"},
       {"x-one: 2", "accept:", "expect:"}},
      {"empty body",
       L"content-type: text/xml",
       L"",
       {"Content-Length: 0\r\n", "content-type: text/xml\r\n"},
       {"transfer-encoding"}},
      {"no content type given: none sent",
       L"X-A: 1",
       L"x",
       {"X-A: 1\r\n", "Content-Length: 1\r\n"},
       {"content-type", "application/x-www-form-urlencoded"}},
      {"empty value sent empty", L"X-Empty:\r\n", L"x", {"X-Empty:"}, {}},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    RawHttpServer raw;
    ASSERT_TRUE(raw.Start());
    ASSERT_TRUE(Wrapper::PostRequest(Wide(raw.Url("/x")), row.headers, row.body,
                                     response_.wstring()));
    raw.Stop();
    auto requests = raw.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // A lower-cased copy of the whole request lets the absent texts and the duplicate check match
    // whatever case the client used.
    std::string lower = requests[0];
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& line : row.present_once) {
      std::string lower_line = line;
      for (char& c : lower_line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(CountOf(requests[0], line), 1u) << line << " in\n" << requests[0];
      // The exact-spelling count alone would miss a second copy in another case, such as "x-one:
      // 1"; counting in the lower-cased copy catches it.
      EXPECT_EQ(CountOf(lower, lower_line), 1u) << line << " in\n" << requests[0];
    }
    for (const std::string& text : row.absent) {
      EXPECT_EQ(CountOf(lower, text), 0u) << text << " in\n" << requests[0];
    }
    EXPECT_TRUE(requests[0].starts_with("POST /x HTTP/1.1\r\n")) << requests[0];
  }
}

// Every redirect, including 301 and 302, is followed as a POST with the same body and header
// block. The last row's relative Location "sibling.jsp" is resolved against the folder of
// /servlet/start, which gives /servlet/sibling.jsp.
TEST_F(PostRequestTest, FollowsRedirectsWithTheSameBodyAndHeaders) {
  TestHttpServer other;
  ASSERT_TRUE(other.Start());
  other.SetHandler([](const httplib::Request&, httplib::Response& res) {
    res.set_content("from the other server", "text/plain");
  });
  struct Case {
    const char* name;
    int status;
    std::string location;
    TestHttpServer* final_server;
    std::string final_target;
  };
  const Case kCases[] = {
      {"302 to another server", 302, other.Url("/final?x=1"), &other, "/final?x=1"},
      {"301 to a path", 301, "/moved/here", &server_, "/moved/here"},
      {"307 to a path", 307, "/temporary", &server_, "/temporary"},
      {"302 to a name beside", 302, "sibling.jsp", &server_, "/servlet/sibling.jsp"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // The handler is replaced for each row and captures row by reference. Every path other than
    // /servlet/start answers with the final text, which is why the rows that redirect back to
    // server_ also expect "from the other server".
    server_.SetHandler([&row](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/servlet/start") {
        res.status = row.status;
        res.set_header("Location", row.location);
        res.set_content("moved", "text/plain");
      } else {
        res.set_content("from the other server", "text/plain");
      }
    });
    // other keeps its requests across rows, so only the growth from this point is checked.
    size_t before = row.final_server->RequestCount();
    ASSERT_TRUE(Post(server_.Url("/servlet/start"), L"<body/>", L"content-type: text/xml"));
    EXPECT_EQ(ReadFileBytes(response_), "from the other server");
    auto requests = row.final_server->Requests();
    // When the final server is server_, it saw both the first POST and the redirected one, so it
    // grows by 2; other only gets the redirected one. For example, the first row gives other 0 + 1
    // = 1 request.
    ASSERT_EQ(requests.size(), before + 1 + (row.final_server == &server_ ? 1 : 0));
    const RecordedRequest& last = requests.back();
    EXPECT_EQ(last.method, "POST");
    EXPECT_EQ(last.target, row.final_target);
    EXPECT_EQ(last.body, "<body/>");
    EXPECT_EQ(last.Header("Content-Type"), "text/xml");
    EXPECT_EQ(last.Header("User-Agent"), "TAV");
  }
}

// A 3xx without Location fails after the single request, and nothing is written to the response
// file.
TEST_F(PostRequestTest, RedirectWithoutLocationFails) {
  server_.SetHandler([](const httplib::Request&, httplib::Response& res) { res.status = 302; });
  EXPECT_FALSE(Post(server_.Url("/x")));
  EXPECT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(ReadFileBytes(response_), "");
}

// A fresh chain server is used for each hop count. With 10 hops, /0 to /9 redirect and /10
// answers, which makes 11 requests and 10 redirects followed. With 11 hops, /10 redirects again;
// that eleventh redirect is not followed, so there are still 11 requests. The failure is logged
// with the caller's first URL.
TEST_F(PostRequestTest, FollowsTenRedirectsButNotEleven) {
  for (int hops : {10, 11}) {
    SCOPED_TRACE(hops);
    TestHttpServer chain;
    ASSERT_TRUE(chain.Start());
    chain.SetHandler([hops](const httplib::Request& req, httplib::Response& res) {
      // The step is the number in the path: "/3" becomes substr(1) "3", which is step 3.
      int step = std::stoi(req.path.substr(1));
      if (step < hops) {
        res.status = 302;
        res.set_header("Location", "/" + std::to_string(step + 1));
      } else {
        res.set_content("arrived", "text/plain");
      }
    });
    std::string url = chain.Url("/0");
    bool posted = Post(url);
    if (hops == 10) {
      EXPECT_TRUE(posted);
      EXPECT_EQ(ReadFileBytes(response_), "arrived");
      EXPECT_EQ(chain.RequestCount(), 11u);
    } else {
      EXPECT_FALSE(posted);
      EXPECT_EQ(chain.RequestCount(), 11u);
      EXPECT_NE(LogText().find("Maximum (10) redirects followed URL: " + url + "\r\n"),
                std::string::npos)
          << LogText();
    }
  }
}

TEST_F(PostRequestTest, StoresALargeBodyWhateverItsFraming) {
  std::string body;
  // Multiples of 7919 joined by commas are appended until the body exceeds 3 * 1024 * 1024 + 17 =
  // 3145745 bytes.
  for (uint64_t i = 0; body.size() < 3 * 1024 * 1024 + 17; ++i) body += std::to_string(i * 7919) + ",";
  // The provider hands out at most 50000 bytes per call, starting at offset. The call that reaches
  // body.size() also calls done, which ends the chunked body.
  auto provider = [&body](size_t offset, httplib::DataSink& sink) {
    size_t piece = std::min<size_t>(50000, body.size() - offset);
    sink.write(body.data() + offset, piece);
    if (offset + piece == body.size()) sink.done();
    return true;
  };
  // A body that ends when the server closes the connection: no length, no chunks.
  RawHttpServer closing;
  closing.SetResponse("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                      "Connection: close\r\n\r\n" + body);
  ASSERT_TRUE(closing.Start());
  struct Case {
    const char* name;
    std::string url;
    bool chunked;
  };
  const Case kCases[] = {
      {"content length", server_.Url("/length"), false},
      {"chunked, no content length", server_.Url("/chunked"), true},
      {"until the connection closes, no content length", closing.Url("/close"), false},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // The first two rows differ only in framing: Content-Length from set_content, or chunks from
    // the provider. The third row is answered by closing, so this handler is never called for it.
    server_.SetHandler([&](const httplib::Request&, httplib::Response& res) {
      if (row.chunked) {
        res.set_chunked_content_provider("application/octet-stream", provider);
      } else {
        res.set_content(body, "application/octet-stream");
      }
    });
    // The file is filled beforehand, so matching size and bytes afterwards show that the old
    // content was replaced and not kept or appended to.
    WriteFileBytes(response_, "old content that must go");
    ASSERT_TRUE(Post(row.url));
    std::string stored = ReadFileBytes(response_);
    EXPECT_EQ(stored.size(), body.size());
    // The comparison sits inside EXPECT_TRUE so that a mismatch does not print two 3 MB strings.
    EXPECT_TRUE(stored == body);
  }
}

// Any status that is neither success nor a redirect fails and leaves the response file empty. At
// logging level 4 the error body appears in the log as its own line, indented by three spaces; at
// level 0 it does not. Unlike client failures, these lines never carry " URL: ".
TEST_F(PostRequestTest, AnyOtherAnswerFailsAndGoesToTheLog) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    int logging_level;
    bool body_logged;
  };
  const Case kCases[] = {
      {"500 at level 4", 500, "<html>Internal trouble 500</html>", 4, true},
      {"404 at level 4", 404, "no such servlet here", 4, true},
      {"500 at level 0", 500, "<html>quiet trouble 500</html>", 0, false},
      {"304 has no body", 304, "", 4, false},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    StartLog(row.logging_level);
    server_.SetHandler([&row](const httplib::Request&, httplib::Response& res) {
      res.status = row.status;
      if (!row.body.empty()) res.set_content(row.body, "text/html");
    });
    EXPECT_FALSE(Post(server_.Url("/servlet/X")));
    EXPECT_EQ(ReadFileBytes(response_), "");
    if (!row.body.empty()) {
      EXPECT_EQ(LogText().find("   " + row.body + "\r\n") != std::string::npos, row.body_logged)
          << LogText();
    }
    EXPECT_EQ(LogText().find(" URL: "), std::string::npos) << LogText();
  }
}

TEST_F(PostRequestTest, LogsALongErrorBodyInPiecesOf10239Bytes) {
  // The body is 10239 + 10239 + 5 = 20483 bytes, served in 3000-byte chunks. The log must show
  // lines of 10239, 10239 and 5 bytes, which shows the split follows 10239-byte pieces and not the
  // network chunks.
  const std::string body = std::string(10239, 'a') + std::string(10239, 'b') + std::string(5, 'c');
  server_.SetHandler([&body](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_chunked_content_provider("text/plain", [&body](size_t offset, httplib::DataSink& sink) {
      size_t piece = std::min<size_t>(3000, body.size() - offset);
      sink.write(body.data() + offset, piece);
      if (offset + piece == body.size()) sink.done();
      return true;
    });
  });
  EXPECT_FALSE(Post(server_.Url("/x")));
  std::string log = LogText();
  EXPECT_NE(log.find("   " + std::string(10239, 'a') + "\r\n"), std::string::npos);
  EXPECT_NE(log.find("   " + std::string(10239, 'b') + "\r\n"), std::string::npos);
  EXPECT_NE(log.find("   ccccc\r\n"), std::string::npos);
}

TEST_F(PostRequestTest, UnparsableUrlFailsSilentlyWithoutNetwork) {
  const std::string before = LogText();
  // The URLs lack a scheme, lack a host, or name an unknown scheme; each fails before any
  // connection and leaves the log unchanged.
  for (const wchar_t* url : {L"", L"/servlet/X", L"127.0.0.1/x", L"http://", L"gopherx://h/x"}) {
    SCOPED_TRACE(platform::WideToUtf8(url));
    EXPECT_FALSE(Wrapper::PostRequest(url, L"content-type: text/xml", L"<r/>", response_.wstring()));
  }
  EXPECT_EQ(LogText(), before);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(PostRequestTest, ClientFailuresAreLoggedWithTheCallersUrl) {
  // A server that is started and then stopped yields a port where nothing listens.
  TestHttpServer closed;
  ASSERT_TRUE(closed.Start());
  const std::string down_url = closed.Url("/down");
  closed.Stop();  // nothing listens on its port any more
  server_.SetHandler([&down_url](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", down_url);
  });
  struct Case {
    const char* name;
    std::string url;
  };
  // In the second row server_ redirects to down_url, yet the logged URL must be row.url, the one
  // the caller passed, and not the redirect target.
  const Case kCases[] = {
      {"server down", down_url},
      {"redirected to a server that is down", server_.Url("/redirecting")},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    StartLog(0);
    EXPECT_FALSE(Post(row.url));
    std::string log = LogText();
    EXPECT_NE(log.find("Couldn't connect to server URL: " + row.url + "\r\n"), std::string::npos)
        << log;
  }
}

// With the response file's folder missing, the post fails, nothing is logged, and no file appears.
TEST_F(PostRequestTest, ResponseFileThatCannotBeCreatedFailsSilently) {
  server_.SetHandler([](const httplib::Request&, httplib::Response& res) {
    res.set_content("answer", "text/plain");
  });
  const std::string before = LogText();
  std::filesystem::path nowhere = root_.path() / "missing-folder" / "response.xml";
  EXPECT_FALSE(Wrapper::PostRequest(Wide(server_.Url("/x")), L"content-type: text/xml", L"<r/>",
                                    nowhere.wstring()));
  EXPECT_EQ(LogText(), before);
  EXPECT_FALSE(std::filesystem::exists(nowhere));
}

TEST_F(PostRequestTest, BodyCutShortFailsAndIsLogged) {
  RawHttpServer raw;
  // The header promises 100 bytes but only 10 arrive before the close, so the post fails and a "
  // URL: " line is logged.
  raw.SetResponse("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789");
  ASSERT_TRUE(raw.Start());
  EXPECT_FALSE(Post(raw.Url("/short")));
  EXPECT_NE(LogText().find(" URL: " + raw.Url("/short") + "\r\n"), std::string::npos) << LogText();
}

TEST_F(PostRequestTest, GoesThroughTheProxyOfTheEnvironment) {
  // Both spellings of no_proxy are cleared so that nothing exempts the host; http_proxy then
  // points at server_, which acts as the proxy.
  ScopedEnv no_proxy("no_proxy", std::nullopt);
  ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
  ScopedEnv proxy("http_proxy", server_.Url(""));
  server_.SetHandler([](const httplib::Request&, httplib::Response& res) {
    res.set_content("via proxy", "text/plain");
  });
  // The .invalid top-level domain never resolves, so success shows the request went to the proxy.
  // The proxy sees the absolute URL as its target, with Host naming the origin.
  ASSERT_TRUE(Post("http://messages.example.invalid/servlet/MessageCenterServer"));
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "http://messages.example.invalid/servlet/MessageCenterServer");
  EXPECT_EQ(requests[0].Header("Host"), "messages.example.invalid");
  EXPECT_EQ(requests[0].body, "<r/>");
  EXPECT_EQ(ReadFileBytes(response_), "via proxy");
}

TEST_F(PostRequestTest, ConsecutiveExchangesReuseTheConnection) {
  ASSERT_TRUE(Post(server_.Url("/one")));
  ASSERT_TRUE(Post(server_.Url("/two")));
  ASSERT_TRUE(Wrapper::DownloadFile(Wide(server_.Url("/three")), WorkPath("three").wstring(), true));
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The same client port on all three requests shows one connection was kept open and shared, even
  // by the DownloadFile that follows two PostRequest calls.
  EXPECT_EQ(requests[1].remote_port, requests[0].remote_port);
  EXPECT_EQ(requests[2].remote_port, requests[0].remote_port);
}

TEST_F(PostRequestTest, CallWebServiceWrapsTheFragmentInASoapEnvelope) {
  // The fragment is placed inside soap:Body as given; its "a&b" is not escaped.
  const std::string envelope =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
      "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body><Find "
      "q=\"a&b\"/></soap:Body></soap:Envelope>";
  struct Case {
    const char* name;
    const wchar_t* extra;
    std::vector<std::string> headers;  // exact lines beside Host, agent and length
  };
  const Case kCases[] = {
      {"no extra headers", L"", {"SOAPAction: \"\"\r\n"}},
      {"extra headers after a line feed", L"Content-Type: text/xml; charset=utf-8\r\nX-Asset: 7",
       {"SOAPAction: \"\"\r\n", "Content-Type: text/xml; charset=utf-8\r\n", "X-Asset: 7\r\n"}},
  };
  CTAVWebServiceWrapper wrapper;
  // The call goes through a base-class reference, so the test checks that the wrapper's own
  // CallWebService is the one reached.
  CTAVWebServiceWrapperBase& service = wrapper;
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    RawHttpServer raw;
    ASSERT_TRUE(raw.Start());
    ASSERT_TRUE(service.CallWebService(Wide(raw.Url("/AssetService")), row.extra,
                                       L"<Find q=\"a&b\"/>", response_.wstring()));
    raw.Stop();
    auto requests = raw.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& wire = requests[0];
    size_t head_end = wire.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    EXPECT_EQ(wire.substr(head_end + 4), envelope);
    std::string expected_head = "POST /AssetService HTTP/1.1\r\n";
    std::string head = wire.substr(0, head_end + 2);
    size_t lines = CountOf(head, "\r\n");
    // The CRLFs are counted up to and including the last header's. The first row expects 4 + 1 = 5
    // lines and the second 4 + 3 = 7, so no other header may be added.
    EXPECT_EQ(lines, 4 + row.headers.size()) << head;  // request line, Host, agent, length
    for (const std::string& line : row.headers) EXPECT_EQ(CountOf(head, line), 1u) << head;
    EXPECT_TRUE(head.starts_with(expected_head));
  }
}

TEST_F(PostRequestTest, BaseClassCallWebServiceDoesNothing) {
  CTAVWebServiceWrapperBase base;
  // The base class's CallWebService returns false without sending anything.
  EXPECT_FALSE(base.CallWebService(Wide(server_.Url("/x")), L"", L"<a/>", response_.wstring()));
  EXPECT_EQ(server_.RequestCount(), 0u);
}

}  // namespace
}  // namespace MRTTAV::testing
