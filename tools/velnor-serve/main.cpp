// velnor-serve: parses release names over HTTP, with a playground page.
//
// Loads the models, binds the address, prints "velnor-serve: listening on
// http://HOST:PORT" on standard error, and serves until SIGTERM or SIGINT:
// then it stops accepting, lets running requests finish within the shutdown
// bound, and exits 0. Exit status 1: the models or the address failed; 2: a
// usage error.
#include <signal.h>

#include <cstddef>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "engine.hpp"
#include "models.hpp"
#include "service.hpp"
#include "settings.hpp"

extern unsigned char const kPlaygroundPage[];
extern std::size_t const kPlaygroundPageSize;

int main(int argc, char** argv) {
  using namespace velnor::serve;
  CommandLine command = parseCommandLine(argc, argv);
  if (!command.settings) {
    std::cerr << command.err;
    std::cout << command.out << std::flush;
    return command.status;
  }
  Settings& settings = *command.settings;
  if (settings.modelDirectory.empty()) settings.modelDirectory = velnor::tool::defaultModelDirectory();

  // The signals are taken by one thread with sigwait; every other thread,
  // started after this, has them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<Engine> engine;
  try {
    engine = std::make_unique<Engine>(settings.modelDirectory, settings.threads);
  } catch (std::exception const& e) {
    std::cerr << "velnor-serve: "
              << velnor::tool::modelErrorMessage(e.what(), settings.modelDirectory) << "\n";
    return 1;
  }
  if (!engine->modelsVerified()) {
    std::cerr << "velnor-serve: warning: " << settings.modelDirectory
              << " holds no sha256sums manifest; the model files were loaded unchecked\n";
  }
  std::string const host = settings.host;
  Service service(std::move(settings), *engine, std::string(reinterpret_cast<char const*>(kPlaygroundPage), kPlaygroundPageSize));
  std::string error;
  if (!service.bind(error)) {
    std::cerr << "velnor-serve: " << error << "\n";
    return 1;
  }
  std::string const shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  // One write, so that a reader of standard error never sees half the line.
  std::cerr << ("velnor-serve: listening on http://" + shownHost + ":" +
                std::to_string(service.port()) + " (" + std::to_string(engine->threads()) +
                " parser threads)\n")
            << std::flush;

  std::thread signals([&] {
    int received = 0;
    sigwait(&stopSignals, &received);
    std::cerr << "velnor-serve: stopping" << std::endl;
    service.stop();
  });
  bool const ok = service.run();
  if (signals.joinable()) {
    // A stop that came from elsewhere leaves the signal thread waiting:
    // wake it.
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
  }
  std::cerr << "velnor-serve: stopped" << std::endl;
  return ok ? 0 : 1;
}
