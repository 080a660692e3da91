#include "service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "fields.hpp"
#include "formats.hpp"
#include "json_text.hpp"
#include "requests.hpp"

namespace velnor::serve {

namespace {

using Clock = std::chrono::steady_clock;

// Names parsed per batch call and per streamed piece of an answer.
constexpr std::size_t kBatchNames = 1000;
// How long a refused connection's request is waited for before its 429, and
// how long an error answer written after a deadline may take.
constexpr auto kRefusalWait = std::chrono::milliseconds(200);
constexpr auto kErrorGrace = std::chrono::seconds(1);
// cpp-httplib's longest header line (CPPHTTPLIB_HEADER_MAX_LENGTH).
constexpr std::size_t kHeaderLineLimit = 8192;
// Requests on one connection before it is closed (the Keep-Alive header's max).
constexpr std::size_t kRequestsPerConnection = 1000;
// Idle connections look at the stop flag this often.
constexpr auto kIdleSlice = std::chrono::milliseconds(100);

Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

int millisUntil(Clock::time_point deadline) {
  auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
}

// Waits until `fd` is ready for `events` or `deadline` passes.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int const n = ::poll(&p, 1, millisUntil(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

// The request being served on this thread, and what happened to it.
struct Exchange {
  Clock::time_point start;
  Clock::time_point deadline;
  bool headersDone = false;     // the request line and headers were read in full
  bool headerTooLarge = false;  // they passed the header limit
  bool timedOut = false;        // the deadline passed while reading or writing
  bool closeAfter = false;      // the connection is not reusable after this answer
  std::size_t headerBytes = 0;  // bytes handed out before headersDone
  std::size_t bodyBytes = 0;    // and after, framing included
  std::size_t written = 0;
  int status = 0;
};

thread_local Exchange* tlExchange = nullptr;
thread_local bool tlRefuse = false;

// A connection's bytes, as httplib reads and writes them: buffered reads,
// every wait bounded by the exchange's deadline, and the header budget.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, std::size_t headerLimit)
      : fd_(fd), headerLimit_(headerLimit), buffer_(16384) {}

  void begin(Exchange* exchange) { exchange_ = exchange; }
  bool buffered() const { return position_ < length_; }

  // Waits for the next request's first bytes until `deadline`: 1 when some
  // arrived, 0 when none did, -1 when the peer closed or failed.
  int fill(Clock::time_point deadline) {
    if (buffered()) return 1;
    if (!waitFor(fd_, POLLIN, deadline)) return 0;
    return receive() > 0 ? 1 : -1;
  }

  bool is_readable() const override {
    return buffered() || waitFor(fd_, POLLIN, exchange_ ? exchange_->deadline : Clock::now());
  }

  bool is_writable() const override {
    return waitFor(fd_, POLLOUT, writeDeadline());
  }

  ssize_t read(char* ptr, std::size_t size) override {
    if (exchange_ != nullptr && !exchange_->headersDone) {
      // The header budget: one byte past it fails the read.
      if (exchange_->headerBytes >= headerLimit_) {
        exchange_->headerTooLarge = true;
        return -1;
      }
      size = std::min(size, headerLimit_ - exchange_->headerBytes + 1);
    }
    if (!buffered()) {
      if (!waitFor(fd_, POLLIN, exchange_ ? exchange_->deadline : Clock::now())) {
        if (exchange_ != nullptr) exchange_->timedOut = true;
        return -1;
      }
      ssize_t const n = receive();
      if (n <= 0) return n;
    }
    std::size_t const n = std::min(size, length_ - position_);
    std::copy_n(buffer_.data() + position_, n, ptr);
    position_ += n;
    if (exchange_ != nullptr) (exchange_->headersDone ? exchange_->bodyBytes : exchange_->headerBytes) += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(char const* ptr, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      ssize_t const n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
          waitFor(fd_, POLLOUT, writeDeadline())) {
        continue;
      }
      if (exchange_ != nullptr && n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        exchange_->timedOut = true;
      }
      return -1;
    }
    if (exchange_ != nullptr) exchange_->written += done;
    return static_cast<ssize_t>(done);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address(::getsockname, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  Clock::time_point writeDeadline() const {
    if (exchange_ == nullptr) return Clock::now() + kErrorGrace;
    // An error answer after a missed deadline still gets a short while.
    return exchange_->timedOut ? std::max(exchange_->deadline, Clock::now() + kErrorGrace)
                               : exchange_->deadline;
  }

  ssize_t receive() {
    for (;;) {
      ssize_t const n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      position_ = 0;
      length_ = n > 0 ? static_cast<std::size_t>(n) : 0;
      return n;
    }
  }

  void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    ip.clear();
    port = -1;
    if (get(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
      auto const* v4 = reinterpret_cast<sockaddr_in const*>(&a);
      ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
      port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
      auto const* v6 = reinterpret_cast<sockaddr_in6 const*>(&a);
      ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
      port = ntohs(v6->sin6_port);
    }
    ip = text;
  }

  int fd_;
  std::size_t headerLimit_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  Exchange* exchange_ = nullptr;
};

// A whole answer written straight to the socket, for requests httplib gave
// up on before answering, and for refused connections.
std::string rawAnswer(int status, std::string_view reason, std::string_view message,
                      bool retryAfter) {
  std::string const body = errorBody(status, message);
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  out += "Content-Type: application/json\r\nConnection: close\r\n";
  if (retryAfter) out += "Retry-After: 1\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

std::string_view messageFor(int status) {
  switch (status) {
    case 400: return "malformed request";
    case 404: return "no such endpoint: GET /v1/parse, POST /v1/parse, GET /v1/fields, GET "
                     "/healthz, GET /metrics, GET /";
    case 405: return "method not allowed";
    case 408: return "the request was not received within the request time limit";
    case 413: return "the request body is larger than the body limit";
    case 414: return "the request target is too long";
    case 416: return "range not satisfiable";
    case 431: return "the request line and headers are larger than the header limit";
    default: return status >= 500 ? "internal error" : "request refused";
  }
}

// Connection threads: a fixed number, and no queue beyond the idle ones, so
// that a connection past the limit is refused at once instead of waiting.
// The thread idle the shortest takes the next connection, so that only as
// many threads as connections were ever open at once hold memory of their
// own (each thread's allocator arena, its stack).
class ConnectionPool final : public httplib::TaskQueue {
 public:
  // Returns once every thread waits for a connection, so that the first
  // connections are never refused for threads still starting.
  explicit ConnectionPool(int threads) : workers_(static_cast<std::size_t>(threads)) {
    for (auto& w : workers_) w.thread = std::thread([this, &w] { work(w); });
    std::unique_lock lock(mutex_);
    started_.wait(lock, [&] { return idle_.size() == workers_.size(); });
  }

  void enqueue(std::function<void()> fn) override {
    {
      std::unique_lock lock(mutex_);
      if (!stopping_ && !idle_.empty()) {
        Worker* const w = idle_.back();
        idle_.pop_back();
        w->job = std::move(fn);
        lock.unlock();
        w->ready.notify_one();
        return;
      }
    }
    // Every thread is busy: the connection is handed to the refusal path.
    tlRefuse = true;
    fn();
    tlRefuse = false;
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    for (auto& w : workers_) w.ready.notify_one();
    for (auto& w : workers_) {
      if (w.thread.joinable()) w.thread.join();
    }
  }

 private:
  struct Worker {
    std::thread thread;
    std::condition_variable ready;
    std::function<void()> job;
  };

  void work(Worker& w) {
    std::unique_lock lock(mutex_);
    for (;;) {
      idle_.push_back(&w);
      if (idle_.size() == workers_.size()) started_.notify_one();
      w.ready.wait(lock, [&] { return stopping_ || w.job; });
      if (!w.job) return;
      std::function<void()> job = std::move(w.job);
      w.job = nullptr;
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::vector<Worker> workers_;
  std::vector<Worker*> idle_;  // the most recently idle last
  std::condition_variable started_;
  bool stopping_ = false;
};

// Answers refused connections 429 on a thread of its own: waits a moment for
// the request (so that the answer is not lost to a reset), reads what came,
// answers and closes. Holds a bounded number; past that they are closed.
class Refuser {
 public:
  Refuser() : thread_([this] { work(); }) {}
  ~Refuser() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    thread_.join();
    for (auto const& [fd, deadline] : waiting_) ::close(fd);
  }

  void refuse(int fd) {
    {
      std::lock_guard lock(mutex_);
      if (waiting_.size() < 1024) {
        waiting_.emplace_back(fd, Clock::now() + kRefusalWait);
        ready_.notify_one();
        return;
      }
    }
    ::close(fd);
  }

  std::uint64_t refused() const { return refused_.load(std::memory_order_relaxed); }

 private:
  void work() {
    std::string const answer =
        rawAnswer(429, "Too Many Requests", "too many connections at once; retry later", true);
    std::unique_lock lock(mutex_);
    for (;;) {
      // Asleep while none wait; while some do, their requests are looked
      // for every few milliseconds.
      if (waiting_.empty()) {
        ready_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      } else {
        ready_.wait_for(lock, std::chrono::milliseconds(5), [&] { return stopping_; });
      }
      if (stopping_) return;
      auto const now = Clock::now();
      for (auto it = waiting_.begin(); it != waiting_.end();) {
        pollfd p{it->first, POLLIN, 0};
        bool const ready = ::poll(&p, 1, 0) > 0;
        if (!ready && now < it->second) {
          ++it;
          continue;
        }
        char scratch[16384];
        while (::recv(it->first, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
        }
        [[maybe_unused]] auto const sent =
            ::send(it->first, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(it->first, SHUT_WR);
        ::close(it->first);
        refused_.fetch_add(1, std::memory_order_relaxed);
        it = waiting_.erase(it);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::pair<int, Clock::time_point>> waiting_;
  bool stopping_ = false;
  std::atomic<std::uint64_t> refused_{0};
  std::thread thread_;
};

bool wantsArray(tool::Format f) { return f == tool::Format::JsonArray; }

std::multimap<std::string, std::string> queryOf(httplib::Request const& req) {
  return {req.params.begin(), req.params.end()};
}

}  // namespace

class Service::Server final : public httplib::Server {
 public:
  Server(Settings settings, Engine& engine, std::string page)
      : settings_(std::move(settings)), engine_(engine), page_(std::move(page)) {
    auto const& limits = settings_.limits;
    new_task_queue = [threads = limits.concurrent] { return new ConnectionPool(threads); };
    set_payload_max_length(limits.bodyBytes);
    set_keep_alive_max_count(kRequestsPerConnection);
    set_keep_alive_timeout(static_cast<time_t>(std::ceil(limits.keepAliveSeconds)));
    set_pre_routing_handler([this](httplib::Request const& req, httplib::Response& res) {
      return preRouting(req, res);
    });
    set_error_handler(HandlerWithResponse(
        [this](httplib::Request const&, httplib::Response& res) { return errorAnswer(res); }));
    set_exception_handler([](httplib::Request const&, httplib::Response& res, std::exception_ptr) {
      res.status = 500;
      res.set_content(errorBody(500, "internal error"), "application/json");
    });
    set_logger([](httplib::Request const&, httplib::Response const& res) {
      if (tlExchange != nullptr) tlExchange->status = res.status;
    });
    Get("/", [this](httplib::Request const&, httplib::Response& res) {
      res.set_header("Content-Security-Policy",
                     "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                     "connect-src 'self'; img-src data:");
      res.set_header("Cache-Control", "no-cache");
      res.set_content(page_, "text/html; charset=utf-8");
    });
    Get("/healthz", [this](httplib::Request const&, httplib::Response& res) {
      if (stopping_.load()) {
        res.status = 503;
        res.set_content("{\"status\":\"stopping\"}\n", "application/json");
        return;
      }
      res.set_content("{\"status\":\"ok\",\"threads\":" + std::to_string(engine_.threads()) +
                          "}\n",
                      "application/json");
    });
    Get("/metrics", [this](httplib::Request const&, httplib::Response& res) {
      res.set_content(metrics_.text(), "text/plain; version=0.0.4; charset=utf-8");
    });
    Get("/v1/fields", [](httplib::Request const&, httplib::Response& res) {
      res.set_content(fieldsBody(), "application/json");
    });
    Get("/v1/parse", [this](httplib::Request const& req, httplib::Response& res) {
      parseOne(req, res);
    });
    Post("/v1/parse", [this](httplib::Request const& req, httplib::Response& res) {
      parseMany(req, res);
    });
  }

  Metrics const& metrics() const { return metrics_; }

  ~Server() override {
    if (stopper_.joinable()) stopper_.join();
  }

  void beginStop() {
    if (stopping_.exchange(true)) return;
    stopper_ = std::thread([this] {
      // Closing the listening socket ends the accept loop; a stop that
      // comes before the loop runs is repeated until it has ended.
      while (!listenEnded_.load()) {
        httplib::Server::stop();
        std::unique_lock lock(connectionsMutex_);
        connectionsDone_.wait_for(lock, std::chrono::milliseconds(50));
      }
    });
    // Running requests may finish within the shutdown bound; then whatever
    // is still open is cut, which ends its reads and writes at once.
    std::unique_lock lock(connectionsMutex_);
    if (!connectionsDone_.wait_for(lock, seconds(settings_.limits.shutdownSeconds),
                                   [&] { return listenEnded_.load() && connections_.empty(); })) {
      for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    }
  }

  void listenEnded() {
    {
      std::lock_guard lock(connectionsMutex_);
      listenEnded_ = true;
    }
    connectionsDone_.notify_all();
  }

  void waitForConnections() {
    std::unique_lock lock(connectionsMutex_);
    connectionsDone_.wait(lock, [&] { return connections_.empty(); });
  }

  bool stopping() const { return stopping_.load(); }

  bool bindSocket(std::string& error) {
    bool bound = false;
    if (settings_.port == 0) {
      port_ = bind_to_any_port(settings_.host);
      bound = port_ > 0;
    } else if (bind_to_port(settings_.host, settings_.port)) {
      port_ = settings_.port;
      bound = true;
    }
    if (bound) {
      // cpp-httplib listens with a backlog of 5: clients that reconnect
      // together would see their connections dropped and retried a second
      // later. Listening again only lengthens the queue.
      ::listen(svr_sock_, SOMAXCONN);
      return true;
    }
    error = "cannot listen on " + settings_.host + ":" + std::to_string(settings_.port) + ": " +
            (errno != 0 ? std::strerror(errno) : "unknown error");
    return false;
  }

  int boundPort() const { return port_; }

 private:
  bool process_and_close_socket(socket_t sock) override {
    if (tlRefuse) {
      metrics_.request(429, 0);
      refuser_.refuse(sock);
      return true;
    }
    {
      std::lock_guard lock(connectionsMutex_);
      connections_.insert(sock);
    }
    int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    serveConnection(sock);
    {
      std::lock_guard lock(connectionsMutex_);
      connections_.erase(sock);
    }
    connectionsDone_.notify_all();
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
  }

  void serveConnection(int sock) {
    auto const& limits = settings_.limits;
    ConnectionStream stream(sock, limits.headerBytes);
    for (std::size_t served = 0;; ++served) {
      // The next request: its first bytes within the keep-alive time, looking
      // at the stop flag while waiting.
      auto const idleUntil = Clock::now() + seconds(limits.keepAliveSeconds);
      int arrived = 0;
      while (arrived == 0 && !stopping_.load()) {
        auto const now = Clock::now();
        if (now >= idleUntil) break;
        arrived = stream.fill(std::min(idleUntil, now + kIdleSlice));
      }
      if (arrived <= 0) return;

      Exchange exchange;
      exchange.start = Clock::now();
      exchange.deadline = exchange.start + seconds(limits.requestSeconds);
      stream.begin(&exchange);
      tlExchange = &exchange;
      metrics_.inFlight(1);
      bool closed = false;
      // The last request of a stop, or the last the Keep-Alive header allows.
      bool const last = stopping_.load() || served + 1 >= kRequestsPerConnection;
      bool const ok = process_request(stream, last, closed, [](httplib::Request&) {});
      metrics_.inFlight(-1);
      tlExchange = nullptr;
      stream.begin(nullptr);

      if (exchange.status == 0 && exchange.written == 0) {
        // httplib gave up before answering: the headers were too large, the
        // client too slow, or the request unreadable.
        int const status = exchange.headerTooLarge ? 431 : exchange.timedOut ? 408 : 400;
        std::string_view const reason = status == 431   ? "Request Header Fields Too Large"
                                        : status == 408 ? "Request Timeout"
                                                        : "Bad Request";
        exchange.timedOut = true;  // the answer gets the grace period
        stream.begin(&exchange);
        std::string const answer = rawAnswer(status, reason, messageFor(status), false);
        stream.write(answer.data(), answer.size());
        stream.begin(nullptr);
        metrics_.request(status, elapsed(exchange));
        return;
      }
      metrics_.request(exchange.status, elapsed(exchange));
      if (!ok || closed || last || exchange.closeAfter || exchange.headerTooLarge ||
          exchange.timedOut || stopping_.load()) {
        return;
      }
    }
  }

  static double elapsed(Exchange const& e) {
    return std::chrono::duration<double>(Clock::now() - e.start).count();
  }

  HandlerResponse preRouting(httplib::Request const& req, httplib::Response& res) {
    Exchange* const e = tlExchange;
    if (e == nullptr) return HandlerResponse::Unhandled;
    e->headersDone = true;
    // A declared body past the limit is refused before it is read; the
    // connection is closed after the answer, since the body is left unread.
    if (req.has_header("Content-Length")) {
      std::string const value = req.get_header_value("Content-Length");
      unsigned long long length = 0;
      bool const digits = !value.empty() && value.size() <= 20 &&
                          value.find_first_not_of("0123456789") == std::string::npos;
      if (digits) length = std::stoull(value);
      if (!digits || length > settings_.limits.bodyBytes) {
        int const status = digits ? 413 : 400;
        e->closeAfter = true;
        res.status = status;
        res.set_header("Connection", "close");
        res.set_content(errorBody(status, digits ? "the request body is larger than the body "
                                                   "limit of " +
                                                       std::to_string(settings_.limits.bodyBytes) +
                                                       " bytes"
                                                 : "malformed Content-Length"),
                        "application/json");
        return HandlerResponse::Handled;
      }
    }
    return HandlerResponse::Unhandled;
  }

  HandlerResponse errorAnswer(httplib::Response& res) const {
    Exchange* const e = tlExchange;
    // A body without a declared length (chunked) is refused by httplib as
    // malformed once it passes the limit: it is answered as too large.
    if (e != nullptr && res.status == 400 && e->bodyBytes > settings_.limits.bodyBytes) {
      res.status = 413;
    }
    // httplib refuses a header line past its own limit as malformed before
    // the headers are done: that is a header too large.
    if (e != nullptr && res.status == 400 && !e->headersDone &&
        e->headerBytes > kHeaderLineLimit) {
      e->headerTooLarge = true;
    }
    if (e != nullptr && e->timedOut) {
      res.status = 408;
      e->closeAfter = true;
    }
    if (e != nullptr && e->headerTooLarge) {
      res.status = 431;
      e->closeAfter = true;
    }
    if (res.status == 413 && e != nullptr) e->closeAfter = true;
    if (!res.body.empty() && !(e != nullptr && (e->timedOut || e->headerTooLarge))) {
      return HandlerResponse::Unhandled;
    }
    res.set_content(errorBody(res.status, messageFor(res.status)), "application/json");
    return HandlerResponse::Handled;
  }

  static void fail(httplib::Response& res, int status, std::string_view message) {
    res.status = status;
    res.set_content(errorBody(status, message), "application/json");
  }

  static std::string fieldsBody() {
    std::string out = "[";
    bool first = true;
    for (auto const& m : tool::members()) {
      out += first ? "\n" : ",\n";
      first = false;
      out += "{\"key\":";
      tool::appendJsonString(out, m.key);
      out += ",\"type\":";
      tool::appendJsonString(out, tool::kindName(m.kind));
      out += ",\"meaning\":";
      tool::appendJsonString(out, m.meaning);
      if (m.labels != nullptr) {
        out += ",\"labels\":[";
        bool firstLabel = true;
        for (auto l : m.labels()) {
          if (!firstLabel) out += ',';
          firstLabel = false;
          tool::appendJsonString(out, l);
        }
        out += ']';
      }
      out += '}';
    }
    out += "\n]\n";
    return out;
  }

  // A record, or in place of one whose parse failed, {"input":...,"error":...}.
  static void appendOutcome(std::string& out, tool::Formatter const& formatter,
                            Outcome const& o, std::uint64_t index) {
    if (o.error.empty()) {
      formatter.appendRecord(out, o.result, index);
      return;
    }
    if (wantsArray(formatter.options().format)) out += index == 0 ? "[\n" : ",\n";
    out += "{\"input\":";
    tool::appendJsonString(out, o.result.info.input);
    out += ",\"error\":";
    tool::appendJsonString(out, o.error);
    out += '}';
    if (!wantsArray(formatter.options().format)) out += '\n';
  }

  void count(std::span<Outcome const> outcomes) {
    std::uint64_t tooLong = 0;
    std::uint64_t internalErrors = 0;
    std::uint64_t errors = 0;
    for (auto const& o : outcomes) {
      if (!o.error.empty()) ++errors;
      if (!o.result.info.fallback) continue;
      if (fellBackAfterInternalError(o.result.info)) {
        ++internalErrors;
      } else {
        ++tooLong;
      }
    }
    metrics_.parsed(outcomes.size(), tooLong, internalErrors, errors);
  }

  void parseOne(httplib::Request const& req, httplib::Response& res) {
    if (!req.has_param("name")) {
      return fail(res, 400, "give the name as ?name=..., or POST a body of names");
    }
    std::string const name = req.get_param_value("name");
    if (!tool::wellFormedUtf8(name)) return fail(res, 400, "the name is not well-formed UTF-8");
    tool::OutputOptions options;
    std::string error;
    if (!outputOptions(queryOf(req), tool::Format::JsonLines, options, error)) {
      return fail(res, 400, error);
    }
    Outcome outcome;
    if (!engine_.parse(name, tlExchange ? tlExchange->deadline : Clock::now(), outcome)) {
      return fail(res, 503, "every parser stayed busy for the request time limit");
    }
    count({&outcome, 1});
    if (!outcome.error.empty()) return fail(res, 500, "the parse failed: " + outcome.error);
    std::string out;
    tool::Formatter const formatter(std::move(options));
    formatter.appendRecord(out, outcome.result, 0);
    res.set_content(std::move(out), "application/json");
  }

  void parseMany(httplib::Request const& req, httplib::Response& res) {
    auto names = std::make_shared<std::vector<std::string>>();
    BodyForm form = BodyForm::Lines;
    bool tooMany = false;
    std::string error;
    if (!decodeNames(req.body, settings_.limits.names, *names, form, tooMany, error)) {
      return fail(res, tooMany ? 413 : 400, error);
    }
    tool::OutputOptions options;
    tool::Format const format =
        form == BodyForm::Array ? tool::Format::JsonArray : tool::Format::JsonLines;
    if (!outputOptions(queryOf(req), format, options, error)) return fail(res, 400, error);
    auto formatter = std::make_shared<tool::Formatter const>(std::move(options));
    char const* const type =
        form == BodyForm::Array ? "application/json" : "application/x-ndjson";

    Clock::time_point const deadline = tlExchange ? tlExchange->deadline : Clock::now();
    // The first piece is parsed before anything is sent, so that a batch
    // parser busy past the deadline is still answered by a status.
    auto piece = std::make_shared<std::string>();
    auto next = std::make_shared<std::size_t>(0);
    if (!appendPiece(*piece, *names, *next, *formatter, deadline)) {
      return fail(res, 503, "the batch parser stayed busy for the request time limit");
    }
    if (*next == names->size()) {
      res.set_content(std::move(*piece), type);
      return;
    }
    // Larger bodies are answered piece by piece as they are parsed, so the
    // whole answer is never held at once.
    res.set_chunked_content_provider(
        type,
        [this, names, formatter, next, piece, deadline](std::size_t, httplib::DataSink& sink) {
          if (piece->empty() && !appendPiece(*piece, *names, *next, *formatter, deadline)) {
            return false;  // the answer has begun: it can only be cut short
          }
          if (!sink.write(piece->data(), piece->size())) return false;
          piece->clear();
          if (*next == names->size()) sink.done();
          return true;
        });
  }

  // Parses the next names (up to kBatchNames from `next`) and appends their
  // records to `out`, with the header before the first and the footer after
  // the last. False when the batch parser stayed busy until `deadline`.
  bool appendPiece(std::string& out, std::vector<std::string> const& names, std::size_t& next,
                   tool::Formatter const& formatter, Clock::time_point deadline) {
    if (Clock::now() >= deadline) return false;
    std::size_t const first = next;
    std::size_t const n = std::min(kBatchNames, names.size() - first);
    std::vector<Outcome> outcomes;
    if (!engine_.parseBatch(std::span<std::string const>(names.data() + first, n), deadline,
                            outcomes)) {
      return false;
    }
    count(outcomes);
    if (first == 0) out += formatter.header();
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      appendOutcome(out, formatter, outcomes[i], first + i);
    }
    next = first + n;
    if (next == names.size()) out += formatter.footer(names.size());
    return true;
  }

  Settings settings_;
  Engine& engine_;
  std::string page_;
  Metrics metrics_;
  Refuser refuser_;
  std::atomic<bool> stopping_{false};
  std::mutex connectionsMutex_;
  std::condition_variable connectionsDone_;
  std::set<int> connections_;
  std::atomic<bool> listenEnded_{false};
  std::thread stopper_;
  int port_ = 0;
};

Service::Service(Settings settings, Engine& engine, std::string page)
    : server_(std::make_unique<Server>(std::move(settings), engine, std::move(page))) {}

Service::~Service() = default;

bool Service::bind(std::string& error) { return server_->bindSocket(error); }

int Service::port() const { return server_->boundPort(); }

bool Service::run() {
  bool const ok = server_->listen_after_bind();
  server_->listenEnded();
  // listen_after_bind returns once the connection threads have ended.
  server_->waitForConnections();
  return ok || server_->stopping();
}

void Service::stop() { server_->beginStop(); }

Metrics const& Service::metrics() const { return server_->metrics(); }

}  // namespace velnor::serve
