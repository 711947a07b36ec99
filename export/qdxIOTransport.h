#pragma once
// Where a filter's output goes. A transport hands out streams by name below
// its base folder and keeps them in a tree of nodes (folders and files), so
// that a filter writing several files (pages as images, a document with its
// pictures) opens each one once and the transport closes them all at the end.
//
// The file transport never shows a half-written file: it writes to a hidden
// temporary name beside the target and renames it when the stream is closed
// after a successful run. A run that failed (MarkFailed) removes what it
// wrote, and a file that existed before stays as it was.

#include "document/qdxBaseComponent.h"
#include "platform/Streams.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TqdxReport;

enum TqdxFilterAccess : uint8_t { faRead, faWrite };

// A folder or a file below a transport's base folder.
class TqdxNode {
public:
  TqdxNode(std::string name, TqdxNode* parent, bool isFolder)
      : Name(std::move(name)), Parent(parent), IsFolder(isFolder) {}

  std::string Name;  // fixed once made: the parent finds the node by it
  TqdxNode* Parent;
  bool IsFolder;
  std::vector<std::unique_ptr<TqdxNode>> Nodes;  // children of a folder, added through Add only
  // Files: the open stream (none once freed), the name the file has when
  // complete and the name the stream writes to until then.
  std::unique_ptr<TStream> Stream;
  std::string FileName;
  std::string WorkFileName;
  // The file transport's new outputs: written unnamed (no work name), or
  // under a work name registered for removal on a signal.
  bool Unnamed = false;
  int CleanupSlot = -1;
  // Folders: where a new folder is built until the run succeeds (the file
  // transport's); files below it are written there.
  std::string WorkFolder;

  // A child by name, hashed: a folder of many thousand parts (a slide per
  // page) stays linear to fill.
  TqdxNode* Find(const std::string& name) const;
  TqdxNode* Add(const std::string& name, bool isFolder);
  void Clear();
  // The path from the root, parts joined by "/".
  std::string Path() const;

private:
  // The first child of each name, keyed by the child's own Name; made with
  // the first child, so that the many file nodes carry no table.
  std::unique_ptr<std::unordered_map<std::string_view, TqdxNode*>> FIndex;
};

class TqdxCustomIOTransport : public TqdxBaseComponent {
public:
  QDX_CLASS(TqdxCustomIOTransport)
  explicit TqdxCustomIOTransport(TqdxBaseComponent* owner = nullptr);
  ~TqdxCustomIOTransport() override;

  // ---- operations, in this order of declaration ----
  // File-type filter of a save dialog.
  virtual std::string GetFilterString() const { return {}; }
  // Whether the transport is offered to the user.
  virtual bool GetVisibility() const { return FVisibility; }
  virtual void SetVisibility(bool value) { FVisibility = value; }
  // Makes the folder of a new folder node.
  virtual void CreateContainer(TqdxNode& /*node*/) {}
  // Whether the transport can be used at all.
  virtual bool Available() const { return true; }
  // Opens the stream of a file node; fileName is the file's full name.
  virtual std::unique_ptr<TStream> CreateStream(TqdxNode& node, const std::string& fileName) = 0;
  // Creates TempContainer's transport (none in the base).
  virtual void CreateTempContainer() {}
  // Closes the temporary container's streams and deletes its files.
  virtual void FreeTempContainer();
  // The stream of a name below the base folder ("" means FileName), opened on
  // first use. Raises "Unable to parse path : "name" to Nodes" for a name
  // that is not a relative path of plain parts.
  virtual TStream* GetStream(const std::string& name = "");
  // Closes the stream and forgets it.
  virtual void FreeStream(TStream* stream);
  // Called by filters that assemble their output before it is stored.
  virtual void Save() {}
  virtual bool OpenConnection();
  // Frees every stream and the temporary container.
  virtual void CloseConnection();
  // Takes folder, names, report and flags from another transport.
  virtual void AssignSharedProperties(const TqdxCustomIOTransport& source);

  // A transport for scratch files, created on first use; its files are
  // deleted when this transport is closed. Raises when the transport has none.
  TqdxCustomIOTransport& TempContainer();
  TqdxCustomIOTransport* TempContainerIfCreated() const { return FTempContainer.get(); }

  // The run failed: closing keeps nothing of what this run wrote.
  void MarkFailed() { FFailed = true; }
  bool Failed() const { return FFailed; }

  std::string BasePath;    // folder below which names are resolved, with "/"
  std::string DefaultExt;  // with its dot
  std::string FileName;    // the main output file
  TqdxReport* Report = nullptr;
  bool OverwritePrompt = false;
  TqdxFilterAccess FileAccess = faRead;

  TqdxNode& Root() { return FRoot; }

  // A file recorded below the base folder: its name relative to the base
  // (parts joined by "/") and its full name on disk.
  struct TContainerFile {
    std::string Name;
    std::string FileName;
  };
  // Closes every open stream (storing the files) and lists the recorded
  // files: each folder's files in the order they were first opened, then
  // its sub-folders in the order they were made. Packages keep this order,
  // so a part that must come first (an OpenDocument mimetype) is simply
  // written first.
  std::vector<TContainerFile> CloseAndListFiles();
  // The same, handing the files one at a time: a package of many thousand
  // parts never holds their list.
  void CloseAndVisitFiles(const std::function<void(const TContainerFile&)>& visit);

protected:
  // Full name of a node on disk, inside the folder built aside when one of
  // its folders is.
  std::string FileNameOf(const TqdxNode& node) const;
  // Closes a file node's stream; the file transport also stores or discards
  // the file.
  virtual void CloseStream(TqdxNode& node);

  std::unique_ptr<TqdxCustomIOTransport> FTempContainer;

private:
  // The file node of an open stream.
  TqdxNode* FindStreamNode(const TStream* stream);
  // Closes every stream below node; the first error is raised after all.
  void CloseAll(TqdxNode& node, std::exception_ptr& firstError);

  TqdxNode FRoot{"", nullptr, true};
  // The nodes of the streams GetStream opened and nobody freed yet, so that
  // freeing one does not search the whole tree.
  std::unordered_map<const TStream*, TqdxNode*> FOpenStreams;
  bool FVisibility = true;
  bool FFailed = false;
};

// The file-system transport.
class TqdxIOTransportFile : public TqdxCustomIOTransport {
public:
  QDX_CLASS(TqdxIOTransportFile)
  using TqdxCustomIOTransport::TqdxCustomIOTransport;
  ~TqdxIOTransportFile() override;

  void CreateContainer(TqdxNode& node) override;
  // Writing: a new file (under a temporary name unless WriteInPlace).
  // Reading: the existing file.
  std::unique_ptr<TStream> CreateStream(TqdxNode& node, const std::string& fileName) override;
  // A file transport writing in place into a new private folder of the
  // system's temporary folder; the folder goes with it.
  void CreateTempContainer() override;

  // Files are written under their own names at once (scratch files).
  bool WriteInPlace = false;
  // A folder this transport deletes, with its content, when it is destroyed
  // (the folder of a temporary container); empty for ordinary transports.
  std::string OwnedFolder;
  int OwnedFolderSlot = -1;  // its registration for removal on a signal

  // Closes every stream; folders this run created for its files (a page's
  // pictures, a multi-page set) go again when the run failed.
  void CloseConnection() override;

protected:
  void CloseStream(TqdxNode& node) override;

private:
  // The outermost folders CreateContainer made, each registered for removal
  // on a signal until the run ends.
  struct TCreatedFolder {
    std::string Path;
    int Slot;
  };
  std::vector<TCreatedFolder> FCreatedFolders;
  void ReleaseCreatedFolders(bool remove);
  // New folders built aside: renamed into place after a successful run,
  // removed otherwise.
  struct TAsideFolder {
    std::string Aside, Target;
    int Slot;
  };
  std::vector<TAsideFolder> FAsideFolders;
  void ReleaseAsideFolders(bool publish);
};

// Every living transport in creation order.
const std::vector<TqdxCustomIOTransport*>& qdxIOTransports();

// The save-dialog transport that the windowing layer provides; none on the
// command line.
using TqdxTransportFactory = std::unique_ptr<TqdxCustomIOTransport> (*)(TqdxBaseComponent* owner);
void qdxSetDialogTransportFactory(TqdxTransportFactory factory);
TqdxTransportFactory qdxDialogTransportFactory();

// The system's temporary folder, with its trailing "/".
std::string qdxTempFolder();
