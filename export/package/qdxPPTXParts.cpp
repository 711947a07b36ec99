/*
 * Builds the fixed XML parts of a presentation package and writes each into the container as one
 * whole part. The package relationships point at the core properties, the presentation and the app
 * properties. The one blank layout and the master point at each other, and the master also points
 * at the theme. Relationship ids must match the references inside the parts: the master's layout
 * list names rId1 from the master's relationships. qdxPPTXAppProperties only returns text for the
 * caller to write.
 */
#include "export/package/qdxPPTXParts.h"

#include "export/package/qdxPackage.h"

namespace {

// Short name for the shared declaration that opens every part built here except the theme, which
// carries its own.
constexpr const char* XD = qdxXmlDeclaration;

// Opens a relationships part with the declaration and the root element; callers append the entries
// and the closing tag.
std::string RelationshipsOpen() { return std::string(XD) + "<Relationships xmlns=\"" + qdxPackageRelNs + "\">"; }

// The type is qdxRelNs, a slash and the short name, so ("rId2", "officeDocument",
// "ppt/presentation.xml") gives the officeDocument type under that namespace; none of the three
// values is escaped.
std::string Relationship(const std::string& id, const std::string& type, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + qdxRelNs + "/" + type + "\" Target=\"" + target + "\"/>";
}

// An empty shape tree, as every slide, layout and master starts.
constexpr const char* EmptyTree =
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>"
    "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/>"
    "</a:xfrm></p:grpSpPr>";

}  // namespace

// The declarations come without a leading or trailing space, so callers write "<p:tag " + ns and
// then the rest of the start tag.
std::string qdxPPTXRootNamespaces() {
  return std::string("xmlns:a=\"") + qdxDrawingNs + "\" xmlns:r=\"" + qdxRelNs + "\" xmlns:p=\"" +
         qdxPresentationNs + "\"";
}

// Writes nine parts, one qdxWritePart call each, using nothing but the container.
void qdxWritePPTXFixedParts(TqdxCustomIOTransport& c) {
  const std::string ns = qdxPPTXRootNamespaces();
  // The core-properties entry is written by hand because its type lies under the package
  // relationships namespace, while Relationship always prefixes qdxRelNs.
  qdxWritePart(c, "_rels/.rels",
               RelationshipsOpen() +
                   "<Relationship Id=\"rId1\" Type=\"" + qdxPackageRelNs +
                   "/metadata/core-properties\" Target=\"docProps/core.xml\"/>" +
                   Relationship("rId2", "officeDocument", "ppt/presentation.xml") +
                   Relationship("rId3", "extended-properties", "docProps/app.xml") + "</Relationships>");
  // An empty presentation properties element that carries only the root namespaces.
  qdxWritePart(c, "ppt/presProps.xml", std::string(XD) + "<p:presentationPr " + ns + "/>");
  // Only the drawing namespace is declared, since the table style list uses no other prefix.
  qdxWritePart(c, "ppt/tableStyles.xml",
               std::string(XD) + "<a:tblStyleLst xmlns:a=\"" + qdxDrawingNs +
                   "\" def=\"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}\"/>");
  // The layout's only relationship leads back to the master, as rId1.
  qdxWritePart(c, "ppt/slideLayouts/_rels/slideLayout.xml.rels",
               RelationshipsOpen() + Relationship("rId1", "slideMaster", "../slideMasters/slideMaster.xml") +
                   "</Relationships>");
  // The single blank layout has an empty shape tree, and masterClrMapping makes its colours follow
  // the master's colour map.
  qdxWritePart(c, "ppt/slideLayouts/slideLayout.xml",
               std::string(XD) + "<p:sldLayout " + ns + " type=\"blank\" preserve=\"1\"><p:cSld name=\"Blank\">" +
                   "<p:spTree>" + EmptyTree + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>" +
                   "</p:sldLayout>");
  // The master's sldLayoutIdLst names rId1, so the layout must keep rId1 here; rId2 links the
  // theme in which the master's style and colour references resolve.
  qdxWritePart(c, "ppt/slideMasters/_rels/slideMaster.xml.rels",
               RelationshipsOpen() + Relationship("rId1", "slideLayout", "../slideLayouts/slideLayout.xml") +
                   Relationship("rId2", "theme", "../theme/theme.xml") + "</Relationships>");
  // The background uses theme background style 1001 tinted with bg1. The colour map sends bg1,
  // tx1, bg2 and tx2 to the light and dark theme colours and every other slot to itself. The text
  // styles are empty apart from an en-US default run.
  qdxWritePart(c, "ppt/slideMasters/slideMaster.xml",
               std::string(XD) + "<p:sldMaster " + ns +
                   "><p:cSld><p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"bg1\"/></p:bgRef></p:bg><p:spTree>" +
                   EmptyTree +
                   "</p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" "
                   "accent1=\"accent1\" accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" "
                   "accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/>"
                   "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst>"
                   "<p:txStyles><p:titleStyle></p:titleStyle><p:bodyStyle></p:bodyStyle><p:otherStyle><a:defPPr>"
                   "<a:defRPr lang=\"en-US\"/></a:defPPr></p:otherStyle></p:txStyles></p:sldMaster>");
  // The theme constant already begins with its XML declaration, so it is written unchanged.
  qdxWritePart(c, "ppt/theme/theme.xml", qdxPPTXTheme);
  // Fixed editor view settings: thumbnail view last, set scales and origins for the normal, slide,
  // outline and notes views, and two guides.
  qdxWritePart(
      c, "ppt/viewProps.xml",
      std::string(XD) + "<p:viewPr " + ns +
          " lastView=\"sldThumbnailView\"><p:normalViewPr showOutlineIcons=\"0\"><p:restoredLeft sz=\"15620\" "
          "autoAdjust=\"0\"/><p:restoredTop sz=\"94660\" autoAdjust=\"0\"/></p:normalViewPr><p:slideViewPr>"
          "<p:cSldViewPr><p:cViewPr varScale=\"1\"><p:scale><a:sx n=\"104\" d=\"100\"/><a:sy n=\"104\" d=\"100\"/>"
          "</p:scale><p:origin x=\"-222\" y=\"-90\"/></p:cViewPr><p:guideLst><p:guide orient=\"horz\" "
          "pos=\"2160\"/><p:guide pos=\"2880\"/></p:guideLst></p:cSldViewPr></p:slideViewPr><p:outlineViewPr>"
          "<p:cViewPr><p:scale><a:sx n=\"33\" d=\"100\" /><a:sy n=\"33\" d=\"100\"/></p:scale><p:origin x=\"0\" "
          "y=\"0\"/></p:cViewPr></p:outlineViewPr><p:notesTextViewPr><p:cViewPr><p:scale><a:sx n=\"100\" "
          "d=\"100\"/><a:sy n=\"100\" d=\"100\"/></p:scale><p:origin x=\"0\" y=\"0\"/></p:cViewPr>"
          "</p:notesTextViewPr><p:gridSpacing cx=\"73736200\" cy=\"73736200\"/></p:viewPr>");
}

// Only the slide count varies, and to_string writes any int as it is, so 12 gives
// <Slides>12</Slides>. Notes, hidden slides and media clips are always 0.
std::string qdxPPTXAppProperties(int slides) {
  return std::string(XD) +
         "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
         "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\"><TotalTime>0</TotalTime>"
         "<Slides>" + std::to_string(slides) +
         "</Slides><Notes>0</Notes><HiddenSlides>0</HiddenSlides><MMClips>0</MMClips><ScaleCrop>false</ScaleCrop>"
         "<LinksUpToDate>false</LinksUpToDate><SharedDoc>false</SharedDoc><HyperlinksChanged>false"
         "</HyperlinksChanged></Properties>";
}

// Plain colours and one sans-serif face: slides set their own colours and
// fonts on every shape, the theme only has to be complete.
const char* const qdxPPTXTheme =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Report\">"
    "<a:themeElements>"
    "<a:clrScheme name=\"Report\">"
    "<a:dk1><a:srgbClr val=\"000000\"/></a:dk1>"
    "<a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
    "<a:dk2><a:srgbClr val=\"303030\"/></a:dk2>"
    "<a:lt2><a:srgbClr val=\"F0F0F0\"/></a:lt2>"
    "<a:accent1><a:srgbClr val=\"000000\"/></a:accent1>"
    "<a:accent2><a:srgbClr val=\"808080\"/></a:accent2>"
    "<a:accent3><a:srgbClr val=\"0000C0\"/></a:accent3>"
    "<a:accent4><a:srgbClr val=\"C00000\"/></a:accent4>"
    "<a:accent5><a:srgbClr val=\"008000\"/></a:accent5>"
    "<a:accent6><a:srgbClr val=\"C08000\"/></a:accent6>"
    "<a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink>"
    "<a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink>"
    "</a:clrScheme>"
    "<a:fontScheme name=\"Report\">"
    "<a:majorFont><a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont>"
    "<a:minorFont><a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont>"
    "</a:fontScheme>"
    "<a:fmtScheme name=\"Report\">"
    "<a:fillStyleLst>"
    "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "</a:fillStyleLst>"
    "<a:lnStyleLst>"
    "<a:ln w=\"9525\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:schemeClr val=\"phClr\"/>"
    "</a:solidFill><a:prstDash val=\"solid\"/></a:ln>"
    "<a:ln w=\"19050\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:schemeClr val=\"phClr\"/>"
    "</a:solidFill><a:prstDash val=\"solid\"/></a:ln>"
    "<a:ln w=\"28575\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:schemeClr val=\"phClr\"/>"
    "</a:solidFill><a:prstDash val=\"solid\"/></a:ln>"
    "</a:lnStyleLst>"
    "<a:effectStyleLst>"
    "<a:effectStyle><a:effectLst/></a:effectStyle>"
    "<a:effectStyle><a:effectLst/></a:effectStyle>"
    "<a:effectStyle><a:effectLst/></a:effectStyle>"
    "</a:effectStyleLst>"
    "<a:bgFillStyleLst>"
    "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "</a:bgFillStyleLst>"
    "</a:fmtScheme>"
    "</a:themeElements>"
    "<a:objectDefaults/><a:extraClrSchemeLst/>"
    "</a:theme>";
