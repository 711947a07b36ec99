/*
 * Wraps the report library in the converter's report interface. It owns a report and the preview
 * pages built on it, and forwards loading, export and printing to them. Its own print settings are
 * copied into the report's print options only when Print runs.
 */
#pragma once
// The report library behind the converter's report operations: a report
// with its prepared pages.

#include "app/qdxConverterReport.h"

#include <memory>

class TqdxReport;
class TqdxPreviewPages;

class TqdxReportAdapter : public TqdxConverterReport {
public:
  TqdxReportAdapter();
  ~TqdxReportAdapter() override;

  void LoadFromFile(const std::string& fileName) override;
  bool Export(TqdxCustomExportFilter& filter) override;
  bool Print() override;
  std::vector<std::string>& Errors() override;
  void SetShowProgress(bool value) override;
  TQDPPrintSettings& PrintOptions() override { return FPrintOptions; }
  int PageCount() override;

  TqdxReport& Report() { return *FReport; }
  TqdxPreviewPages& PreviewPages() { return *FPages; }

private:
  std::unique_ptr<TqdxReport> FReport;
  std::unique_ptr<TqdxPreviewPages> FPages;
  // Filled through PrintOptions(). Print copies it field by field into the report's options each
  // time it is called.
  TQDPPrintSettings FPrintOptions;
};
