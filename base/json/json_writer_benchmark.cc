// Measures how fast base::JSONWriter writes a preference-like tree read from
// about 1 MB of JSON, compact and pretty printed, next to RapidJSON's Writer
// and PrettyWriter on the same data (a DOM read from the same text).
//
// Usage: json_writer_benchmark [repetitions]

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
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

// The best of the runs of one writer, and the size of what it wrote.
struct Result {
  double seconds = 1e9;
  size_t bytes = 0;

  double MegabytesPerSecond() const {
    return bytes / (1024.0 * 1024.0) / seconds;
  }
};

// Runs |write| once (it returns the size of its output, 0 on failure) and
// keeps the time when it is the best so far.
template <typename Write>
void Time(Write write, Result* result) {
  double start = Now();
  size_t bytes = write();
  double seconds = Now() - start;
  if (!bytes) {
    fprintf(stderr, "write failed\n");
    exit(1);
  }
  result->seconds = std::min(result->seconds, seconds);
  result->bytes = bytes;
}

template <typename RapidWriter>
size_t WriteRapid(const rapidjson::Document& document) {
  rapidjson::StringBuffer buffer;
  RapidWriter writer(buffer);
  if (!document.Accept(writer))
    return 0;
  return buffer.GetSize();
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = argc > 1 ? atoi(argv[1]) : 20;
  if (repetitions < 1)
    repetitions = 1;

  const std::string json = base::MakeJSONBenchmarkDocument(1024 * 1024);
  // The reader's default tree, whose strings point into its copy of the
  // text, and one made of plain StringValues.
  std::unique_ptr<base::Value> tree = base::JSONReader::Read(json);
  std::unique_ptr<base::Value> detached_tree =
      base::JSONReader::Read(json, base::JSON_DETACHABLE_CHILDREN);
  rapidjson::Document document;
  document.Parse(json.c_str());
  if (!tree || !detached_tree || document.HasParseError()) {
    fprintf(stderr, "the generated document does not parse\n");
    return 1;
  }

  // The two writers of each kind take turns, so that both see the same
  // state of the machine; the best time of each counts. Every run starts
  // with an empty string, as a real caller does. The kinds run one after the
  // other: outputs of a similar size keep the heap in a similar state for
  // both writers of a pair.
  Result compact, compact_detached, pretty, rapid_compact, rapid_pretty;
  for (int i = 0; i < repetitions; ++i) {
    Time(
        [&tree]() {
          std::string out;
          return base::JSONWriter::Write(*tree, &out) ? out.size() : 0;
        },
        &compact);
    Time(
        [&detached_tree]() {
          std::string out;
          return base::JSONWriter::Write(*detached_tree, &out) ? out.size() : 0;
        },
        &compact_detached);
    Time(
        [&document]() {
          return WriteRapid<rapidjson::Writer<rapidjson::StringBuffer>>(
              document);
        },
        &rapid_compact);
  }
  for (int i = 0; i < repetitions; ++i) {
    Time(
        [&tree]() {
          std::string out;
          return base::JSONWriter::WriteWithOptions(
                     *tree, base::JSONWriter::OPTIONS_PRETTY_PRINT, &out)
                     ? out.size()
                     : 0;
        },
        &pretty);
    Time(
        [&document]() {
          return WriteRapid<rapidjson::PrettyWriter<rapidjson::StringBuffer>>(
              document);
        },
        &rapid_pretty);
  }

  printf("input document: %zu bytes, best of %d runs\n", json.size(),
         repetitions);
  printf("%-34s %10s %10s %10s\n", "", "bytes", "ms", "MB/s");
  auto print = [](const char* name, const Result& result) {
    printf("%-34s %10zu %10.2f %10.1f\n", name, result.bytes,
           result.seconds * 1000.0, result.MegabytesPerSecond());
  };
  print("base::JSONWriter compact", compact);
  print("base::JSONWriter compact, detached", compact_detached);
  print("rapidjson::Writer", rapid_compact);
  print("base::JSONWriter pretty", pretty);
  print("rapidjson::PrettyWriter", rapid_pretty);
  // The texts differ in size (escapes and number forms; RapidJSON's pretty
  // form puts every list element on a line of its own), so the ratios are
  // given both by time for the same tree and by throughput.
  printf("ratio compact, by time:       %5.2f  by MB/s: %5.2f\n",
         rapid_compact.seconds / compact.seconds,
         compact.MegabytesPerSecond() / rapid_compact.MegabytesPerSecond());
  printf("ratio pretty, by time:        %5.2f  by MB/s: %5.2f\n",
         rapid_pretty.seconds / pretty.seconds,
         pretty.MegabytesPerSecond() / rapid_pretty.MegabytesPerSecond());
  return 0;
}
