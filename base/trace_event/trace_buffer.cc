#include "base/trace_event/trace_buffer.h"

#include <utility>

#include "base/logging.h"
#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/trace_event/trace_log.h"

namespace base {
namespace trace_event {

namespace {

// The event a handle names in |chunks|, or null (see GetEventByHandle()).
TraceEvent* FindEvent(
    const std::vector<std::unique_ptr<TraceBufferChunk>>& chunks,
    TraceEventHandle handle) {
  if (handle.chunk_index >= chunks.size())
    return nullptr;
  TraceBufferChunk* chunk = chunks[handle.chunk_index].get();
  // A slot beyond the chunk's events was never filled in this round.
  if (!chunk || chunk->seq() != handle.chunk_seq ||
      handle.event_index >= chunk->size()) {
    return nullptr;
  }
  return chunk->GetEventAt(handle.event_index);
}

class TraceBufferRingBuffer : public TraceBuffer {
 public:
  explicit TraceBufferRingBuffer(size_t max_chunks)
      : max_chunks_(max_chunks),
        recyclable_chunks_queue_(new size_t[QueueCapacity()]),
        queue_head_(0),
        queue_tail_(max_chunks),
        current_iteration_index_(0),
        current_chunk_seq_(1) {
    DCHECK_GT(max_chunks, 0u);
    DCHECK_LE(max_chunks, TraceBufferChunk::kMaxChunkIndex + 1);
    chunks_.reserve(max_chunks);
    for (size_t i = 0; i < max_chunks; ++i)
      recyclable_chunks_queue_[i] = i;
  }

  std::unique_ptr<TraceBufferChunk> GetChunk(size_t* index) override {
    // Every chunk is in flight: handing out the one at the head again would
    // give two writers the same slots.
    if (queue_head_ == queue_tail_)
      return nullptr;

    *index = recyclable_chunks_queue_[queue_head_];
    queue_head_ = NextQueueIndex(queue_head_);
    current_iteration_index_ = queue_head_;

    if (*index >= chunks_.size())
      chunks_.resize(*index + 1);

    std::unique_ptr<TraceBufferChunk> chunk = std::move(chunks_[*index]);
    const uint32_t seq = NextChunkSeq();
    if (chunk)
      chunk->Reset(seq);
    else
      chunk.reset(new TraceBufferChunk(seq));
    return chunk;
  }

  void ReturnChunk(size_t index,
                   std::unique_ptr<TraceBufferChunk> chunk) override {
    // Only an index handed out and not yet returned may come back; anything
    // else would put one index in the queue twice.
    DCHECK_LT(index, chunks_.size());
    DCHECK(!chunks_[index]);
    DCHECK_LT(QueueSize(), max_chunks_);
    if (index >= chunks_.size() || chunks_[index] || QueueSize() >= max_chunks_)
      return;
    chunks_[index] = std::move(chunk);
    recyclable_chunks_queue_[queue_tail_] = index;
    queue_tail_ = NextQueueIndex(queue_tail_);
  }

  bool IsFull() const override { return false; }

  size_t Size() const override {
    // This is approximate because not all of the chunks are full.
    return chunks_.size() * TraceBufferChunk::kTraceBufferChunkSize;
  }

  size_t Capacity() const override {
    return max_chunks_ * TraceBufferChunk::kTraceBufferChunkSize;
  }

  TraceEvent* GetEventByHandle(TraceEventHandle handle) override {
    return FindEvent(chunks_, handle);
  }

  const TraceBufferChunk* NextChunk() override {
    while (current_iteration_index_ != queue_tail_) {
      const size_t chunk_index =
          recyclable_chunks_queue_[current_iteration_index_];
      current_iteration_index_ = NextQueueIndex(current_iteration_index_);
      // Indices not handed out yet have no chunk.
      if (chunk_index >= chunks_.size() || !chunks_[chunk_index])
        continue;
      return chunks_[chunk_index].get();
    }
    return nullptr;
  }

  void EstimateTraceMemoryOverhead(
      TraceEventMemoryOverhead* overhead) override {
    overhead->Add("TraceBufferRingBuffer", sizeof(*this));
    for (size_t queue_index = queue_head_; queue_index != queue_tail_;
         queue_index = NextQueueIndex(queue_index)) {
      const size_t chunk_index = recyclable_chunks_queue_[queue_index];
      if (chunk_index >= chunks_.size() || !chunks_[chunk_index])
        continue;
      chunks_[chunk_index]->EstimateTraceMemoryOverhead(overhead);
    }
  }

 private:
  // One entry more than there are chunks, so that a full queue (head one
  // behind tail) differs from an empty one (head at tail).
  size_t QueueCapacity() const { return max_chunks_ + 1; }

  size_t QueueSize() const {
    return queue_tail_ >= queue_head_
               ? queue_tail_ - queue_head_
               : queue_tail_ + QueueCapacity() - queue_head_;
  }

  size_t NextQueueIndex(size_t index) const {
    ++index;
    return index >= QueueCapacity() ? 0 : index;
  }

  // Sequence 0 means "no event" in a handle, so it is skipped when the
  // counter wraps.
  uint32_t NextChunkSeq() {
    uint32_t seq = current_chunk_seq_++;
    if (!current_chunk_seq_)
      current_chunk_seq_ = 1;
    return seq;
  }

  const size_t max_chunks_;
  std::vector<std::unique_ptr<TraceBufferChunk>> chunks_;

  std::unique_ptr<size_t[]> recyclable_chunks_queue_;
  size_t queue_head_;
  size_t queue_tail_;

  size_t current_iteration_index_;
  uint32_t current_chunk_seq_;

  DISALLOW_COPY_AND_ASSIGN(TraceBufferRingBuffer);
};

class TraceBufferVector : public TraceBuffer {
 public:
  explicit TraceBufferVector(size_t max_chunks)
      : in_flight_chunk_count_(0),
        current_iteration_index_(0),
        max_chunks_(max_chunks) {
    chunks_.reserve(max_chunks_);
  }

  std::unique_ptr<TraceBufferChunk> GetChunk(size_t* index) override {
    // Called also when full: the trace's closing metadata still needs room.
    // Only an index that a handle cannot carry is refused.
    if (chunks_.size() > TraceBufferChunk::kMaxChunkIndex)
      return nullptr;
    *index = chunks_.size();
    // The slot stays empty while the chunk is in flight.
    chunks_.push_back(nullptr);
    ++in_flight_chunk_count_;
    // Chunks are never reused, so the index gives a unique sequence.
    return std::unique_ptr<TraceBufferChunk>(
        new TraceBufferChunk(static_cast<uint32_t>(*index) + 1));
  }

  void ReturnChunk(size_t index,
                   std::unique_ptr<TraceBufferChunk> chunk) override {
    DCHECK_GT(in_flight_chunk_count_, 0u);
    DCHECK_LT(index, chunks_.size());
    DCHECK(!chunks_[index]);
    if (index >= chunks_.size() || chunks_[index])
      return;
    --in_flight_chunk_count_;
    chunks_[index] = std::move(chunk);
  }

  bool IsFull() const override { return chunks_.size() >= max_chunks_; }

  size_t Size() const override {
    // This is approximate because not all of the chunks are full.
    return chunks_.size() * TraceBufferChunk::kTraceBufferChunkSize;
  }

  size_t Capacity() const override {
    return max_chunks_ * TraceBufferChunk::kTraceBufferChunkSize;
  }

  TraceEvent* GetEventByHandle(TraceEventHandle handle) override {
    return FindEvent(chunks_, handle);
  }

  const TraceBufferChunk* NextChunk() override {
    while (current_iteration_index_ < chunks_.size()) {
      // Skip in-flight chunks.
      const TraceBufferChunk* chunk = chunks_[current_iteration_index_++].get();
      if (chunk)
        return chunk;
    }
    return nullptr;
  }

  void EstimateTraceMemoryOverhead(
      TraceEventMemoryOverhead* overhead) override {
    // The slot vector is reserved to the maximum, but only the slots in use
    // have been touched.
    const size_t chunks_ptr_vector_allocated_size =
        sizeof(*this) + max_chunks_ * sizeof(decltype(chunks_)::value_type);
    const size_t chunks_ptr_vector_resident_size =
        sizeof(*this) + chunks_.size() * sizeof(decltype(chunks_)::value_type);
    overhead->Add("TraceBufferVector", chunks_ptr_vector_allocated_size,
                  chunks_ptr_vector_resident_size);
    for (size_t i = 0; i < chunks_.size(); ++i) {
      TraceBufferChunk* chunk = chunks_[i].get();
      // Chunks in flight are counted by their thread's own dump.
      if (chunk)
        chunk->EstimateTraceMemoryOverhead(overhead);
    }
  }

 private:
  size_t in_flight_chunk_count_;
  size_t current_iteration_index_;
  const size_t max_chunks_;
  std::vector<std::unique_ptr<TraceBufferChunk>> chunks_;

  DISALLOW_COPY_AND_ASSIGN(TraceBufferVector);
};

}  // namespace

TraceBufferChunk::TraceBufferChunk(uint32_t seq) : next_free_(0), seq_(seq) {}

TraceBufferChunk::~TraceBufferChunk() = default;

void TraceBufferChunk::Reset(uint32_t new_seq) {
  for (size_t i = 0; i < next_free_; ++i)
    chunk_[i].Reset();
  next_free_ = 0;
  seq_ = new_seq;
  cached_overhead_estimate_.reset();
}

TraceEvent* TraceBufferChunk::AddTraceEvent(size_t* event_index) {
  DCHECK(!IsFull());
  if (IsFull())
    return nullptr;
  *event_index = next_free_++;
  return &chunk_[*event_index];
}

TraceEvent* TraceBufferChunk::GetEventAt(size_t index) {
  DCHECK_LT(index, next_free_);
  return &chunk_[index];
}

const TraceEvent* TraceBufferChunk::GetEventAt(size_t index) const {
  DCHECK_LT(index, next_free_);
  return &chunk_[index];
}

void TraceBufferChunk::EstimateTraceMemoryOverhead(
    TraceEventMemoryOverhead* overhead) {
  if (!cached_overhead_estimate_) {
    cached_overhead_estimate_.reset(new TraceEventMemoryOverhead);
    // The events are counted one by one below.
    cached_overhead_estimate_->Add("TraceBufferChunk",
                                   sizeof(*this) - sizeof(chunk_));
  }

  const size_t num_cached_estimated_events =
      cached_overhead_estimate_->GetCount(kTraceEventTypeName);
  DCHECK_LE(num_cached_estimated_events, size());

  // A full chunk no longer changes: its cached estimate is final.
  if (IsFull() && num_cached_estimated_events == size()) {
    overhead->Update(*cached_overhead_estimate_);
    return;
  }

  for (size_t i = num_cached_estimated_events; i < size(); ++i)
    chunk_[i].EstimateTraceMemoryOverhead(cached_overhead_estimate_.get());

  if (IsFull()) {
    cached_overhead_estimate_->AddSelf();
  } else {
    // The slots not filled yet are not in the cache: they will be counted
    // as events once filled.
    const size_t num_unused_trace_events = capacity() - size();
    overhead->Add("TraceEvent (unused)",
                  num_unused_trace_events * sizeof(TraceEvent));
  }

  overhead->Update(*cached_overhead_estimate_);
}

// static
std::unique_ptr<TraceBuffer> TraceBuffer::CreateTraceBufferRingBuffer(
    size_t max_chunks) {
  return std::unique_ptr<TraceBuffer>(new TraceBufferRingBuffer(max_chunks));
}

// static
std::unique_ptr<TraceBuffer> TraceBuffer::CreateTraceBufferVectorOfSize(
    size_t max_chunks) {
  return std::unique_ptr<TraceBuffer>(new TraceBufferVector(max_chunks));
}

}  // namespace trace_event
}  // namespace base
