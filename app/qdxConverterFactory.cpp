/*
 * Builds the converter's default environment. It supplies a report adapter factory, a function
 * that creates a new instance of every export filter, and the settings transfer function. Each
 * call to CreateFilters returns a fresh, independently owned set of filters, which the converter
 * keeps for its lifetime.
 */
#include "app/qdxConverterFactory.h"

#include "app/qdxReportAdapter.h"
#include "export/qdxExportFilter.h"
#include "export/qdxFilterSettings.h"
#include "export/biff/qdxExportBIFF.h"
#include "export/package/qdxExportDOCX.h"
#include "export/package/qdxExportODF.h"
#include "export/package/qdxExportPPTX.h"
#include "export/package/qdxExportXLSX.h"
#include "export/graphic/qdxExportHTMLDiv.h"
#include "export/graphic/qdxExportImage.h"
#include "export/graphic/qdxExportSVG.h"
#include "export/pdf/qdxExportPDF.h"
#include "export/table/qdxExportCSV.h"
#include "export/table/qdxExportRTF.h"
#include "export/table/qdxExportHTML.h"
#include "export/table/qdxExportText.h"
#include "export/table/qdxExportXML.h"

TQDPConverterEnv DefaultConverterEnv() {
  TQDPConverterEnv env;
  // Every call makes a new, separate adapter, so each converter gets its own report.
  env.CreateReport = [] { return std::make_unique<TqdxReportAdapter>(); };
  // Filters join this list, in format-table order (qdxFormats.h), as they
  // are built: PDF, HTML, HTML5, RTF, DOCX, XLSX, PPTX, BIFF8, ODT, ODS, SVG,
  // BMP, JPG, TIFF, GIF, XML, CSV, TEXT.
  env.CreateFilters = [] {
    // The vector owns every filter it holds; the caller receives the filters by move and destroys
    // them.
    std::vector<std::unique_ptr<TqdxCustomExportFilter>> filters;
    filters.push_back(std::make_unique<TqdxPDFExport>());
    filters.push_back(std::make_unique<TqdxHTMLExport>());
    filters.push_back(std::make_unique<TqdxHTML5DivExport>());
    filters.push_back(std::make_unique<TqdxRTFExport>());
    filters.push_back(std::make_unique<TqdxDOCXExport>());
    filters.push_back(std::make_unique<TqdxXLSXExport>());
    filters.push_back(std::make_unique<TqdxPPTXExport>());
    filters.push_back(std::make_unique<TqdxBIFFExport>());
    filters.push_back(std::make_unique<TqdxODTExport>());
    filters.push_back(std::make_unique<TqdxODSExport>());
    filters.push_back(std::make_unique<TqdxSVGExport>());
    filters.push_back(std::make_unique<TqdxBMPExport>());
    filters.push_back(std::make_unique<TqdxJPEGExport>());
    filters.push_back(std::make_unique<TqdxTIFFExport>());
    filters.push_back(std::make_unique<TqdxGIFExport>());
    filters.push_back(std::make_unique<TqdxXMLExport>());
    filters.push_back(std::make_unique<TqdxCSVExport>());
    filters.push_back(std::make_unique<TqdxSimpleTextExport>());
    return filters;
  };
  // The converter calls this with true to load a filter's settings from the INI file and with
  // false to save them.
  env.TransferSettings = TransferFilterSettings;
  return env;
}
