// The mail index against SQLite and an in-memory std::multimap, doing the
// same work: a compile that enters N mail records (random recipients,
// ascending record numbers) and then L mail searches, each a lookup of one
// recipient's index key and the walk of that recipient's run.
//
//   container_bench [N [L]]     (defaults: 1,000,000 and 100,000)
//
// The files go to a scratch folder under the system's temporary folder.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/container.h"
#include "common/mailindex.h"
#include "common/namekey.h"
#include "common/runcontext.h"
#include "platform/clock.h"
#include "platform/process.h"

#ifdef QUIL_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

// Times one generated mail load in the container, in a std::multimap and, when SQLite is built in,
// in SQLite. makeWork draws the load once, and each store's function takes it by const reference,
// times inserting and searching separately and returns a Result. runBench prints the results,
// compares how many entries the searches found, and ends with speed ratios of the container
// against the others.
struct Work {
  std::vector<MailIndexRecord> records;  // record n + 1 is records[n]
  std::vector<uint32_t> searches;        // name keys looked up
};

// Recipients are drawn from a board of users with random names, so that a
// user has about twenty messages waiting.
Work makeWork(size_t entries, size_t searches) {
  // The seed is fixed, so the same two counts give the same load on every run and timings can be
  // compared between runs.
  std::mt19937_64 random(20261223);
  // The division rounds down: 1,000,000 entries give 50,000 users, while 10 entries would give 0,
  // which the max raises to 1 so that the modulo below never divides by zero.
  size_t users = std::max<size_t>(1, entries / 20);
  std::vector<uint32_t> keys;
  for (size_t u = 0; u < users; ++u) {
    std::string name;
    for (int c = 0; c < 12; ++c) name += char('A' + random() % 26);
    keys.push_back(nameKey(name));
  }
  Work work;
  for (size_t i = 0; i < entries; ++i) {
    work.records.push_back({keys[random() % users], uint8_t(random() % 40), int16_t(1 + random() % 30000)});
  }
  for (size_t i = 0; i < searches; ++i) work.searches.push_back(keys[random() % users]);
  return work;
}

// The index key as one number, for the other stores.
uint32_t keyNumber(uint32_t nameKey) {
  IndexKey k = indexKeyOf(nameKey);
  // The length sits in the top byte, so numbers sort by length first and then by character: length
  // 3 with characters 1, 2, 3 becomes 0x03010203.
  return uint32_t(k.length) << 24 | uint32_t(k.chars[0]) << 16 | uint32_t(k.chars[1]) << 8 | k.chars[2];
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Result {
  const char* name;
  double insertSeconds = 0;
  double searchSeconds = 0;
  size_t found = 0;  // entries walked by the searches
};

Result runContainer(const Work& work, const std::string& folder) {
  Result r{"container"};
  std::string dat = folder + "/QUILMAIL.DAT", idx = folder + "/QUILMAIL.IDX";
  RunContext run{platform::hostClock()};
  auto t = std::chrono::steady_clock::now();
  MailIndex mail;
  if (!createMailIndex(run, mail, dat, idx).ok()) platform::endRun(1);
  for (const MailIndexRecord& m : work.records) addMailRecord(mail, m);
  // Closing comes before the clock is read, so its cost counts as part of inserting, as do the
  // COMMIT and close for SQLite.
  closeMailIndex(mail);
  r.insertSeconds = seconds(t);
  std::printf("QUILMAIL.IDX: %ju pages (the page cache holds %zu)\n",
              std::uintmax_t(std::filesystem::file_size(idx) / kMaxPageLength - 1), kPageCacheBuffers);

  startContainer(run.container);  // a new program: nothing cached
  // The search time includes opening the index again. The host's own file cache is not emptied,
  // only the program's state is new.
  t = std::chrono::steady_clock::now();
  if (openMailIndex(run, mail, dat, idx) != MailIndexOpen::kOpened) platform::endRun(1);
  MailIndexRecord m;
  for (uint32_t key : work.searches) {
    // Each call overwrites m. Any outcome other than kRecord ends the run of this recipient.
    for (MailRun more = firstMailRecord(mail, key, m); more == MailRun::kRecord;
         more = nextMailRecord(mail, key, m))
      ++r.found;
  }
  closeMailIndex(mail);
  r.searchSeconds = seconds(t);
  return r;
}

Result runMultimap(const Work& work) {
  Result r{"std::multimap"};
  auto t = std::chrono::steady_clock::now();
  std::multimap<uint32_t, MailIndexRecord> map;
  // Equal keys keep their order of insertion in a multimap, so each run stays in ascending record
  // order.
  for (const MailIndexRecord& m : work.records) map.emplace(keyNumber(m.nameKey), m);
  r.insertSeconds = seconds(t);
  t = std::chrono::steady_clock::now();
  for (uint32_t key : work.searches) {
    // The end test must come first, since end() cannot be dereferenced. The walk then stops at the
    // first entry whose full name key differs.
    for (auto it = map.lower_bound(keyNumber(key)); it != map.end() && it->second.nameKey == key; ++it)
      ++r.found;
  }
  r.searchSeconds = seconds(t);
  return r;
}

#ifdef QUIL_HAVE_SQLITE
void sqlOk(int rc, sqlite3* db) {
  // One check serves every call: open, prepare and exec give OK, and a finished INSERT step gives
  // DONE.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    platform::endRun(1);
  }
}

// One transaction, a table keyed by record number and an index on (key,
// record number); no syncing, as the container does not sync either.
Result runSqlite(const Work& work, const std::string& folder) {
  Result r{"SQLite"};
  std::string path = folder + "/mail.sqlite";
  sqlite3* db = nullptr;
  auto t = std::chrono::steady_clock::now();
  sqlOk(sqlite3_open(path.c_str(), &db), db);
  sqlOk(sqlite3_exec(db,
                     "PRAGMA synchronous=OFF;"
                     "CREATE TABLE mail(rec INTEGER PRIMARY KEY, namekey INTEGER, area INTEGER, msg INTEGER,"
                     " ikey INTEGER);"
                     "CREATE INDEX mailkey ON mail(ikey, rec);"
                     "BEGIN;",
                     nullptr, nullptr, nullptr),
        db);
  sqlite3_stmt* insert = nullptr;
  sqlOk(sqlite3_prepare_v2(db, "INSERT INTO mail VALUES(?,?,?,?,?)", -1, &insert, nullptr), db);
  int64_t rec = 0;
  for (const MailIndexRecord& m : work.records) {
    sqlite3_bind_int64(insert, 1, ++rec);
    // Bound as 64 bits because a name key is unsigned: 3,000,000,000 would turn negative as a
    // 32-bit int.
    sqlite3_bind_int64(insert, 2, m.nameKey);
    sqlite3_bind_int(insert, 3, m.areaRecord);
    sqlite3_bind_int(insert, 4, m.messageNumber);
    sqlite3_bind_int64(insert, 5, keyNumber(m.nameKey));
    sqlOk(sqlite3_step(insert), db);
    // A stepped statement must be reset before it can be bound again.
    sqlite3_reset(insert);
  }
  // Statements are finalized first, as sqlite3_close refuses a connection that still has one.
  sqlite3_finalize(insert);
  sqlOk(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
  r.insertSeconds = seconds(t);

  // A new connection starts with an empty page cache of its own, matching the container's restart.
  t = std::chrono::steady_clock::now();
  sqlOk(sqlite3_open(path.c_str(), &db), db);
  sqlite3_stmt* select = nullptr;
  // No upper bound is needed: the mailkey index already delivers this order, so rows come one by
  // one without a sort and the loop leaves at the first other name key.
  sqlOk(sqlite3_prepare_v2(db, "SELECT namekey, area, msg FROM mail WHERE ikey >= ? ORDER BY ikey, rec", -1,
                           &select, nullptr),
        db);
  for (uint32_t key : work.searches) {
    sqlite3_bind_int64(select, 1, keyNumber(key));
    while (sqlite3_step(select) == SQLITE_ROW && uint32_t(sqlite3_column_int64(select, 0)) == key) ++r.found;
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  r.searchSeconds = seconds(t);
  return r;
}
#endif

// The search rate counts entries walked, not lookups: 2,000,000 entries found in 0.5 s print as
// 4,000,000 entries/s.
void print(const Result& r, size_t entries) {
  std::printf("%-14s insert %12.0f entries/s (%6.3f s)   search %12.0f entries/s (%6.3f s, %zu entries)\n",
              r.name, double(entries) / r.insertSeconds, r.insertSeconds, double(r.found) / r.searchSeconds,
              r.searchSeconds, r.found);
}

// Speed is the inverse of time, hence b over a: 2 s for a against 3 s for b prints 1.50x.
void ratio(const Result& a, const Result& b) {
  std::printf("%s / %s: insert %.2fx as fast, search %.2fx as fast\n", a.name, b.name,
              b.insertSeconds / a.insertSeconds, b.searchSeconds / a.searchSeconds);
}

int runBench(int argc, char** argv) {
  size_t entries = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  size_t searches = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100000;
  std::string pattern = (std::filesystem::temp_directory_path() / "quilbench.XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  std::string folder = pattern;

  Work work = makeWork(entries, searches);
  std::printf("%zu entries, %zu searches\n", entries, searches);
  Result container = runContainer(work, folder);
  print(container, entries);
  Result map = runMultimap(work);
  print(map, entries);
#ifdef QUIL_HAVE_SQLITE
  Result sqlite = runSqlite(work, folder);
  print(sqlite, entries);
#endif
  // Differing counts mean the stores did not do the same work, so the ratios would not compare
  // like with like. This is only printed; the exit code stays 0.
  if (container.found != map.found)
    std::printf("the container found %zu entries, the map %zu\n", container.found, map.found);
#ifdef QUIL_HAVE_SQLITE
  if (container.found != sqlite.found)
    std::printf("the container found %zu entries, SQLite %zu\n", container.found, sqlite.found);
  ratio(container, sqlite);
#endif
  ratio(container, map);
  std::filesystem::remove_all(folder);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::handleTerminationSignals(1);
  platform::exitProgram(platform::runToEnd([&] { return runBench(argc, argv); }));
}
