// A fixed-rate load of single-name GET requests on velnor-serve over
// loopback: C connections, each sending its share of R requests a second on a
// schedule for S seconds. Latency counts from the time a request was due, so
// a stalled service shows in the figures instead of slowing the load (the
// closed loop of wrk would hide it).
//
//   bench_serve_load PORT RATE CONNECTIONS SECONDS NAMES_FILE
//
// Prints one line: sent, answered with 200, other answers, failures, the
// achieved rate and latency percentiles in milliseconds.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string percentEncoded(std::string const& s) {
  static char const hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: bench_serve_load PORT RATE CONNECTIONS SECONDS NAMES_FILE\n");
    return 2;
  }
  int const port = std::atoi(argv[1]);
  double const rate = std::atof(argv[2]);
  int const connections = std::max(1, std::atoi(argv[3]));
  double const seconds = std::atof(argv[4]);
  std::vector<std::string> paths;
  {
    std::ifstream in(argv[5]);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) paths.push_back("/v1/parse?name=" + percentEncoded(line));
    }
  }
  if (paths.empty() || rate <= 0 || seconds <= 0) return 2;

  using Clock = std::chrono::steady_clock;
  auto const interval = std::chrono::duration<double>(connections / rate);
  long const perConnection = static_cast<long>(seconds * rate / connections);
  auto const start = Clock::now() + std::chrono::milliseconds(200);
  std::atomic<long> ok{0}, other{0}, failed{0};
  std::mutex mutex;
  std::vector<double> latencies;
  std::vector<std::thread> threads;
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_connection_timeout(5);
      client.set_read_timeout(5);
      std::vector<double> mine;
      mine.reserve(static_cast<std::size_t>(perConnection));
      // Connections start spread over one interval.
      auto const offset = interval * (static_cast<double>(c) / connections);
      for (long i = 0; i < perConnection; ++i) {
        auto const due = start + std::chrono::duration_cast<Clock::duration>(offset + interval * i);
        std::this_thread::sleep_until(due);
        auto const& path = paths[static_cast<std::size_t>(i * connections + c) % paths.size()];
        auto const answer = client.Get(path);
        double const ms = std::chrono::duration<double, std::milli>(Clock::now() - due).count();
        if (!answer) {
          ++failed;
        } else if (answer->status == 200) {
          ++ok;
          mine.push_back(ms);
        } else {
          ++other;
        }
      }
      std::lock_guard lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  for (auto& t : threads) t.join();
  double const took = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(latencies.begin(), latencies.end());
  auto pct = [&](double p) {
    if (latencies.empty()) return 0.0;
    auto const i = static_cast<std::size_t>(p / 100 * static_cast<double>(latencies.size() - 1));
    return latencies[i];
  };
  long const sent = perConnection * connections;
  std::printf(
      "sent %ld ok %ld other %ld failed %ld rate %.0f/s p50 %.2f ms p90 %.2f ms p99 %.2f ms "
      "p99.9 %.2f ms max %.2f ms\n",
      sent, ok.load(), other.load(), failed.load(), static_cast<double>(ok.load()) / took, pct(50),
      pct(90), pct(99), pct(99.9), latencies.empty() ? 0.0 : latencies.back());
  return ok.load() == sent ? 0 : 1;
}
