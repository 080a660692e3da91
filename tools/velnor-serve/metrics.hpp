// Counters of the service, written in the Prometheus text format. Every
// update is a few relaxed atomic additions, so request threads never wait on
// one another to count.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace velnor::serve {

class Metrics {
 public:
  // Upper bounds of the latency histogram's buckets, in seconds.
  static constexpr std::array<double, 12> kBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                       0.05,   0.1,   0.25,   0.5,   1,    5};

  // One answered request: its status and the seconds from its first byte to
  // the end of its answer.
  void request(int status, double seconds);
  // Names parsed; those the record marks as read without the network (its
  // fallback member), for being too long or after an internal error; and
  // those whose parse failed.
  void parsed(std::uint64_t names, std::uint64_t tooLong, std::uint64_t internalErrors,
              std::uint64_t errors);
  void inFlight(int delta) { inFlight_.fetch_add(delta, std::memory_order_relaxed); }

  std::string text() const;

 private:
  // Statuses 100..599 by number; others are counted as 0.
  std::array<std::atomic<std::uint64_t>, 600> statuses_{};
  std::array<std::atomic<std::uint64_t>, kBuckets.size() + 1> buckets_{};
  std::atomic<std::uint64_t> latencyMicros_{0};
  std::atomic<std::uint64_t> names_{0};
  std::atomic<std::uint64_t> tooLong_{0};
  std::atomic<std::uint64_t> internalErrors_{0};
  std::atomic<std::uint64_t> errors_{0};
  std::atomic<std::int64_t> inFlight_{0};
};

}  // namespace velnor::serve
