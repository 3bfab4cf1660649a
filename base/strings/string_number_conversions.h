// Locale-free conversions between numbers and decimal or hexadecimal text.

#ifndef BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_
#define BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {

// Decimal text of a number: no grouping, no '+', '-' before a negative value.
std::string IntToString(int value);
string16 IntToString16(int value);
std::string UintToString(unsigned value);
string16 UintToString16(unsigned value);
std::string Int64ToString(int64_t value);
string16 Int64ToString16(int64_t value);
std::string Uint64ToString(uint64_t value);
string16 Uint64ToString16(uint64_t value);
std::string SizeTToString(size_t value);
string16 SizeTToString16(size_t value);

// Decimal text to a number. True only when the whole input is an optional
// sign followed by digits and the value fits; the output is always written:
//  - leading whitespace gives false, but the number after it is still read;
//  - the first other non-digit gives false with the value read before it;
//  - an empty input or a lone sign gives false and 0;
//  - a '-' gives false and 0 for unsigned types;
//  - overflow gives false and the type's maximum (or minimum).
bool StringToInt(StringPiece input, int* output);
bool StringToInt(StringPiece16 input, int* output);
bool StringToUint(StringPiece input, unsigned* output);
bool StringToUint(StringPiece16 input, unsigned* output);
bool StringToInt64(StringPiece input, int64_t* output);
bool StringToInt64(StringPiece16 input, int64_t* output);
bool StringToUint64(StringPiece input, uint64_t* output);
bool StringToUint64(StringPiece16 input, uint64_t* output);
bool StringToSizeT(StringPiece input, size_t* output);
bool StringToSizeT(StringPiece16 input, size_t* output);

// Decimal text (with '.' as the decimal point) to a double. False for empty
// input, leading whitespace, trailing characters, overflow and underflow; the
// output receives the parsed value in every case.
bool StringToDouble(const std::string& input, double* output);

// Two uppercase hexadecimal digits per byte, high nibble first.
std::string HexEncode(const void* bytes, size_t size);

// Hexadecimal text, with an optional "0x" or "0X" prefix, to a number; the
// rules of StringToInt otherwise.
bool HexStringToInt(StringPiece input, int* output);
bool HexStringToUInt(StringPiece input, uint32_t* output);
bool HexStringToInt64(StringPiece input, int64_t* output);
bool HexStringToUInt64(StringPiece input, uint64_t* output);

// Appends one byte per pair of hexadecimal digits. An empty or odd-length
// input gives false at once; a bad pair gives false after the bytes before it
// were appended.
bool HexStringToBytes(const std::string& input, std::vector<uint8_t>* output);

}  // namespace base

#endif  // BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_
