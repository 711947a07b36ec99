/*
 * Writes package parts whole into a temporary container and turns that container into the export's
 * zip archive. qdxWritePart is the path every part string takes: it gets a named stream, writes
 * the text and hands the stream back. qdxBuildPackage runs once all parts exist: it calls
 * CloseAndVisitFiles and adds each visited file to the archive on the filter's output.
 */
#include "export/package/qdxPackage.h"

#include "document/qdxReport.h"
#include "export/package/qdxZip.h"
#include "export/qdxExportFilter.h"
#include "export/qdxIOTransport.h"

void qdxWritePart(TqdxCustomIOTransport& container, const std::string& name, const std::string& text) {
  // The stream comes from the container and goes back through FreeStream once the text is written.
  TStream* s = container.GetStream(name);
  WriteToStream(*s, text, true);
  container.FreeStream(s);
}

void qdxWriteCoreProperties(TqdxCustomIOTransport& container, const TqdxReport* report, const TqdxPackageTime& time) {
  std::string title, author, description;
  // Without a report, title, author and description stay empty.
  if (report != nullptr) {
    const TqdxReportOptions& o = *report->GetReportOptions();
    title = o.Name;
    author = o.Author;
    // Description lines are joined with CR LF, with none after the last.
    for (size_t i = 0; i < o.Description.size(); ++i) description += (i > 0 ? "\r\n" : "") + o.Description[i];
  }
  // One stamp serves as both the created and the modified time, and the author fills both creator
  // and lastModifiedBy.
  const std::string stamp = qdxW3CDateTime(time.Utc);
  qdxWritePart(container, "docProps/core.xml",
               std::string(qdxXmlDeclaration) +
                   "<cp:coreProperties "
                   "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                   "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
                   "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>" +
                   EscapeXMLUtf8(title) + "</dc:title><dc:subject></dc:subject><dc:creator>" + EscapeXMLUtf8(author) +
                   "</dc:creator><cp:keywords></cp:keywords><dc:description>" + EscapeXMLUtf8(description) +
                   "</dc:description><cp:lastModifiedBy>" + EscapeXMLUtf8(author) +
                   "</cp:lastModifiedBy><cp:revision>2</cp:revision><dcterms:created xsi:type=\"dcterms:W3CDTF\">" +
                   stamp + "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + stamp +
                   "</dcterms:modified></cp:coreProperties>");
}

void qdxBuildPackage(TqdxCustomExportFilter& filter, TqdxCustomIOTransport& container, const TqdxPackageTime& time,
                     const std::map<std::string, TqdxZipEntry::TDeflated>& deflated) {
  TqdxZipArchive zip;
  // struct tm counts years from 1900 and months from 0, hence the offsets before the DOS date and
  // time are packed.
  qdxDosDateTime(time.Local.tm_year + 1900, time.Local.tm_mon + 1, time.Local.tm_mday, time.Local.tm_hour,
                 time.Local.tm_min, time.Local.tm_sec, zip.DosDate, zip.DosTime);
  TStream* out = filter.OutputStream();
  zip.SaveToStream(*out, [&](const TqdxZipArchive::TAdd& add) {
    container.CloseAndVisitFiles([&](const TqdxCustomIOTransport::TContainerFile& f) {
      // Each entry carries a factory that opens the container's file for reading, not the file's
      // data.
      TqdxZipEntry entry{f.Name, [&f] { return std::make_unique<TFileStream>(f.FileName, TFileMode::fmOpenRead); },
                         {}};
      // Parts named in deflated carry their raw deflate data instead of plain content.
      if (auto d = deflated.find(f.Name); d != deflated.end()) entry.Deflated = d->second;
      add(entry);
    });
  });
  // Only an output taken from the filter's transport is freed here; a stream the filter already
  // holds stays with it.
  if (filter.Stream == nullptr && filter.IOTransport != nullptr) filter.IOTransport->FreeStream(out);
}
