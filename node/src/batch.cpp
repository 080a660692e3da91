#include "batch.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "addon_data.hpp"
#include "record.hpp"

namespace velnor::node {

namespace {

class BatchWork : public Napi::AsyncProgressQueueWorker<std::uint32_t> {
 public:
  BatchWork(Napi::Env env, Napi::Object owner, std::shared_ptr<Engine> engine,
            std::vector<std::string> names, int threads, std::uint32_t flags,
            std::shared_ptr<std::atomic<bool>> cancelled)
      : Napi::AsyncProgressQueueWorker<std::uint32_t>(env, "velnor.parseMany"),
        deferred_(Napi::Promise::Deferred::New(env)),
        engine_(std::move(engine)),
        names_(std::move(names)),
        results_(names_.size()),
        flags_(flags),
        cancelled_(std::move(cancelled)) {
    // The JavaScript parser stays alive while its batch runs.
    owner_ = Napi::Persistent(owner);
    records_ = Napi::Persistent(Napi::Array::New(env, names_.size()));
    std::size_t const n = names_.size();
    workers_ = static_cast<std::size_t>(workerThreads(threads));
    // About eight chunks per worker keeps them busy to the end; a chunk of at
    // most 64 names is a few milliseconds of work.
    chunk_ = std::clamp<std::size_t>(n / (std::max<std::size_t>(workers_, 1) * 8), 1, 64);
    chunks_ = (n + chunk_ - 1) / chunk_;
    workers_ = std::min(workers_, chunks_);
    converted_.assign(chunks_, false);
  }

  Napi::Promise promise() const { return deferred_.Promise(); }

 protected:
  void Execute(ExecutionProgress const& progress) override {
    if (chunks_ == 0) return;
    std::vector<std::unique_ptr<velnor::Parser>> parsers;
    try {
      for (std::size_t w = 0; w < workers_; ++w) parsers.push_back(engine_->takeParser());
    } catch (std::exception const& e) {
      fail("VELNOR_PARSE_FAILED", e.what());
    }
    if (!failed_) {
      std::vector<std::thread> threads;
      try {
        for (std::size_t w = 1; w < parsers.size(); ++w) {
          threads.emplace_back([this, parser = parsers[w].get()] { work(*parser, nullptr); });
        }
      } catch (std::exception const& e) {
        // The threads that started still finish the batch between them.
        if (threads.empty()) fail("VELNOR_PARSE_FAILED", e.what());
      }
      work(*parsers.front(), &progress);
      for (auto& t : threads) t.join();
      sendFinished(progress);
    }
    for (auto& p : parsers) engine_->giveBack(std::move(p));
    // A batch whose environment ended sets no error: the completion step would
    // make a JavaScript error object for it, which an ending environment may
    // refuse with an exception nothing can catch. OnOK then does nothing.
    if (failed_ && !cancelled_->load()) SetError(message_);
  }

  // The callbacks below run on the JavaScript thread. JavaScript may refuse
  // to run (a worker thread being terminated, the process exiting): then
  // nothing more is converted and no exception leaves them.
  void OnProgress(std::uint32_t const* chunks, std::size_t count) override {
    if (stopped_ || cancelled_->load()) return;
    napi_handle_scope scope;
    if (napi_open_handle_scope(Env(), &scope) != napi_ok) {
      stopped_ = true;
      return;
    }
    for (std::size_t k = 0; k < count && !stopped_; ++k) stopped_ = !convert(chunks[k]);
    napi_close_handle_scope(Env(), scope);
  }

  void OnOK() override {
    if (cancelled_->load()) return;
    Napi::Env env = Env();
    try {
      Napi::HandleScope scope(env);
      for (std::size_t c = 0; c < chunks_ && !stopped_; ++c) {
        stopped_ = !convert(static_cast<std::uint32_t>(c));
      }
      if (stopped_) throw Napi::Error::New(env, "the records could not be made");
      deferred_.Resolve(records_.Value());
    } catch (Napi::Error const& e) {
      try {
        deferred_.Reject(e.Value());
      } catch (...) {
      }
    } catch (...) {
    }
  }

  void OnError(Napi::Error const&) override {
    if (cancelled_->load()) return;
    try {
      Napi::Env env = Env();
      Napi::Error error = Napi::Error::New(env, message_);
      error.Set("code", Napi::String::New(env, code_));
      deferred_.Reject(error.Value());
    } catch (...) {
    }
  }

 private:
  void fail(std::string const& code, std::string const& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return;
    code_ = code;
    message_ = message;
    failed_ = true;
  }

  // Parses chunks until none is left. The thread that runs Execute also
  // hands the chunks finished so far to the JavaScript thread.
  void work(velnor::Parser& parser, ExecutionProgress const* progress) {
    try {
      for (;;) {
        if (failed_ || cancelled_->load(std::memory_order_relaxed)) return;
        std::size_t const c = next_.fetch_add(1);
        if (c >= chunks_) return;
        std::size_t const end = std::min(names_.size(), (c + 1) * chunk_);
        for (std::size_t i = c * chunk_; i < end; ++i) {
          velnor::ParseResult result = parser.parse(names_[i]);
          keepOriginKeys(result, flags_, results_[i].originKeys);
          results_[i].info = std::move(result.info);
          std::string().swap(names_[i]);
        }
        {
          std::lock_guard<std::mutex> lock(mutex_);
          finished_.push_back(static_cast<std::uint32_t>(c));
        }
        if (progress) sendFinished(*progress);
      }
    } catch (std::bad_alloc const&) {
      fail("VELNOR_PARSE_FAILED", "out of memory while parsing");
    } catch (std::exception const& e) {
      fail("VELNOR_PARSE_FAILED", std::string("parsing failed: ") + e.what());
    }
    if (cancelled_->load()) fail("VELNOR_CANCELLED", "the environment ended during the batch");
  }

  void sendFinished(ExecutionProgress const& progress) {
    std::vector<std::uint32_t> ready;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ready.swap(finished_);
    }
    if (!ready.empty()) progress.Send(ready.data(), ready.size());
  }

  // Hands one finished chunk to lib/record.js's decodeChunk. Written with the
  // plain N-API calls, which report a failure instead of throwing: while an
  // environment ends, every call into it fails, and an exception made from
  // such a failure is itself a fatal error of the process. A failed call stops
  // the conversion (false); the batch then makes no more records.
  bool convert(std::uint32_t c) {
    if (c >= chunks_ || converted_[c]) return true;
    converted_[c] = true;
    napi_env const env = Env();
    AddonData& data = addonData(Env());
    std::size_t const first = c * chunk_;
    std::size_t const end = std::min(results_.size(), first + chunk_);
    text_.clear();
    numbers_.clear();
    std::size_t units = 0;
    for (std::size_t i = first; i < end; ++i) {
      data.encoder.encode(results_[i].info, results_[i].originKeys, flags_, text_, units, numbers_);
      results_[i] = Parsed{};
    }
    napi_value args[5];
    void* bytes = nullptr;
    napi_value buffer;
    napi_value records;
    napi_value decode;
    napi_value global;
    napi_value ignored;
    bool const ok =
        (units == text_.size()
             ? napi_create_string_latin1(env, text_.data(), text_.size(), &args[0])
             : napi_create_string_utf8(env, text_.data(), text_.size(), &args[0])) == napi_ok &&
        napi_create_arraybuffer(env, numbers_.size() * sizeof(double), &bytes, &buffer) == napi_ok &&
        napi_create_typedarray(env, napi_float64_array, numbers_.size(), buffer, 0, &args[1]) ==
            napi_ok &&
        napi_get_reference_value(env, records_, &records) == napi_ok && records != nullptr &&
        napi_create_double(env, static_cast<double>(first), &args[3]) == napi_ok &&
        napi_create_double(env, static_cast<double>(end - first), &args[4]) == napi_ok &&
        napi_get_reference_value(env, data.decodeChunk, &decode) == napi_ok && decode != nullptr &&
        napi_get_global(env, &global) == napi_ok;
    if (!ok) return false;
    if (!numbers_.empty()) std::memcpy(bytes, numbers_.data(), numbers_.size() * sizeof(double));
    args[2] = records;
    if (napi_call_function(env, global, decode, 5, args, &ignored) == napi_ok) return true;
    // A live environment keeps no exception pending past this call.
    napi_value pending;
    napi_get_and_clear_last_exception(env, &pending);
    return false;
  }

  Napi::Promise::Deferred deferred_;
  Napi::ObjectReference owner_;
  Napi::Reference<Napi::Array> records_;
  std::shared_ptr<Engine> engine_;
  std::vector<std::string> names_;
  std::vector<Parsed> results_;
  std::uint32_t flags_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
  std::size_t workers_ = 1;
  std::size_t chunk_ = 1;
  std::size_t chunks_ = 0;
  bool stopped_ = false;         // JavaScript thread only, as the four below
  std::vector<bool> converted_;
  std::string text_;
  std::vector<double> numbers_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::vector<std::uint32_t> finished_;
  std::atomic<bool> failed_{false};
  std::string code_;
  std::string message_;
};

}  // namespace

Napi::Promise startBatch(Napi::Env env, Napi::Object owner, std::shared_ptr<Engine> engine,
                         std::vector<std::string> names, int threads, std::uint32_t flags,
                         std::shared_ptr<std::atomic<bool>> cancelled) {
  auto* work = new BatchWork(env, owner, std::move(engine), std::move(names), threads, flags,
                             std::move(cancelled));
  Napi::Promise promise = work->promise();
  work->Queue();  // deletes itself once the promise is settled
  return promise;
}

}  // namespace velnor::node
