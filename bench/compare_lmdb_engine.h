// LMDB's side of the comparison: a main database from the record number (MDB_INTEGERKEY) to
// the 900-byte record, and one duplicate-sorted database per key (MDB_DUPSORT with integer,
// fixed-size duplicates) from the key's bytes to the numbers of the records that carry it.
// Duplicates sort as numbers, so the first one of a key is its smallest record number, as the
// keyed layer's exact find answers, and a cursor walks an index in the keyed layer's order.
//
// One transaction holds the whole run (mode 1, committed at the end), or each operation has its
// own (mode 2): a write transaction committed with LMDB's sync for every change, a read-only one
// for every find and every scan. `writemap` writes through a writable map of the file
// (MDB_WRITEMAP) rather than by system calls from LMDB's own copies of the pages.
//
// A record numbered above every record stored goes in with MDB_APPEND, as a user of LMDB
// storing growing numbers would: the append phase's records then fill pages end to end with
// no search and no split in the middle; a re-add reuses a lower number and is put as usual.
#pragma once

#include <lmdb.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "bench/compare_workload.h"

namespace compare {

struct LmdbSide {
  MDB_env* env = nullptr;
  MDB_dbi records = 0, by_short = 0, by_long = 0;
  MDB_txn* run_txn = nullptr;   // the one transaction of mode 1
  MDB_txn* read_txn = nullptr;  // mode 2: reset after each read, renewed before the next
  uint32_t highest = 0;         // the highest record number stored so far
  std::string error;            // the first failure, empty while all is well
};

inline bool LmdbCheck(LmdbSide& side, int rc, const char* what) {
  if (rc == MDB_SUCCESS) return true;
  if (side.error.empty()) side.error = std::string(what) + ": " + mdb_strerror(rc);
  return false;
}

inline MDB_val LmdbBytes(const void* bytes, size_t size) {
  return MDB_val{size, const_cast<void*>(bytes)};
}

// Room for the records (four 900-byte records to a 4 KiB page), the indexes, the pages freed
// and not yet reused, and the copies a transaction makes.
inline size_t LmdbMapSize(int n) {
  return (size_t{256} << 20) + static_cast<size_t>(n) * 4096;
}

inline bool LmdbOpen(LmdbSide& side, const std::string& path, int n, bool writemap,
                     bool one_transaction) {
  if (!LmdbCheck(side, mdb_env_create(&side.env), "mdb_env_create") ||
      !LmdbCheck(side, mdb_env_set_maxdbs(side.env, 3), "mdb_env_set_maxdbs") ||
      !LmdbCheck(side, mdb_env_set_mapsize(side.env, LmdbMapSize(n)), "mdb_env_set_mapsize") ||
      !LmdbCheck(
          side,
          mdb_env_open(side.env, path.c_str(), MDB_NOSUBDIR | (writemap ? MDB_WRITEMAP : 0), 0644),
          "mdb_env_open"))
    return false;
  MDB_txn* txn = nullptr;
  if (!LmdbCheck(side, mdb_txn_begin(side.env, nullptr, 0, &txn), "mdb_txn_begin")) return false;
  constexpr unsigned kIndexFlags = MDB_CREATE | MDB_DUPSORT | MDB_DUPFIXED | MDB_INTEGERDUP;
  if (!LmdbCheck(side, mdb_dbi_open(txn, "records", MDB_CREATE | MDB_INTEGERKEY, &side.records),
                 "mdb_dbi_open records") ||
      !LmdbCheck(side, mdb_dbi_open(txn, "number", kIndexFlags, &side.by_short),
                 "mdb_dbi_open number") ||
      !LmdbCheck(side, mdb_dbi_open(txn, "text", kIndexFlags, &side.by_long),
                 "mdb_dbi_open text")) {
    mdb_txn_abort(txn);
    return false;
  }
  if (!LmdbCheck(side, mdb_txn_commit(txn), "mdb_txn_commit")) return false;
  if (one_transaction)
    return LmdbCheck(side, mdb_txn_begin(side.env, nullptr, 0, &side.run_txn), "mdb_txn_begin");
  if (!LmdbCheck(side, mdb_txn_begin(side.env, nullptr, MDB_RDONLY, &side.read_txn),
                 "mdb_txn_begin read-only"))
    return false;
  mdb_txn_reset(side.read_txn);
  return true;
}

inline void LmdbClose(LmdbSide& side) {
  if (side.run_txn) mdb_txn_abort(side.run_txn);
  if (side.read_txn) mdb_txn_abort(side.read_txn);
  if (side.env) mdb_env_close(side.env);
  side = LmdbSide{};
}

// The transaction a change runs in: the run's, or a new one committed by LmdbEndWrite.
inline MDB_txn* LmdbBeginWrite(LmdbSide& side) {
  if (side.run_txn) return side.run_txn;
  MDB_txn* txn = nullptr;
  return LmdbCheck(side, mdb_txn_begin(side.env, nullptr, 0, &txn), "mdb_txn_begin") ? txn
                                                                                     : nullptr;
}

inline void LmdbEndWrite(LmdbSide& side, MDB_txn* txn) {
  if (txn && txn != side.run_txn) LmdbCheck(side, mdb_txn_commit(txn), "mdb_txn_commit");
}

inline MDB_txn* LmdbBeginRead(LmdbSide& side) {
  if (side.run_txn) return side.run_txn;
  return LmdbCheck(side, mdb_txn_renew(side.read_txn), "mdb_txn_renew") ? side.read_txn : nullptr;
}

inline void LmdbEndRead(LmdbSide& side, MDB_txn* txn) {
  if (txn && txn == side.read_txn) mdb_txn_reset(txn);
}

inline void LmdbAdd(LmdbSide& side, const Workload& w, int i, int32_t number) {
  MDB_txn* txn = LmdbBeginWrite(side);
  if (!txn) return;
  uint32_t id = static_cast<uint32_t>(number);
  MDB_val key = LmdbBytes(&id, sizeof id);
  MDB_val record = LmdbBytes(w.records[i].data(), kRecordSize);
  MDB_val short_key = LmdbBytes(w.short_keys[i].data(), kShortKey);
  MDB_val long_key = LmdbBytes(w.long_keys[i].data(), kLongKey);
  MDB_val value = key;
  const unsigned put_flags = id > side.highest ? MDB_APPEND : 0;
  if (id > side.highest) side.highest = id;
  LmdbCheck(side, mdb_put(txn, side.records, &key, &record, put_flags), "mdb_put record") &&
      LmdbCheck(side, mdb_put(txn, side.by_short, &short_key, &value, 0), "mdb_put number") &&
      LmdbCheck(side, mdb_put(txn, side.by_long, &long_key, &value, 0), "mdb_put text");
  LmdbEndWrite(side, txn);
}

// Copies the record numbered by `value` out, as DataRead fills the caller's buffer.
inline void LmdbTakeRecord(LmdbSide& side, MDB_txn* txn, const MDB_val& value, uint8_t* record,
                           uint64_t& checksum) {
  uint32_t id = 0;
  std::memcpy(&id, value.mv_data, sizeof id);
  MDB_val key = LmdbBytes(&id, sizeof id), data;
  if (!LmdbCheck(side, mdb_get(txn, side.records, &key, &data), "mdb_get record")) return;
  std::memcpy(record, data.mv_data, data.mv_size < kRecordSize ? data.mv_size : kRecordSize);
  Fold(checksum, static_cast<int32_t>(id), record);
}

inline void LmdbFind(LmdbSide& side, MDB_dbi index, const Probe& probe, uint8_t* record,
                     uint64_t& checksum) {
  MDB_txn* txn = LmdbBeginRead(side);
  if (!txn) return;
  MDB_val key = LmdbBytes(probe.key.data(), probe.key.size()), value;
  int rc = mdb_get(txn, index, &key, &value);
  if (rc == MDB_NOTFOUND)
    FoldMiss(checksum);
  else if (LmdbCheck(side, rc, "mdb_get index"))
    LmdbTakeRecord(side, txn, value, record, checksum);
  LmdbEndRead(side, txn);
}

inline uint64_t LmdbScan(LmdbSide& side, MDB_dbi index, uint8_t* record, uint64_t& checksum) {
  uint64_t entries = 0;
  MDB_txn* txn = LmdbBeginRead(side);
  MDB_cursor* cursor = nullptr;
  if (!txn || !LmdbCheck(side, mdb_cursor_open(txn, index, &cursor), "mdb_cursor_open")) {
    LmdbEndRead(side, txn);
    return 0;
  }
  MDB_val key, value;
  int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST);
  while (rc == MDB_SUCCESS && side.error.empty()) {
    LmdbTakeRecord(side, txn, value, record, checksum);
    ++entries;
    rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT);
  }
  if (rc != MDB_NOTFOUND) LmdbCheck(side, rc, "mdb_cursor_get");
  mdb_cursor_close(cursor);
  LmdbEndRead(side, txn);
  return entries;
}

// Removes record `number` (records[number - 1]) from both indexes and from the main database.
inline void LmdbDelete(LmdbSide& side, const Workload& w, int32_t number) {
  MDB_txn* txn = LmdbBeginWrite(side);
  if (!txn) return;
  uint32_t id = static_cast<uint32_t>(number);
  MDB_val key = LmdbBytes(&id, sizeof id), value = key;
  MDB_val short_key = LmdbBytes(w.short_keys[number - 1].data(), kShortKey);
  MDB_val long_key = LmdbBytes(w.long_keys[number - 1].data(), kLongKey);
  LmdbCheck(side, mdb_del(txn, side.by_short, &short_key, &value), "mdb_del number") &&
      LmdbCheck(side, mdb_del(txn, side.by_long, &long_key, &value), "mdb_del text") &&
      LmdbCheck(side, mdb_del(txn, side.records, &key, nullptr), "mdb_del record");
  LmdbEndWrite(side, txn);
}

// The calls RunPhases drives LMDB through.
inline void EngineAdd(LmdbSide& side, const Workload& w, int i, int32_t number) {
  LmdbAdd(side, w, i, number);
}
inline void EngineFind(LmdbSide& side, bool short_key, const Probe& probe, uint8_t* record,
                       uint64_t& checksum) {
  LmdbFind(side, short_key ? side.by_short : side.by_long, probe, record, checksum);
}
inline uint64_t EngineScan(LmdbSide& side, bool short_key, uint8_t* record, uint64_t& checksum) {
  return LmdbScan(side, short_key ? side.by_short : side.by_long, record, checksum);
}
inline void EngineDelete(LmdbSide& side, const Workload& w, int32_t number) {
  LmdbDelete(side, w, number);
}
inline void EngineFinish(LmdbSide& side) {
  if (!side.run_txn) return;
  LmdbCheck(side, mdb_txn_commit(side.run_txn), "mdb_txn_commit");
  side.run_txn = nullptr;  // a commit frees the transaction, whatever it returned
}
inline std::string EngineError(const LmdbSide& side) {
  return side.error;
}
inline void EnginePhaseStart(LmdbSide&, PhaseResult&) {}
inline void EnginePhaseEnd(LmdbSide&, PhaseResult&) {}

// Runs every phase once on a fresh environment at `path` (a file, with its lock file beside it).
inline RunResult RunLmdb(const Workload& w, const std::string& path, bool writemap,
                         bool one_transaction) {
  RunResult run;
  LmdbSide side;
  if (LmdbOpen(side, path, w.n, writemap, one_transaction))
    run.error = RunPhases(w, side, run);
  else
    run.error = "open: " + side.error;
  if (!run.error.empty()) {
    run.ok = false;
    run.error = "lmdb: " + run.error;
  }
  LmdbClose(side);
  return run;
}

}  // namespace compare
