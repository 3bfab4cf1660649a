#include "base/trace_event/trace_event_memory_overhead.h"

#include "base/logging.h"

namespace base {
namespace trace_event {

const char kTraceEventTypeName[] = "TraceEvent";

namespace {

const char kTraceEventMemoryOverheadType[] = "TraceEventMemoryOverhead";

}  // namespace

TraceEventMemoryOverhead::TraceEventMemoryOverhead() : inline_count_(0) {}

TraceEventMemoryOverhead::~TraceEventMemoryOverhead() = default;

void TraceEventMemoryOverhead::AddInternal(const char* object_type,
                                           size_t count,
                                           size_t allocated_size_in_bytes,
                                           size_t resident_size_in_bytes) {
  ObjectCountAndSize* entry = nullptr;
  if (overflow_) {
    entry = &(*overflow_)[object_type];
  } else {
    for (size_t i = 0; i < inline_count_; ++i) {
      if (inline_entries_[i].object_type == object_type) {
        entry = &inline_entries_[i].value;
        break;
      }
    }
    if (!entry && inline_count_ < kInlineEntries) {
      inline_entries_[inline_count_] = {object_type, {0, 0, 0}};
      entry = &inline_entries_[inline_count_++].value;
    } else if (!entry) {
      overflow_.reset(new OverflowMap(kOverflowInitialBuckets));
      for (size_t i = 0; i < inline_count_; ++i) {
        (*overflow_)[inline_entries_[i].object_type] = inline_entries_[i].value;
      }
      inline_count_ = 0;
      entry = &(*overflow_)[object_type];
    }
  }
  entry->count += count;
  entry->allocated_size_in_bytes += allocated_size_in_bytes;
  entry->resident_size_in_bytes += resident_size_in_bytes;
}

void TraceEventMemoryOverhead::Add(const char* object_type,
                                   size_t allocated_size_in_bytes,
                                   size_t resident_size_in_bytes) {
  AddInternal(object_type, 1, allocated_size_in_bytes, resident_size_in_bytes);
}

void TraceEventMemoryOverhead::Add(const char* object_type,
                                   size_t size_in_bytes) {
  Add(object_type, size_in_bytes, size_in_bytes);
}

template <typename Visitor>
void TraceEventMemoryOverhead::ForEach(Visitor visit) const {
  if (overflow_) {
    for (const auto& it : *overflow_)
      visit(it.first, it.second);
    return;
  }
  for (size_t i = 0; i < inline_count_; ++i)
    visit(inline_entries_[i].object_type, inline_entries_[i].value);
}

void TraceEventMemoryOverhead::Update(const TraceEventMemoryOverhead& other) {
  DCHECK_NE(this, &other);
  other.ForEach(
      [this](const char* object_type, const ObjectCountAndSize& value) {
        AddInternal(object_type, value.count, value.allocated_size_in_bytes,
                    value.resident_size_in_bytes);
      });
}

void TraceEventMemoryOverhead::AddSelf() {
  size_t self_size = sizeof(*this);
  if (overflow_) {
    // The map's object, its bucket array and one node per entry (the entry
    // and the next-node pointer).
    self_size +=
        sizeof(OverflowMap) + overflow_->bucket_count() * sizeof(void*) +
        overflow_->size() * (sizeof(OverflowMap::value_type) + sizeof(void*));
  }
  Add(kTraceEventMemoryOverheadType, self_size);
}

size_t TraceEventMemoryOverhead::GetCount(const char* object_type) const {
  if (overflow_) {
    auto it = overflow_->find(object_type);
    return it == overflow_->end() ? 0 : it->second.count;
  }
  for (size_t i = 0; i < inline_count_; ++i) {
    if (inline_entries_[i].object_type == object_type)
      return inline_entries_[i].value.count;
  }
  return 0;
}

void TraceEventMemoryOverhead::DumpInto(const char* base_name,
                                        ProcessMemoryDump* pmd) const {
  // Written once the process memory dump exists.
}

}  // namespace trace_event
}  // namespace base
