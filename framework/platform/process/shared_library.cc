#include "framework/platform/process/shared_library.h"

#include <dlfcn.h>

#include <utility>

#include "tav/platform/text.h"

namespace MRTTAV::platform {

SharedLibrary::~SharedLibrary() { Close(); }

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), last_error_(std::move(other.last_error_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    last_error_ = std::move(other.last_error_);
  }
  return *this;
}

bool SharedLibrary::Load(const std::wstring& path) {
  Close();
  last_error_.clear();
  if (path.empty()) {
    last_error_ = "empty library path";
    return false;
  }
  // UTF-8, the file-system encoding std::filesystem uses here, so a path found by
  // directory iteration loads as the same file.
  std::string native = WideToUtf8(path);
  // dlopen searches the system's library path for a name without a slash; a
  // plug-in named relative to the current folder must not pick up a system library.
  if (native.find('/') == std::string::npos) native = "./" + native;
  handle_ = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    last_error_ = reason != nullptr ? reason : "dlopen failed";
    return false;
  }
  return true;
}

void SharedLibrary::Close() {
  if (handle_ != nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

void* SharedLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return dlsym(handle_, name);
}

}  // namespace MRTTAV::platform
