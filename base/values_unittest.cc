/*
 * Exercises the value classes of base/values.h and the allocator functions beneath them. The tests
 * build trees from scalars, lists and dictionaries, then read them back through typed getters that
 * return a bool and fill an out-parameter. Setters and getters split a dotted path into nested
 * dictionaries, while the WithoutPathExpansion forms treat the same text as one key. Containers
 * take over the raw pointers handed to them, so nothing here deletes those. The last tests cover
 * memory blocks, the bound on retained memory, and trees that are built on one thread and
 * destroyed on another.
 */
#include "base/values.h"

#include <stdint.h>
#include <string.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/strings/string16.h"
#include "gtest/gtest.h"

namespace base {

namespace {

// Collects the keys in iteration order, so a comparison with a vector checks the order as well as
// the set of keys.
std::vector<std::string> Keys(const DictionaryValue& dict) {
  std::vector<std::string> keys;
  for (DictionaryValue::Iterator it(dict); !it.IsAtEnd(); it.Advance())
    keys.push_back(it.key());
  return keys;
}

}  // namespace

TEST(ValuesTest, TypesAndConversions) {
  std::unique_ptr<Value> null_value = Value::CreateNullValue();
  FundamentalValue boolean(true);
  FundamentalValue integer(7);
  FundamentalValue real(7.0);
  StringValue string("seven");

  // Each row gives a value, its type and the getters that must accept it. The only row with two
  // accepted getters is the integer, which can also be read as a double.
  struct {
    const Value* value;
    Value::Type type;
    bool as_boolean;
    bool as_integer;
    bool as_double;
    bool as_string;
  } cases[] = {
      {null_value.get(), Value::TYPE_NULL, false, false, false, false},
      {&boolean, Value::TYPE_BOOLEAN, true, false, false, false},
      {&integer, Value::TYPE_INTEGER, false, true, true, false},
      {&real, Value::TYPE_DOUBLE, false, false, true, false},
      {&string, Value::TYPE_STRING, false, false, false, true},
  };
  for (const auto& c : cases) {
    // Adds the type to any failure message, since the assertions below are shared by all rows.
    SCOPED_TRACE(c.type);
    EXPECT_EQ(c.type, c.value->GetType());
    EXPECT_TRUE(c.value->IsType(c.type));
    // A null out-pointer only asks the question.
    EXPECT_EQ(c.as_boolean, c.value->GetAsBoolean(nullptr));
    EXPECT_EQ(c.as_integer, c.value->GetAsInteger(nullptr));
    EXPECT_EQ(c.as_double, c.value->GetAsDouble(nullptr));
    // The cast picks one of the GetAsString overloads; a bare nullptr would be ambiguous.
    EXPECT_EQ(c.as_string,
              c.value->GetAsString(static_cast<std::string*>(nullptr)));
    EXPECT_FALSE(c.value->GetAsBinary(nullptr));
    EXPECT_FALSE(c.value->GetAsList(static_cast<const ListValue**>(nullptr)));
    EXPECT_FALSE(c.value->GetAsDictionary(
        static_cast<const DictionaryValue**>(nullptr)));
  }

  double d = 0.0;
  EXPECT_TRUE(integer.GetAsDouble(&d));
  EXPECT_EQ(7.0, d);
  // The 42 is a marker: a refused conversion must leave the output as it was. Even 7.0, which has
  // an exact integer form, is not read as an integer.
  int i = 42;
  EXPECT_FALSE(real.GetAsInteger(&i));
  EXPECT_EQ(42, i);
  bool b = false;
  EXPECT_TRUE(boolean.GetAsBoolean(&b));
  EXPECT_TRUE(b);
}

TEST(ValuesTest, NonFiniteDoublesAreStoredAsZero) {
  const double kNonFinite[] = {std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()};
  for (double value : kNonFinite) {
    // Starting from 1.0 shows that the 0.0 was written by the getter and was not there before.
    double out = 1.0;
    EXPECT_TRUE(FundamentalValue(value).GetAsDouble(&out));
    EXPECT_EQ(0.0, out);

    ListValue list;
    list.AppendDouble(value);
    out = 1.0;
    EXPECT_TRUE(list.GetDouble(0, &out));
    EXPECT_EQ(0.0, out);

    DictionaryValue dict;
    // Without path expansion "a.b" is a single key, so the value sits directly in this dictionary
    // and must be read back the same way.
    dict.SetDoubleWithoutPathExpansion("a.b", value);
    out = 1.0;
    EXPECT_TRUE(dict.GetDoubleWithoutPathExpansion("a.b", &out));
    EXPECT_EQ(0.0, out);
  }
}

TEST(ValuesTest, StringValue) {
  // U+00E9 and U+1F600 in UTF-16.
  const string16 wide = L"caf\x00e9 \xd83d\xde00";
  // Wide text is converted to UTF-8. U+00E9 becomes the two bytes c3 a9, and the surrogate pair
  // d83d de00 becomes the four bytes f0 9f 98 80.
  StringValue from_wide(wide);
  EXPECT_EQ("caf\xc3\xa9 \xf0\x9f\x98\x80", from_wide.GetString());

  string16 round_trip;
  EXPECT_TRUE(from_wide.GetAsString(&round_trip));
  EXPECT_EQ(wide, round_trip);

  // This overload hands out a pointer to the value itself, not a copy, so the pointer is good only
  // as long as from_wide lives.
  const StringValue* self = nullptr;
  EXPECT_TRUE(from_wide.GetAsString(&self));
  EXPECT_EQ(&from_wide, self);

  std::string narrow;
  EXPECT_TRUE(StringValue("x").GetAsString(&narrow));
  EXPECT_EQ("x", narrow);

  // Embedded NULs are part of the text.
  EXPECT_FALSE(StringValue(std::string("a\0b", 3))
                   .Equals(std::unique_ptr<Value>(new StringValue("a")).get()));
}

TEST(ValuesTest, SetCreatesAndReplacesDictionariesOnThePath) {
  DictionaryValue dict;
  // One call creates "a" and, inside it, "b", then stores 1 under "c". The steps below walk down a
  // level at a time to prove that both are real dictionaries.
  dict.SetInteger("a.b.c", 1);
  const DictionaryValue* a = nullptr;
  const DictionaryValue* b = nullptr;
  ASSERT_TRUE(dict.GetDictionary("a", &a));
  ASSERT_TRUE(a->GetDictionary("b", &b));
  int value = 0;
  EXPECT_TRUE(b->GetInteger("c", &value));
  EXPECT_EQ(1, value);

  // A non-dictionary on the path is replaced by a new dictionary.
  dict.SetInteger("x", 5);
  dict.SetString("x.y", "text");
  std::string text;
  EXPECT_TRUE(dict.GetString("x.y", &text));
  EXPECT_EQ("text", text);

  // "a..b" goes through "a" and the empty key; "a." stores under "" in "a".
  DictionaryValue paths;
  paths.SetInteger("p..q", 2);
  paths.SetInteger("p.", 3);
  const DictionaryValue* p = nullptr;
  // "p" itself survives the second call; only what it holds under the empty key changes from a
  // dictionary to the integer 3.
  ASSERT_TRUE(paths.GetDictionaryWithoutPathExpansion("p", &p));
  EXPECT_EQ((std::vector<std::string>{""}), Keys(*p));
  EXPECT_TRUE(p->GetIntegerWithoutPathExpansion("", &value));
  EXPECT_EQ(3, value);
  // Setting "p." replaced the dictionary under "" that held "q".
  EXPECT_FALSE(paths.Get("p..q", static_cast<const Value**>(nullptr)));
}

TEST(ValuesTest, GetFollowsOnlyDictionaries) {
  DictionaryValue dict;
  dict.Set("list", new ListValue);
  // An empty path is not an error: it names the entry whose key is the empty string.
  dict.SetInteger("", 9);
  dict.SetIntegerWithoutPathExpansion("dotted.key", 4);

  // A path step enters dictionaries only, so "0" is not taken as an index into the list.
  EXPECT_FALSE(dict.Get("list.0", static_cast<const Value**>(nullptr)));
  EXPECT_FALSE(dict.Get("missing.x", static_cast<const Value**>(nullptr)));

  int value = 0;
  EXPECT_TRUE(dict.GetInteger("", &value));
  EXPECT_EQ(9, value);
  // With expansion the lookup wants a dictionary called "dotted", and there is none. The entry can
  // be reached only by its whole key.
  EXPECT_FALSE(dict.GetInteger("dotted.key", &value));
  EXPECT_TRUE(dict.GetIntegerWithoutPathExpansion("dotted.key", &value));
  EXPECT_EQ(4, value);

  const ListValue* list = nullptr;
  EXPECT_TRUE(dict.GetList("list", &list));
  EXPECT_FALSE(dict.GetList("", &list));
}

TEST(ValuesTest, TypedGettersLeaveOutputOnMismatch) {
  DictionaryValue dict;
  dict.SetInteger("int", 1);
  dict.SetString("ascii", "plain");
  dict.SetString("utf8", "caf\xc3\xa9");

  // The marker text has to survive three kinds of failure: a wrong type, a missing key and a
  // string that is not pure ASCII.
  std::string text = "unchanged";
  EXPECT_FALSE(dict.GetString("int", &text));
  EXPECT_FALSE(dict.GetString("missing", &text));
  EXPECT_FALSE(dict.GetStringASCII("utf8", &text));
  EXPECT_EQ("unchanged", text);
  EXPECT_TRUE(dict.GetStringASCII("ascii", &text));
  EXPECT_EQ("plain", text);

  string16 wide = L"unchanged";
  EXPECT_FALSE(dict.GetString("int", &wide));
  EXPECT_EQ(L"unchanged", wide);
  EXPECT_TRUE(dict.GetString("utf8", &wide));
  EXPECT_EQ(L"caf\x00e9", wide);

  // The integer 1 is not taken as a boolean, yet below it is widened to the double 1.0.
  bool flag = true;
  EXPECT_FALSE(dict.GetBoolean("int", &flag));
  EXPECT_TRUE(flag);
  double real = 0.0;
  EXPECT_TRUE(dict.GetDouble("int", &real));
  EXPECT_EQ(1.0, real);
}

TEST(ValuesTest, KeysAreOrderedByBytes) {
  DictionaryValue dict;
  const char* const kKeys[] = {"b", "\xc3\xa9", "a.b", "", "B", "a", "ab"};
  for (const char* key : kKeys)
    dict.SetBooleanWithoutPathExpansion(key, true);
  // A repeated key replaces the value.
  dict.SetIntegerWithoutPathExpansion("a", 2);

  // Bytes compare as unsigned: 'B' (0x42) precedes 'a' (0x61), '.' (0x2e) puts "a.b" before "ab",
  // and 0xc3 comes last. A signed comparison would move the accented key ahead of "B".
  EXPECT_EQ(
      (std::vector<std::string>{"", "B", "a", "a.b", "ab", "b", "\xc3\xa9"}),
      Keys(dict));
  // Eight writes give seven entries, as the second write to "a" adds no key.
  EXPECT_EQ(7u, dict.size());
  int value = 0;
  EXPECT_TRUE(dict.GetIntegerWithoutPathExpansion("a", &value));
  EXPECT_EQ(2, value);
}

TEST(ValuesTest, RemoveAndRemovePath) {
  DictionaryValue dict;
  dict.SetInteger("a.b", 1);
  // Remove deletes just the entry and leaves its parent in place, even when the parent is now
  // empty. RemovePath, used below, also deletes the dictionaries it has emptied.
  EXPECT_TRUE(dict.Remove("a.b", nullptr));
  const DictionaryValue* a = nullptr;
  ASSERT_TRUE(dict.GetDictionary("a", &a));
  EXPECT_TRUE(a->empty());

  dict.SetInteger("a.b", 1);
  dict.SetInteger("x.y.z", 2);
  dict.SetInteger("x.w", 3);
  EXPECT_TRUE(dict.RemovePath("a.b", nullptr));
  EXPECT_FALSE(dict.HasKey("a"));
  // "x" keeps "w", so only "y" goes.
  EXPECT_TRUE(dict.RemovePath("x.y.z", nullptr));
  EXPECT_FALSE(dict.Get("x.y", static_cast<const Value**>(nullptr)));
  EXPECT_TRUE(dict.Get("x.w", static_cast<const Value**>(nullptr)));

  EXPECT_FALSE(dict.Remove("missing", nullptr));
  // "x.w" holds the integer 3, so the path cannot continue through it to "v".
  EXPECT_FALSE(dict.Remove("x.w.v", nullptr));
  EXPECT_FALSE(dict.RemovePath("x.missing", nullptr));
  EXPECT_FALSE(dict.RemovePath("missing.w", nullptr));

  // The removed value passes to the caller, replacing what it held.
  std::unique_ptr<Value> out(new StringValue("old"));
  EXPECT_TRUE(dict.RemovePath("x.w", &out));
  int value = 0;
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->GetAsInteger(&value));
  EXPECT_EQ(3, value);
  // Taking "w" left "x" empty, so "x" went too, and "a" had already gone.
  EXPECT_TRUE(dict.empty());
}

TEST(ValuesTest, ListSetGetRemove) {
  ListValue list;
  // A null pointer is refused, which is different from storing a value of TYPE_NULL.
  EXPECT_FALSE(list.Set(0, std::unique_ptr<Value>()));
  // Setting past the end grows the list and fills the gap with null values: index 5 on an empty
  // list gives size 6, with nulls at 0 to 4.
  EXPECT_TRUE(list.Set(5, new FundamentalValue(5)));
  ASSERT_EQ(6u, list.GetSize());
  for (size_t i = 0; i < 5; ++i) {
    const Value* value = nullptr;
    ASSERT_TRUE(list.Get(i, &value));
    EXPECT_TRUE(value->IsType(Value::TYPE_NULL));
  }
  EXPECT_TRUE(list.Set(1, new StringValue("one")));
  std::string text;
  EXPECT_TRUE(list.GetString(1, &text));
  EXPECT_EQ("one", text);
  // Valid indexes run from 0 to 5, so 6 is the first one out of range.
  EXPECT_FALSE(list.Get(6, static_cast<const Value**>(nullptr)));

  EXPECT_FALSE(list.Remove(6, nullptr));
  std::unique_ptr<Value> out;
  // Removal closes the gap, so later elements move down by one: the integer 5 goes from index 5 to
  // index 4.
  EXPECT_TRUE(list.Remove(1, &out));
  EXPECT_TRUE(out->GetAsString(&text));
  EXPECT_EQ(5u, list.GetSize());
  int value = 0;
  EXPECT_TRUE(list.GetInteger(4, &value));
  EXPECT_EQ(5, value);

  list.AppendBoolean(true);
  list.AppendString(L"wide");
  // The two appends landed at indexes 5 and 6. Text appended as wide is readable as a narrow
  // string.
  EXPECT_TRUE(list.GetString(6, &text));
  EXPECT_EQ("wide", text);
  // Find matches by content, not by address, since the argument is a temporary that was never in
  // the list.
  EXPECT_NE(list.end(), list.Find(FundamentalValue(true)));
  EXPECT_EQ(list.end(), list.Find(FundamentalValue(false)));
  list.Clear();
  EXPECT_TRUE(list.empty());
}

TEST(ValuesTest, Equals) {
  FundamentalValue two(2);
  FundamentalValue two_real(2.0);
  // The type is part of equality: integer 2 and double 2.0 differ, although GetAsDouble would give
  // the same number for both.
  EXPECT_FALSE(two.Equals(&two_real));
  EXPECT_TRUE(
      two.Equals(std::unique_ptr<Value>(new FundamentalValue(2)).get()));
  EXPECT_TRUE(Value::CreateNullValue()->Equals(Value::CreateNullValue().get()));
  // The static form accepts null on either side; two nulls are equal, and a null never equals a
  // value.
  EXPECT_TRUE(Value::Equals(nullptr, nullptr));
  EXPECT_FALSE(Value::Equals(&two, nullptr));

  ListValue list_a;
  list_a.AppendInteger(1);
  list_a.AppendString("x");
  ListValue list_b;
  list_b.AppendInteger(1);
  // One list is a prefix of the other. Checking both directions catches a comparison that stops at
  // the end of the shorter list.
  EXPECT_FALSE(list_a.Equals(&list_b));
  EXPECT_FALSE(list_b.Equals(&list_a));
  list_b.AppendString("x");
  EXPECT_TRUE(list_a.Equals(&list_b));

  DictionaryValue dict_a;
  dict_a.SetInteger("k", 1);
  DictionaryValue dict_b;
  dict_b.SetDouble("k", 1.0);
  EXPECT_FALSE(dict_a.Equals(&dict_b));
  // Replaces the double under "k" with an integer, after which the types match too.
  dict_b.SetInteger("k", 1);
  EXPECT_TRUE(dict_a.Equals(&dict_b));
  dict_b.SetInteger("l", 1);
  EXPECT_FALSE(dict_a.Equals(&dict_b));
  EXPECT_FALSE(dict_a.Equals(&list_a));
}

TEST(ValuesTest, DeepCopy) {
  DictionaryValue original;
  original.SetBoolean("bool", true);
  original.SetInteger("int", 3);
  original.SetDouble("double", 3.5);
  original.SetString("string", "text");
  // A key with a dot must come through the copy as one key, not be split into "dotted" and "key".
  original.SetWithoutPathExpansion("dotted.key", new StringValue("kept"));
  original.Set("null", Value::CreateNullValue());
  // The pointer is kept after the dictionary takes the list over, so that its address can be
  // compared with that of the copied list. It stays valid while original holds the list.
  ListValue* list = new ListValue;
  list->AppendInteger(1);
  list->Append(new DictionaryValue);
  original.Set("nested.list", list);

  std::unique_ptr<DictionaryValue> copy = original.CreateDeepCopy();
  EXPECT_TRUE(original.Equals(copy.get()));
  EXPECT_TRUE(copy->HasKey("dotted.key"));

  // The copy shares nothing with the original.
  ListValue* copied_list = nullptr;
  ASSERT_TRUE(copy->GetList("nested.list", &copied_list));
  EXPECT_NE(list, copied_list);
  // Changes the copy two levels down; a list shared by both trees would leave them equal.
  copied_list->AppendInteger(2);
  EXPECT_FALSE(original.Equals(copy.get()));

  std::unique_ptr<Value> null_copy = Value::CreateNullValue()->CreateDeepCopy();
  EXPECT_TRUE(null_copy->IsType(Value::TYPE_NULL));
}

TEST(ValuesTest, SwapAndMerge) {
  DictionaryValue a;
  a.SetInteger("a", 1);
  DictionaryValue b;
  b.SetInteger("b", 2);
  // Swap exchanges the contents of the two objects, so each then holds the other's keys.
  a.Swap(&b);
  EXPECT_TRUE(a.HasKey("b"));
  EXPECT_TRUE(b.HasKey("a"));

  ListValue l1;
  l1.AppendInteger(1);
  ListValue l2;
  l1.Swap(&l2);
  EXPECT_TRUE(l1.empty());
  EXPECT_EQ(1u, l2.GetSize());

  DictionaryValue base;
  base.SetInteger("keep", 1);
  base.SetInteger("sub.old", 1);
  base.SetInteger("replaced", 1);
  DictionaryValue overlay;
  overlay.SetInteger("sub.new", 2);
  overlay.SetString("replaced", "text");
  // Where both sides hold a dictionary, as under "sub", the merge goes inside and keeps "old"
  // beside "new". Otherwise the overlay's value wins, even with another type, and keys missing
  // from the overlay stay.
  base.MergeDictionary(&overlay);
  int value = 0;
  EXPECT_TRUE(base.GetInteger("keep", &value));
  EXPECT_TRUE(base.GetInteger("sub.old", &value));
  EXPECT_TRUE(base.GetInteger("sub.new", &value));
  EXPECT_EQ(2, value);
  std::string text;
  EXPECT_TRUE(base.GetString("replaced", &text));
  EXPECT_EQ("text", text);
}

TEST(ValuesTest, ValueMemoryOfEverySize) {
  // Size 0 is included: it too must give a non-null block with an address of its own.
  const size_t kSizes[] = {0, 1, 15, 16, 17, 100, 255, 256, 257, 100000};
  std::vector<std::pair<void*, size_t>> blocks;
  // Nothing is freed between rounds, so three blocks of each size are live together.
  for (int round = 0; round < 3; ++round) {
    for (size_t size : kSizes) {
      void* memory = internal::AllocateValueMemory(size);
      ASSERT_TRUE(memory);
      // Every block is usable in full and suitably aligned.
      EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(memory) % alignof(double));
      memset(memory, 0xA5, size);
      blocks.push_back(std::make_pair(memory, size));
    }
  }
  for (const auto& block : blocks) {
    // The blocks are all still allocated, so no two may share an address. Comparing the entries'
    // own addresses skips the pairing of a block with itself.
    for (const auto& other : blocks) {
      if (&block != &other) {
        EXPECT_NE(block.first, other.first);
      }
    }
  }
  // Freeing takes the size that was requested, which is why it is stored beside each pointer.
  for (const auto& block : blocks)
    internal::FreeValueMemory(block.first, block.second);
  // Freeing null is allowed and does nothing, whatever size is given.
  internal::FreeValueMemory(nullptr, 16);
}

// Memory whose blocks are all free is kept for later values only up to the
// bound; the rest goes back to the system.
TEST(ValuesTest, FreedValueMemoryKeptUpToTheBound) {
  const size_t kBlockSize = 48;
  std::vector<void*> blocks;
  // Requests twice the bound in total, so that keeping everything after the frees would break the
  // limit.
  for (size_t total = 0; total < 2 * internal::kMaxRetainedValueMemory;
       total += kBlockSize) {
    blocks.push_back(internal::AllocateValueMemory(kBlockSize));
  }
  for (void* block : blocks)
    internal::FreeValueMemory(block, kBlockSize);
  // The upper check enforces the bound; the lower one makes sure that freed memory is kept at all
  // and not handed straight back.
  const size_t retained = internal::RetainedValueMemoryForTesting();
  EXPECT_LE(retained, internal::kMaxRetainedValueMemory);
  EXPECT_GE(retained, internal::kMaxRetainedValueMemory / 2);

  // Kept memory is used again before the system is asked, and kept again.
  blocks.clear();
  // Asks for about half of what is kept, so the kept memory can cover it.
  for (size_t total = 0; total < retained / 2; total += kBlockSize)
    blocks.push_back(internal::AllocateValueMemory(kBlockSize));
  EXPECT_LT(internal::RetainedValueMemoryForTesting(), retained);
  for (void* block : blocks)
    internal::FreeValueMemory(block, kBlockSize);
  EXPECT_EQ(retained, internal::RetainedValueMemoryForTesting());
}

// Values are built on one thread and destroyed on another all the time
// (preference files are read on a worker pool).
TEST(ValuesTest, ConcurrentBuildAndDestroy) {
  const int kThreads = 4;
  const int kTrees = 200;
  // There is one slot per thread, created before any thread starts. Each thread touches only its
  // own slot in a phase, so the vector needs no lock.
  std::vector<std::vector<std::unique_ptr<DictionaryValue>>> built(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t while the thread
    // runs; built is shared by reference.
    threads.emplace_back([t, &built]() {
      for (int i = 0; i < kTrees; ++i) {
        std::unique_ptr<DictionaryValue> tree(new DictionaryValue);
        for (int k = 0; k < 20; ++k) {
          // Adding t marks who built the tree: "numbers.n3" is 3 from thread 0 and 5 from thread
          // 2.
          tree->SetInteger("numbers.n" + std::to_string(k), k + t);
          ListValue* list = new ListValue;
          // List k holds strings of length 0 to k - 1, so a tree mixes many allocation sizes, and
          // list 0 is empty.
          for (int e = 0; e < k; ++e)
            list->AppendString(std::string(e, 'x'));
          tree->Set("lists.l" + std::to_string(k), list);
        }
        built[t].push_back(std::move(tree));
      }
    });
  }
  // The joins must finish before the next phase, which reads slots that other threads have been
  // writing.
  for (std::thread& thread : threads)
    thread.join();

  // Each thread destroys what another one built, while building more.
  threads.clear();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &built]() {
      std::vector<std::unique_ptr<DictionaryValue>> mine;
      // Thread t takes the slot of thread t + 1, and the last one wraps round to slot 0. Each slot
      // thus has exactly one taker, and none gets its own trees.
      mine.swap(built[(t + 1) % kThreads]);
      for (auto& tree : mine) {
        // Copying first and then destroying the source mixes allocations with frees of another
        // thread's memory. The check reads the copy once the source is gone, so it also shows that
        // the copy stands alone.
        std::unique_ptr<DictionaryValue> copy = tree->CreateDeepCopy();
        tree.reset();
        int value = -1;
        if (!copy->GetInteger("numbers.n3", &value) ||
            value != 3 + (t + 1) % kThreads) {
          ADD_FAILURE() << "tree damaged";
        }
      }
    });
  }
  // The threads use built by reference, so they must end before it goes out of scope. Destroying a
  // std::thread that is still joinable would also terminate the program.
  for (std::thread& thread : threads)
    thread.join();
}

}  // namespace base
