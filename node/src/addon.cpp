// The module: the native Parser class JavaScript wraps (lib/parser.js), and
// a description of the record for the type declarations.
#include <napi.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "addon_data.hpp"
#include "batch.hpp"
#include "engine.hpp"
#include "record.hpp"
#include "velnor/batch_parser.hpp"

namespace velnor::node {

namespace {

// Builds the error and gives it back without raising it, so a caller must write `throw
// codedError(...)`. JavaScript tells failures apart by the `code` property; the message is only
// text.
Napi::Error codedError(Napi::Env env, std::string const& code, std::string const& message) {
  Napi::Error error = Napi::Error::New(env, message);
  error.Set("code", Napi::String::New(env, code));
  return error;
}

// Returning a Napi::Error drops only the C++ subtype: the JavaScript object behind it is still a
// TypeError and keeps the `code` set here.
Napi::Error typeError(Napi::Env env, std::string const& message) {
  Napi::TypeError error = Napi::TypeError::New(env, message);
  error.Set("code", Napi::String::New(env, "VELNOR_INVALID_ARGUMENT"));
  return error;
}

// Copies a JavaScript string as UTF-8 into `out` (lone surrogates become
// U+FFFD, as everywhere in Node.js). Returns false for a non-string.
bool readString(napi_env env, napi_value value, std::string& out) {
  // Most names fit the buffer already there: one call instead of two.
  if (out.size() < 256) out.resize(256);
  std::size_t length = 0;
  // Node-API writes at most out.size() - 1 bytes and then a NUL, and `length` leaves the NUL out.
  // A value that is no string gives an error status; `out` then holds no name, so callers must
  // stop on false.
  napi_status status = napi_get_value_string_utf8(env, value, out.data(), out.size(), &length);
  if (status != napi_ok) return false;
  if (length + 1 >= out.size()) {
    status = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
    if (status != napi_ok) return false;
    // One byte more than the text, for the NUL that Node-API adds; the last resize cuts it off
    // again.
    out.resize(length + 1);
    status = napi_get_value_string_utf8(env, value, out.data(), out.size(), &length);
    if (status != napi_ok) return false;
  }
  out.resize(length);
  return true;
}

}  // namespace

// The joined text of records as a JavaScript string. Text that is all ASCII
// (as many names are) is copied as Latin-1, which V8 need not decode.
Napi::Value textValue(Napi::Env env, std::string const& text, std::size_t units) {
  napi_value v;
  // `units` is the length in UTF-16 units and equals the byte count only for pure ASCII: "abc" is
  // 3 and 3, while "é" is 1 unit in 2 bytes. Passing UTF-8 bytes beyond ASCII as Latin-1 would
  // garble them, so a wrong `units` from the encoder would corrupt text.
  napi_status const status =
      units == text.size() ? napi_create_string_latin1(env, text.data(), text.size(), &v)
                           : napi_create_string_utf8(env, text.data(), text.size(), &v);
  if (status != napi_ok) throw Napi::Error::New(env);
  return Napi::Value(env, v);
}

namespace {

// One JavaScript parser object. parse() leaves its record, flags and origin keys in the members,
// and emit() encodes from those, so refill() can write the same record again without a second
// parse.
class NativeParser : public Napi::ObjectWrap<NativeParser> {
 public:
  // The strings are the names JavaScript sees. The two accessors have a getter and no setter,
  // which makes them read-only properties.
  static Napi::Function define(Napi::Env env) {
    return DefineClass(env, "NativeParser",
                       {InstanceMethod<&NativeParser::parse>("parse"),
                        InstanceMethod<&NativeParser::refill>("refill"),
                        InstanceMethod<&NativeParser::parseBatch>("parseBatch"),
                        InstanceAccessor<&NativeParser::modelDir>("modelDir"),
                        InstanceAccessor<&NativeParser::accuracy>("accuracy"),
                        InstanceMethod<&NativeParser::parseOnly>("parseOnly")});
  }

  // new NativeParser(modelDir, accuracy): accuracy -1, 0 or 1.
  explicit NativeParser(Napi::CallbackInfo const& info) : Napi::ObjectWrap<NativeParser>(info) {
    Napi::Env env = info.Env();
    if (!info[0].IsString()) throw typeError(env, "modelDir must be a string");
    int const accuracy = info[1].IsNumber() ? info[1].As<Napi::Number>().Int32Value() : -1;
    // The handlers turn C++ exceptions into JavaScript errors with a code. Their order matters:
    // std::bad_alloc is a std::exception, so the general handler must come last.
    try {
      engine_ = std::make_shared<Engine>(info[0].As<Napi::String>().Utf8Value(), accuracy);
    } catch (CodedError const& e) {
      throw codedError(env, e.code(), e.what());
    } catch (std::bad_alloc const&) {
      throw codedError(env, "VELNOR_MODEL_INVALID", "out of memory while loading the models");
    } catch (std::exception const& e) {
      throw codedError(env, "VELNOR_MODEL_INVALID", e.what());
    }
  }

 private:
  // parse(name, flags, numbers) -> the record's text, its numbers written
  // to the Float64Array `numbers`; or, when they do not fit, the length
  // they need (then refill(bigger) writes them).
  Napi::Value parse(Napi::CallbackInfo const& info) {
    // When this throws, the members below are untouched and refill() still gives the record of the
    // previous parse.
    velnor::ParseResult result = parseName(info);
    flags_ = info[1].IsNumber() ? info[1].As<Napi::Number>().Uint32Value() : 0;
    // Must run before the move on the next line, which empties result.info.
    keepOriginKeys(result, flags_, originKeys_);
    last_ = std::move(result.info);
    return emit(info.Env(), info[2]);
  }

  // refill(numbers): the last record again, into a larger array.
  Napi::Value refill(Napi::CallbackInfo const& info) { return emit(info.Env(), info[0]); }

  Napi::Value emit(Napi::Env env, napi_value target) {
    // Text and numbers are cleared, not replaced, so their memory serves the next record as well.
    text_.clear();
    numbers_.clear();
    std::size_t units = 0;
    addonData(env).encoder.encode(last_, originKeys_, flags_, text_, units, numbers_);
    napi_typedarray_type type;
    std::size_t length = 0;
    void* data = nullptr;
    // A missing argument arrives as undefined and fails here too. `length` counts elements, not
    // bytes.
    if (napi_get_typedarray_info(env, target, &type, &length, &data, nullptr, nullptr) != napi_ok ||
        type != napi_float64_array) {
      throw typeError(env, "numbers must be a Float64Array");
    }
    // The caller tells the outcomes apart by type: a number means nothing was written, a string
    // means success. With 300 numbers and an array of 256 this returns 300, and an array of
    // exactly 300 then passes.
    if (numbers_.size() > length) return Napi::Number::New(env, static_cast<double>(numbers_.size()));
    std::memcpy(data, numbers_.data(), numbers_.size() * sizeof(double));
    return textValue(env, text_, units);
  }

  // parseOnly(name): the parse without the record, for the benchmark that
  // measures what turning records into objects costs.
  Napi::Value parseOnly(Napi::CallbackInfo const& info) {
    // Leaves last_, flags_ and originKeys_ alone, so a refill() afterwards still refers to the
    // last parse(). Returning the origin count gives the caller a value that depends on the parse.
    velnor::ParseResult const result = parseName(info);
    return Napi::Number::New(info.Env(), static_cast<double>(result.info.origins.size()));
  }

  // Shared by parse() and parseOnly(). The name goes through name_, whose memory is reused from
  // call to call.
  velnor::ParseResult parseName(Napi::CallbackInfo const& info) {
    Napi::Env env = info.Env();
    if (!readString(env, info[0], name_)) throw typeError(env, "the name must be a string");
    try {
      return engine_->primary().parse(name_);
    } catch (std::bad_alloc const&) {
      throw codedError(env, "VELNOR_PARSE_FAILED", "out of memory while parsing");
    } catch (std::exception const& e) {
      throw codedError(env, "VELNOR_PARSE_FAILED", std::string("parsing failed: ") + e.what());
    }
  }

  // parseBatch(names, threads, flags) -> Promise<record[]>
  Napi::Value parseBatch(Napi::CallbackInfo const& info) {
    Napi::Env env = info.Env();
    if (!info[0].IsArray()) throw typeError(env, "names must be an array of strings");
    Napi::Array const list = info[0].As<Napi::Array>();
    std::uint32_t const n = list.Length();
    // The names are copied out of JavaScript first, since JavaScript values may be touched only on
    // their own thread.
    std::vector<std::string> names(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      napi_value element;
      if (napi_get_element(env, list, i, &element) != napi_ok) throw Napi::Error::New(env);
      // A hole in the array reads as undefined and is refused here with its index, before any
      // batch starts.
      if (!readString(env, element, names[i])) {
        throw typeError(env, "names[" + std::to_string(i) + "] is not a string");
      }
      // readString() grows every string to at least 256 bytes. Without this, 100,000 names of 60
      // bytes would hold about 25 MB instead of about 6 MB.
      names[i].shrink_to_fit();
    }
    int const threads = info[1].IsNumber() ? info[1].As<Napi::Number>().Int32Value() : 0;
    std::uint32_t const flags = info[2].IsNumber() ? info[2].As<Napi::Number>().Uint32Value() : 0;
    return startBatch(env, info.This().As<Napi::Object>(), engine_, std::move(names), threads, flags,
                      addonData(env).cancelled);
  }

  Napi::Value modelDir(Napi::CallbackInfo const& info) {
    return Napi::String::New(info.Env(), engine_->directory());
  }

  Napi::Value accuracy(Napi::CallbackInfo const& info) {
    return Napi::String::New(info.Env(),
                             engine_->accuracy() == velnor::Accuracy::Fast ? "fast" : "exact");
  }

  // Shared ownership, because parseBatch() hands the engine on to startBatch().
  std::shared_ptr<Engine> engine_;
  std::string name_;
  velnor::ReleaseInfo last_;
  std::uint32_t flags_ = 0;
  // Views own no text: what they point at must outlive parse(), whose local result is gone when
  // refill() reads them.
  std::vector<std::string_view> originKeys_;
  std::string text_;
  std::vector<double> numbers_;
};

Napi::Value describe(Napi::CallbackInfo const& info) {
  return Napi::Value(info.Env(), describeRecord(info.Env()));
}

// shapeMember(shape) -> the member numbers of a record shape, or undefined.
Napi::Value shapeMembers(Napi::CallbackInfo const& info) {
  Napi::Env env = info.Env();
  // Asks the encoder that emit() writes with, which belongs to this environment.
  auto const* shape = addonData(env).encoder.shape(info[0].As<Napi::Number>().Uint32Value());
  if (shape == nullptr) return env.Undefined();
  Napi::Array out = Napi::Array::New(env, shape->size());
  for (std::uint32_t i = 0; i < shape->size(); ++i) out.Set(i, Napi::Number::New(env, (*shape)[i]));
  return out;
}

// originField(number) -> the key of a provenance field number, or undefined.
Napi::Value originField(Napi::CallbackInfo const& info) {
  Napi::Env env = info.Env();
  auto const* field = addonData(env).encoder.originField(info[0].As<Napi::Number>().Uint32Value());
  if (field == nullptr) return env.Undefined();
  return Napi::String::New(env, *field);
}

// setDecoder(decodeChunk): the function batches hand their records to.
void setDecoder(Napi::CallbackInfo const& info) {
  // The persistent reference keeps the function from being garbage collected between calls; a
  // second call replaces it.
  addonData(info.Env()).decodeChunk = Napi::Persistent(info[0].As<Napi::Function>());
}

Napi::Value threadCount(Napi::CallbackInfo const& info) {
  // Without a number the request is 0, the same default parseBatch() uses.
  int const requested = info[0].IsNumber() ? info[0].As<Napi::Number>().Int32Value() : 0;
  return Napi::Number::New(info.Env(), workerThreads(requested));
}

// Runs when the environment shuts down, at process exit or when a worker thread ends. It sets the
// flag that parseBatch() passes to each batch.
void endEnvironment(void* data) {
  static_cast<AddonData*>(data)->cancelled->store(true);
}

// Runs once for each environment that loads the module, so state lives in AddonData and not in
// globals. SetInstanceData comes first because the exported functions find their state through it;
// the environment then owns `data` and deletes it.
Napi::Object init(Napi::Env env, Napi::Object exports) {
  auto* data = new AddonData();
  env.SetInstanceData<AddonData>(data);
  napi_add_env_cleanup_hook(env, endEnvironment, data);
  Napi::Function parser = NativeParser::define(env);
  data->parserClass = Napi::Persistent(parser);
  exports.Set("NativeParser", parser);
  exports.Set("describe", Napi::Function::New(env, describe));
  exports.Set("shapeMembers", Napi::Function::New(env, shapeMembers));
  exports.Set("originField", Napi::Function::New(env, originField));
  exports.Set("setDecoder", Napi::Function::New(env, setDecoder));
  exports.Set("threadCount", Napi::Function::New(env, threadCount));
  exports.Set("maxThreads", Napi::Number::New(env, velnor::BatchParser::maxThreads()));
  Napi::Array files = Napi::Array::New(env);
  std::uint32_t i = 0;
  for (auto name : ModelSet::fileNames()) files.Set(i++, Napi::String::New(env, std::string(name)));
  exports.Set("modelFiles", files);
  return exports;
}

}  // namespace

}  // namespace velnor::node

// NODE_API_MODULE pastes the function's name into a new identifier, so it needs a plain name at
// file scope and cannot take velnor::node::init.
static Napi::Object initVelnor(Napi::Env env, Napi::Object exports) {
  return velnor::node::init(env, exports);
}

NODE_API_MODULE(velnor, initVelnor)
