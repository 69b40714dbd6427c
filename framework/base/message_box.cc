#include "framework/base/message_box.h"

#include <cstdio>
#include <string>
#include <utility>

#include "tav/logger.h"
#include "tav/platform/mutex.h"
#include "tav/platform/text.h"
#include "tav/thread_annotations.h"

namespace MRTTAV {
namespace {

// The shower is called with the lock held: a host's shower is never called after
// it was replaced, and boxes of several threads come one after the other.
class MessageBoxes {
 public:
  void Set(MessageBoxShower shower) EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    shower_ = std::move(shower);
  }
  void Show(const WStringEx& text) EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    if (shower_) {
      shower_(text);
    } else {
      WriteMessageBoxToStandardError(text);
    }
  }

 private:
  platform::Mutex mutex_;
  MessageBoxShower shower_ GUARDED_BY(mutex_);
};

MessageBoxes& Boxes() {
  static MessageBoxes* boxes = new MessageBoxes();  // never destroyed: used up to exit
  return *boxes;
}

}  // namespace

void SetMessageBoxShower(MessageBoxShower shower) { Boxes().Set(std::move(shower)); }

void ShowMessageBox(const WStringEx& text) {
  CTAVLogger::Log(text, 0);
  Boxes().Show(text);
}

void WriteMessageBoxToStandardError(const WStringEx& text) {
  const std::string narrow = platform::WideToNarrow(text) + "\n";
  std::fwrite(narrow.data(), 1, narrow.size(), stderr);
  std::fflush(stderr);
}

}  // namespace MRTTAV
