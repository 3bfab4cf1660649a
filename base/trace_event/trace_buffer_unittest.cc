/*
 * Checks both kinds of TraceBuffer through their factory functions, and TraceBufferChunk on its
 * own. The buffer tests follow one path: GetChunk() hands over ownership of a chunk, AddEvent()
 * fills a slot and builds the handle, and ReturnChunk() moves the chunk back under the index it
 * came with, after which the handle can be looked up. Sequence numbers tie the steps together,
 * since a fresh buffer numbers its chunks from 1 and a reused chunk gets a new number. Tests that
 * hold for both kinds run the same body on a ring and on a vector. No state is shared between
 * tests.
 */
#include "base/trace_event/trace_buffer.h"

#include <stdint.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/trace_event/trace_log.h"
#include "gtest/gtest.h"

namespace base {
namespace trace_event {

namespace {

// Fills the next slot of |chunk| with a copied event and returns its
// handle.
TraceEventHandle AddEvent(TraceBufferChunk* chunk, size_t chunk_index) {
  // The chunk must have a free slot, as AddTraceEvent() requires. The handle can be built while
  // the chunk is still in flight, but a buffer resolves it only once the chunk is back.
  size_t event_index = 0;
  TraceEvent* event = chunk->AddTraceEvent(&event_index);
  // The copy flag makes the event keep its own copy of its strings. FillAndReset relies on this
  // when it looks for parameter_copy_storage() before and after a reset.
  event->Initialize(1, TimeTicks::FromInternalValue(10), ThreadTicks(), 'X',
                    TraceLog::GetCategoryGroupEnabled("test_cat"), "ev",
                    nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr,
                    TRACE_EVENT_FLAG_COPY);
  TraceEventHandle handle;
  handle.chunk_seq = chunk->seq();
  // Both indices are narrowed from size_t to the handle's smaller fields: 26 bits for the chunk
  // and 6 for the event, enough for slots 0 to 63.
  handle.chunk_index = static_cast<unsigned>(chunk_index);
  handle.event_index = static_cast<unsigned>(event_index);
  return handle;
}

// The ring hands out 1, 2, 3, ... and reuses an index only after it came
// back and every other index was taken once more.
TEST(TraceBufferTest, RingRecyclesTheChunkReturnedLongestAgo) {
  const size_t kMaxChunks = 256;
  std::unique_ptr<TraceBuffer> buffer =
      TraceBuffer::CreateTraceBufferRingBuffer(kMaxChunks);
  EXPECT_EQ(kMaxChunks * 64, buffer->Capacity());
  EXPECT_EQ(0u, buffer->Size());

  // Starts at a value the first call must not produce, so that reading 0 afterwards shows
  // GetChunk() stored it.
  size_t index = 99;
  std::unique_ptr<TraceBufferChunk> first = buffer->GetChunk(&index);
  ASSERT_TRUE(first);
  EXPECT_EQ(0u, index);
  EXPECT_EQ(1u, first->seq());
  // Taken before the chunk is moved back, because |first| is null after the move.
  const TraceEventHandle old_handle = AddEvent(first.get(), index);
  buffer->ReturnChunk(0, std::move(first));
  EXPECT_TRUE(buffer->GetEventByHandle(old_handle));

  // Index 0 went to the back of the queue when it was returned, so the 255 untouched indices come
  // first: i = 1 gets index 1 with sequence 2, and i = 255 gets index 255 with sequence 256.
  for (size_t i = 1; i < kMaxChunks; ++i) {
    std::unique_ptr<TraceBufferChunk> chunk = buffer->GetChunk(&index);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(i, index);
    EXPECT_EQ(i + 1, chunk->seq());
    buffer->ReturnChunk(index, std::move(chunk));
  }
  EXPECT_FALSE(buffer->IsFull());
  // Every slot has now been used once, so the size equals the capacity: 256 * 64 = 16384 events.
  // The ring still does not report full.
  EXPECT_EQ(kMaxChunks * 64, buffer->Size());

  // Index 0 again, emptied, under the next sequence.
  std::unique_ptr<TraceBufferChunk> reused = buffer->GetChunk(&index);
  ASSERT_TRUE(reused);
  EXPECT_EQ(0u, index);
  EXPECT_EQ(kMaxChunks + 1, reused->seq());
  EXPECT_EQ(0u, reused->size());
  // The lookup fails here because the chunk is in flight.
  EXPECT_FALSE(buffer->GetEventByHandle(old_handle));
  // Fills slot 0 again, the very slot the old handle names. Once the chunk is back, chunk index
  // and event index both match a stored event, so only sequence 1 against 257 can reject the old
  // handle.
  AddEvent(reused.get(), index);
  buffer->ReturnChunk(index, std::move(reused));
  // The old handle's sequence differs from the chunk now in its slot.
  EXPECT_FALSE(buffer->GetEventByHandle(old_handle));
  EXPECT_FALSE(buffer->IsFull());
}

// With every chunk in flight the ring hands out nothing rather than one
// chunk twice.
TEST(TraceBufferTest, RingWithEveryChunkInFlightHandsOutNothing) {
  std::unique_ptr<TraceBuffer> buffer =
      TraceBuffer::CreateTraceBufferRingBuffer(4);
  // Ordered by chunk index, not by order of arrival, so that in_flight[2] below is the chunk that
  // belongs to index 2.
  std::vector<std::unique_ptr<TraceBufferChunk>> in_flight(4);
  std::set<size_t> indices;
  for (size_t i = 0; i < 4; ++i) {
    size_t index = 99;
    std::unique_ptr<TraceBufferChunk> chunk = buffer->GetChunk(&index);
    ASSERT_TRUE(chunk);
    // Must stop the test on failure, since the index is used to address the four-element vector.
    ASSERT_LT(index, 4u);
    // insert() reports false in |second| for a value already in the set, which catches an index
    // handed out twice.
    EXPECT_TRUE(indices.insert(index).second) << index;
    in_flight[index] = std::move(chunk);
  }
  size_t index = 99;
  // Asked twice, so that a failed call is also shown not to make a chunk available to the next
  // one.
  EXPECT_FALSE(buffer->GetChunk(&index));
  EXPECT_FALSE(buffer->GetChunk(&index));
  EXPECT_FALSE(buffer->IsFull());

  // Index 2 is now the one free chunk and must come straight back. The first four chunks took
  // sequences 1 to 4, so this one gets 5: the two failed calls used up no number.
  buffer->ReturnChunk(2, std::move(in_flight[2]));
  std::unique_ptr<TraceBufferChunk> chunk = buffer->GetChunk(&index);
  ASSERT_TRUE(chunk);
  EXPECT_EQ(2u, index);
  EXPECT_EQ(5u, chunk->seq());
  EXPECT_FALSE(buffer->GetChunk(&index));
}

// The vector is full at its maximum, chunks in flight included, and still
// hands out chunks for the trace's closing metadata.
TEST(TraceBufferTest, VectorReportsFullAtItsMaximum) {
  const size_t kMaxChunks = 4000;
  std::unique_ptr<TraceBuffer> buffer =
      TraceBuffer::CreateTraceBufferVectorOfSize(kMaxChunks);
  EXPECT_EQ(kMaxChunks * 64, buffer->Capacity());
  std::vector<std::unique_ptr<TraceBufferChunk>> in_flight;
  for (size_t i = 0; i < kMaxChunks; ++i) {
    // Checked before each chunk is taken, up to i = 3999, so the buffer must turn full exactly
    // with the 4000th GetChunk().
    EXPECT_FALSE(buffer->IsFull()) << i;
    size_t index = 0;
    std::unique_ptr<TraceBufferChunk> chunk = buffer->GetChunk(&index);
    ASSERT_TRUE(chunk);
    ASSERT_EQ(i, index);
    ASSERT_EQ(i + 1, chunk->seq());
    // Every other chunk stays in flight.
    if (i % 2)
      in_flight.push_back(std::move(chunk));
    else
      buffer->ReturnChunk(index, std::move(chunk));
  }
  // 2000 chunks are still out at this point, so fullness and size follow the chunks handed out,
  // not those stored.
  EXPECT_TRUE(buffer->IsFull());
  EXPECT_EQ(kMaxChunks * 64, buffer->Size());

  size_t index = 0;
  // Index 4000 is one past the maximum of 4000 chunks. A caller therefore has to ask IsFull() to
  // know when to stop, as a vector's GetChunk() does not refuse at that limit.
  std::unique_ptr<TraceBufferChunk> extra = buffer->GetChunk(&index);
  ASSERT_TRUE(extra);
  EXPECT_EQ(kMaxChunks, index);
  buffer->ReturnChunk(index, std::move(extra));
  // Chunks with odd indices were kept, in rising order, so entry i has index 2 * i + 1: entry 0 is
  // chunk 1 and entry 1999 is chunk 3999.
  for (size_t i = 0; i < in_flight.size(); ++i)
    buffer->ReturnChunk(i * 2 + 1, std::move(in_flight[i]));
  EXPECT_TRUE(buffer->IsFull());
}

// Follows one handle from in flight to stored, then changes one field at a time so that each
// rejection has a single cause.
TEST(TraceBufferTest, GetEventByHandle) {
  for (bool ring : {true, false}) {
    SCOPED_TRACE(ring ? "ring" : "vector");
    std::unique_ptr<TraceBuffer> buffer =
        ring ? TraceBuffer::CreateTraceBufferRingBuffer(2)
             : TraceBuffer::CreateTraceBufferVectorOfSize(2);
    size_t index = 0;
    std::unique_ptr<TraceBufferChunk> chunk = buffer->GetChunk(&index);
    ASSERT_TRUE(chunk);
    const TraceEventHandle handle = AddEvent(chunk.get(), index);
    // Moving the unique_ptr does not move the chunk in memory, so this address must be the one the
    // buffer finds after the return.
    const TraceEvent* event = chunk->GetEventAt(handle.event_index);
    // In flight: the chunk is not in the buffer.
    EXPECT_FALSE(buffer->GetEventByHandle(handle));
    buffer->ReturnChunk(index, std::move(chunk));
    EXPECT_EQ(event, buffer->GetEventByHandle(handle));

    TraceEventHandle other_sequence = handle;
    other_sequence.chunk_seq = handle.chunk_seq + 1;
    EXPECT_FALSE(buffer->GetEventByHandle(other_sequence));
    TraceEventHandle unfilled_slot = handle;
    // Slot 1 exists among the 64, but the chunk holds one event, so the index is not below size().
    unfilled_slot.event_index = 1;
    EXPECT_FALSE(buffer->GetEventByHandle(unfilled_slot));
    TraceEventHandle beyond_slots = handle;
    beyond_slots.chunk_index = 5;
    EXPECT_FALSE(buffer->GetEventByHandle(beyond_slots));
    // Chunk index 0 and event index 0 are both stored here, so the handle fails by its sequence
    // alone: no chunk has number 0.
    EXPECT_FALSE(buffer->GetEventByHandle(TraceEventHandle{0, 0, 0}));
  }
}

TEST(TraceBufferTest, NextChunkSkipsChunksInFlight) {
  std::unique_ptr<TraceBuffer> vector =
      TraceBuffer::CreateTraceBufferVectorOfSize(10);
  std::unique_ptr<TraceBuffer> ring =
      TraceBuffer::CreateTraceBufferRingBuffer(10);
  for (TraceBuffer* buffer : {vector.get(), ring.get()}) {
    size_t index0 = 0, index1 = 0, index2 = 0;
    std::unique_ptr<TraceBufferChunk> chunk0 = buffer->GetChunk(&index0);
    std::unique_ptr<TraceBufferChunk> chunk1 = buffer->GetChunk(&index1);
    std::unique_ptr<TraceBufferChunk> chunk2 = buffer->GetChunk(&index2);
    // Plain pointers are kept for comparison because the owning ones are null after the moves
    // below.
    const TraceBufferChunk* stored0 = chunk0.get();
    const TraceBufferChunk* stored2 = chunk2.get();
    buffer->ReturnChunk(index0, std::move(chunk0));
    buffer->ReturnChunk(index2, std::move(chunk2));
    // The walk starts at the lowest index and passes over the empty middle slot without ending
    // there. Null comes after the last stored chunk.
    EXPECT_EQ(stored0, buffer->NextChunk());
    EXPECT_EQ(stored2, buffer->NextChunk());
    EXPECT_FALSE(buffer->NextChunk());
    buffer->ReturnChunk(index1, std::move(chunk1));
  }
}

TEST(TraceBufferChunkTest, FillAndReset) {
  TraceBufferChunk chunk(7);
  EXPECT_EQ(7u, chunk.seq());
  EXPECT_EQ(64u, chunk.capacity());
  for (size_t i = 0; i < TraceBufferChunk::kTraceBufferChunkSize; ++i) {
    EXPECT_FALSE(chunk.IsFull());
    // No buffer is involved, so the chunk index of 0 is a filler and just the event index is
    // looked at.
    TraceEventHandle handle = AddEvent(&chunk, 0);
    EXPECT_EQ(i, handle.event_index);
  }
  EXPECT_TRUE(chunk.IsFull());
  EXPECT_EQ(64u, chunk.size());
  // Without this the final check would prove nothing: the storage has to exist before Reset() for
  // its absence afterwards to mean that it was freed.
  ASSERT_TRUE(chunk.GetEventAt(63)->parameter_copy_storage());

  chunk.Reset(8);
  EXPECT_EQ(8u, chunk.seq());
  EXPECT_EQ(0u, chunk.size());
  EXPECT_FALSE(chunk.IsFull());
  // The events' copies are freed; a slot is filled again from the start.
  size_t event_index = 99;
  TraceEvent* event = chunk.AddTraceEvent(&event_index);
  EXPECT_EQ(0u, event_index);
  EXPECT_FALSE(event->parameter_copy_storage());
}

TEST(TraceBufferChunkTest, MemoryEstimate) {
  TraceBufferChunk chunk(1);
  for (int i = 0; i < 3; ++i)
    AddEvent(&chunk, 0);
  // A new overhead object is used for each estimate, because the call adds to the object it is
  // given and counts would otherwise pile up.
  TraceEventMemoryOverhead partly_filled;
  chunk.EstimateTraceMemoryOverhead(&partly_filled);
  EXPECT_EQ(3u, partly_filled.GetCount(kTraceEventTypeName));

  // Adds the remaining 61 events. An estimate cached at 3 events must not be used once the chunk
  // has grown.
  while (!chunk.IsFull())
    AddEvent(&chunk, 0);
  TraceEventMemoryOverhead full;
  chunk.EstimateTraceMemoryOverhead(&full);
  EXPECT_EQ(64u, full.GetCount(kTraceEventTypeName));
  // A full chunk's estimate comes from the cache, unchanged.
  TraceEventMemoryOverhead again;
  chunk.EstimateTraceMemoryOverhead(&again);
  EXPECT_EQ(64u, again.GetCount(kTraceEventTypeName));

  // Reset() has to drop the cached estimate, or the chunk would go on reporting 64 events instead
  // of 1.
  chunk.Reset(2);
  AddEvent(&chunk, 0);
  TraceEventMemoryOverhead after_reset;
  chunk.EstimateTraceMemoryOverhead(&after_reset);
  EXPECT_EQ(1u, after_reset.GetCount(kTraceEventTypeName));
}

// Buffers count their stored chunks; a vector leaves chunks in flight to
// their thread's dump.
TEST(TraceBufferTest, MemoryEstimate) {
  for (bool ring : {true, false}) {
    SCOPED_TRACE(ring ? "ring" : "vector");
    std::unique_ptr<TraceBuffer> buffer =
        ring ? TraceBuffer::CreateTraceBufferRingBuffer(4)
             : TraceBuffer::CreateTraceBufferVectorOfSize(4);
    size_t stored_index = 0, in_flight_index = 0;
    std::unique_ptr<TraceBufferChunk> stored = buffer->GetChunk(&stored_index);
    std::unique_ptr<TraceBufferChunk> in_flight =
        buffer->GetChunk(&in_flight_index);
    // Two events in the stored chunk and one in the other make the outcomes distinct: 2 is right,
    // 3 would mean the chunk in flight was counted too.
    AddEvent(stored.get(), stored_index);
    AddEvent(stored.get(), stored_index);
    AddEvent(in_flight.get(), in_flight_index);
    buffer->ReturnChunk(stored_index, std::move(stored));

    TraceEventMemoryOverhead overhead;
    buffer->EstimateTraceMemoryOverhead(&overhead);
    EXPECT_EQ(2u, overhead.GetCount(kTraceEventTypeName));
    buffer->ReturnChunk(in_flight_index, std::move(in_flight));
  }
}

}  // namespace

}  // namespace trace_event
}  // namespace base
