// The file transport: streams by name below the base folder, output that
// appears only when complete, scratch containers.

#include "export/qdxIOTransport.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

// Lists every file and folder below root as a path relative to it, sorted so that comparisons do
// not depend on the order of the directory walk; folders are entries of their own, so a file two
// levels deep also brings both of its folders into the list.
std::vector<std::string> FilesBelow(const std::filesystem::path& root) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    names.push_back(std::filesystem::relative(e.path(), root).string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every write test opens the same way: BasePath is the folder with a trailing separator (appending
// an empty part adds one), FileName the full path of the main output, and access is write.
// ASSERT_TRUE in a void helper only returns from the helper, so a test goes on after a failed open
// and fails on its later checks.
void Open(TqdxIOTransportFile& t, const TTempDir& dir, const std::string& name) {
  t.BasePath = dir / "";
  t.FileName = dir / name;
  t.FileAccess = faWrite;
  ASSERT_TRUE(t.OpenConnection());
}

}  // namespace

// The main file appears when its stream is freed and side files when the connection closes;
// afterwards the transport keeps no nodes.
TEST(IOTransportFile, OutputAppearsOnlyWhenClosedAfterSuccess) {
  TTempDir dir;
  TqdxIOTransportFile t;
  Open(t, dir, "doc.html");
  // GetStream with no name and with the empty name must return the same main stream object, so
  // both spellings write into one file.
  TStream* main = t.GetStream();
  EXPECT_EQ(t.GetStream(""), main);  // one stream per name
  main->WriteString("<html>");
  t.GetStream("doc.files/img/1.png")->WriteString("png");
  // Written bytes stay away from the final path until the stream is freed or the connection
  // closed, so neither file exists yet.
  EXPECT_FALSE(std::filesystem::exists(dir / "doc.html"));
  EXPECT_FALSE(std::filesystem::exists(dir / "doc.files/img/1.png"));
  t.FreeStream(main);
  EXPECT_EQ(ReadWholeFile(dir / "doc.html"), "<html>");
  // The image stream was never freed, so closing publishes it together with the folders its name
  // implies.
  t.CloseConnection();
  EXPECT_EQ(ReadWholeFile(dir / "doc.files/img/1.png"), "png");
  EXPECT_EQ(FilesBelow(dir.Path()),
            (std::vector<std::string>{"doc.files", "doc.files/img", "doc.files/img/1.png", "doc.html"}));
  // Closing releases the whole node tree, which lets the same object open a new connection later,
  // as the thousands test does.
  EXPECT_TRUE(t.Root().Nodes.empty());
}

// MarkFailed before CloseConnection throws away everything written, so the file from before the
// run keeps its old bytes and the side file never shows up.
TEST(IOTransportFile, AFailedRunLeavesTheOldFileAndNothingElse) {
  TTempDir dir;
  WriteWholeFile(dir / "out.pdf", "old");
  TqdxIOTransportFile t;
  Open(t, dir, "out.pdf");
  t.GetStream()->WriteString("partial");
  t.GetStream("extra.txt")->WriteString("x");
  t.MarkFailed();
  t.CloseConnection();
  EXPECT_EQ(ReadWholeFile(dir / "out.pdf"), "old");
  EXPECT_EQ(FilesBelow(dir.Path()), std::vector<std::string>{"out.pdf"});

  // A transport dropped with open streams discards them too.
  {
    // This transport is destroyed with its main stream open and without CloseConnection; out.pdf
    // must still be untouched.
    TqdxIOTransportFile abandoned;
    Open(abandoned, dir, "out.pdf");
    abandoned.GetStream()->WriteString("lost");
  }
  EXPECT_EQ(ReadWholeFile(dir / "out.pdf"), "old");
  EXPECT_EQ(FilesBelow(dir.Path()), std::vector<std::string>{"out.pdf"});
}

// The rejected names are an absolute path, an empty part, "." and ".." parts and a trailing
// separator; each throws EStreamError whose message quotes the name exactly. ADD_FAILURE is
// reached only when nothing was thrown, and an exception of another type leaves the try and fails
// the test.
TEST(IOTransportFile, NamesMustBeRelativePathsOfPlainParts) {
  TTempDir dir;
  TqdxIOTransportFile t;
  Open(t, dir, "out.txt");
  for (const char* bad : {"/etc/passwd", "a//b", "../up.txt", "a/./b", "folder/", "a/.."}) {
    SCOPED_TRACE(bad);
    try {
      t.GetStream(bad);
      ADD_FAILURE() << "expected an error";
    } catch (const EStreamError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Unable to parse path : \"") + bad + "\" to Nodes");
    }
  }
  // A file node is no folder.
  t.GetStream("a.txt");
  // "a.txt" now exists as a file node, so using it as a folder part is refused.
  EXPECT_THROW(t.GetStream("a.txt/b.txt"), EStreamError);
  // With no FileName there is no main stream to open, so the unnamed GetStream throws.
  t.FileName.clear();
  EXPECT_THROW(t.GetStream(), EStreamError);
  t.CloseConnection();
  // Only a.txt is published: the rejected names created nothing on disk, and a stream that was
  // opened but never written still becomes a file.
  EXPECT_EQ(FilesBelow(dir.Path()), std::vector<std::string>{"a.txt"});
}

// Read access needs no OpenConnection here: GetStream opens the existing file that FileName names
// below BasePath, a missing name throws EFOpenError, and closing changes nothing on disk.
TEST(IOTransportFile, ReadingOpensExistingFiles) {
  TTempDir dir;
  WriteWholeFile(dir / "in.txt", "content");
  TqdxIOTransportFile t;
  t.BasePath = dir / "";
  t.FileName = "in.txt";
  t.FileAccess = faRead;
  TStream* s = t.GetStream();
  // The buffer is sized to the seven bytes written above, so ReadBuffer reads exactly the file.
  std::string data(7, '\0');
  s->ReadBuffer(data.data(), data.size());
  EXPECT_EQ(data, "content");
  EXPECT_THROW(t.GetStream("missing.txt"), EFOpenError);
  t.CloseConnection();
  EXPECT_EQ(ReadWholeFile(dir / "in.txt"), "content");
}

// The scratch container is made once per connection below qdxTempFolder(), is closed to other
// users, writes straight to disk, and is deleted when the connection closes, leaving nothing in
// the output folder.
TEST(IOTransportFile, TempContainerIsAPrivateFolderRemovedOnClose) {
  TTempDir dir;
  TqdxIOTransportFile t;
  Open(t, dir, "book.xlsx");
  TqdxCustomIOTransport& scratch = t.TempContainer();
  EXPECT_EQ(&t.TempContainer(), &scratch);
  std::string folder = scratch.BasePath;
  ASSERT_FALSE(folder.empty());
  // rfind with start position 0 can only match at the beginning, so comparing its result with 0
  // checks that the folder path starts with the temp folder.
  EXPECT_EQ(folder.rfind(qdxTempFolder(), 0), 0u);
  // Masking with others_all keeps only the permission bits for other users, and none of them may
  // be set.
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::others_all,
            std::filesystem::perms::none);
  scratch.GetStream("xl/worksheets/sheet1.xml")->WriteString("<x/>");
  // Scratch files are usable at once, before anything is closed.
  EXPECT_TRUE(std::filesystem::exists(folder + "xl/worksheets/sheet1.xml"));
  t.CloseConnection();
  // After close the container is gone, not just emptied, so asking for it without creating it
  // gives nullptr.
  EXPECT_EQ(t.TempContainerIfCreated(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(FilesBelow(dir.Path()).empty());
}

// CloseAndListFiles closes every stream still open, then lists the files lying directly in the
// container in creation order, then the files of each folder in creation order; each entry's
// FileName is BasePath followed by its Name.
TEST(IOTransportFile, ContainerListsItsFilesInCreationOrderFoldersAfterFiles) {
  // Packages are zipped in this order: a part written first (an
  // OpenDocument mimetype) comes first, whatever its name.
  TTempDir dir;
  TqdxIOTransportFile t;
  Open(t, dir, "doc.ods");
  TqdxCustomIOTransport& c = t.TempContainer();
  c.GetStream("mimetype")->WriteString("m");
  TStream* content = c.GetStream("content.xml");
  content->WriteString("c");
  // Freeing content.xml early must not drop it from the list or move its place.
  c.FreeStream(content);
  c.GetStream("META-INF/manifest.xml")->WriteString("x");
  c.GetStream("Pictures/b.png");
  c.GetStream("Pictures/a.png");
  c.GetStream("Zeta.xml");
  std::vector<std::string> names;
  for (const auto& f : c.CloseAndListFiles()) {
    names.push_back(f.Name);
    EXPECT_EQ(f.FileName, c.BasePath + f.Name);
  }
  // Pictures/b.png comes before Pictures/a.png because it was created first; nothing is sorted by
  // name.
  EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "content.xml", "Zeta.xml", "META-INF/manifest.xml",
                                             "Pictures/b.png", "Pictures/a.png"}));
  // Every stream is closed and its bytes are on disk.
  EXPECT_EQ(ReadWholeFile(c.BasePath + "mimetype"), "m");
  EXPECT_EQ(ReadWholeFile(c.BasePath + "META-INF/manifest.xml"), "x");
  t.CloseConnection();
}

// A multi-page output's new folder is built under a hidden name beside it
// and appears whole when the run succeeds; a failed run leaves nothing; an
// existing folder is written into, keeping the user's own files.
TEST(IOTransportFile, NewFoldersAreBuiltAsideAndAppearWhole) {
  TTempDir dir;
  {
    TqdxIOTransportFile t;
    Open(t, dir, "report.html");
    t.GetStream("report.html/1.html")->WriteString("one");
    TStream* two = t.GetStream("report.html/sub/2.html");
    two->WriteString("two");
    t.FreeStream(two);
    auto during = FilesBelow(dir.Path());
    ASSERT_FALSE(during.empty());
    // The hidden build folder's name starts with a dot, which sorts before letters, so it is the
    // first entry while the run is open.
    EXPECT_EQ(during[0].rfind(".report.html.", 0), 0u) << during[0];
    EXPECT_FALSE(std::filesystem::exists(dir / "report.html"));
    t.CloseConnection();
  }
  EXPECT_EQ(FilesBelow(dir.Path()),
            (std::vector<std::string>{"report.html", "report.html/1.html", "report.html/sub", "report.html/sub/2.html"}));
  EXPECT_EQ(ReadWholeFile(dir / "report.html/sub/2.html"), "two");

  // Failed: no folder, no hidden one.
  {
    TqdxIOTransportFile t;
    Open(t, dir, "other.html");
    t.GetStream("other.html/1.html")->WriteString("x");
    t.MarkFailed();
    t.CloseConnection();
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "other.html"));
  // Still the four entries of report.html: the failed run left neither other.html nor its hidden
  // build folder.
  EXPECT_EQ(FilesBelow(dir.Path()).size(), 4u);

  // Existing: written into; the user's file stays.
  WriteWholeFile(dir / "report.html/notes.txt", "mine");
  {
    TqdxIOTransportFile t;
    Open(t, dir, "report.html");
    t.GetStream("report.html/1.html")->WriteString("new one");
    t.CloseConnection();
  }
  EXPECT_EQ(ReadWholeFile(dir / "report.html/1.html"), "new one");
  EXPECT_EQ(ReadWholeFile(dir / "report.html/notes.txt"), "mine");
  // Five entries: the four published earlier plus the user's notes.txt.
  EXPECT_EQ(FilesBelow(dir.Path()).size(), 5u);
}

TEST(IOTransportFile, StreamsAreFreedOneByOneAmongThousands) {
  // A package of a part per page: freeing one stream closes exactly that
  // one, in any order, and names resolve to the same files again after the
  // connection closed and opened anew.
  TTempDir dir;
  TqdxIOTransportFile t;
  Open(t, dir, "deck.pptx");
  TqdxCustomIOTransport& c = t.TempContainer();
  const int n = 3000;
  std::vector<TStream*> parts;
  for (int i = 0; i < n; ++i) {
    // Index 0, 3, 6 and so on goes to media/ and the rest to slides/; for example 2999 leaves 2
    // when divided by 3, giving slides/2999.xml, while 3 gives media/3.xml.
    parts.push_back(c.GetStream((i % 3 == 0 ? "media/" : "slides/") + std::to_string(i) + ".xml"));
    EXPECT_EQ(c.GetStream((i % 3 == 0 ? "media/" : "slides/") + std::to_string(i) + ".xml"), parts.back());
  }
  // Odd indexes are freed from the highest down, so streams close out of creation order while the
  // even ones around them stay open and writable.
  for (int i = n - 1; i >= 0; i -= 2) {
    parts[size_t(i)]->WriteString("odd " + std::to_string(i));
    c.FreeStream(parts[size_t(i)]);
    c.FreeStream(parts[size_t(i)]);  // a second time: nothing
  }
  int unknown = 0;
  // A pointer the container never handed out; the call must leave all open streams as they were.
  c.FreeStream(reinterpret_cast<TStream*>(&unknown));  // never opened here: nothing
  for (int i = 0; i < n; i += 2) parts[size_t(i)]->WriteString("even " + std::to_string(i));
  EXPECT_EQ(ReadWholeFile(c.BasePath + "slides/2999.xml"), "odd 2999");
  EXPECT_EQ(ReadWholeFile(c.BasePath + "media/3.xml"), "odd 3");
  std::vector<std::string> names;
  for (const auto& f : c.CloseAndListFiles()) names.push_back(f.Name);
  ASSERT_EQ(names.size(), size_t(n));
  // media/0.xml was created first and media/ is the first folder, so it leads; slides/2999.xml,
  // the last file of the second folder, ends the list.
  EXPECT_EQ(names.front(), "media/0.xml");
  EXPECT_EQ(names.back(), "slides/2999.xml");
  EXPECT_EQ(ReadWholeFile(c.BasePath + "media/0.xml"), "even 0");
  EXPECT_EQ(ReadWholeFile(c.BasePath + "slides/1000.xml"), "even 1000");
  t.CloseConnection();

  // The same transport object is used again after CloseConnection: its node tree starts empty, and
  // a name given twice still resolves to one stream.
  Open(t, dir, "again.pptx");
  TStream* again = t.GetStream("sub/again.txt");
  EXPECT_EQ(t.GetStream("sub/again.txt"), again);
  again->WriteString("again");
  t.FreeStream(again);
  t.CloseConnection();
  EXPECT_EQ(ReadWholeFile(dir / "sub/again.txt"), "again");
}

// Each live transport is listed in qdxIOTransports(), the newest at the back, and drops out when
// destroyed, so the size returns to its earlier value.
TEST(IOTransportFile, TransportsRegisterWhileTheyLive) {
  size_t before = qdxIOTransports().size();
  {
    TqdxIOTransportFile t;
    ASSERT_EQ(qdxIOTransports().size(), before + 1);
    EXPECT_EQ(qdxIOTransports().back(), &t);
    EXPECT_EQ(t.ClassName(), "TqdxIOTransportFile");
  }
  EXPECT_EQ(qdxIOTransports().size(), before);
}
