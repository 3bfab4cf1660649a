// Measures how fast base::JSONReader parses a preference-like document of
// about 1 MB, next to RapidJSON's DOM parser on the same text.
//
// Usage: json_reader_benchmark [repetitions]

#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "base/json/json_reader.h"
#include "base/values.h"

namespace {

// A small deterministic generator, so every run parses the same text.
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

const char* const kWords[] = {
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

void AppendString(Random* random, std::string* out) {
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

void AppendKey(Random* random, std::string* out) {
  out->push_back('"');
  out->append(kWords[random->Below(arraysize(kWords))]);
  out->push_back('_');
  out->append(std::to_string(random->Below(100000)));
  out->append("\": ");
}

void AppendScalar(Random* random, std::string* out) {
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

void AppendDictionary(Random* random, int depth, std::string* out);

void AppendList(Random* random, int depth, std::string* out) {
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

void AppendDictionary(Random* random, int depth, std::string* out) {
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

// A document shaped like a browser's preference file: one dictionary of
// profiles, each a few levels deep.
std::string MakeDocument(size_t target_size) {
  Random random(20240601);
  std::string out = "{\n\"profiles\": {\n";
  for (int profile = 0; out.size() < target_size; ++profile) {
    if (profile)
      out.append(",\n");
    out.append("\"profile_" + std::to_string(profile) + "\": ");
    AppendDictionary(&random, 4, &out);
  }
  out.append("\n},\n\"version\": 3\n}\n");
  return out;
}

double Now() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / frequency.QuadPart;
}

// Runs |parse| once and returns the time it took in seconds.
template <typename Parse>
double Time(Parse parse) {
  double start = Now();
  if (!parse()) {
    fprintf(stderr, "parse failed\n");
    exit(1);
  }
  return Now() - start;
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = argc > 1 ? atoi(argv[1]) : 20;
  if (repetitions < 1)
    repetitions = 1;

  const std::string json = MakeDocument(1024 * 1024);
  const double megabytes = json.size() / (1024.0 * 1024.0);

  // Warm up both parsers and check that they accept the document.
  if (!base::JSONReader::Read(json) ||
      rapidjson::Document().Parse(json.c_str()).HasParseError()) {
    fprintf(stderr, "the generated document does not parse\n");
    return 1;
  }

  // The parsers take turns, so that both see the same state of the
  // machine; the best time of each counts.
  double reader = 1e9;
  double reader_detachable = 1e9;
  double rapid = 1e9;
  double rapid_pooled = 1e9;
  // RapidJSON's best case for comparison: its pool allocator over memory
  // that is reused from run to run, so that the heap plays no part.
  std::vector<char> pool(64 * 1024 * 1024);
  for (int i = 0; i < repetitions; ++i) {
    reader = std::min(reader, Time([&json]() {
                        return base::JSONReader::Read(json) != nullptr;
                      }));
    reader_detachable =
        std::min(reader_detachable, Time([&json]() {
                   return base::JSONReader::Read(
                              json, base::JSON_DETACHABLE_CHILDREN) != nullptr;
                 }));
    rapid = std::min(rapid, Time([&json]() {
                       rapidjson::Document document;
                       document.Parse(json.c_str());
                       return !document.HasParseError();
                     }));
    rapid_pooled = std::min(rapid_pooled, Time([&json, &pool]() {
                              rapidjson::MemoryPoolAllocator<> allocator(
                                  pool.data(), pool.size());
                              rapidjson::Document document(&allocator);
                              document.Parse(json.c_str());
                              return !document.HasParseError();
                            }));
  }

  printf("document: %zu bytes, best of %d runs\n", json.size(), repetitions);
  printf("base::JSONReader (default):    %8.1f MB/s\n", megabytes / reader);
  printf("base::JSONReader (detachable): %8.1f MB/s\n",
         megabytes / reader_detachable);
  printf("rapidjson::Document::Parse:    %8.1f MB/s\n", megabytes / rapid);
  printf("rapidjson, reused memory pool: %8.1f MB/s\n",
         megabytes / rapid_pooled);
  printf("ratio JSONReader / RapidJSON:  %8.2f\n", rapid / reader);
  printf("ratio JSONReader / RapidJSON with reused pool: %5.2f\n",
         rapid_pooled / reader);
  return 0;
}
