/*
 * Implements the value tree and the memory it lives in. A pool under a spin lock cuts blocks of up
 * to 256 bytes from 64 KB slabs; Value's operator new and delete reach it through
 * AllocateValueMemory and FreeValueMemory, which must be given the same size for the same block.
 * Each value carries a type tag fixed at construction, and the virtual GetAs... methods stand in
 * for casts. Path methods walk nested dictionaries segment by segment and end in a
 * ...WithoutPathExpansion method that touches the map. Copying and comparing recurse through
 * virtual calls. The lock guards the pool alone, so threads sharing a tree must synchronize
 * themselves.
 */
#include "base/values.h"

#include <malloc.h>
#include <windows.h>

#include <atomic>
#include <cmath>
#include <new>
#include <utility>

#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/spin_wait.h"

namespace base {

namespace internal {

namespace {

// Blocks up to this size come from the pool, in steps of kGranularity.
const size_t kGranularity = 16;
// Must stay a multiple of kGranularity, or the largest sizes would map to a class beyond the end
// of with_room_.
const size_t kMaxPooledSize = 256;
// 256 / 16 gives 16 classes, numbered 0 to 15.
const size_t kSizeClasses = kMaxPooledSize / kGranularity;
// Blocks are cut from slabs of this size, each holding blocks of one size.
// Every slab starts at a multiple of it, so that a block finds its slab by
// rounding its address down.
const size_t kSlabSize = 64 * 1024;

// The inverse of the (size - 1) / kGranularity used by the callers, rounded up: a request of 40
// bytes falls in class 2, whose blocks have 48 bytes.
size_t BlockSize(size_t size_class) {
  return (size_class + 1) * kGranularity;
}

// Written into the free block itself, so the free list costs no extra memory. The smallest block
// has 16 bytes, enough for the pointer.
struct FreeBlock {
  FreeBlock* next;
};

// The head of a slab; its blocks follow.
struct Slab {
  // In the list of slabs of its size that have room, or of empty slabs.
  Slab* previous;
  Slab* next;
  // Blocks that were handed out and came back, the latest first. They are reused before more of
  // the slab is cut.
  FreeBlock* free_blocks;
  // The part of the slab that no block was ever cut from.
  char* unused;
  // Blocks now in use by callers. When this drops to zero the slab can be kept as empty or
  // returned to the heap.
  size_t live_blocks;
};

// Blocks start on a 16-byte boundary after the head.
const size_t kSlabHeadSize = (sizeof(Slab) + 15) / 16 * 16;

// Clearing the low 16 bits works because kSlabSize is a power of two: address 0x12345 gives
// 0x10000.
uintptr_t SlabStart(const void* address) {
  return reinterpret_cast<uintptr_t>(address) & ~uintptr_t{kSlabSize - 1};
}

// Valid only for blocks that came from the pool. For memory from ::operator new the rounded
// address would not be a slab head.
Slab* SlabOf(const void* block) {
  return reinterpret_cast<Slab*>(SlabStart(block));
}

// Slabs per size under a spin lock: every critical section is a handful of
// instructions, and the process heap's own lock would cost more than the
// whole allocation. Blocks of a tree lie close together, without the heap's
// headers between them. A slab whose blocks are all free is kept for later
// values while the empty slabs kept stay within kMaxRetainedValueMemory;
// beyond that it goes back to the heap.
class ValueMemoryPool {
 public:
  // Takes a block from the first slab of the class that has room, else from a kept empty slab,
  // else from a new one. A slab in with_room_ always has a free block or uncut space, so once a
  // slab is chosen the allocation cannot fail.
  void* Allocate(size_t size_class) {
    Acquire();
    Slab* slab = with_room_[size_class];
    if (!slab) {
      slab = empty_;
      if (slab) {
        // An empty slab belongs to no class, so one that last held 16-byte blocks can now serve
        // 256-byte ones. Its bytes leave the retained total as soon as it is in use.
        Unlink(&empty_, slab);
        empty_bytes_ -= kSlabSize;
      } else {
        // The system is not called under the spin lock.
        Release();
        // Until it is linked below, the slab is known to this thread alone. If NewSlab throws, the
        // lock is not held and the pool is unchanged. Another thread may meanwhile have given the
        // class a slab with room; LinkFirst then just puts this one in front of it.
        slab = NewSlab();
        Acquire();
      }
      LinkFirst(&with_room_[size_class], slab);
    }
    void* block;
    if (slab->free_blocks) {
      block = slab->free_blocks;
      slab->free_blocks = slab->free_blocks->next;
    } else {
      // No free block is left, so the slab must have uncut space, or it would not have been in the
      // list.
      block = slab->unused;
      slab->unused += BlockSize(size_class);
    }
    ++slab->live_blocks;
    // A full slab leaves the list and is then in none; it is found again through the address of
    // one of its blocks when that block is freed.
    if (!slab->free_blocks && !HasUnusedRoom(slab, size_class))
      Unlink(&with_room_[size_class], slab);
    Release();
    return block;
  }

  // The size class must be the one the block was allocated with, because the slab does not record
  // it and both the room test and the choice of list depend on it.
  void Free(void* memory, size_t size_class) {
    Slab* slab = SlabOf(memory);
    FreeBlock* block = static_cast<FreeBlock*>(memory);
    Acquire();
    // Has to be worked out before the block joins the free list, since afterwards the slab always
    // looks as if it had room. A full slab is in no list and must be linked again; one that had
    // room is already linked and must not be linked twice.
    const bool was_full =
        !slab->free_blocks && !HasUnusedRoom(slab, size_class);
    block->next = slab->free_blocks;
    slab->free_blocks = block;
    if (was_full)
      LinkFirst(&with_room_[size_class], slab);
    if (--slab->live_blocks) {
      Release();
      return;
    }
    // Whether or not it was full before, the slab is in the list of its class by now, so unlinking
    // it is valid.
    Unlink(&with_room_[size_class], slab);
    // With 4 MB allowed and 64 KB per slab, up to 64 empty slabs are kept; the next one to become
    // empty is given back.
    if (empty_bytes_ + kSlabSize <= kMaxRetainedValueMemory) {
      // Drops the free list, whose blocks were cut for the old size class, so that the slab can be
      // cut afresh for another one.
      Reset(slab);
      LinkFirst(&empty_, slab);
      empty_bytes_ += kSlabSize;
      Release();
      return;
    }
    // The slab is in no list and has no live blocks, so no other thread can reach it and the heap
    // call can be made outside the lock.
    Release();
    _aligned_free(slab);
  }

  // Counts whole empty slabs; free blocks inside slabs that are still partly in use are not
  // included.
  size_t retained_bytes() {
    Acquire();
    size_t bytes = empty_bytes_;
    Release();
    return bytes;
  }

 private:
  static Slab* NewSlab() {
    // From the heap: memory of VirtualAlloc, a mapping per slab, made
    // reading JSON far slower in the benchmark. The alignment costs up to a
    // slab of heap address space per slab, which is never touched.
    void* memory = _aligned_malloc(kSlabSize, kSlabSize);
    // Allocate calls this without holding the lock, so throwing here leaves the pool usable for
    // other threads.
    if (!memory)
      throw std::bad_alloc();
    Slab* slab = static_cast<Slab*>(memory);
    Reset(slab);
    return slab;
  }

  // Makes the slab look as if nothing was ever cut from it. The links are cleared too, so it must
  // be in no list when this is called.
  static void Reset(Slab* slab) {
    slab->previous = slab->next = nullptr;
    slab->free_blocks = nullptr;
    slab->unused = reinterpret_cast<char*>(slab) + kSlabHeadSize;
    slab->live_blocks = 0;
  }

  // The end of the slab is rarely a whole block away. With a 48-byte head, 255 blocks of 256 bytes
  // fit and 208 bytes remain, which is too little for another block, so the answer is then false.
  static bool HasUnusedRoom(const Slab* slab, size_t size_class) {
    return SlabStart(slab) + kSlabSize -
               reinterpret_cast<uintptr_t>(slab->unused) >=
           BlockSize(size_class);
  }

  static void LinkFirst(Slab** list, Slab* slab) {
    slab->previous = nullptr;
    slab->next = *list;
    if (*list)
      (*list)->previous = slab;
    *list = slab;
  }

  // The list passed must be the one that holds the slab: a slab without a predecessor is taken for
  // the first one, and the list head is overwritten with its successor.
  static void Unlink(Slab** list, Slab* slab) {
    if (slab->previous)
      slab->previous->next = slab->next;
    else
      *list = slab->next;
    if (slab->next)
      slab->next->previous = slab->previous;
    slab->previous = slab->next = nullptr;
  }

  // The exchange takes the lock when it finds false. While another thread holds it, the inner loop
  // merely reads, which avoids contended writes, and the exchange is tried again once the lock
  // looks free. The acquire order pairs with the release in Release, so the lists are seen as the
  // previous holder left them. The lock is not recursive: a thread that already holds it would
  // wait forever.
  void Acquire() {
    for (int spins = 0; locked_.exchange(true, std::memory_order_acquire);) {
      while (locked_.load(std::memory_order_relaxed))
        SpinWait(&spins);
    }
  }
  void Release() { locked_.store(false, std::memory_order_release); }

  // Guards the lists, the byte count below and the heads of all slabs that other threads can
  // reach.
  std::atomic<bool> locked_{false};
  // One list per size class, holding the slabs that have both live blocks and room for more.
  Slab* with_room_[kSizeClasses] = {};
  Slab* empty_ = nullptr;
  // Always kSlabSize times the number of slabs in empty_, so every link or unlink there must be
  // matched by a change here.
  size_t empty_bytes_ = 0;
};

// Constant-initialized, so it works before and after every static
// constructor and destructor; the slabs it keeps are never freed.
ValueMemoryPool g_value_memory_pool;

}  // namespace

// Size 0 is kept away from the pool because size - 1 would wrap around to a huge class index.
// Sizes 1 to 16 give class 0, and 241 to 256 give class 15.
void* AllocateValueMemory(size_t size) {
  if (size == 0 || size > kMaxPooledSize)
    return ::operator new(size);
  return g_value_memory_pool.Allocate((size - 1) / kGranularity);
}

void FreeValueMemory(void* memory, size_t size) {
  if (!memory)
    return;
  // The same test as in AllocateValueMemory. If the two differed, a heap block could be put into a
  // slab's free list, or a pooled block passed to the heap.
  if (size == 0 || size > kMaxPooledSize) {
    ::operator delete(memory);
    return;
  }
  g_value_memory_pool.Free(memory, (size - 1) / kGranularity);
}

size_t RetainedValueMemoryForTesting() {
  return g_value_memory_pool.retained_bytes();
}

}  // namespace internal

namespace {

// JSON has no NaN or infinity; such doubles are stored as 0.0.
double FiniteOrZero(double value) {
  return std::isfinite(value) ? value : 0.0;
}

}  // namespace

// Value ----------------------------------------------------------------------

Value::Value(Type type) : type_(type) {}

Value::~Value() {}

// static
void* Value::operator new(size_t size) {
  // Derived classes inherit this operator, so the size is that of the class being created. The
  // characters a std::string allocates for itself do not come from this pool.
  return internal::AllocateValueMemory(size);
}

// static
void Value::operator delete(void* memory, size_t size) {
  // As the destructor is virtual, deleting through a Value pointer still passes the size of the
  // object's real class, which is what selects the right size class in the pool.
  internal::FreeValueMemory(memory, size);
}

// static
std::unique_ptr<Value> Value::CreateNullValue() {
  return std::unique_ptr<Value>(new Value(TYPE_NULL));
}

// The conversions of the base class all answer false and leave the output alone. A derived class
// overrides those it supports, so a caller can ask any value for any kind without knowing its
// class.
bool Value::GetAsBoolean(bool* out_value) const {
  return false;
}

bool Value::GetAsInteger(int* out_value) const {
  return false;
}

bool Value::GetAsDouble(double* out_value) const {
  return false;
}

bool Value::GetAsString(const StringValue** out_value) const {
  return false;
}

bool Value::GetAsString(string16* out_value) const {
  return false;
}

bool Value::GetAsString(std::string* out_value) const {
  return false;
}

bool Value::GetAsBinary(const Value** out_value) const {
  return false;
}

bool Value::GetAsList(ListValue** out_value) {
  return false;
}

bool Value::GetAsList(const ListValue** out_value) const {
  return false;
}

bool Value::GetAsDictionary(DictionaryValue** out_value) {
  return false;
}

bool Value::GetAsDictionary(const DictionaryValue** out_value) const {
  return false;
}

Value* Value::DeepCopy() const {
  // Only the null value is a plain Value; every other kind overrides this.
  return new Value(type_);
}

// DeepCopy is virtual, so the copy has the real type of this value. Containers declare their own
// CreateDeepCopy that hides this one, because unique_ptr return types cannot be covariant in an
// override.
std::unique_ptr<Value> Value::CreateDeepCopy() const {
  return std::unique_ptr<Value>(DeepCopy());
}

// Comparing types is enough for null values, which have no contents; the other classes override
// this to compare contents as well.
bool Value::Equals(const Value* other) const {
  return other && other->GetType() == GetType();
}

// static
bool Value::Equals(const Value* a, const Value* b) {
  // With at least one pointer null, a == b holds just when both are.
  if (!a || !b)
    return a == b;
  return a->Equals(b);
}

// FundamentalValue -----------------------------------------------------------

FundamentalValue::FundamentalValue(bool in_value)
    : Value(TYPE_BOOLEAN), boolean_value_(in_value) {}

// The overload chosen fixes both the type tag and the union member that is live. The tag does not
// change afterwards, so testing it before each read keeps the other members from being read.
FundamentalValue::FundamentalValue(int in_value)
    : Value(TYPE_INTEGER), integer_value_(in_value) {}

FundamentalValue::FundamentalValue(double in_value)
    : Value(TYPE_DOUBLE), double_value_(FiniteOrZero(in_value)) {}

FundamentalValue::~FundamentalValue() {}

bool FundamentalValue::GetAsBoolean(bool* out_value) const {
  if (!IsType(TYPE_BOOLEAN))
    return false;
  if (out_value)
    *out_value = boolean_value_;
  return true;
}

// Doubles are not converted, not even whole ones: a value holding 3.0 fails here, while an integer
// 3 succeeds in GetAsDouble.
bool FundamentalValue::GetAsInteger(int* out_value) const {
  if (!IsType(TYPE_INTEGER))
    return false;
  if (out_value)
    *out_value = integer_value_;
  return true;
}

bool FundamentalValue::GetAsDouble(double* out_value) const {
  if (IsType(TYPE_DOUBLE)) {
    if (out_value)
      *out_value = double_value_;
    return true;
  }
  if (IsType(TYPE_INTEGER)) {
    // A 32-bit int fits in a double exactly, so nothing is lost.
    if (out_value)
      *out_value = static_cast<double>(integer_value_);
    return true;
  }
  return false;
}

// Each case hands a different type to the constructor, and overload resolution gives the copy the
// same type tag as the original.
FundamentalValue* FundamentalValue::DeepCopy() const {
  switch (GetType()) {
    case TYPE_BOOLEAN:
      return new FundamentalValue(boolean_value_);
    case TYPE_INTEGER:
      return new FundamentalValue(integer_value_);
    default:
      return new FundamentalValue(double_value_);
  }
}

bool FundamentalValue::Equals(const Value* other) const {
  // The type has to be compared first: GetAsDouble also accepts integers, so without this test a
  // double 1.0 would equal an integer 1.
  if (!other || other->GetType() != GetType())
    return false;
  switch (GetType()) {
    case TYPE_BOOLEAN: {
      bool rhs = false;
      return other->GetAsBoolean(&rhs) && boolean_value_ == rhs;
    }
    case TYPE_INTEGER: {
      int rhs = 0;
      return other->GetAsInteger(&rhs) && integer_value_ == rhs;
    }
    default: {
      // False when either side is NaN.
      double rhs = 0.0;
      return other->GetAsDouble(&rhs) && double_value_ == rhs;
    }
  }
}

// StringValue ----------------------------------------------------------------

StringValue::StringValue(const std::string& in_value)
    : Value(TYPE_STRING), value_(in_value) {}

StringValue::StringValue(std::string&& in_value)
    : Value(TYPE_STRING), value_(std::move(in_value)) {}

// The pointer must not be null, and the text ends at its first zero byte.
StringValue::StringValue(const char* in_value)
    : Value(TYPE_STRING), value_(in_value) {}

StringValue::StringValue(const string16& in_value)
    : Value(TYPE_STRING), value_(UTF16ToUTF8(in_value)) {}

StringValue::~StringValue() {}

bool StringValue::GetAsString(const StringValue** out_value) const {
  // The pointer handed out is borrowed: this value keeps ownership, and the pointer is good only
  // as long as the value lives.
  if (out_value)
    *out_value = this;
  return true;
}

// The text is stored as UTF-8 only, so each call converts it anew.
bool StringValue::GetAsString(string16* out_value) const {
  if (out_value)
    *out_value = UTF8ToUTF16(value_);
  return true;
}

bool StringValue::GetAsString(std::string* out_value) const {
  if (out_value)
    *out_value = value_;
  return true;
}

StringValue* StringValue::DeepCopy() const {
  return new StringValue(value_);
}

bool StringValue::Equals(const Value* other) const {
  if (!other || other->GetType() != GetType())
    return false;
  std::string rhs;
  return other->GetAsString(&rhs) && value_ == rhs;
}

// DictionaryValue ------------------------------------------------------------

DictionaryValue::DictionaryValue() : Value(TYPE_DICTIONARY) {}

DictionaryValue::~DictionaryValue() {}

bool DictionaryValue::GetAsDictionary(DictionaryValue** out_value) {
  if (out_value)
    *out_value = this;
  return true;
}

bool DictionaryValue::GetAsDictionary(const DictionaryValue** out_value) const {
  if (out_value)
    *out_value = this;
  return true;
}

bool DictionaryValue::HasKey(StringPiece key) const {
  return dictionary_.find(key) != dictionary_.end();
}

void DictionaryValue::Clear() {
  dictionary_.clear();
}

// Splits the path at each '.' and goes one dictionary deeper per segment. For "a.b.c" it enters or
// creates "a", then "b", and stores the value under "c" there. A null value returns before the
// walk, so no intermediate dictionaries are created for it.
void DictionaryValue::Set(StringPiece path, std::unique_ptr<Value> in_value) {
  if (!in_value)
    return;

  DictionaryValue* current = this;
  for (size_t delimiter = path.find('.'); delimiter != StringPiece::npos;
       delimiter = path.find('.')) {
    StringPiece key = path.substr(0, delimiter);
    DictionaryValue* child = nullptr;
    // Fails both when the key is missing and when it holds something other than a dictionary;
    // either way a new dictionary takes the place.
    if (!current->GetDictionaryWithoutPathExpansion(key, &child)) {
      child = new DictionaryValue;
      current->SetWithoutPathExpansion(key, child);
    }
    // The parent owns the child now. The raw pointer stays good because the map holds a pointer to
    // the dictionary, not the dictionary itself.
    current = child;
    path = path.substr(delimiter + 1);
  }
  current->SetWithoutPathExpansion(path, std::move(in_value));
}

void DictionaryValue::Set(StringPiece path, Value* in_value) {
  Set(path, std::unique_ptr<Value>(in_value));
}

void DictionaryValue::SetBoolean(StringPiece path, bool in_value) {
  Set(path, new FundamentalValue(in_value));
}

void DictionaryValue::SetInteger(StringPiece path, int in_value) {
  Set(path, new FundamentalValue(in_value));
}

void DictionaryValue::SetDouble(StringPiece path, double in_value) {
  Set(path, new FundamentalValue(in_value));
}

void DictionaryValue::SetString(StringPiece path, StringPiece in_value) {
  Set(path, new StringValue(in_value.as_string()));
}

void DictionaryValue::SetString(StringPiece path, const string16& in_value) {
  Set(path, new StringValue(in_value));
}

void DictionaryValue::SetWithoutPathExpansion(StringPiece key,
                                              std::unique_ptr<Value> in_value) {
  // Ignoring null keeps null pointers out of the map, so lookups, copies and comparisons can
  // dereference entries unchecked. An existing entry keeps its value.
  if (!in_value)
    return;
  // One descent finds both an existing entry and the insertion point.
  Storage::iterator it = dictionary_.lower_bound(key);
  // The lower bound is the first key not less than the one sought. With keys "a" and "c", seeking
  // "b" yields "c", which is also the right hint, as the new entry goes just before it. The
  // std::string for the key is built only when an entry is added.
  if (it != dictionary_.end() && StringPiece(it->first) == key)
    it->second = std::move(in_value);
  else
    dictionary_.emplace_hint(it, key.as_string(), std::move(in_value));
}

void DictionaryValue::SetWithoutPathExpansion(StringPiece key,
                                              Value* in_value) {
  SetWithoutPathExpansion(key, std::unique_ptr<Value>(in_value));
}

void DictionaryValue::SetBooleanWithoutPathExpansion(StringPiece key,
                                                     bool in_value) {
  SetWithoutPathExpansion(key, new FundamentalValue(in_value));
}

void DictionaryValue::SetIntegerWithoutPathExpansion(StringPiece key,
                                                     int in_value) {
  SetWithoutPathExpansion(key, new FundamentalValue(in_value));
}

void DictionaryValue::SetDoubleWithoutPathExpansion(StringPiece key,
                                                    double in_value) {
  SetWithoutPathExpansion(key, new FundamentalValue(in_value));
}

void DictionaryValue::SetStringWithoutPathExpansion(StringPiece key,
                                                    StringPiece in_value) {
  SetWithoutPathExpansion(key, new StringValue(in_value.as_string()));
}

void DictionaryValue::SetStringWithoutPathExpansion(StringPiece key,
                                                    const string16& in_value) {
  SetWithoutPathExpansion(key, new StringValue(in_value));
}

// Walks like Set but creates nothing. The output is written by the final lookup alone, so a
// failure on the way leaves it unchanged: "a.b" fails if "a" holds an integer.
bool DictionaryValue::Get(StringPiece path, const Value** out_value) const {
  const DictionaryValue* current = this;
  for (size_t delimiter = path.find('.'); delimiter != StringPiece::npos;
       delimiter = path.find('.')) {
    const DictionaryValue* child = nullptr;
    if (!current->GetDictionaryWithoutPathExpansion(path.substr(0, delimiter),
                                                    &child)) {
      return false;
    }
    current = child;
    path = path.substr(delimiter + 1);
  }
  return current->GetWithoutPathExpansion(path, out_value);
}

// Reuses the const lookup. Casting constness away is sound because this dictionary is not const
// and owns its values as mutable ones.
bool DictionaryValue::Get(StringPiece path, Value** out_value) {
  return static_cast<const DictionaryValue&>(*this).Get(
      path, const_cast<const Value**>(out_value));
}

bool DictionaryValue::GetBoolean(StringPiece path, bool* out_value) const {
  const Value* value;
  // The typed getters all have this shape: the pointer is uninitialized until the lookup succeeds,
  // and && keeps it from being used before that. The conversion then checks the type.
  return Get(path, &value) && value->GetAsBoolean(out_value);
}

bool DictionaryValue::GetInteger(StringPiece path, int* out_value) const {
  const Value* value;
  return Get(path, &value) && value->GetAsInteger(out_value);
}

bool DictionaryValue::GetDouble(StringPiece path, double* out_value) const {
  const Value* value;
  return Get(path, &value) && value->GetAsDouble(out_value);
}

bool DictionaryValue::GetString(StringPiece path,
                                std::string* out_value) const {
  const Value* value;
  return Get(path, &value) && value->GetAsString(out_value);
}

bool DictionaryValue::GetString(StringPiece path, string16* out_value) const {
  const Value* value;
  return Get(path, &value) && value->GetAsString(out_value);
}

bool DictionaryValue::GetStringASCII(StringPiece path,
                                     std::string* out_value) const {
  // Read into a local first, so that a text with non-ASCII characters leaves the caller's string
  // untouched.
  std::string out;
  if (!GetString(path, &out) || !IsStringASCII(out))
    return false;
  if (out_value)
    out_value->swap(out);
  return true;
}

bool DictionaryValue::GetDictionary(StringPiece path,
                                    const DictionaryValue** out_value) const {
  const Value* value;
  return Get(path, &value) && value->GetAsDictionary(out_value);
}

bool DictionaryValue::GetDictionary(StringPiece path,
                                    DictionaryValue** out_value) {
  Value* value;
  return Get(path, &value) && value->GetAsDictionary(out_value);
}

bool DictionaryValue::GetList(StringPiece path,
                              const ListValue** out_value) const {
  const Value* value;
  return Get(path, &value) && value->GetAsList(out_value);
}

bool DictionaryValue::GetList(StringPiece path, ListValue** out_value) {
  Value* value;
  return Get(path, &value) && value->GetAsList(out_value);
}

bool DictionaryValue::GetWithoutPathExpansion(StringPiece key,
                                              const Value** out_value) const {
  Storage::const_iterator it = dictionary_.find(key);
  if (it == dictionary_.end())
    return false;
  if (out_value)
    *out_value = it->second.get();
  return true;
}

bool DictionaryValue::GetWithoutPathExpansion(StringPiece key,
                                              Value** out_value) {
  return static_cast<const DictionaryValue&>(*this).GetWithoutPathExpansion(
      key, const_cast<const Value**>(out_value));
}

bool DictionaryValue::GetBooleanWithoutPathExpansion(StringPiece key,
                                                     bool* out_value) const {
  const Value* value;
  return GetWithoutPathExpansion(key, &value) && value->GetAsBoolean(out_value);
}

bool DictionaryValue::GetIntegerWithoutPathExpansion(StringPiece key,
                                                     int* out_value) const {
  const Value* value;
  return GetWithoutPathExpansion(key, &value) && value->GetAsInteger(out_value);
}

bool DictionaryValue::GetDoubleWithoutPathExpansion(StringPiece key,
                                                    double* out_value) const {
  const Value* value;
  return GetWithoutPathExpansion(key, &value) && value->GetAsDouble(out_value);
}

bool DictionaryValue::GetStringWithoutPathExpansion(
    StringPiece key,
    std::string* out_value) const {
  const Value* value;
  return GetWithoutPathExpansion(key, &value) && value->GetAsString(out_value);
}

bool DictionaryValue::GetStringWithoutPathExpansion(StringPiece key,
                                                    string16* out_value) const {
  const Value* value;
  return GetWithoutPathExpansion(key, &value) && value->GetAsString(out_value);
}

bool DictionaryValue::GetDictionaryWithoutPathExpansion(
    StringPiece key,
    const DictionaryValue** out_value) const {
  const Value* value;
  return GetWithoutPathExpansion(key, &value) &&
         value->GetAsDictionary(out_value);
}

bool DictionaryValue::GetDictionaryWithoutPathExpansion(
    StringPiece key,
    DictionaryValue** out_value) {
  Value* value;
  return GetWithoutPathExpansion(key, &value) &&
         value->GetAsDictionary(out_value);
}

bool DictionaryValue::GetListWithoutPathExpansion(
    StringPiece key,
    const ListValue** out_value) const {
  const Value* value;
  return GetWithoutPathExpansion(key, &value) && value->GetAsList(out_value);
}

bool DictionaryValue::GetListWithoutPathExpansion(StringPiece key,
                                                  ListValue** out_value) {
  Value* value;
  return GetWithoutPathExpansion(key, &value) && value->GetAsList(out_value);
}

// Splits at the last '.', so "a.b.c" looks up "a.b" and removes "c" from it. A dictionary emptied
// by this stays in place, unlike with RemovePath.
bool DictionaryValue::Remove(StringPiece path,
                             std::unique_ptr<Value>* out_value) {
  DictionaryValue* current = this;
  size_t delimiter = path.rfind('.');
  if (delimiter != StringPiece::npos) {
    if (!GetDictionary(path.substr(0, delimiter), &current))
      return false;
    path = path.substr(delimiter + 1);
  }
  return current->RemoveWithoutPathExpansion(path, out_value);
}

bool DictionaryValue::RemoveWithoutPathExpansion(
    StringPiece key,
    std::unique_ptr<Value>* out_value) {
  Storage::iterator it = dictionary_.find(key);
  if (it == dictionary_.end())
    return false;
  // The value is taken out before its entry is erased, so it survives the erase. It then passes to
  // the caller or, without an output, is deleted on return.
  std::unique_ptr<Value> removed = std::move(it->second);
  dictionary_.erase(it);
  if (out_value)
    *out_value = std::move(removed);
  return true;
}

// Recurses one segment at a time and prunes on the way back. With {"a": {"b": {"c": 1}}}, removing
// "a.b.c" deletes "c", then the empty "b", then the empty "a". The dictionary it was called on
// remains, even if empty.
bool DictionaryValue::RemovePath(StringPiece path,
                                 std::unique_ptr<Value>* out_value) {
  size_t delimiter = path.find('.');
  if (delimiter == StringPiece::npos)
    return RemoveWithoutPathExpansion(path, out_value);

  StringPiece subdict_path = path.substr(0, delimiter);
  DictionaryValue* subdict = nullptr;
  if (!GetDictionaryWithoutPathExpansion(subdict_path, &subdict))
    return false;
  bool removed = subdict->RemovePath(path.substr(delimiter + 1), out_value);
  // Testing the result first means that a dictionary which was already empty is not pruned when
  // nothing was removed. After the call below, subdict points to a deleted object and must not be
  // used.
  if (removed && subdict->empty())
    RemoveWithoutPathExpansion(subdict_path, nullptr);
  return removed;
}

// Exchanges the maps without copying entries, so pointers to values stay good but now belong to
// the other dictionary.
void DictionaryValue::Swap(DictionaryValue* other) {
  dictionary_.swap(other->dictionary_);
}

// Merging {"a": {"y": 3}, "b": {"z": 4}} into {"a": {"x": 1}, "b": 2} gives {"a": {"x": 1, "y":
// 3}, "b": {"z": 4}}: "a" is a dictionary on both sides and is merged, "b" is not and is replaced.
void DictionaryValue::MergeDictionary(const DictionaryValue* dictionary) {
  for (Iterator it(*dictionary); !it.IsAtEnd(); it.Advance()) {
    const DictionaryValue* merge_from = nullptr;
    DictionaryValue* merge_into = nullptr;
    if (it.value().GetAsDictionary(&merge_from) &&
        GetDictionaryWithoutPathExpansion(it.key(), &merge_into)) {
      merge_into->MergeDictionary(merge_from);
      continue;
    }
    // A deep copy leaves the source intact and gives each tree its own values to delete.
    SetWithoutPathExpansion(it.key(), it.value().CreateDeepCopy());
  }
}

DictionaryValue* DictionaryValue::DeepCopy() const {
  DictionaryValue* result = new DictionaryValue;
  for (const auto& entry : dictionary_) {
    // Entries arrive in key order, so each insertion goes at the end.
    result->dictionary_.emplace_hint(result->dictionary_.end(), entry.first,
                                     entry.second->CreateDeepCopy());
  }
  return result;
}

std::unique_ptr<DictionaryValue> DictionaryValue::CreateDeepCopy() const {
  return std::unique_ptr<DictionaryValue>(DeepCopy());
}

bool DictionaryValue::Equals(const Value* other) const {
  const DictionaryValue* other_dict = nullptr;
  if (!other || other->GetType() != GetType() ||
      !other->GetAsDictionary(&other_dict)) {
    return false;
  }
  Iterator lhs(*this);
  Iterator rhs(*other_dict);
  // Both maps are sorted by the same order, so equal dictionaries yield the same keys in step and
  // one pass is enough; no lookups are needed.
  while (!lhs.IsAtEnd() && !rhs.IsAtEnd()) {
    if (lhs.key() != rhs.key() || !lhs.value().Equals(&rhs.value()))
      return false;
    lhs.Advance();
    rhs.Advance();
  }
  // Both must end together: {"a"} against {"a", "b"} leaves the loop without a mismatch, but the
  // right side has an entry left.
  return lhs.IsAtEnd() && rhs.IsAtEnd();
}

// Keeps a reference to the dictionary, which must outlive the iterator. The reference also means
// that iterators can be copied but not assigned.
DictionaryValue::Iterator::Iterator(const DictionaryValue& target)
    : target_(target), it_(target.dictionary_.begin()) {}

DictionaryValue::Iterator::Iterator(const Iterator& other) = default;

DictionaryValue::Iterator::~Iterator() {}

// ListValue ------------------------------------------------------------------

ListValue::ListValue() : Value(TYPE_LIST) {}

ListValue::~ListValue() {}

bool ListValue::GetAsList(ListValue** out_value) {
  if (out_value)
    *out_value = this;
  return true;
}

bool ListValue::GetAsList(const ListValue** out_value) const {
  if (out_value)
    *out_value = this;
  return true;
}

void ListValue::Clear() {
  list_.clear();
}

// On a list of 2 elements, setting index 5 pads indexes 2, 3 and 4 with null values and puts the
// new one at 5. An index equal to the size simply appends.
bool ListValue::Set(size_t index, std::unique_ptr<Value> in_value) {
  if (!in_value)
    return false;
  if (index < list_.size()) {
    list_[index] = std::move(in_value);
    return true;
  }
  // Makes room once for the padding and the new element, so the pushes below do not reallocate.
  list_.reserve(index + 1);
  while (list_.size() < index)
    list_.push_back(CreateNullValue());
  list_.push_back(std::move(in_value));
  return true;
}

bool ListValue::Set(size_t index, Value* in_value) {
  return Set(index, std::unique_ptr<Value>(in_value));
}

bool ListValue::Get(size_t index, const Value** out_value) const {
  if (index >= list_.size())
    return false;
  // The element stays owned by the list. The pointer survives growth of the list, since the vector
  // moves its owning pointers and not the values.
  if (out_value)
    *out_value = list_[index].get();
  return true;
}

bool ListValue::Get(size_t index, Value** out_value) {
  return static_cast<const ListValue&>(*this).Get(
      index, const_cast<const Value**>(out_value));
}

bool ListValue::GetBoolean(size_t index, bool* out_value) const {
  const Value* value;
  return Get(index, &value) && value->GetAsBoolean(out_value);
}

bool ListValue::GetInteger(size_t index, int* out_value) const {
  const Value* value;
  return Get(index, &value) && value->GetAsInteger(out_value);
}

bool ListValue::GetDouble(size_t index, double* out_value) const {
  const Value* value;
  return Get(index, &value) && value->GetAsDouble(out_value);
}

bool ListValue::GetString(size_t index, std::string* out_value) const {
  const Value* value;
  return Get(index, &value) && value->GetAsString(out_value);
}

bool ListValue::GetString(size_t index, string16* out_value) const {
  const Value* value;
  return Get(index, &value) && value->GetAsString(out_value);
}

bool ListValue::GetDictionary(size_t index,
                              const DictionaryValue** out_value) const {
  const Value* value;
  return Get(index, &value) && value->GetAsDictionary(out_value);
}

bool ListValue::GetDictionary(size_t index, DictionaryValue** out_value) {
  Value* value;
  return Get(index, &value) && value->GetAsDictionary(out_value);
}

bool ListValue::GetList(size_t index, const ListValue** out_value) const {
  const Value* value;
  return Get(index, &value) && value->GetAsList(out_value);
}

bool ListValue::GetList(size_t index, ListValue** out_value) {
  Value* value;
  return Get(index, &value) && value->GetAsList(out_value);
}

bool ListValue::Remove(size_t index, std::unique_ptr<Value>* out_value) {
  if (index >= list_.size())
    return false;
  std::unique_ptr<Value> removed = std::move(list_[index]);
  // Later elements move down by one: after removing index 1 of 4, the old elements 2 and 3 are at
  // 1 and 2. A loop that removes while counting upwards must stay at the same index.
  list_.erase(list_.begin() + index);
  if (out_value)
    *out_value = std::move(removed);
  return true;
}

void ListValue::Swap(ListValue* other) {
  list_.swap(other->list_);
}

void ListValue::Append(std::unique_ptr<Value> in_value) {
  // A null pointer is dropped silently, as Set also refuses it. Find, DeepCopy and Equals rely on
  // this when they dereference elements without a check.
  if (in_value)
    list_.push_back(std::move(in_value));
}

void ListValue::Append(Value* in_value) {
  Append(std::unique_ptr<Value>(in_value));
}

void ListValue::AppendBoolean(bool in_value) {
  Append(new FundamentalValue(in_value));
}

void ListValue::AppendInteger(int in_value) {
  Append(new FundamentalValue(in_value));
}

void ListValue::AppendDouble(double in_value) {
  Append(new FundamentalValue(in_value));
}

void ListValue::AppendString(StringPiece in_value) {
  Append(new StringValue(in_value.as_string()));
}

void ListValue::AppendString(const string16& in_value) {
  Append(new StringValue(in_value));
}

// A linear search with deep comparison, so looking for a dictionary or list compares whole
// subtrees. As in Equals, an integer 1 does not match a double 1.0.
ListValue::const_iterator ListValue::Find(const Value& value) const {
  for (const_iterator it = list_.begin(); it != list_.end(); ++it) {
    if ((*it)->Equals(&value))
      return it;
  }
  return list_.end();
}

ListValue* ListValue::DeepCopy() const {
  ListValue* result = new ListValue;
  result->list_.reserve(list_.size());
  // Each element copies itself through its virtual DeepCopy, so nested containers are copied
  // recursively, one level of calls per level of nesting.
  for (const auto& element : list_)
    result->list_.push_back(element->CreateDeepCopy());
  return result;
}

std::unique_ptr<ListValue> ListValue::CreateDeepCopy() const {
  return std::unique_ptr<ListValue>(DeepCopy());
}

bool ListValue::Equals(const Value* other) const {
  const ListValue* other_list = nullptr;
  if (!other || other->GetType() != GetType() ||
      !other->GetAsList(&other_list)) {
    return false;
  }
  const_iterator lhs = begin();
  const_iterator rhs = other_list->begin();
  // Elements are compared by position, so [1, 2] and [2, 1] differ. The loop stops at the end of
  // the shorter list.
  for (; lhs != end() && rhs != other_list->end(); ++lhs, ++rhs) {
    if (!(*lhs)->Equals(rhs->get()))
      return false;
  }
  // Tells a list from a longer one that begins with the same elements, such as [1, 2] and [1, 2,
  // 3].
  return lhs == end() && rhs == other_list->end();
}

}  // namespace base
