// The HTTP service: endpoints on cpp-httplib's request parsing, routing and
// response writing, with the connections managed here so that every limit
// holds whatever a client sends or fails to send.
//
// Each connection is served on one of `concurrent` threads; a connection
// beyond them is answered 429 by a thread of its own and closed. A request's
// bytes are read through a stream that stops at its deadline (408) and at
// the header limit (431); bodies past the body limit are refused unread
// (413). stop() lets running requests finish, closes idle connections, and
// cuts what is still running after the shutdown bound.
#pragma once

#include <memory>
#include <string>

#include "engine.hpp"
#include "metrics.hpp"
#include "settings.hpp"

namespace velnor::serve {

class Service {
 public:
  // `page` is the playground served at "/".
  Service(Settings settings, Engine& engine, std::string page);
  ~Service();
  Service(Service const&) = delete;
  Service& operator=(Service const&) = delete;

  // Binds the listening socket. False, with `error` set, when it cannot.
  bool bind(std::string& error);
  // The bound port (the chosen one when the settings asked for port 0).
  int port() const;

  // Serves until stop() and every connection has ended. True after a clean
  // stop.
  bool run();

  // Safe from any thread, once or more. The first call returns once every
  // connection has ended, or after the shutdown bound when some were cut.
  void stop();

  Metrics const& metrics() const;

  class Server;

 private:
  std::unique_ptr<Server> server_;
};

}  // namespace velnor::serve
