#include "base/files/file_path.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <ostream>

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"

namespace base {

namespace {

typedef FilePath::StringType StringType;
typedef FilePath::StringPieceType StringPieceType;

const size_t kNpos = StringType::npos;

// Names that the extension operations cannot work on.
const FilePath::CharType kEmptyOrSpecialCase[][3] = {L"", L".", L".."};

// Double extensions kept whole, compared without ASCII case.
const char* const kCommonDoubleExtensions[] = {"user.js"};

// Suffixes of compressed archives: "a.tar.gz" has the extension ".tar.gz"
// when the part before the suffix is short (see ExtensionSeparatorPosition).
const char* const kCommonDoubleExtensionSuffixes[] = {"gz", "z", "bz2", "bz"};

// The characters Windows ignores at the end of a name, so that a component
// made only of them and holding ".." still means the parent folder.
const FilePath::CharType kParentLikeCharacters[] = L". \n\r\t";

// Index of the colon of a leading drive letter ("C:"), or kNpos.
size_t FindDriveLetter(StringPieceType path) {
  if (path.length() >= 2 && path[1] == L':' && IsAsciiAlpha(path[0]))
    return 1;
  return kNpos;
}

// The text up to its first NUL.
StringPieceType CutAtNul(StringPieceType text) {
  size_t nul = text.find(L'\0');
  return nul == kNpos ? text : text.substr(0, nul);
}

size_t FindLastSeparator(const StringType& path, size_t pos = kNpos) {
  return path.find_last_of(FilePath::kSeparators, pos,
                           FilePath::kSeparatorsLength - 1);
}

bool IsEmptyOrSpecialCase(const StringType& path) {
  for (const auto* special : kEmptyOrSpecialCase) {
    if (path == special)
      return true;
  }
  return false;
}

bool AreAllSeparators(const StringType& input) {
  for (FilePath::CharType c : input) {
    if (!FilePath::IsSeparator(c))
      return false;
  }
  return true;
}

// Index of the last dot of |path|, or kNpos; "." and ".." have none.
size_t FinalExtensionSeparatorPosition(const StringType& path) {
  if (path == FilePath::kCurrentDirectory || path == FilePath::kParentDirectory)
    return kNpos;
  return path.rfind(FilePath::kExtensionSeparator);
}

// Index of the dot that begins the extension of |path|, double extensions
// such as ".tar.gz" and ".user.js" included; kNpos when there is none.
size_t ExtensionSeparatorPosition(const StringType& path) {
  const size_t last_dot = FinalExtensionSeparatorPosition(path);
  // No extension, or a name that begins with its only dot.
  if (last_dot == kNpos || last_dot == 0)
    return last_dot;

  const size_t penultimate_dot =
      path.rfind(FilePath::kExtensionSeparator, last_dot - 1);
  const size_t last_separator = FindLastSeparator(path, last_dot - 1);
  if (penultimate_dot == kNpos ||
      (last_separator != kNpos && penultimate_dot < last_separator)) {
    return last_dot;
  }

  StringPieceType after_penultimate(path);
  after_penultimate.remove_prefix(penultimate_dot + 1);
  for (const char* extension : kCommonDoubleExtensions) {
    if (LowerCaseEqualsASCII(after_penultimate, extension))
      return penultimate_dot;
  }

  StringPieceType after_last(path);
  after_last.remove_prefix(last_dot + 1);
  for (const char* suffix : kCommonDoubleExtensionSuffixes) {
    if (LowerCaseEqualsASCII(after_last, suffix)) {
      const size_t distance = last_dot - penultimate_dot;
      if (distance > 1 && distance <= 5)
        return penultimate_dot;
    }
  }
  return last_dot;
}

StringType WidenBytes(StringPiece text) {
  StringType wide;
  wide.reserve(text.size());
  for (char c : text)
    wide.push_back(static_cast<unsigned char>(c));
  return wide;
}

typedef decltype(&::CharUpperW) CharUpperWFunction;

// CharUpperW from user32, found once. Path comparison needs the system's own
// upper-casing table, not the CRT's locale.
CharUpperWFunction GetCharUpperW() {
  static std::atomic<CharUpperWFunction> char_upper(nullptr);
  CharUpperWFunction function = char_upper.load(std::memory_order_acquire);
  if (function)
    return function;

  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  if (!user32)
    user32 = ::LoadLibraryW(L"user32.dll");
  function = user32
                 ? reinterpret_cast<CharUpperWFunction>(reinterpret_cast<void*>(
                       ::GetProcAddress(user32, "CharUpperW")))
                 : nullptr;
  if (!function) {
    // Keep what explains the failure on the stack for the crash report.
    volatile DWORD last_error = ::GetLastError();
    wchar_t module_name[MAX_PATH] = {};
    if (user32)
      ::GetModuleFileNameW(user32, module_name, MAX_PATH);
    volatile FARPROC char_upper_a =
        user32 ? ::GetProcAddress(user32, "CharUpperA") : nullptr;
    volatile FARPROC close_window =
        user32 ? ::GetProcAddress(user32, "CloseWindow") : nullptr;
    CHECK(false) << "CharUpperW not found in user32.dll, error " << last_error
                 << ", module " << WideToUTF8(module_name) << ", CharUpperA "
                 << reinterpret_cast<void*>(char_upper_a) << ", CloseWindow "
                 << reinterpret_cast<void*>(close_window);
  }
  char_upper.store(function, std::memory_order_release);
  return function;
}

}  // namespace

const FilePath::CharType FilePath::kSeparators[] = L"\\/";
const size_t FilePath::kSeparatorsLength = arraysize(kSeparators);
const FilePath::CharType FilePath::kCurrentDirectory[] = L".";
const FilePath::CharType FilePath::kParentDirectory[] = L"..";
const FilePath::CharType FilePath::kExtensionSeparator = L'.';

FilePath::FilePath() = default;

FilePath::FilePath(const FilePath& that) = default;

FilePath::FilePath(StringPieceType path) {
  CutAtNul(path).CopyToString(&path_);
}

FilePath::~FilePath() = default;

FilePath& FilePath::operator=(const FilePath& that) = default;

bool FilePath::operator==(const FilePath& that) const {
  return EqualDriveLetterCaseInsensitive(path_, that.path_);
}

bool FilePath::operator!=(const FilePath& that) const {
  return !(*this == that);
}

// static
bool FilePath::IsSeparator(CharType character) {
  return character == kSeparators[0] || character == kSeparators[1];
}

void FilePath::GetComponents(std::vector<StringType>* components) const {
  DCHECK(components);
  if (!components)
    return;
  components->clear();
  if (path_.empty())
    return;

  std::vector<StringType> reversed;
  FilePath current = *this;
  FilePath dir = current.DirName();
  // Every step shortens the path until only its root (or ".") is left.
  while (current != dir) {
    StringType base = current.BaseName().value();
    if (!AreAllSeparators(base))
      reversed.push_back(base);
    current = dir;
    dir = current.DirName();
  }

  // The root, such as "\" or "\\".
  StringType base = current.BaseName().value();
  if (!base.empty() && base != kCurrentDirectory)
    reversed.push_back(base);

  // The drive.
  const size_t letter = FindDriveLetter(dir.path_);
  if (letter != kNpos)
    reversed.push_back(dir.path_.substr(0, letter + 1));

  components->assign(reversed.rbegin(), reversed.rend());
}

bool FilePath::IsParent(const FilePath& child) const {
  return AppendRelativePath(child, nullptr);
}

bool FilePath::AppendRelativePath(const FilePath& child, FilePath* path) const {
  std::vector<StringType> parent_components;
  std::vector<StringType> child_components;
  GetComponents(&parent_components);
  child.GetComponents(&child_components);

  if (parent_components.empty() ||
      parent_components.size() >= child_components.size()) {
    return false;
  }

  auto parent_it = parent_components.begin();
  auto child_it = child_components.begin();
  // Drive letters never depend on case; the rest may (a folder can live on
  // a case-sensitive file system).
  if (FindDriveLetter(*parent_it) != kNpos &&
      FindDriveLetter(*child_it) != kNpos) {
    if (!EqualsCaseInsensitiveASCII(*parent_it, *child_it))
      return false;
    ++parent_it;
    ++child_it;
  }
  for (; parent_it != parent_components.end(); ++parent_it, ++child_it) {
    if (*parent_it != *child_it)
      return false;
  }

  if (path) {
    for (; child_it != child_components.end(); ++child_it)
      *path = path->Append(*child_it);
  }
  return true;
}

FilePath FilePath::DirName() const {
  FilePath new_path(path_);
  new_path.StripTrailingSeparatorsInternal();

  StringType& text = new_path.path_;
  const size_t letter = FindDriveLetter(text);
  // Below, letter + 1 is the index of the first character after the drive;
  // kNpos + 1 wraps to 0 when there is no drive.
  const size_t after_drive = letter + 1;
  const size_t last_separator = FindLastSeparator(text);
  if (last_separator == kNpos) {
    // "C:name" gives "C:", a bare name "".
    text.resize(after_drive);
  } else if (last_separator == after_drive) {
    // "C:\name" gives "C:\", "\name" gives "\".
    text.resize(after_drive + 1);
  } else if (last_separator == after_drive + 1 &&
             IsSeparator(text[after_drive])) {
    // "\\server" gives "\\".
    text.resize(after_drive + 2);
  } else {
    text.resize(last_separator);
  }

  new_path.StripTrailingSeparatorsInternal();
  if (text.empty())
    text = kCurrentDirectory;
  return new_path;
}

FilePath FilePath::BaseName() const {
  FilePath new_path(path_);
  new_path.StripTrailingSeparatorsInternal();

  StringType& text = new_path.path_;
  const size_t letter = FindDriveLetter(text);
  if (letter != kNpos)
    text.erase(0, letter + 1);

  // A lone separator stays as it is.
  const size_t last_separator = FindLastSeparator(text);
  if (last_separator != kNpos && last_separator < text.length() - 1)
    text.erase(0, last_separator + 1);
  return new_path;
}

StringType FilePath::Extension() const {
  const StringType base = BaseName().value();
  const size_t dot = ExtensionSeparatorPosition(base);
  if (dot == kNpos)
    return StringType();
  return base.substr(dot);
}

FilePath FilePath::RemoveExtension() const {
  if (Extension().empty())
    return *this;
  // The extension belongs to the last component, also when a separator
  // follows it ("C:\dir.x\" gives "C:\dir").
  const StringType text = StripTrailingSeparators().value();
  const size_t dot = ExtensionSeparatorPosition(text);
  if (dot == kNpos)
    return *this;
  return FilePath(StringPieceType(text).substr(0, dot));
}

FilePath FilePath::InsertBeforeExtension(StringPieceType suffix) const {
  suffix = CutAtNul(suffix);
  if (suffix.empty())
    return *this;
  if (IsEmptyOrSpecialCase(BaseName().value()))
    return FilePath();

  // Without trailing separators, so that the suffix joins the last name
  // instead of becoming a name of its own.
  const FilePath stripped = StripTrailingSeparators();
  StringType text = stripped.RemoveExtension().value();
  suffix.AppendToString(&text);
  text.append(stripped.Extension());
  return FilePath(text);
}

FilePath FilePath::InsertBeforeExtensionASCII(StringPiece suffix) const {
  return InsertBeforeExtension(WidenBytes(suffix));
}

FilePath FilePath::AddExtension(StringPieceType extension) const {
  extension = CutAtNul(extension);
  if (IsEmptyOrSpecialCase(BaseName().value()))
    return FilePath();
  // A lone dot would add nothing but a dot.
  if (extension.empty() || extension == StringPieceType(L"."))
    return *this;

  // The extension joins the last name, also when a separator follows it.
  StringType text = StripTrailingSeparators().value();
  if (extension[0] != kExtensionSeparator &&
      text.back() != kExtensionSeparator) {
    text.push_back(kExtensionSeparator);
  }
  extension.AppendToString(&text);
  return FilePath(text);
}

FilePath FilePath::ReplaceExtension(StringPieceType extension) const {
  extension = CutAtNul(extension);
  if (IsEmptyOrSpecialCase(BaseName().value()))
    return FilePath();

  if (extension.empty() || extension == StringPieceType(L"."))
    return RemoveExtension();

  // The extension joins the last name, also when a separator follows it.
  FilePath no_extension = StripTrailingSeparators().RemoveExtension();

  StringType text = no_extension.value();
  if (extension[0] != kExtensionSeparator)
    text.push_back(kExtensionSeparator);
  extension.AppendToString(&text);
  return FilePath(text);
}

FilePath FilePath::Append(StringPieceType component) const {
  // Copy first: |component| may view this path's own text.
  const StringType appended = CutAtNul(component).as_string();

  if (path_ == kCurrentDirectory)
    return FilePath(appended);

  FilePath new_path(path_);
  new_path.StripTrailingSeparatorsInternal();
  StringType& text = new_path.path_;
  // No separator after a root ("C:\", "\") or a drive alone ("C:" + "x" is
  // "C:x", relative to the drive's current folder).
  if (!appended.empty() && !text.empty() && !IsSeparator(text.back()) &&
      FindDriveLetter(text) + 1 != text.length()) {
    text.push_back(kSeparators[0]);
  }
  text.append(appended);
  return new_path;
}

FilePath FilePath::Append(const FilePath& component) const {
  return Append(StringPieceType(component.value()));
}

FilePath FilePath::AppendASCII(StringPiece component) const {
  return Append(WidenBytes(component));
}

bool FilePath::IsAbsolute() const {
  const size_t letter = FindDriveLetter(path_);
  if (letter != kNpos) {
    // "C:\..." is absolute, "C:" and "C:name" are relative to the drive.
    return path_.length() > letter + 1 && IsSeparator(path_[letter + 1]);
  }
  // Network paths begin with two separators.
  return path_.length() > 1 && IsSeparator(path_[0]) && IsSeparator(path_[1]);
}

FilePath FilePath::StripTrailingSeparators() const {
  FilePath new_path(path_);
  new_path.StripTrailingSeparatorsInternal();
  return new_path;
}

bool FilePath::ReferencesParent() const {
  std::vector<StringType> components;
  GetComponents(&components);
  for (const StringType& component : components) {
    // Windows drops trailing dots and spaces from names, so "... " is the
    // parent folder too.
    if (component.find_first_not_of(kParentLikeCharacters) == kNpos &&
        component.find(kParentDirectory) != kNpos) {
      return true;
    }
  }
  return false;
}

std::string FilePath::MaybeAsASCII() const {
  if (!IsStringASCII(path_))
    return std::string();
  return UTF16ToASCII(path_);
}

std::string FilePath::AsUTF8Unsafe() const {
  return WideToUTF8(path_);
}

// static
FilePath FilePath::FromUTF8Unsafe(StringPiece utf8) {
  return FilePath(UTF8ToWide(utf8));
}

// static
FilePath FilePath::FromUTF16Unsafe(StringPieceType utf16) {
  return FilePath(utf16);
}

FilePath FilePath::NormalizePathSeparators() const {
  return NormalizePathSeparatorsTo(kSeparators[0]);
}

FilePath FilePath::NormalizePathSeparatorsTo(CharType separator) const {
  StringType text = path_;
  for (CharType& c : text) {
    if (IsSeparator(c))
      c = separator;
  }
  // Through the constructor, so that a NUL separator cannot enter a path.
  return FilePath(text);
}

// static
int FilePath::CompareIgnoreCase(StringPieceType string1,
                                StringPieceType string2) {
  CharUpperWFunction char_upper = GetCharUpperW();
  // One character at a time: given a value below 0x10000 in place of a
  // pointer, CharUpperW upper-cases that single character.
  auto upper = [char_upper](CharType c) {
    return static_cast<CharType>(LOWORD(reinterpret_cast<DWORD_PTR>(
        char_upper(reinterpret_cast<LPWSTR>(static_cast<DWORD_PTR>(c))))));
  };

  const size_t length = std::min(string1.length(), string2.length());
  for (size_t i = 0; i < length; ++i) {
    const CharType c1 = upper(string1[i]);
    const CharType c2 = upper(string2[i]);
    if (c1 < c2)
      return -1;
    if (c1 > c2)
      return 1;
  }
  if (string1.length() < string2.length())
    return -1;
  if (string1.length() > string2.length())
    return 1;
  return 0;
}

void FilePath::StripTrailingSeparatorsInternal() {
  // |start| protects the first separator after a drive ("C:\") and the
  // first character of a text without one ("\"); kNpos + 2 wraps to 1.
  const size_t start = FindDriveLetter(path_) + 2;

  size_t last_stripped = kNpos;
  for (size_t pos = path_.length(); pos > start && IsSeparator(path_[pos - 1]);
       --pos) {
    // Keep the "\\" that begins a network path, unless the text began with
    // more separators than those two.
    if (pos != start + 1 || last_stripped == start + 2 ||
        !IsSeparator(path_[start - 1])) {
      path_.resize(pos - 1);
      last_stripped = pos;
    }
  }
}

bool EqualDriveLetterCaseInsensitive(StringPiece16 a, StringPiece16 b) {
  const size_t a_letter = FindDriveLetter(a);
  const size_t b_letter = FindDriveLetter(b);
  if (a_letter == kNpos || b_letter == kNpos)
    return a == b;

  if (!EqualsCaseInsensitiveASCII(a.substr(0, a_letter + 1),
                                  b.substr(0, b_letter + 1))) {
    return false;
  }
  return a.substr(a_letter + 1) == b.substr(b_letter + 1);
}

std::ostream& operator<<(std::ostream& out, const FilePath& file_path) {
  return out << file_path.AsUTF8Unsafe();
}

}  // namespace base
