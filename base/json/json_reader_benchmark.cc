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
#include "base/test/json_benchmark_document.h"
#include "base/values.h"

namespace {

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

  const std::string json = base::MakeJSONBenchmarkDocument(1024 * 1024);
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
