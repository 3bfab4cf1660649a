// Compares the UTF-8 <-> UTF-16 converters with the system's own
// (MultiByteToWideChar / WideCharToMultiByte with CP_UTF8) on 1 MB of ASCII
// and on 1 MB of mixed-script text. Prints MB/s of input and the ratio.

#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <functional>
#include <string>

#include "base/strings/string16.h"
#include "base/strings/utf_string_conversions.h"

namespace {

// Small enough for the casts to int that the system calls need.
const size_t kTextBytes = 1 << 20;
const int kRounds = 7;
// Each timing spans this many runs and is then divided by it, which makes the clock's granularity
// matter less.
const int kRepeatsPerRound = 20;

double Now() {
  // The counter's frequency is fixed while the system runs, so one query on the first call is
  // enough.
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  // The cast comes before the division; dividing the integers would drop the fraction of a second
  // that is being measured.
  return static_cast<double>(counter.QuadPart) / frequency.QuadPart;
}

// Best of several rounds, in MB (2^20 bytes of input) per second.
double MeasureMBps(size_t input_bytes, const std::function<size_t()>& run) {
  // Larger than any real time, so the first round replaces it.
  double best = 1e30;
  // Accesses to a volatile must be carried out, so each result is used and the conversions cannot
  // be dropped as dead code.
  volatile size_t sink = 0;
  for (int round = 0; round < kRounds; ++round) {
    const double start = Now();
    for (int i = 0; i < kRepeatsPerRound; ++i)
      sink = sink + run();
    // The shortest round is the one least disturbed by other work on the machine.
    best = std::min(best, (Now() - start) / kRepeatsPerRound);
  }
  // An input of 1048576 bytes converted in 0.0005 seconds gives 2000.
  return static_cast<double>(input_bytes) / (1 << 20) / best;
}

// Only whole pieces are added, so no multi-byte sequence is cut and the text stays well formed; it
// may end up to one piece short of |bytes|. |piece| must not be empty, or the loop would not end.
std::string RepeatTo(const std::string& piece, size_t bytes) {
  std::string text;
  text.reserve(bytes + piece.size());
  while (text.size() + piece.size() <= bytes)
    text += piece;
  return text;
}

// The usual way to call the system: ask for the length, then convert.
base::string16 SystemUTF8ToUTF16(const std::string& utf8) {
  // The source length is passed explicitly instead of -1, so the count includes no terminator.
  const int length = ::MultiByteToWideChar(
      CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  // The string is filled with zeros before the conversion overwrites it; that extra pass is part
  // of the time measured for this form.
  base::string16 wide(length, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                        &wide[0], length);
  return wide;
}

std::string SystemUTF16ToUTF8(const base::string16& wide) {
  // With CP_UTF8 the last two arguments must be null, or the call fails.
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(),
                                           static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string utf8(length, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                        &utf8[0], length, nullptr, nullptr);
  return utf8;
}

// Returns 0 after printing the timings, or 1 without timing anything when the results differ.
// |utf8| must be well formed, since an ill-formed piece would turn into U+FFFD and not convert
// back to the same bytes.
int Compare(const char* name, const std::string& utf8) {
  const base::string16 utf16 = base::UTF8ToUTF16(utf8);
  if (utf16 != SystemUTF8ToUTF16(utf8) || base::UTF16ToUTF8(utf16) != utf8 ||
      SystemUTF16ToUTF8(utf16) != utf8) {
    printf("%s: conversions disagree\n", name);
    return 1;
  }
  // Speeds are per byte of input, so the two directions have different bases: 1 MB of ASCII is 2
  // MB as UTF-16.
  const size_t utf16_bytes = utf16.size() * sizeof(base::char16);

  // A new string per conversion, as callers use them: the system is asked
  // for the length first, then converts.
  const double ours_to16 =
      MeasureMBps(utf8.size(), [&] { return base::UTF8ToUTF16(utf8).size(); });
  const double system_to16 =
      MeasureMBps(utf8.size(), [&] { return SystemUTF8ToUTF16(utf8).size(); });
  const double ours_to8 =
      MeasureMBps(utf16_bytes, [&] { return base::UTF16ToUTF8(utf16).size(); });
  const double system_to8 =
      MeasureMBps(utf16_bytes, [&] { return SystemUTF16ToUTF8(utf16).size(); });

  // Conversion alone, into memory that is already there: ConvertUnicode
  // appending to a cleared string with room, the system in one call into a
  // buffer of the largest possible size.
  base::string16 wide(utf8.size(), L'\0');
  // Three bytes per unit is the most UTF-8 can need: a single unit takes up to three, and a
  // surrogate pair takes four for its two units.
  std::string narrow(utf16.size() * 3, '\0');
  base::string16 wide_out;
  // One unit per byte is enough for UTF-16, because no sequence yields more units than it has
  // bytes: four bytes give two units.
  wide_out.reserve(utf8.size());
  std::string narrow_out;
  narrow_out.reserve(utf16.size() * 3);
  const double ours_buffer_to16 = MeasureMBps(utf8.size(), [&] {
    // ConvertUnicode appends, so without this each run would add its output behind that of the run
    // before.
    wide_out.clear();
    base::ConvertUnicode(utf8.data(), utf8.size(), &wide_out);
    return wide_out.size();
  });
  const double system_buffer_to16 = MeasureMBps(utf8.size(), [&] {
    // No call for the length is needed here, since |wide| already has room for the longest result.
    // The value returned is the number of units written.
    return static_cast<size_t>(::MultiByteToWideChar(
        CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0],
        static_cast<int>(wide.size())));
  });
  const double ours_buffer_to8 = MeasureMBps(utf16_bytes, [&] {
    narrow_out.clear();
    base::ConvertUnicode(utf16.data(), utf16.size(), &narrow_out);
    return narrow_out.size();
  });
  const double system_buffer_to8 = MeasureMBps(utf16_bytes, [&] {
    return static_cast<size_t>(::WideCharToMultiByte(
        CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), &narrow[0],
        static_cast<int>(narrow.size()), nullptr, nullptr));
  });

  printf("%s: %zu UTF-8 bytes, %zu UTF-16 units\n", name, utf8.size(),
         utf16.size());
  // The ratio is this library's speed over the system's, so a value above 1 means the library is
  // faster.
  printf(
      "  new string     UTF-8 -> UTF-16  UTF8ToUTF16    %8.1f MB/s  "
      "MultiByteToWideChar %8.1f MB/s  ratio %.2fx\n",
      ours_to16, system_to16, ours_to16 / system_to16);
  printf(
      "  new string     UTF-16 -> UTF-8  UTF16ToUTF8    %8.1f MB/s  "
      "WideCharToMultiByte %8.1f MB/s  ratio %.2fx\n",
      ours_to8, system_to8, ours_to8 / system_to8);
  printf(
      "  into a buffer  UTF-8 -> UTF-16  ConvertUnicode %8.1f MB/s  "
      "MultiByteToWideChar %8.1f MB/s  ratio %.2fx\n",
      ours_buffer_to16, system_buffer_to16,
      ours_buffer_to16 / system_buffer_to16);
  printf(
      "  into a buffer  UTF-16 -> UTF-8  ConvertUnicode %8.1f MB/s  "
      "WideCharToMultiByte %8.1f MB/s  ratio %.2fx\n",
      ours_buffer_to8, system_buffer_to8, ours_buffer_to8 / system_buffer_to8);
  return 0;
}

}  // namespace

int main() {
  printf("MB/s are of input bytes (2^20); best of %d rounds of %d runs.\n",
         kRounds, kRepeatsPerRound);
  const std::string ascii = RepeatTo(
      "The quick brown fox jumps over the lazy dog; 0123456789 (ASCII).\n",
      kTextBytes);
  // Latin with accents, Cyrillic, Greek, CJK, Hangul and emoji.
  const std::string mixed = RepeatTo(
      "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65 \xC3\xA0 la fran\xC3\xA7"
      "aise, Stra\xC3\x9F\x65. "
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, "
      "\xD0\xBC\xD0\xB8\xD1\x80! "
      "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1. "
      "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C\xE3\x80\x82"
      "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF "
      "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94 "
      "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89\xF0\x9F\x9A\x80\n",
      kTextBytes);
  // The exit code is the number of texts whose conversions disagreed, and a mismatch in the first
  // does not keep the second from running.
  int failures = Compare("ASCII", ascii);
  failures += Compare("mixed", mixed);
  return failures;
}
