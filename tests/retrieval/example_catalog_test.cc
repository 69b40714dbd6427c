// The example catalog that ships with tavserver answers a request exactly as the
// engine builds it.
#include <string>

#include <gtest/gtest.h>

#include "tav/override_data.h"
#include "framework/context/tav_core.h"
#include "framework/retrieval/msg_util.h"
#include "framework/transport/web_service_wrapper.h"
#include "tests/retrieval/engine_fixture.h"

namespace MRTTAV {
namespace {

using ::MRTTAV::testing::kProductKey;
using ::MRTTAV::testing::kServletPath;
using ::MRTTAV::testing::TempRootTest;

// The test starts its own server on the shipped example catalog, so the EngineTest catalog and
// server are not needed.
class ExampleCatalogTest : public TempRootTest {};

TEST_F(ExampleCatalogTest, TavserverServesTheExampleCatalogToABuiltRequest) {
  tavserver::ServerOptions options;
  options.port = 0;
  options.catalog = std::string(TAV_SOURCE_DIR) + "/examples/catalog";
  // The tracking database goes below the temporary root, so the server writes nothing into the
  // source tree.
  options.database = (root_.path() / "tracking.db").string();  // not in the checkout
  tavserver::MessageServer server(options);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;

  // The core is created directly with empty resource, library and data names; the overrides below
  // supply license 1111, source 2222 and language en, the values the request is built from.
  TAVCorePtr handle(CreateTAVPrivilegeCore((root_.path() / "bin").wstring() + L"/", L"", L"", L"",
                                           kProductKey, L"", L""));
  ASSERT_NE(handle, nullptr);
  WOverideData overrides;
  overrides.SetLicense(L"1111");
  overrides.SetSourceID(L"2222");
  overrides.SetLangCode(L"en");
  handle->SetOverrideData(overrides);
  CMsgUtil engine;
  // The engine builds its request from this product context, and the trackers come from the same
  // handle.
  engine.SetProductContext(handle.get());
  RequestTrackers trackers = CreateRequestTrackers(handle.get());
  const WStringEx request = engine.BuildRetrievalRequest(false, true, trackers);
  ASSERT_NE(request, L"");

  const WStringEx response_file = (root_.path() / "response.xml").wstring();
  // The request is posted straight through the web service wrapper and its response goes to a
  // file, without the engine's own retrieval.
  ASSERT_TRUE(
      CTAVWebServiceWrapper::PostRequest(WStringEx::FromUtf8(server.BaseUrl() + kServletPath),
                                         L"content-type: text/xml", request, response_file));
  XmlDocument response;
  ASSERT_EQ(LoadXmlFile(response, response_file), CMsgStatus(0));
  WStringList ids;
  for (const XmlNode& message :
       response.SelectNodes(L"/multipart/response[@type='messages']/messages/message")) {
    ids.push_back(message.GetAttribute(L"id"));
  }
  // The ids are compared as an ordered list, so the catalog must return exactly these three
  // messages in this order.
  EXPECT_EQ(ids, (WStringList{L"welcome", L"tips", L"newsletter"}));
  EXPECT_EQ(response.SelectSingleNode(L"/multipart/response[@type='messages']/@status").Text(),
            L"ok");
  EXPECT_EQ(response.SelectSingleNode(L"/multipart/trackingids/@ibrtrackingid").Text(),
            L"IBR-1111-2222-0001");
  server.Stop();
}

}  // namespace
}  // namespace MRTTAV
