// A small tree of typed values: null, boolean, integer, double, UTF-8
// string, dictionary and list. It is the in-memory form of the JSON texts the
// installer reads and writes (preferences, branding, statistics, service
// replies). Containers own their children; values are handed around as owned
// pointers.

#ifndef BASE_VALUES_H_
#define BASE_VALUES_H_

#include <stddef.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/macros.h"
#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {

class DictionaryValue;
class FundamentalValue;
class ListValue;
class StringValue;
class Value;

namespace internal {

// Memory for values and for the nodes and arrays of their containers. Small
// blocks are cut from slabs kept per size, which is far cheaper than the
// process heap for trees of many small values. Slabs whose blocks are all
// free are kept for later values up to kMaxRetainedValueMemory bytes in all;
// the rest go back to the heap.
void* AllocateValueMemory(size_t size);
// |size| must be the size that was allocated.
void FreeValueMemory(void* memory, size_t size);

// A tree takes about three times the bytes of its JSON text: this keeps
// what reading a 1 MB text again needs, far more than the preference files
// and service replies that a process reads again and again.
constexpr size_t kMaxRetainedValueMemory = 4 * 1024 * 1024;
// The bytes of the empty slabs kept now.
size_t RetainedValueMemoryForTesting();

// A standard allocator over the functions above, for the containers.
template <typename T>
class ValueAllocator {
 public:
  typedef T value_type;

  ValueAllocator() {}
  template <typename U>
  ValueAllocator(const ValueAllocator<U>&) {}

  T* allocate(size_t count) {
    return static_cast<T*>(AllocateValueMemory(count * sizeof(T)));
  }
  void deallocate(T* memory, size_t count) {
    FreeValueMemory(memory, count * sizeof(T));
  }

  template <typename U>
  bool operator==(const ValueAllocator<U>&) const {
    return true;
  }
  template <typename U>
  bool operator!=(const ValueAllocator<U>&) const {
    return false;
  }
};

}  // namespace internal

// The base of every value. A plain Value is the null value.
class Value {
 public:
  // Stored in every value; the numbers are part of the tree's contract.
  enum Type {
    TYPE_NULL = 0,
    TYPE_BOOLEAN = 1,
    TYPE_INTEGER = 2,
    TYPE_DOUBLE = 3,
    TYPE_STRING = 4,
    // No class carries this type; it exists so that writers can skip it.
    TYPE_BINARY = 5,
    TYPE_DICTIONARY = 6,
    TYPE_LIST = 7,
  };

  static std::unique_ptr<Value> CreateNullValue();

  // Values of every kind live in the value memory above.
  static void* operator new(size_t size);
  static void operator delete(void* memory, size_t size);

  virtual ~Value();

  Type GetType() const { return type_; }
  bool IsType(Type type) const { return type == type_; }

  // Each conversion answers whether the value is of the kind asked for and,
  // when |out_value| is not null, stores it there. A null |out_value| only
  // asks the question.
  virtual bool GetAsBoolean(bool* out_value) const;
  virtual bool GetAsInteger(int* out_value) const;
  // Also true for integers, which are converted.
  virtual bool GetAsDouble(double* out_value) const;
  virtual bool GetAsString(const StringValue** out_value) const;
  virtual bool GetAsString(string16* out_value) const;
  virtual bool GetAsString(std::string* out_value) const;
  // No value is binary; always false.
  virtual bool GetAsBinary(const Value** out_value) const;
  virtual bool GetAsList(ListValue** out_value);
  virtual bool GetAsList(const ListValue** out_value) const;
  virtual bool GetAsDictionary(DictionaryValue** out_value);
  virtual bool GetAsDictionary(const DictionaryValue** out_value) const;

  // Returns a new tree equal to this one; the caller owns it.
  virtual Value* DeepCopy() const;
  std::unique_ptr<Value> CreateDeepCopy() const;

  // Same type and same contents. An integer never equals a double.
  virtual bool Equals(const Value* other) const;
  // Either or both may be null; two nulls are equal.
  static bool Equals(const Value* a, const Value* b);

 protected:
  explicit Value(Type type);

 private:
  Type type_;

  DISALLOW_COPY_AND_ASSIGN(Value);
};

// Booleans, integers and doubles.
class FundamentalValue : public Value {
 public:
  explicit FundamentalValue(bool in_value);
  explicit FundamentalValue(int in_value);
  // A NaN or an infinity is stored as 0.0: JSON cannot represent them.
  explicit FundamentalValue(double in_value);
  ~FundamentalValue() override;

  bool GetAsBoolean(bool* out_value) const override;
  bool GetAsInteger(int* out_value) const override;
  bool GetAsDouble(double* out_value) const override;
  FundamentalValue* DeepCopy() const override;
  bool Equals(const Value* other) const override;

 private:
  union {
    bool boolean_value_;
    int integer_value_;
    double double_value_;
  };
};

// A UTF-8 string.
class StringValue : public Value {
 public:
  explicit StringValue(const std::string& in_value);
  explicit StringValue(std::string&& in_value);
  explicit StringValue(const char* in_value);
  // Converted to UTF-8.
  explicit StringValue(const string16& in_value);
  ~StringValue() override;

  const std::string& GetString() const { return value_; }
  std::string* GetStringPointer() { return &value_; }

  bool GetAsString(const StringValue** out_value) const override;
  bool GetAsString(string16* out_value) const override;
  bool GetAsString(std::string* out_value) const override;
  StringValue* DeepCopy() const override;
  bool Equals(const Value* other) const override;

 private:
  std::string value_;

  DISALLOW_COPY_AND_ASSIGN(StringValue);
};

// A map from UTF-8 keys to owned values, iterated in ascending byte order of
// the keys. Any byte sequence is a key, including "" and keys holding '.'.
//
// The methods that take a |path| treat '.' as a separator between nested
// dictionaries ("a.b" is the key "b" of the dictionary under "a"); the
// ...WithoutPathExpansion methods take the key as it is.
class DictionaryValue : public Value {
 private:
  // Orders keys by plain byte comparison and lets string pieces be looked up
  // without building a std::string.
  struct KeyLess {
    using is_transparent = void;
    bool operator()(StringPiece a, StringPiece b) const {
      return a.compare(b) < 0;
    }
  };

 public:
  typedef std::map<std::string,
                   std::unique_ptr<Value>,
                   KeyLess,
                   internal::ValueAllocator<
                       std::pair<const std::string, std::unique_ptr<Value>>>>
      Storage;

  DictionaryValue();
  ~DictionaryValue() override;

  bool GetAsDictionary(DictionaryValue** out_value) override;
  bool GetAsDictionary(const DictionaryValue** out_value) const override;

  bool HasKey(StringPiece key) const;
  size_t size() const { return dictionary_.size(); }
  bool empty() const { return dictionary_.empty(); }
  // Deletes every entry.
  void Clear();

  // Stores |in_value| under |path|, creating the dictionaries on the way and
  // replacing (deleting) whatever non-dictionary value stood in their place.
  // Text after the last '.' is the key; it may be empty.
  void Set(StringPiece path, std::unique_ptr<Value> in_value);
  // Takes ownership of |in_value|.
  void Set(StringPiece path, Value* in_value);
  void SetBoolean(StringPiece path, bool in_value);
  void SetInteger(StringPiece path, int in_value);
  void SetDouble(StringPiece path, double in_value);
  void SetString(StringPiece path, StringPiece in_value);
  void SetString(StringPiece path, const string16& in_value);

  // As above, without treating '.' specially. Setting an existing key deletes
  // the value it held.
  void SetWithoutPathExpansion(StringPiece key,
                               std::unique_ptr<Value> in_value);
  void SetWithoutPathExpansion(StringPiece key, Value* in_value);
  void SetBooleanWithoutPathExpansion(StringPiece key, bool in_value);
  void SetIntegerWithoutPathExpansion(StringPiece key, int in_value);
  void SetDoubleWithoutPathExpansion(StringPiece key, double in_value);
  void SetStringWithoutPathExpansion(StringPiece key, StringPiece in_value);
  void SetStringWithoutPathExpansion(StringPiece key, const string16& in_value);

  // Looks |path| up. Fails when a segment is missing or is not a dictionary.
  // The typed getters also fail when the value has another type, and then
  // leave |out_value| unchanged; |out_value| may be null.
  bool Get(StringPiece path, const Value** out_value) const;
  bool Get(StringPiece path, Value** out_value);
  bool GetBoolean(StringPiece path, bool* out_value) const;
  bool GetInteger(StringPiece path, int* out_value) const;
  // Also accepts integers.
  bool GetDouble(StringPiece path, double* out_value) const;
  bool GetString(StringPiece path, std::string* out_value) const;
  bool GetString(StringPiece path, string16* out_value) const;
  // Fails as well when the text is not pure ASCII.
  bool GetStringASCII(StringPiece path, std::string* out_value) const;
  bool GetDictionary(StringPiece path, const DictionaryValue** out_value) const;
  bool GetDictionary(StringPiece path, DictionaryValue** out_value);
  bool GetList(StringPiece path, const ListValue** out_value) const;
  bool GetList(StringPiece path, ListValue** out_value);

  bool GetWithoutPathExpansion(StringPiece key, const Value** out_value) const;
  bool GetWithoutPathExpansion(StringPiece key, Value** out_value);
  bool GetBooleanWithoutPathExpansion(StringPiece key, bool* out_value) const;
  bool GetIntegerWithoutPathExpansion(StringPiece key, int* out_value) const;
  bool GetDoubleWithoutPathExpansion(StringPiece key, double* out_value) const;
  bool GetStringWithoutPathExpansion(StringPiece key,
                                     std::string* out_value) const;
  bool GetStringWithoutPathExpansion(StringPiece key,
                                     string16* out_value) const;
  bool GetDictionaryWithoutPathExpansion(
      StringPiece key,
      const DictionaryValue** out_value) const;
  bool GetDictionaryWithoutPathExpansion(StringPiece key,
                                         DictionaryValue** out_value);
  bool GetListWithoutPathExpansion(StringPiece key,
                                   const ListValue** out_value) const;
  bool GetListWithoutPathExpansion(StringPiece key, ListValue** out_value);

  // Removal. With |out_value| the removed value passes to the caller
  // (replacing and deleting what |out_value| held); without it the value is
  // deleted. Each returns whether something was removed.
  //
  // Removes the last segment of |path| from the dictionary that the rest of
  // the path names.
  virtual bool Remove(StringPiece path, std::unique_ptr<Value>* out_value);
  virtual bool RemoveWithoutPathExpansion(StringPiece key,
                                          std::unique_ptr<Value>* out_value);
  // Like Remove, but also removes the dictionaries on the path that the
  // removal leaves empty.
  virtual bool RemovePath(StringPiece path, std::unique_ptr<Value>* out_value);
  // Exchanges the contents of the two dictionaries.
  virtual void Swap(DictionaryValue* other);

  // Copies every entry of |dictionary| into this one. Dictionaries present
  // on both sides are merged recursively; any other value is replaced.
  void MergeDictionary(const DictionaryValue* dictionary);

  DictionaryValue* DeepCopy() const override;
  std::unique_ptr<DictionaryValue> CreateDeepCopy() const;
  bool Equals(const Value* other) const override;

  // Walks the entries in ascending key order:
  //   for (DictionaryValue::Iterator it(dict); !it.IsAtEnd(); it.Advance())
  //     Use(it.key(), it.value());
  // The dictionary must not change while an iterator is in use.
  class Iterator {
   public:
    explicit Iterator(const DictionaryValue& target);
    Iterator(const Iterator& other);
    ~Iterator();

    bool IsAtEnd() const { return it_ == target_.dictionary_.end(); }
    void Advance() { ++it_; }

    const std::string& key() const { return it_->first; }
    const Value& value() const { return *it_->second; }

   private:
    const DictionaryValue& target_;
    Storage::const_iterator it_;
  };

 private:
  Storage dictionary_;

  DISALLOW_COPY_AND_ASSIGN(DictionaryValue);
};

// A vector of owned values.
class ListValue : public Value {
 public:
  typedef std::vector<std::unique_ptr<Value>,
                      internal::ValueAllocator<std::unique_ptr<Value>>>
      Storage;
  typedef Storage::iterator iterator;
  typedef Storage::const_iterator const_iterator;

  ListValue();
  ~ListValue() override;

  bool GetAsList(ListValue** out_value) override;
  bool GetAsList(const ListValue** out_value) const override;

  // Deletes every element.
  void Clear();
  size_t GetSize() const { return list_.size(); }
  bool empty() const { return list_.empty(); }

  // Stores |in_value| at |index|, deleting what was there. Past the end the
  // list is first padded with null values. False only for a null |in_value|.
  bool Set(size_t index, std::unique_ptr<Value> in_value);
  // Takes ownership of |in_value|.
  bool Set(size_t index, Value* in_value);

  // False when |index| is out of range or the element has another type; the
  // output is then unchanged. |out_value| may be null.
  bool Get(size_t index, const Value** out_value) const;
  bool Get(size_t index, Value** out_value);
  bool GetBoolean(size_t index, bool* out_value) const;
  bool GetInteger(size_t index, int* out_value) const;
  // Also accepts integers.
  bool GetDouble(size_t index, double* out_value) const;
  bool GetString(size_t index, std::string* out_value) const;
  bool GetString(size_t index, string16* out_value) const;
  bool GetDictionary(size_t index, const DictionaryValue** out_value) const;
  bool GetDictionary(size_t index, DictionaryValue** out_value);
  bool GetList(size_t index, const ListValue** out_value) const;
  bool GetList(size_t index, ListValue** out_value);

  // Removes the element at |index|; false when |index| is not below the
  // size. With |out_value| the element passes to the caller, otherwise it is
  // deleted.
  virtual bool Remove(size_t index, std::unique_ptr<Value>* out_value);
  // Exchanges the contents of the two lists.
  virtual void Swap(ListValue* other);

  void Append(std::unique_ptr<Value> in_value);
  // Takes ownership of |in_value|.
  void Append(Value* in_value);
  void AppendBoolean(bool in_value);
  void AppendInteger(int in_value);
  // A NaN or an infinity is stored as 0.0.
  void AppendDouble(double in_value);
  void AppendString(StringPiece in_value);
  void AppendString(const string16& in_value);

  // The first element that Equals |value|, or end().
  const_iterator Find(const Value& value) const;

  iterator begin() { return list_.begin(); }
  iterator end() { return list_.end(); }
  const_iterator begin() const { return list_.begin(); }
  const_iterator end() const { return list_.end(); }

  ListValue* DeepCopy() const override;
  std::unique_ptr<ListValue> CreateDeepCopy() const;
  bool Equals(const Value* other) const override;

 private:
  Storage list_;

  DISALLOW_COPY_AND_ASSIGN(ListValue);
};

}  // namespace base

#endif  // BASE_VALUES_H_
