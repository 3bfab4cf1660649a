// Throughput and wake-up latency of the message loop.
//
// Throughput, beside a minimal std::mutex + std::condition_variable +
// std::deque queue doing the same work in the same run:
//   - 10^6 tasks posted and then run on one thread ("burst"), and posted
//     and run in rounds of 100 ("rounds of 100");
//   - each with a closure bound per task (the usual case; the baseline's
//     std::function then holds a functor too large for its inline buffer,
//     so that both sides allocate once per task) and with one closure
//     posted again and again (the loop's own cost: neither side allocates
//     per task);
//   - 4 producer threads posting 10^6 tasks in all to one loop, a closure
//     bound per task (both sides allocate per task).
// For the loop, the number of pump wake-ups (ScheduleWork calls) is
// printed: far below one per task while the loop is busy.
// Latency: an idle loop's wake-up (post from another thread until the task
// runs), p50 and p99, for the default, I/O and UI pumps.
// Pumps: the cost per task of the UI and I/O loops against the default loop
// doing the same work, with no Windows message or completion waiting; the
// three loops take turns within each of several runs, and the ratio of each
// run is reported as min/median/max.
// Task tracking (argument "tracking"): the cost per task on the main
// thread's loop while no thread has a name, so task tracking is not active,
// and then after PlatformThread::SetName has started it (births, deaths and
// clock reads for every task). Tracking cannot be stopped once started, so
// the two phases run one after the other in one process; tools/
// bench_task_tracking.sh runs this beside a build of the code before task
// tracking existed, alternating the two programs, and computes the ratios.
// With "--profiler-timing=0" after "tracking", the active phase reads no
// clock: what is left is the bookkeeping of births and deaths.

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/command_line.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_default.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "base/tracked_objects.h"

namespace {

constexpr int kTasks = 1000000;
constexpr int kProducers = 4;
constexpr int kRounds = 5;
constexpr int kLatencySamples = 1000;

double Now() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / frequency;
}

// The baseline: what a hand-written task queue would be.
class SimpleQueue {
 public:
  void Post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(task));
    }
    condition_.notify_one();
  }

  // Runs tasks until |count| have run.
  void RunTasks(int count) {
    for (int ran = 0; ran < count; ++ran) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [this] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  std::deque<std::function<void()>> queue_;
};

// The default pump, counting its wake-ups.
class CountingPump : public base::MessagePumpDefault {
 public:
  explicit CountingPump(std::atomic<int>* schedules) : schedules_(schedules) {}
  void ScheduleWork() override {
    schedules_->fetch_add(1, std::memory_order_relaxed);
    base::MessagePumpDefault::ScheduleWork();
  }

 private:
  std::atomic<int>* schedules_;
};

std::unique_ptr<base::MessagePump> NewCountingPump(
    std::atomic<int>* schedules) {
  return std::unique_ptr<base::MessagePump>(new CountingPump(schedules));
}

void CountTask(int* count) {
  ++*count;
}

// The baseline's task: with |allocate|, a functor larger than
// std::function's inline buffer, which the function then holds on the
// heap, as a bound closure holds its state.
std::function<void()> BaselineTask(int* count, bool allocate) {
  if (!allocate)
    return [count] { ++*count; };
  struct Padding {
    void* unused[3];
  } padding = {};
  return [count, padding] {
    (void)padding;
    ++*count;
  };
}

// The seconds of each run, the loop's and the baseline's taken in turn.
struct Result {
  std::vector<double> loop_seconds;
  std::vector<double> queue_seconds;
  int wakeups = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The median rates, and the ratio of the rates (loop / baseline) of each
// run as min, median and max.
void Print(const char* name, const Result& result) {
  std::vector<double> ratios;
  for (size_t i = 0; i < result.loop_seconds.size(); ++i)
    ratios.push_back(result.queue_seconds[i] / result.loop_seconds[i]);
  std::sort(ratios.begin(), ratios.end());
  printf("%-34s %9.0f  %9.0f  %5.2f %5.2f %5.2f  %8d  %.6f\n", name,
         kTasks / Median(result.loop_seconds),
         kTasks / Median(result.queue_seconds), ratios.front(),
         ratios[ratios.size() / 2], ratios.back(), result.wakeups,
         static_cast<double>(result.wakeups) / kTasks);
}

// Posts |kTasks| tasks from the loop's own thread in rounds of |batch|,
// running each round before the next.
Result OneThread(int batch, bool shared_closure) {
  Result result;
  for (int round = 0; round < kRounds; ++round) {
    {
      std::atomic<int> schedules{0};
      base::MessageLoop loop(NewCountingPump(&schedules));
      int count = 0;
      base::Closure shared = base::Bind(&CountTask, &count);
      double start = Now();
      for (int posted = 0; posted < kTasks; posted += batch) {
        for (int i = 0; i < batch; ++i) {
          loop.task_runner()->PostTask(
              FROM_HERE,
              shared_closure ? shared : base::Bind(&CountTask, &count));
        }
        base::RunLoop().RunUntilIdle();
      }
      result.loop_seconds.push_back(Now() - start);
      result.wakeups = schedules.load();
      if (count != kTasks)
        printf("lost tasks: %d\n", kTasks - count);
    }
    {
      SimpleQueue queue;
      int count = 0;
      double start = Now();
      for (int posted = 0; posted < kTasks; posted += batch) {
        for (int i = 0; i < batch; ++i)
          queue.Post(BaselineTask(&count, !shared_closure));
        queue.RunTasks(batch);
      }
      result.queue_seconds.push_back(Now() - start);
    }
  }
  return result;
}

void CountTaskAndQuitAt(int* count, int quit_at, base::RunLoop* run_loop) {
  if (++*count == quit_at)
    run_loop->Quit();
}

Result Producers() {
  Result result;
  const int per_producer = kTasks / kProducers;
  for (int round = 0; round < kRounds; ++round) {
    {
      std::atomic<int> schedules{0};
      base::MessageLoop loop(NewCountingPump(&schedules));
      scoped_refptr<base::SingleThreadTaskRunner> runner = loop.task_runner();
      int count = 0;
      base::RunLoop run_loop;
      double start = Now();
      std::vector<std::thread> producers;
      for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&] {
          for (int i = 0; i < per_producer; ++i) {
            runner->PostTask(FROM_HERE, base::Bind(&CountTaskAndQuitAt, &count,
                                                   kTasks, &run_loop));
          }
        });
      }
      run_loop.Run();
      result.loop_seconds.push_back(Now() - start);
      for (std::thread& producer : producers)
        producer.join();
      result.wakeups = schedules.load();
    }
    {
      SimpleQueue queue;
      int count = 0;
      double start = Now();
      std::vector<std::thread> producers;
      for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&] {
          for (int i = 0; i < per_producer; ++i)
            queue.Post(BaselineTask(&count, /*allocate=*/true));
        });
      }
      queue.RunTasks(kTasks);
      result.queue_seconds.push_back(Now() - start);
      for (std::thread& producer : producers)
        producer.join();
    }
  }
  return result;
}

void RecordArrival(double* arrival, base::WaitableEvent* done) {
  *arrival = Now();
  done->Signal();
}

void Latency(const char* name, base::MessageLoop::Type type) {
  base::Thread thread(name);
  if (!thread.StartWithOptions(base::Thread::Options(type, 0))) {
    printf("%-8s cannot start the thread\n", name);
    return;
  }
  base::WaitableEvent done(base::WaitableEvent::ResetPolicy::AUTOMATIC,
                           base::WaitableEvent::InitialState::NOT_SIGNALED);
  std::vector<double> samples;
  samples.reserve(kLatencySamples);
  for (int i = 0; i < kLatencySamples; ++i) {
    // Let the loop go back to sleep.
    ::Sleep(1);
    double arrival = 0;
    double posted = Now();
    thread.task_runner()->PostTask(FROM_HERE,
                                   base::Bind(&RecordArrival, &arrival, &done));
    done.Wait();
    samples.push_back((arrival - posted) * 1e6);
  }
  thread.Stop();
  std::sort(samples.begin(), samples.end());
  printf("%-8s p50 %7.1f us   p99 %7.1f us\n", name,
         samples[samples.size() / 2], samples[samples.size() * 99 / 100]);
}

constexpr int kPumpTasks = 50000;
constexpr int kPumpRuns = 5;

// One task that posts itself again until |kPumpTasks| have run.
void RepostTask(base::SingleThreadTaskRunner* runner,
                int* count,
                base::RunLoop* run_loop) {
  if (++*count == kPumpTasks) {
    run_loop->Quit();
    return;
  }
  runner->PostTask(FROM_HERE, base::Bind(&RepostTask, base::Unretained(runner),
                                         count, run_loop));
}

// Seconds per task for |kPumpTasks| tasks on a new loop of |type|; with
// |burst| all are posted first and then run, else each posts the next.
double PumpSecondsPerTask(base::MessageLoop::Type type, bool burst) {
  base::MessageLoop loop(type);
  scoped_refptr<base::SingleThreadTaskRunner> runner = loop.task_runner();
  int count = 0;
  base::RunLoop run_loop;
  double start = Now();
  if (burst) {
    for (int i = 0; i < kPumpTasks; ++i)
      runner->PostTask(FROM_HERE, base::Bind(&CountTask, &count));
    base::RunLoop().RunUntilIdle();
  } else {
    runner->PostTask(FROM_HERE,
                     base::Bind(&RepostTask, base::Unretained(runner.get()),
                                &count, &run_loop));
    run_loop.Run();
  }
  double seconds = Now() - start;
  if (count != kPumpTasks)
    printf("lost tasks: %d\n", kPumpTasks - count);
  return seconds / kPumpTasks;
}

// The UI (when windows can be made) and I/O loops beside the default loop.
void PumpRows(const char* name, bool burst, bool with_ui) {
  std::vector<double> default_ns, ui_ns, io_ns, ui_ratio, io_ratio;
  for (int run = 0; run < kPumpRuns; ++run) {
    double d = PumpSecondsPerTask(base::MessageLoop::TYPE_DEFAULT, burst);
    double io = PumpSecondsPerTask(base::MessageLoop::TYPE_IO, burst);
    default_ns.push_back(d * 1e9);
    io_ns.push_back(io * 1e9);
    io_ratio.push_back(io / d);
    if (with_ui) {
      double ui = PumpSecondsPerTask(base::MessageLoop::TYPE_UI, burst);
      ui_ns.push_back(ui * 1e9);
      ui_ratio.push_back(ui / d);
    }
  }
  auto row = [&](const char* loop, const std::vector<double>& ns,
                 std::vector<double> ratio) {
    std::sort(ratio.begin(), ratio.end());
    printf("%-22s %-4s %10.0f  %10.0f  %7.2f %7.2f %7.2f\n", name, loop,
           Median(ns), Median(default_ns), ratio.front(),
           ratio[ratio.size() / 2], ratio.back());
  };
  row("I/O", io_ns, io_ratio);
  if (with_ui)
    row("UI", ui_ns, ui_ratio);
}

bool CanCreateWindows() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  bool under_wine = ntdll && ::GetProcAddress(ntdll, "wine_get_version");
  if (!under_wine)
    return true;
  char display[256];
  return ::GetEnvironmentVariableA("DISPLAY", display, sizeof(display)) > 0;
}

void PumpSection() {
  printf(
      "\nCost per task against the default loop, %d tasks, %d interleaved "
      "runs\n",
      kPumpTasks, kPumpRuns);
  printf("%-22s %-4s %10s  %10s  %7s %7s %7s\n", "", "loop", "ns/task",
         "default", "min", "median", "max");
  bool with_ui = CanCreateWindows();
  if (!with_ui)
    printf("UI rows skipped: no display (set DISPLAY)\n");
  PumpRows("one task reposted", /*burst=*/false, with_ui);
  PumpRows("burst, then run", /*burst=*/true, with_ui);
}

constexpr int kTrackingRepeats = 7;

// The median cost per task, reposted and burst, on a default loop of the
// calling thread; one machine-readable line.
void TrackingPhase(const char* phase) {
  std::vector<double> reposted, burst;
  for (int i = 0; i < kTrackingRepeats; ++i) {
    reposted.push_back(
        PumpSecondsPerTask(base::MessageLoop::TYPE_DEFAULT, false) * 1e9);
    burst.push_back(PumpSecondsPerTask(base::MessageLoop::TYPE_DEFAULT, true) *
                    1e9);
  }
  printf("tracking %s status %d reposted %.1f burst %.1f\n", phase,
         static_cast<int>(tracked_objects::ThreadData::status()),
         Median(reposted), Median(burst));
}

void TrackingSection() {
  TrackingPhase("inactive");
  // As a named thread of the product does.
  base::PlatformThread::SetName("MessageLoopBenchmark");
  TrackingPhase("active");
}

}  // namespace

// With the argument "tracking" only the task-tracking rows are run.
// With the argument "pumps" only the pump rows are run, with "throughput"
// only the throughput rows.
int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "tracking") == 0) {
    // So that "--profiler-timing=0" can leave the clock out of the cost.
    base::CommandLine::Init();
    TrackingSection();
    return 0;
  }
  if (argc > 1 && strcmp(argv[1], "pumps") == 0) {
    PumpSection();
    return 0;
  }

  printf(
      "Throughput, tasks/s (median), %d interleaved runs of %d tasks; "
      "ratio loop/baseline min, median, max\n",
      kRounds, kTasks);
  printf("%-34s %9s  %9s  %17s  %8s  %s\n", "", "loop", "mutex+cv", "ratio",
         "wake-ups", "per task");
  Print("one thread, burst, bound per task", OneThread(kTasks, false));
  Print("one thread, burst, one closure", OneThread(kTasks, true));
  Print("one thread, rounds of 100, bound", OneThread(100, false));
  Print("one thread, rounds of 100, one", OneThread(100, true));
  Print("4 producers, one loop", Producers());
  if (argc > 1 && strcmp(argv[1], "throughput") == 0)
    return 0;

  printf("\nIdle wake-up latency, %d samples each\n", kLatencySamples);
  Latency("default", base::MessageLoop::TYPE_DEFAULT);
  Latency("I/O", base::MessageLoop::TYPE_IO);
  if (CanCreateWindows())
    Latency("UI", base::MessageLoop::TYPE_UI);
  else
    printf("UI       skipped: no display (set DISPLAY)\n");

  PumpSection();
  return 0;
}
