// CFileTracker: names, versions and checksums of a fixed list of product files,
// for the message conditions (the file information manifest) and for the server
// (the "ft" request part, whose texts are scrambled).
//
// The file list, in this order (module folders as the product contexts report
// them; paths are a folder and a file name joined with "/"):
//   1. "KVOClient.dll" in the main product context's module folder;
//   2. the running executable, as the system reports its path, split at the last
//      "/" into folder and file name; left out when the path is unknown;
//   3. the main product's own library: the library name the main context was
//      created with ("dllname" of the console's ini file), in its module folder;
//   4. every further product context of the core map, in map order: its library
//      name in its own module folder.
// The tracker reads the products from a product list source (ProductFilesOf in
// framework/context builds one from a product context). Without a source, or when
// the source answers no product, the list is empty. A file that does not exist still
// has its entry, with empty version and checksum. Per file:
//   version   the "FileVersion" text of its version resource when that is shorter
//             than 260 characters (GetFileVersionString), else empty;
//   checksum  the PE image checksum computed from the file (GetFileChecksum), in
//             lower-case hexadecimal without leading zeros; empty when the file is
//             no PE image or cannot be read.
//
// Reset does nothing: the server's "ok" for the ft part changes nothing. The
// tracker keeps no state but its context (what was read from the files is
// remembered process-wide, see ReadTrackedFile); nothing is logged and nothing
// fails.
// Not thread-safe; the source reads the contexts' folders and names, which do not
// change after creation.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/tracking/tracker.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// One file of the list, with what was read from it.
struct TrackedFileInfo {
  WStringEx folder;    // as the context or the system reports it
  WStringEx file_name;
  WStringEx version;   // empty when none
  WStringEx checksum;  // lower-case hex; empty when none
};

// Where a product's files lie: its module folder and its library's file name.
struct TrackedProduct {
  WStringEx module_folder;
  WStringEx library_name;
};

class CFileTracker : public WTracker {
 public:
  // The products whose files are tracked, read at each use: the main product
  // first, then the further products in order; empty when there is none.
  using ProductListSource = std::function<std::vector<TrackedProduct>()>;
  // The full path of the running executable; empty when unknown.
  using ExecutablePathSource = std::function<WStringEx()>;
  // The scrambling key of the next bag.
  using KeySource = std::function<uint8_t()>;

  // platform::ExecutablePath and TimeSeededKey.
  CFileTracker();
  // Tests choose the executable and the keys; an empty function stands for the
  // default.
  CFileTracker(ExecutablePathSource executable_path, KeySource key);

  // The "ft" part for the file list. Each bag takes a key from the key source;
  // its property names and values are scrambled with it (ScrambleText), so the
  // part is plain ASCII. Without files the pbags element is empty.
  void GetRequestPart(WStringEx& out) override;
  // Nothing: the file information is sent again with every request.
  void Reset() override;
  // The file information manifest for the file list, file names, versions and
  // checksums XML-escaped.
  virtual WStringEx GetFileInfoManifest();
  // The products to read the files of; an empty function unbinds. Whatever the
  // source reads must outlive the tracker's use.
  virtual void SetProductList(ProductListSource products);

  WStringEx GetRequestPart();
  // The file list, read now (see the header comment).
  std::vector<TrackedFileInfo> ReadFileList() const;

 protected:
  ~CFileTracker() override;

 private:
  ProductListSource products_;
  ExecutablePathSource executable_path_;
  KeySource key_;
};

// A scrambled text: upper case (Unicode simple case mapping), encoded as UTF-8,
// every byte XORed with `key` and written as two upper-case hexadecimal digits.
WStringEx ScrambleText(const WStringEx& text, uint8_t key);

// A key for one bag: the low 8 bits of the first number of a random generator
// seeded with the current time in seconds. Keys drawn in the same second are
// equal, as they were when the C library's generator was seeded per bag; the
// generator is a local one, so the process's rand() sequence is left alone.
uint8_t TimeSeededKey();

// Version and checksum of the file `file_name` in `folder`. What was read from a
// regular file whose last change lies a few seconds back is remembered for the
// process (any thread; a mutex guards it) and served again while the file keeps
// its device, inode, size, modification time and change time, so that the
// manifest and the request part of one retrieval read each file once.
TrackedFileInfo ReadTrackedFile(const WStringEx& folder, const WStringEx& file_name);

}  // namespace MRTTAV
