// The tree of stack frames of a heap-profiling session: every distinct
// stack (outermost frame first) is stored once, as a path of frame nodes
// from a root, and an allocation refers to the index of its top frame. The
// tree is written into the trace as the "stackFrames" metadata.
//
//   StackFrameDeduplicator frames;
//   StackFrame stack[] = {StackFrame::FromTraceEventName("MessageLoop"),
//                         StackFrame::FromTraceEventName("Parse")};
//   int top = frames.Insert(stack, stack + 2);  // 1
//   std::string json;
//   frames.AppendAsTraceFormat(&json);
//   // {"0":{"name":"MessageLoop"},"1":{"name":"Parse","parent":"0"}}

#ifndef BASE_TRACE_EVENT_HEAP_PROFILER_STACK_FRAME_DEDUPLICATOR_H_
#define BASE_TRACE_EVENT_HEAP_PROFILER_STACK_FRAME_DEDUPLICATOR_H_

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "base/macros.h"
#include "base/trace_event/trace_event_impl.h"

namespace base {
namespace trace_event {

class TraceEventMemoryOverhead;

// One frame: a trace event's name, a thread's name (both strings of static
// lifetime, told apart by their address) or a code address.
struct StackFrame {
  enum class Type : uint32_t {
    TRACE_EVENT_NAME = 0,
    THREAD_NAME = 1,
    PROGRAM_COUNTER = 2,
  };

  static StackFrame FromTraceEventName(const char* name) {
    return {Type::TRACE_EVENT_NAME, name};
  }
  static StackFrame FromThreadName(const char* name) {
    return {Type::THREAD_NAME, name};
  }
  static StackFrame FromProgramCounter(const void* pc) {
    return {Type::PROGRAM_COUNTER, pc};
  }

  bool operator<(const StackFrame& other) const;
  bool operator==(const StackFrame& other) const;
  bool operator!=(const StackFrame& other) const { return !(*this == other); }

  Type type;
  const void* value;
};

class StackFrameDeduplicator : public ConvertableToTraceFormat {
 public:
  // A frame in the tree; its index in frames is its identifier.
  struct FrameNode {
    static constexpr int kInvalidFrameIndex = -1;

    FrameNode(StackFrame frame, int parent_frame_index);
    FrameNode(const FrameNode& other);
    ~FrameNode();

    StackFrame frame;
    // kInvalidFrameIndex for a root.
    int parent_frame_index;
    std::map<StackFrame, int> children;
  };

  using ConstIterator = std::vector<FrameNode>::const_iterator;

  StackFrameDeduplicator();
  ~StackFrameDeduplicator() override;

  // Adds the stack [begin_frame, end_frame), outermost frame first, sharing
  // the nodes of every stack that begins the same way. Returns the index of
  // its top frame; kInvalidFrameIndex for an empty stack.
  int Insert(const StackFrame* begin_frame, const StackFrame* end_frame);

  // The frame nodes in index order.
  ConstIterator begin() const { return frames_.begin(); }
  ConstIterator end() const { return frames_.end(); }

  // ConvertableToTraceFormat:
  // {"<index>":{"name":...,"parent":"<index>"},...}; a root has no
  // "parent".
  void AppendAsTraceFormat(std::string* out) const override;
  // Adds one "StackFrameDeduplicator".
  void EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead) override;

 private:
  std::map<StackFrame, int> roots_;
  std::vector<FrameNode> frames_;

  DISALLOW_COPY_AND_ASSIGN(StackFrameDeduplicator);
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_HEAP_PROFILER_STACK_FRAME_DEDUPLICATOR_H_
