/*
 * Hands out streams by relative name, keeps them in a tree of folder and file nodes, and closes
 * them all at the end of a run. GetStream splits the name, finds or adds folder nodes (calling
 * CreateContainer for each new one), adds the file node, and opens its stream once through
 * CreateStream. FOpenStreams maps each open stream back to its node for FreeStream.
 * CloseConnection closes every stream, empties the tree and drops the temporary container. The
 * file transport writes each new file unnamed or under a hidden work name and publishes it on
 * close unless the run was marked failed. Its new folders are built aside or removed again
 * according to the same flag.
 */
#include "export/qdxIOTransport.h"

#include "document/qdxClassBuilder.h"
#include "platform/DurableFile.h"
#include "platform/FileUtils.h"
#include "platform/SignalCleanup.h"
#include "platform/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A function-local static: each transport's constructor appends itself and its destructor erases
// itself, so the list holds living transports in creation order.
std::vector<TqdxCustomIOTransport*>& Transports() {
  static std::vector<TqdxCustomIOTransport*> list;
  return list;
}

// Null until qdxSetDialogTransportFactory sets it.
TqdxTransportFactory& DialogFactory() {
  static TqdxTransportFactory factory = nullptr;
  return factory;
}

[[noreturn]] void ParseError(const std::string& name) {
  throw EStreamError("Unable to parse path : \"" + name + "\" to Nodes");
}

// The parts of a relative path of plain names. Absolute paths, empty parts
// and "." or ".." would reach outside the base folder or name no file.
std::vector<std::string> SplitPath(const std::string& name) {
  // For example, "img/p1.png" gives ["img", "p1.png"]. "/a", "a//b" and "a/" each produce an empty
  // part and raise.
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") ParseError(name);
    parts.push_back(std::move(part));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

std::string SystemError() { return std::strerror(errno); }

}  // namespace

// ---- TqdxNode ----

TqdxNode* TqdxNode::Find(const std::string& name) const {
  // The index is made with the first child, so a node without children finds nothing.
  if (!FIndex) return nullptr;
  auto found = FIndex->find(name);
  return found == FIndex->end() ? nullptr : found->second;
}

TqdxNode* TqdxNode::Add(const std::string& name, bool isFolder) {
  // The key is a view of the child's own Name. It stays valid because the child lives on the heap
  // and its Name is never changed. emplace keeps the first child of a name.
  if (!FIndex) FIndex = std::make_unique<std::unordered_map<std::string_view, TqdxNode*>>();
  Nodes.push_back(std::make_unique<TqdxNode>(name, this, isFolder));
  FIndex->emplace(Nodes.back()->Name, Nodes.back().get());
  return Nodes.back().get();
}

void TqdxNode::Clear() {
  FIndex.reset();
  Nodes.clear();
}

std::string TqdxNode::Path() const {
  // The root's Name is empty, so a root child's path has no leading "/". For example, root → "img"
  // → "p1.png" gives "img/p1.png".
  if (Parent == nullptr) return Name;
  std::string up = Parent->Path();
  return up.empty() ? Name : up + "/" + Name;
}

// ---- TqdxCustomIOTransport ----

QDX_DEFINE_PLAIN_CLASS(TqdxCustomIOTransport, TqdxBaseComponent)

TqdxCustomIOTransport::TqdxCustomIOTransport(TqdxBaseComponent* owner) : TqdxBaseComponent(owner) {
  Transports().push_back(this);
}

TqdxCustomIOTransport::~TqdxCustomIOTransport() {
  auto& list = Transports();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void TqdxCustomIOTransport::FreeTempContainer() {
  if (!FTempContainer) return;
  // Scratch files: nothing in them is worth an error at this point.
  try {
    // Marked failed before closing, so its CloseStream and folder handling discard what it wrote
    // instead of publishing it.
    FTempContainer->MarkFailed();
    FTempContainer->CloseConnection();
  } catch (const std::exception&) {
  }
  FTempContainer.reset();
}

std::string TqdxCustomIOTransport::FileNameOf(const TqdxNode& node) const {
  std::string below;
  // Walks up to the nearest node (itself included) with a WorkFolder and appends the names passed
  // on the way. With "img" built aside at W, "img/p1.png" becomes W + "/p1.png". Without a
  // WorkFolder the result is BasePath plus the tree path.
  for (const TqdxNode* n = &node; n != nullptr && n->Parent != nullptr; n = n->Parent) {
    if (!n->WorkFolder.empty()) return n->WorkFolder + below;
    below = "/" + n->Name + below;
  }
  return BasePath + node.Path();
}

TStream* TqdxCustomIOTransport::GetStream(const std::string& name) {
  TqdxNode* file = nullptr;
  std::string fullName;
  if (name.empty()) {
    // The main file keeps the folder it was given, which may differ from
    // BasePath when the caller named both.
    std::string bare = ExtractFileName(FileName);
    // The main file becomes a node at the root under its bare name only.
    if (bare.empty() || bare == "." || bare == "..") ParseError(FileName);
    file = FRoot.Find(bare);
    if (file == nullptr) file = FRoot.Add(bare, false);
    // A FileName without a folder is placed below BasePath; one with a folder is used as given.
    fullName = ExtractFilePath(FileName).empty() ? BasePath + FileName : FileName;
  } else {
    std::vector<std::string> parts = SplitPath(name);
    TqdxNode* folder = &FRoot;
    // Every part but the last is a folder. A new one gets CreateContainer before any file in it is
    // opened, and a part that already names a file raises.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      TqdxNode* next = folder->Find(parts[i]);
      if (next == nullptr) {
        next = folder->Add(parts[i], true);
        CreateContainer(*next);
      } else if (!next->IsFolder) {
        ParseError(name);
      }
      folder = next;
    }
    file = folder->Find(parts.back());
    if (file == nullptr) file = folder->Add(parts.back(), false);
    if (file->IsFolder) ParseError(name);
    fullName = FileNameOf(*file);
  }
  // Opened once per node: later calls for the same name return the same stream.
  if (!file->Stream) {
    file->FileName = fullName;
    file->Stream = CreateStream(*file, fullName);
    FOpenStreams[file->Stream.get()] = file;
  }
  return file->Stream.get();
}

TqdxNode* TqdxCustomIOTransport::FindStreamNode(const TStream* stream) {
  auto found = FOpenStreams.find(stream);
  if (found == FOpenStreams.end()) return nullptr;
  TqdxNode* node = found->second;
  // The entry goes in either case, so a stream is never freed twice.
  FOpenStreams.erase(found);
  // Closed another way meanwhile (the whole tree closed): nothing to free.
  return node->Stream.get() == stream ? node : nullptr;
}

void TqdxCustomIOTransport::FreeStream(TStream* stream) {
  if (stream == nullptr) return;
  if (TqdxNode* node = FindStreamNode(stream)) CloseStream(*node);
}

void TqdxCustomIOTransport::CloseStream(TqdxNode& node) { node.Stream.reset(); }

bool TqdxCustomIOTransport::OpenConnection() {
  // Clears the failed flag, so a transport reused after a failed run stores files again.
  FFailed = false;
  return true;
}

void TqdxCustomIOTransport::CloseAll(TqdxNode& node, std::exception_ptr& firstError) {
  // Each stream is closed even when an earlier one raised. Only the first error is kept.
  if (node.Stream) {
    try {
      CloseStream(node);
    } catch (...) {
      if (!firstError) firstError = std::current_exception();
    }
  }
  for (auto& n : node.Nodes) CloseAll(*n, firstError);
}

void TqdxCustomIOTransport::CloseConnection() {
  std::exception_ptr firstError;
  // Streams are closed before the tree is cleared, and the tree is cleared even when closing
  // raised. The error is rethrown only after the temporary container is freed too.
  CloseAll(FRoot, firstError);
  FOpenStreams.clear();
  FRoot.Clear();
  FreeTempContainer();
  if (firstError) std::rethrow_exception(firstError);
}

void TqdxCustomIOTransport::AssignSharedProperties(const TqdxCustomIOTransport& source) {
  BasePath = source.BasePath;
  DefaultExt = source.DefaultExt;
  FileName = source.FileName;
  Report = source.Report;
  OverwritePrompt = source.OverwritePrompt;
  FileAccess = source.FileAccess;
}

std::vector<TqdxCustomIOTransport::TContainerFile> TqdxCustomIOTransport::CloseAndListFiles() {
  std::vector<TContainerFile> files;
  // Collects what CloseAndVisitFiles hands out.
  CloseAndVisitFiles([&](const TContainerFile& f) { files.push_back(f); });
  return files;
}

void TqdxCustomIOTransport::CloseAndVisitFiles(const std::function<void(const TContainerFile&)>& visit) {
  std::exception_ptr firstError;
  // Unlike CloseConnection, this keeps the tree so that the files can be listed. A closing error
  // is raised before any file is visited.
  CloseAll(FRoot, firstError);
  FOpenStreams.clear();
  if (firstError) std::rethrow_exception(firstError);
  auto walk = [&](auto& self, const TqdxNode& folder) -> void {
    for (const auto& n : folder.Nodes)
      if (!n->IsFolder) visit({n->Path(), FileNameOf(*n)});
    for (const auto& n : folder.Nodes)
      if (n->IsFolder) self(self, *n);
  };
  walk(walk, FRoot);
}

TqdxCustomIOTransport& TqdxCustomIOTransport::TempContainer() {
  // The base CreateTempContainer makes nothing, so the base transport always raises here.
  if (!FTempContainer) CreateTempContainer();
  if (!FTempContainer) throw EStreamError("The transport " + ClassName() + " has no temporary container");
  return *FTempContainer;
}

// ---- TqdxIOTransportFile ----

QDX_DEFINE_PLAIN_CLASS(TqdxIOTransportFile, TqdxCustomIOTransport)

TqdxIOTransportFile::~TqdxIOTransportFile() {
  // Streams still open here belong to an abandoned run: discard them.
  MarkFailed();
  try {
    CloseConnection();
  } catch (const std::exception&) {
  }
  // Only temporary containers own a folder. Removal errors are ignored, and the folder's signal
  // registration goes with it.
  if (!OwnedFolder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(OwnedFolder, ec);
    qdxCleanupRemove(OwnedFolderSlot);
  }
}

void TqdxIOTransportFile::CreateContainer(TqdxNode& node) {
  // Reading makes no folders.
  if (FileAccess != faWrite) return;
  std::string folder = FileNameOf(node);
  bool inside = false;  // within a folder built aside
  // Below a folder built aside, the whole subtree is new, so its folders are simply created there.
  for (const TqdxNode* n = node.Parent; n != nullptr && !inside; n = n->Parent) inside = !n->WorkFolder.empty();
  if (inside) {
    if (!ForceDirectories(folder)) throw EStreamError("Cannot create folder \"" + folder + "\". " + SystemError());
    return;
  }
  // A new folder whose parent exists is built aside and appears whole when
  // the run succeeds. An existing folder is written into as it is: files of
  // the user's own in it stay.
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
  // Built aside only when writing through work names, when the target does not exist and when its
  // parent (the current folder if none) is a directory.
  if (!WriteInPlace && !std::filesystem::exists(path, ec) &&
      std::filesystem::is_directory(path.parent_path().empty() ? "." : path.parent_path(), ec)) {
    node.WorkFolder = qdxMakeFolderAside(folder);
    FAsideFolders.push_back({node.WorkFolder, folder, qdxCleanupAdd(node.WorkFolder, true)});
    return;
  }
  // The outermost folder that does not exist yet is this run's: a stopped
  // or failed run removes it, so no half-filled folder is left.
  std::filesystem::path outermost;
  // Climbs from the folder until it meets an existing path. For "out/a/b" with only "out"
  // existing, outermost ends as "out/a". A part with an empty filename (a trailing "/") is
  // skipped, and the root ends the climb.
  for (std::filesystem::path p = std::filesystem::path(folder).lexically_normal(); !p.empty() && p != p.parent_path();
       p = p.parent_path()) {
    if (p.filename().empty()) continue;
    if (std::filesystem::exists(p, ec)) break;
    outermost = p;
  }
  if (!ForceDirectories(folder)) throw EStreamError("Cannot create folder \"" + folder + "\". " + SystemError());
  if (!outermost.empty()) FCreatedFolders.push_back({outermost.string(), qdxCleanupAdd(outermost.string(), true)});
}

void TqdxIOTransportFile::CloseConnection() {
  try {
    // A closing error publishes nothing: aside folders and created folders are both removed before
    // the error goes on.
    TqdxCustomIOTransport::CloseConnection();
  } catch (...) {
    ReleaseAsideFolders(false);
    ReleaseCreatedFolders(true);
    throw;
  }
  // A failed read keeps its folders; only failed writing discards them.
  const bool failed = Failed() && FileAccess == faWrite;
  try {
    ReleaseAsideFolders(!failed);
  } catch (...) {
    // When publishing raises, created folders go too.
    ReleaseCreatedFolders(true);
    throw;
  }
  ReleaseCreatedFolders(failed);
}

void TqdxIOTransportFile::ReleaseAsideFolders(bool publish) {
  std::exception_ptr firstError;
  for (const TAsideFolder& f : FAsideFolders) {
    // Once a publication fails, the remaining aside folders are removed instead of published.
    // Every entry's signal registration is dropped either way.
    if (publish && !firstError) {
      try {
        qdxPublishFolder(f.Aside, f.Target);
      } catch (...) {
        firstError = std::current_exception();
      }
    }
    std::error_code ec;
    if (!publish || firstError) std::filesystem::remove_all(f.Aside, ec);
    qdxCleanupRemove(f.Slot);
  }
  FAsideFolders.clear();
  if (firstError) std::rethrow_exception(firstError);
}

void TqdxIOTransportFile::ReleaseCreatedFolders(bool remove) {
  for (const TCreatedFolder& f : FCreatedFolders) {
    // The signal registration is dropped whether or not the folder is removed.
    if (remove) {
      std::error_code ec;
      std::filesystem::remove_all(f.Path, ec);
    }
    qdxCleanupRemove(f.Slot);
  }
  FCreatedFolders.clear();
}

std::unique_ptr<TStream> TqdxIOTransportFile::CreateStream(TqdxNode& node, const std::string& fileName) {
  if (FileAccess != faWrite) {
    // Reading opens the existing file, which is also its work name.
    node.WorkFileName = fileName;
    return std::make_unique<TFileStream>(fileName, TFileMode::fmOpenRead);
  }
  if (WriteInPlace) {
    node.WorkFileName = fileName;
    // In place: the target itself is created, so CloseStream has nothing to rename.
    return std::make_unique<TFileStream>(fileName, TFileMode::fmCreate);
  }
  // An unnamed file is tried first. A negative handle falls back to a hidden work name beside the
  // target ("./" when the target has no folder).
  if (int fd = qdxOpenUnnamedFile(fileName); fd >= 0) {
    node.Unnamed = true;
    return std::make_unique<TFileStream>(fd, fileName);
  }
  std::string folder = ExtractFilePath(fileName);
  std::string work = (folder.empty() ? std::string("./") : folder) + "." + ExtractFileName(fileName) + ".XXXXXX";
  int fd = ::mkostemp(work.data(), O_CLOEXEC);
  if (fd < 0) throw EFOpenError("Cannot create file \"" + fileName + "\". " + SystemError());
  // Registered for removal on a signal before anything is written to it.
  node.CleanupSlot = qdxCleanupAdd(work, false);
  // mkstemp makes the file private; give it the permissions of a new file.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  // The stream carries the target name while it writes to the work name.
  node.WorkFileName = work;
  return std::make_unique<TFileStream>(fd, fileName);
}

void TqdxIOTransportFile::CloseStream(TqdxNode& node) {
  if (node.Unnamed) {
    // Unnamed until complete: a failed run simply closes it.
    node.Unnamed = false;
    std::unique_ptr<TStream> stream = std::move(node.Stream);
    // Publishes through the handle while the moved stream is still open. Otherwise the stream is
    // simply destroyed on return.
    if (FileAccess == faWrite && !Failed())
      qdxPublishUnnamedFile(static_cast<TFileStream&>(*stream).Handle(), node.FileName);
    return;
  }
  // Closed before the work file is renamed or unlinked.
  node.Stream.reset();
  std::string work = std::move(node.WorkFileName);
  node.WorkFileName.clear();
  const int slot = node.CleanupSlot;
  node.CleanupSlot = -1;
  // Nothing to publish when reading, without a work name, or when writing in place. Only the
  // registration is dropped.
  if (FileAccess != faWrite || work.empty() || work == node.FileName) {
    qdxCleanupRemove(slot);
    return;
  }
  if (Failed()) {
    ::unlink(work.c_str());
    qdxCleanupRemove(slot);
    return;
  }
  try {
    // The registration is dropped whether publication succeeds or raises.
    qdxPublishNamedFile(work, node.FileName);
  } catch (...) {
    qdxCleanupRemove(slot);
    throw;
  }
  qdxCleanupRemove(slot);
}

void TqdxIOTransportFile::CreateTempContainer() {
  std::string folder = qdxTempFolder() + "qdxexport.XXXXXX";
  // mkdtemp replaces the X's with a unique suffix and creates the folder.
  if (::mkdtemp(folder.data()) == nullptr)
    throw EFOpenError("Cannot create a temporary folder in \"" + qdxTempFolder() + "\". " + SystemError());
  const int slot = qdxCleanupAdd(folder, true);
  // The container copies the shared properties, then resolves names in its own folder under the
  // bare main name. It always writes in place and deletes the folder when it is destroyed.
  auto container = std::make_unique<TqdxIOTransportFile>();
  container->OwnedFolderSlot = slot;
  container->AssignSharedProperties(*this);
  container->BasePath = folder + "/";
  container->FileName = ExtractFileName(FileName);
  container->FileAccess = faWrite;
  container->WriteInPlace = true;
  container->OwnedFolder = folder;
  FTempContainer = std::move(container);
}

// ---- registries ----

const std::vector<TqdxCustomIOTransport*>& qdxIOTransports() { return Transports(); }

void qdxSetDialogTransportFactory(TqdxTransportFactory factory) { DialogFactory() = factory; }

TqdxTransportFactory qdxDialogTransportFactory() { return DialogFactory(); }

std::string qdxTempFolder() {
  std::error_code ec;
  std::string folder = std::filesystem::temp_directory_path(ec).string();
  // Falls back to "/tmp" when the library reports an error or an empty name.
  if (ec || folder.empty()) folder = "/tmp";
  return IncludeTrailingPathDelimiter(folder);
}
