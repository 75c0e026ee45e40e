/*
 * Runs a private PostgreSQL cluster, with an optional standby and pooler, in a temporary folder
 * for tests. A start makes the folder, fills it with initdb or a base backup, starts the server on
 * a free port and last forks a watchdog. The server tools run as child processes whose output goes
 * to logs in the folder, and a failure's description quotes those logs. The destructor stops what
 * runs and removes the folder; the watchdog does the same when the test process dies first.
 */
#include "platform/pg/testing/test_cluster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/failure_numbers.h"

namespace quorvel::testing {
namespace {

using platform::Status;

constexpr char kServerBin[] = "/usr/lib/postgresql/15/bin/";
constexpr char kSuperuser[] = "postgres";
// The account the server runs under when the test runs as root.
constexpr char kServerAccount[] = "nobody";

Status Failed(const std::string& what) { return Status::Failure(platform::kServerError, what); }

// A missing file reads as empty text, which callers count on for logs and process id files that
// may not exist yet.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A loopback port that no one listens on now.
int FreePort() {
  // Binding to port 0 lets the system choose, and getsockname tells the choice. The socket is
  // closed again, so the port is only likely to be free later. 0 means failure.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// Starts `argv` with its output appended to `log`; the child's process id,
// or -1 when it could not be started.
pid_t Spawn(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  // The parent returns here with the child's id or -1; the lines below run only in the child. They
  // end in execvp or, if that fails, in _exit(127), so the child never returns into the test
  // program.
  const pid_t child = ::fork();
  if (child != 0) return child;
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (out >= 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
  }
  std::vector<char*> args;
  // execvp wants pointers to non-const characters but does not change them. They point into argv,
  // which lives until the exec.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

// Runs `argv` with its output appended to `log`; the exit code, or -1.
int Run(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  const pid_t child = Spawn(argv, log);
  if (child < 0) return -1;
  int status = 0;
  if (::waitpid(child, &status, 0) < 0) return -1;
  // A child ended by a signal has no exit code and gives -1; a program that could not be executed
  // gives 127.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ConnectionText(const std::filesystem::path& folder, int port, std::string_view role,
                           std::string_view database) {
  // A host that starts with a slash is the folder of the server's Unix socket, which Restart puts
  // in the cluster's folder.
  return "host=" + folder.string() + " port=" + std::to_string(port) + " user=" + std::string(role) +
         " dbname=" + std::string(database);
}

}  // namespace

Status TestCluster::MakeFolder(std::unique_ptr<TestCluster>* cluster, bool durable) {
  // mkdtemp replaces the X's in place, so afterwards this string is the folder's real name.
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-pg-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return Failed("make a folder for the test cluster");
  const int port = FreePort();
  // The object takes over the folder before the next checks, so that its destructor removes the
  // folder if one of them fails.
  cluster->reset(new TestCluster(pattern, port, durable));
  if (port == 0) return Failed("find a free loopback port for the test cluster");
  // The PostgreSQL server refuses to run as root. The folder is open to its owner only, so it has
  // to belong to the account the tools switch to.
  if (::geteuid() == 0) {
    const passwd* account = ::getpwnam(kServerAccount);
    if (account == nullptr || ::chown(pattern.c_str(), account->pw_uid, account->pw_gid) != 0) {
      return Failed(std::string("give the test cluster's folder to the account ") + kServerAccount);
    }
  }
  return Status();
}

Status TestCluster::StartOnFreePort() {
  // Another test may take the free port before the server binds it: try
  // a few others.
  for (int attempt = 1;; ++attempt) {
    Status status = Restart();
    // The server's own message is found here because RunServerTool adds server.log to the
    // description. Five attempts at most, and a failure without that text ends the loop at once.
    if (status.ok() || attempt == 5 || status.description().find("could not bind") == std::string::npos) {
      return status;
    }
    port_ = FreePort();
  }
}

Status TestCluster::Start(std::unique_ptr<TestCluster>* cluster, bool durable) {
  // Held locally until the end: on an early return its destructor stops the server and removes the
  // folder, and *cluster stays as it was.
  std::unique_ptr<TestCluster> made;
  if (Status status = MakeFolder(&made, durable); !status.ok()) return status;
  // With trust authentication the roles need no password, so the addresses carry none.
  Status status = made->RunServerTool(
      "initdb", {"-D", (made->folder_ / "data").string(), "-U", kSuperuser, "--auth=trust", "-E", "UTF8",
                 "--locale=C", "--no-sync", "--no-instructions"});
  if (status.ok()) status = made->StartOnFreePort();
  if (status.ok()) {
    status = made->AdminSql("postgres", std::string("CREATE ROLE ") + kIndexerRole + " LOGIN; CREATE ROLE " +
                                            kWebRole + " LOGIN;");
  }
  if (!status.ok()) return status;
  made->StartWatchdog();
  *cluster = std::move(made);
  return Status();
}

Status TestCluster::StartStandby(std::unique_ptr<TestCluster>* standby) {
  std::unique_ptr<TestCluster> made;
  if (Status status = MakeFolder(&made, durable_); !status.ok()) return status;
  // -R writes the settings that make the copy a standby of this server, so the usual start is
  // enough. Roles and databases come with the copy. "-c fast" asks for a checkpoint at once
  // instead of a spread-out one.
  Status status = made->RunServerTool(
      "pg_basebackup", {"-D", (made->folder_ / "data").string(), "-R", "-X", "stream", "-c", "fast", "-h",
                        folder_.string(), "-p", std::to_string(port_), "-U", kSuperuser, "--no-sync"});
  if (status.ok()) status = made->StartOnFreePort();
  if (!status.ok()) return status;
  made->StartWatchdog();
  *standby = std::move(made);
  return Status();
}

Status TestCluster::WaitForReplay(TestCluster& standby) {
  std::string written;
  // Read once, so the wait covers what was written before this call and not what others write
  // meanwhile.
  if (Status status = AdminValue("postgres", "SELECT pg_current_wal_lsn()", &written); !status.ok()) {
    return status;
  }
  for (int wait = 0; wait < 1200; ++wait) {
    std::string replayed;
    // The server compares the positions as pg_lsn, since as text 0/9000000 would sort after
    // 0/10000000. Before anything is replayed the answer is NULL, read here as "", and the wait
    // goes on.
    Status status = standby.AdminValue(
        "postgres", "SELECT pg_last_wal_replay_lsn() >= '" + written + "'::pg_lsn", &replayed);
    if (!status.ok()) return status;
    if (replayed == "t") return Status();
    ::usleep(50000);
  }
  return Failed("the standby in " + standby.folder_.string() + " did not replay up to " + written +
                " in 60 s:\n" + ReadFile(standby.folder_ / "server.log"));
}

void TestCluster::StartWatchdog() {
  int ends[2];
  // O_CLOEXEC keeps the pipe out of programs started later. A server or pooler holding the write
  // end would keep it open after the test's death, and the watchdog would never wake.
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return;
  }
  if (child == 0) {
    // Out of the test's process group, so that a kill of the group leaves
    // it to clean up.
    ::setsid();
    ::close(ends[1]);
    char byte;
    ssize_t got = 0;
    // Nothing is ever written, so read blocks until the last write end is closed, which the system
    // does however the test process ends. An interrupted read is tried again.
    do {
      got = ::read(ends[0], &byte, 1);
    } while (got > 0 || (got < 0 && errno == EINTR));
    std::vector<std::string> argv;
    if (::geteuid() == 0) {
      argv = {"setpriv", std::string("--reuid=") + kServerAccount, "--regid=nogroup", "--clear-groups", "--"};
    }
    // After a normal end the destructor has already stopped the server and removed the folder;
    // this stop then fails, and its result is dropped.
    argv.insert(argv.end(), {kServerBin + std::string("pg_ctl"), "-D", (folder_ / "data").string(), "-m",
                             "immediate", "-w", "stop"});
    (void)Run(argv, "/dev/null");
    const long pooler = std::strtol(ReadFile(folder_ / "pgbouncer.pid").c_str(), nullptr, 10);
    // Without a process id file the number is 0, and kill with 0 would signal the watchdog's own
    // process group.
    if (pooler > 0) ::kill(static_cast<pid_t>(pooler), SIGTERM);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    ::_exit(0);
  }
  ::close(ends[0]);
  watchdog_ = child;
  // Kept open for the life of the cluster: closing it is the signal to clean up.
  watchdog_pipe_ = ends[1];
}

TestCluster::~TestCluster() {
  StopPooler();
  (void)Stop();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  // Has to come before the wait: the watchdog ends only after this close, so the other order would
  // wait forever.
  if (watchdog_pipe_ >= 0) ::close(watchdog_pipe_);
  if (watchdog_ > 0) ::waitpid(watchdog_, nullptr, 0);
}

Status TestCluster::RunServerTool(const std::string& tool, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv;
  if (::geteuid() == 0) {
    argv = {"setpriv", std::string("--reuid=") + kServerAccount, "--regid=nogroup", "--clear-groups", "--"};
  }
  argv.push_back(kServerBin + tool);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::filesystem::path log = folder_ / "tools.log";
  // Run waits for the tool, not for the server: pg_ctl leaves the server running in the background
  // and returns once it is ready.
  const int code = Run(argv, log);
  if (code == 0) return Status();
  return Failed(tool + " for the test cluster in " + folder_.string() + " ended with " +
                std::to_string(code) + ":\n" + ReadFile(log) + ReadFile(folder_ / "server.log"));
}

Status TestCluster::StartPooler() {
  pooler_port_ = FreePort();
  const std::filesystem::path config = folder_ / "pgbouncer.ini";
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // pooler reads it; the same holds for the configuration below.
  std::ofstream(folder_ / "pgbouncer.users") << '"' << kWebRole << "\" \"\"\n";
  std::ofstream(config) << "[databases]\n* = host=" << folder_.string() << " port=" << port_
                        << "\n[pgbouncer]\nlisten_addr = 127.0.0.1\nlisten_port = " << pooler_port_
                        << "\nunix_socket_dir =\nauth_type = trust\nauth_file = " << (folder_ / "pgbouncer.users").string()
                        << "\npool_mode = transaction\nlogfile = " << (folder_ / "pgbouncer.log").string()
                        << "\npidfile = " << (folder_ / "pgbouncer.pid").string() << "\n";
  std::vector<std::string> argv;
  if (::geteuid() == 0) {
    for (const char* file : {"pgbouncer.ini", "pgbouncer.users"}) {
      const passwd* account = ::getpwnam(kServerAccount);
      if (account == nullptr || ::chown((folder_ / file).c_str(), account->pw_uid, account->pw_gid) != 0) {
        return Failed("give the pooler's files to the account nobody");
      }
    }
    // setpriv replaces itself with the program it is given, so the id that Spawn returns is the
    // pooler's own and can be signalled and waited for.
    argv = {"setpriv", std::string("--reuid=") + kServerAccount, "--regid=nogroup", "--clear-groups", "--"};
  }
  argv.insert(argv.end(), {"/usr/sbin/pgbouncer", config.string()});
  // A child of this process (not a daemon), so that it is reaped here.
  pooler_ = Spawn(argv, folder_ / "tools.log");
  if (pooler_ < 0) return Failed("start pgbouncer for the test cluster");
  // It listens, and writes its process id, a moment after it starts.
  for (int wait = 0; wait < 100; ++wait) {
    // A new socket for each try, since one whose connect failed cannot be relied on for another.
    // 100 tries 50 ms apart make about 5 seconds.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(pooler_port_));
    const bool listening = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    // The process id file is waited for too, because the watchdog finds the pooler by it.
    if (listening && std::filesystem::exists(folder_ / "pgbouncer.pid")) return Status();
    ::usleep(50000);
  }
  StopPooler();
  return Failed("pgbouncer for the test cluster does not listen:\n" + ReadFile(folder_ / "tools.log") +
                ReadFile(folder_ / "pgbouncer.log"));
}

// Valid only after StartPooler has chosen the port.
std::string TestCluster::PoolerAddress(std::string_view role, std::string_view database) const {
  return "postgresql://" + std::string(role) + "@127.0.0.1:" + std::to_string(pooler_port_) + "/" +
         std::string(database);
}

void TestCluster::StopPooler() {
  // Covers a pooler never started and a failed fork: kill with -1 would signal every process the
  // test may reach.
  if (pooler_ <= 0) return;
  ::kill(pooler_, SIGTERM);
  ::waitpid(pooler_, nullptr, 0);
  pooler_ = 0;
}

Status TestCluster::Restart() {
  // Socket folder and port come on the command line, so a standby can use the configuration copied
  // from its primary without taking the primary's place. Not durable means no flushing to disk,
  // which is faster but may lose data if the machine goes down.
  const std::string options = "-k " + folder_.string() + " -p " + std::to_string(port_) +
                              " -c listen_addresses=127.0.0.1" +
                              (durable_ ? "" : " -c fsync=off -c full_page_writes=off");
  // Only starts: a running server has to be stopped with Stop first. The port stays the same, so
  // addresses given out before remain valid.
  Status status = RunServerTool("pg_ctl", {"-D", (folder_ / "data").string(), "-l",
                                           (folder_ / "server.log").string(), "-w", "-o", options, "start"});
  running_ = status.ok();
  return status;
}

Status TestCluster::Stop() {
  if (!running_) return Status();
  // Cleared before the attempt, so the destructor does not repeat a stop that failed.
  running_ = false;
  return RunServerTool("pg_ctl", {"-D", (folder_ / "data").string(), "-m", "fast", "-w", "stop"});
}

Status TestCluster::AdminSql(std::string_view database, std::string_view sql) {
  return AdminValue(database, sql, nullptr);
}

Status TestCluster::AdminValue(std::string_view database, std::string_view sql, std::string* value) {
  const std::string text = ConnectionText(folder_, port_, kSuperuser, database);
  PGconn* connection = PQconnectdb(text.c_str());
  if (PQstatus(connection) != CONNECTION_OK) {
    const std::string message = PQerrorMessage(connection);
    PQfinish(connection);
    return Failed("connect to the test cluster: " + message);
  }
  // PQexec takes several statements in one text, runs them as one transaction unless they say
  // otherwise, and returns the last result or the first error.
  PGresult* result = PQexec(connection, std::string(sql).c_str());
  const ExecStatusType state = PQresultStatus(result);
  // Copied before PQclear frees the result that holds it.
  const std::string message = PQresultErrorMessage(result);
  if (value != nullptr) {
    *value = state == PGRES_TUPLES_OK && PQntuples(result) > 0 && PQnfields(result) > 0
                 ? PQgetvalue(result, 0, 0)
                 : "";
  }
  PQclear(result);
  PQfinish(connection);
  if (state == PGRES_COMMAND_OK || state == PGRES_TUPLES_OK) return Status();
  return Failed("run " + std::string(sql) + " on the test cluster: " + message);
}

Status TestCluster::CreateDatabase(std::string_view name) {
  const std::string database(name);
  // Sent alone, since CREATE DATABASE cannot run inside a transaction and PQexec would put several
  // statements into one. The name is not quoted, so it has to be a plain lower-case identifier
  // such as test_3.
  Status status = AdminSql("postgres", "CREATE DATABASE " + database + " OWNER " + kIndexerRole);
  if (!status.ok()) return status;
  // Runs in the new database, where the schema and the default privileges belong. The latter cover
  // tables the indexer's role creates later, so the web role can read them without further grants.
  return AdminSql(database, "REVOKE ALL ON DATABASE " + database + " FROM PUBLIC; GRANT CONNECT ON DATABASE " +
                                database + " TO " + kWebRole + "; GRANT USAGE ON SCHEMA public TO " +
                                kWebRole + "; ALTER DEFAULT PRIVILEGES FOR ROLE " + kIndexerRole +
                                " IN SCHEMA public GRANT SELECT ON TABLES TO " + kWebRole + ";");
}

std::string TestCluster::Address(std::string_view role, std::string_view database) const {
  return "postgresql:///" + std::string(database) + "?host=" + folder_.string() +
         "&port=" + std::to_string(port_) + "&user=" + std::string(role);
}

std::string TestCluster::TcpAddress(std::string_view role, std::string_view database) const {
  // Reaches the server over loopback, the one address Restart lets it listen on, where Address
  // uses the socket in the folder.
  return "postgresql://" + std::string(role) + "@127.0.0.1:" + std::to_string(port_) + "/" +
         std::string(database);
}

}  // namespace quorvel::testing
