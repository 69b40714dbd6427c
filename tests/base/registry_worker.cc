// Helper program of the registry tests; the hive is the one TAV_ROOT names.
//
//   registry_worker write <index> <count> [<start-fd>]
//     waits until <start-fd> reaches its end (the test closes the pipe to start all
//     workers at once), then writes <count> values "p<index>-<n>" = "<index>:<n>" to
//     HKCU "Software\Shared" and reads each back; exits 1 at the first write or read
//     that fails.
//   registry_worker read-only <key> <name> <expected>
//     when run as root first becomes the user "nobody"; then expects to read
//     <expected> from HKLM <key> <name> (exit 2 otherwise) and to be refused a write
//     (exit 3 otherwise).
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tav/registry.h"
#include "tav/platform/text.h"

namespace {

using namespace MRTTAV;

constexpr wchar_t kSharedKey[] = L"Software\\Shared";
constexpr uid_t kNobody = 65534;

int WriteValues(int index, int count, int start_fd) {
  if (start_fd >= 0) {
    char byte;
    while (read(start_fd, &byte, 1) > 0) {
    }
  }
  for (int n = 0; n < count; ++n) {
    WStringEx name = WStringEx::Format(L"p%d-%d", index, n);
    WStringEx text = WStringEx::Format(L"%d:%d", index, n);
    if (!RegWriteString(HKEY_CURRENT_USER, kSharedKey, name, text)) {
      std::fprintf(stderr, "write %d of process %d failed\n", n, index);
      return 1;
    }
    if (RegReadString(HKEY_CURRENT_USER, kSharedKey, name) != text) {
      std::fprintf(stderr, "read back %d of process %d failed\n", n, index);
      return 1;
    }
  }
  return 0;
}

int ReadOnly(const WStringEx& key, const WStringEx& name, const WStringEx& expected) {
  if (geteuid() == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
      std::perror("dropping root");
      return 4;
    }
  }
  WStringEx text = RegReadString(HKEY_LOCAL_MACHINE, key, name);
  if (text != expected) {
    std::fprintf(stderr, "read \"%s\"\n", text.ToUtf8().c_str());
    return 2;
  }
  if (RegWriteString(HKEY_LOCAL_MACHINE, key, name, L"changed")) return 3;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && (argc == 4 || argc == 5)) {
    return WriteValues(std::atoi(argv[2]), std::atoi(argv[3]), argc == 5 ? std::atoi(argv[4]) : -1);
  }
  if (mode == "read-only" && argc == 5) {
    return ReadOnly(WStringEx::FromUtf8(argv[2]), WStringEx::FromUtf8(argv[3]),
                    WStringEx::FromUtf8(argv[4]));
  }
  std::fprintf(stderr, "usage: registry_worker write <index> <count> [<start-fd>] | "
                       "read-only <key> <name> <expected>\n");
  return 64;
}
