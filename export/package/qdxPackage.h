#pragma once
// Pieces every zip-packaged export shares: a part written whole, the core
// document properties, and the archive built from the temporary container.

#include <map>
#include <string>

#include "export/package/qdxOfficeOpen.h"
#include "export/package/qdxZip.h"

class TqdxCustomExportFilter;
class TqdxCustomIOTransport;
class TqdxReport;

// Writes a complete part (UTF-8) and closes it.
void qdxWritePart(TqdxCustomIOTransport& container, const std::string& name, const std::string& text);
// docProps/core.xml: the report's name, author and description, the time.
void qdxWriteCoreProperties(TqdxCustomIOTransport& container, const TqdxReport* report, const TqdxPackageTime& time);
// Zips every file of the container, in the order it lists them, to the
// filter's output (its stream, or the file its transport opens for FileName).
// A destination that cannot be created raises with its name.
// Parts named in deflated hold raw deflate data already (TqdxDeflatingStream,
// TqdxDeflatePool).
void qdxBuildPackage(TqdxCustomExportFilter& filter, TqdxCustomIOTransport& container, const TqdxPackageTime& time,
                     const std::map<std::string, TqdxZipEntry::TDeflated>& deflated = {});

// Namespaces and the XML declaration the package parts share.
inline constexpr const char* qdxXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
inline constexpr const char* qdxRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* qdxPackageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* qdxContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr const char* qdxDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
