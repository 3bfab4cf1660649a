#include "base/metrics/statistics_recorder.h"

#include <map>
#include <utility>

#include "base/metrics/histogram_base.h"
#include "base/synchronization/lock.h"

namespace base {

namespace {

// Constant-initialised, so usable from any static initialiser.
Lock g_lock;

// Created on first use and never destroyed: callers keep histogram
// pointers for the life of the process.
std::map<std::string, HistogramBase*>& Histograms() {
  static auto* histograms = new std::map<std::string, HistogramBase*>();
  return *histograms;
}

}  // namespace

// static
HistogramBase* StatisticsRecorder::RegisterOrDeleteDuplicate(
    std::unique_ptr<HistogramBase> histogram) {
  AutoLock auto_lock(g_lock);
  HistogramBase*& slot = Histograms()[histogram->histogram_name()];
  if (!slot)
    slot = histogram.release();
  return slot;
}

// static
HistogramBase* StatisticsRecorder::FindHistogram(const std::string& name) {
  AutoLock auto_lock(g_lock);
  auto it = Histograms().find(name);
  return it == Histograms().end() ? nullptr : it->second;
}

// static
std::vector<HistogramBase*> StatisticsRecorder::GetHistograms() {
  AutoLock auto_lock(g_lock);
  std::vector<HistogramBase*> result;
  for (const auto& entry : Histograms())
    result.push_back(entry.second);
  return result;
}

}  // namespace base
