// The options dialogs of the Excel XML table and of RTF: each control
// reaches its property, and OK without changes keeps what is stored.

#include "GuiSupport.h"

#include "app/gui/qdxRTFExportDialog.h"
#include "app/gui/qdxXMLExportDialog.h"
#include "export/table/qdxExportRTF.h"
#include "export/table/qdxExportXML.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <cstdio>
#include <filesystem>

namespace {

struct TXMLOptions {
  // The loop copies only EmptyLines, Suppress, PageBreaks, RowsCount and Split into the filter.
  // Wysiwyg and Background are taken as the filter has them from construction.
  bool EmptyLines = true, Suppress = false, PageBreaks = true, Wysiwyg = true, Background = true;
  TqdxSplitToSheet Split = ssNotSplit;
  int RowsCount = 0;
};

// The rows count is read through its getter, as it is set through SetRowsCount.
void ExpectOptions(const TXMLOptions& want, const TqdxXMLExport& f) {
  EXPECT_EQ(f.EmptyLines, want.EmptyLines);
  EXPECT_EQ(f.SuppressPageHeadersFooters, want.Suppress);
  EXPECT_EQ(f.ExportPageBreaks, want.PageBreaks);
  EXPECT_EQ(f.Wysiwyg, want.Wysiwyg);
  EXPECT_EQ(f.Background, want.Background);
  EXPECT_EQ(f.Split, want.Split);
  EXPECT_EQ(f.GetRowsCount(), want.RowsCount);
}

}  // namespace

TEST(TableExportDialogs, AreRegisteredForTheirFilters) {
  // A QApplication must exist before any dialog code runs.
  TestApp();
  TqdxXMLExport xml;
  TqdxRTFExport rtf;
  qdxRegisterExportDialogs();
  // After registration each filter reports its own dialog's Create function.
  EXPECT_EQ(xml.DialogClass(), &TqdxXMLExportDialog::Create);
  EXPECT_EQ(rtf.DialogClass(), &TqdxRTFExportDialog::Create);
  qdxUnregisterExportDialogs();
  // Unregistering takes both away again, so later tests start with no dialogs registered.
  EXPECT_EQ(xml.DialogClass(), nullptr);
  EXPECT_EQ(rtf.DialogClass(), nullptr);
}

// "Continuous" shows the filter's page-less settings and sets both of them.
TEST(TableExportDialogs, XMLDialogShowsContinuousFromEitherSetting) {
  TestApp();
  struct {
    bool EmptyLines, Suppress, Shown;
  } cases[] = {{true, false, false}, {false, false, true}, {true, true, true}, {false, true, true}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::string("EmptyLines ") + (c.EmptyLines ? "on" : "off") + ", suppress " + (c.Suppress ? "on" : "off"));
    TqdxXMLExport f(nullptr, true);
    f.EmptyLines = c.EmptyLines;
    f.SuppressPageHeadersFooters = c.Suppress;
    TqdxXMLExportDialog d(f);
    d.ReadFromFilter(f);
    EXPECT_EQ(d.cbContinuous->isChecked(), c.Shown);
    // While Continuous is shown, the page breaks box is disabled.
    EXPECT_EQ(d.cbPageBreaks->isEnabled(), !c.Shown);
    // Untouched, the combination stays as stored.
    d.WriteToFilter(f);
    EXPECT_EQ(f.EmptyLines, c.EmptyLines);
    EXPECT_EQ(f.SuppressPageHeadersFooters, c.Suppress);
    EXPECT_TRUE(f.ExportPageBreaks);
  }
}

TEST(TableExportDialogs, XMLDialogControlsReachTheirProperties) {
  TestApp();
  using D = TqdxXMLExportDialog;
  // Each case starts a fresh filter from Start, applies one change to the dialog, writes it back
  // and compares all options with Want.
  struct {
    const char* Name;
    TXMLOptions Start;
    std::function<void(D&)> Act;
    TXMLOptions Want;
  } cases[] = {
      {"nothing", {}, [](D&) {}, {}},
      {"continuous on", {}, [](D& d) { d.cbContinuous->setChecked(true); }, {false, true, false, true, true, ssNotSplit, 0}},
      {"continuous off keeps page breaks",
       {false, true, true, true, true, ssNotSplit, 0},
       [](D& d) { d.cbContinuous->setChecked(false); },
       {true, false, true, true, true, ssNotSplit, 0}},
      {"page breaks off", {}, [](D& d) { d.cbPageBreaks->setChecked(false); }, {true, false, false, true, true, ssNotSplit, 0}},
      {"WYSIWYG off", {}, [](D& d) { d.cbWysiwyg->setChecked(false); }, {true, false, true, false, true, ssNotSplit, 0}},
      {"background off", {}, [](D& d) { d.cbBackground->setChecked(false); }, {true, false, true, true, false, ssNotSplit, 0}},
      {"report pages", {}, [](D& d) { d.rbSplit[ssRPages]->setChecked(true); }, {true, false, true, true, true, ssRPages, 0}},
      {"print on parent", {}, [](D& d) { d.rbSplit[ssPrintOnPrev]->setChecked(true); },
       {true, false, true, true, true, ssPrintOnPrev, 0}},
      {"typing a rows count", {}, [](D& d) { QTest::keyClicks(d.edRowsCount, "25"); },
       {true, false, true, true, true, ssRowsCount, 25}},
      {"letters are not taken", {}, [](D& d) { QTest::keyClicks(d.edRowsCount, "1x2-"); },
       {true, false, true, true, true, ssRowsCount, 12}},
      {"rows count without a number", {}, [](D& d) { d.rbSplit[ssRowsCount]->setChecked(true); },
       {true, false, true, true, true, ssNotSplit, 0}},
      {"another choice drops the rows count",
       {true, false, true, true, true, ssRowsCount, 30},
       [](D& d) { d.rbSplit[ssRPages]->setChecked(true); },
       {true, false, true, true, true, ssRPages, 0}},
      {"a new rows count", {true, false, true, true, true, ssRowsCount, 30},
       [](D& d) {
         // ReadFromFilter put the stored 30 in the field; without clearing it, typing 7 would give
         // 307.
         d.edRowsCount->clear();
         QTest::keyClicks(d.edRowsCount, "7");
       },
       {true, false, true, true, true, ssRowsCount, 7}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TqdxXMLExport f(nullptr, true);
    f.EmptyLines = c.Start.EmptyLines;
    f.SuppressPageHeadersFooters = c.Start.Suppress;
    f.ExportPageBreaks = c.Start.PageBreaks;
    f.SetRowsCount(c.Start.RowsCount);
    f.Split = c.Start.Split;
    TqdxXMLExportDialog d(f);
    d.ReadFromFilter(f);
    // The title is checked in every case, after ReadFromFilter.
    EXPECT_EQ(d.windowTitle(), "Export to Excel table (XML)");
    c.Act(d);
    d.WriteToFilter(f);
    ExpectOptions(c.Want, f);
  }
}

TEST(TableExportDialogs, RTFDialogControlsReachTheirProperties) {
  TestApp();
  using D = TqdxRTFExportDialog;
  struct {
    const char* Name;
    std::function<void(D&)> Act;
    std::function<bool(const TqdxRTFExport&)> Holds;
  } cases[] = {
      {"nothing", [](D&) {},
       [](const TqdxRTFExport& f) {
         // The values of a fresh filter, which the untouched dialog must write back.
         return f.HeaderFooterMode == hfText && f.ExportPageBreaks && f.ExportPictures && f.PictureType == gpPNG &&
                f.Wysiwyg && !f.AutoSize && !f.SuppressPageHeadersFooters && f.Creator == "Quodex";
       }},
      {"None", [](D& d) { d.rbHeaderFooter[2]->setChecked(true); }, [](const TqdxRTFExport& f) { return f.HeaderFooterMode == hfNone; }},
      {"Header/Footer", [](D& d) { d.rbHeaderFooter[1]->setChecked(true); },
       [](const TqdxRTFExport& f) { return f.HeaderFooterMode == hfPrint; }},
      {"continuous", [](D& d) { d.cbContinuous->setChecked(true); }, [](const TqdxRTFExport& f) { return !f.ExportPageBreaks; }},
      {"no pictures", [](D& d) { d.cbPictures->setChecked(false); }, [](const TqdxRTFExport& f) { return !f.ExportPictures; }},
      {"JPEG", [](D& d) { d.cbPictureType->setCurrentText("JPEG"); }, [](const TqdxRTFExport& f) { return f.PictureType == gpJPG; }},
      {"EMF", [](D& d) { d.cbPictureType->setCurrentText("EMF"); }, [](const TqdxRTFExport& f) { return f.PictureType == gpEMF; }},
      {"not WYSIWYG", [](D& d) { d.cbWysiwyg->setChecked(false); }, [](const TqdxRTFExport& f) { return !f.Wysiwyg; }},
      {"rows grow", [](D& d) { d.cbAutoSize->setChecked(true); }, [](const TqdxRTFExport& f) { return f.AutoSize; }},
      {"no page headers", [](D& d) { d.cbSuppressHeaders->setChecked(true); },
       [](const TqdxRTFExport& f) { return f.SuppressPageHeadersFooters; }},
      {"author", [](D& d) { d.edCreator->setText("Accounts"); }, [](const TqdxRTFExport& f) { return f.Creator == "Accounts"; }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh filter in each case, so a case's check sees only its own change.
    TqdxRTFExport f(nullptr, true);
    TqdxRTFExportDialog d(f);
    d.ReadFromFilter(f);
    EXPECT_EQ(d.windowTitle(), "Export to RTF");
    // The group box title is trimmed before comparing, so spacing added around it does not count.
    EXPECT_EQ(d.findChild<QGroupBox*>("gbHeaderFooter")->title().trimmed(), "Page Header/Footer");
    EXPECT_EQ(d.rbHeaderFooter[0]->text(), "Text");
    EXPECT_EQ(d.rbHeaderFooter[1]->text(), "Header/Footer");
    EXPECT_EQ(d.rbHeaderFooter[2]->text(), "None");
    c.Act(d);
    d.WriteToFilter(f);
    EXPECT_TRUE(c.Holds(f));
  }
}

// A format the list does not offer (it is embedded as PNG) is shown as PNG
// and kept unless another one is chosen.
TEST(TableExportDialogs, RTFDialogKeepsAPictureFormatItDoesNotOffer) {
  TestApp();
  TqdxRTFExport f(nullptr, true);
  // GIF is not in the list.
  f.PictureType = gpGIF;
  TqdxRTFExportDialog d(f);
  d.ReadFromFilter(f);
  // GIF appears as PNG, as the note above says.
  EXPECT_EQ(d.cbPictureType->currentText(), "PNG");
  d.WriteToFilter(f);
  // Writing back without touching the list keeps GIF instead of storing the shown PNG.
  EXPECT_EQ(f.PictureType, gpGIF);
  d.cbPictureType->setCurrentText("BMP");
  d.WriteToFilter(f);
  // An actual choice from the list replaces the stored format.
  EXPECT_EQ(f.PictureType, gpBMP);
}

// From the window, over stored values other than the defaults: each dialog
// opens with its caption, and OK leaves the settings file and the filter
// as they were.
TEST(TableExportDialogs, OpenFromTheWindowAndOkChangesNothing) {
  struct {
    const char* Format;
    const char* Caption;
    const char* Screenshot;
    std::function<void(TqdxCustomExportFilter&)> Store;
    std::function<bool(QWidget*)> IsOwnDialog;
    std::function<bool(TqdxCustomExportFilter&)> Kept;
  } cases[] = {
      {"XML", "Export to Excel table (XML)", "gui-xml-dialog.png",
       [](TqdxCustomExportFilter& f) {
         // A reference cast throws if the chosen format's filter is of another class.
         auto& x = dynamic_cast<TqdxXMLExport&>(f);
         x.SuppressPageHeadersFooters = true;  // continuous, with empty lines kept
         x.SetRowsCount(30);
         // A rows count of 30 is kept under the report-pages split; the Kept check expects the
         // count to survive an untouched OK.
         x.Split = ssRPages;  // a number the choice does not use
         x.Background = false;
       },
       [](QWidget* m) { return dynamic_cast<TqdxXMLExportDialog*>(m) != nullptr; },
       [](TqdxCustomExportFilter& f) {
         auto& x = dynamic_cast<TqdxXMLExport&>(f);
         return x.EmptyLines && x.SuppressPageHeadersFooters && x.ExportPageBreaks && x.GetRowsCount() == 30 &&
                x.Split == ssRPages && !x.Background;
       }},
      {"RTF", "Export to RTF", "gui-rtf-dialog.png",
       [](TqdxCustomExportFilter& f) {
         auto& r = dynamic_cast<TqdxRTFExport&>(f);
         r.HeaderFooterMode = hfNone;
         r.PictureType = gpGIF;
         r.ExportPictures = false;
         r.Creator = "Stored";
       },
       [](QWidget* m) { return dynamic_cast<TqdxRTFExportDialog*>(m) != nullptr; },
       [](TqdxCustomExportFilter& f) {
         auto& r = dynamic_cast<TqdxRTFExport&>(f);
         return r.HeaderFooterMode == hfNone && r.PictureType == gpGIF && !r.ExportPictures && r.Creator == "Stored";
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Format);
    TWindowFixture w;
    TSettingsFrm& f = *w.Form;
    w.ChooseFormat(c.Format);
    TqdxCustomExportFilter& filter = *w.Converter->Filter;
    c.Store(filter);
    // Saved first, so the snapshot below already holds these values; an OK that rewrote anything
    // would change the file.
    w.Converter->SaveFilterSettings();
    const std::string before = ReadWholeFile(w.Settings);
    // The source is never created in the folder; the checks cover only the dialog and the stored
    // settings.
    f.edSource->setText(QString::fromStdString(w.Dir / "missing.qdp"));
    f.cbShowExportDialog->setChecked(true);
    std::string caption;
    bool own = false;
    OnNextModal([&](QWidget* m) {
      caption = m->windowTitle().toStdString();
      own = c.IsOwnDialog(m);
      if (!std::filesystem::exists(ArtifactsFolder())) std::filesystem::create_directories(ArtifactsFolder());
      const std::string shot = ArtifactsFolder() + c.Screenshot;
      if (m->grab().save(QString::fromStdString(shot))) std::printf("screenshot: %s\n", shot.c_str());
      static_cast<QDialog*>(m)->accept();
    });
    QTest::mouseClick(f.btnExport, Qt::LeftButton);
    EXPECT_EQ(caption, c.Caption);
    EXPECT_TRUE(own);
    // The file must match byte for byte after OK without changes.
    EXPECT_EQ(ReadWholeFile(w.Settings), before);
    // The filter must still hold the stored values, including ones the dialog shows some other
    // way.
    EXPECT_TRUE(c.Kept(*w.Converter->Filter));
  }
}
