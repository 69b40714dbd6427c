// A small writer of one JSON document: objects, arrays, strings (UTF-8, escaped),
// integers, booleans and null, with two-space indentation. The caller opens and
// closes in order; keys are given before each member's value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tav/wstring_ex.h"

namespace MRTTAV::tavmsg {

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::wstring_view text);
  JsonWriter& Int(int64_t number);
  JsonWriter& OptionalInt(const std::optional<int64_t>& number);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  JsonWriter& StringArray(const WStringList& texts);

  // The document, with a final line feed once everything is closed.
  std::string Text() const { return text_ + "\n"; }

 private:
  JsonWriter& Open(char bracket);
  JsonWriter& Close(char bracket);
  void BeforeValue();
  void NewLine();

  std::string text_;
  std::vector<bool> has_member_;  // per open container
  bool after_key_ = false;
};

// `text` as a JSON string literal (quotes included), UTF-8.
std::string JsonString(std::wstring_view text);

}  // namespace MRTTAV::tavmsg
