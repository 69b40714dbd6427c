/*
 * Builds one indented JSON document in a string as the caller opens containers, writes keys and
 * values and closes them. A stack keeps, per open container, whether it has a member yet;
 * BeforeValue reads it to place commas and line breaks, and a key flag keeps the next value on the
 * key's line. Every Begin needs its End before Text is taken.
 */
#include "tools/tavmsg/json_writer.h"

#include <cstdio>

#include "tav/platform/text.h"

namespace MRTTAV::tavmsg {

std::string JsonString(std::wstring_view text) {
  const std::string utf8 = platform::WideToUtf8(text);
  std::string quoted = "\"";
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\r') {
      quoted += "\\r";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

void JsonWriter::NewLine() {
  text_ += '\n';
  text_.append(2 * has_member_.size(), ' ');
}

void JsonWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_member_.empty()) return;
  if (has_member_.back()) text_ += ',';
  has_member_.back() = true;
  NewLine();
}

JsonWriter& JsonWriter::Open(char bracket) {
  BeforeValue();
  text_ += bracket;
  has_member_.push_back(false);
  return *this;
}

// Needs an open container; an empty one gets no line break, giving {} or [].
JsonWriter& JsonWriter::Close(char bracket) {
  const bool members = has_member_.back();
  has_member_.pop_back();
  if (members) NewLine();
  text_ += bracket;
  return *this;
}

JsonWriter& JsonWriter::BeginObject() { return Open('{'); }
JsonWriter& JsonWriter::EndObject() { return Close('}'); }
JsonWriter& JsonWriter::BeginArray() { return Open('['); }
JsonWriter& JsonWriter::EndArray() { return Close(']'); }

JsonWriter& JsonWriter::Key(std::string_view key) {
  BeforeValue();
  text_ += JsonString(platform::Utf8ToWide(key));
  text_ += ": ";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::wstring_view text) {
  BeforeValue();
  text_ += JsonString(text);
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t number) {
  BeforeValue();
  text_ += std::to_string(number);
  return *this;
}

JsonWriter& JsonWriter::OptionalInt(const std::optional<int64_t>& number) {
  return number ? Int(*number) : Null();
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  text_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  text_ += "null";
  return *this;
}

JsonWriter& JsonWriter::StringArray(const WStringList& texts) {
  BeginArray();
  for (const WStringEx& text : texts) String(text);
  return EndArray();
}

}  // namespace MRTTAV::tavmsg
