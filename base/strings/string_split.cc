/*
 * Cuts text into fields at separator characters and, on top of that, reads comma-separated
 * key=value lists. One template does the splitting for narrow and wide text and for both result
 * kinds: it finds a separator, takes the piece before it, trims and filters that piece, and only
 * then converts it to the output type. The public functions pick the template arguments. The
 * key-value reader splits into pieces first and copies keys and values into strings of their own.
 */
#include "base/strings/string_split.h"

#include "base/strings/string_util.h"

namespace base {

namespace {

// The whitespace cut from fields with TRIM_WHITESPACE.
StringPiece WhitespaceForType(const std::string*) {
  // The pointer argument only selects the overload by its type; it is passed as null and never
  // read.
  return StringPiece(kWhitespaceASCII);
}
StringPiece16 WhitespaceForType(const string16*) {
  return StringPiece16(kWhitespaceWide);
}

// Fields are produced as pieces; OutputType is the piece or a string built
// from it.
template <typename Str, typename OutputType>
OutputType PieceToOutputType(BasicStringPiece<Str> piece) {
  // For a string type this copies the characters; for a piece type it is just another view.
  return OutputType(piece.data(), piece.size());
}

template <typename Str, typename OutputType>
std::vector<OutputType> SplitStringT(BasicStringPiece<Str> str,
                                     BasicStringPiece<Str> delimiter,
                                     WhitespaceHandling whitespace,
                                     SplitResult result_type) {
  typedef BasicStringPiece<Str> Piece;
  std::vector<OutputType> result;
  // Without this an empty input would yield one empty field under SPLIT_WANT_ALL.
  if (str.empty())
    return result;

  size_t start = 0;
  while (start != Piece::npos) {
    // Several separators form a set, each unit cutting on its own. An empty set matches nothing,
    // so the whole input becomes one field.
    const size_t end = delimiter.size() == 1
                           ? str.find(delimiter[0], start)
                           : str.find_first_of(delimiter, start);

    Piece piece;
    if (end == Piece::npos) {
      piece = str.substr(start);
      start = Piece::npos;
    } else {
      piece = str.substr(start, end - start);
      // When the separator is the last unit, |start| now equals the length, and the next round
      // adds the empty field after it: "a," gives "a" and "".
      start = end + 1;
    }

    if (whitespace == TRIM_WHITESPACE) {
      piece = TrimString(piece, WhitespaceForType(static_cast<Str*>(nullptr)),
                         TRIM_ALL);
    }

    // Tested after trimming, so a field of blanks alone counts as empty.
    if (result_type == SPLIT_WANT_ALL || !piece.empty())
      result.push_back(PieceToOutputType<Str, OutputType>(piece));
  }
  return result;
}

// Adds one pair for |input| ("key=value"); false when the field has no '='
// or nothing after its run of '='.
bool AppendStringKeyValue(StringPiece input, StringPairs* result) {
  // Always append a new item, so that the output has one pair per field.
  result->resize(result->size() + 1);
  // Stays valid because nothing is added to the vector again during this call.
  std::pair<std::string, std::string>& result_pair = result->back();

  const size_t end_key_pos = input.find_first_of('=');
  if (end_key_pos == StringPiece::npos)
    return false;  // No key.
  result_pair.first = input.substr(0, end_key_pos).as_string();

  StringPiece remains = input.substr(end_key_pos, input.size() - end_key_pos);
  // Skips the whole run of '=': for "b==2" the rest is "==2", so the value starts at 2 and is "2".
  // Later signs stay, so "w=a=b" gives "a=b". On failure the key already stored remains.
  const size_t begin_value_pos = remains.find_first_not_of('=');
  if (begin_value_pos == StringPiece::npos)
    return false;  // No value.
  result_pair.second =
      remains.substr(begin_value_pos, remains.size() - begin_value_pos)
          .as_string();
  return true;
}

}  // namespace

std::vector<std::string> SplitString(StringPiece input,
                                     StringPiece separators,
                                     WhitespaceHandling whitespace,
                                     SplitResult result_type) {
  return SplitStringT<std::string, std::string>(input, separators, whitespace,
                                                result_type);
}

std::vector<string16> SplitString(StringPiece16 input,
                                  StringPiece16 separators,
                                  WhitespaceHandling whitespace,
                                  SplitResult result_type) {
  return SplitStringT<string16, string16>(input, separators, whitespace,
                                          result_type);
}

std::vector<StringPiece> SplitStringPiece(StringPiece input,
                                          StringPiece separators,
                                          WhitespaceHandling whitespace,
                                          SplitResult result_type) {
  return SplitStringT<std::string, StringPiece>(input, separators, whitespace,
                                                result_type);
}

std::vector<StringPiece16> SplitStringPiece(StringPiece16 input,
                                            StringPiece16 separators,
                                            WhitespaceHandling whitespace,
                                            SplitResult result_type) {
  return SplitStringT<string16, StringPiece16>(input, separators, whitespace,
                                               result_type);
}

std::vector<StringPiece> SplitStringPiece(StringPiece input,
                                          char separator,
                                          WhitespaceHandling whitespace,
                                          SplitResult result_type) {
  // The one-unit piece views the parameter, which lives until the call returns; the results view
  // |input| only.
  return SplitStringT<std::string, StringPiece>(
      input, StringPiece(&separator, 1), whitespace, result_type);
}

bool SplitStringIntoKeyValuePairs(StringPiece input,
                                  StringPairs* key_value_pairs) {
  // |input| must not view strings held in this vector, since they are destroyed here before it is
  // read.
  key_value_pairs->clear();

  std::vector<StringPiece> pairs =
      SplitStringPiece(input, ',', TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY);
  key_value_pairs->reserve(pairs.size());

  bool success = true;
  for (const StringPiece& pair : pairs) {
    if (!AppendStringKeyValue(pair, key_value_pairs)) {
      // Keep going: every field is processed.
      success = false;
    }
  }
  return success;
}

}  // namespace base
