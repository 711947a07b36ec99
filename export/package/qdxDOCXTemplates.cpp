/*
 * Holds the fixed XML text of three word-processing parts as string constants: the styles, the
 * font table and the settings. Each constant is joined from string literals when the program is
 * compiled, so nothing here is computed at run time. The namespace and declaration macros are
 * placed between the literals. As a result, every part starts with the same XML declaration and
 * binds the w and r prefixes to the same namespaces. The export writes these strings into the
 * package unchanged.
 */
#include "export/package/qdxDOCXTemplates.h"

// Bound to the w prefix in every part below; each element and attribute name those parts use
// carries that prefix.
#define QDX_W_NS "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
#define QDX_R_NS "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
// The declaration ends in CR LF, so each part's root element starts on the second line of its
// file.
#define QDX_DECL "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"

// Document defaults in WordprocessingML units: w:sz is in half-points, so 22 gives 11-point text.
// Spacing after a paragraph is 200 twips, and an auto line of 276 is 276/240 = 1.15 lines. The
// default table style gives cells 108-twip left and right margins and none at top or bottom.
const char* const qdxDocxStyles =
    QDX_DECL
    "<w:styles xmlns:r=\"" QDX_R_NS "\" xmlns:w=\"" QDX_W_NS "\">"
    "<w:docDefaults><w:rPrDefault><w:rPr>"
    "<w:rFonts w:ascii=\"Calibri\" w:eastAsia=\"Calibri\" w:hAnsi=\"Calibri\" w:cs=\"Times New Roman\"/>"
    "<w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/><w:lang w:val=\"ru-RU\" w:eastAsia=\"en-US\" w:bidi=\"ar-SA\"/>"
    "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"200\" w:line=\"276\" w:lineRule=\"auto\"/>"
    "</w:pPr></w:pPrDefault></w:docDefaults>"
    "<w:latentStyles w:defLockedState=\"0\" w:defUIPriority=\"99\" w:defSemiHidden=\"1\" w:defUnhideWhenUsed=\"1\" "
    "w:defQFormat=\"0\" w:count=\"267\"><w:lsdException w:name=\"Normal\" w:semiHidden=\"0\" w:uiPriority=\"0\" "
    "w:unhideWhenUsed=\"0\" w:qFormat=\"1\"/><w:lsdException w:name=\"Table Grid\" w:semiHidden=\"0\" "
    "w:uiPriority=\"59\" w:unhideWhenUsed=\"0\"/></w:latentStyles>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/>"
    "</w:style>"
    "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\"><w:name w:val=\"Default "
    "Paragraph Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/><w:unhideWhenUsed/></w:style>"
    "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/>"
    "<w:uiPriority w:val=\"99\"/><w:semiHidden/><w:unhideWhenUsed/><w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/>"
    "<w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"108\" w:type=\"dxa\"/><w:bottom w:w=\"0\" "
    "w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style>"
    "<w:style w:type=\"numbering\" w:default=\"1\" w:styleId=\"NoList\"><w:name w:val=\"No List\"/>"
    "<w:uiPriority w:val=\"99\"/><w:semiHidden/><w:unhideWhenUsed/></w:style>"
    "</w:styles>";

// Builds one w:font element by joining literals, so every argument must be a string literal; sig
// is inserted whole, which lets each font carry its own w:sig element.
#define QDX_FONT(name, panose, charset, family, pitch, sig)                                                    \
  "<w:font w:name=\"" name "\"><w:panose1 w:val=\"" panose "\"/><w:charset w:val=\"" charset "\"/>"              \
  "<w:family w:val=\"" family "\"/><w:pitch w:val=\"" pitch "\"/>" sig "</w:font>"

// Lists the five typefaces that styles and run properties can name, each with its panose, charset,
// family, pitch and signature values written out as they stand.
const char* const qdxDocxFontTable =
    QDX_DECL
    "<w:fonts xmlns:r=\"" QDX_R_NS "\" xmlns:w=\"" QDX_W_NS "\">"
    QDX_FONT("Calibri", "020F0502020204030204", "CC", "swiss", "variable",
             "<w:sig w:usb0=\"A00002EF\" w:usb1=\"4000207B\" w:usb2=\"00000000\" w:usb3=\"00000000\" "
             "w:csb0=\"0000009F\" w:csb1=\"00000000\"/>")
    QDX_FONT("Times New Roman", "02020603050405020304", "CC", "roman", "variable",
             "<w:sig w:usb0=\"E0002AFF\" w:usb1=\"C0007841\" w:usb2=\"00000009\" w:usb3=\"00000000\" "
             "w:csb0=\"000001FF\" w:csb1=\"00000000\"/>")
    QDX_FONT("Arial", "020B0604020202020204", "CC", "swiss", "variable",
             "<w:sig w:usb0=\"E0002AFF\" w:usb1=\"C0007843\" w:usb2=\"00000009\" w:usb3=\"00000000\" "
             "w:csb0=\"000001FF\" w:csb1=\"00000000\"/>")
    QDX_FONT("Tahoma", "020B0604030504040204", "CC", "swiss", "variable",
             "<w:sig w:usb0=\"E1002EFF\" w:usb1=\"C000605B\" w:usb2=\"00000029\" w:usb3=\"00000000\" "
             "w:csb0=\"000101FF\" w:csb1=\"00000000\"/>")
    QDX_FONT("Cambria", "02040503050406030204", "CC", "roman", "variable",
             "<w:sig w:usb0=\"A00002EF\" w:usb1=\"4000004B\" w:usb2=\"00000000\" w:usb3=\"00000000\" "
             "w:csb0=\"0000009F\" w:csb1=\"00000000\"/>")
    "</w:fonts>";

// Sets a zoom of 100 percent and a default tab stop of 720 twips (half an inch); the theme font
// language, the comma decimal symbol and the semicolon list separator follow the ru-RU locale the
// styles name as their default language.
const char* const qdxDocxSettings =
    QDX_DECL
    "<w:settings xmlns:r=\"" QDX_R_NS "\" xmlns:w=\"" QDX_W_NS "\">"
    "<w:zoom w:percent=\"100\"/><w:embedSystemFonts/><w:defaultTabStop w:val=\"720\"/>"
    "<w:drawingGridHorizontalSpacing w:val=\"120\"/><w:drawingGridVerticalSpacing w:val=\"120\"/>"
    "<w:displayHorizontalDrawingGridEvery w:val=\"0\"/><w:displayVerticalDrawingGridEvery w:val=\"3\"/>"
    "<w:doNotUseMarginsForDrawingGridOrigin/><w:characterSpacingControl w:val=\"doNotCompress\"/>"
    "<w:compat><w:doNotExpandShiftReturn/><w:doNotUseHTMLParagraphAutoSpacing/><w:useWord2002TableStyleRules/>"
    "</w:compat><w:themeFontLang w:val=\"ru-RU\"/><w:decimalSymbol w:val=\",\"/><w:listSeparator w:val=\";\"/>"
    "</w:settings>";
