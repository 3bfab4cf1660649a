#ifndef BASE_METRICS_STATISTICS_RECORDER_H_
#define BASE_METRICS_STATISTICS_RECORDER_H_

#include <stdint.h>

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/callback.h"
#include "base/macros.h"
#include "base/metrics/histogram_base.h"
#include "base/strings/string_piece.h"

namespace base {

class BucketRanges;

// The registry of histograms by name, of bucket ranges by checksum and of
// sample callbacks by name. The product runs without one: every histogram
// getter then builds a histogram that nobody registers, and each call site
// keeps the one it got. Tests put one in place to find histograms by name
// and to share layouts.
class StatisticsRecorder {
 public:
  typedef Callback<void(HistogramBase::Sample)> OnSampleCallback;

  // Values added to the report histogram, one or more per get.
  enum Activity {
    kCreated = 1,
    kLookedUp = 2,
    kCreatedExponential = 3,
    kCreatedLinear = 4,
    kCreatedBoolean = 5,
    kCreatedCustom = 6,
    kCreatedSparse = 7,
    kCreatedTargeted = 8,
    kCreatedStability = 9,
    kCreatedPersistent = 10,
    kCreatedOtherType = 11,
  };
  enum ActivityKind { HISTOGRAM_CREATED = 0, HISTOGRAM_LOOKUP = 1 };

  // Puts back the registry (or the absence of one) that was in place when
  // this one was made. Histograms and ranges it held are never freed: their
  // users keep pointers to them.
  ~StatisticsRecorder();

  // Test only: an empty registry in place of the current one until the
  // result is destroyed.
  static std::unique_ptr<StatisticsRecorder> CreateTemporaryForTesting();
  // Test only: no registry, as in the product, until the result is
  // destroyed.
  static std::unique_ptr<StatisticsRecorder> CreateAbsentForTesting();

  static bool IsActive();

  // Registers |histogram| unless another of its name is registered, in
  // which case |histogram| is deleted and that other one returned. Without
  // a registry |histogram| is returned and lives for the process.
  static HistogramBase* RegisterOrDeleteDuplicate(HistogramBase* histogram);

  // As RegisterOrDeleteDuplicate(), for a histogram that another user of a
  // persistent segment made (see PersistentHistogramAllocator): it is kept
  // marked as such while registered, since its kind and layout are data
  // from elsewhere, not what a call site of this process asked for.
  static HistogramBase* RegisterImportedOrDeleteDuplicate(
      HistogramBase* histogram);

  // Whether |histogram| is registered and was imported.
  static bool IsImported(const HistogramBase* histogram);

  // Registers |replacement| under its name in the place of the imported
  // histogram |imported| and returns it. When |imported| is no longer the
  // one registered there (another thread replaced it first), |replacement|
  // is deleted and the registered one is returned. |imported| is never
  // freed: pointers to it handed out before stay valid.
  static HistogramBase* ReplaceImported(const HistogramBase* imported,
                                        HistogramBase* replacement);

  // The registered ranges equal to |ranges|, which are then deleted, or
  // |ranges| registered (or kept, without a registry).
  static const BucketRanges* RegisterOrDeleteDuplicateRanges(
      const BucketRanges* ranges);

  // The registered histogram |name|, or null.
  static HistogramBase* FindHistogram(StringPiece name);

  // Every registered histogram, shorter names first.
  static std::vector<HistogramBase*> GetHistograms();

  // Every registered bucket ranges.
  static std::vector<const BucketRanges*> GetBucketRanges();

  // Runs |callback| with every sample added to histogram |name|, from now
  // on and for a histogram of that name registered later. False without a
  // registry or when the name has a callback already.
  [[nodiscard]] static bool SetCallback(const std::string& name,
                                        const OnSampleCallback& callback);
  static void ClearCallback(const std::string& name);
  // The callback of |name|, or a null one.
  static OnSampleCallback FindCallback(const std::string& name);

  // Counts every later get into |histogram| (see Activity), while this
  // registry is in place.
  void set_report_histogram(HistogramBase* histogram);

  // Adds the values of |activity| on |histogram| to the report histogram,
  // if there is one.
  static void ReportHistogramActivity(const HistogramBase& histogram,
                                      ActivityKind activity);

 private:
  // Shorter names first, then bytewise.
  struct NameLess {
    bool operator()(StringPiece a, StringPiece b) const;
  };

  enum class State {
    kActive,  // A registry with its maps.
    kAbsent,  // Stands for the absence of a registry.
  };

  explicit StatisticsRecorder(State state);

  // Puts |histogram| under its name and sets its callback flag as the
  // callbacks map says. The lock is held.
  void InsertWhileLocked(HistogramBase* histogram);

  // Where a histogram to register comes from.
  enum class Origin {
    kMadeHere,  // A factory of this process made it.
    kImported,  // Another user of a persistent segment made it.
  };
  static HistogramBase* Register(HistogramBase* histogram, Origin origin);

  const State state_;
  StatisticsRecorder* const previous_;
  // The keys point at the names the histograms hold.
  std::map<StringPiece, HistogramBase*, NameLess> histograms_;
  // The registered histograms that were imported.
  std::set<const HistogramBase*> imported_;
  std::map<std::string, OnSampleCallback> callbacks_;
  std::map<uint32_t, std::list<const BucketRanges*>> ranges_;
  HistogramBase* report_histogram_;

  DISALLOW_COPY_AND_ASSIGN(StatisticsRecorder);
};

}  // namespace base

#endif  // BASE_METRICS_STATISTICS_RECORDER_H_
