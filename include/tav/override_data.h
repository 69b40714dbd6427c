// WOverideData: values a caller speaks for the product with, in place of the
// product's stored ones (the spelling is the system's own).
//
// It heads the product context's token chain. While inactive it is transparent:
// every identifier goes to the next provider. Once active (the product context's
// SetOverrideData activates its own copy; nothing deactivates it) it answers the
// tokens below from its fields, also where a field holds nothing, which hides the
// product's stored value:
//   License, SourceID, LangCode, ProductTitle, SN, ProfileID   the text
//   TotalLaunchCount, NumDays, TotalDays, Status,
//   ExtensionPeriod, SubscriptionReminderDays                  decimal; empty when unset (kUnsetNumber)
//   ST                                                         decimal; empty when kUnsetST
//   IsProduct                                                  "1" when the field is not 0, else "0"
//   SNF                                                        the SN text (no host product formats it)
//   SubscriptionReminderShow                                   "0" (no host product decides it)
// Every other identifier goes to the next provider.
//
// The country code and the IP address are no tokens: they become the request's
// override element (GetRequestOverrideElement).
//
// Not thread-safe: the product context sets it up before any request is built.
#pragma once

#include <cstdint>

#include "tav/token_value_provider.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class WOverideData : public WTokenValueProvider {
 public:
  static constexpr int32_t kUnsetNumber = -11111;
  static constexpr int32_t kUnsetST = -1;

  // Every field at its initial value, inactive, no next provider.
  WOverideData() = default;
  // Copies every field but the active flag; the copy is inactive and in no chain.
  WOverideData(const WOverideData& other);
  // Assign: keeps this object's active flag and next provider.
  WOverideData& operator=(const WOverideData& other);
  ~WOverideData() override = default;

  bool GetTokenValue(int id, WStringEx& value) override;
  // Copies every field but the active flag (and the chain link); self-assignment
  // does nothing.
  virtual void Assign(const WOverideData& other);

  // Makes the object answer its tokens. There is no way back.
  void Activate() { active_ = true; }
  bool IsActive() const { return active_; }

  // The request's override element from the template
  // "<override type=\"%s\" value=\"%s\" />\n": type "countrycode" with the country
  // code when that is set, else "ipaddress" with the IP address when that is set,
  // else empty. The value is XML-escaped (XmlEscape), so the element is ready to
  // enter the request document as it is.
  WStringEx GetRequestOverrideElement() const;

  const WStringEx& GetLicense() const { return license_; }
  void SetLicense(const WStringEx& text) { license_ = text; }
  const WStringEx& GetSourceID() const { return source_id_; }
  void SetSourceID(const WStringEx& text) { source_id_ = text; }
  const WStringEx& GetLangCode() const { return lang_code_; }
  void SetLangCode(const WStringEx& text) { lang_code_ = text; }
  int32_t GetST() const { return st_; }
  void SetST(int32_t number) { st_ = number; }
  int32_t GetNumDays() const { return num_days_; }
  void SetNumDays(int32_t number) { num_days_ = number; }
  const WStringEx& GetCountryCode() const { return country_code_; }
  void SetCountryCode(const WStringEx& text) { country_code_ = text; }
  const WStringEx& GetIPAddress() const { return ip_address_; }
  void SetIPAddress(const WStringEx& text) { ip_address_ = text; }
  int32_t GetStatus() const { return status_; }
  void SetStatus(int32_t number) { status_ = number; }
  int32_t GetTotalDays() const { return total_days_; }
  void SetTotalDays(int32_t number) { total_days_ = number; }
  // Host values A, B and C are kept for the host product; no token reads them.
  int32_t GetHostValueA() const { return host_value_a_; }
  void SetHostValueA(int32_t number) { host_value_a_ = number; }
  int32_t GetHostValueB() const { return host_value_b_; }
  void SetHostValueB(int32_t number) { host_value_b_ = number; }
  const WStringEx& GetSN() const { return sn_; }
  void SetSN(const WStringEx& text) { sn_ = text; }
  const WStringEx& GetProductTitle() const { return product_title_; }
  void SetProductTitle(const WStringEx& text) { product_title_ = text; }
  int32_t GetTotalLaunchCount() const { return total_launch_count_; }
  void SetTotalLaunchCount(int32_t number) { total_launch_count_ = number; }
  int32_t GetExtensionPeriod() const { return extension_period_; }
  void SetExtensionPeriod(int32_t number) { extension_period_ = number; }
  int32_t GetIsProduct() const { return is_product_; }
  void SetIsProduct(int32_t number) { is_product_ = number; }
  int32_t GetHostValueC() const { return host_value_c_; }
  void SetHostValueC(int32_t number) { host_value_c_ = number; }
  int32_t GetSubscriptionReminderDays() const { return subscription_reminder_days_; }
  void SetSubscriptionReminderDays(int32_t number) { subscription_reminder_days_ = number; }
  const WStringEx& GetProfileID() const { return profile_id_; }
  void SetProfileID(const WStringEx& text) { profile_id_ = text; }

 private:
  void CopyFields(const WOverideData& other);

  WStringEx license_;
  WStringEx source_id_;
  WStringEx lang_code_;
  int32_t st_ = kUnsetST;
  int32_t num_days_ = kUnsetNumber;
  WStringEx country_code_;
  WStringEx ip_address_;
  int32_t status_ = kUnsetNumber;
  int32_t total_days_ = kUnsetNumber;
  int32_t host_value_a_ = kUnsetNumber;
  int32_t host_value_b_ = kUnsetNumber;
  WStringEx sn_;
  WStringEx product_title_;
  int32_t total_launch_count_ = kUnsetNumber;
  int32_t extension_period_ = kUnsetNumber;
  int32_t is_product_ = 1;
  int32_t host_value_c_ = -1;
  int32_t subscription_reminder_days_ = kUnsetNumber;
  WStringEx profile_id_;
  bool active_ = false;
};

}  // namespace MRTTAV
