// Helpers shared by the core sources of the host library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class QELBaseUnknown;

namespace qelhost::core {

// The label of an object known to be alive (the caller holds it): "Class@N" when it has none. Unlike
// qelhost::Label it needs no index of the live addresses.
std::string LabelOfLive(const QELBaseUnknown* object);
// The label of a path labelled by its items (QELPathElement::LabelByItems) into `label`; false for any
// other object.
bool ItemsLabel(const QELBaseUnknown* object, std::string& label);
// Drops the index of live addresses that telling a dead address from a live one needs; it is made again
// when next needed.
void ForgetLiveAddresses();
// Labels the object with a text that stays where it is, unchanged, while the object lives (it is not
// copied, and not freed with the object).
void LendLabel(const QELBaseUnknown* object, const char* text);
// The label an object was given, "" when it has none; the text lives while the object keeps that label.
std::string_view OwnLabel(const QELBaseUnknown* object);

// True while calls are journalled (the journal records and the bookkeeping is on). Reference counting, by
// far the host's most frequent call, tests this alone before it records anything.
inline bool referencesJournalled = false;
// Journals (and counts) a reference counting call on `object`, alive; call only while referencesJournalled.
void NoteReference(std::string_view operation, const QELBaseUnknown* object);

// The folder that holds the host library itself ("" when it cannot be told).
std::string HostLibraryFolder();

// The non-empty parts of a colon separated list of folders.
std::vector<std::string> SplitFolders(std::string_view list);

// True when `name` can name a module or a catalog: not empty, no folder separator, no "..".
bool IsPlainName(std::string_view name);

}  // namespace qelhost::core
