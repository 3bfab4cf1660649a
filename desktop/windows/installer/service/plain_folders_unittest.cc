/*
 * Runs the route and removal functions on real folders in a temporary directory, with a real
 * folder link where one can be made. The fixture builds the tree and notes in linked_ whether the
 * link exists; checks that need it are skipped otherwise. Each route case goes through both
 * GetFolderRoute() and one shared PlainFolders, so the remembered answers must agree with fresh
 * ones.
 */
#include "desktop/windows/installer/service/plain_folders.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/test/file_links.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// A top folder, a folder of the user's elsewhere, and a link in the top
// that leads to it.
class PlainFoldersTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    top_ = temp_.GetPath().Append(L"Install");
    outside_ = temp_.GetPath().Append(L"Users own");
    ASSERT_TRUE(base::CreateDirectory(top_.Append(L"42.0\\resources")));
    // The link's target holds "sub", so "43.0\sub" does exist when the link is followed. Only a
    // check of the link itself can tell it from a plain folder.
    ASSERT_TRUE(base::CreateDirectory(outside_.Append(L"sub")));
    ASSERT_EQ(1, base::WriteFile(top_.Append(L"file.txt"), "x", 1));
    link_ = top_.Append(L"43.0");
    // Kept rather than asserted, so that the checks without a link still run where none can be
    // made.
    linked_ = base::CreateFolderLink(link_, outside_);
  }

  void TearDown() override {
    // The link goes before temp_ is destroyed, so that the clean-up of the temporary tree does not
    // meet it.
    if (linked_) {
      EXPECT_TRUE(base::RemoveLink(link_));
    }
  }

  base::ScopedTempDir temp_;
  base::FilePath top_;
  base::FilePath outside_;
  base::FilePath link_;
  bool linked_ = false;
};

TEST_F(PlainFoldersTest, RouteOfEachFolder) {
  if (!linked_)
    GTEST_SKIP() << "no way to make a folder link here";
  // The first folder from the top that is not plain decides: "43.0\missing\deeper" is
  // kThroughLink, not kMissing, because "43.0" is looked at first. "file.txt\below" is kMissing
  // because "file.txt" is no directory.
  const struct {
    const wchar_t* folder;
    FolderRoute route;
  } kCases[] = {
      {L"", FolderRoute::kPlain},
      {L"42.0", FolderRoute::kPlain},
      {L"42.0\\resources", FolderRoute::kPlain},
      {L"42.0\\resources\\", FolderRoute::kPlain},
      {L"43.0", FolderRoute::kThroughLink},
      {L"43.0\\sub", FolderRoute::kThroughLink},
      {L"43.0\\missing\\deeper", FolderRoute::kThroughLink},
      {L"44.0", FolderRoute::kMissing},
      {L"44.0\\resources", FolderRoute::kMissing},
      {L"file.txt", FolderRoute::kMissing},
      {L"file.txt\\below", FolderRoute::kMissing},
  };
  base::ScopedLogCapture capture(logging::LOG_WARNING);
  // One object serves all the cases, so "43.0\sub" is answered from the route already stored for
  // "43.0".
  PlainFolders shared(top_);
  for (const auto& c : kCases) {
    const base::FilePath folder = *c.folder ? top_.Append(c.folder) : top_;
    EXPECT_EQ(c.route, GetFolderRoute(top_, folder)) << c.folder;
    EXPECT_EQ(c.route, shared.Route(folder)) << c.folder;
    // Missing folders count as reached; among these cases only the link is refused. The outside
    // folders are checked after the loop.
    EXPECT_EQ(c.route != FolderRoute::kThroughLink, shared.Reaches(folder))
        << c.folder;
  }
  EXPECT_EQ(FolderRoute::kOutside, shared.Route(outside_));
  EXPECT_EQ(FolderRoute::kOutside, shared.Route(temp_.GetPath()));
  EXPECT_FALSE(shared.Reaches(outside_.Append(L"sub")));
  // The shared routes tell the link once, however many folders lie below
  // it; GetFolderRoute() tells nothing.
  const std::vector<std::string> lines = capture.lines();
  // Three cases pass through the link, and each is asked by Route() and again by Reaches(), yet
  // one warning is expected. The colon ties the match to the link itself, as the warning puts it
  // right after the path.
  EXPECT_EQ(
      1, std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Not following") != std::string::npos &&
               line.find("43.0:") != std::string::npos;
      }));
}

TEST_F(PlainFoldersTest, EmptyFoldersGoUpToTheTopAndNeverThroughALink) {
  const base::FilePath deep = top_.Append(L"a\\b\\c");
  ASSERT_TRUE(base::CreateDirectory(deep));
  // Removes c, then b, then a, and ends when the next folder up is the top.
  RemoveEmptyFoldersBelow(top_, deep);
  EXPECT_FALSE(base::PathExists(top_.Append(L"a")));
  EXPECT_TRUE(base::DirectoryExists(top_));

  // A folder that holds something stops the removal.
  ASSERT_TRUE(base::CreateDirectory(deep));
  ASSERT_EQ(1, base::WriteFile(top_.Append(L"a\\kept.txt"), "x", 1));
  // Here c and b go, but RemoveDirectoryW fails on "a", which still holds kept.txt, and that ends
  // the loop.
  RemoveEmptyFoldersBelow(top_, deep);
  EXPECT_FALSE(base::PathExists(top_.Append(L"a\\b")));
  EXPECT_TRUE(base::PathExists(top_.Append(L"a\\kept.txt")));

  // A top emptied of all it held stays all the same.
  const base::FilePath other = temp_.GetPath().Append(L"Other");
  ASSERT_TRUE(base::CreateDirectory(other.Append(L"only")));
  // In the first check the top also held other folders and could not have been removed anyway.
  // This one is left empty, so only the loop's bound keeps it.
  RemoveEmptyFoldersBelow(other, other.Append(L"only"));
  EXPECT_FALSE(base::PathExists(other.Append(L"only")));
  EXPECT_TRUE(base::DirectoryExists(other));

  if (!linked_)
    GTEST_SKIP() << "no way to make a folder link here";
  // Behind a link nothing goes: neither the user's emptied folder, nor
  // the link.
  RemoveEmptyFoldersBelow(top_, link_.Append(L"sub"));
  // This folder is empty, so a removal tried through the link would have succeeded; that it is
  // still there shows that none was tried.
  EXPECT_TRUE(base::DirectoryExists(outside_.Append(L"sub")));
  EXPECT_TRUE(base::IsReparsePoint(link_));
}

}  // namespace
}  // namespace installer
