// What the server's error log learns, beside a search that failed on its
// index, about how the web search is set up: the options store it read and
// what it found there, and each common set-up fault it can see, with the
// command that mends it.
//
// The web search runs under the web server's account, which usually may
// only read the index and the options. Everything here is looked at with
// that account's rights (access(2) with the effective ids), so a folder it
// may not enter is reported as such even though its owner can enter it.
// Nothing of this reaches a visitor's page.
#ifndef QUORVEL_CGI_SETUP_REPORT_H_
#define QUORVEL_CGI_SETUP_REPORT_H_

#include <string>
#include <vector>

#include "cgi/web_search.h"
#include "platform/file_system.h"
#include "platform/registry_store.h"
#include "platform/status.h"

namespace quorvel {

// True for a failure of a search that may come from how the web search is
// set up: a file failure or a database engine failure. Failures a visitor
// causes (an empty search word, too many words) are not.
bool MaySetupFault(const platform::Status& failure);

// The lines, without "CGIQuorvel: " and line end, that explain a failure on
// the index database `options.database` + "Quorvel.mdb" read with `options`
// from `store`. `store_named` tells whether QUORVEL_REGISTRY named the
// store's folder; without it the web server's snippet that sets it is
// probably not enabled.
//
// The first line names the store file and says whether it was missing,
// could not be read (and why) or was read (then with the four options as
// found). Each line after it is one fault with its fix: an option
// `database` without its closing "/", an empty one, a folder on the way to
// the index the account may not enter, and the index file or its log files
// the account may not read.
//
// When `options.database` is a database server's address, nothing is
// looked for on disk: the line after the first says what `failure` (the
// search's) means for the web search's set-up and what to do, when its
// number is one of the server's or the store's. An address that holds a
// password is never repeated.
//
// Files are measured through `files`.
std::vector<std::string> SetupReport(
    const platform::RegistryStore& store, bool store_named, const WebSearchOptions& options,
    platform::FileSystem& files = platform::FileSystem::Default(),
    const platform::Status& failure = platform::Status());

}  // namespace quorvel

#endif  // QUORVEL_CGI_SETUP_REPORT_H_
