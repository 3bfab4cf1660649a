// A list of observers that may change while it notifies them:
//
//   class Watcher {
//    public:
//     class Observer { public: virtual void OnEvent(int code) = 0; };
//     void AddObserver(Observer* obs) { observers_.AddObserver(obs); }
//     void RemoveObserver(Observer* obs) { observers_.RemoveObserver(obs); }
//     void Notify(int code) {
//       for (Observer& obs : observers_)
//         obs.OnEvent(code);
//     }
//    private:
//     base::ObserverList<Observer> observers_;
//   };
//
// An observer may add or remove observers (itself included) and may even
// destroy the list while it is being notified:
// - an observer removed during a notification is not reached afterwards:
//   its entry is only blanked while a notification runs, and blank entries
//   are compacted away when the outermost notification ends;
// - an observer added during a notification is reached in the same pass
//   (NOTIFY_ALL, the default), or only by later notifications
//   (NOTIFY_EXISTING_ONLY);
// - a notification stops when the list is destroyed under it.
//
// Adding an observer that is already present changes nothing. The list is
// not thread-safe: use it on one thread.

#ifndef BASE_OBSERVER_LIST_H_
#define BASE_OBSERVER_LIST_H_

#include <stddef.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

#include "base/logging.h"
#include "base/macros.h"
#include "base/memory/weak_ptr.h"

namespace base {

template <class ObserverType>
class ObserverListBase {
 public:
  enum NotificationType {
    // Observers added during a notification are reached in the same pass.
    NOTIFY_ALL,
    // Observers added during a notification wait for the next one.
    NOTIFY_EXISTING_ONLY
  };

  // Walks the observers, skipping blanked entries. While an iterator that
  // is not at the end exists, the list is "notifying": removals blank
  // entries instead of erasing them.
  template <class ContainerType>
  class Iter {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ObserverType;
    using difference_type = ptrdiff_t;
    using pointer = ObserverType*;
    using reference = ObserverType&;

    // The end iterator.
    Iter() : index_(0), max_index_(0) {}

    explicit Iter(ContainerType* list)
        : list_(
              const_cast<ObserverListBase*>(list)->weak_factory_.GetWeakPtr()),
          index_(0),
          max_index_(list->type_ == NOTIFY_ALL
                         ? std::numeric_limits<size_t>::max()
                         : list->observers_.size()) {
      EnsureValidIndex();
      ++list_->notify_depth_;
    }

    Iter(const Iter& other)
        : list_(other.list_),
          index_(other.index_),
          max_index_(other.max_index_) {
      if (list_)
        ++list_->notify_depth_;
    }

    Iter& operator=(Iter other) {
      std::swap(list_, other.list_);
      std::swap(index_, other.index_);
      std::swap(max_index_, other.max_index_);
      return *this;
    }

    ~Iter() {
      if (list_ && --list_->notify_depth_ == 0)
        list_->Compact();
    }

    bool operator==(const Iter& other) const {
      if (is_end() && other.is_end())
        return true;
      return list_.get() == other.list_.get() && index_ == other.index_;
    }
    bool operator!=(const Iter& other) const { return !(*this == other); }

    Iter& operator++() {
      if (list_) {
        ++index_;
        EnsureValidIndex();
      }
      return *this;
    }

    ObserverType* operator->() const {
      ObserverType* current = GetCurrent();
      DCHECK(current);
      return current;
    }
    ObserverType& operator*() const {
      ObserverType* current = GetCurrent();
      DCHECK(current);
      return *current;
    }

    // The next observer, or null at the end (for FOR_EACH_OBSERVER).
    ObserverType* GetNext() {
      EnsureValidIndex();
      ObserverType* current = GetCurrent();
      if (current)
        ++index_;
      return current;
    }

   private:
    size_t clamped_max_index() const {
      return std::min(max_index_, list_->observers_.size());
    }

    bool is_end() const { return !list_ || index_ == clamped_max_index(); }

    ObserverType* GetCurrent() const {
      if (!list_ || index_ >= clamped_max_index())
        return nullptr;
      return list_->observers_[index_];
    }

    void EnsureValidIndex() {
      if (!list_)
        return;
      size_t max_index = clamped_max_index();
      while (index_ < max_index && !list_->observers_[index_])
        ++index_;
    }

    WeakPtr<ObserverListBase<ObserverType>> list_;
    size_t index_;
    size_t max_index_;
  };

  using Iterator = Iter<ObserverListBase>;
  using iterator = Iter<ObserverListBase>;
  using const_iterator = Iter<const ObserverListBase>;

  ObserverListBase() : ObserverListBase(NOTIFY_ALL) {}
  explicit ObserverListBase(NotificationType type)
      : notify_depth_(0), type_(type), weak_factory_(this) {}

  iterator begin() {
    // An empty list needs no notification state.
    if (observers_.empty())
      return iterator();
    return iterator(this);
  }
  iterator end() { return iterator(); }

  const_iterator begin() const {
    if (observers_.empty())
      return const_iterator();
    return const_iterator(this);
  }
  const_iterator end() const { return const_iterator(); }

  // Appends |obs| unless it is already present.
  void AddObserver(ObserverType* obs) {
    DCHECK(obs);
    if (!obs || HasObserver(obs))
      return;
    observers_.push_back(obs);
  }

  // Removes |obs| when present: erased at once, or blanked while a
  // notification runs.
  void RemoveObserver(ObserverType* obs) {
    auto it = std::find(observers_.begin(), observers_.end(), obs);
    if (it == observers_.end() || !obs)
      return;
    if (notify_depth_)
      *it = nullptr;
    else
      observers_.erase(it);
  }

  bool HasObserver(const ObserverType* observer) const {
    if (!observer)
      return false;
    return std::find(observers_.begin(), observers_.end(), observer) !=
           observers_.end();
  }

  // Removes every observer (blanking them while a notification runs).
  void Clear() {
    if (notify_depth_) {
      std::fill(observers_.begin(), observers_.end(), nullptr);
    } else {
      observers_.clear();
    }
  }

 protected:
  // The number of entries, blanked ones included.
  size_t size() const { return observers_.size(); }

  void Compact() {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), nullptr),
                     observers_.end());
  }

 private:
  template <class ObserverT, bool check_empty>
  friend class ObserverList;

  std::vector<ObserverType*> observers_;
  int notify_depth_;
  NotificationType type_;
  WeakPtrFactory<ObserverListBase<ObserverType>> weak_factory_;

  DISALLOW_COPY_AND_ASSIGN(ObserverListBase);
};

// With |check_empty|, destroying a list that still holds observers is a
// programming error (checked in debug builds).
template <class ObserverType, bool check_empty = false>
class ObserverList : public ObserverListBase<ObserverType> {
 public:
  using NotificationType =
      typename ObserverListBase<ObserverType>::NotificationType;

  ObserverList() = default;
  explicit ObserverList(NotificationType type)
      : ObserverListBase<ObserverType>(type) {}

  ~ObserverList() {
    if (check_empty) {
      this->Compact();
      DCHECK_EQ(0u, this->size());
    }
  }

  // False when the list is certainly empty; blanked entries of a running
  // notification still count.
  bool might_have_observers() const { return this->size() != 0; }
};

}  // namespace base

// Calls |func| on every observer of |observer_list|:
//   FOR_EACH_OBSERVER(Observer, observers_, OnEvent(code));
#define FOR_EACH_OBSERVER(ObserverType, observer_list, func)        \
  do {                                                              \
    if ((observer_list).might_have_observers()) {                   \
      typename base::ObserverListBase<ObserverType>::Iterator       \
          it_inside_observer_macro(&observer_list);                 \
      ObserverType* obs;                                            \
      while ((obs = it_inside_observer_macro.GetNext()) != nullptr) \
        obs->func;                                                  \
    }                                                               \
  } while (0)

#endif  // BASE_OBSERVER_LIST_H_
