/*
 * Implements the record iterator over a length-prefixed blob. The cursor is a byte offset that
 * starts just past the header and moves in steps of the layout's record size. AppendRecord keeps
 * the header's length field in step with the bytes, and RemainingRecords builds a fresh header for
 * the tail.
 */
#include "framework/schedules/data_iter.h"

#include <utility>

namespace MRTTAV {

size_t RecordSizeOfLayout(int layout) {
  switch (layout) {
    case 0:
    case 3:
      return kScheduleRecordSize;
    case 1:
      return 260;
    case 2:
      return 6;
    default:
      return 0;
  }
}

WTAVDataIter::~WTAVDataIter() = default;

bool WTAVDataIter::SetBlob(ScheduleBlob blob, int layout) {
  if (blob.size() < kScheduleBlobHeaderSize || RecordSizeOfLayout(layout) == 0) return false;
  blob_ = std::move(blob);
  layout_ = layout;
  Rewind();
  return true;
}

bool WTAVDataIter::HasRecord() const {
  const size_t size = RecordSizeOfLayout(layout_);
  // True only when all the record's bytes from the cursor fit, so a trailing partial record is
  // never read.
  return size != 0 && cursor_ + size <= blob_.size();
}

bool WTAVDataIter::AppendRecord(const uint8_t* record, int layout) {
  const size_t size = RecordSizeOfLayout(layout);
  if (size == 0) return false;
  // An iterator holding nothing adopts the layout of its first record by starting an empty,
  // header-only blob.
  if (blob_.empty() && layout_ == kNoLayout) {
    if (!SetBlob(MakeScheduleBlob({}), layout)) return false;
  }
  if (layout != layout_) return false;
  blob_.insert(blob_.end(), record, record + size);
  UpdateScheduleBlobLength(blob_);
  return true;
}

int WTAVDataIter::ReadRecord(ScheduleRecord& record, bool advance) {
  if (layout_ != kScheduleLayout || !HasRecord()) return kReadFailed;
  record = DecodeScheduleRecord(blob_.data() + cursor_);
  if (advance) cursor_ += kScheduleRecordSize;
  return kReadOk;
}

void WTAVDataIter::StepBack() {
  const size_t size = RecordSizeOfLayout(layout_);
  // The guard keeps the cursor at or past the first record, so stepping back from the first record
  // does nothing.
  if (size != 0 && cursor_ >= kScheduleBlobHeaderSize + size) cursor_ -= size;
}

size_t WTAVDataIter::CursorIndex() const {
  const size_t size = RecordSizeOfLayout(layout_);
  return size == 0 ? 0 : (cursor_ - kScheduleBlobHeaderSize) / size;
}

ScheduleBlob WTAVDataIter::RemainingRecords() const {
  ScheduleBlob rest = MakeScheduleBlob({});
  if (cursor_ < blob_.size()) rest.insert(rest.end(), blob_.begin() + cursor_, blob_.end());
  UpdateScheduleBlobLength(rest);
  return rest;
}

void WTAVDataIter::DropBlob() {
  blob_.clear();
  layout_ = kNoLayout;
  Rewind();
}

}  // namespace MRTTAV
