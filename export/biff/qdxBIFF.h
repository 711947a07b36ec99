#pragma once
// A BIFF8 (.xls) workbook in memory (sheets, cells, fonts, cell formats, number
// formats, colours, merged ranges, page setup, pictures, formulas) and its
// writer into the "Workbook" stream of a compound file.
//
// Sheets are built apart (one thread each if wanted) and handed to the
// workbook finished: AddSheet encodes the sheet's records at once and frees
// its cells, so memory holds one sheet at a time. With UseFileCache the
// records and the shared strings live in scratch files.
//
// The shared tables (strings, fonts, XFs, formats, colours, styles,
// pictures) are safe to use from several threads at once; a sheet belongs to
// one thread until it is added. Indexes never depend on thread timing as long
// as each thread's calls come in a fixed order relative to the others; the
// export arranges that.

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "document/qdxGraphics.h"
#include "platform/Streams.h"

class TEscherGroup;
class TEscherShape;
class TEscherStorage;
class TBiffLinkTable;
class TBiffRC4;

// Internal consistency failures ("Assertion failure") and refused input.
class EBiffError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Record identifiers.
namespace BiffRec {
constexpr uint16_t BOF = 0x0809, FILEPASS = 0x002F, INTERFACEHDR = 0x00E1, MMS = 0x00C1,
                   INTERFACEEND = 0x00E2, WRITEACCESS = 0x005C, CODEPAGE = 0x0042, DSF = 0x0161,
                   TABID = 0x013D, WINDOWPROTECT = 0x0019, PROTECT = 0x0012, PASSWORD = 0x0013,
                   PROT4REV = 0x01AF, PROT4REVPASS = 0x01BC, WINDOW1 = 0x003D, BACKUP = 0x0040,
                   HIDEOBJ = 0x008D, DATEMODE = 0x0022, PRECISION = 0x000E, REFRESHALL = 0x01B7,
                   BOOKBOOL = 0x00DA, FONT = 0x0031, FORMAT = 0x041E, XF = 0x00E0, STYLE = 0x0293,
                   PALETTE = 0x0092, USESELFS = 0x0160, BOUNDSHEET = 0x0085, COUNTRY = 0x008C,
                   MSODRAWINGGROUP = 0x00EB, SST = 0x00FC, CONTINUE = 0x003C, SUPBOOK = 0x01AE,
                   EXTERNSHEET = 0x0017, EOF_ = 0x000A, CALCMODE = 0x000D, CALCCOUNT = 0x000C,
                   REFMODE = 0x000F, ITERATION = 0x0011, DELTA = 0x0010, SAVERECALC = 0x005F,
                   PRINTHEADERS = 0x002A, PRINTGRIDLINES = 0x002B, GRIDSET = 0x0082, GUTS = 0x0080,
                   DEFAULTROWHEIGHT = 0x0225, WSBOOL = 0x0081, HORIZONTALPAGEBREAKS = 0x001B,
                   HEADER = 0x0014, FOOTER = 0x0015, HCENTER = 0x0083, VCENTER = 0x0084,
                   LEFTMARGIN = 0x0026, RIGHTMARGIN = 0x0027, TOPMARGIN = 0x0028,
                   BOTTOMMARGIN = 0x0029, PAGESETUP = 0x00A1, DEFCOLWIDTH = 0x0055,
                   COLINFO = 0x007D, DIMENSIONS = 0x0200, ROW = 0x0208, DBCELL = 0x00D7,
                   BLANK = 0x0201, LABELSST = 0x00FD, NUMBER = 0x0203, FORMULA = 0x0006,
                   MSODRAWING = 0x00EC, OBJ = 0x005D, WINDOW2 = 0x023E, MERGECELLS = 0x00E5,
                   USREXCL = 0x0194, FILELOCK = 0x0195, RRDINFO = 0x0196, RRDHEAD = 0x0138;
}  // namespace BiffRec

// The largest data length of one record.
constexpr size_t BiffMaxRecordData = 8224;
// Sheet limits: rows 0..65534 and columns 0..254 carry cells.
constexpr int BiffMaxRow = 65534;
constexpr int BiffMaxColumn = 254;
// The default cell XF.
constexpr int BiffDefaultXF = 15;

// Bob Jenkins' one-at-a-time hash of bytes.
uint32_t BiffHash(const void* data, size_t count, uint32_t seed = 0);

// The bytes of a workbook stream: in memory, or in a scratch file (in
// tempFolder, else the system's) with useFileCache. Records are written with
// StartRecord / the Write* helpers / EndRecord; EndRecord fills in the length.
class TBiffStream : public TStream {
public:
  explicit TBiffStream(bool useFileCache = false, const std::string& tempFolder = {});
  ~TBiffStream() override;

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;

  // Starts a record (ends the open one first).
  void StartRecord(uint16_t id);
  // Ends the open record, if any, writing its length. Raises "Assertion
  // failure" when its data exceeds 8224 bytes.
  void EndRecord();
  // Data length of the open record so far (0 when none is open).
  size_t RecordLength() const { return FOpen ? size_t(FPos - FRecordStart - 4) : 0; }
  int64_t RecordStart() const { return FRecordStart; }
  // Writes the low `size` bytes (1 to 4) of value little-endian.
  void WriteValue(uint32_t value, int size);
  void WriteUInt8(uint8_t v) { WriteValue(v, 1); }
  void WriteUInt16(uint16_t v) { WriteValue(v, 2); }
  void WriteUInt32(uint32_t v) { WriteValue(v, 4); }
  void WriteDouble(double v);
  void WriteBytes(const void* data, size_t count) { Write(data, count); }
  void WriteBytes(std::string_view data) { Write(data.data(), data.size()); }
  // A 4-byte value at a stream position inside a written record.
  void Patch(int64_t position, uint32_t value);
  // Whole record at once.
  void WriteRecord(uint16_t id, std::string_view data);

private:
  void Flush();
  std::unique_ptr<TStream> FFile;  // null: in memory
  std::string FMem;
  std::string FBuf;        // pending bytes for the file (at FBufStart)
  int64_t FBufStart = 0;
  int64_t FPos = 0;
  int64_t FSize = 0;
  int64_t FRecordStart = 0;
  bool FOpen = false;
};

// A formatting run of a rich string: from character FirstChar on, font Font.
struct TBiffRun {
  uint16_t FirstChar = 0;
  uint16_t Font = 0;
  friend bool operator==(const TBiffRun&, const TBiffRun&) = default;
};

// A string as the format stores it (shared strings, number formats).
struct TBiffUCS {
  std::u16string Text;
  std::vector<TBiffRun> Runs;
  int FormatIndex = -1;  // for number formats
  bool operator==(const TBiffUCS& o) const { return Text == o.Text && Runs == o.Runs; }
};

// Encodes a string: character count (1 or 2 bytes by countSize), option byte,
// run count when there are runs, characters (8-bit when all fit), runs.
std::string BiffEncodeString(std::u16string_view text, int countSize,
                             const std::vector<TBiffRun>& runs = {});
// UTF-8 to UTF-16 for callers holding 8-bit text.
std::u16string BiffWide(std::string_view utf8);

struct TBiffFont {
  uint16_t Height = 240;  // twentieths of a point
  uint16_t Options = 0;   // bit 1 italic, bit 3 strike-out
  uint16_t Color = 0x7FFF;  // colour index (0x7FFF: automatic)
  uint16_t Weight = 400;
  uint16_t Escapement = 0;  // 0 none, 1 superscript, 2 subscript
  uint8_t Underline = 0;
  uint8_t Family = 0;
  uint8_t Charset = 0;
  std::u16string Name = u"Arial";

  static constexpr uint16_t Italic = 0x0002;
  static constexpr uint16_t StrikeOut = 0x0008;
  bool operator==(const TBiffFont&) const = default;
  uint32_t Hash() const;
};

// Cell format: the fields of the XF record.
struct TBiffXF {
  uint16_t Font = 0;
  uint16_t Format = 0;
  bool Locked = true;
  bool Hidden = false;
  bool Style = false;       // a style XF
  bool Prefix123 = false;
  uint16_t Parent = 0;      // 0xFFF for style XFs
  uint8_t HAlign = 0;       // 0 general, 1 left, 2 centre, 3 right, 4 fill, 5 justify
  bool Wrap = false;
  uint8_t VAlign = 2;       // 0 top, 1 centre, 2 bottom, 3 justify
  bool LastLineJustify = false;
  uint8_t Rotation = 0;     // 0..180, 255 stacked
  uint8_t Indent = 0;       // 0..15
  bool Shrink = false;
  uint8_t ReadingOrder = 0; // 0 context, 1 left to right, 2 right to left
  uint8_t UsedAttributes = 0;  // 6 bits: number, font, alignment, border, fill, protection
  uint8_t BorderLeft = 0, BorderRight = 0, BorderTop = 0, BorderBottom = 0;  // line styles
  uint8_t BorderLeftColor = 0, BorderRightColor = 0, BorderTopColor = 0, BorderBottomColor = 0;
  uint8_t Diagonal = 0;     // bit 0 down, bit 1 up
  uint8_t DiagonalColor = 0;
  uint8_t DiagonalStyle = 0;
  uint8_t Pattern = 0;      // fill pattern
  uint8_t PatternColor = 64;    // foreground colour index
  uint8_t PatternBgColor = 65;  // background colour index

  bool operator==(const TBiffXF&) const = default;
  uint32_t Hash() const;
  // The 20 bytes of the XF record.
  std::string Encode() const;
};

struct TBiffStyle {
  uint16_t XF = 0;
  bool BuiltIn = true;
  uint8_t BuiltInId = 0;  // 0 = Normal
  uint8_t Level = 0xFF;
  std::u16string Name;    // user styles
  bool operator==(const TBiffStyle&) const = default;
};

// Sheet window settings.
struct TBiffWindow2 {
  uint16_t Options = 0x06B6;
  uint16_t TopRow = 0;
  uint16_t LeftColumn = 0;
  uint32_t GridColor = 64;
  static constexpr uint16_t ShowGridLines = 0x0002;
  static constexpr uint16_t Selected = 0x0200;
  static constexpr uint16_t Shown = 0x0400;
};

// Workbook window settings.
struct TBiffWindow {
  uint16_t Left = 0, Top = 0, Width = 15600, Height = 8190;
  uint16_t Options = 0x38;
  uint16_t ActiveSheet = 0, FirstSheet = 0, SelectedSheets = 1, TabRatio = 400;
};

struct TBiffPageSetup {
  uint16_t PaperSize = 9;
  uint16_t Scale = 100;
  uint16_t FirstPage = 0;
  uint16_t FitWidth = 1, FitHeight = 1;
  bool LeftToRight = false;
  uint8_t Orientation = 1;  // 1 portrait, 0 landscape
  bool Color = true;
  bool Draft = false;
  bool Notes = false;
  bool EndNotes = false;
  uint16_t HorizontalResolution = 300, VerticalResolution = 300;
  double HeaderMargin = 0.0, FooterMargin = 0.0;
  uint16_t Copies = 1;
  // The options word of the record.
  uint16_t Options() const;
};

// A range of cells, both ends included.
struct TBiffRect {
  int Left = 0;    // first column
  int Top = 0;     // first row
  int Right = 0;   // last column
  int Bottom = 0;  // last row
  friend bool operator==(const TBiffRect&, const TBiffRect&) = default;
};

struct TBiffColInfo {
  uint16_t First = 0, Last = 0;
  uint16_t Width = 0;   // 1/256 of the width of "0"
  uint16_t XF = BiffDefaultXF;
  uint16_t Options = 0;  // bit 0 hidden, bits 8-10 outline level, bit 12 collapsed
};

// Cells. The base class is a blank cell.
class TBiffCell {
public:
  TBiffCell(int row, int column, int xf = BiffDefaultXF) : Row(row), Column(column), XF(xf) {}
  virtual ~TBiffCell() = default;
  int Row;
  int Column;
  int XF;
  // Writes the cell's record.
  virtual void Write(TBiffStream& s) const;
  virtual bool IsString() const { return false; }
};

class TBiffTextCell : public TBiffCell {
public:
  TBiffTextCell(int row, int column, int xf, int stringIndex)
      : TBiffCell(row, column, xf), StringIndex(stringIndex) {}
  int StringIndex;
  void Write(TBiffStream& s) const override;
  bool IsString() const override { return true; }
};

class TBiffNumberCell : public TBiffCell {
public:
  TBiffNumberCell(int row, int column, int xf, double value)
      : TBiffCell(row, column, xf), Value(value) {}
  double Value;
  void Write(TBiffStream& s) const override;
};

class TBiffFormulaCell : public TBiffCell {
public:
  TBiffFormulaCell(int row, int column, int xf, std::string formula)
      : TBiffCell(row, column, xf), Formula(std::move(formula)) {}
  std::string Formula;  // parsed-expression bytes
  void Write(TBiffStream& s) const override;
};

struct TBiffRow {
  int Index = 0;
  int Height = -1;  // twips; -1: no height of its own
  std::vector<std::unique_ptr<TBiffCell>> Cells;  // sorted by column
  int FirstColumn() const { return Cells.empty() ? 0 : Cells.front()->Column; }
  int LastColumn() const { return Cells.empty() ? 0 : Cells.back()->Column; }
};

class TBiffSheet {
public:
  TBiffSheet();
  ~TBiffSheet();
  TBiffSheet(const TBiffSheet&) = delete;
  TBiffSheet& operator=(const TBiffSheet&) = delete;

  std::u16string Name = u"Sheet";
  uint8_t Visibility = 0;  // 0 visible, 1 hidden, 2 very hidden
  uint8_t SheetType = 0;   // 0 worksheet
  TBiffPageSetup PageSetup;
  TBiffWindow2 Window2;
  double LeftMargin = 0.75, TopMargin = 1.0, RightMargin = 0.75, BottomMargin = 1.0;  // inches

  // Adds a cell (replacing one at the same place); rows are made as needed.
  // Cells outside rows 0..65534 or columns 0..254 raise "Assertion failure".
  void AddCell(std::unique_ptr<TBiffCell> cell);
  void AddBlank(int row, int column, int xf) { AddCell(std::make_unique<TBiffCell>(row, column, xf)); }
  void AddNumber(int row, int column, int xf, double v) {
    AddCell(std::make_unique<TBiffNumberCell>(row, column, xf, v));
  }
  void AddText(int row, int column, int xf, int stringIndex) {
    AddCell(std::make_unique<TBiffTextCell>(row, column, xf, stringIndex));
  }
  // Width in 1/256 of the width of "0" (clamped to 0..65280) of column 0..254.
  void SetColumnWidth(int column, int width);
  // Height in twips of row 0..65534; a row without cells gets a blank cell in
  // column 0 to carry it.
  void SetRowHeight(int row, int height);
  // Ignored for a single cell; a reversed range raises "Assertion failure".
  void AddMergedRange(const TBiffRect& r);
  // A horizontal page break before row.
  void AddPageBreak(int row);
  // A new picture shape in the sheet's drawing (made on first use).
  TEscherShape* NewPictureShape();

  // Read access.
  const std::map<int, TBiffRow>& Rows() const { return FRows; }
  const std::vector<TBiffColInfo>& Columns() const { return FColumns; }
  const std::vector<TBiffRect>& MergedRanges() const { return FMerged; }
  const std::vector<int>& PageBreaks() const { return FPageBreaks; }
  TEscherGroup* Drawing() const { return FDrawing.get(); }
  int StringCellCount() const { return FStringCells; }
  // Used range (-1 while empty), last row and column included.
  int FirstRow() const { return FFirstRow; }
  int LastRow() const { return FLastRow; }
  int FirstColumn() const { return FFirstCol; }
  int LastColumn() const { return FLastCol; }
  int CellCount() const { return FCellCount; }

  // The sheet substream from BOF to EOF. drawingId is the sheet's drawing
  // number (1-based) among the sheets with pictures; firstSheet says whether
  // this is the workbook's first sheet (selected and shown).
  // firstCluster: the first cluster of the drawing's shape identifiers
  // (0: drawingId).
  void WriteRecords(TBiffStream& s, int drawingId, bool firstSheet, uint32_t firstCluster = 0) const;
  // Frees cells, rows and the drawing once written.
  void ClearContent();

private:
  void Touch(int row, int column);
  std::map<int, TBiffRow> FRows;
  std::vector<TBiffColInfo> FColumns;
  std::vector<TBiffRect> FMerged;
  std::vector<int> FPageBreaks;
  std::unique_ptr<TEscherGroup> FDrawing;
  int FStringCells = 0;
  int FCellCount = 0;
  int FFirstRow = -1, FLastRow = -1, FFirstCol = -1, FLastCol = -1;
};

// Picture types of AddPicture (the format's BLIP types).
namespace BiffBlip {
constexpr int EMF = 2, WMF = 3, PICT = 4, JPEG = 5, PNG = 6, DIB = 7;
}

class TBiffWorkbook {
public:
  explicit TBiffWorkbook(bool useFileCache = false, const std::string& tempFolder = {});
  ~TBiffWorkbook();
  TBiffWorkbook(const TBiffWorkbook&) = delete;
  TBiffWorkbook& operator=(const TBiffWorkbook&) = delete;

  // Appends a finished sheet: its records are encoded now and its cells
  // freed. An empty sheet is fine (no cells: an empty worksheet).
  void AddSheet(std::unique_ptr<TBiffSheet> sheet);
  int SheetCount() const;
  // The sheet's name as added.
  std::u16string SheetName(int index) const;

  // Shared-string index of a (rich) string; equal strings share one.
  int AddString(const std::u16string& text);
  int AddString(const TBiffUCS& text);
  // Font index (index 4 is never used: from 4 on one higher).
  int AddFont(const TBiffFont& font);
  int FontCount() const;
  // The font of a font index (as returned by AddFont).
  TBiffFont FontAt(int index) const;
  int AddXF(const TBiffXF& xf);
  int XFCount() const;
  TBiffXF XFAt(int index) const;
  // Index of a number format: an equal text gives its index, else a new one
  // with index, or 164 + the number of formats when index < 0. An explicit
  // index already in use raises "Format #%d already exists".
  int AddFormat(const std::u16string& text, int index = -1);
  // Colour index (0..63) of an RGB colour (red in the low byte; system
  // colours resolved).
  int AddColor(TqdxColor color);
  TqdxColor ColorAt(int index) const;
  int ColorCount() const;
  int AddStyle(const TBiffStyle& style);
  // BLIP index (0-based) of picture bytes of a BiffBlip type; equal pictures
  // share one entry.
  int AddPicture(const std::string& bytes, int blipType);
  // A non-empty password turns on RC4 protection; an empty one turns it off.
  void SetPassword(const std::u16string& password);
  bool Protected() const;
  // Seeds of the salt generator (drawn from the system's random source
  // unless set).
  void SetSaltSeeds(uint32_t a, uint32_t b);
  // The link table of formulas that refer to other sheets (made on first use).
  TBiffLinkTable& LinkTable();

  TBiffWindow Window;

  // Writes the whole Workbook stream. s must be empty.
  void SaveToStream(TBiffStream& s);
  // Into any stream (copied from a TBiffStream of the workbook's kind).
  void SaveToStream(TStream& s);

  // Width in pixels of text drawn in the font at 96 pixels per inch.
  static int TextWidth(const TBiffFont& font, const std::u16string& text);

private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};
