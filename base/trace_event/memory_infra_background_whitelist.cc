/*
 * Answers two yes-or-no questions by scanning fixed lists of string literals. A provider name is
 * compared as it stands. An allocator dump name is first rewritten so that its hexadecimal numbers
 * become "0x?", and only then compared, so one entry covers all addresses or ids in that position.
 * The lists are constant and neither function keeps state between calls, so calls may come in any
 * order.
 */
#include "base/trace_event/memory_infra_background_whitelist.h"

#include <string.h>

#include <iterator>

#include "base/strings/string_util.h"

namespace base {
namespace trace_event {

namespace {

// Providers whose dumps are asked for in background mode.
const char* const kDumpProviderWhitelist[] = {
    "LayoutGC",
    "ChildDiscardableSharedMemoryManager",
    "DOMStorage",
    "HostDiscardableSharedMemoryManager",
    "IndexedDBBackingStore",
    "JavaHeap",
    "LevelDB",
    "LeveldbValueStore",
    "Malloc",
    "MemoryCache",
    "PartitionAlloc",
    "ProcessMemoryMetrics",
    "Skia",
    "Sql",
    "V8Isolate",
    "WinHeap",
};

// Allocator dump names kept in background mode, after the "0x?"
// normalisation.
const char* const kAllocatorDumpNameWhitelist[] = {
    "layout_gc",
    "layout_gc/allocated_objects",
    "discardable",
    "discardable/child_0x?",
    "dom_storage/0x?/cache_size",
    "dom_storage/session_storage_0x?",
    "java_heap",
    "java_heap/allocated_objects",
    "leveldb/index_db/0x?",
    "leveldb/leveldb_proto/0x?",
    "leveldb/value_store/Extensions.Database.Open.Settings/0x?",
    "leveldb/value_store/Extensions.Database.Open.Rules/0x?",
    "leveldb/value_store/Extensions.Database.Open.State/0x?",
    "leveldb/value_store/Extensions.Database.Open/0x?",
    "leveldb/value_store/Extensions.Database.Restore/0x?",
    "leveldb/value_store/Extensions.Database.Value.Restore/0x?",
    "malloc",
    "malloc/allocated_objects",
    "malloc/metadata_fragmentation_caches",
    "web_cache/Image_resources",
    "web_cache/CSS stylesheet_resources",
    "web_cache/Script_resources",
    "web_cache/XSL stylesheet_resources",
    "web_cache/Font_resources",
    "web_cache/Other_resources",
    "partition_alloc/allocated_objects",
    "partition_alloc/partitions",
    "partition_alloc/partitions/buffer",
    "partition_alloc/partitions/fast_malloc",
    "partition_alloc/partitions/layout",
    "skia/sk_glyph_cache",
    "skia/sk_resource_cache",
    "sqlite",
    "jsvm/isolate_0x?/heap_spaces",
    "jsvm/isolate_0x?/heap_spaces/code_space",
    "jsvm/isolate_0x?/heap_spaces/large_object_space",
    "jsvm/isolate_0x?/heap_spaces/map_space",
    "jsvm/isolate_0x?/heap_spaces/new_space",
    "jsvm/isolate_0x?/heap_spaces/old_space",
    "jsvm/isolate_0x?/heap_spaces/other_spaces",
    "jsvm/isolate_0x?/malloc",
    "jsvm/isolate_0x?/zapped_for_debug",
    "winheap",
    "winheap/allocated_objects",
};

// Catches a name lost or added by accident when the lists are edited.
static_assert(std::size(kDumpProviderWhitelist) == 16,
              "the provider whitelist changed");
// Adjacent string literals join into one, so a forgotten comma would silently merge two entries
// into a name that matches neither. The merge lowers the count and fails here; a misspelt entry
// does not.
static_assert(std::size(kAllocatorDumpNameWhitelist) == 44,
              "the allocator dump whitelist changed");

}  // namespace

// |mdp_name| must point to a null-terminated string, since strcmp reads it unchecked.
bool IsMemoryDumpProviderWhitelisted(const char* mdp_name) {
  for (const char* name : kDumpProviderWhitelist) {
    if (strcmp(mdp_name, name) == 0)
      return true;
  }
  return false;
}

bool IsMemoryAllocatorDumpNameWhitelisted(const std::string& name) {
  // Addresses and ids in names ("isolate_0x1a2b") differ from run to run;
  // the list holds them as "0x?".
  std::string normalised;
  // Only a size hint: a bare "0x" grows from two characters to three.
  normalised.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    // The bound check lets a '0' that ends the name fall through to the plain copy. The match may
    // start anywhere, so "10x5" becomes "10x?", but "0X" is left alone.
    if (name[i] == '0' && i + 1 < name.size() && name[i + 1] == 'x') {
      normalised.append("0x?");
      i += 2;
      while (i < name.size() && IsHexDigit(name[i]))
        ++i;
    } else {
      normalised.push_back(name[i]);
      ++i;
    }
  }
  for (const char* allowed : kAllocatorDumpNameWhitelist) {
    if (normalised == allowed)
      return true;
  }
  return false;
}

}  // namespace trace_event
}  // namespace base
