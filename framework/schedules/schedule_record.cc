/*
 * Converts schedule records to and from their 12-byte little-endian layout and packs them behind a
 * 4-byte length field. MakeScheduleBlob sizes the vector, stamps the length, then encodes record i
 * at offset 4 + 12·i. ScheduleBlobRecords walks the same offsets back. CheckScheduleBlob says
 * whether a stored value has that shape. MakeScheduleRecord and ParseScheduleRecord each send one
 * record through MakeScheduleBlob, so both yield a 16-byte blob.
 */
#include "framework/schedules/schedule_record.h"

#include <new>

#include "framework/base/decimal_text.h"

namespace MRTTAV {
namespace {

// The low byte goes first: 0x1234 is written as 0x34, 0x12.
void Put16(uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* bytes, uint32_t value) {
  // Byte i takes bits 8·i to 8·i+7, so 16 is written as 10 00 00 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t Get16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

uint32_t Get32(const uint8_t* bytes) {
  uint32_t value = 0;
  // This is the inverse of Put32. Each byte is widened to uint32 before the shift, so byte 3
  // reaches bits 24 to 31.
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return value;
}

// The words of ParseScheduleRecord.
constexpr wchar_t kRuleDelayFor[] = L"delay_for";
constexpr wchar_t kRuleDisplayEvery[] = L"display_every";
constexpr wchar_t kUnitDays[] = L"days";
constexpr wchar_t kUnitLaunches[] = L"launches";
constexpr wchar_t kWhenStartup[] = L"startup";
constexpr wchar_t kWhenExit[] = L"exit";
constexpr wchar_t kEndAfterDays[] = L"end_after_days";

// The kind of a "display_every" record; nullopt for a combination not listed.
std::optional<uint16_t> DisplayEveryKind(const WStringEx& unit, const WStringEx& when) {
  // Both flags are computed up front. A unit that is neither word leaves both false, which yields
  // nullopt for any `when`.
  const bool launches = unit.EqualsNoCase(kUnitLaunches);
  const bool days = unit.EqualsNoCase(kUnitDays);
  if (when.EqualsNoCase(kWhenStartup)) {
    if (launches) return kEveryNLaunchesAtStartup;
    if (days) return kEveryNDaysAtStartup;
  } else if (when.EqualsNoCase(kWhenExit)) {
    if (launches) return kEveryNLaunchesAtExit;
    if (days) return kEveryNDaysAtExit;
  }
  // This is also reached when `when` is neither "startup" nor "exit".
  return std::nullopt;
}

}  // namespace

void EncodeScheduleRecord(const ScheduleRecord& record, uint8_t* bytes) {
  Put16(bytes, record.event);
  Put16(bytes + 2, record.kind);
  // An interval of -1 is stored as FF FF. DecodeScheduleRecord's cast back to int16 restores -1.
  Put16(bytes + 4, static_cast<uint16_t>(record.interval));
  // kNoLimit (-1) is stored as four 0xFF bytes and comes back as -1.
  Put32(bytes + 6, static_cast<uint32_t>(record.limit));
  Put16(bytes + 10, record.limit_unit);
}

ScheduleRecord DecodeScheduleRecord(const uint8_t* bytes) {
  ScheduleRecord record;
  record.event = Get16(bytes);
  record.kind = Get16(bytes + 2);
  record.interval = static_cast<int16_t>(Get16(bytes + 4));
  record.limit = static_cast<int32_t>(Get32(bytes + 6));
  record.limit_unit = Get16(bytes + 10);
  return record;
}

ScheduleBlob MakeScheduleBlob(const std::vector<ScheduleRecord>& records) {
  // The vector is zero-filled and its size is final here. Two records give 4 + 24 = 28 bytes.
  ScheduleBlob blob(kScheduleBlobHeaderSize + records.size() * kScheduleRecordSize);
  // The length can be stamped before the records are encoded, because encoding never changes the
  // size.
  UpdateScheduleBlobLength(blob);
  for (size_t i = 0; i < records.size(); ++i) {
    EncodeScheduleRecord(records[i],
                         blob.data() + kScheduleBlobHeaderSize + i * kScheduleRecordSize);
  }
  return blob;
}

std::vector<ScheduleRecord> ScheduleBlobRecords(const ScheduleBlob& blob) {
  std::vector<ScheduleRecord> records;
  // The loop stops before a trailing partial record and ignores the length field. A 20-byte blob
  // yields one record, and its last 4 bytes are skipped.
  for (size_t at = kScheduleBlobHeaderSize; at + kScheduleRecordSize <= blob.size();
       at += kScheduleRecordSize) {
    records.push_back(DecodeScheduleRecord(blob.data() + at));
  }
  return records;
}

void UpdateScheduleBlobLength(ScheduleBlob& blob) {
  // A blob shorter than the header is left unchanged.
  if (blob.size() >= kScheduleBlobHeaderSize)
    Put32(blob.data(), static_cast<uint32_t>(blob.size()));
}

uint32_t ScheduleBlobLength(const ScheduleBlob& blob) {
  return blob.size() < kScheduleBlobHeaderSize ? 0 : Get32(blob.data());
}

BlobCheck CheckScheduleBlob(const ScheduleBlob& blob) {
  if (blob.size() < kScheduleBlobHeaderSize) return BlobCheck::kTooShort;
  // A length mismatch is reported before a partial record is checked.
  if (ScheduleBlobLength(blob) != blob.size()) return BlobCheck::kLengthMismatch;
  // A 22-byte blob whose field says 22 leaves 18 bytes, and 18 % 12 = 6, so the last record is
  // partial.
  if ((blob.size() - kScheduleBlobHeaderSize) % kScheduleRecordSize != 0) {
    return BlobCheck::kPartialRecord;
  }
  return BlobCheck::kValid;
}

ScheduleBlob MakeScheduleRecord(uint16_t event, uint16_t kind, int16_t interval,
                                uint16_t limit_unit, int32_t limit) {
  try {
    // The aggregate order is event, kind, interval, limit, limit_unit. The parameters list
    // limit_unit before limit.
    return MakeScheduleBlob({ScheduleRecord{event, kind, interval, limit, limit_unit}});
  } catch (const std::bad_alloc&) {
    // An empty blob is what CheckScheduleBlob reports as kTooShort.
    return ScheduleBlob();
  }
}

ScheduleBlob ParseScheduleRecord(uint16_t event, const WStringEx& rule, const WStringEx& value,
                                 const WStringEx& unit, const WStringEx& end_rule,
                                 const WStringEx& end_value, const WStringEx& when) {
  // Fields start at 0. An unmatched rule still yields a 16-byte blob in which only the event is
  // set.
  ScheduleRecord record;
  record.event = event;
  if (rule.EqualsNoCase(kRuleDelayFor)) {
    record.kind = kDelay;
    record.interval = -1;
    record.limit = static_cast<int32_t>(ReadDecimalInt64(value));
    record.limit_unit = unit.EqualsNoCase(kUnitDays) ? kLimitUnitDays : kLimitUnitCount;
  } else if (rule.EqualsNoCase(kRuleDisplayEvery)) {
    if (std::optional<uint16_t> kind = DisplayEveryKind(unit, when)) {
      record.kind = *kind;
      record.interval = static_cast<int16_t>(ReadDecimalInt64(value));
      // An empty end value stores kNoLimit, so HasLimit is false for the record.
      record.limit =
          end_value.empty() ? kNoLimit : static_cast<int32_t>(ReadDecimalInt64(end_value));
      record.limit_unit = end_rule.EqualsNoCase(kEndAfterDays) ? kLimitUnitDays : kLimitUnitCount;
    }
  }
  return MakeScheduleBlob({record});
}

}  // namespace MRTTAV
