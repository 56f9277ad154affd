// SQLite's side of the comparison: one table whose integer primary key is the keyed layer's
// record number, with the two keys and the 900-byte record, an index on each key, prepared
// statements and exclusive locking. Keys are blobs, so they sort as unsigned bytes as ours do.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/compare_workload.h"

namespace compare {

struct SqliteSide {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* find_short = nullptr;
  sqlite3_stmt* find_long = nullptr;
  sqlite3_stmt* scan_short = nullptr;
  sqlite3_stmt* scan_long = nullptr;
  sqlite3_stmt* erase = nullptr;
  bool one_transaction = false;  // all the work in one transaction, committed by EngineFinish
  std::string error;             // the first failure, empty while all is well
};

inline bool SqliteExec(SqliteSide& side, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(side.db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  if (side.error.empty()) side.error = std::string(sql) + ": " + (message ? message : "?");
  sqlite3_free(message);
  return false;
}

inline bool SqlitePrepare(SqliteSide& side, const char* sql, sqlite3_stmt** statement) {
  if (sqlite3_prepare_v3(side.db, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) ==
      SQLITE_OK)
    return true;
  if (side.error.empty()) side.error = std::string(sql) + ": " + sqlite3_errmsg(side.db);
  return false;
}

// Runs a statement that returns no rows (insert, delete) and resets it.
inline void SqliteStepDone(SqliteSide& side, sqlite3_stmt* statement) {
  if (sqlite3_step(statement) != SQLITE_DONE && side.error.empty())
    side.error = sqlite3_errmsg(side.db);
  sqlite3_reset(statement);
}

inline const char* JournalPragma(Durability durability) {
  switch (durability) {
    case Durability::kSqliteWal:
      return "PRAGMA journal_mode=WAL";
    case Durability::kSqliteNoJournal:
      return "PRAGMA journal_mode=OFF";
    default:
      return "PRAGMA journal_mode=DELETE";
  }
}

// SQLite's page cache in KiB when none is asked for, as this build of it sets it.
inline int SqliteDefaultCacheKib() {
  sqlite3* db = nullptr;
  sqlite3_stmt* query = nullptr;
  int kib = 0;
  if (sqlite3_open(":memory:", &db) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "PRAGMA cache_size", -1, &query, nullptr) == SQLITE_OK &&
      sqlite3_step(query) == SQLITE_ROW) {
    int size = sqlite3_column_int(query, 0);  // negative: KiB; positive: pages
    kib = size < 0 ? -size : size * 4;
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  return kib;
}

// The largest mapping SQLite grants when asked for `bytes`: it caps mmap_size at the most its
// build allows. Asked of a database file at `path` (made, then removed), since one in memory
// is never mapped and always answers 0.
inline int64_t SqliteMapLimit(int64_t bytes, const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_stmt* query = nullptr;
  int64_t granted = 0;
  const std::string sql = "PRAGMA mmap_size=" + std::to_string(bytes);
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
      sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr) == SQLITE_OK &&
      sqlite3_step(query) == SQLITE_ROW)
    granted = sqlite3_column_int64(query, 0);
  sqlite3_finalize(query);
  sqlite3_close(db);
  std::remove(path.c_str());
  return granted;
}

// `cache_kib` 0 leaves SQLite's own page cache size; `mmap_bytes` 0 leaves its reads and
// writes to system calls, more lets it read the file through a mapping of that many bytes.
inline bool SqliteOpen(SqliteSide& side, const std::string& path, Durability durability,
                       int cache_kib, int64_t mmap_bytes = 0) {
  if (sqlite3_open_v2(path.c_str(), &side.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK) {
    side.error = "cannot open " + path;
    return false;
  }
  std::string cache = "PRAGMA cache_size=-" + std::to_string(cache_kib);
  std::string mmap = "PRAGMA mmap_size=" + std::to_string(mmap_bytes);
  return (cache_kib == 0 || SqliteExec(side, cache.c_str())) &&
         (mmap_bytes == 0 || SqliteExec(side, mmap.c_str())) &&
         SqliteExec(side, "PRAGMA locking_mode=EXCLUSIVE") &&
         SqliteExec(side, JournalPragma(durability)) &&
         SqliteExec(side, "PRAGMA synchronous=FULL") &&
         SqliteExec(side,
                    "CREATE TABLE phrase(id INTEGER PRIMARY KEY, number BLOB NOT NULL, "
                    "text BLOB NOT NULL, record BLOB NOT NULL)") &&
         SqliteExec(side, "CREATE INDEX phrase_number ON phrase(number)") &&
         SqliteExec(side, "CREATE INDEX phrase_text ON phrase(text)") &&
         SqlitePrepare(side, "INSERT INTO phrase(id, number, text, record) VALUES(?1,?2,?3,?4)",
                       &side.insert) &&
         // An index entry holds its key and the rowid, so the first entry of a key is the
         // smallest record number, as the keyed layer's exact find answers.
         SqlitePrepare(side, "SELECT id, record FROM phrase WHERE number=?1 ORDER BY id LIMIT 1",
                       &side.find_short) &&
         SqlitePrepare(side, "SELECT id, record FROM phrase WHERE text=?1 ORDER BY id LIMIT 1",
                       &side.find_long) &&
         SqlitePrepare(side,
                       "SELECT id, record FROM phrase INDEXED BY phrase_number "
                       "ORDER BY number, id",
                       &side.scan_short) &&
         SqlitePrepare(side,
                       "SELECT id, record FROM phrase INDEXED BY phrase_text "
                       "ORDER BY text, id",
                       &side.scan_long) &&
         SqlitePrepare(side, "DELETE FROM phrase WHERE id=?1", &side.erase);
}

inline void SqliteClose(SqliteSide& side) {
  for (sqlite3_stmt* s :
       {side.insert, side.find_short, side.find_long, side.scan_short, side.scan_long, side.erase})
    sqlite3_finalize(s);
  sqlite3_close(side.db);
  side.db = nullptr;
}

inline void SqliteAdd(SqliteSide& side, const Workload& w, int i, int32_t number) {
  sqlite3_bind_int(side.insert, 1, number);
  sqlite3_bind_blob(side.insert, 2, w.short_keys[i].data(), kShortKey, SQLITE_STATIC);
  sqlite3_bind_blob(side.insert, 3, w.long_keys[i].data(), kLongKey, SQLITE_STATIC);
  sqlite3_bind_blob(side.insert, 4, w.records[i].data(), kRecordSize, SQLITE_STATIC);
  SqliteStepDone(side, side.insert);
}

// Copies the row's record out, as DataRead fills the caller's buffer.
inline void SqliteTakeRow(sqlite3_stmt* statement, uint8_t* record, uint64_t& checksum) {
  int32_t number = sqlite3_column_int(statement, 0);
  const void* bytes = sqlite3_column_blob(statement, 1);
  int size = sqlite3_column_bytes(statement, 1);
  std::memcpy(record, bytes, size < kRecordSize ? size : kRecordSize);
  Fold(checksum, number, record);
}

inline void SqliteFind(SqliteSide& side, sqlite3_stmt* statement, const Probe& probe,
                       uint8_t* record, uint64_t& checksum) {
  sqlite3_bind_blob(statement, 1, probe.key.data(), static_cast<int>(probe.key.size()),
                    SQLITE_STATIC);
  int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW)
    SqliteTakeRow(statement, record, checksum);
  else if (rc == SQLITE_DONE)
    FoldMiss(checksum);
  else if (side.error.empty())
    side.error = sqlite3_errmsg(side.db);
  sqlite3_reset(statement);
}

inline uint64_t SqliteScan(SqliteSide& side, sqlite3_stmt* statement, uint8_t* record,
                           uint64_t& checksum) {
  uint64_t rows = 0;
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    SqliteTakeRow(statement, record, checksum);
    ++rows;
  }
  if (rc != SQLITE_DONE && side.error.empty()) side.error = sqlite3_errmsg(side.db);
  sqlite3_reset(statement);
  return rows;
}

inline void SqliteDelete(SqliteSide& side, int32_t number) {
  sqlite3_bind_int(side.erase, 1, number);
  SqliteStepDone(side, side.erase);
}

// The calls RunPhases drives SQLite through.
inline void EngineAdd(SqliteSide& side, const Workload& w, int i, int32_t number) {
  SqliteAdd(side, w, i, number);
}
inline void EngineFind(SqliteSide& side, bool short_key, const Probe& probe, uint8_t* record,
                       uint64_t& checksum) {
  SqliteFind(side, short_key ? side.find_short : side.find_long, probe, record, checksum);
}
inline uint64_t EngineScan(SqliteSide& side, bool short_key, uint8_t* record, uint64_t& checksum) {
  return SqliteScan(side, short_key ? side.scan_short : side.scan_long, record, checksum);
}
inline void EngineDelete(SqliteSide& side, const Workload&, int32_t number) {
  SqliteDelete(side, number);
}
inline void EngineFinish(SqliteSide& side) {
  if (side.one_transaction) SqliteExec(side, "COMMIT");
}
inline std::string EngineError(const SqliteSide& side) {
  return side.error;
}
inline void EnginePhaseStart(SqliteSide&, PhaseResult&) {}
inline void EnginePhaseEnd(SqliteSide&, PhaseResult&) {}

// Runs every phase once on a fresh database at `path`. kAtEnd wraps all the work in one
// transaction; the two other modes leave every statement its own (autocommit).
inline RunResult RunSqlite(const Workload& w, const std::string& path, Durability durability,
                           int cache_kib, int64_t mmap_bytes = 0) {
  RunResult run;
  SqliteSide side;
  side.one_transaction = durability == Durability::kAtEnd;
  if (SqliteOpen(side, path, durability, cache_kib, mmap_bytes) &&
      (!side.one_transaction || SqliteExec(side, "BEGIN")))
    run.error = RunPhases(w, side, run);
  else
    run.error = "open: " + side.error;
  if (!run.error.empty()) {
    run.ok = false;
    run.error = "sqlite: " + run.error;
  }
  SqliteClose(side);
  return run;
}

}  // namespace compare
