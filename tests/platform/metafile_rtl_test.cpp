// A run's right-to-left reading survives the metafile: the recorder writes
// it on the text record and the player hands it to the canvas it plays on,
// as drawing directly does, so the exports order the text alike.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "platform/EmfFormat.h"
#include "platform/Font.h"
#include "platform/MetafileCanvas.h"
#include "platform/MetafilePlayer.h"
#include "platform/VectorCanvas.h"

using namespace Emf;

namespace {

TFont RunFont() {
  TFontDesc d;
  d.FaceName = "Arial";
  d.Height = -16;
  return TFont(d);
}

// Draws one run per case, in order, with the given reading directions.
void DrawRuns(TCanvas& canvas, const TFont& font, const std::vector<bool>& rtl) {
  const std::u16string text = u"abc 123 \u05E9\u05DC\u05D5\u05DD";
  const std::vector<int> advances(text.size(), 8);
  for (size_t i = 0; i < rtl.size(); ++i) {
    TTextRunOptions o;
    o.RtlReading = rtl[i];
    canvas.TextOutRun(4, 4 + 20 * int(i), font, text, advances, o);
  }
}

}  // namespace

TEST(MetafileRtl, RecordAndPlaybackKeepTheReadingDirection) {
  const std::vector<bool> rtl = {true, false, true};
  TFont font = RunFont();
  TMetafileCanvas recorder(200, 80);
  DrawRuns(recorder, font, rtl);
  const std::string emf = recorder.Finish();

  // The records carry the flag (0x80) exactly where the run reads right to left.
  std::vector<bool> flagged;
  for (const TEmfRecord& r : EnumerateEmfRecords(emf).Records)
    if (r.Type == EMR_EXTTEXTOUTW) {
      uint32_t options = 0;
      ASSERT_GE(r.Bytes.size(), ExtTextOut::Options + 4);
      std::memcpy(&options, r.Bytes.data() + ExtTextOut::Options, 4);
      flagged.push_back((options & 0x80) != 0);
    }
  EXPECT_EQ(flagged, rtl);

  // Played back, the canvas receives the same directions as drawing directly.
  TVectorCanvas direct, played;
  DrawRuns(direct, font, rtl);
  TMetafilePlayResult result = PlayMetafile(emf, played, TRect{0, 0, 200, 80});
  EXPECT_TRUE(result.Complete);
  auto directions = [](const TVectorCanvas& c) {
    std::vector<bool> v;
    for (const TVectorRecord& r : c.Records())
      if (const auto* w = std::get_if<TVector_ExtTextOutW>(&r)) v.push_back(w->RtlReading);
    return v;
  };
  EXPECT_EQ(directions(direct), rtl);
  EXPECT_EQ(directions(played), rtl);
}
