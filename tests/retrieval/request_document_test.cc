// The whole request document of a full and of a preloaded retrieval, compared
// with the text the templates give, written out here by hand.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/tokens/token_table.h"
#include "tav/registry.h"
#include "tav/platform/xml_document.h"
#include "framework/retrieval/msg_util.h"
#include "framework/retrieval/server_cookies.h"
#include "framework/retrieval/request_state.h"
#include "tests/retrieval/request_fixture.h"

namespace MRTTAV {
namespace {

using testing::HexBytes;
using testing::kProductKey;
using testing::kSecondKey;

// --- The expected texts, from the templates --------------------------------------

struct License {
  // One field per attribute of a licenseinfo element. The defaults (language en, launch counts 0,
  // product 1) are what the fixture's main product sends when no host values are set.
  std::wstring license, source, st, sn, lang = L"en", pcid, status, totaldays, numdays;
  std::wstring lc = L"0", tlc = L"0", product = L"1", regstatus, version, regtype, rto;
  std::wstring activation, appcontext;
  std::wstring subscription, classification, reminder_show, reminder_days, current, last_used;
};

// Writes a licenseinfo block exactly as the templates lay it out, tabs, newlines and the double
// space before totaldays included. Every test compares whole documents character for character, so
// any spacing difference fails.
std::wstring LicenseInfo(const License& v, const std::wstring& cookies) {
  return L"<licenseinfo licenseid=\"" + v.license + L"\" sourceid=\"" + v.source +
         L"\" serialtype=\"" + v.st + L"\" serialnum=\"" + v.sn + L"\" language=\"" + v.lang +
         L"\" productfingerprint=\"" + v.pcid + L"\" status=\"" + v.status +
         L"\"  totaldays=\"" + v.totaldays + L"\" trialdaysleft=\"" + v.numdays +
         L"\" launchcount=\"" + v.lc + L"\" totallaunchcount=\"" + v.tlc + L"\" product=\"" +
         v.product + L"\" regstatus=\"" + v.regstatus + L"\" version=\"" + v.version +
         L"\" regtype=\"" + v.regtype + L"\" rtovalue=\"" + v.rto + L"\" activationcode=\"" +
         v.activation + L"\" appcontext=\"" + v.appcontext +
         L"\" >\n\t\t<servercookies>\n" + cookies +
         L"\t\t</servercookies>\n\t<subscriptioninfo subscriptionid=\"" + v.subscription +
         L"\" classification=\"" + v.classification + L"\" subscriptionremindershow=\"" +
         v.reminder_show + L"\" subscriptionreminderdays=\"" + v.reminder_days +
         L"\" currentversion=\"" + v.current + L"\" lastusedversion=\"" + v.last_used +
         L"\" />\n  </licenseinfo>\n";
}

// One servercookies entry. kVersionCookie is the tavversion cookie the main product sends when no
// server cookies have been stored.
std::wstring Cookie(const std::wstring& key, const std::wstring& value) {
  return L"\t\t\t<cookie key=\"" + key + L"\" value=\"" + value + L"\" />\n";
}
const std::wstring kVersionCookie = Cookie(L"tavversion", L"11.1");

// The countrycode DE comes from the LC_ALL locale the fixture sets, and os_version comes from the
// running system.
std::wstring SystemInfo(bool online, const std::wstring& hwid, bool autoupdate) {
  return std::wstring(L"<systeminfo version=\"1\" online=\"") + (online ? L"true" : L"false") +
         L"\" os_version=\"" + testing::RunningOsVersion() + L"\" hwfpid=\"" + hwid +
         L"\" countrycode=\"DE\" autoupdate=\"" + (autoupdate ? L"true" : L"false") + L"\" />\n";
}

std::wstring UserInfo(const std::wstring& profile) {
  return L"<userinfo version=\"1\" profileid=\"" + profile + L"\"  />\n";
}

// The timestamp filter is 0 because the full request resets it by default. The extra text, such as
// a type filter or an override, goes just before the closing tag.
std::wstring MessagesRequest(int version, const std::wstring& extra = L"") {
  return L"<request version=\"" + std::to_wstring(version) +
         L"\" type=\"messages\">\n<filter type=\"timestamp\" value=\"0\" />\n" + extra +
         L"</request>\n";
}
const std::wstring kUpdateFilter = L"<filter type=\"msgtype\" value=\"Update\" />\n";
// The tracking part is sent even when empty, as long as the policy allows it.
const std::wstring kNoTracking =
    L"<request version=\"2\" type=\"message_tracking\">\n<messagetracking></messagetracking>\n"
    L"</request>\n";
const std::wstring kPolicyRequest = L"<request version=\"1\" type=\"message_policy\" />\n";

// A pbag for one file: FILENAME, VERSION and CHECKSUM properties, each with key "0", with names
// and values written through HexBytes.
std::wstring Bag(const std::string& file, const std::string& version,
                 const std::string& checksum) {
  return L"<pbag>\n<prop key=\"0\" name=\"" + HexBytes("FILENAME") + L"\" value=\"" +
         HexBytes(file) + L"\" />\n<prop key=\"0\" name=\"" + HexBytes("VERSION") +
         L"\" value=\"" + HexBytes(version) + L"\" />\n<prop key=\"0\" name=\"" +
         HexBytes("CHECKSUM") + L"\" value=\"" + HexBytes(checksum) + L"\" />\n</pbag>\n";
}
std::wstring FileTracking(const std::wstring& bags) {
  return L"<request version=\"1\" type=\"ft\">\n<pbags>\n" + bags + L"</pbags>\n</request>\n";
}

// The whole multipart text: declaration, product manifest holding the license list, system info,
// user info and then the request parts. Each block is followed by a newline, but none follows
// </multipart>.
std::wstring Document(const std::wstring& licenses, const std::wstring& system_info,
                      const std::wstring& user_info, const std::wstring& requests) {
  return L"<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<multipart>\n"
         L"<productmanifest version=\"1\">\n  <licenseinfolist>\n\t  " +
         licenses + L"  </licenseinfolist>\n </productmanifest>\n" + system_info + L"\n" +
         user_info + L"\n" + requests + L"\n</multipart>";
}

// A fixed clock, so the tracking time stamps in the expected text are always 1700000000.
int64_t FixedNow() { return 1700000000; }

// --- The fixture ----------------------------------------------------------------

class RequestDocumentTest : public testing::RequestTest {
 protected:
  // The machine values give the licenseinfo its source S1 and version 15.2.0.661. The main core is
  // licensed L1, and the engine gets the product context, without which every builder returns
  // empty text.
  void SetUp() override {
    RequestTest::SetUp();
    SetMachineText(L"SourceID", L"S1");
    SetMachineText(L"version", L"15.2.0.661");
    handle_ = CreateHandle();
    ASSERT_NE(handle_, nullptr);
    main_ = handle_->GetMainCore();
    main_->SetLicense(L"L1");
    engine_.SetProductContext(handle_.get());
  }

  // What the fixture's product sends with no host values set.
  static License MainLicense() {
    License license;
    license.license = L"L1";
    license.source = L"S1";
    license.version = L"15.2.0.661";
    return license;
  }
  // The "ft" part of the fixture's three files.
  std::wstring FixtureFiles() const {
    // The fixture's library appears by its upper-case name with a version and an upper-case
    // checksum. The two other files carry empty version and checksum.
    return Bag("KVOCLIENT.DLL", "7.1.0.2", KvoChecksumUpper()) + Bag("INBOXER", "", "") +
           Bag("LIB.SO", "", "");
  }
  // By default the timestamp is reset, which is why the messages filter reads 0.
  WStringEx Full(bool reset_timestamp = true) {
    RequestTrackers trackers = Trackers(handle_.get());
    // Each build takes fresh trackers read from the handle, so earlier acknowledgements are seen.
    return engine_.BuildRetrievalRequest(false, reset_timestamp, trackers);
  }
  WStringEx Preloaded() {
    RequestTrackers trackers = Trackers(handle_.get());
    // The preloaded form never resets the timestamp.
    return engine_.BuildRetrievalRequest(true, false, trackers);
  }

  // The user's regional locale, so that countrycode is known.
  testing::ScopedEnvironment locale_all_{"LC_ALL", "de_DE.UTF-8"};
  TAVCorePtr handle_;
  WTAVCoreBase* main_ = nullptr;
  CMsgUtil engine_;
};

TEST_F(RequestDocumentTest, NoTrackingData) {
  // With nothing tracked, the full request carries messages version 3, an empty tracking part, the
  // file part and the policy request. No feature usage part appears because no feature was
  // tracked.
  EXPECT_EQ(Full(), Document(LicenseInfo(MainLicense(), kVersionCookie),
                             SystemInfo(false, L"", true), UserInfo(L""),
                             MessagesRequest(3) + kNoTracking + FileTracking(FixtureFiles()) +
                                 kPolicyRequest));
  // Auto-update is on when no policy says otherwise.
  EXPECT_TRUE(engine_.GetAutoUpdate());
}

TEST_F(RequestDocumentTest, TrackingDataAndFeatureCountsUntilTheServerAcknowledges) {
  {
    // The recorder exists only in this block, yet its records are read back later from the
    // registry below kProductKey, as the acknowledgement checks show.
    auto recorder = MakeTracker<WMsgTracker>(&FixedNow);
    recorder->SetRegistryKey(kProductKey);
    // Three clicks on m1 and one on m2 become "m1-3;m2-1;" in the activity CDATA. Only m1 has
    // custom data, so only its trackingdata holds an item.
    for (int i = 0; i < 3; ++i) recorder->RecordEvent(L"m1", L"page", L"click");
    recorder->RecordEvent(L"m2", L"page", L"click");
    recorder->SetCustomData(L"m1", L"a", L"b");
  }
  // Two uses of export and one of print become usage counts 2 and 1.
  handle_->TrackFeatureUsage(L"export");
  handle_->TrackFeatureUsage(L"export");
  handle_->TrackFeatureUsage(L"print");

  const std::wstring tracking =
      L"<request version=\"2\" type=\"message_tracking\">\n<messagetracking>"
      L"<trackingdatalist>"
      L"<trackingdata id=\"m1\" timestamp=\"1700000000\" ><item name=\"a\" value=\"b\" />"
      L"</trackingdata>"
      L"<trackingdata id=\"m2\" timestamp=\"1700000000\" ></trackingdata>"
      L"</trackingdatalist>"
      L"<trackingactivitylist><trackingactivity source=\"page\" type=\"click\" >"
      L"<![CDATA[ m1-3;m2-1; ]]></trackingactivity></trackingactivitylist>"
      L"</messagetracking>\n</request>\n";
  const std::wstring features =
      L"<request version=\"1\" type=\"feature_usage_track\">\n<feature_usage_list>\n"
      L"<feature_usage id=\"export\" usagecount=\"2\" />\n"
      L"<feature_usage id=\"print\" usagecount=\"1\" />\n"
      L"</feature_usage_list>\n</request>\n";
  const std::wstring licenses = LicenseInfo(MainLicense(), kVersionCookie);
  const std::wstring full = Document(licenses, SystemInfo(false, L"", true), UserInfo(L""),
                                     MessagesRequest(3) + tracking + features +
                                         FileTracking(FixtureFiles()) + kPolicyRequest);

  struct Step {
    const char* name;
    const wchar_t* message_status;  // null: no such part in the response
    const wchar_t* feature_status;
    bool acknowledged;
  };
  // The steps run in order on the same registry state. A response without tracking parts, and one
  // whose statuses are not ok, acknowledge nothing, so each step first rebuilds the identical full
  // document. "ok" and "OK" both count, so the status check ignores case.
  const Step kSteps[] = {
      {"no acknowledgement", nullptr, nullptr, false},
      {"a status other than ok", L"failed", L"error", false},
      {"ok in any case", L"ok", L"OK", true},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.name);
    RequestTrackers trackers = Trackers(handle_.get());
    const WStringEx document = engine_.BuildRetrievalRequest(false, true, trackers);
    // Each step checks that the previous step's response cleared nothing.
    EXPECT_EQ(document, full) << "nothing was acknowledged before this step";
    std::wstring response = L"<multipart>";
    if (step.message_status != nullptr) {
      response += L"<response type=\"message_tracking\" status=\"" +
                  std::wstring(step.message_status) + L"\"/>";
    }
    if (step.feature_status != nullptr) {
      response += L"<response type=\"feature_usage_track\" status=\"" +
                  std::wstring(step.feature_status) + L"\"/>";
    }
    // The ft part is always acknowledged here, yet the file information is still sent again
    // afterwards.
    response += L"<response type=\"ft\" status=\"ok\"/></multipart>";
    XmlDocument parsed;
    ASSERT_TRUE(parsed.LoadXml(response).ok());
    // Each part's status in the response decides whether its tracker is cleared. Only the "ok in
    // any case" step gets past the continue.
    ApplyTrackerStatus(parsed, trackers);
    if (!step.acknowledged) continue;

    // Counts drop by what was sent, time stamps and custom data go, totals stay;
    // the feature counts start again from 0; the file information is sent again.
    uint32_t number = 0;
    const WStringEx m1 = WStringEx(kProductKey) + L"\\msgtracking\\m1";
    // The sent count of 3 is subtracted, so Count falls to 0 while Totals keeps 3.
    ASSERT_TRUE(RegReadNumber(HKEY_CURRENT_USER, m1 + L"\\page\\click", L"Count", number));
    EXPECT_EQ(number, 0u);
    ASSERT_TRUE(RegReadNumber(HKEY_CURRENT_USER, m1 + L"\\page\\click", L"Totals", number));
    EXPECT_EQ(number, 3u);
    // The first time stamp and the CustomData key are removed once acknowledged.
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, m1, L"firsttimestamp"), L"");
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, m1 + L"\\CustomData").ok());
    const WStringEx usage = WStringEx(kProductKey) + L"\\featureusg";
    ASSERT_TRUE(RegReadNumber(HKEY_CURRENT_USER, usage, L"export", number));
    EXPECT_EQ(number, 0u);
    // The feature count restarts at 0, while its total keeps the 2 that were sent.
    ASSERT_TRUE(RegReadNumber(HKEY_CURRENT_USER, usage + L"\\Totals", L"export", number));
    EXPECT_EQ(number, 2u);
    // After the acknowledgement the request is back to the empty-tracking form with the same file
    // part.
    EXPECT_EQ(Full(), Document(licenses, SystemInfo(false, L"", true), UserInfo(L""),
                               MessagesRequest(3) + kNoTracking + FileTracking(FixtureFiles()) +
                                   kPolicyRequest));
  }
}

// Stored cookies are sent back in response order with their values escaped again (s&amp;1). The
// stored tavversion cookie with an empty value is not sent, and kVersionCookie no longer appears.
TEST_F(RequestDocumentTest, CookiesAndTheMessageLaunchCount) {
  XmlDocument response;
  ASSERT_TRUE(response.LoadXml(
      L"<multipart><servercookies><cookie key=\"session\" value=\"s&amp;1\"/>"
      L"<cookie key=\"tavversion\" value=\"\"/><cookie key=\"z\" value=\"last\"/>"
      L"</servercookies></multipart>").ok());
  ASSERT_TRUE(StoreServerCookies(&response, kProductKey));
  // Two increments give lc 2. The product's own Launches value of 5, written next, does not change
  // lc.
  IncrementMsgSysLaunches(kProductKey);
  IncrementMsgSysLaunches(kProductKey);
  // The product's own launch counter is not the message launch count.
  ASSERT_TRUE(RegWriteNumber(HKEY_CURRENT_USER, kProductKey, L"Launches", 5));
  // The app context is copied into the licenseinfo.
  engine_.SetAppContext(L"startup");
  License main = MainLicense();
  main.lc = L"2";
  main.appcontext = L"startup";
  const std::wstring cookies = Cookie(L"session", L"s&amp;1") + Cookie(L"z", L"last");
  EXPECT_EQ(Full(),
            Document(LicenseInfo(main, cookies), SystemInfo(false, L"", true), UserInfo(L""),
                     MessagesRequest(3) + kNoTracking + FileTracking(FixtureFiles()) +
                         kPolicyRequest));
}

TEST_F(RequestDocumentTest, TwoProducts) {
  std::filesystem::create_directories(root_.path() / "second");
  SetMachineText(L"SourceID", L"S2", kSecondKey);
  TAVCoreStrings second{Folder("second"), L"", L"", L"second.so", kSecondKey, L"", L""};
  // A second product core adds its own licenseinfo after the main one, with product 0, its own
  // license, source and subscription. Its library also appears as a fourth pbag.
  WTAVCoreBase* product = handle_->GetCoreMap()->CreateProductCore(L"second", second);
  ASSERT_NE(product, nullptr);
  product->SetLicense(L"L2");
  product->SetHostTokenValue(kTokenSubscriptionID, L"sub-2");
  // The main core's host tokens fill the systeminfo hwfpid, the userinfo profile and the main
  // serial number.
  main_->SetHostTokenValue(kTokenHWID, L"hw-1");
  main_->SetHostTokenValue(kTokenProfileID, L"profile-1");
  main_->SetHostTokenValue(kTokenSN, L"SN-1");
  ASSERT_TRUE(RegWriteNumber(HKEY_CURRENT_USER, kSecondKey, L"Launches", 6));
  engine_.SetAppContext(L"ctx");

  License main = MainLicense();
  main.sn = L"SN-1";
  main.appcontext = L"ctx";
  License other;
  other.license = L"L2";
  other.source = L"S2";
  other.lc = L"7";  // its own token: its "Launches" plus 1
  other.product = L"0";
  other.appcontext = L"ctx";
  other.subscription = L"sub-2";
  EXPECT_EQ(Full(),
            Document(LicenseInfo(main, kVersionCookie) + LicenseInfo(other, L""),
                     SystemInfo(false, L"hw-1", true), UserInfo(L"profile-1"),
                     MessagesRequest(3) + kNoTracking +
                         FileTracking(FixtureFiles() + Bag("SECOND.SO", "", "")) + kPolicyRequest));
}

// The machine RequestVersion picks the part versions. When absent, or set to 3, both parts use
// version 3. For 1 and 2 the messages part uses that version while the preload part uses 1. For 4
// or 0 neither part is sent.
TEST_F(RequestDocumentTest, EveryRequestVersion) {
  struct Case {
    const char* name;
    int version;  // -1: no value
    std::wstring messages;
    std::wstring preload;
  };
  const std::wstring preload1 = L"<request version=\"1\" type=\"preload_messages\" />\n";
  const std::wstring preload3 = L"<request version=\"3\" type=\"preload_messages\" />\n";
  const Case kCases[] = {
      {"absent", -1, MessagesRequest(3), preload3},
      {"1", 1, MessagesRequest(1), preload1},
      {"2", 2, MessagesRequest(2), preload1},
      {"3", 3, MessagesRequest(3), preload3},
      {"4", 4, L"", L""},
      {"0", 0, L"", L""},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    // The value is deleted each row, so the "absent" row really lacks it and no value carries over
    // between rows.
    RegDeleteValueExisting(HKEY_LOCAL_MACHINE, kProductKey, L"RequestVersion");
    if (row.version >= 0) SetMachineNumber(L"RequestVersion", static_cast<uint32_t>(row.version));
    const std::wstring licenses = LicenseInfo(MainLicense(), kVersionCookie);
    EXPECT_EQ(Full(), Document(licenses, SystemInfo(false, L"", true), UserInfo(L""),
                               row.messages + kNoTracking + FileTracking(FixtureFiles()) +
                                   kPolicyRequest));
    EXPECT_EQ(Preloaded(), Document(licenses, SystemInfo(false, L"", true), UserInfo(L""),
                                    row.preload + kPolicyRequest));
  }
}

TEST_F(RequestDocumentTest, UpdateFilterAndOverrideElement) {
  // Update-only mode 1 adds the msgtype Update filter when the first argument is false, and adds
  // none when it is true. Mode 2 adds none. With empty trackers the list holds only the messages
  // and policy parts.
  engine_.SetUpdateOnly(1);
  RequestTrackers none;
  EXPECT_EQ(engine_.BuildRequestList(false, none),
            MessagesRequest(3, kUpdateFilter) + kPolicyRequest);
  EXPECT_EQ(engine_.BuildRequestList(true, none), MessagesRequest(3) + kPolicyRequest);
  engine_.SetUpdateOnly(2);
  EXPECT_EQ(engine_.BuildRequestList(false, none), MessagesRequest(3) + kPolicyRequest);

  struct Case {
    const char* name;
    const wchar_t* country;
    const wchar_t* address;
    std::wstring want;
  };
  // With only an address, the override sends the ipaddress. With both set, only the countrycode is
  // sent.
  const Case kCases[] = {
      {"address only", L"", L"10.0.0.1", L"<override type=\"ipaddress\" value=\"10.0.0.1\" />\n"},
      {"both: the country only", L"DE", L"10.0.0.1",
       L"<override type=\"countrycode\" value=\"DE\" />\n"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    WOverideData data;
    data.SetCountryCode(row.country);
    data.SetIPAddress(row.address);
    handle_->SetOverrideData(data);
    EXPECT_EQ(engine_.BuildRequestList(true, none), MessagesRequest(3, row.want) + kPolicyRequest);
  }
}

// A single tracked feature gives a feature part with usage count 1. Policies are never reset
// between rows, so each row keeps the earlier rows' removals. "opt-out", "disable" and "Opt-Out"
// each drop their part, and the last shows that value matching ignores case. Disabling auto_update
// empties the list and turns autoupdate false.
TEST_F(RequestDocumentTest, ThePolicyDecidesWhichPartsAreSent) {
  handle_->TrackFeatureUsage(L"export");
  struct Case {
    const char* name;
    const wchar_t* type;
    const wchar_t* value;
    std::wstring want;  // the request list between the messages and the policy request
    bool autoupdate;
  };
  const std::wstring features =
      L"<request version=\"1\" type=\"feature_usage_track\">\n<feature_usage_list>\n"
      L"<feature_usage id=\"export\" usagecount=\"1\" />\n</feature_usage_list>\n</request>\n";
  const std::wstring files = FileTracking(FixtureFiles());
  const Case kCases[] = {
      {"everything allowed", L"auto_update", L"enable", kNoTracking + features + files, true},
      {"no message tracking", L"communication_request_type_message_tracking", L"opt-out",
       features + files, true},
      {"no feature usage", L"communication_request_type_feature_usage_track", L"disable",
       files, true},
      {"no file information", L"communication_request_type_ft", L"Opt-Out", L"", true},
      {"no auto-update", L"auto_update", L"disable", L"", false},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    // The third argument false is passed for every policy set here.
    ASSERT_TRUE(main_->SetPolicy(row.type, row.value, false));
    EXPECT_EQ(Full(), Document(LicenseInfo(MainLicense(), kVersionCookie),
                               SystemInfo(false, L"", row.autoupdate), UserInfo(L""),
                               MessagesRequest(3) + row.want + kPolicyRequest));
    EXPECT_EQ(engine_.GetAutoUpdate(), row.autoupdate);
  }
  // The preloaded request shows autoupdate false as well, since the last row's policy still holds.
  EXPECT_EQ(Preloaded(), Document(LicenseInfo(MainLicense(), kVersionCookie),
                                  SystemInfo(false, L"", false), UserInfo(L""),
                                  L"<request version=\"3\" type=\"preload_messages\" />\n" +
                                      kPolicyRequest));
}

// Values holding quotes, apostrophes, angle brackets, ampersands and "]]>" still give a document
// that parses. Each value reads back unchanged from where it was placed, so escaping happens per
// field. The app context is read from licenseinfo[2], the second product's entry.
TEST_F(RequestDocumentTest, HostileValuesGiveAWellFormedRequestThatCarriesThem) {
  const WStringEx hostile = L"a\"b<c&d";
  WOverideData data;
  data.SetLicense(hostile);
  data.SetCountryCode(L"<x&y>");
  data.SetProfileID(L"p]]>q");  // an active override answers ProfileID
  handle_->SetOverrideData(data);
  main_->SetHostTokenValue(kTokenHWID, L"h'w\"<");
  engine_.SetAppContext(L"ctx<&>\"");
  SetServerDataValue(kProductKey, L"k<\"&", L"v>'&");
  handle_->TrackFeatureUsage(L"f\"<&>");
  {
    auto recorder = MakeTracker<WMsgTracker>(&FixedNow);
    recorder->SetRegistryKey(kProductKey);
    recorder->RecordEvent(L"m\"<&", L"s<", L"t&");
    recorder->SetCustomData(L"m\"<&", L"n\"<", L"v&>");
  }
  // The second product's library name also holds characters with XML meaning.
  TAVCoreStrings second{Folder("bin"), L"", L"", L"x<&\".so", kSecondKey, L"", L""};
  ASSERT_NE(handle_->GetCoreMap()->CreateProductCore(L"second", second), nullptr);

  XmlDocument document;
  // The timestamp is not reset here, and the test reads only the fields listed below.
  const WStringEx text = Full(false);
  ASSERT_TRUE(document.LoadXml(text).ok()) << text.ToUtf8();
  struct Case {
    const char* name;
    const wchar_t* xpath;
    const wchar_t* want;
  };
  const Case kCases[] = {
      {"license", L"/multipart/productmanifest/licenseinfolist/licenseinfo[1]/@licenseid",
       L"a\"b<c&d"},
      {"app context", L"/multipart/productmanifest/licenseinfolist/licenseinfo[2]/@appcontext",
       L"ctx<&>\""},
      {"cookie name", L"//servercookies/cookie[2]/@key", L"k<\"&"},
      {"cookie value", L"//servercookies/cookie[2]/@value", L"v>'&"},
      {"hardware id", L"/multipart/systeminfo/@hwfpid", L"h'w\"<"},
      {"profile", L"/multipart/userinfo/@profileid", L"p]]>q"},
      {"override", L"/multipart/request[@type='messages']/override/@value", L"<x&y>"},
      {"tracking id", L"//trackingdata/@id", L"m\"<&"},
      {"tracking item", L"//trackingdata/item/@name", L"n\"<"},
      {"tracking source", L"//trackingactivity/@source", L"s<"},
      {"feature", L"//feature_usage/@id", L"f\"<&>"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    const platform::xml::Node node = document.SelectSingleNode(row.xpath);
    ASSERT_TRUE(node);
    EXPECT_EQ(node.Text(), row.want);
  }
  // The second product's library name is scrambled in the ft part: hex only.
  EXPECT_EQ(document.SelectNodes(L"/multipart/request[@type='ft']/pbags/pbag").size(), 4u);
}

TEST_F(RequestDocumentTest, OnlineFollowsTheConnectivityCheckWithinItsBound) {
  // BuildSystemInfo reports online only when a connectivity check has finished and reached its
  // target. No check, a check still running when the wait bound ends, or an unreachable result all
  // give false.
  struct Case {
    const char* name;
    bool started;
    bool finished;
    bool connected;
    bool want;
  };
  const Case kCases[] = {
      {"no check", false, false, false, false},
      {"still running", true, false, false, false},
      {"finished, unreachable", true, true, false, false},
      {"finished, reachable", true, true, true, true},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    // A fresh engine per row, so no connectivity state carries over.
    CMsgUtil engine;
    engine.SetProductContext(handle_.get());
    // The 20 ms bound keeps the still-running row from stalling the test.
    engine.SetConnectivityWaitBound(std::chrono::milliseconds(20));
    if (row.started) engine.GetConnectivityState().Begin(L"http://127.0.0.1:1/");
    if (row.finished) engine.GetConnectivityState().Finish(row.connected);
    EXPECT_EQ(engine.BuildSystemInfo(), SystemInfo(row.want, L"", true));
  }
}

TEST_F(RequestDocumentTest, TheSystemInformationWaitsForARunningCheck) {
  engine_.GetConnectivityState().Begin(L"http://127.0.0.1:1/");
  // The check is begun before building and finished from another thread after 50 ms. The builder
  // waits and then reports online.
  std::thread check([this] {
    // Finishes while the builder waits (its bound is 3000 ms).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    engine_.GetConnectivityState().Finish(true);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(engine_.BuildSystemInfo(), SystemInfo(true, L"", true));
  // Finishing under 2500 ms shows the builder returned once the check ended rather than at its
  // 3000 ms bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  // Joined before the fixture is torn down, since the thread uses engine_.
  check.join();
}

TEST_F(RequestDocumentTest, WithoutProductContextEveryBuilderIsEmpty) {
  // No SetProductContext call, so every builder returns empty text. The base registry key is empty
  // too, and the request timestamp falls back to "0".
  CMsgUtil engine;
  RequestTrackers trackers = Trackers(handle_.get());
  EXPECT_EQ(engine.BuildRetrievalRequest(false, true, trackers), L"");
  EXPECT_EQ(engine.BuildRetrievalRequest(true, true, trackers), L"");
  EXPECT_EQ(engine.BuildRequestList(true, trackers), L"");
  EXPECT_EQ(engine.BuildPreloadRequestList(), L"");
  EXPECT_EQ(engine.BuildSystemInfo(), L"");
  EXPECT_EQ(engine.BuildProductManifest(kProductKey), L"");
  EXPECT_EQ(engine.BuildUserInfo(), L"");
  EXPECT_EQ(engine.BuildRequestDocument(kProductKey, L"x"), L"");
  EXPECT_EQ(engine.GetBaseRegistryKey(), L"");
  EXPECT_EQ(engine.GetRequestTimestamp(), L"0");
}

TEST_F(RequestDocumentTest, TheProductListIsRebuiltBeforeUse) {
  // Built without a rebuild, the manifest lists no product.
  EXPECT_EQ(engine_.BuildProductManifest(kProductKey),
            L"<productmanifest version=\"1\">\n  <licenseinfolist>\n\t    </licenseinfolist>\n"
            L" </productmanifest>");
  engine_.RebuildProductList();
  // The rebuild finds the single main product, and the manifest then carries its licenseinfo.
  EXPECT_EQ(engine_.GetProductList().size(), 1u);
  EXPECT_EQ(engine_.BuildProductManifest(kProductKey),
            L"<productmanifest version=\"1\">\n  <licenseinfolist>\n\t  " +
                LicenseInfo(MainLicense(), kVersionCookie) +
                L"  </licenseinfolist>\n </productmanifest>");
}

}  // namespace
}  // namespace MRTTAV
