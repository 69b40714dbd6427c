// Shared libraries loaded at run time: the substitute for LoadLibraryExW /
// GetProcAddress / FreeLibrary.
//
// Search order for the library's own dependencies. Windows' altered search path
// looks for a DLL's dependencies in the DLL's folder first. The dynamic loader
// here has no such switch: the dependencies of a library are found through the
// library's own RUNPATH (or RPATH), then LD_LIBRARY_PATH and the system paths.
// A plug-in that ships libraries beside itself must therefore be linked with
// RUNPATH "$ORIGIN" (for instance `-Wl,-rpath,'$ORIGIN'`), which makes the loader
// look in the plug-in's own folder first, as Windows does.
//
// The library itself is always loaded from the path given: a bare file name is
// taken relative to the current folder, never searched for in the system's
// library path. Libraries are loaded with RTLD_NOW | RTLD_LOCAL: every symbol is
// bound at load time (an unresolved one fails the load instead of a later call),
// and no library's symbols leak into the lookup of another, so every plug-in may
// export the same function names.
#pragma once

#include <string>

namespace MRTTAV::platform {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  // Unloads the library when one is loaded.
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;

  // Loads the library at `path`, unloading any library held before. False when
  // the file is missing or is not a loadable library for this process; the
  // loader's reason is then in LastError().
  bool Load(const std::wstring& path);
  // Unloads the library; nothing happens when none is loaded.
  void Close();
  bool IsLoaded() const { return handle_ != nullptr; }

  // Address of an exported symbol; null when it is missing or nothing is loaded.
  // The address is valid until the library is closed.
  void* Symbol(const char* name) const;
  // The same, cast to a function pointer type.
  template <typename Function>
  Function FunctionNamed(const char* name) const {
    return reinterpret_cast<Function>(Symbol(name));
  }

  // The loader's message for the last failed Load, empty after a success.
  const std::string& LastError() const { return last_error_; }

 private:
  void* handle_ = nullptr;
  std::string last_error_;
};

}  // namespace MRTTAV::platform
