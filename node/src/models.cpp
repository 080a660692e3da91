/*
 * Keeps two things for the whole process, each behind a mutex of its own. The first is a cache of
 * model sets by directory: a call stamps the files, shares the cached set while somebody holds it
 * and the stamp still matches, and loads anew otherwise; parsers are then made from the set's
 * root. The second is a count of living accuracy claims, which lets the process-wide accuracy
 * change only while it is zero.
 */
#include "models.hpp"

#include <filesystem>
#include <map>
#include <new>
#include <system_error>

namespace velnor::node {

namespace {

namespace fs = std::filesystem;

// What identifies the files a set was loaded from: their sizes and times.
struct Stamp {
  std::vector<std::uintmax_t> sizes;
  std::vector<fs::file_time_type::rep> times;
  bool operator==(Stamp const&) const = default;
};

struct CacheEntry {
  Stamp stamp;
  // Weak, so that the cache by itself keeps no models in memory: a set goes with its last owner.
  std::weak_ptr<ModelSet> set;
};

// Never destroyed: worker threads may still hold sets while the process ends.
std::mutex& cacheMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<std::string, CacheEntry>& cache() {
  static auto* c = new std::map<std::string, CacheEntry>;
  return *c;
}

std::string missingMessage(std::string const& directory, std::vector<std::string_view> const& missing) {
  std::string m = "model directory " + directory;
  if (!fs::is_directory(directory)) {
    m += " does not exist";
  } else {
    m += " lacks ";
    for (std::size_t i = 0; i < missing.size(); ++i) {
      // Three names read "a, b and c".
      if (i > 0) m += i + 1 == missing.size() ? " and " : ", ";
      m += missing[i];
    }
  }
  m += "; a model directory holds ";
  auto const& names = ModelSet::fileNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) m += i + 1 == names.size() ? " and " : ", ";
    m += names[i];
  }
  m += " (name one with new Parser({modelDir}) or VELNOR_MODEL_DIR)";
  return m;
}

}  // namespace

std::vector<std::string_view> const& ModelSet::fileNames() {
  static std::vector<std::string_view> const names = {
      "segmenter.bin", "character_map.bin", "chinese_japanese.bin",
      "transliteration_japanese.bin", "transliteration_chinese.bin"};
  return names;
}

std::shared_ptr<ModelSet> ModelSet::load(std::string const& directory) {
  Stamp stamp;
  std::vector<std::string_view> missing;
  for (auto name : fileNames()) {
    std::error_code error;
    fs::path const file = fs::path(directory) / name;
    auto const size = fs::file_size(file, error);
    if (error || !fs::is_regular_file(file, error)) {
      // The loop goes on after a missing file, so that the error can name all of them at once.
      missing.push_back(name);
      continue;
    }
    stamp.sizes.push_back(size);
    stamp.times.push_back(fs::last_write_time(file, error).time_since_epoch().count());
  }
  if (!missing.empty()) throw CodedError("VELNOR_MODEL_MISSING", missingMessage(directory, missing));

  // Held through the load, so that two threads asking for one directory load it once: the second
  // waits and then finds the entry.
  std::lock_guard<std::mutex> lock(cacheMutex());
  auto& entry = cache()[directory];
  // A new entry has an empty stamp, which cannot equal the stamp of five files, so a first call
  // goes on to load.
  if (entry.stamp == stamp) {
    if (auto set = entry.set.lock()) return set;
  }
  try {
    std::shared_ptr<ModelSet> set(new ModelSet(directory, velnor::Parser(directory)));
    // Stored only after the load succeeded; a failure leaves the old stamp, and the next call
    // tries again.
    entry = {stamp, set};
    return set;
  } catch (std::bad_alloc const&) {
    // bad_alloc is a std::exception too; without this clause, running out of memory would be
    // reported as an invalid model.
    throw;
  } catch (std::exception const& e) {
    throw CodedError("VELNOR_MODEL_INVALID", e.what());
  }
}

std::unique_ptr<velnor::Parser> ModelSet::newParser() {
  // The root is shared by all threads that ask for a parser, so they copy from it one at a time.
  std::lock_guard<std::mutex> lock(mutex_);
  return std::make_unique<velnor::Parser>(directory_, root_);
}

namespace {

std::mutex& accuracyMutex() {
  static auto* m = new std::mutex;
  return *m;
}
int livingClaims = 0;

char const* accuracyName(velnor::Accuracy a) {
  return a == velnor::Accuracy::Fast ? "fast" : "exact";
}

}  // namespace

AccuracyClaim::AccuracyClaim(int requested) {
  std::lock_guard<std::mutex> lock(accuracyMutex());
  velnor::Accuracy const current = velnor::accuracy();
  accuracy_ = current;
  if (requested >= 0) {
    auto const wanted = requested == 1 ? velnor::Accuracy::Fast : velnor::Accuracy::Exact;
    if (wanted != current) {
      if (livingClaims > 0) {
        throw CodedError("VELNOR_ACCURACY_CONFLICT",
                         std::string("the network's accuracy is process-wide and the parsers "
                                     "alive use \"") +
                             accuracyName(current) + "\"; \"" + accuracyName(wanted) +
                             "\" can be chosen only while no other parser exists");
      }
      velnor::setAccuracy(wanted);
      accuracy_ = wanted;
    }
  }
  // A refused claim never gets here, and its destructor does not run either, so the count stays
  // right.
  ++livingClaims;
}

AccuracyClaim::~AccuracyClaim() {
  std::lock_guard<std::mutex> lock(accuracyMutex());
  --livingClaims;
}

}  // namespace velnor::node
