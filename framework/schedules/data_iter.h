// WTAVDataIter: one blob of fixed-size records of one layout, and a read cursor.
// The blob starts with its uint32 little-endian total length (schedule_record.h);
// the records follow it. Layouts and their record sizes: 0 (schedule records) and
// 3: 12 bytes; 1: 260 bytes; 2: 6 bytes. Only layout 0 can be read as records.
//
// Not thread-safe; nothing throws apart from std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/schedules/schedule_record.h"

namespace MRTTAV {

inline constexpr int kNoLayout = -1;
inline constexpr int kScheduleLayout = 0;
// ReadRecord's answers.
inline constexpr int kReadOk = 0;
inline constexpr int kReadFailed = 10;

// The record size of a layout; 0 for an unknown one.
size_t RecordSizeOfLayout(int layout);

class WTAVDataIter {
 public:
  WTAVDataIter() = default;
  virtual ~WTAVDataIter();
  WTAVDataIter(const WTAVDataIter&) = delete;
  WTAVDataIter& operator=(const WTAVDataIter&) = delete;

  // Takes the blob and its layout, drops the previous blob and puts the cursor on
  // the first record. False (nothing changed) for an empty blob or an unknown layout.
  virtual bool SetBlob(ScheduleBlob blob, int layout);
  virtual bool HasLayout() const { return layout_ != kNoLayout; }
  // Whether a full record remains at the cursor.
  virtual bool HasRecord() const;
  virtual bool IsEmpty() const { return blob_.empty(); }
  // Appends one record of `layout` (RecordSizeOfLayout bytes at `record`) and
  // updates the length field. Without blob and layout it first creates an empty
  // blob of that layout; a record of another layout than the held one is refused.
  virtual bool AppendRecord(const uint8_t* record, int layout);
  virtual const ScheduleBlob& GetBlob() const { return blob_; }

  int layout() const { return layout_; }
  // Copies the schedule record at the cursor and, with `advance`, moves past it.
  // kReadFailed when the layout is not 0 or no full record remains.
  int ReadRecord(ScheduleRecord& record, bool advance);
  // Moves the cursor back by one record (not before the first).
  void StepBack();
  // Puts the cursor on the first record.
  void Rewind() { cursor_ = kScheduleBlobHeaderSize; }
  // The index of the record at the cursor.
  size_t CursorIndex() const;
  // The records from the cursor on, as a new blob (the consumed ones dropped).
  ScheduleBlob RemainingRecords() const;

 protected:
  void DropBlob();

 private:
  ScheduleBlob blob_;
  int layout_ = kNoLayout;
  size_t cursor_ = kScheduleBlobHeaderSize;  // byte offset into blob_
};

}  // namespace MRTTAV
