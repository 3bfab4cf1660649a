#ifndef BASE_TRACE_EVENT_TRACE_BUFFER_H_
#define BASE_TRACE_EVENT_TRACE_BUFFER_H_

// Storage of recorded trace events: fixed chunks of 64 events that a trace
// buffer hands out to one writer at a time and takes back when full.
//
//   std::unique_ptr<TraceBuffer> buffer =
//       TraceBuffer::CreateTraceBufferVectorOfSize(4000);
//   size_t chunk_index;
//   std::unique_ptr<TraceBufferChunk> chunk = buffer->GetChunk(&chunk_index);
//   if (chunk) {
//     size_t event_index;
//     TraceEvent* event = chunk->AddTraceEvent(&event_index);
//     event->Initialize(...);
//     // The handle {chunk->seq(), chunk_index, event_index} finds the event
//     // again through GetEventByHandle() while the chunk is stored.
//     buffer->ReturnChunk(chunk_index, std::move(chunk));
//   }
//
// Neither the chunks nor the buffers are thread-safe; the trace log guards
// them with its lock.

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "base/macros.h"
#include "base/trace_event/trace_event_impl.h"

namespace base {
namespace trace_event {

class TraceEventMemoryOverhead;
struct TraceEventHandle;

// 64 event slots filled in order. A chunk's sequence number (never 0) says
// which filling of its slots a handle refers to.
class TraceBufferChunk {
 public:
  // The events per chunk; a handle's event index has 6 bits.
  static const size_t kTraceBufferChunkSize = 64;
  // The largest chunk index that a handle's 26 bits can carry.
  static const size_t kMaxChunkIndex = (1u << 26) - 1;

  explicit TraceBufferChunk(uint32_t seq);
  ~TraceBufferChunk();

  // Empties the chunk (every used event is reset) for the next filling,
  // numbered |new_seq|.
  void Reset(uint32_t new_seq);

  // The next free slot, whose index is stored in |*event_index|. The chunk
  // must not be full.
  TraceEvent* AddTraceEvent(size_t* event_index);
  bool IsFull() const { return next_free_ == kTraceBufferChunkSize; }

  uint32_t seq() const { return seq_; }
  size_t capacity() const { return kTraceBufferChunkSize; }
  // The number of events added since the last Reset().
  size_t size() const { return next_free_; }

  // |index| below size().
  TraceEvent* GetEventAt(size_t index);
  const TraceEvent* GetEventAt(size_t index) const;

  // Adds the chunk and its events to |overhead|. The estimate of the events
  // is cached, so a full chunk that did not change costs no new walk.
  void EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead);

 private:
  size_t next_free_;
  // Null until the first estimate and after Reset().
  std::unique_ptr<TraceEventMemoryOverhead> cached_overhead_estimate_;
  TraceEvent chunk_[kTraceBufferChunkSize];
  uint32_t seq_;

  DISALLOW_COPY_AND_ASSIGN(TraceBufferChunk);
};

// Where the chunks of a trace are kept.
class TraceBuffer {
 public:
  virtual ~TraceBuffer() = default;

  // Hands out a chunk to fill and stores its index in |*index|; the chunk
  // is in flight until ReturnChunk(). Null when no chunk can be handed out:
  // a ring whose chunks are all in flight (handing one out twice would let
  // two writers share it), or an index beyond kMaxChunkIndex.
  virtual std::unique_ptr<TraceBufferChunk> GetChunk(size_t* index) = 0;
  // Takes back the chunk handed out with |index|.
  virtual void ReturnChunk(size_t index,
                           std::unique_ptr<TraceBufferChunk> chunk) = 0;

  // Whether the trace should stop recording. A vector buffer still hands out
  // chunks when full, so that the trace's closing metadata has room.
  virtual bool IsFull() const = 0;
  // Events that the chunk slots hold room for, and the most ever.
  virtual size_t Size() const = 0;
  virtual size_t Capacity() const = 0;

  // The stored event that |handle| names; null when its chunk is in flight
  // or has been refilled since (its sequence differs), or the handle is
  // out of range.
  virtual TraceEvent* GetEventByHandle(TraceEventHandle handle) = 0;

  // The stored chunks one after another, then null. Chunks in flight are
  // skipped.
  virtual const TraceBufferChunk* NextChunk() = 0;

  // Adds the buffer and its stored chunks to |overhead|.
  virtual void EstimateTraceMemoryOverhead(
      TraceEventMemoryOverhead* overhead) = 0;

  // A ring of |max_chunks| chunks (at least 1) that never fills: each
  // GetChunk() reuses the chunk returned longest ago, dropping its events.
  static std::unique_ptr<TraceBuffer> CreateTraceBufferRingBuffer(
      size_t max_chunks);
  // A growing vector that reports full at |max_chunks| chunks.
  static std::unique_ptr<TraceBuffer> CreateTraceBufferVectorOfSize(
      size_t max_chunks);
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_BUFFER_H_
