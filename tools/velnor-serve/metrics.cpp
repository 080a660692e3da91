/*
 * Counts requests and names in relaxed atomics and renders them as Prometheus text on demand.
 * Request threads add to the counters through request and parsed, while text reads them one by one
 * without stopping the writers, so a page is not a snapshot of a single instant. Latencies are
 * kept as one count per bucket and become cumulative only when written.
 */
#include "metrics.hpp"

#include <cmath>

namespace velnor::serve {

namespace {

// `labels` is either empty or the whole label set with its braces.
void line(std::string& out, char const* name, std::string const& labels, std::uint64_t value) {
  out += name;
  out += labels;
  out += ' ';
  out += std::to_string(value);
  out += '\n';
}

// std::to_string writes six decimals, so 0.0025 comes out as "0.002500" and is cut to "0.0025",
// and 1 goes from "1.000000" through "1." to "1". The point stops the zero trimming, so zeros of
// the whole part stay. A bound below a millionth would be lost.
std::string bound(double seconds) {
  std::string s = std::to_string(seconds);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

void Metrics::request(int status, double seconds) {
  std::size_t const index = status >= 100 && status < 600 ? static_cast<std::size_t>(status) : 0;
  statuses_[index].fetch_add(1, std::memory_order_relaxed);
  // Finds the first bound that is not below the time: 0.003 s passes 0.0025 and lands at index 3,
  // the 0.005 bucket. A time equal to a bound belongs to it, as the "le" label demands. Anything
  // above 5 s ends at the extra last slot, written as +Inf.
  std::size_t b = 0;
  while (b < kBuckets.size() && seconds > kBuckets[b]) ++b;
  buckets_[b].fetch_add(1, std::memory_order_relaxed);
  // The sum is held in whole microseconds so that it can be an integer atomic. A negative time is
  // raised to 0 first, because the cast to unsigned needs a value that is not negative.
  double const micros = std::max(0.0, seconds) * 1e6;
  latencyMicros_.fetch_add(static_cast<std::uint64_t>(std::llround(micros)),
                           std::memory_order_relaxed);
}

void Metrics::parsed(std::uint64_t names, std::uint64_t tooLong, std::uint64_t internalErrors,
                     std::uint64_t errors) {
  names_.fetch_add(names, std::memory_order_relaxed);
  if (tooLong != 0) tooLong_.fetch_add(tooLong, std::memory_order_relaxed);
  if (internalErrors != 0) internalErrors_.fetch_add(internalErrors, std::memory_order_relaxed);
  if (errors != 0) errors_.fetch_add(errors, std::memory_order_relaxed);
}

std::string Metrics::text() const {
  std::string out;
  out += "# HELP velnor_http_requests_total Requests answered, by HTTP status.\n";
  out += "# TYPE velnor_http_requests_total counter\n";
  for (std::size_t s = 0; s < statuses_.size(); ++s) {
    std::uint64_t const n = statuses_[s].load(std::memory_order_relaxed);
    // A status appears on the page only once it has been counted.
    if (n == 0) continue;
    line(out, "velnor_http_requests_total", "{code=\"" + std::to_string(s) + "\"}", n);
  }
  out += "# HELP velnor_http_request_duration_seconds Time from a request's first byte to the end "
         "of its answer.\n";
  out += "# TYPE velnor_http_request_duration_seconds histogram\n";
  // Each bucket line must include all the faster requests: stored counts of 2, 3 and 1 are written
  // as 2, 5 and 6.
  std::uint64_t cumulative = 0;
  for (std::size_t b = 0; b < buckets_.size(); ++b) {
    cumulative += buckets_[b].load(std::memory_order_relaxed);
    std::string const le = b < kBuckets.size() ? bound(kBuckets[b]) : "+Inf";
    line(out, "velnor_http_request_duration_seconds_bucket", "{le=\"" + le + "\"}", cumulative);
  }
  out += "velnor_http_request_duration_seconds_sum ";
  out += std::to_string(static_cast<double>(latencyMicros_.load(std::memory_order_relaxed)) / 1e6);
  out += '\n';
  // Reuses the running total instead of loading the buckets again, so the count equals the +Inf
  // line even if requests are counted meanwhile.
  line(out, "velnor_http_request_duration_seconds_count", "", cumulative);
  out += "# HELP velnor_http_requests_in_flight Requests being read, parsed or answered now.\n";
  out += "# TYPE velnor_http_requests_in_flight gauge\n";
  out += "velnor_http_requests_in_flight " +
         std::to_string(inFlight_.load(std::memory_order_relaxed)) + "\n";
  out += "# HELP velnor_names_parsed_total Names parsed.\n";
  out += "# TYPE velnor_names_parsed_total counter\n";
  line(out, "velnor_names_parsed_total", "", names_.load(std::memory_order_relaxed));
  out += "# HELP velnor_names_fallback_total Names read without the network (the record's "
         "fallback member), by reason: too long for it, or after an internal error.\n";
  out += "# TYPE velnor_names_fallback_total counter\n";
  line(out, "velnor_names_fallback_total", "{reason=\"too_long\"}",
       tooLong_.load(std::memory_order_relaxed));
  line(out, "velnor_names_fallback_total", "{reason=\"internal_error\"}",
       internalErrors_.load(std::memory_order_relaxed));
  out += "# HELP velnor_parse_errors_total Names whose parse failed; they are answered with an "
         "error record.\n";
  out += "# TYPE velnor_parse_errors_total counter\n";
  line(out, "velnor_parse_errors_total", "", errors_.load(std::memory_order_relaxed));
  return out;
}

}  // namespace velnor::serve
