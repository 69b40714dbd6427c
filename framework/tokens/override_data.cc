/*
 * Provides token values from override fields when the object is active, and otherwise passes every
 * request on to the next provider. Number fields use a sentinel meaning unset, which is sent as
 * empty text. Copying moves the data fields only, and the request's override element is built from
 * the country code, else from the IP address.
 */
#include "tav/override_data.h"

#include <string>

#include "framework/tokens/token_table.h"
#include "framework/base/xml_escape.h"
#include "framework/names/request_templates.h"

namespace MRTTAV {
namespace {

// Turns the sentinel into empty text and any other number into decimal: with unset as the
// sentinel, 5 gives "5" and the sentinel itself gives "".
WStringEx NumberText(int32_t number, int32_t unset) {
  return number == unset ? WStringEx() : WStringEx(std::to_wstring(number));
}

}  // namespace

// The base provider is default-constructed rather than copied. `active_` is not among the fields
// CopyFields copies.
WOverideData::WOverideData(const WOverideData& other) : WTokenValueProvider() {
  CopyFields(other);
}

WOverideData& WOverideData::operator=(const WOverideData& other) {
  Assign(other);
  return *this;
}

void WOverideData::Assign(const WOverideData& other) {
  // Self-assignment is skipped, so the fields are never assigned from themselves.
  if (this != &other) CopyFields(other);
}

void WOverideData::CopyFields(const WOverideData& other) {
  license_ = other.license_;
  source_id_ = other.source_id_;
  lang_code_ = other.lang_code_;
  st_ = other.st_;
  num_days_ = other.num_days_;
  country_code_ = other.country_code_;
  ip_address_ = other.ip_address_;
  status_ = other.status_;
  total_days_ = other.total_days_;
  host_value_a_ = other.host_value_a_;
  host_value_b_ = other.host_value_b_;
  sn_ = other.sn_;
  product_title_ = other.product_title_;
  total_launch_count_ = other.total_launch_count_;
  extension_period_ = other.extension_period_;
  is_product_ = other.is_product_;
  host_value_c_ = other.host_value_c_;
  subscription_reminder_days_ = other.subscription_reminder_days_;
  profile_id_ = other.profile_id_;
}

bool WOverideData::GetTokenValue(int id, WStringEx& value) {
  // While inactive, no field is read, even for the ids handled below.
  if (!active_) return ForwardTokenValue(id, value);
  switch (id) {
    case kTokenLicense: value = license_; return true;
    case kTokenSourceID: value = source_id_; return true;
    case kTokenLangCode: value = lang_code_; return true;
    case kTokenProductTitle: value = product_title_; return true;
    case kTokenSN: value = sn_; return true;
    case kTokenProfileID: value = profile_id_; return true;
    case kTokenTotalLaunchCount: value = NumberText(total_launch_count_, kUnsetNumber); return true;
    case kTokenNumDays: value = NumberText(num_days_, kUnsetNumber); return true;
    case kTokenTotalDays: value = NumberText(total_days_, kUnsetNumber); return true;
    case kTokenStatus: value = NumberText(status_, kUnsetNumber); return true;
    case kTokenExtensionPeriod: value = NumberText(extension_period_, kUnsetNumber); return true;
    case kTokenSubscriptionReminderDays:
      value = NumberText(subscription_reminder_days_, kUnsetNumber);
      return true;
    // ST has its own unset value, kUnsetST, unlike the other numbers.
    case kTokenST: value = NumberText(st_, kUnsetST); return true;
    // Any nonzero value is sent as "1".
    case kTokenIsProduct: value = is_product_ != 0 ? L"1" : L"0"; return true;
    // Formatting a serial number and deciding the reminder belong to a host
    // product; without one the serial number goes out as it is and no reminder
    // is asked for.
    case kTokenSNF: value = sn_; return true;
    case kTokenSubscriptionReminderShow: value = L"0"; return true;
    // Ids not handled here go to the next provider, so they may still get an answer.
    default: return ForwardTokenValue(id, value);
  }
}

WStringEx WOverideData::GetRequestOverrideElement() const {
  const wchar_t* type = nullptr;
  const WStringEx* raw = nullptr;
  // When both are set, the country code wins and the IP address is not sent.
  if (!country_code_.empty()) {
    type = kOverrideTypeCountryCode;
    raw = &country_code_;
  } else if (!ip_address_.empty()) {
    type = kOverrideTypeIPAddress;
    raw = &ip_address_;
  } else {
    // When neither is set, the result is empty text and no override element is built.
    return WStringEx();
  }
  // The value is XML-escaped before it goes into the template, so markup characters in it cannot
  // break the element.
  return WStringEx::Format(kOverrideElementTemplate, type, XmlEscape(*raw));
}

}  // namespace MRTTAV
