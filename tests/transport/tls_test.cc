// TLS: an https URL is always sent over TLS and the server's certificate is
// verified. The loopback certificate in testdata is self-signed for 127.0.0.1.
#include <gtest/gtest.h>

#include <string>

#include "framework/transport/web_service_wrapper.h"
#include "tests/support/test_http_server.h"
#include "tests/transport/transport_fixture.h"

namespace MRTTAV::testing {
namespace {

using Wrapper = CTAVWebServiceWrapper;

// TAV_SOURCE_DIR is joined to the literal at compile time, so both paths point into the source
// tree's testdata.
const std::string kCertificate = TAV_SOURCE_DIR "/tests/transport/testdata/loopback_cert.pem";
const std::string kKey = TAV_SOURCE_DIR "/tests/transport/testdata/loopback_key.pem";

class TlsTest : public TransportTest {
 protected:
  // Every call writes its response to this same file, so a later call overwrites an earlier one.
  std::wstring Response() { return WorkPath("response.xml").wstring(); }
};

TEST_F(TlsTest, HttpsToAPlainServerFailsInTheHandshake) {
  TestHttpServer plain;
  ASSERT_TRUE(plain.Start());
  std::string url = "https://127.0.0.1:" + std::to_string(plain.port()) + "/servlet/X";
  EXPECT_FALSE(Wrapper::PostRequest(Wide(url), L"content-type: text/xml", L"<r/>", Response()));
  EXPECT_FALSE(Wrapper::DownloadFile(Wide(url), WorkPath("a").wstring(), true));
  // The handshake fails first, so no request ever reaches the plain server.
  EXPECT_EQ(plain.RequestCount(), 0u);
  // One log line per failed call: the POST and the download each log the URL once.
  EXPECT_EQ(CountOf(LogText(), " URL: " + url + "\r\n"), 2u) << LogText();
}

TEST_F(TlsTest, SelfSignedServerIsRefusedUnlessTrusted) {
  TestHttpServer secure(kCertificate, kKey);
  ASSERT_TRUE(secure.Start());
  secure.SetHandler([](const httplib::Request&, httplib::Response& res) {
    res.set_content("secret answer", "text/xml");
  });
  const std::string url = secure.Url("/servlet/X");
  {
    // With CURL_CA_BUNDLE unset, the self-signed loopback certificate is refused, so both calls
    // fail before sending anything; ScopedEnv restores the earlier value when this block ends.
    ScopedEnv untrusted("CURL_CA_BUNDLE", std::nullopt);
    EXPECT_FALSE(Wrapper::PostRequest(Wide(url), L"content-type: text/xml", L"<r/>", Response()));
    EXPECT_FALSE(Wrapper::DownloadFile(Wide(url), WorkPath("a").wstring(), true));
    EXPECT_EQ(secure.RequestCount(), 0u);
    EXPECT_EQ(CountOf(LogText(), "SSL certificate problem: self-signed certificate URL: " + url),
              2u)
        << LogText();
  }
  // Pointing CURL_CA_BUNDLE at the certificate itself makes it trusted, and both calls then reach
  // the server.
  ScopedEnv trusted("CURL_CA_BUNDLE", kCertificate);
  ASSERT_TRUE(Wrapper::PostRequest(Wide(url), L"content-type: text/xml", L"<r/>", Response()));
  EXPECT_EQ(ReadFileBytes(Response()), "secret answer");
  ASSERT_TRUE(Wrapper::DownloadFile(Wide(url), WorkPath("a").wstring(), true));
  EXPECT_EQ(ReadFileBytes(WorkPath("a")), "secret answer");
  auto requests = secure.Requests();
  // Only the two trusted calls were received; the first is the POST, and its body arrives
  // unchanged.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, "<r/>");
}

}  // namespace
}  // namespace MRTTAV::testing
