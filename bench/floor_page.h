// The floor of the page: an extension of the host's connection command that builds the same widgets,
// state graph and row mirrors as the page and reacts to each gesture with the host calls the page must
// make, and nothing else. A floor gesture is the same driver gesture on the same command, started with
// this extension in place of the module's, so that the host's own dispatch, construction and teardown
// are the same on both sides and only what the module adds differs.
#pragma once

namespace bench {

// The implementation name to start a connection command with (ConnectionCommand::Options), registered
// with the host on first use.
const char* FloorImplementation();

}  // namespace bench
