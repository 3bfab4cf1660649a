/*
 * Holds the part of a histogram that does not depend on its buckets: flag updates, name hashing,
 * callback dispatch and the framing of its serialized and rendered forms. SerializeInfo() and the
 * two public Write functions add only that framing and leave the content to the subclass's Impl
 * methods. The one piece of state that changes here is the atomic flag word, which also decides
 * whether FindAndRunCallback() does a lookup at all.
 */
#include "base/metrics/histogram_base.h"

#include <algorithm>

#include "base/md5.h"
#include "base/metrics/statistics_recorder.h"
#include "base/pickle.h"
#include "base/strings/stringprintf.h"

namespace base {

namespace {

// The width of a rendering's bar graph, in characters.
constexpr int kLineLength = 72;

}  // namespace

std::string HistogramTypeToString(HistogramBase::HistogramType type) {
  switch (type) {
    case HistogramBase::HISTOGRAM:
      return "HISTOGRAM";
    case HistogramBase::LINEAR_HISTOGRAM:
      return "LINEAR_HISTOGRAM";
    case HistogramBase::BOOLEAN_HISTOGRAM:
      return "BOOLEAN_HISTOGRAM";
    case HistogramBase::CUSTOM_HISTOGRAM:
      return "CUSTOM_HISTOGRAM";
    case HistogramBase::SPARSE_HISTOGRAM:
      return "SPARSE_HISTOGRAM";
  }
  // Reached only by a value outside the enumeration, such as an integer cast to the type.
  return "UNKNOWN";
}

uint64_t HashMetricName(const std::string& name) {
  MD5Digest digest;
  MD5Sum(name.data(), name.size(), &digest);
  uint64_t hash = 0;
  for (int i = 0; i < 8; ++i)
    hash = (hash << 8) | digest.a[i];
  return hash;
}

HistogramBase::HistogramBase(const std::string& name, int32_t flags)
    : histogram_name_(name), flags_(flags) {}

HistogramBase::~HistogramBase() = default;

void HistogramBase::SetFlags(int32_t flags) {
  // An atomic OR keeps concurrent changes to other bits; a separate load and store could lose
  // them.
  flags_.fetch_or(flags, std::memory_order_relaxed);
}

void HistogramBase::ClearFlags(int32_t flags) {
  flags_.fetch_and(~flags, std::memory_order_relaxed);
}

uint32_t HistogramBase::FindCorruption(const HistogramSamples& samples) const {
  return NO_INCONSISTENCIES;
}

bool HistogramBase::SerializeInfo(Pickle* pickle) const {
  // The type goes first so that a reader can pick the kind before parsing the rest.
  if (!pickle->WriteInt(GetHistogramType()))
    return false;
  return SerializeInfoImpl(pickle);
}

void HistogramBase::WriteHTMLGraph(std::string* output) const {
  output->append("<PRE>");
  WriteAsciiImpl("<br>", output);
  output->append("</PRE>");
}

void HistogramBase::WriteAscii(std::string* output) const {
  WriteAsciiImpl("\n", output);
}

void HistogramBase::FindAndRunCallback(Sample sample) const {
  // Samples without a callback stop here and skip the lookup by name.
  if ((flags() & kCallbackExists) == 0)
    return;
  StatisticsRecorder::OnSampleCallback callback =
      StatisticsRecorder::FindCallback(histogram_name());
  if (!callback.is_null())
    callback.Run(sample);
}

void HistogramBase::WriteAsciiHeader(Count sample_count,
                                     const std::string& mean_text,
                                     std::string* output) const {
  StringAppendF(output, "Histogram: %s recorded %d samples",
                histogram_name().c_str(), sample_count);
  output->append(mean_text);
  if (flags() != kNoFlags)
    StringAppendF(output, " (flags = 0x%x)", flags());
}

// static
void HistogramBase::WriteAsciiBucketGraph(double current_size,
                                          double max_size,
                                          std::string* output) {
  // An all-empty histogram draws no dashes rather than dividing by 0. The
  // bar stays within the line: counters kept in shared memory may hold any
  // value, a negative one included, and the ratio is bounded before it
  // becomes an int.
  const double ratio = max_size > 0 ? current_size / max_size : 0;
  // Adding 0.5 rounds to the nearest column: a ratio of 0.33 gives 23.76 + 0.5, cut to 24 dashes.
  const int x_count =
      ratio > 0 ? static_cast<int>(kLineLength * std::min(ratio, 1.0) + 0.5)
                : 0;
  if (x_count > 0)
    output->append(static_cast<size_t>(x_count), '-');
  output->push_back('O');
  // Padding keeps the graph 73 characters wide, so following text lines up: 24 dashes, the O, 48
  // spaces.
  if (kLineLength - x_count > 0)
    output->append(static_cast<size_t>(kLineLength - x_count), ' ');
}

}  // namespace base
