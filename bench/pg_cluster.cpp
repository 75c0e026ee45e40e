// pg_cluster: a PostgreSQL 15 cluster for the benchmark scripts, started in
// a temporary folder (platform/pg/testing/test_cluster.h: as nobody under
// root, a Unix socket in that folder and a loopback port), kept while its
// standard input stays open, and stopped and removed when it closes (or at
// SIGTERM / SIGINT).
//
//   pg_cluster [--database NAME] [--standby] [--pooler] [--statements] [--no-fsync]
//
//   --database    the database made for the index (default quorvel), owned by
//                 the indexer's role, readable by the web role
//   --standby     also a streaming hot standby (pg_basebackup -R)
//   --pooler      also pgbouncer in transaction pooling before the primary
//   --statements  pg_stat_statements loaded (on the standby too), to profile
//   --no-fsync    the server does not write through to the disk; by default
//                 it does (fsync on), as a real one
//
// Once everything runs it prints NAME=VALUE lines and then "ready":
// indexer and web (the two roles over the Unix socket), web_tcp (loopback
// TCP), web_pooler, web_standby, and admin / admin_standby (libpq keyword
// texts for psql as the superuser). A line "renew" on standard input drops
// the database and makes it anew, empty, with its grants, and answers
// "renewed" (or "failed: ..."), so that runs can each start on an empty one.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/pg/testing/test_cluster.h"

namespace {

using quorvel::platform::Status;
using quorvel::testing::kIndexerRole;
using quorvel::testing::kWebRole;
using quorvel::testing::TestCluster;

volatile std::sig_atomic_t stop_asked = 0;
void AskToStop(int) { stop_asked = 1; }

bool Check(const Status& status, const char* what) {
  if (status.ok()) return true;
  std::fprintf(stderr, "pg_cluster: %s: %s\n", what, status.ToString().c_str());
  return false;
}

std::string AdminText(const TestCluster& cluster, const std::string& database) {
  return "host=" + cluster.folder().string() + " port=" + std::to_string(cluster.port()) +
         " user=postgres dbname=" + database;
}

// Drops `database` and makes it anew.
Status Renew(TestCluster& cluster, const std::string& database, bool statements) {
  Status status = cluster.AdminSql("postgres", "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
  if (status.ok()) status = cluster.CreateDatabase(database);
  if (status.ok() && statements) status = cluster.AdminSql(database, "CREATE EXTENSION pg_stat_statements");
  return status;
}

// Answers the lines of standard input until it ends or a stop is asked for.
void Serve(TestCluster& cluster, const std::string& database, bool statements) {
  std::string pending;
  char buffer[256];
  while (!stop_asked) {
    const ssize_t got = ::read(0, buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EINTR)) return;
    if (got < 0) continue;
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      if (pending.compare(0, end, "renew") != 0) continue;
      const Status status = Renew(cluster, database, statements);
      std::printf("%s%s\n", status.ok() ? "renewed" : "failed: ", status.ok() ? "" : status.ToString().c_str());
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string database = "quorvel";
  bool with_standby = false;
  bool with_pooler = false;
  bool statements = false;
  bool durable = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--database") == 0 && i + 1 < argc) {
      database = argv[++i];
    } else if (std::strcmp(argv[i], "--standby") == 0) {
      with_standby = true;
    } else if (std::strcmp(argv[i], "--pooler") == 0) {
      with_pooler = true;
    } else if (std::strcmp(argv[i], "--statements") == 0) {
      statements = true;
    } else if (std::strcmp(argv[i], "--no-fsync") == 0) {
      durable = false;
    } else {
      std::fprintf(stderr,
                   "usage: pg_cluster [--database NAME] [--standby] [--pooler] [--statements] [--no-fsync]\n");
      return 2;
    }
  }
  // No SA_RESTART: the wait's read ends with EINTR.
  struct sigaction action {};
  action.sa_handler = AskToStop;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);

  std::unique_ptr<TestCluster> primary;
  if (!Check(TestCluster::Start(&primary, durable), "start the cluster")) return 1;
  if (statements) {
    // Before the standby's copy, so that it loads the module as well.
    if (!Check(primary->AdminSql("postgres", "ALTER SYSTEM SET shared_preload_libraries = 'pg_stat_statements'"),
               "load pg_stat_statements") ||
        !Check(primary->Stop(), "stop the cluster") || !Check(primary->Restart(), "restart the cluster")) {
      return 1;
    }
  }
  if (!Check(Renew(*primary, database, statements), "create the database")) return 1;
  std::unique_ptr<TestCluster> standby;
  if (with_standby && !Check(primary->StartStandby(&standby), "start the standby")) return 1;
  if (with_pooler && !Check(primary->StartPooler(), "start pgbouncer")) return 1;

  std::printf("indexer=%s\n", primary->Address(kIndexerRole, database).c_str());
  std::printf("web=%s\n", primary->Address(kWebRole, database).c_str());
  std::printf("web_tcp=%s\n", primary->TcpAddress(kWebRole, database).c_str());
  if (with_pooler) std::printf("web_pooler=%s\n", primary->PoolerAddress(kWebRole, database).c_str());
  std::printf("admin=%s\n", AdminText(*primary, database).c_str());
  if (standby) {
    std::printf("web_standby=%s\n", standby->Address(kWebRole, database).c_str());
    std::printf("admin_standby=%s\n", AdminText(*standby, database).c_str());
  }
  std::printf("ready\n");
  std::fflush(stdout);

  Serve(*primary, database, statements);
  // The standby goes first: it follows the primary.
  standby.reset();
  primary.reset();
  return 0;
}
