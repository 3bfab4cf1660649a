#ifndef BASE_FILES_FILE_PATH_H_
#define BASE_FILES_FILE_PATH_H_

#include <stddef.h>

#include <iosfwd>
#include <string>
#include <vector>

#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

// Wide literals for path texts, e.g. FILE_PATH_LITERAL("setup.exe").
#define FILE_PATH_LITERAL(x) L##x

namespace base {

// A file or folder path in Windows syntax. Pure text manipulation: nothing
// here touches the file system. Both backslash and slash separate
// components; backslash is the one written when joining. The text never
// holds a NUL character: every constructor cuts it at the first one. An empty
// path means that no path is given.
class FilePath {
 public:
  typedef string16 StringType;
  typedef StringPiece16 StringPieceType;
  typedef StringType::value_type CharType;

  // Separators, the preferred one first.
  static const CharType kSeparators[];
  static const size_t kSeparatorsLength;
  static const CharType kCurrentDirectory[];
  static const CharType kParentDirectory[];
  static const CharType kExtensionSeparator;

  FilePath();
  FilePath(const FilePath& that);
  explicit FilePath(StringPieceType path);
  ~FilePath();
  FilePath& operator=(const FilePath& that);

  // Equal when the texts match, a leading drive letter compared without case.
  bool operator==(const FilePath& that) const;
  bool operator!=(const FilePath& that) const;

  // Exact text order, for use as a key of ordered containers.
  bool operator<(const FilePath& that) const { return path_ < that.path_; }

  const StringType& value() const { return path_; }
  bool empty() const { return path_.empty(); }
  void clear() { path_.clear(); }

  static bool IsSeparator(CharType character);

  // The components from the root down: C:\a\b gives "C:", "\", "a", "b".
  void GetComponents(std::vector<StringType>* components) const;

  // True when this path is a proper ancestor of |child|.
  bool IsParent(const FilePath& child) const;

  // When this path is a proper ancestor of |child|, appends the components
  // of |child| below it to |path| (if given) and returns true.
  bool AppendRelativePath(const FilePath& child, FilePath* path) const;

  // The folder holding the last component: C:\a\b gives C:\a, a bare name
  // gives ".".
  FilePath DirName() const;

  // The last component: C:\a\b gives b.
  FilePath BaseName() const;

  // The extension of the last component with its leading dot, or empty.
  // "archive.tar.gz" gives ".tar.gz" and "page.user.js" gives ".user.js".
  StringType Extension() const;

  FilePath RemoveExtension() const;

  // C:\a\file.txt with " (1)" gives C:\a\file (1).txt. Gives an empty path
  // when the last component is empty, "." or "..".
  FilePath InsertBeforeExtension(StringPieceType suffix) const;
  FilePath InsertBeforeExtensionASCII(StringPiece suffix) const;

  // Both give an empty path when the last component is empty, "." or "..".
  FilePath AddExtension(StringPieceType extension) const;
  FilePath ReplaceExtension(StringPieceType extension) const;

  // Appends a component, putting one backslash in between where needed.
  // The component is not checked to be relative.
  FilePath Append(StringPieceType component) const;
  FilePath Append(const FilePath& component) const;
  FilePath AppendASCII(StringPiece component) const;

  // True for "C:\..." and for network paths ("\\server..."); false for
  // "C:", "C:name", "\name" and relative paths.
  bool IsAbsolute() const;

  FilePath StripTrailingSeparators() const;

  // True when a component is ".." (possibly padded with dots and the
  // whitespace Windows strips from names), so the path may leave its folder.
  bool ReferencesParent() const;

  // The text when it is all ASCII, else an empty string.
  std::string MaybeAsASCII() const;

  // The text as UTF-8; "unsafe" because the conversion may be lossy for
  // malformed text.
  std::string AsUTF8Unsafe() const;

  static FilePath FromUTF8Unsafe(StringPiece utf8);
  static FilePath FromUTF16Unsafe(StringPieceType utf16);

  // Every slash turned into a backslash.
  FilePath NormalizePathSeparators() const;
  // Every separator turned into |separator|.
  FilePath NormalizePathSeparatorsTo(CharType separator) const;

  // Character-by-character comparison after upper-casing each character the
  // way the system does; -1, 0 or 1. Not locale aware.
  static int CompareIgnoreCase(StringPieceType string1,
                               StringPieceType string2);
  static bool CompareEqualIgnoreCase(StringPieceType string1,
                                     StringPieceType string2) {
    return CompareIgnoreCase(string1, string2) == 0;
  }
  static bool CompareLessIgnoreCase(StringPieceType string1,
                                    StringPieceType string2) {
    return CompareIgnoreCase(string1, string2) < 0;
  }

 private:
  // Removes trailing separators in place, keeping a root such as "C:\",
  // "\" or the "\\" of a network path.
  void StripTrailingSeparatorsInternal();

  StringType path_;
};

// Compares two path texts: a leading drive letter without case, the rest
// exactly.
bool EqualDriveLetterCaseInsensitive(StringPiece16 a, StringPiece16 b);

// Writes the path as UTF-8 (for logs and test failure messages).
std::ostream& operator<<(std::ostream& out, const FilePath& file_path);

}  // namespace base

#endif  // BASE_FILES_FILE_PATH_H_
