// The JSON document that the JSON benchmarks read and write, shared so that
// their figures describe the same text. Header-only: benchmark programs link
// only the base library.

#ifndef BASE_TEST_JSON_BENCHMARK_DOCUMENT_H_
#define BASE_TEST_JSON_BENCHMARK_DOCUMENT_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "base/macros.h"

namespace base {

namespace json_benchmark_internal {

// A small deterministic generator, so that every run sees the same text.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed) {}
  uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  uint32_t Below(uint32_t limit) { return Next() % limit; }

 private:
  uint32_t state_;
};

constexpr const char* kWords[] = {
    "browser",
    "profile",
    "session",
    "download",
    "extension",
    "caf\xc3\xa9",
    "\xe4\xb8\xad\xe6\x96\x87",
    "na\xc3\xafve",
    "window",
    "tab",
    "bookmark",
    "history",
    "sync",
    "theme",
    "zoom",
    "\xd0\xb4\xd0\xb0",
};

inline void AppendString(Random* random, std::string* out) {
  out->push_back('"');
  int words = 1 + random->Below(5);
  for (int i = 0; i < words; ++i) {
    if (i)
      out->push_back(random->Below(4) ? ' ' : '/');
    out->append(kWords[random->Below(arraysize(kWords))]);
    switch (random->Below(12)) {
      case 0:
        out->append("\\n");
        break;
      case 1:
        out->append("\\\"quoted\\\"");
        break;
      case 2:
        out->append("\\u00e9\\u4e2d");
        break;
      case 3:
        out->append("\\ud83d\\ude00");
        break;
      case 4:
        out->append("C:\\\\Users\\\\name");
        break;
      default:
        break;
    }
  }
  out->push_back('"');
}

inline void AppendKey(Random* random, std::string* out) {
  out->push_back('"');
  out->append(kWords[random->Below(arraysize(kWords))]);
  out->push_back('_');
  out->append(std::to_string(random->Below(100000)));
  out->append("\": ");
}

inline void AppendScalar(Random* random, std::string* out) {
  switch (random->Below(7)) {
    case 0:
    case 1:
      AppendString(random, out);
      break;
    case 2:
      out->append(std::to_string(static_cast<int>(random->Next()) - (1 << 23)));
      break;
    case 3:
      out->append(std::to_string(random->Below(1000)));
      break;
    case 4: {
      char buffer[32];
      snprintf(buffer, sizeof(buffer), "%.6g",
               (random->Next() % 2000000) / 1000.0 - 1000.0);
      out->append(buffer);
      break;
    }
    case 5:
      out->append(random->Below(2) ? "true" : "false");
      break;
    default:
      out->append(random->Below(4) ? "13098765432101234" : "null");
      break;
  }
}

inline void AppendDictionary(Random* random, int depth, std::string* out);

inline void AppendList(Random* random, int depth, std::string* out) {
  out->push_back('[');
  int count = random->Below(8);
  for (int i = 0; i < count; ++i) {
    if (i)
      out->append(", ");
    if (depth > 0 && random->Below(6) == 0)
      AppendDictionary(random, depth - 1, out);
    else
      AppendScalar(random, out);
  }
  out->push_back(']');
}

inline void AppendDictionary(Random* random, int depth, std::string* out) {
  out->append("{\n");
  int count = 2 + random->Below(8);
  for (int i = 0; i < count; ++i) {
    if (i)
      out->append(",\n");
    out->append(static_cast<size_t>(8 - depth) * 2, ' ');
    AppendKey(random, out);
    uint32_t kind = random->Below(10);
    if (depth > 0 && kind < 3)
      AppendDictionary(random, depth - 1, out);
    else if (kind < 5)
      AppendList(random, depth, out);
    else
      AppendScalar(random, out);
  }
  out->append("\n}");
}

}  // namespace json_benchmark_internal

// A document shaped like a browser's preference file, of at least
// |target_size| bytes: one dictionary of profiles, each a few levels deep,
// with strings in several scripts and escapes, integers, doubles, booleans
// and nulls. The same size always gives the same text.
inline std::string MakeJSONBenchmarkDocument(size_t target_size) {
  json_benchmark_internal::Random random(20240601);
  std::string out = "{\n\"profiles\": {\n";
  for (int profile = 0; out.size() < target_size; ++profile) {
    if (profile)
      out.append(",\n");
    out.append("\"profile_" + std::to_string(profile) + "\": ");
    json_benchmark_internal::AppendDictionary(&random, 4, &out);
  }
  out.append("\n},\n\"version\": 3\n}\n");
  return out;
}

}  // namespace base

#endif  // BASE_TEST_JSON_BENCHMARK_DOCUMENT_H_
