// Downloads from a real nginx on loopback: a file keeps the server's
// Last-Modified, so the next run's If-Modified-Since matches nginx's exact date
// comparison and every file is answered 304 instead of being sent again.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/transport/download_file.h"
#include "tav/platform/files.h"
#include "tests/support/loopback_socket.h"
#include "tests/transport/transport_fixture.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kNginx[] = "/usr/sbin/nginx";

// nginx as a child process, with its own configuration, logs and temporary
// folders below `folder`, serving `root` on 127.0.0.1 and a free port.
class NginxProcess {
 public:
  NginxProcess(const fs::path& folder, const fs::path& root) : folder_(folder), root_(root) {}
  ~NginxProcess() { Stop(); }
  NginxProcess(const NginxProcess&) = delete;
  NginxProcess& operator=(const NginxProcess&) = delete;

  // False when nginx is missing or did not come up; a port taken between our
  // look at it and nginx's bind is tried again with another.
  bool Start() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const int probe = ListenOnLoopback(1, &port_);
      if (probe < 0) return false;
      close(probe);
      WriteConfig();
      if (Spawn() && WaitUntilServing()) return true;
      Stop();
    }
    return false;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The access log's lines ("<path> <status>") once it has `count` of them;
  // nginx writes a line only after it sent its answer, so wait, within a bound.
  std::vector<std::string> WaitForLogLines(size_t count) const {
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
      lines.clear();
      std::ifstream in(folder_ / "access.log");
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return lines;
  }

 private:
  void WriteConfig() {
    const std::string f = folder_.string();
    std::ofstream out(folder_ / "nginx.conf", std::ios::trunc);
    out << "daemon off;\nmaster_process off;\npid " << f << "/nginx.pid;\n"
        << "error_log " << f << "/error.log;\nevents { worker_connections 64; }\nhttp {\n"
        << "  log_format status '$request_uri $status';\n"
        << "  access_log " << f << "/access.log status;\n"
        << "  client_body_temp_path " << f << "/body;\n  proxy_temp_path " << f << "/proxy;\n"
        << "  fastcgi_temp_path " << f << "/fastcgi;\n  uwsgi_temp_path " << f << "/uwsgi;\n"
        << "  scgi_temp_path " << f << "/scgi;\n"
        << "  server { listen 127.0.0.1:" << port_ << "; root " << root_.string() << "; }\n}\n";
  }

  bool Spawn() {
    const std::string prefix = folder_.string();
    const std::string config = (folder_ / "nginx.conf").string();
    const std::string error_log = (folder_ / "error.log").string();
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      execl(kNginx, kNginx, "-p", prefix.c_str(), "-c", config.c_str(), "-e", error_log.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    return true;
  }

  // Until a connection is taken (true) or nginx ended or 10 s passed (false).
  bool WaitUntilServing() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, nullptr, WNOHANG) != 0) {
        pid_ = -1;
        return false;
      }
      if (Connects()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // A connection opened and closed without a request, which nginx does not log.
  bool Connects() const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
  }

  fs::path folder_;
  fs::path root_;
  int port_ = -1;
  pid_t pid_ = -1;
};

class NginxDownloadTest : public TransportTest {};

TEST_F(NginxDownloadTest, SecondRunIsAnswered304ForEveryFile) {
  ASSERT_TRUE(fs::exists(kNginx)) << "nginx is missing: run scripts/setup";
  const fs::path root = WorkPath("site");
  struct Served {
    std::string name;
    std::string bytes;
    int64_t modified;
  };
  const Served kFiles[] = {
      {"page.html", "<html><body>page</body></html>", 1362492187},
      {"image.bin", std::string("\x89PNG\0\x01", 6) + std::string(20000, 'i'), 1700000001},
      {"note.txt", "note", 946684800},
  };
  for (const Served& file : kFiles) {
    WriteFileBytes(root / "content" / file.name, file.bytes);
    ASSERT_TRUE(platform::SetModificationTime((root / "content" / file.name).wstring(), file.modified).ok());
  }
  fs::create_directories(WorkPath("nginx"));
  NginxProcess nginx(WorkPath("nginx"), root);
  ASSERT_TRUE(nginx.Start()) << ReadFileBytes(WorkPath("nginx") / "error.log");

  size_t logged = 0;
  for (int parallel : {1, 4}) {
    SCOPED_TRACE("parallel " + std::to_string(parallel));
    const fs::path local = WorkPath("cache" + std::to_string(parallel));
    fs::create_directories(local);
    std::vector<FileDownload> files;
    for (const Served& file : kFiles) {
      files.push_back({Wide(nginx.Url("/content/" + file.name)), (local / file.name).wstring(), false});
    }
    EXPECT_EQ(DownloadFiles(files, parallel), std::vector<bool>(std::size(kFiles), true));
    std::vector<ino_t> inodes;
    for (const Served& file : kFiles) {
      EXPECT_EQ(ReadFileBytes(local / file.name), file.bytes);
      int64_t modified = -1;
      EXPECT_TRUE(platform::GetModificationTime((local / file.name).wstring(), &modified));
      EXPECT_EQ(modified, file.modified) << file.name;
      struct stat info {};
      ASSERT_EQ(stat((local / file.name).c_str(), &info), 0);
      inodes.push_back(info.st_ino);
    }
    EXPECT_EQ(DownloadFiles(files, parallel), std::vector<bool>(std::size(kFiles), true));
    // Each run's requests in the log: 200 for the first, 304 for the second.
    const std::vector<std::string> lines = nginx.WaitForLogLines(logged + 2 * std::size(kFiles));
    ASSERT_EQ(lines.size(), logged + 2 * std::size(kFiles));
    for (size_t i = 0; i < 2 * std::size(kFiles); ++i) {
      const std::string status = i < std::size(kFiles) ? " 200" : " 304";
      EXPECT_TRUE(lines[logged + i].ends_with(status)) << lines[logged + i];
    }
    logged = lines.size();
    // A 304 leaves the very file in place: a 200 would have put a new one there.
    for (size_t i = 0; i < std::size(kFiles); ++i) {
      struct stat info {};
      ASSERT_EQ(stat((local / kFiles[i].name).c_str(), &info), 0);
      EXPECT_EQ(info.st_ino, inodes[i]) << kFiles[i].name << " was sent again";
      EXPECT_EQ(ReadFileBytes(local / kFiles[i].name), kFiles[i].bytes);
    }
  }
}

}  // namespace
}  // namespace MRTTAV::testing
