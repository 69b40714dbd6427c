#include "tests/tavserver/request_documents.h"

namespace MRTTAV::testing {
namespace {

std::string LicenseInfoElement(const LicenseInfo& product) {
  std::string attributes = "licenseid=\"" + product.license + "\" sourceid=\"" + product.source +
                           "\" serialtype=\"\" serialnum=\"\" language=\"" + product.language +
                           "\" productfingerprint=\"\" status=\"\"  totaldays=\"\" "
                           "trialdaysleft=\"\" launchcount=\"0\" totallaunchcount=\"3\" "
                           "product=\"\" regstatus=\"\" version=\"1.0\" regtype=\"\" "
                           "rtovalue=\"\" activationcode=\"\" appcontext=\"Create\" ";
  std::string cookies;
  for (const auto& [key, value] : product.cookies) {
    cookies += "\t\t\t<cookie key=\"" + key + "\" value=\"" + value + "\" />\n";
  }
  std::string subscription =
      "<subscriptioninfo subscriptionid=\"\" classification=\"\" subscriptionremindershow=\"\" "
      "subscriptionreminderdays=\"\" currentversion=\"\" lastusedversion=\"\" />";
  return "<licenseinfo " + attributes + ">\n\t\t<servercookies>\n" + cookies +
         "\t\t</servercookies>\n\t" + subscription + "\n  </licenseinfo>\n";
}

}  // namespace

std::string RequestDocument(const LicenseInfo& product, const std::string& request_list) {
  std::string manifest = "<productmanifest version=\"1\">\n  <licenseinfolist>\n\t  " +
                         LicenseInfoElement(product) + "  </licenseinfolist>\n </productmanifest>";
  std::string system =
      "<systeminfo version=\"1\" online=\"true\" os_version=\"6.1.7601.2\" hwfpid=\"hw-1\" "
      "countrycode=\"DE\" autoupdate=\"true\" />\n";
  std::string user = "<userinfo version=\"1\" profileid=\"\"  />\n";
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<multipart>\n" + manifest + "\n" + system +
         "\n" + user + "\n" + request_list + "\n</multipart>";
}

std::string MessagesRequest(int version, bool update_only, const std::string& timestamp) {
  std::string filters = "<filter type=\"timestamp\" value=\"" + timestamp + "\" />\n";
  if (update_only) filters += "<filter type=\"msgtype\" value=\"Update\" />\n";
  return "<request version=\"" + std::to_string(version) + "\" type=\"messages\">\n" + filters +
         "</request>\n";
}

std::string PreloadRequest(int version) {
  return "<request version=\"" + std::to_string(version) + "\" type=\"preload_messages\" />\n";
}

std::string PolicyRequest() { return "<request version=\"1\" type=\"message_policy\" />\n"; }

std::string MessageTrackingRequest(const std::string& id) {
  return "<request version=\"2\" type=\"message_tracking\">\n<messagetracking>"
         "<trackingdatalist><trackingdata id=\"" +
         id + "\" timestamp=\"1700000000\" ><item name=\"a\" value=\"b\" /></trackingdata>"
              "</trackingdatalist><trackingactivitylist><trackingactivity source=\"page\" "
              "type=\"click\" ><![CDATA[ " +
         id + "-3; ]]></trackingactivity></trackingactivitylist></messagetracking>\n</request>\n";
}

std::string FeatureUsageRequest(const std::string& feature, int count) {
  return "<request version=\"1\" type=\"feature_usage_track\">\n<feature_usage_list>\n"
         "<feature_usage id=\"" +
         feature + "\" usagecount=\"" + std::to_string(count) +
         "\" />\n</feature_usage_list>\n</request>\n";
}

std::string FileTrackingRequest() {
  return "<request version=\"1\" type=\"ft\">\n<pbags>\n<pbag>\n"
         "<prop key=\"0\" name=\"46494C454E414D45\" value=\"41\" />\n</pbag>\n</pbags>\n"
         "</request>\n";
}

std::string FullRequest(const LicenseInfo& product) {
  return RequestDocument(product, MessagesRequest(3) + MessageTrackingRequest("m1") +
                                      FeatureUsageRequest("print", 2) + PolicyRequest());
}

}  // namespace MRTTAV::testing
