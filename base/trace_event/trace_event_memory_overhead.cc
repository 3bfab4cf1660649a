/*
 * Keeps a running tally of object counts and byte sizes per type name pointer and writes it out as
 * allocator dumps. Both Add() overloads and Update() end in AddInternal(), which finds or creates
 * the entry and adds to it. Entries sit in the inline array until a 17th distinct pointer arrives,
 * then in the hash map for the rest of the record's life, so |overflow_| is tested before the
 * array is used. ForEach() hides that choice from Update() and DumpInto().
 */
#include "base/trace_event/trace_event_memory_overhead.h"

#include <map>
#include <string>

#include "base/logging.h"
#include "base/strings/stringprintf.h"
#include "base/trace_event/memory_allocator_dump.h"
#include "base/trace_event/process_memory_dump.h"

namespace base {
namespace trace_event {

// A const at namespace scope has internal linkage by default; the extern declaration in the
// included header is what gives this array one address for the whole program.
const char kTraceEventTypeName[] = "TraceEvent";

namespace {

const char kTraceEventMemoryOverheadType[] = "TraceEventMemoryOverhead";

}  // namespace

// |inline_entries_| is left uninitialized here: only the slots below |inline_count_| hold values,
// and AddInternal() zeroes a slot as it takes it.
TraceEventMemoryOverhead::TraceEventMemoryOverhead() : inline_count_(0) {}

TraceEventMemoryOverhead::~TraceEventMemoryOverhead() = default;

void TraceEventMemoryOverhead::AddInternal(const char* object_type,
                                           size_t count,
                                           size_t allocated_size_in_bytes,
                                           size_t resident_size_in_bytes) {
  ObjectCountAndSize* entry = nullptr;
  if (overflow_) {
    // operator[] creates a missing entry with all three fields zero, so the additions at the end
    // work for new and known types alike.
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
      // The array is full and the type is new: with 16 entries stored, the 17th type gets here.
      // The old entries are copied before |inline_count_| is cleared, as that count bounds the
      // copy loop.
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

// Visits inline entries in the order they were first added, but map entries in no particular
// order, so visitors must not depend on it.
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
        // Passes the whole count at once, so an entry for 5 objects adds 5, where Add() would add
        // 1.
        AddInternal(object_type, value.count, value.allocated_size_in_bytes,
                    value.resident_size_in_bytes);
      });
}

void TraceEventMemoryOverhead::AddSelf() {
  // Covers the full inline array, whether or not its slots are in use.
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
    // find() leaves the map unchanged for an unknown type, where operator[] would insert an entry
    // and could not be called in a const method.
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
  // Two literals with one text are two entries here but one dump name;
  // they are summed, as a second dump of the same name would otherwise
  // overwrite the first one's values.
  std::map<std::string, ObjectCountAndSize> by_name;
  ForEach([&by_name](const char* object_type, const ObjectCountAndSize& value) {
    // The std::string key compares by text, which is what brings equal names at different
    // addresses together.
    ObjectCountAndSize& sum = by_name[object_type];
    sum.count += value.count;
    sum.allocated_size_in_bytes += value.allocated_size_in_bytes;
    sum.resident_size_in_bytes += value.resident_size_in_bytes;
  });
  for (const auto& it : by_name) {
    MemoryAllocatorDump* mad = pmd->CreateAllocatorDump(
        StringPrintf("%s/%s", base_name, it.first.c_str()));
    mad->AddScalar(MemoryAllocatorDump::kNameSize,
                   MemoryAllocatorDump::kUnitsBytes,
                   it.second.allocated_size_in_bytes);
    mad->AddScalar("resident_size", MemoryAllocatorDump::kUnitsBytes,
                   it.second.resident_size_in_bytes);
    mad->AddScalar(MemoryAllocatorDump::kNameObjectCount,
                   MemoryAllocatorDump::kUnitsObjects, it.second.count);
  }
}

}  // namespace trace_event
}  // namespace base
