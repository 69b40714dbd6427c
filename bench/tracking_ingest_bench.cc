// tavserver taking tracking: posts per second and the 99th-percentile answer time
// of posts that each carry message tracking and feature usage, from N keep-alive
// connections, into SQLite or PostgreSQL; then the report's totals against what
// was sent (nothing lost, nothing counted twice). Each connection posts for
// installs of its own; every second post is the replay of the one before (an
// answer lost after the commit), which must not count.
//
//   build/bench/tracking_ingest_bench [--database DB] [--connections N] [--posts M]
//
// Without --database a SQLite file in a temporary folder is used. A database that
// holds earlier runs is fine: each run posts for installs of its own, and its totals
// are compared with what it adds.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/tavserver/message_server.h"
#include "tools/tavserver/tracking_store_sql.h"

namespace {

using namespace MRTTAV::tavserver;

std::string TrackingPost(const std::string& install, int sequence, int views) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<multipart>\n<productmanifest "
         "version=\"1\">\n  <licenseinfolist>\n\t  <licenseinfo licenseid=\"1111\" "
         "sourceid=\"2222\" language=\"en\" version=\"11.0\" >\n\t\t<servercookies>\n"
         "\t\t\t<cookie key=\"tavinstall\" value=\"" + install + "\" />\n"
         "\t\t\t<cookie key=\"tavsequence\" value=\"" + std::to_string(sequence) + "\" />\n"
         "\t\t</servercookies>\n  </licenseinfo>\n  </licenseinfolist>\n </productmanifest>\n"
         "<request version=\"3\" type=\"messages\">\n</request>\n"
         "<request version=\"2\" type=\"message_tracking\">\n<messagetracking>"
         "<trackingactivitylist><trackingactivity source=\"Center\" type=\"View\" ><![CDATA[ "
         "welcome-" + std::to_string(views) + "; ]]></trackingactivity><trackingactivity "
         "source=\"Center\" type=\"Click\" ><![CDATA[ welcome-1; ]]></trackingactivity>"
         "</trackingactivitylist></messagetracking>\n</request>\n"
         "<request version=\"1\" type=\"feature_usage_track\">\n<feature_usage_list>\n"
         "<feature_usage id=\"export\" usagecount=\"2\" />\n</feature_usage_list>\n</request>\n"
         "<request version=\"1\" type=\"message_policy\" />\n</multipart>\n";
}

int64_t Views(TrackingStore& store) {
  auto tables = store.Read({});
  int64_t views = 0;
  if (!tables.ok()) return -1;
  for (const auto& day : tables->messages) {
    for (const auto& action : day.actions) {
      if (action.action == "View") views += action.count;
    }
  }
  return views;
}

}  // namespace

int main(int argc, char** argv) {
  std::string database;
  int connections = 16, posts = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--database") database = argv[i + 1];
    else if (name == "--connections") connections = std::stoi(argv[i + 1]);
    else if (name == "--posts") posts = std::stoi(argv[i + 1]);
  }
  std::filesystem::path folder;
  if (database.empty()) {
    folder = std::filesystem::temp_directory_path() /
             ("tracking-bench-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    database = (folder / "tracking.db").string();
  }
  ServerOptions options;
  options.port = 0;
  options.database = database;
  MessageServer message_server(options);
  std::string error;
  if (!message_server.Start(&error)) {
    std::fprintf(stderr, "cannot start: %s\n", error.c_str());
    return 1;
  }
  const int64_t before = Views(*message_server.tracking_store());
  // Installs of their own for this run: one of an earlier run would be taken, rightly,
  // for a retry of its last post.
  const unsigned run = std::random_device()();
  std::vector<std::vector<double>> times(connections);
  std::atomic<int> failed{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client(message_server.BaseUrl());
      client.set_keep_alive(true);
      for (int p = 0; p < posts; ++p) {
        char install[33];
        std::snprintf(install, sizeof install, "%08x%08x%016x", run, c + 1, p / 2 + 1);
        // Every even post is new; the odd one after it replays it.
        const std::string body = TrackingPost(install, 1, 3);
        const auto sent = std::chrono::steady_clock::now();
        auto answer = client.Post("/servlet/MessageCenterServer", body, "text/xml");
        times[c].push_back(std::chrono::duration<double, std::milli>(
                               std::chrono::steady_clock::now() - sent).count());
        if (!answer || answer->status != 200 ||
            answer->body.find("type=\"message_tracking\" status=\"ok\"") == std::string::npos) {
          ++failed;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::vector<double> all;
  for (const auto& list : times) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  const double p99 = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
  const int64_t counted = Views(*message_server.tracking_store()) - before;
  const int64_t expected = static_cast<int64_t>(connections) * ((posts + 1) / 2) * 3;
  std::printf("%s: %d connections, %zu posts in %.2f s: %.0f posts/s, p99 %.1f ms; "
              "not acknowledged %d; views counted %lld of %lld sent once (%s)\n",
              std::string(message_server.tracking_store()->engine()).c_str(), connections, all.size(),
              seconds, all.size() / seconds, p99, failed.load(), static_cast<long long>(counted),
              static_cast<long long>(expected), counted == expected ? "exact" : "WRONG");
  message_server.Stop();
  if (!folder.empty()) std::filesystem::remove_all(folder);
  return counted == expected && failed == 0 ? 0 : 1;
}
