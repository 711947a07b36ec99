#include "tests/fuzz/FuzzEntries.h"

#include "app/qdxConverterFactory.h"
#include "app/qdxFormats.h"
#include "app/qdxProgram.h"
#include "document/qdxPreviewPages.h"
#include "document/qdxReport.h"
#include "document/qdxPictureView.h"
#include "platform/Bitmap.h"
#include "platform/RasterCanvas.h"
#include "platform/Streams.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

void qdxFuzzLoadReport(std::string_view bytes) {
  TqdxReport report;
  TqdxPreviewPages pages(&report);
  TMemoryStream stream(std::string{bytes});
  pages.LoadFromStream(stream, true);
  for (int i = 0; i < pages.Count(); ++i) {
    pages.GetPageSize(i);
    pages.GetPage(i);
    pages.ClearPageCache();
  }
}

void qdxFuzzDrawPicture(std::string_view bytes) {
  TqdxPictureView view;
  view.SetBounds(0, 0, 64, 48);
  view.Stretched = bytes.size() % 2 == 0;
  view.KeepAspectRatio = bytes.size() % 3 == 0;
  if (!view.GetPicture()->LoadFromFileBytes(bytes)) return;
  TBitmap surface(80, 60);
  TRasterCanvas canvas(surface);
  view.Draw(canvas, 1, 1, 0, 0);
}

void qdxFuzzConvert(std::string_view bytes, const std::string& folder) {
  if (bytes.empty()) return;
  const size_t formats = QDPFormats.size();
  const std::string format(QDPFormats[static_cast<unsigned char>(bytes[0]) % formats].Name);
  const std::string source = folder + "/fuzz.qdp";
  {
    std::ofstream out(source, std::ios::binary | std::ios::trunc);
    out.write(bytes.data() + 1, std::streamsize(bytes.size() - 1));
  }
  std::filesystem::create_directories(folder + "/out");
  ::setenv("QDX_SETTINGS_FILE", (folder + "/settings.ini").c_str(), 1);
  std::ostringstream out, err;
  QDPConverterMain({source, folder + "/out/fuzz", "--OUTPUT=" + format}, out, err, DefaultConverterEnv());
}
