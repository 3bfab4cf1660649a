#include "base/json/json_parser.h"

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <cmath>
#include <utility>

#include "base/strings/icu_utf.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversion_utils.h"
#include "base/strings/utf_string_conversions.h"
#include "base/values.h"

namespace base {
namespace internal {

// The parser's copy of the input, shared by reference count between the
// parser, the root and every string value that points into it. The last
// owner to let go deletes it, so a string never outlives its bytes.
class JSONInputBuffer {
 public:
  explicit JSONInputBuffer(StringPiece input)
      : ref_count_(1), text_(input.data(), input.size()) {}

  const std::string& text() const { return text_; }

  void AddRef() { ref_count_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1)
      delete this;
  }

 private:
  ~JSONInputBuffer() {}

  std::atomic<int> ref_count_;
  const std::string text_;

  DISALLOW_COPY_AND_ASSIGN(JSONInputBuffer);
};

// A string value that points into the parser's copy of the input instead of
// holding its own bytes. It keeps the copy alive.
class JSONStringValue : public Value {
 public:
  JSONStringValue(JSONInputBuffer* input, StringPiece piece)
      : Value(TYPE_STRING), input_(input), string_piece_(piece) {
    input_->AddRef();
  }
  ~JSONStringValue() override { input_->Release(); }

  bool GetAsString(std::string* out_value) const override {
    if (out_value)
      string_piece_.CopyToString(out_value);
    return true;
  }
  bool GetAsString(string16* out_value) const override {
    if (out_value)
      *out_value = UTF8ToUTF16(string_piece_);
    return true;
  }
  Value* DeepCopy() const override {
    return new StringValue(string_piece_.as_string());
  }
  bool Equals(const Value* other) const override {
    std::string other_string;
    return other && other->IsType(TYPE_STRING) &&
           other->GetAsString(&other_string) &&
           StringPiece(other_string) == string_piece_;
  }

 private:
  JSONInputBuffer* const input_;
  const StringPiece string_piece_;

  DISALLOW_COPY_AND_ASSIGN(JSONStringValue);
};

// The root dictionary of a parse. It holds a reference to the input copy and
// hands out deep copies of what is taken from it, so that removed values and
// swapped-out contents stand on their own.
class DictionaryHiddenRootValue : public DictionaryValue {
 public:
  // Takes over the contents of |root|.
  DictionaryHiddenRootValue(JSONInputBuffer* input, DictionaryValue* root)
      : input_(input) {
    input_->AddRef();
    DictionaryValue::Swap(root);
  }

  ~DictionaryHiddenRootValue() override {
    Clear();
    ReleaseInput();
  }

  void Swap(DictionaryValue* other) override {
    // |other| receives a copy that does not point into the input.
    std::unique_ptr<DictionaryValue> copy(DictionaryValue::DeepCopy());
    copy->Swap(other);
    // Take over what came from |other|; the input is no longer needed here.
    Clear();
    ReleaseInput();
    DictionaryValue::Swap(copy.get());
  }

  bool RemoveWithoutPathExpansion(StringPiece key,
                                  std::unique_ptr<Value>* out_value) override {
    if (!out_value)
      return DictionaryValue::RemoveWithoutPathExpansion(key, nullptr);
    std::unique_ptr<Value> removed;
    if (!DictionaryValue::RemoveWithoutPathExpansion(key, &removed))
      return false;
    *out_value = removed->CreateDeepCopy();
    return true;
  }

 private:
  void ReleaseInput() {
    if (input_) {
      input_->Release();
      input_ = nullptr;
    }
  }

  JSONInputBuffer* input_;

  DISALLOW_COPY_AND_ASSIGN(DictionaryHiddenRootValue);
};

// The list counterpart of DictionaryHiddenRootValue.
class ListHiddenRootValue : public ListValue {
 public:
  // Takes over the contents of |root|.
  ListHiddenRootValue(JSONInputBuffer* input, ListValue* root) : input_(input) {
    input_->AddRef();
    ListValue::Swap(root);
  }

  ~ListHiddenRootValue() override {
    Clear();
    ReleaseInput();
  }

  void Swap(ListValue* other) override {
    std::unique_ptr<ListValue> copy(ListValue::DeepCopy());
    copy->Swap(other);
    Clear();
    ReleaseInput();
    ListValue::Swap(copy.get());
  }

  bool Remove(size_t index, std::unique_ptr<Value>* out_value) override {
    if (!out_value)
      return ListValue::Remove(index, nullptr);
    std::unique_ptr<Value> removed;
    if (!ListValue::Remove(index, &removed))
      return false;
    *out_value = removed->CreateDeepCopy();
    return true;
  }

 private:
  void ReleaseInput() {
    if (input_) {
      input_->Release();
      input_ = nullptr;
    }
  }

  JSONInputBuffer* input_;

  DISALLOW_COPY_AND_ASSIGN(ListHiddenRootValue);
};

namespace {

// At most this many containers minus one may be open at once.
const int kStackMaxDepth = 100;

// Counts one level of nesting for the lifetime of the marker.
class StackMarker {
 public:
  explicit StackMarker(int* depth) : depth_(depth) { ++(*depth_); }
  ~StackMarker() { --(*depth_); }

  bool IsTooDeep() const { return *depth_ >= kStackMaxDepth; }

 private:
  int* const depth_;

  DISALLOW_COPY_AND_ASSIGN(StackMarker);
};

// Bytes that end the plain run of a string: the closing quote, the escape
// character and every byte that starts a multi-byte UTF-8 sequence (or is
// not valid UTF-8 at all). Everything else is copied as it is; control
// characters are accepted unescaped.
struct StringSpecialTable {
  bool special[256];
  constexpr StringSpecialTable() : special() {
    for (int i = 0; i < 256; ++i)
      special[i] = i == '"' || i == '\\' || i >= 0x80;
  }
};
constexpr StringSpecialTable kStringSpecial;

// Whether any of the eight bytes at |p| is special in the table above.
bool HasStringSpecialByte(const char* p) {
  const uint64_t kOnes = 0x0101010101010101ULL;
  const uint64_t kHighBits = 0x8080808080808080ULL;
  uint64_t bytes;
  memcpy(&bytes, p, sizeof(bytes));
  // A byte of x is zero exactly when (x - 1) & ~x has its high bit set,
  // which is exact as far as the question "is any byte zero" goes.
  const uint64_t quotes = bytes ^ (kOnes * '"');
  const uint64_t backslashes = bytes ^ (kOnes * '\\');
  return (((quotes - kOnes) & ~quotes) |
          ((backslashes - kOnes) & ~backslashes) | bytes) &
         kHighBits;
}

// Appends the UTF-8 form of the valid code point |code_point|.
void AppendUTF8(uint32_t code_point, std::string* dest) {
  char buffer[CBU8_MAX_LENGTH];
  int32_t length = 0;
  CBU8_APPEND_UNSAFE(buffer, length, code_point);
  dest->append(buffer, length);
}

// Reads four hexadecimal digits at |p| (which has at least four bytes).
bool ReadHex4(const char* p, uint32_t* out) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (!IsHexDigit(p[i]))
      return false;
    value = (value << 4) | HexDigitToInt(p[i]);
  }
  *out = value;
  return true;
}

// The powers of ten that a double holds exactly.
const double kExactPowersOfTen[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Converts JSON number text when the hardware can round it correctly by
// itself: up to 19 significant digits without exponent (one conversion of
// an exact 64-bit integer), or up to 15 digits with a decimal exponent of at
// most 22 (one exact multiplication or division). Returns false for anything
// else, which needs the full conversion.
bool FastStringToDouble(const char* p, const char* end, double* out) {
  bool negative = false;
  if (p < end && *p == '-') {
    negative = true;
    ++p;
  }
  uint64_t mantissa = 0;
  int digits = 0;
  int exponent = 0;
  for (; p < end && IsAsciiDigit(*p); ++p) {
    if (mantissa || *p != '0') {
      if (++digits > 19)
        return false;
      mantissa = mantissa * 10 + (*p - '0');
    }
  }
  if (p < end && *p == '.') {
    for (++p; p < end && IsAsciiDigit(*p); ++p) {
      if (mantissa || *p != '0') {
        if (++digits > 19)
          return false;
        mantissa = mantissa * 10 + (*p - '0');
      }
      --exponent;
    }
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative_exponent = false;
    if (p < end && (*p == '-' || *p == '+'))
      negative_exponent = *p++ == '-';
    int explicit_exponent = 0;
    for (; p < end && IsAsciiDigit(*p); ++p) {
      if (explicit_exponent > 10000)
        return false;
      explicit_exponent = explicit_exponent * 10 + (*p - '0');
    }
    exponent += negative_exponent ? -explicit_exponent : explicit_exponent;
  }

  double value = 0.0;
  if (exponent == 0) {
    value = static_cast<double>(mantissa);
  } else if (digits <= 15 && exponent >= -22 && exponent <= 22) {
    value = static_cast<double>(mantissa);
    if (exponent < 0)
      value /= kExactPowersOfTen[-exponent];
    else
      value *= kExactPowersOfTen[exponent];
  } else {
    return false;
  }
  *out = negative ? -value : value;
  return true;
}

}  // namespace

JSONParser::StringBuilder::StringBuilder() : owned(false) {}

JSONParser::StringBuilder::~StringBuilder() {}

JSONParser::JSONParser(int options)
    : options_(options),
      input_(nullptr),
      start_pos_(nullptr),
      pos_(nullptr),
      end_pos_(nullptr),
      stack_depth_(0),
      line_number_(0),
      index_last_line_(0),
      error_code_(JSONReader::JSON_NO_ERROR),
      error_line_(0),
      error_column_(0) {}

JSONParser::~JSONParser() {
  if (input_)
    input_->Release();
}

std::unique_ptr<Value> JSONParser::Parse(StringPiece input) {
  if (input_) {
    input_->Release();
    input_ = nullptr;
  }
  if (!(options_ & JSON_DETACHABLE_CHILDREN)) {
    input_ = new JSONInputBuffer(input);
    start_pos_ = input_->text().data();
  } else {
    start_pos_ = input.data();
  }
  pos_ = start_pos_;
  end_pos_ = start_pos_ + input.size();
  stack_depth_ = 0;
  line_number_ = 1;
  index_last_line_ = 0;
  error_code_ = JSONReader::JSON_NO_ERROR;
  error_line_ = 0;
  error_column_ = 0;

  // A UTF-8 byte-order mark is skipped.
  if (CanConsume(3) && static_cast<uint8_t>(pos_[0]) == 0xEF &&
      static_cast<uint8_t>(pos_[1]) == 0xBB &&
      static_cast<uint8_t>(pos_[2]) == 0xBF) {
    pos_ += 3;
  }

  std::unique_ptr<Value> root = ParseNextToken();
  if (!root)
    return nullptr;

  // Only whitespace and comments may follow the root's last byte.
  ++pos_;
  EatWhitespaceAndComments();
  if (pos_ != end_pos_) {
    ReportError(JSONReader::JSON_UNEXPECTED_DATA_AFTER_ROOT, 1);
    return nullptr;
  }

  if (input_) {
    // Containers may hold strings that point into the input copy: the root
    // takes a reference to it. A lone string root gets its own bytes.
    DictionaryValue* dictionary = nullptr;
    ListValue* list = nullptr;
    if (root->GetAsDictionary(&dictionary))
      return std::unique_ptr<Value>(
          new DictionaryHiddenRootValue(input_, dictionary));
    if (root->GetAsList(&list))
      return std::unique_ptr<Value>(new ListHiddenRootValue(input_, list));
    if (root->IsType(Value::TYPE_STRING))
      return root->CreateDeepCopy();
  }
  return root;
}

std::string JSONParser::GetErrorMessage() const {
  return FormatErrorMessage(error_line_, error_column_,
                            JSONReader::ErrorCodeToString(error_code_));
}

JSONParser::Token JSONParser::GetNextToken() {
  // Most tokens follow their predecessor directly.
  if (pos_ < end_pos_ && (static_cast<uint8_t>(*pos_) <= ' ' || *pos_ == '/')) {
    EatWhitespaceAndComments();
  }
  if (pos_ >= end_pos_)
    return T_END_OF_INPUT;

  switch (*pos_) {
    case '{':
      return T_OBJECT_BEGIN;
    case '}':
      return T_OBJECT_END;
    case '[':
      return T_ARRAY_BEGIN;
    case ']':
      return T_ARRAY_END;
    case '"':
      return T_STRING;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
    case '-':
      return T_NUMBER;
    case 't':
      return T_BOOL_TRUE;
    case 'f':
      return T_BOOL_FALSE;
    case 'n':
      return T_NULL;
    case ',':
      return T_LIST_SEPARATOR;
    case ':':
      return T_OBJECT_PAIR_SEPARATOR;
    default:
      return T_INVALID_TOKEN;
  }
}

void JSONParser::EatWhitespaceAndComments() {
  while (pos_ < end_pos_) {
    switch (*pos_) {
      case '\r':
      case '\n':
        index_last_line_ = index();
        // CR LF is one line break.
        if (!(*pos_ == '\n' && pos_ > start_pos_ && pos_[-1] == '\r'))
          ++line_number_;
        ++pos_;
        break;
      case ' ':
      case '\t':
        ++pos_;
        break;
      case '/':
        if (!EatComment())
          return;
        break;
      default:
        return;
    }
  }
}

bool JSONParser::EatComment() {
  if (!CanConsume(2))
    return false;

  if (pos_[1] == '/') {
    // Up to, not including, the line break, which counts as whitespace.
    pos_ += 2;
    while (pos_ < end_pos_ && *pos_ != '\n' && *pos_ != '\r')
      ++pos_;
    return true;
  }

  if (pos_[1] == '*') {
    const char* p = pos_ + 2;
    while (end_pos_ - p >= 2) {
      if (p[0] == '*' && p[1] == '/') {
        pos_ = p + 2;
        return true;
      }
      ++p;
    }
    // An unclosed comment runs to the end of the input.
    pos_ = end_pos_;
    return true;
  }

  return false;
}

std::unique_ptr<Value> JSONParser::ParseNextToken() {
  return ParseToken(GetNextToken());
}

std::unique_ptr<Value> JSONParser::ParseToken(Token token) {
  switch (token) {
    case T_OBJECT_BEGIN:
      return ConsumeDictionary();
    case T_ARRAY_BEGIN:
      return ConsumeList();
    case T_STRING:
      return ConsumeString();
    case T_NUMBER:
      return ConsumeNumber();
    case T_BOOL_TRUE:
    case T_BOOL_FALSE:
    case T_NULL:
      return ConsumeLiteral();
    default:
      ReportError(JSONReader::JSON_UNEXPECTED_TOKEN, 1);
      return nullptr;
  }
}

std::unique_ptr<Value> JSONParser::ConsumeDictionary() {
  StackMarker depth_check(&stack_depth_);
  if (depth_check.IsTooDeep()) {
    ReportError(JSONReader::JSON_TOO_MUCH_NESTING, 1);
    return nullptr;
  }

  std::unique_ptr<DictionaryValue> dict(new DictionaryValue);

  ++pos_;
  Token token = GetNextToken();
  while (token != T_OBJECT_END) {
    if (token != T_STRING) {
      ReportError(JSONReader::JSON_UNQUOTED_DICTIONARY_KEY, 1);
      return nullptr;
    }

    StringBuilder key;
    if (!ConsumeStringRaw(&key))
      return nullptr;

    ++pos_;
    token = GetNextToken();
    if (token != T_OBJECT_PAIR_SEPARATOR) {
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 1);
      return nullptr;
    }

    ++pos_;
    std::unique_ptr<Value> value = ParseNextToken();
    if (!value)
      return nullptr;

    dict->SetWithoutPathExpansion(key.AsStringPiece(), std::move(value));

    ++pos_;
    token = GetNextToken();
    if (token == T_LIST_SEPARATOR) {
      ++pos_;
      token = GetNextToken();
      if (token == T_OBJECT_END && !(options_ & JSON_ALLOW_TRAILING_COMMAS)) {
        ReportError(JSONReader::JSON_TRAILING_COMMA, 1);
        return nullptr;
      }
    } else if (token != T_OBJECT_END) {
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 0);
      return nullptr;
    }
  }

  return std::move(dict);
}

std::unique_ptr<Value> JSONParser::ConsumeList() {
  StackMarker depth_check(&stack_depth_);
  if (depth_check.IsTooDeep()) {
    ReportError(JSONReader::JSON_TOO_MUCH_NESTING, 1);
    return nullptr;
  }

  std::unique_ptr<ListValue> list(new ListValue);

  ++pos_;
  Token token = GetNextToken();
  while (token != T_ARRAY_END) {
    std::unique_ptr<Value> item = ParseToken(token);
    if (!item)
      return nullptr;

    list->Append(std::move(item));

    ++pos_;
    token = GetNextToken();
    if (token == T_LIST_SEPARATOR) {
      ++pos_;
      token = GetNextToken();
      if (token == T_ARRAY_END && !(options_ & JSON_ALLOW_TRAILING_COMMAS)) {
        ReportError(JSONReader::JSON_TRAILING_COMMA, 1);
        return nullptr;
      }
    } else if (token != T_ARRAY_END) {
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 1);
      return nullptr;
    }
  }

  return std::move(list);
}

std::unique_ptr<Value> JSONParser::ConsumeString() {
  StringBuilder string;
  if (!ConsumeStringRaw(&string))
    return nullptr;

  if (string.owned)
    return std::unique_ptr<Value>(new StringValue(std::move(string.string)));
  if (input_)
    return std::unique_ptr<Value>(new JSONStringValue(input_, string.view));
  return std::unique_ptr<Value>(new StringValue(string.view.as_string()));
}

// Error columns inside strings follow the byte index as it stands after the
// character just read, as the rest of the parser does after each token.
bool JSONParser::ConsumeStringRaw(StringBuilder* out) {
  const char* const start = pos_ + 1;
  const char* p = start;
  // The first byte not yet copied into an owned string.
  const char* run = start;

  for (;;) {
    // Skip plain bytes eight at a time, then one at a time.
    while (end_pos_ - p >= 8 && !HasStringSpecialByte(p))
      p += 8;
    while (p < end_pos_ && !kStringSpecial.special[static_cast<uint8_t>(*p)])
      ++p;
    if (p >= end_pos_)
      break;

    const uint8_t c = static_cast<uint8_t>(*p);
    if (c == '"') {
      if (out->owned)
        out->string.append(run, p - run);
      else
        out->view = StringPiece(start, p - start);
      pos_ = p;
      return true;
    }

    if (c >= 0x80) {
      // Decode relative to the lead byte; no sequence is longer than six
      // bytes, so the decoder never needs to see further.
      int32_t length = static_cast<int32_t>(
          end_pos_ - p < 8 ? end_pos_ - p : static_cast<ptrdiff_t>(8));
      int32_t next = 1;
      base_icu::UChar32 code_point = CBU_SENTINEL;
      if (CBU8_IS_LEAD(c)) {
        code_point = base_icu::utf8_nextCharSafeBody(
            reinterpret_cast<const uint8_t*>(p), &next, length, c, -1);
      }
      // Non-characters such as U+FFFE are scalar values like any other:
      // the writer writes them, so they must read back.
      if (code_point < 0 || !IsValidCodepoint(code_point)) {
        ReportErrorAt(JSONReader::JSON_UNSUPPORTED_ENCODING,
                      (p - start_pos_) + next, 1);
        return false;
      }
      // A valid sequence is copied as it is.
      p += next;
      continue;
    }

    // An escape: from here on the text differs from the input.
    if (!out->owned) {
      out->owned = true;
      out->string.assign(start, p - start);
    } else {
      out->string.append(run, p - run);
    }

    const size_t backslash = p - start_pos_;
    if (end_pos_ - p < 2) {
      ReportErrorAt(JSONReader::JSON_INVALID_ESCAPE, backslash + 1, 0);
      return false;
    }
    switch (p[1]) {
      case 'x': {
        // Not standard JSON; older files use it for a single byte value.
        if (end_pos_ - p < 4) {
          ReportErrorAt(JSONReader::JSON_INVALID_ESCAPE, backslash + 2, 1);
          return false;
        }
        if (!IsHexDigit(p[2]) || !IsHexDigit(p[3])) {
          ReportErrorAt(JSONReader::JSON_INVALID_ESCAPE, backslash + 3, -1);
          return false;
        }
        uint32_t value = HexDigitToInt(p[2]) * 16 + HexDigitToInt(p[3]);
        AppendUTF8(value, &out->string);
        p += 4;
        break;
      }
      case 'u': {
        if (end_pos_ - p < 6) {
          ReportErrorAt(JSONReader::JSON_INVALID_ESCAPE, backslash + 2, 0);
          return false;
        }
        ++p;
        if (!DecodeUTF16(&p, &out->string))
          return false;
        break;
      }
      case '"':
        out->string.push_back('"');
        p += 2;
        break;
      case '\\':
        out->string.push_back('\\');
        p += 2;
        break;
      case '/':
        out->string.push_back('/');
        p += 2;
        break;
      case 'b':
        out->string.push_back('\b');
        p += 2;
        break;
      case 'f':
        out->string.push_back('\f');
        p += 2;
        break;
      case 'n':
        out->string.push_back('\n');
        p += 2;
        break;
      case 'r':
        out->string.push_back('\r');
        p += 2;
        break;
      case 't':
        out->string.push_back('\t');
        p += 2;
        break;
      case 'v':
        // Not standard JSON either, but accepted.
        out->string.push_back('\v');
        p += 2;
        break;
      default:
        ReportErrorAt(JSONReader::JSON_INVALID_ESCAPE, backslash + 2, 0);
        return false;
    }
    run = p;
  }

  ReportErrorAt(JSONReader::JSON_SYNTAX_ERROR, end_pos_ - start_pos_, 0);
  return false;
}

bool JSONParser::DecodeUTF16(const char** p, std::string* dest) {
  // |*p| is on the 'u', with at least four bytes after it.
  const char* const u = *p;
  const size_t backslash = (u - start_pos_) - 1;

  uint32_t high = 0;
  if (!ReadHex4(u + 1, &high)) {
    ReportErrorAt(JSONReader::JSON_INVALID_ESCAPE, backslash + 3, -1);
    return false;
  }

  // Any other unit is a scalar value of its own, non-characters included.
  if (!CBU16_IS_SURROGATE(high)) {
    // U+0000 adds nothing.
    if (high)
      AppendUTF8(high, dest);
    *p = u + 5;
    return true;
  }

  // A surrogate must be the high half of a pair given as a second escape.
  if (!CBU16_IS_SURROGATE_LEAD(high) || end_pos_ - (u + 5) < 6) {
    ReportErrorAt(JSONReader::JSON_INVALID_ESCAPE, backslash + 6, -1);
    return false;
  }
  if (u[5] != '\\') {
    ReportErrorAt(JSONReader::JSON_INVALID_ESCAPE, backslash + 7, -1);
    return false;
  }
  if (u[6] != 'u') {
    ReportErrorAt(JSONReader::JSON_INVALID_ESCAPE, backslash + 8, -1);
    return false;
  }
  uint32_t low = 0;
  if (!ReadHex4(u + 7, &low)) {
    ReportErrorAt(JSONReader::JSON_INVALID_ESCAPE, backslash + 9, -1);
    return false;
  }
  if (!CBU16_IS_TRAIL(low)) {
    ReportErrorAt(JSONReader::JSON_INVALID_ESCAPE, backslash + 12, -1);
    return false;
  }
  // A pair always forms a scalar value (U+10000..U+10FFFF).
  AppendUTF8(CBU16_GET_SUPPLEMENTARY(high, low), dest);
  *p = u + 11;
  return true;
}

std::unique_ptr<Value> JSONParser::ConsumeNumber() {
  const char* const num_start = pos_;
  bool is_integer = true;

  if (*pos_ == '-')
    ++pos_;

  if (!ReadInt(false)) {
    ReportError(JSONReader::JSON_SYNTAX_ERROR, 1);
    return nullptr;
  }

  // The optional fraction.
  if (pos_ < end_pos_ && *pos_ == '.') {
    is_integer = false;
    ++pos_;
    if (!ReadInt(true)) {
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 1);
      return nullptr;
    }
  }

  // The optional exponent.
  if (pos_ < end_pos_ && (*pos_ == 'e' || *pos_ == 'E')) {
    is_integer = false;
    ++pos_;
    if (pos_ < end_pos_ && (*pos_ == '-' || *pos_ == '+'))
      ++pos_;
    if (!ReadInt(true)) {
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 1);
      return nullptr;
    }
  }

  // Digits have no end marker of their own: the number must be followed by
  // something that may come after a value. Look without consuming, and
  // without counting the line breaks twice.
  const char* const num_end = pos_;
  const int line_number = line_number_;
  const size_t index_last_line = index_last_line_;
  switch (GetNextToken()) {
    case T_OBJECT_END:
    case T_ARRAY_END:
    case T_LIST_SEPARATOR:
    case T_END_OF_INPUT:
      break;
    default:
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 1);
      return nullptr;
  }
  pos_ = num_end - 1;
  line_number_ = line_number;
  index_last_line_ = index_last_line;

  return ConvertNumber(num_start, num_end - num_start, is_integer);
}

bool JSONParser::ReadInt(bool allow_leading_zeros) {
  const char* const first = pos_;
  while (pos_ < end_pos_ && IsAsciiDigit(*pos_))
    ++pos_;
  const size_t length = pos_ - first;
  if (length == 0)
    return false;
  if (!allow_leading_zeros && length > 1 && *first == '0')
    return false;
  return true;
}

std::unique_ptr<Value> JSONParser::ConvertNumber(const char* start,
                                                 size_t length,
                                                 bool is_integer) {
  const char* const end = start + length;

  // Text that fits in a signed 32-bit integer is an integer value; "-0" is
  // the integer 0.
  if (is_integer) {
    const char* p = start;
    const bool negative = *p == '-';
    if (negative)
      ++p;
    if (end - p <= 10) {
      int64_t value = 0;
      for (; p < end; ++p)
        value = value * 10 + (*p - '0');
      if (negative)
        value = -value;
      if (value >= INT32_MIN && value <= INT32_MAX) {
        return std::unique_ptr<Value>(
            new FundamentalValue(static_cast<int>(value)));
      }
    }
  }

  double value = 0.0;
  if (FastStringToDouble(start, end, &value) ||
      (StringToDouble(std::string(start, length), &value) &&
       std::isfinite(value))) {
    return std::unique_ptr<Value>(new FundamentalValue(value));
  }

  // Out of the range of a double (for example 1e400).
  ReportError(JSONReader::JSON_SYNTAX_ERROR, 1);
  return nullptr;
}

std::unique_ptr<Value> JSONParser::ConsumeLiteral() {
  switch (*pos_) {
    case 't':
      if (CanConsume(4) && memcmp(pos_, "true", 4) == 0) {
        pos_ += 3;
        return std::unique_ptr<Value>(new FundamentalValue(true));
      }
      break;
    case 'f':
      if (CanConsume(5) && memcmp(pos_, "false", 5) == 0) {
        pos_ += 4;
        return std::unique_ptr<Value>(new FundamentalValue(false));
      }
      break;
    case 'n':
      if (CanConsume(4) && memcmp(pos_, "null", 4) == 0) {
        pos_ += 3;
        return Value::CreateNullValue();
      }
      break;
  }
  ReportError(JSONReader::JSON_SYNTAX_ERROR, 1);
  return nullptr;
}

void JSONParser::ReportError(JSONReader::JsonParseError code,
                             int column_adjust) {
  ReportErrorAt(code, index(), column_adjust);
}

void JSONParser::ReportErrorAt(JSONReader::JsonParseError code,
                               size_t index,
                               int column_adjust) {
  // Parsing stops at the first error; keep it.
  if (error_code_ != JSONReader::JSON_NO_ERROR)
    return;
  error_code_ = code;
  error_line_ = line_number_;
  error_column_ = static_cast<int>(index - index_last_line_) + column_adjust;
}

// static
std::string JSONParser::FormatErrorMessage(int line,
                                           int column,
                                           const std::string& description) {
  if (line || column) {
    return StringPrintf("Line: %i, column: %i, %s", line, column,
                        description.c_str());
  }
  return description;
}

}  // namespace internal
}  // namespace base
