// The picture conversion of the document exports: every picture type from a
// bitmap and from a metafile, read back by Pillow (the metafile types by
// their headers and records, as Pillow only identifies those on this
// platform), plus the names of the types and the refusal of empty graphics.

#include "export/package/qdxImageConverter.h"

#include "platform/EmfFormat.h"
#include "platform/MetafileCanvas.h"
#include "platform/MetafilePlayer.h"
#include "platform/RasterCanvas.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr TColor Red = RGBColor(255, 0, 0), Green = RGBColor(0, 255, 0), Blue = RGBColor(0, 0, 255),
                 Yellow = RGBColor(255, 255, 0), Teal = RGBColor(0x33, 0x66, 0x99), Magenta = RGBColor(255, 0, 255);

// Format, mode, size and transparency as Pillow sees them, then the pixels
// (rrggbb, rows from the top). A placeable WMF is sized by its bounding box
// and its pixels are those of the bitmap in its stretch record, opened as a
// BMP; an EMF is sized by its bounds and has no pixels here.
const char* const PillowDump = R"(import io, struct, sys
from PIL import Image
path = sys.argv[1]
data = open(path, 'rb').read()
im = Image.open(path)
transparency = str(im.info.get('transparency')).replace(' ', '')
if im.format == 'WMF':
    x0, y0, x1, y1 = im.info['wmf_bbox']
    print(im.format, 'EMF' if data[40:44] == b' EMF' else 'WMF', x1 - x0, y1 - y0, transparency)
    if data[40:44] == b' EMF':
        sys.exit(0)
    pos = 40
    while pos < len(data):
        size, function = struct.unpack_from('<IH', data, pos)
        if function == 0x0F43:
            dib = data[pos + 28:pos + 2 * size]
        pos += 2 * size
    header = struct.unpack_from('<I', dib)[0]
    im = Image.open(io.BytesIO(b'BM' + struct.pack('<IHHI', 14 + len(dib), 0, 0, 14 + header) + dib))
else:
    print(im.format, im.mode, im.size[0], im.size[1], transparency)
rgb = im.convert('RGB')
print(' '.join('%02x%02x%02x' % rgb.getpixel((x, y)) for y in range(im.size[1]) for x in range(im.size[0])))
)";

struct TPillowImage {
  std::string Format, Mode, Transparency;
  int Width = 0, Height = 0;
  std::vector<TColor> Pixels;
};

TPillowImage ReadWithPillow(const TTempDir& dir, const std::string& bytes) {
  WriteWholeFile(dir / "dump.py", PillowDump);
  WriteWholeFile(dir / "picture", bytes);
  const TShellRun run = RunShell("/usr/bin/python3 '" + dir / "dump.py" + "' '" + dir / "picture" + "'");
  EXPECT_EQ(run.Code, 0) << run.Output;
  TPillowImage im;
  std::istringstream in(run.Output);
  in >> im.Format >> im.Mode >> im.Width >> im.Height >> im.Transparency;
  std::string hex;
  while (in >> hex) {
    const unsigned long v = std::strtoul(hex.c_str(), nullptr, 16);
    im.Pixels.push_back(RGBColor(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)));
  }
  return im;
}

std::string Save(const TqdxGraphic& graphic, TqdxPictureType type) {
  TMemoryStream s;
  SaveGraphicAs(graphic, s, type);
  return s.Data();
}

uint32_t U32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

int ChannelDistance(TColor a, TColor b) {
  return std::max({std::abs(GetRValue(a) - GetRValue(b)), std::abs(GetGValue(a) - GetGValue(b)),
                   std::abs(GetBValue(a) - GetBValue(b))});
}

// A graphic with the picture it should give, pixel by pixel. Colours come in
// blocks of 4 x 4 pixels so that JPEG, which halves colour resolution and
// blurs colour edges, keeps the middle of each block near its colour.
struct TSample {
  const char* Name;
  TqdxGraphic Graphic;
  int Width, Height;
  std::function<TColor(int, int)> Expected;
};

TqdxGraphic BitmapGraphic(const TBitmap& bitmap) {
  TqdxGraphic graphic;
  graphic.Bitmap = &bitmap;
  return graphic;
}

struct TSamples {
  TBitmap Opaque{16, 8};
  TBitmap Alpha{8, 4, TPixelFormat::pf32bit};
  std::string Emf;
  std::vector<TSample> List;

  TSamples() {
    static const TColor blocks[2][4] = {{Red, Green, Blue, clWhiteRGB}, {clBlackRGB, Yellow, Teal, Magenta}};
    auto blockColor = [](int x, int y) { return blocks[y / 4][x / 4]; };
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) Opaque.SetPixel(x, y, blockColor(x, y));
    // Opaque red on the left, transparent blue on the right: over white.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) Alpha.SetPixel(x, y, x < 4 ? Red : Blue, x < 4 ? 255 : 0);
    // A metafile of 16 x 12: a blue square at the top left and a red bar,
    // nothing drawn elsewhere.
    TMetafileCanvas canvas(16, 12);
    canvas.FillRect(TRect{0, 0, 4, 4}, TBrush{TBrushStyle::bsSolid, Blue});
    canvas.FillRect(TRect{4, 4, 12, 8}, TBrush{TBrushStyle::bsSolid, Red});
    Emf = canvas.Finish();

    List.push_back({"bitmap", BitmapGraphic(Opaque), 16, 8, blockColor});
    List.push_back({"bitmap with alpha", BitmapGraphic(Alpha), 8, 4,
                    [](int x, int) { return x < 4 ? Red : clWhiteRGB; }});
    List.push_back({"metafile", TqdxGraphic{nullptr, Emf, 16, 12}, 16, 12, [](int x, int y) {
                      if (x < 4 && y < 4) return Blue;
                      if (x >= 4 && x < 12 && y >= 4 && y < 8) return Red;
                      return clWhiteRGB;
                    }});
  }
};

// Every pixel exactly, or (tolerance > 0) within the tolerance per channel
// those whose neighbours all have their colour: edges of colour blur.
void ExpectPixels(const TSample& s, const std::vector<TColor>& pixels, int tolerance) {
  ASSERT_EQ(pixels.size(), size_t(s.Width) * size_t(s.Height));
  auto inside = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = std::clamp(x + dx, 0, s.Width - 1), ny = std::clamp(y + dy, 0, s.Height - 1);
        if (s.Expected(nx, ny) != s.Expected(x, y)) return false;
      }
    return true;
  };
  for (int y = 0; y < s.Height; ++y)
    for (int x = 0; x < s.Width; ++x) {
      const TColor got = pixels[size_t(y * s.Width + x)], want = s.Expected(x, y);
      if (tolerance == 0) {
        EXPECT_EQ(got, want) << x << "," << y;
      } else if (inside(x, y)) {
        EXPECT_LE(ChannelDistance(got, want), tolerance) << x << "," << y;
      }
    }
}

// The records of an enhanced metafile, by type.
std::vector<uint32_t> EmfRecordTypes(const std::string& emf) {
  std::vector<uint32_t> types;
  for (const Emf::TEmfRecord& r : Emf::EnumerateEmfRecords(emf).Records) types.push_back(r.Type);
  return types;
}

}  // namespace

TEST(ImageConverter, NamesEveryPictureType) {
  struct TCase {
    TqdxPictureType Type;
    const char* Extension;
    const char* ContentType;
  } cases[] = {
      {gpPNG, "png", "image/png"},   {gpBMP, "bmp", "image/bmp"},  {gpEMF, "emf", "image/x-emf"},
      {gpWMF, "wmf", "image/x-wmf"}, {gpJPG, "jpg", "image/jpeg"}, {gpGIF, "gif", "image/gif"},
      {TqdxPictureType(6), "", ""},  {TqdxPictureType(255), "", ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(PictureTypeExtension(c.Type), c.Extension) << int(c.Type);
    EXPECT_EQ(PictureTypeContentType(c.Type), c.ContentType) << int(c.Type);
  }
}

TEST(ImageConverter, RasterTypesReadBackWithTheirPixels) {
  struct TType {
    TqdxPictureType Type;
    const char* Format;  // as Pillow names it
    const char* Mode;
    const char* Transparency;
    int Tolerance;  // per channel; 0 for the lossless types
  } types[] = {
      {gpPNG, "PNG", "RGB", "(255,255,255)", 0},
      {gpBMP, "BMP", "RGB", "None", 0},
      {gpGIF, "GIF", "P", "None", 0},
      {gpJPG, "JPEG", "RGB", "None", 24},
      {gpWMF, "WMF", "WMF", "None", 0},
  };
  const TSamples samples;
  TTempDir dir;
  for (const TSample& s : samples.List)
    for (const TType& t : types) {
      SCOPED_TRACE(std::string(s.Name) + " as " + t.Format);
      const std::string bytes = Save(s.Graphic, t.Type);
      EXPECT_EQ(bytes, Save(s.Graphic, t.Type)) << "the same bytes every time";
      const TPillowImage im = ReadWithPillow(dir, bytes);
      EXPECT_EQ(im.Format, t.Format);
      EXPECT_EQ(im.Mode, t.Mode);
      EXPECT_EQ(im.Width, s.Width);
      EXPECT_EQ(im.Height, s.Height);
      EXPECT_EQ(im.Transparency, t.Transparency);
      ExpectPixels(s, im.Pixels, t.Tolerance);
      // What Pillow does not say: PNG is 8-bit RGB (colour type 2), BMP 24
      // bits per pixel, GIF the 89a version, WMF placeable at 96 per inch.
      switch (t.Type) {
        case gpPNG:
          EXPECT_EQ(bytes[24], 8);
          EXPECT_EQ(bytes[25], 2);
          EXPECT_NE(bytes.find("tRNS"), std::string::npos);
          break;
        case gpBMP:
          EXPECT_EQ(bytes[28], 24);
          break;
        case gpGIF:
          EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
          break;
        case gpWMF:
          EXPECT_EQ(U32(bytes, 0), 0x9AC6CDD7u);
          EXPECT_EQ(bytes[14], 96);
          break;
        default:
          break;
      }
    }
}

TEST(ImageConverter, MetafileTypeKeepsMetafilesAndWrapsBitmaps) {
  const TSamples samples;
  TTempDir dir;
  for (const TSample& s : samples.List) {
    SCOPED_TRACE(s.Name);
    const std::string emf = Save(s.Graphic, gpEMF);
    EXPECT_EQ(emf, Save(s.Graphic, gpEMF)) << "the same bytes every time";
    if (!s.Graphic.Bitmap) {
      EXPECT_EQ(emf, s.Graphic.Emf) << "a metafile is written as it is";
      continue;
    }
    // The header: its type, signature, total size and a frame of the
    // picture's size; one bitmap record between header and end.
    ASSERT_GE(emf.size(), Emf::Header::Size);
    EXPECT_EQ(U32(emf, 0), Emf::EMR_HEADER);
    EXPECT_EQ(U32(emf, Emf::Header::Signature), Emf::HeaderSignature);
    EXPECT_EQ(U32(emf, Emf::Header::Bytes), emf.size());
    EXPECT_EQ(U32(emf, Emf::Header::Frame + 8), uint32_t(TMetafileCanvas::PixelsToFrame(s.Width)));
    EXPECT_EQ(U32(emf, Emf::Header::Frame + 12), uint32_t(TMetafileCanvas::PixelsToFrame(s.Height)));
    const std::vector<uint32_t> types = EmfRecordTypes(emf);
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), Emf::EMR_HEADER);
    EXPECT_EQ(types.back(), Emf::EMR_EOF);
    EXPECT_EQ(std::count(types.begin(), types.end(), Emf::EMR_STRETCHDIBITS), 1);
    // Pillow identifies it by its bounds (inclusive: one pixel less).
    const TPillowImage im = ReadWithPillow(dir, emf);
    EXPECT_EQ(im.Format, "WMF");
    EXPECT_EQ(im.Mode, "EMF");
    EXPECT_EQ(im.Width, s.Width - 1);
    EXPECT_EQ(im.Height, s.Height - 1);
    // Played back onto white it is the picture, alpha laid over white.
    TBitmap played(s.Width, s.Height);
    played.Fill(clWhiteRGB);
    TRasterCanvas canvas(played);
    EXPECT_TRUE(PlayMetafile(emf, canvas, TRect{0, 0, s.Width, s.Height}).Complete);
    std::vector<TColor> pixels;
    for (int y = 0; y < s.Height; ++y)
      for (int x = 0; x < s.Width; ++x) pixels.push_back(played.GetPixel(x, y));
    ExpectPixels(s, pixels, 0);
  }
}

TEST(ImageConverter, EmptyGraphicsAndUnknownTypesRaise) {
  const TBitmap none;
  const std::string emf = TSamples().Emf;
  struct TCase {
    const char* Name;
    TqdxGraphic Graphic;
    TqdxPictureType Type;
    const char* Message;
  } cases[] = {
      {"nothing", TqdxGraphic{}, gpPNG, "Cannot save an empty picture"},
      {"empty bitmap", TqdxGraphic{&none, {}, 5, 5}, gpBMP, "Cannot save an empty picture"},
      {"metafile of no width", TqdxGraphic{nullptr, emf, 0, 12}, gpEMF, "Cannot save an empty picture"},
      {"metafile of no height", TqdxGraphic{nullptr, emf, 16, 0}, gpGIF, "Cannot save an empty picture"},
      {"size without a picture", TqdxGraphic{nullptr, {}, 16, 12}, gpWMF, "Cannot save an empty picture"},
      {"unknown type", TqdxGraphic{nullptr, emf, 16, 12}, TqdxPictureType(6), "Unknown picture type"},
  };
  for (const TCase& c : cases) {
    TMemoryStream s;
    try {
      SaveGraphicAs(c.Graphic, s, c.Type);
      ADD_FAILURE() << c.Name << ": no error";
    } catch (const EStreamError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << c.Name << ": " << e.what();
    }
    EXPECT_EQ(s.Size(), 0) << c.Name;
  }
}
