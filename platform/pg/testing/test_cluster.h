// A PostgreSQL 15 cluster of a test's own: made with initdb in a new
// temporary folder and started with pg_ctl, under an account without
// privileges when the test runs as root (the server refuses to run as
// root), listening on a Unix socket in that folder and on a loopback port.
// It has two login roles: kIndexerRole, which owns the databases made
// through CreateDatabase and may write them, and kWebRole, which may only
// read them (SELECT on every table the indexer makes). The cluster trusts
// every local connection: it lives only as long as the test, in a folder
// only its account may enter. Stopped and removed when destroyed.
#ifndef QUORVEL_PLATFORM_PG_TESTING_TEST_CLUSTER_H_
#define QUORVEL_PLATFORM_PG_TESTING_TEST_CLUSTER_H_

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace quorvel::testing {

inline constexpr char kIndexerRole[] = "quorvel_indexer";
inline constexpr char kWebRole[] = "quorvel_web";

class TestCluster final {
 public:
  // Fails, saying why and with the server's log, when initdb, pg_ctl or
  // the roles fail. The server writes through to the disk (fsync) only
  // when `durable`; tests do without.
  static platform::Status Start(std::unique_ptr<TestCluster>* cluster, bool durable = false);
  ~TestCluster();
  TestCluster(const TestCluster&) = delete;
  TestCluster& operator=(const TestCluster&) = delete;

  // Stops the server (it may be started again); the folder stays until the
  // cluster is destroyed.
  platform::Status Stop();
  platform::Status Restart();

  // A database owned by kIndexerRole that kWebRole may connect to and read.
  platform::Status CreateDatabase(std::string_view name);
  // Runs `sql` (several statements allowed) as the cluster's superuser.
  platform::Status AdminSql(std::string_view database, std::string_view sql);

  // A streaming hot standby of this cluster: a copy taken with
  // pg_basebackup -R into a folder of its own, started on its own socket
  // and port; it serves reads of what it has replayed. Destroyed before
  // this cluster.
  platform::Status StartStandby(std::unique_ptr<TestCluster>* standby);
  // Waits until `standby` has replayed everything this cluster has
  // written so far (up to 60 s).
  platform::Status WaitForReplay(TestCluster& standby);
  // Runs the select `sql` as the cluster's superuser; *value gets the
  // first field of its first row as text (empty for none or Null).
  platform::Status AdminValue(std::string_view database, std::string_view sql, std::string* value);

  // Starts pgbouncer in transaction pooling before the cluster, on a
  // loopback port of its own (PoolerAddress), for kWebRole; stopped with
  // the cluster.
  platform::Status StartPooler();
  std::string PoolerAddress(std::string_view role, std::string_view database) const;

  // Connection addresses: over the Unix socket, and over loopback TCP.
  std::string Address(std::string_view role, std::string_view database) const;
  std::string TcpAddress(std::string_view role, std::string_view database) const;

  const std::filesystem::path& folder() const { return folder_; }
  int port() const { return port_; }

 private:
  // Makes a new temporary folder that the server's account owns.
  static platform::Status MakeFolder(std::unique_ptr<TestCluster>* cluster, bool durable);
  TestCluster(std::filesystem::path folder, int port, bool durable)
      : folder_(std::move(folder)), port_(port), durable_(durable) {}
  platform::Status StartOnFreePort();
  platform::Status RunServerTool(const std::string& tool, const std::vector<std::string>& arguments);
  // A process that stops the server and removes the folder when this
  // process ends without doing so itself (a crash, a kill at a timeout).
  void StartWatchdog();
  void StopPooler();

  std::filesystem::path folder_;
  int port_;
  bool durable_;
  bool running_ = false;
  int pooler_port_ = 0;
  int pooler_ = 0;          // the pooler's process id
  int watchdog_ = 0;        // its process id
  int watchdog_pipe_ = -1;  // closed when this process ends
};

}  // namespace quorvel::testing

#endif  // QUORVEL_PLATFORM_PG_TESTING_TEST_CLUSTER_H_
