/*
 * Keeps the registry of histograms by name, together with shared bucket ranges and sample
 * callbacks. The static methods work under |g_lock| on |g_top|, the registry put in place last;
 * with none, or an absent one, lookups find nothing and registering returns the object as it came.
 * Callers have to go on with the pointer that registering returns, since the object they passed is
 * deleted when an equal one is already there. Destructors of rejected histograms and reports of
 * activity run after the lock is released, because they may come back into the registry.
 */
#include "base/metrics/statistics_recorder.h"

#include <string.h>

#include <utility>

#include "base/logging.h"
#include "base/metrics/bucket_ranges.h"
#include "base/synchronization/lock.h"

namespace base {

namespace {

// Constant-initialised, so usable from any static initialiser. Guards
// g_top and the maps of the registry it points at.
Lock g_lock;

// The registry in place; null in the product.
StatisticsRecorder* g_top = nullptr;

}  // namespace

// Orders by length first and by bytes second: "b" comes before "aa", and "aa" before "ab". The
// order is therefore not alphabetical.
bool StatisticsRecorder::NameLess::operator()(StringPiece a,
                                              StringPiece b) const {
  if (a.size() != b.size())
    return a.size() < b.size();
  // Both sizes are equal here. The test for 0 keeps memcmp() from being given the null data of an
  // empty StringPiece; two empty names are equal, so neither is less.
  return a.size() != 0 && memcmp(a.data(), b.data(), a.size()) < 0;
}

// Reads |g_top|, so the caller has to hold |g_lock|. The caller also puts the new registry in
// place.
StatisticsRecorder::StatisticsRecorder(State state)
    : state_(state), previous_(g_top), report_histogram_(nullptr) {}

// The maps hold plain pointers, so registered histograms and ranges are not deleted with the
// registry. If A and then B were put in place, B has to be destroyed first, which makes A current
// again.
StatisticsRecorder::~StatisticsRecorder() {
  AutoLock auto_lock(g_lock);
  // Registries are put in place and taken away like a stack.
  CHECK_EQ(this, g_top);
  g_top = previous_;
}

// static
std::unique_ptr<StatisticsRecorder>
StatisticsRecorder::CreateTemporaryForTesting() {
  // Held across the constructor and the assignment, so that the remembered previous registry is
  // the one being covered. Destroying the returned pointer uncovers it.
  AutoLock auto_lock(g_lock);
  g_top = new StatisticsRecorder(State::kActive);
  return std::unique_ptr<StatisticsRecorder>(g_top);
}

// static
std::unique_ptr<StatisticsRecorder>
StatisticsRecorder::CreateAbsentForTesting() {
  // An absent registry hides the one beneath it: until it is destroyed, the process behaves as if
  // there were no registry.
  AutoLock auto_lock(g_lock);
  g_top = new StatisticsRecorder(State::kAbsent);
  return std::unique_ptr<StatisticsRecorder>(g_top);
}

// static
bool StatisticsRecorder::IsActive() {
  AutoLock auto_lock(g_lock);
  return g_top && g_top->state_ == State::kActive;
}

// static
HistogramBase* StatisticsRecorder::RegisterOrDeleteDuplicate(
    HistogramBase* histogram) {
  return Register(histogram, Origin::kMadeHere);
}

// static
HistogramBase* StatisticsRecorder::RegisterImportedOrDeleteDuplicate(
    HistogramBase* histogram) {
  return Register(histogram, Origin::kImported);
}

// static
HistogramBase* StatisticsRecorder::Register(HistogramBase* histogram,
                                            Origin origin) {
  // A new name is inserted. The same object registered again is returned untouched, as deleting it
  // would leave the registry with a dangling pointer. A different object under a taken name is
  // deleted and the registered one returned.
  HistogramBase* duplicate = nullptr;
  HistogramBase* result = histogram;
  {
    AutoLock auto_lock(g_lock);
    if (g_top && g_top->state_ == State::kActive) {
      auto it = g_top->histograms_.find(histogram->histogram_name());
      if (it == g_top->histograms_.end()) {
        g_top->InsertWhileLocked(histogram);
        // Marked only when inserted: if the name was taken, the registered histogram keeps the
        // origin it had.
        if (origin == Origin::kImported)
          g_top->imported_.insert(histogram);
      } else if (it->second != histogram) {
        duplicate = histogram;
        result = it->second;
      }
    }
  }
  // Outside the lock: a histogram's destructor may record elsewhere.
  delete duplicate;
  return result;
}

// static
bool StatisticsRecorder::IsImported(const HistogramBase* histogram) {
  // Compares the address only. A histogram that ReplaceImported() took out no longer counts as
  // imported.
  AutoLock auto_lock(g_lock);
  return g_top && g_top->state_ == State::kActive &&
         g_top->imported_.count(histogram) != 0;
}

// static
HistogramBase* StatisticsRecorder::ReplaceImported(
    const HistogramBase* imported,
    HistogramBase* replacement) {
  HistogramBase* duplicate = nullptr;
  HistogramBase* result = replacement;
  {
    AutoLock auto_lock(g_lock);
    if (g_top && g_top->state_ == State::kActive) {
      auto it = g_top->histograms_.find(replacement->histogram_name());
      // Checked again under this lock, because another thread may have replaced the imported
      // histogram since the caller looked.
      if (it != g_top->histograms_.end() && it->second == imported) {
        // The imported histogram leaves the registry but not the process.
        g_top->imported_.erase(imported);
        g_top->histograms_.erase(it);
        g_top->InsertWhileLocked(replacement);
      } else if (it == g_top->histograms_.end()) {
        g_top->InsertWhileLocked(replacement);
      } else {
        duplicate = replacement;
        result = it->second;
      }
    }
  }
  // Null unless another histogram had taken the name, and deleting null does nothing.
  delete duplicate;
  return result;
}

// The caller holds |g_lock| and has made sure that the name is free, since insert() would leave an
// existing entry in place. The key is made from a view of the histogram's own name, so the
// histogram has to outlive its entry.
void StatisticsRecorder::InsertWhileLocked(HistogramBase* histogram) {
  histograms_.insert(
      std::make_pair(StringPiece(histogram->histogram_name()), histogram));
  // A callback may be set before its histogram exists, so the flag is brought up to date on
  // registration. Without an entry the flag stays as the histogram brought it.
  auto callback = callbacks_.find(histogram->histogram_name());
  if (callback != callbacks_.end()) {
    if (callback->second.is_null())
      histogram->ClearFlags(HistogramBase::kCallbackExists);
    else
      histogram->SetFlags(HistogramBase::kCallbackExists);
  }
}

// static
const BucketRanges* StatisticsRecorder::RegisterOrDeleteDuplicateRanges(
    const BucketRanges* ranges) {
  const BucketRanges* duplicate = nullptr;
  const BucketRanges* result = ranges;
  {
    AutoLock auto_lock(g_lock);
    if (g_top && g_top->state_ == State::kActive) {
      // Different layouts may share a checksum, so it only narrows the search and Equals()
      // decides. For a new checksum the subscript creates an empty list.
      std::list<const BucketRanges*>& same_checksum =
          g_top->ranges_[ranges->checksum()];
      for (const BucketRanges* existing : same_checksum) {
        if (existing->checksum() == ranges->checksum() &&
            existing->size() == ranges->size() && existing->Equals(ranges)) {
          result = existing;
          break;
        }
      }
      if (result == ranges)
        same_checksum.push_front(ranges);
      else
        duplicate = ranges;
    }
  }
  delete duplicate;
  return result;
}

// static
HistogramBase* StatisticsRecorder::FindHistogram(StringPiece name) {
  AutoLock auto_lock(g_lock);
  if (!g_top || g_top->state_ != State::kActive)
    return nullptr;
  // The pointer stays usable after the lock is released: the registry deletes only histograms it
  // turned away, not those it holds.
  auto it = g_top->histograms_.find(name);
  return it == g_top->histograms_.end() ? nullptr : it->second;
}

// static
std::vector<HistogramBase*> StatisticsRecorder::GetHistograms() {
  // A copy of the pointers, so the caller can walk them and record without holding |g_lock|.
  // Histograms registered later are not in it.
  std::vector<HistogramBase*> result;
  AutoLock auto_lock(g_lock);
  if (g_top && g_top->state_ == State::kActive) {
    for (const auto& entry : g_top->histograms_)
      result.push_back(entry.second);
  }
  return result;
}

// static
std::vector<const BucketRanges*> StatisticsRecorder::GetBucketRanges() {
  std::vector<const BucketRanges*> result;
  AutoLock auto_lock(g_lock);
  if (g_top && g_top->state_ == State::kActive) {
    for (const auto& entry : g_top->ranges_)
      result.insert(result.end(), entry.second.begin(), entry.second.end());
  }
  return result;
}

// static
bool StatisticsRecorder::SetCallback(const std::string& name,
                                     const OnSampleCallback& callback) {
  DCHECK(!callback.is_null());
  AutoLock auto_lock(g_lock);
  if (!g_top || g_top->state_ != State::kActive)
    return false;
  // One callback per name: a second is refused until ClearCallback() leaves an empty entry, which
  // counts as free.
  auto existing = g_top->callbacks_.find(name);
  if (existing != g_top->callbacks_.end() && !existing->second.is_null())
    return false;
  g_top->callbacks_[name] = callback;
  auto it = g_top->histograms_.find(name);
  if (it != g_top->histograms_.end())
    it->second->SetFlags(HistogramBase::kCallbackExists);
  return true;
}

// static
void StatisticsRecorder::ClearCallback(const std::string& name) {
  AutoLock auto_lock(g_lock);
  if (!g_top || g_top->state_ != State::kActive)
    return;
  // An empty entry, so that a histogram registered later clears the flag.
  g_top->callbacks_[name] = OnSampleCallback();
  // A histogram already registered loses the flag at once; the entry above deals with later ones.
  auto it = g_top->histograms_.find(name);
  if (it != g_top->histograms_.end())
    it->second->ClearFlags(HistogramBase::kCallbackExists);
}

// static
StatisticsRecorder::OnSampleCallback StatisticsRecorder::FindCallback(
    const std::string& name) {
  AutoLock auto_lock(g_lock);
  if (!g_top || g_top->state_ != State::kActive)
    return OnSampleCallback();
  // Returned by value, so the caller runs it without |g_lock|. A callback cleared in the meantime
  // may therefore still run once more.
  auto it = g_top->callbacks_.find(name);
  return it == g_top->callbacks_.end() ? OnSampleCallback() : it->second;
}

// Null turns reporting off. This sets the histogram of this registry, which is used only while the
// registry is on top.
void StatisticsRecorder::set_report_histogram(HistogramBase* histogram) {
  AutoLock auto_lock(g_lock);
  report_histogram_ = histogram;
}

// static
void StatisticsRecorder::ReportHistogramActivity(const HistogramBase& histogram,
                                                 ActivityKind activity) {
  HistogramBase* report = nullptr;
  {
    AutoLock auto_lock(g_lock);
    if (g_top && g_top->state_ == State::kActive)
      report = g_top->report_histogram_;
  }
  // Outside the lock: adding may run a sample callback, which looks it up.
  if (!report)
    return;
  // A lookup adds a single sample, whatever the kind of the histogram.
  if (activity == HISTOGRAM_LOOKUP) {
    report->Add(kLookedUp);
    return;
  }
  // One creation adds several samples: a persistent linear histogram targeted for upload adds
  // kCreated, kCreatedLinear, kCreatedPersistent and kCreatedTargeted. The number of creations is
  // thus the count of kCreated, not the total.
  report->Add(kCreated);
  switch (histogram.GetHistogramType()) {
    case HistogramBase::HISTOGRAM:
      report->Add(kCreatedExponential);
      break;
    case HistogramBase::LINEAR_HISTOGRAM:
      report->Add(kCreatedLinear);
      break;
    case HistogramBase::BOOLEAN_HISTOGRAM:
      report->Add(kCreatedBoolean);
      break;
    case HistogramBase::CUSTOM_HISTOGRAM:
      report->Add(kCreatedCustom);
      break;
    case HistogramBase::SPARSE_HISTOGRAM:
      report->Add(kCreatedSparse);
      break;
    default:
      report->Add(kCreatedOtherType);
      break;
  }
  const int32_t flags = histogram.flags();
  if (flags & HistogramBase::kIsPersistent)
    report->Add(kCreatedPersistent);
  // Compared with the whole mask, so that having only some of its bits is not enough. This test
  // comes first, so a stability histogram is not also reported as targeted.
  if ((flags & HistogramBase::kUmaStabilityHistogramFlag) ==
      HistogramBase::kUmaStabilityHistogramFlag) {
    report->Add(kCreatedStability);
  } else if (flags & HistogramBase::kUmaTargetedHistogramFlag) {
    report->Add(kCreatedTargeted);
  }
}

}  // namespace base
