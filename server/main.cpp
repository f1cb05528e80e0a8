// server/main.cpp — tarnhold-server: the game list, accounts, message board, downloads and web
// site that the game's web client and players' browsers talk to. `tarnhold-server --help`
// explains every option.
//
// Once listening it prints "tarnhold-server listening on http://ADDR:PORT" on standard output,
// then one access-log line per request. SIGINT or SIGTERM stop it: requests under way finish.
// Exit status: 0 after a stop, 1 when it cannot start (port in use, database unreachable),
// 2 for a bad command line.
#include "server/http_server.h"
#include "server/scripts.h"
#include "server/store.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <string>
#include <string_view>

namespace {

struct Options {
    server::ListenOptions listen;
    server::Limits limits;
    std::string db = "tarnhold-server.db";
    int dbConnections = 0; // 0: one per worker thread
    std::string import;    // a SQLite file to copy into --db, then exit
    server::Config config;
};

constexpr const char* kHelp = R"(usage: tarnhold-server [OPTION VALUE]...

The companion web server of Tarnhold: the internet game list, player accounts and statistics,
the message board, map and release downloads, and a web site for players (/).

Where it listens and what it serves:
  --bind ADDR              numeric address to listen on (default 127.0.0.1; 0.0.0.0 or ::
                           for every interface)
  --port N                 TCP port (default 8080; 0 picks a free port and prints it). The
                           port is bound exclusively: a second server on it fails to start.
  --db FILE|URI            the database: a SQLite file, created when missing (default
                           tarnhold-server.db), or a PostgreSQL URI such as
                           postgresql://user:password@host:5432/tarnhold, which several
                           servers may share (tables are created when missing)
  --db-connections N       PostgreSQL connections kept open (default: one per worker
                           thread, --workers + --slow-workers)
  --import FILE            copy every row of the SQLite database FILE into the (empty)
                           database of --db, keeping account numbers and passwords, then exit
  --files DIR              folder served under /tarnhold/: map archives as map/<name>.exe (in
                           lower case) and the release as release.exe. Only regular files
                           inside DIR are served; symbolic links are never followed.
  --version TEXT           the latest release, announced to players (default: none)
  --url ADDRESS            where that release is downloaded
  --game-lifetime MINUTES  a published game leaves the list after this long (default 360)
  --trusted-proxy ADDR     a load balancer or reverse proxy in front of this server (may be
                           given several times): for requests from it, the client's address
                           is taken from X-Forwarded-For, and it has no connection cap

The operator:
  --operator-key-file FILE the operator key: the first line of FILE (at least 16 characters;
                           keep the file readable by the server's user only). It reads the
                           private messages players send to the publisher: on the page
                           /operator, or /script/getmess.php3?LESOFT=1&LETYP=2, with HTTP
                           Basic authentication, the key as the password (any user name),
                           e.g. curl -u op:KEY. Without a key nobody reads them.
  --operator-key KEY       the key itself (seen by every user of the machine in the process
                           list: prefer --operator-key-file)

Accounts and match reports:
  Reports, posts and withdrawals act for an account only with its password (the game sends
  it); an account without a password proves nothing. A match report adds at most what one
  match can give and is otherwise refused whole (nothing is added): each counter at most
  10000; no more head-shot deaths than deaths; and no more than the play time the account
  has banked allows: in one second of play a player dies at most once, kills at most 3 times
  and lands at most 10 head-shot hits. An account banks the real time that passes, up to one
  hour, and starts with one minute.

Limits (per client address unless said otherwise):
  --rate N                 requests per second allowed on average (default 20; 0 = no limit);
                           over it the server answers 429 with Retry-After
  --burst N                requests allowed at once before the rate applies (default 60)
  --connections-per-address N
                           open connections (default 32; 0 = no cap); more are refused
  --connections N          open connections in all (default 2000)
  --header-timeout SECONDS time for a request's line and headers to arrive, counted from the
                           connection or from the previous reply (default 10); later, the
                           connection is closed
  --idle-timeout SECONDS   a connection on which nothing moves is closed (default 30)
  --header-bytes N         size of a request's line and headers (default 16384); larger: 431
  --max-headers N          header lines per request (default 64); more: 431
  --backlog N              connections waiting to be accepted (default 512)

Threads:
  --io-threads N           event loops that accept connections and move bytes (default 2)
  --workers N              threads that answer requests (default 4)
  --slow-workers N         threads for account requests, which hash passwords (default 2)
  --queue N                requests waiting per pool; more are answered 503 (default 1024)

  --help                   this text

Each request is logged on standard output as: time, client address, method and target (query
values other than plain numbers are replaced by their length, the password by ***), status,
bytes, duration. Errors go to standard error.
)";

[[noreturn]] void Usage(const std::string& problem) {
    std::fprintf(stderr, "tarnhold-server: %s\n(tarnhold-server --help lists the options)\n",
                 problem.c_str());
    std::exit(2);
}

long NumberArgument(std::string_view name, const std::string& text, long low, long high) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < low || value > high)
        Usage("bad value for " + std::string(name) + ": " + text + " (" + std::to_string(low) +
              ".." + std::to_string(high) + ")");
    return value;
}

// The first line of the key file `path` (without its line end).
std::string ReadKeyFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string line;
    if (!file || !std::getline(file, line)) Usage("cannot read the key file " + path);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::error_code error;
    using std::filesystem::perms;
    const perms mode = std::filesystem::status(path, error).permissions();
    if (!error && (mode & (perms::group_read | perms::others_read)) != perms::none)
        std::fprintf(stderr, "tarnhold-server: warning: other users can read the key file %s\n",
                     path.c_str());
    return line;
}

// `key` when it is fit to be the operator key: 16 printable ASCII characters at least.
std::string OperatorKey(std::string_view option, const std::string& key) {
    const bool printable = std::all_of(key.begin(), key.end(), [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f;
    });
    if (key.size() < 16 || !printable)
        Usage("the operator key of " + std::string(option) +
              " needs at least 16 printable characters, without spaces");
    return key;
}

Options ParseArguments(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (name == "--help" || name == "-h") {
            std::fputs(kHelp, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) Usage("missing value after " + std::string(name));
        const std::string value = argv[++i];
        const auto number = [&](long low, long high) {
            return NumberArgument(name, value, low, high);
        };
        server::Limits& l = o.limits;
        if (name == "--bind")
            o.listen.bind = value;
        else if (name == "--port")
            o.listen.port = int(number(0, 65535));
        else if (name == "--db")
            o.db = value;
        else if (name == "--db-connections")
            o.dbConnections = int(number(1, 256));
        else if (name == "--import")
            o.import = value;
        else if (name == "--files")
            o.config.files = value;
        else if (name == "--version")
            o.config.version = value;
        else if (name == "--url")
            o.config.url = value;
        else if (name == "--game-lifetime")
            o.config.gameLifetimeSeconds = number(1, 10'000'000) * 60;
        else if (name == "--trusted-proxy")
            o.listen.trustedProxies.push_back(value);
        else if (name == "--operator-key")
            o.config.operatorKey = OperatorKey(name, value);
        else if (name == "--operator-key-file")
            o.config.operatorKey = OperatorKey(name, ReadKeyFile(value));
        else if (name == "--rate")
            l.rate = double(number(0, 1'000'000));
        else if (name == "--burst")
            l.burst = double(number(1, 1'000'000));
        else if (name == "--connections-per-address")
            l.connectionsPerAddress = unsigned(number(0, 1'000'000));
        else if (name == "--connections")
            l.connections = unsigned(number(1, 1'000'000));
        else if (name == "--header-timeout")
            l.headerTimeoutSeconds = unsigned(number(1, 3600));
        else if (name == "--idle-timeout")
            l.idleTimeoutSeconds = unsigned(number(1, 3600));
        else if (name == "--header-bytes")
            l.headerBytes = size_t(number(1024, 1 << 20));
        else if (name == "--max-headers")
            l.maxHeaders = unsigned(number(1, 10'000));
        else if (name == "--backlog")
            l.backlog = unsigned(number(1, 65535));
        else if (name == "--io-threads")
            l.ioThreads = unsigned(number(1, 64));
        else if (name == "--workers")
            l.workers = unsigned(number(1, 256));
        else if (name == "--slow-workers")
            l.slowWorkers = unsigned(number(1, 256));
        else if (name == "--queue")
            l.queue = size_t(number(1, 1'000'000));
        else
            Usage("unknown option " + std::string(name));
    }
    return o;
}

// Raises the open-file limit as far as allowed; each connection takes two descriptors. Lowers
// the connection cap when the limit cannot hold it.
void FitDescriptorLimit(server::Limits& limits) {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) return;
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
    const rlim_t reserve = 64;
    if (files.rlim_cur != RLIM_INFINITY &&
        rlim_t(limits.connections) * 2 + reserve > files.rlim_cur) {
        const unsigned fit =
            files.rlim_cur > reserve * 2 ? unsigned((files.rlim_cur - reserve) / 2) : 16;
        std::fprintf(stderr,
                     "tarnhold-server: the open-file limit (%llu) holds %u connections, not %u\n",
                     static_cast<unsigned long long>(files.rlim_cur), fit, limits.connections);
        limits.connections = fit;
    }
}

// Copies the SQLite database `from` into the store of --db.
int Import(const Options& options) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(options.import, error)) {
        std::fprintf(stderr, "tarnhold-server: no database file %s\n", options.import.c_str());
        return 1;
    }
    try {
        const server::Dump dump = server::OpenStore(options.import)->ExportAll();
        server::OpenStore(options.db, 1)->ImportAll(dump);
        std::printf("tarnhold-server: imported %zu accounts, %zu games, %zu messages and %zu"
                    " match reports\n",
                    dump.accounts.size(), dump.games.size(), dump.messages.size(),
                    dump.reports.size());
        return 0;
    } catch (const server::StoreError& e) {
        std::fprintf(stderr, "tarnhold-server: import failed: %s\n", e.what());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options = ParseArguments(argc, argv);
    if (!options.import.empty()) return Import(options);
    if (options.dbConnections == 0)
        options.dbConnections = int(options.limits.workers + options.limits.slowWorkers);
    FitDescriptorLimit(options.limits);

    // SIGINT and SIGTERM are waited for by the main thread; block them in every thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        const std::unique_ptr<server::Store> store =
            server::OpenStore(options.db, options.dbConnections);
        server::HttpServer http(options.listen, options.limits,
                                server::MakeRoutes(*store, options.config));
        std::printf("tarnhold-server listening on http://%s:%d\n",
                    options.listen.bind.find(':') != std::string::npos
                        ? ("[" + options.listen.bind + "]").c_str()
                        : options.listen.bind.c_str(),
                    http.Port());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stopSignals, &signal);
    } catch (const server::StoreError& e) {
        std::fprintf(stderr, "tarnhold-server: %s\n", e.what());
        return 1;
    } catch (const server::StartError& e) {
        std::fprintf(stderr, "tarnhold-server: %s\n", e.what());
        return 1;
    }
    std::printf("tarnhold-server stopped\n");
    return 0;
}
