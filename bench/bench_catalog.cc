// Writes a tavserver catalog for the end-to-end benchmark (bench/retrieval-vs-curl):
// product 1111_2222, language en, with N messages, each with an inline body of
// about B bytes and one listed download of D bytes served from the catalog.
//
//   bench_catalog DIR [N=1000] [B=2048] [D=10240]
//
// Also writes DIR/downloads.txt: one line per download, the URL path below the
// server ("/content/...") and the file's name, for a client that fetches the
// same files. Exit code 0, or 1 with a message on standard error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr char kProductFolder[] = "1111_2222/en";
constexpr char kContentFolder[] = "content/bench";

struct Sizes {
  int messages = 1000;
  size_t inline_bytes = 2048;
  size_t download_bytes = 10240;
};

std::string MessageId(int index) {
  char id[16];
  std::snprintf(id, sizeof id, "m%04d", index);
  return id;
}

// An HTML page of exactly `bytes` bytes (at least the frame's length).
std::string InlineBody(const std::string& id, size_t bytes) {
  const std::string head = "<html><body><h1>Message " + id + "</h1><p>";
  const std::string tail = "</p></body></html>";
  const std::string words = "The quick brown fox jumps over the lazy dog. ";
  std::string text;
  while (head.size() + text.size() + tail.size() < bytes) text += words;
  text.resize(bytes > head.size() + tail.size() ? bytes - head.size() - tail.size() : 0);
  return head + text + tail;
}

// Bytes that do not compress, the same on every run.
std::string DownloadBytes(int index, size_t bytes) {
  std::string data(bytes, '\0');
  uint32_t state = 2463534242u + static_cast<uint32_t>(index);
  for (char& c : data) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state & 0xff);
  }
  return data;
}

std::string MessageElement(const std::string& id, const std::string& body) {
  return "<message id=\"" + id +
         "\" type=\"Info\" modified-timestamp=\"1700000000\" priority=\"0\" title=\"Message " +
         id + "\" pushdisplaytype=\"None\">\n<contents>\n<content type=\"body\" localpath=\"" +
         id + "/body.html\" width=\"480\" height=\"320\"><![CDATA[" + body +
         "]]></content>\n<content type=\"image\" localpath=\"" + id +
         "/image.bin\"/>\n</contents>\n<downloads>\n<download url=\"/" + kContentFolder + "/" +
         id + ".bin\" localpath=\"" + id + "/image.bin\"/>\n</downloads>\n</message>\n";
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool WriteCatalog(const fs::path& dir, const Sizes& sizes) {
  std::error_code error;
  fs::create_directories(dir / kProductFolder, error);
  fs::create_directories(dir / kContentFolder, error);
  if (error) return false;
  std::string messages = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<messages>\n";
  std::string downloads;
  for (int i = 1; i <= sizes.messages; ++i) {
    const std::string id = MessageId(i);
    messages += MessageElement(id, InlineBody(id, sizes.inline_bytes));
    const std::string name = id + ".bin";
    if (!WriteFile(dir / kContentFolder / name, DownloadBytes(i, sizes.download_bytes))) {
      return false;
    }
    downloads += std::string("/") + kContentFolder + "/" + name + " " + name + "\n";
  }
  messages += "</messages>\n";
  return WriteFile(dir / "catalog.ini", "[catalog]\n") &&
         WriteFile(dir / kProductFolder / "messages.xml", messages) &&
         WriteFile(dir / "downloads.txt", downloads);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::cerr << "usage: bench_catalog DIR [MESSAGES=1000] [INLINE_BYTES=2048] "
                 "[DOWNLOAD_BYTES=10240]\n";
    return 1;
  }
  Sizes sizes;
  if (argc > 2) sizes.messages = std::atoi(argv[2]);
  if (argc > 3) sizes.inline_bytes = std::strtoul(argv[3], nullptr, 10);
  if (argc > 4) sizes.download_bytes = std::strtoul(argv[4], nullptr, 10);
  if (sizes.messages <= 0 || sizes.messages > 999999) {
    std::cerr << "bench_catalog: MESSAGES must be 1 to 999999\n";
    return 1;
  }
  if (!WriteCatalog(argv[1], sizes)) {
    std::cerr << "bench_catalog: cannot write the catalog in " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
