// Parts compressed while they are written, then stored in an archive as
// they are.

#include <gtest/gtest.h>
#include <zlib.h>

#include "export/package/qdxDeflatingStream.h"
#include "export/package/qdxZip.h"
#include "tests/TestSupport.h"

namespace {

std::string Inflate(const std::string& raw) { return InflateRaw(raw); }

std::string Sample(size_t size) {
  std::string s;
  for (size_t i = 0; s.size() < size; ++i) s += "<w:t>" + std::to_string(i * 7919 % 1000) + "</w:t>";
  s.resize(size);
  return s;
}

TEST(DeflatingStream, CompressesWhatIsWrittenWithItsCrcAndSize) {
  for (size_t size : {size_t(0), size_t(1), size_t(1 << 20), size_t(5 << 20) + 17}) {
    const std::string data = Sample(size);
    TMemoryStream out;
    TqdxDeflatingStream s(out);
    // Written in uneven pieces, as a part writer does.
    for (size_t at = 0; at < data.size();) {
      // Piece sizes are 1 + at % 70001, so they double while small: at 0 gives 1, at 1 gives 2, at
      // 3 gives 4 and at 7 gives 8.
      size_t n = std::min<size_t>(data.size() - at, 1 + at % 70001);
      s.WriteBuffer(data.data() + at, n);
      at += n;
    }
    // Position counts the uncompressed bytes taken in, even before Finish.
    EXPECT_EQ(s.Position(), static_cast<int64_t>(size));
    // Written and Crc are read only after Finish.
    s.Finish();
    EXPECT_EQ(s.Written(), size);
    EXPECT_EQ(s.Crc(), static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size())));
    EXPECT_EQ(Inflate(out.Data()), data) << size;
  }
}

class TFailingOutput : public TMemoryStream {
 public:
  size_t Write(const void*, size_t) override { throw EStreamError("No space left on device"); }
};

TEST(DeflatingStream, AFailingOutputIsReportedAndAnAbandonedStreamStops) {
  TFailingOutput out;
  {
    TqdxDeflatingStream s(out);
    // 9 MiB means the stream has to pass data to the failing output during WriteBuffer or Finish;
    // either throw passes the test.
    const std::string data = Sample(9 << 20);
    EXPECT_THROW(
        {
          s.WriteBuffer(data.data(), data.size());
          s.Finish();
        },
        EStreamError);
  }
  TMemoryStream fine;
  { TqdxDeflatingStream abandoned(fine); abandoned.WriteString("never finished"); }  // must not hang
  SUCCEED();
}

TEST(ZipDeflatedEntries, ArePackedAsTheyAreAndReadBack) {
  TTempDir dir;
  const std::string data = Sample(3 << 20);
  TMemoryStream compressed;
  TqdxDeflatingStream s(compressed);
  s.WriteString(data);
  s.Finish();
  TqdxZipEntry entry{"word/document.xml", [&] { return std::make_unique<TMemoryStream>(compressed.Data()); }};
  // The CRC and uncompressed size let the archive store the compressed bytes as they are, without
  // compressing them again.
  entry.Deflated = TqdxZipEntry::TDeflated{s.Crc(), s.Written()};
  // Without Deflated set, the archive handles this entry itself.
  TqdxZipEntry small{"small.xml", [] { return std::make_unique<TMemoryStream>(std::string("<a/>")); }};
  {
    TFileStream out(dir / "out.zip", TFileMode::fmCreate);
    TqdxZipArchive().SaveToStream(out, {small, entry});
  }
  WriteWholeFile(dir / "check.py",
                 "import sys, zipfile\n"
                 "z = zipfile.ZipFile(sys.argv[1])\n"
                 "assert z.testzip() is None\n"
                 "i = z.getinfo('word/document.xml')\n"
                 "assert i.compress_type == 8 and i.file_size == int(sys.argv[2]), (i.compress_type, i.file_size)\n"
                 "assert z.read('small.xml') == b'<a/>'\n");
  TShellRun r = RunShell("/usr/bin/python3 " + dir / "check.py" + " " + dir / "out.zip" + " " +
                         std::to_string(data.size()));
  EXPECT_EQ(r.Code, 0) << r.Output;
}

}  // namespace
