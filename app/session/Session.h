// A session: the host's connection command opened on one connection of a document, driven by gestures,
// with a transcript of what the page shows after each of them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "document/Document.h"
#include "session/Journal.h"
#include "session/ListedGroups.h"
#include "session/PageState.h"

class QELDlgMultiList;

namespace qelhost {
class ConnectionCommand;
class Model;
}  // namespace qelhost

namespace qelapp {

inline constexpr const char* kGenerateVariable = "TPSMCXEditionPanelGenerate";

// The session cannot go on; `Code()` is the exit code for it.
class SessionError : public std::runtime_error {
 public:
  SessionError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// A gesture that names something the page does not have, or that the page refused.
class GestureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The command ended with OK but the document could not be written. An interactive session keeps what OK
// made: `ok` saves it again, `save FILE` elsewhere. Ends the session (73) where it is not caught.
class SaveError : public SessionError {
 public:
  explicit SaveError(const std::string& message) : SessionError(message, kExitCannotWrite) {}
};

// How the transcript shows the page after each gesture.
enum class PageView {
  Whole,    // the widget dump, whole
  Changes,  // the widget dump after opening, then what each gesture changed
  Table,    // the table a person reads, then what each gesture changed, in its words
  Hidden,   // nothing: the page is shown elsewhere (the browser)
};

struct SessionOptions {
  std::string connection;        // its name; "" for the first
  std::string outPath;           // where OK saves; "" for over the document
  bool generate = false;         // set TPSMCXEditionPanelGenerate for the session
  bool withoutGenerate = false;  // unset it for the session (a journal recorded without it)
  // Keep what OK saves until Finish: a replay that stops on an error writes nothing.
  bool deferSave = false;
  std::string moduleName = "QELDfcMCXCmd";
  // Show a progress line on a terminal's standard error while the model is built and the document saved.
  bool showProgress = false;
  PageView view = PageView::Whole;
};

// The ids of `before` that `after` no longer holds, as views of `before`'s strings. Made for a connection's
// content before and after OK, which keeps its order: one walk of both, and a set of the ids gone only
// (an id held twice and left once is not gone; content in another order costs a larger set, no more).
std::unordered_set<std::string_view> IdsGone(const std::vector<std::string>& before,
                                             const std::vector<std::string>& after);

class Session {
 public:
  Session(Document document, SessionOptions options, std::ostream& transcript);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Builds the model, opens the command and shows the page. Throws SessionError.
  void Start();
  // Carries out one gesture and shows what changed. Throws GestureError (nothing was done), SaveError (the
  // gesture was done, the save failed) or SessionError.
  void Execute(const Gesture& gesture);
  // Ends the session: an unfinished command is cancelled, and a deferred save is written. Throws
  // SessionError when the save fails or the result of OK was left unsaved.
  void Finish();

  bool Ended() const { return ended_; }
  // The page's revision: bumped after each gesture carried out that the page shows.
  std::uint64_t Revision() const { return revision_; }
  const std::string& EndedBy() const { return endedBy_; }
  bool Saved() const { return saved_; }
  // OK ended the command and its document could not be written yet.
  bool Unsaved() const { return saveError_.has_value(); }
  // Why, when it could not; "" otherwise.
  std::string SaveFailure() const { return saveError_.value_or(""); }
  // The connection the session edits, once started.
  const std::string& ConnectionName() const { return connectionName_; }
  const std::string& SavePath() const;
  qelhost::Model& GetModel() const { return *model_; }
  qelhost::ConnectionCommand* Command() const { return command_; }
  QELDlgMultiList* List() const;

  // The page as the transcript shows it: dialog, state, highlight.
  std::string View() const;
  // The page as it stands, and what the session tells beside it.
  PageSnapshot Snapshot() const;
  PageFacts Facts() const;
  // The size of the last save, 0 before one.
  std::size_t SavedBytes() const { return savedBytes_; }

  // From now on (right after Start, before any gesture), follow which annotation each group of the list's
  // lines shows, for the two questions below. A session that never asks them pays nothing for it.
  void FollowGroups();
  // The lines that hold the geometry object of that id (the annotation lines whose geometry holds it, and
  // the geometry lines that show it). Throws GestureError when the document has no such geometry, the
  // command has ended or the groups are not known.
  ListedGroups::Holding LinesHolding(const std::string& geometryId) const;
  // The ids of the geometry a line shows: those of its element on a geometry line; none on an annotation
  // line, or when the groups are not known.
  std::vector<std::string> GeometryOfLine(int line) const;

 private:
  void RequireRunning(const Gesture& gesture) const;
  void CheckLine(int line) const;
  void Outcome(const std::string& text);
  void Warnings();
  void AfterEnd();
  void NoteWhatOKKept(const std::vector<std::string>& contentBefore, std::size_t failedBefore);
  void Save(const std::string& path);
  // Writes the document after the session's edits at `path`, as saved there; false, with `error`, when it
  // could not. `bytes` is the size written.
  // `conflict` tells a refusal because another program changed the target since the session read it.
  bool WriteResult(const std::string& path, Progress* progress, std::uint64_t& bytes, std::string* error,
                   bool* conflict);
  // Whether the file OK saves over is no longer the one the session read (or found at --out).
  bool ChangedMeanwhile() const;
  void SaveAgain(const std::string& path);
  void SetVariable(const std::string& name, const char* value);
  void ShowPage(const Gesture* gesture);
  void Watch(bool on);

  Document document_;
  SessionOptions options_;
  std::ostream& out_;
  std::unique_ptr<qelhost::Model> model_;
  qelhost::ConnectionCommand* command_ = nullptr;  // one reference
  std::string connectionName_;
  std::size_t diagnosticsSeen_ = 0;
  // The names of the annotation lines that Remove took off the page, and what OK did not remove of them.
  std::multiset<std::string> removedOnPage_;
  std::vector<std::string> notRemoved_;
  bool ended_ = false;
  std::string endedBy_;
  bool saved_ = false;
  // OK made a result that is not saved yet. It is written from the document and the model, which stay
  // until the session ends, when it is saved: not kept as text, which would be as large as the document.
  bool pendingSave_ = false;
  std::optional<std::string> saveError_;     // why the last save of the result failed
  bool conflict_ = false;                    // it failed because another program changed the target
  bool conflictTold_ = false;                // which the person was told: their next save replaces it
  std::optional<FileStamp> expectedTarget_;  // the target as the session found it (nullopt: none)
  std::map<std::string, std::optional<std::string>> savedVariables_;  // their values before the session
  std::size_t savedBytes_ = 0;
  std::vector<std::string> parts_;  // the document's parts, for the pick prompt
  std::size_t connectionIndex_ = 0;
  std::unique_ptr<ListedGroups> groups_;  // null until FollowGroups
  // What the changes are shown against: the page after the last gesture shown, and the list's lines since.
  PageSnapshot shown_;
  LineChanges lineChanges_;
  QELDlgMultiList* watched_ = nullptr;
  std::uint64_t revision_ = 0;
  struct HighlightKey {
    int added = -1, removed = -1, count = -1;
    bool operator==(const HighlightKey&) const = default;
  };
  mutable HighlightKey highlightKey_;
  mutable std::shared_ptr<const Highlight> highlight_;
};

}  // namespace qelapp
