#include "base/tracked_objects.h"

#include <atomic>

namespace tracked_objects {

namespace {

std::atomic<ThreadData::NowFunction*> g_now_function_for_testing{nullptr};

}  // namespace

Births::Births(const Location& location)
    : location_(location), birth_count_(0) {}

// static
void ThreadData::InitializeThreadContext(const std::string& suggested_name) {
  // Records are made only for active tracking, which never starts here.
}

// static
ThreadData* ThreadData::Get() {
  return nullptr;
}

// static
ThreadData::Status ThreadData::status() {
  return DEACTIVATED;
}

// static
bool ThreadData::TrackingStatus() {
  return status() > DEACTIVATED;
}

// static
Births* ThreadData::TallyABirthIfActive(const Location& location) {
  return nullptr;
}

// static
void ThreadData::TallyADeath(const Births& births,
                             int32_t queue_duration,
                             const TaskStopwatch& stopwatch) {
  // Only the thread that timed the task keeps its record; without one there
  // is nowhere to record it.
  if (!stopwatch.GetThreadData())
    return;
}

// static
TrackedTime ThreadData::Now() {
  if (NowFunction* now = g_now_function_for_testing.load())
    return TrackedTime::FromMilliseconds(static_cast<int32_t>(now()));
  if (IsProfilerTimingEnabled() && TrackingStatus())
    return TrackedTime::Now();
  return TrackedTime();
}

// static
void ThreadData::SetNowFunctionForTesting(NowFunction* now_function) {
  g_now_function_for_testing.store(now_function);
}

bool IsProfilerTimingEnabled() {
  return false;
}

TaskStopwatch::TaskStopwatch() : current_thread_data_(nullptr) {}

TaskStopwatch::~TaskStopwatch() = default;

void TaskStopwatch::Start() {
  start_time_ = ThreadData::Now();
  current_thread_data_ = ThreadData::Get();
}

void TaskStopwatch::Stop() {
  end_time_ = ThreadData::Now();
}

int32_t TaskStopwatch::RunDurationMs() const {
  return end_time_.MillisecondsSince(start_time_);
}

}  // namespace tracked_objects
