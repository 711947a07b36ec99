#pragma once
// Office drawing records for the pictures of a workbook: the picture store
// shared by all sheets (written in MSODRAWINGGROUP) and each sheet's drawing
// of picture shapes (written in MSODRAWING, one OBJ record per shape).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TBiffStream;
class TStream;

// Appends an 8-byte drawing record header.
void EscherHeader(std::string& out, uint16_t version, uint16_t instance, uint16_t type,
                  uint32_t length);

// The workbook's pictures, each stored once: in memory, or in a scratch
// file once UseScratch is called.
class TEscherStorage {
public:
  TEscherStorage();
  ~TEscherStorage();
  // Keeps picture bytes in a scratch file in folder (the system's temporary
  // folder when empty) from now on.
  void UseScratch(const std::string& folder);
  // BLIP index (0-based) of the picture; equal bytes of the same type share
  // one entry and count references.
  int Add(const std::string& bytes, int blipType);
  int Count() const { return static_cast<int>(FBlips.size()); }
  int RefCount(int index) const { return FBlips[index].Refs; }
  // A sheet's drawing, for the drawing group record: its number, the first
  // of its clusters of 1024 shape identifiers, and its picture count.
  void NoteDrawing(int drawingId, uint32_t firstCluster, int shapeCount);
  // Clusters of shape identifiers a drawing of shapeCount pictures takes.
  static uint32_t ClusterCount(int shapeCount) { return uint32_t((shapeCount + 1 + 1023) / 1024); }
  // The OfficeArtDggContainer.
  std::string Encode();
  // MSODRAWINGGROUP with CONTINUE records, the pictures copied one at a time.
  void WriteRecords(TBiffStream& s);

private:
  struct TBlip {
    std::string Bytes;  // empty when in the scratch file
    std::string Uid;    // 16-byte identifier (MD5 of the bytes)
    int Type;
    int Refs = 1;
    uint32_t Size = 0;
    int64_t Offset = -1;  // in the scratch file
  };
  std::string BlipBytes(const TBlip& b);
  template <class F>
  void Emit(F&& out);
  std::unique_ptr<TStream> FScratch;
  bool FUseScratch = false;
  std::string FFolder;
  int64_t FScratchSize = 0;
  struct TDrawing {
    int Id;
    uint32_t FirstCluster;
    int Shapes;
  };
  std::vector<TBlip> FBlips;
  std::vector<TDrawing> FDrawings;
};

// A picture frame anchored to cells.
class TEscherShape {
public:
  int BlipIndex = 0;  // 0-based BLIP index
  uint16_t AnchorFlags = 0;
  uint16_t Col1 = 0, DX1 = 0, Row1 = 0, DY1 = 0;
  uint16_t Col2 = 0, DX2 = 0, Row2 = 0, DY2 = 0;
  // From the top-left corner of cell (col1, row1) to that of (col2, row2).
  void SetCells(int col1, int row1, int col2, int row2) {
    Col1 = uint16_t(col1); Row1 = uint16_t(row1); Col2 = uint16_t(col2); Row2 = uint16_t(row2);
    DX1 = DY1 = DX2 = DY2 = 0;
  }
};

// A sheet's drawing.
class TEscherGroup {
public:
  TEscherShape* NewShape();
  int ShapeCount() const { return static_cast<int>(FShapes.size()); }
  TEscherShape* Shape(int i) const { return FShapes[i].get(); }
  // Writes MSODRAWING (with CONTINUE records where needed) and an OBJ record
  // per shape, as drawing number drawingId (1-based) whose shape identifiers
  // start at firstCluster * 1024 (0: drawingId * 1024).
  void WriteRecords(TBiffStream& s, int drawingId, uint32_t firstCluster = 0) const;

private:
  std::vector<std::unique_ptr<TEscherShape>> FShapes;
};
