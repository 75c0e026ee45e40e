// test_cluster: a PostgreSQL cluster of the tests' own for scripts that are
// no C++ test (the web search through lighttpd). Starts a TestCluster
// (platform/pg/testing/test_cluster.h), makes the databases named on the
// command line, and with --standby a streaming hot standby, with --pooler
// pgbouncer before the primary. Then it prints one line per address,
// NAME=ADDRESS, and a line "ready", and reads commands from standard input:
//   sync    waits until the standby has replayed everything, then "synced"
// At the end of its input (the script ended or closed it) it stops
// everything and removes the folders; a failure prints "failed: WHY" on
// standard output and ends with status 1.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/pg/testing/test_cluster.h"
#include "platform/status.h"

namespace {

using quorvel::platform::Status;
using quorvel::testing::kIndexerRole;
using quorvel::testing::kWebRole;
using quorvel::testing::TestCluster;

int Failed(const Status& status) {
  std::cout << "failed: " << status.ToString() << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  bool standby_wanted = false;
  bool pooler_wanted = false;
  std::vector<std::string> databases;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--standby") {
      standby_wanted = true;
    } else if (argument == "--pooler") {
      pooler_wanted = true;
    } else {
      databases.push_back(argument);
    }
  }
  std::unique_ptr<TestCluster> primary;
  Status status = TestCluster::Start(&primary);
  if (!status.ok()) return Failed(status);
  for (const std::string& database : databases) {
    if (!(status = primary->CreateDatabase(database)).ok()) return Failed(status);
  }
  std::unique_ptr<TestCluster> standby;
  if (standby_wanted && !(status = primary->StartStandby(&standby)).ok()) return Failed(status);
  if (pooler_wanted && !(status = primary->StartPooler()).ok()) return Failed(status);
  for (const std::string& database : databases) {
    std::cout << database << ".indexer=" << primary->Address(kIndexerRole, database) << "\n"
              << database << ".indexer_tcp=" << primary->TcpAddress(kIndexerRole, database) << "\n"
              << database << ".web=" << primary->TcpAddress(kWebRole, database) << "\n";
    if (pooler_wanted) {
      std::cout << database << ".pooler=" << primary->PoolerAddress(kWebRole, database) << "\n";
    }
    if (standby) {
      std::cout << database << ".standby=" << standby->TcpAddress(kWebRole, database) << "\n"
                << database << ".hosts=postgresql://" << kWebRole << "@127.0.0.1:"
                << standby->port() << ",127.0.0.1:" << primary->port() << "/" << database
                << "?target_session_attrs=prefer-standby\n";
    }
  }
  std::cout << "ready" << std::endl;
  std::string command;
  while (std::getline(std::cin, command)) {
    if (command == "sync" && standby) {
      if (!(status = primary->WaitForReplay(*standby)).ok()) return Failed(status);
      std::cout << "synced" << std::endl;
    }
  }
  standby.reset();
  primary.reset();
  return 0;
}
