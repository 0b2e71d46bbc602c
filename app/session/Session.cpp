#include "session/Session.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "QELDialog.h"
#include "QELHighlight.h"
#include "QELPathElement.h"
#include "io/AtomicFile.h"
#include "io/Progress.h"
#include "qelhost/ConnectionCommand.h"
#include "qelhost/DialogDriver.h"
#include "qelhost/Host.h"
#include "qelhost/Model.h"
#include "qelhost/Testing.h"

namespace qelapp {

namespace {

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The names of the annotation lines among the selected lines and the contextual line: what Remove takes.
std::vector<std::string> ChosenNames(const QELDlgMultiList& list) {
  std::vector<int> lines(static_cast<std::size_t>(std::max(list.GetSelectCount(), 0)), -1);
  if (!lines.empty()) list.GetSelect(lines.data(), static_cast<int>(lines.size()));
  const int contextual = list.GetContextualLine();
  if (contextual >= 0 && std::find(lines.begin(), lines.end(), contextual) == lines.end())
    lines.push_back(contextual);
  std::vector<std::string> names;
  for (int line : lines) {
    QELUnicodeString name;
    if (line >= 0 && SUCCEEDED(list.GetColumnItem(2, name, line)) && name.GetLengthInChar() != 0)
      names.push_back(name.Utf8());
  }
  return names;
}

// The lines of a select gesture's ranges, each once and in order: what the list keeps of a selection
// whatever the order and overlaps it was named in, so that the lines given stay as many as the list has.
std::vector<int> SelectedLines(std::vector<LineRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const LineRange& a, const LineRange& b) { return a.first < b.first; });
  std::vector<int> lines;
  int next = 0;  // the first line not given yet
  for (const LineRange& range : ranges) {
    for (int line = std::max(range.first, next); line <= range.last; ++line) lines.push_back(line);
    next = std::max(next, range.last + 1);
  }
  return lines;
}

// The name the page shows for an annotation: its "Name", else its alias.
std::string ShownName(const qelhost::Model& model, const std::string& id) {
  std::string name = model.AttrString(id, "Name");
  const qelhost::model::Annotation* annotation = model.AnnotationObject(id);
  if (name.empty() && annotation && annotation->alias) name = *annotation->alias;
  return name;
}

}  // namespace

Session::Session(Document document, SessionOptions options, std::ostream& transcript)
    : document_(std::move(document)), options_(std::move(options)), out_(transcript) {}

Session::~Session() {
  Watch(false);
  if (command_) command_->Release();
  command_ = nullptr;
  // What the page handed to deferred deletion goes now, before the model it points into.
  qelhost::EndTransaction();
  model_.reset();
  for (const auto& [name, value] : savedVariables_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

const std::string& Session::SavePath() const {
  return options_.outPath.empty() ? document_.path : options_.outPath;
}

void Session::SetVariable(const std::string& name, const char* value) {
  if (!savedVariables_.count(name)) {
    const char* old = std::getenv(name.c_str());
    savedVariables_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value)
    ::setenv(name.c_str(), value, 1);
  else
    ::unsetenv(name.c_str());
}

void Session::Start() {
  std::size_t index = 0;
  try {
    index = FindConnection(document_, options_.connection);
  } catch (const DocumentError& error) {
    throw SessionError(error.what(), kExitUsage);
  }
  const Connection& connection = document_.connections[index];
  connectionIndex_ = index;
  connectionName_ = document_.String(connection.name);
  parts_ = PartIds(document_);
  model_ = std::make_unique<qelhost::Model>();
  try {
    Progress progress =
        options_.showProgress ? Progress::OnTerminal("opening " + document_.path) : Progress();
    BuildModel(document_, *model_, &progress);
  } catch (const std::invalid_argument& error) {
    throw SessionError(document_.path + ": " + error.what(), kExitBadDocument);
  }
  if (options_.generate)
    SetVariable(kGenerateVariable, "1");
  else if (options_.withoutGenerate)
    SetVariable(kGenerateVariable, nullptr);

  diagnosticsSeen_ = qelhost::DiagnosticLog().size();
  command_ = ::new qelhost::ConnectionCommand(model_->Editor());
  qelhost::ConnectionCommand::Options commandOptions;
  commandOptions.moduleName = options_.moduleName;
  std::string error;
  if (!command_->Start(model_->ConnectionObject(connectionName_), commandOptions, &error)) {
    command_->Release();
    command_ = nullptr;
    throw SessionError("cannot open the connection command: " + error, kExitNoModule);
  }
  // What a save over the target may replace: the document as it was read, or the file --out names as it
  // was when the session began (none, when there was none).
  if (options_.outPath.empty() && document_.stamp)
    expectedTarget_ = document_.stamp;
  else
    expectedTarget_ = StampOf(SavePath());
  const std::size_t annotations = connection.annotations.size;
  out_ << "opened " << document_.path << ", connection " << Quoted(connectionName_) << " ("
       << Plural(annotations, "annotation", "annotations") << ")\n";
  Warnings();
  Watch(true);
  ShowPage(nullptr);
}

void Session::Watch(bool on) {
  if (watched_ && List() == watched_) watched_->SetLineObserver(nullptr);
  watched_ = on ? List() : nullptr;
  if (watched_) watched_->SetLineObserver(&lineChanges_);
}

PageSnapshot Session::Snapshot() const {
  PageSnapshot page;
  page.revision = revision_;
  page.linesRevision = lineChanges_.Revision();
  if (!command_ || !command_->GetWindow()) return page;
  page.hasDialog = true;
  page.window = qelhost::Snapshot(command_->GetWindow());
  page.stateName = command_->CurrentStateName();
  page.stateMessage = command_->CurrentStateMessage();
  // The paths are worked out again only when the highlight set changed.
  QELHSO* hso = model_->Editor()->GetHSO();
  const HighlightKey key =
      hso ? HighlightKey{hso->GetFinishAddingCount(), hso->GetFinishRemovingCount(), hso->GetPathCount()}
          : HighlightKey{};
  if (!highlight_ || !(key == highlightKey_)) {
    auto highlight = std::make_shared<Highlight>();
    // Asked again, as the model's list of highlighted paths asks it.
    QELHSO* shown = model_->Editor()->GetHSO();
    std::string text;  // one buffer for every path's text
    if (shown) highlight->ReservePaths(static_cast<std::size_t>(std::max(shown->GetPathCount(), 0)));
    for (int i = 0; shown && i < shown->GetPathCount(); ++i) {
      qelhost::Model::PathText(shown->GetPath(i), text);
      highlight->Add(text);
    }
    highlight->Finish();
    highlight_ = std::move(highlight);
    highlightKey_ = key;
  }
  page.highlight = highlight_;
  return page;
}

PageFacts Session::Facts() const {
  PageFacts facts;
  if (ended_) {
    PageFacts::Ended ended{endedBy_, std::nullopt, 0};
    if (saved_) {
      ended.saved = SavePath();
      ended.bytes = savedBytes_;
    }
    facts.ended = ended;
  }
  if (saveError_) {
    facts.alerts.push_back({conflict_ ? "conflict" : "save",
                            "The document was not saved: " + *saveError_ +
                                (conflict_ ? ". OK again replaces it with this session's result."
                                           : ". OK again saves it once the cause is mended.")});
  } else if (!saved_ && !conflictTold_ && ChangedMeanwhile()) {
    facts.alerts.push_back({"conflict", SavePath() +
                                            " was changed by another program since this session read it: OK "
                                            "will not replace it without asking."});
  }
  facts.generate = std::getenv(kGenerateVariable) != nullptr;
  // The unit the values in the names are in, as the STEP model the document was imported from says.
  if (document_.members.Has(Member::origin) && document_.origin.members.Has(Member::unit))
    facts.unit = document_.String(document_.origin.unit);
  if (!ended_) {
    constexpr std::size_t kNamesTold = 20;
    facts.removals = removedOnPage_.size();
    for (auto name = removedOnPage_.begin();
         name != removedOnPage_.end() && facts.removalNames.size() < kNamesTold; ++name)
      facts.removalNames.push_back(*name);
  }
  facts.parts = parts_;
  if (const std::string* text = qelhost::FindCatalogText("QELETPSMCXEditionPanel", "BadVersion"))
    facts.outdatedText = *text;
  return facts;
}

// After opening (no gesture) and after each gesture that was carried out: the page as the session's view
// shows it, and from then on the changes are told against it.
void Session::ShowPage(const Gesture* gesture) {
  if (gesture) ++revision_;
  PageSnapshot page = Snapshot();
  switch (options_.view) {
    case PageView::Whole:
      WriteWidgetsView(out_, page);
      break;
    case PageView::Changes:
      if (gesture)
        out_ << ChangesView(shown_, page, lineChanges_);
      else
        WriteWidgetsView(out_, page);
      break;
    case PageView::Table:
      out_ << (gesture ? TableChangesView(shown_, page, lineChanges_, Facts())
                       : TableView(page, Facts(), 200));
      break;
    case PageView::Hidden:
      break;
  }
  const QELDlgMultiList* list = List();
  if (groups_) groups_->Follow(lineChanges_, list ? list->GetLineCount() : 0);
  lineChanges_.Reset(list ? list->GetLineCount() : 0);
  shown_ = std::move(page);
}

QELDlgMultiList* Session::List() const {
  if (!command_ || !command_->GetWindow()) return nullptr;
  return dynamic_cast<QELDlgMultiList*>(qelhost::FindDialog(command_->GetWindow(), "TPSList"));
}

std::string Session::View() const {
  return WidgetsView(Snapshot());
}

void Session::FollowGroups() {
  const QELDlgMultiList* list = List();
  groups_ = std::make_unique<ListedGroups>(document_, connectionIndex_, list ? list->GetLineCount() : -1);
  // After gestures the groups are not those the document gives.
  if (revision_ != 0) groups_->Forget();
}

ListedGroups::Holding Session::LinesHolding(const std::string& geometryId) const {
  std::uint32_t geometry = 0;
  while (geometry < document_.geometry.size() &&
         document_.View(document_.geometry[geometry].id) != geometryId)
    ++geometry;
  if (geometry == document_.geometry.size())
    throw GestureError("no geometry " + Quoted(geometryId) + " in the document");
  if (ended_) throw GestureError("the command has ended; its list is gone");
  if (!List()) throw GestureError("the command shows no TPS page");
  if (!groups_ || !groups_->Known())
    throw GestureError(
        "the list's lines can no longer be told by annotation (they changed in a way not followed)");
  // An annotation line is its annotation's whatever its name: one whose name came out empty (no name and
  // no alias, or renamed to nothing) still lights the annotation's geometry when selected.
  return groups_->LinesHolding(geometry);
}

std::vector<std::string> Session::GeometryOfLine(int line) const {
  std::vector<std::string> ids;
  if (!groups_ || ended_) return ids;
  for (std::uint32_t geometry : groups_->GeometryOfLine(line))
    ids.push_back(document_.String(document_.geometry[geometry].id));
  return ids;
}

void Session::Warnings() {
  const std::vector<qelhost::LogEntry> log = qelhost::DiagnosticLog();
  for (std::size_t i = diagnosticsSeen_; i < log.size(); ++i) {
    std::string text = log[i].text;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    out_ << "warning: " << text << "\n";
  }
  diagnosticsSeen_ = log.size();
}

void Session::Outcome(const std::string& text) {
  out_ << text << "\n";
}

void Session::RequireRunning(const Gesture& gesture) const {
  if (ended_) throw GestureError("the command has ended; \"" + gesture.source + "\" cannot be done");
  if (!List()) throw GestureError("the command shows no TPS page");
}

void Session::CheckLine(int line) const {
  const int count = List()->GetLineCount();
  if (line >= count)
    throw GestureError("no line " + std::to_string(line) + " in the list (" +
                       Plural(static_cast<std::size_t>(count), "line", "lines") + ")");
}

void Session::Execute(const Gesture& gesture) {
  using Kind = Gesture::Kind;
  switch (gesture.kind) {
    case Kind::Help:
      out_ << GestureHelp();
      return;
    case Kind::Show: {
      const PageSnapshot page = Snapshot();
      const bool table =
          gesture.text == "table" || (gesture.text.empty() && options_.view == PageView::Table);
      if (table)
        out_ << TableView(page, Facts(), static_cast<std::size_t>(-1));
      else
        WriteWidgetsView(out_, page);
      return;
    }
    case Kind::SetEnv:
      SetVariable(gesture.text, gesture.value.c_str());
      Outcome(gesture.text + " is set to " + Quoted(gesture.value));
      ++revision_;  // the page's "generate" may change
      return;
    case Kind::UnsetEnv:
      SetVariable(gesture.text, nullptr);
      Outcome(gesture.text + " is unset");
      ++revision_;
      return;
    case Kind::Quit:
      if (!ended_) ++revision_;
      Finish();
      return;
    case Kind::Save:
      SaveAgain(gesture.text);
      return;
    case Kind::OK:
      if (saveError_) {
        SaveAgain(SavePath());
        return;
      }
      break;
    default:
      break;
  }
  RequireRunning(gesture);
  QELDlgMultiList* list = List();
  qelhost::GestureResult result;
  switch (gesture.kind) {
    case Kind::Select: {
      for (const LineRange& range : gesture.ranges) CheckLine(range.last);
      result = qelhost::SelectLines(list, SelectedLines(gesture.ranges));
      break;
    }
    case Kind::Menu:
      CheckLine(gesture.number);
      result = qelhost::OpenContextualMenu(list, gesture.number);
      break;
    case Kind::CloseMenu:
      if (list->GetContextualLine() < 0) throw GestureError("no contextual menu is open");
      result = qelhost::CloseContextualMenu(list);
      break;
    case Kind::Click: {
      if (list->GetContextualLine() < 0) throw GestureError("no contextual menu is open");
      const std::vector<qelhost::MenuItem> items = qelhost::MenuItems(list);
      std::string name;
      std::string names;
      for (const qelhost::MenuItem& item : items) {
        if (item.name == gesture.text || item.text == gesture.text) name = item.name;
        names += (names.empty() ? "" : ", ") + item.name + " " + Quoted(item.text);
      }
      if (name.empty()) {
        throw GestureError("no item " + Quoted(gesture.text) + " in the menu" +
                           (items.empty() ? std::string(" (it has none)") : " (it has " + names + ")"));
      }
      const bool removes = name == "TPSMCXEditionRemove";
      const std::vector<std::string> chosen = removes ? ChosenNames(*list) : std::vector<std::string>{};
      const int lines = list->GetLineCount();
      result = qelhost::ClickMenuItem(list, name);
      if (removes && result && List() && List()->GetLineCount() < lines)
        removedOnPage_.insert(chosen.begin(), chosen.end());
      break;
    }
    case Kind::Activate:
      if (gesture.number >= list->GetColumnCount())
        throw GestureError("no column " + std::to_string(gesture.number) + " in the list (" +
                           Plural(static_cast<std::size_t>(list->GetColumnCount()), "column", "columns") +
                           ")");
      if (list->GetSelectCount() == 0) throw GestureError("nothing is selected to activate");
      result = qelhost::Activate(list, gesture.number);
      break;
    case Kind::Edit:
      if (list->GetEditingLine() < 0) throw GestureError("no name is being edited");
      result = qelhost::CommitCellEdit(list, gesture.text);
      break;
    case Kind::CancelEdit:
      if (list->GetEditingLine() < 0) throw GestureError("no name is being edited");
      result = qelhost::CancelCellEdit(list);
      break;
    case Kind::Pick: {
      if (!model_->Get<qelhost::model::ProductNode>(gesture.text))
        throw GestureError("no product or part " + Quoted(gesture.text) + " in the document");
      QELPathElement* path = model_->PickPath(gesture.text);
      const bool taken = command_->Pick(*path);
      const std::string text = qelhost::Model::PathText(path);
      path->Release();
      Outcome(taken ? "the command took the pick of " + text
                    : "the command did not take the pick of " + text);
      break;
    }
    case Kind::OK:
    case Kind::Cancel:
    case Kind::Switch: {
      const char* name = gesture.kind == Kind::OK ? "OK" : gesture.kind == Kind::Cancel ? "Cancel" : "Switch";
      const std::vector<std::string> contentBefore =
          gesture.kind == Kind::OK ? model_->ContentOf(connectionName_) : std::vector<std::string>{};
      const std::size_t failedBefore = qelhost::FailedCalls().size();
      const bool taken = gesture.kind == Kind::OK       ? command_->OK()
                         : gesture.kind == Kind::Cancel ? command_->Cancel()
                                                        : command_->Switch();
      Outcome(std::string(taken ? "the command took " : "the command did not take ") + name);
      if (gesture.kind == Kind::OK && command_->IsEnded()) NoteWhatOKKept(contentBefore, failedBefore);
      break;
    }
    default:
      break;
  }
  if (!result) throw GestureError(result.message);
  Warnings();
  if (command_->IsEnded()) {
    Watch(false);
    // The page changes as much as after any other gesture: its window goes and "ended" comes.
    ++revision_;
    AfterEnd();
    return;
  }
  ShowPage(&gesture);
}

std::unordered_set<std::string_view> IdsGone(const std::vector<std::string>& before,
                                             const std::vector<std::string>& after) {
  // What is left is `before` with the removed ids taken out, in order: walking both sets aside only those
  // (and every id past a change of order), each id passed over being one that `after` lacks or holds later.
  std::unordered_set<std::string_view> gone;
  std::size_t next = 0;
  for (const std::string& id : before) {
    if (next < after.size() && after[next] == id)
      ++next;
    else
      gone.insert(id);
  }
  // Those `after` still holds: the copy left of an id held twice, an id moved.
  for (const std::string& id : after) gone.erase(id);
  return gone;
}

// An annotation taken off the page that OK left in the connection: the user's removal would otherwise
// vanish with no more than the module's warning.
void Session::NoteWhatOKKept(const std::vector<std::string>& contentBefore, std::size_t failedBefore) {
  const std::unordered_set<std::string_view> gone =
      IdsGone(contentBefore, model_->ContentOf(connectionName_));
  std::multiset<std::string> missing = removedOnPage_;
  for (const std::string& id : contentBefore) {
    if (!gone.count(id)) continue;
    const auto removed = missing.find(ShownName(*model_, id));
    if (removed != missing.end()) missing.erase(removed);
  }
  if (missing.empty()) return;
  const std::vector<std::string> failed = qelhost::FailedCalls();
  std::string why = "its removal stopped before it was done (see the warnings above)";
  for (std::size_t i = failedBefore; i < failed.size(); ++i) {
    if (failed[i] == "QELIMCXConnection::GetConnectionAggregate") {
      why =
          "the connection could not say which aggregate is its own "
          "(QELIMCXConnection::GetConnectionAggregate "
          "failed), so none of the annotation's aggregates was deleted and it stays in the connection";
      break;
    }
    why = "the host call " + failed[i] + " failed during the removal";
  }
  for (const std::string& name : missing) notRemoved_.push_back(Quoted(name) + " was not removed: " + why);
}

void Session::AfterEnd() {
  ended_ = true;
  endedBy_ = command_->EndedBy();
  for (const std::string& text : notRemoved_) Outcome("annotation " + text);
  Outcome("the command ended with " + endedBy_);
  if (endedBy_ == "OK") {
    pendingSave_ = true;
    if (!options_.deferSave) Save(SavePath());
  } else {
    Outcome("nothing saved");
  }
}

bool Session::WriteResult(const std::string& path, Progress* progress, std::uint64_t& bytes,
                          std::string* error, bool* conflict) {
  AtomicFile file(path);
  // Over the file the session read (or found at --out), only while it is still that file; once the person
  // was told that another program changed it, their next save replaces it.
  if (path == SavePath() && !conflictTold_) file.ExpectTarget(expectedTarget_);
  const TextSink sink = [&file](std::string_view piece) { return file.Write(piece); };
  // Saved into another folder, the document must still name the files it names beside it.
  if (file.Good()) Serialize(UpdatedDocument(document_, *model_, MovedTo(document_, path)), sink, progress);
  const bool done = file.Commit(error);
  *conflict = file.Conflict();
  // What this save put there is no change of another program's.
  if (file.Replaced() && path == SavePath()) expectedTarget_ = StampOf(file.Target());
  if (!file.Note().empty()) Outcome("warning: " + file.Note());
  if (!done) return false;
  bytes = file.Size();
  return true;
}

bool Session::ChangedMeanwhile() const {
  const std::optional<FileStamp> now = StampOf(SavePath());
  return expectedTarget_ ? now && !(*now == *expectedTarget_) : now.has_value();
}

void Session::Save(const std::string& path) {
  if (!pendingSave_) return;
  Progress progress = options_.showProgress ? Progress::OnTerminal("saving " + path) : Progress();
  std::string error;
  std::uint64_t bytes = 0;
  bool conflict = false;
  if (!WriteResult(path, &progress, bytes, &error, &conflict)) {
    if (options_.deferSave) {
      pendingSave_ = false;
      throw SessionError("the document was not saved: " + error, kExitCannotWrite);
    }
    // What OK made stays, so that the person can save it once the cause is mended, or elsewhere.
    saveError_ = error;
    conflict_ = conflict;
    if (conflict) conflictTold_ = true;
    throw SaveError("the document was not saved: " + error);
  }
  Outcome("saved " + path + " (" + std::to_string(bytes) + " bytes)");
  savedBytes_ = static_cast<std::size_t>(bytes);
  pendingSave_ = false;
  saveError_.reset();
  conflict_ = false;
  saved_ = true;
}

void Session::SaveAgain(const std::string& path) {
  if (options_.deferSave) throw GestureError("a replay saves where --out says, once the journal has run");
  if (!saveError_) {
    throw GestureError(!ended_  ? "the command has not ended: OK saves the document"
                       : saved_ ? "the document is saved already"
                                : "the command ended with " + endedBy_ + ": there is nothing to save");
  }
  Save(path);
  ++revision_;
}

void Session::Finish() {
  if (!ended_ && command_) {
    ended_ = true;
    endedBy_ = "quit";
    Outcome("the session ended before OK: nothing saved");
    return;
  }
  if (saveError_) {
    Outcome("the session ended with the result of OK unsaved");
    throw SessionError("the document was not saved: " + *saveError_, kExitCannotWrite);
  }
  Save(SavePath());
}

}  // namespace qelapp
