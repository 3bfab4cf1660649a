/*
 * Builds a tree of frames in one growing vector, where nodes name their parent and children by
 * index, so the links survive when the vector moves its nodes. Insert walks down from the roots
 * and appends a node for each frame not yet there; the JSON and size methods read the vector from
 * front to back. Nodes are not removed or renumbered, so an index once returned stays valid.
 */
#include "base/trace_event/heap_profiler_stack_frame_deduplicator.h"

#include <tuple>

#include "base/strings/stringprintf.h"
#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/trace_event/traced_value.h"

namespace base {
namespace trace_event {

// The type is compared first, so one pointer used both as a thread name and as an event name gives
// two different frames.
bool StackFrame::operator<(const StackFrame& other) const {
  return std::tie(type, value) < std::tie(other.type, other.value);
}

bool StackFrame::operator==(const StackFrame& other) const {
  return type == other.type && value == other.value;
}

StackFrameDeduplicator::FrameNode::FrameNode(StackFrame frame,
                                             int parent_frame_index)
    : frame(frame), parent_frame_index(parent_frame_index) {}

// With a declared copy constructor and destructor the type has no implicit move, so growing the
// vector copies each node together with its children map.
StackFrameDeduplicator::FrameNode::FrameNode(const FrameNode& other) = default;

StackFrameDeduplicator::FrameNode::~FrameNode() = default;

StackFrameDeduplicator::StackFrameDeduplicator() = default;

StackFrameDeduplicator::~StackFrameDeduplicator() = default;

int StackFrameDeduplicator::Insert(const StackFrame* begin_frame,
                                   const StackFrame* end_frame) {
  int frame_index = FrameNode::kInvalidFrameIndex;
  // The level being searched: the roots, then the children of the node
  // found last. It is re-read after every push, as growing |frames_| moves
  // the nodes and their maps.
  std::map<StackFrame, int>* nodes = &roots_;

  for (const StackFrame* it = begin_frame; it != end_frame; ++it) {
    auto node = nodes->find(*it);
    if (node != nodes->end()) {
      frame_index = node->second;
    } else {
      // Saved before |frame_index| takes the number of the new node.
      const int parent_frame_index = frame_index;
      frame_index = static_cast<int>(frames_.size());
      // The map entry goes in before the push: push_back may move the nodes, and |nodes| may point
      // into one of them.
      nodes->insert(std::make_pair(*it, frame_index));
      frames_.push_back(FrameNode(*it, parent_frame_index));
    }
    nodes = &frames_[frame_index].children;
  }
  return frame_index;
}

void StackFrameDeduplicator::AppendAsTraceFormat(std::string* out) const {
  out->append("{");
  int index = 0;
  for (const FrameNode& node : frames_) {
    if (index > 0)
      out->append(",");
    StringAppendF(out, "\"%d\":", index);

    TracedValue frame_value;
    const StackFrame& frame = node.frame;
    switch (frame.type) {
      case StackFrame::Type::TRACE_EVENT_NAME:
        frame_value.SetString("name", static_cast<const char*>(frame.value));
        break;
      case StackFrame::Type::THREAD_NAME:
        frame_value.SetString(
            "name", StringPrintf("[Thread: %s]",
                                 static_cast<const char*>(frame.value)));
        break;
      case StackFrame::Type::PROGRAM_COUNTER:
        frame_value.SetString(
            "name",
            StringPrintf("pc:%llx",
                         static_cast<unsigned long long>(
                             reinterpret_cast<uintptr_t>(frame.value))));
        break;
    }
    // A parent is made before its children, so its index is the smaller one and its entry is
    // already written.
    if (node.parent_frame_index >= 0) {
      frame_value.SetString("parent",
                            StringPrintf("%d", node.parent_frame_index));
    }
    frame_value.AppendAsTraceFormat(out);
    ++index;
  }
  out->append("}");
}

void StackFrameDeduplicator::EstimateTraceMemoryOverhead(
    TraceEventMemoryOverhead* overhead) {
  // An estimate: 24 bytes per map entry (the roots and every node's
  // children), 40 per frame node, 48 for the object itself.
  size_t maps_size = 24 * roots_.size();
  for (const FrameNode& node : frames_)
    maps_size += 24 * node.children.size();
  // Each node has one entry in exactly one map. Three nodes with a capacity of 4 give 48 + 72 +
  // 160 = 280 allocated and 48 + 72 + 120 = 240 resident.
  const size_t allocated = 48 + maps_size + 40 * frames_.capacity();
  const size_t resident = 48 + maps_size + 40 * frames_.size();
  overhead->Add("StackFrameDeduplicator", allocated, resident);
}

}  // namespace trace_event
}  // namespace base
