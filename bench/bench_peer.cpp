// SPDX-License-Identifier: Apache-2.0
// The loader's and the dump's peers: the records of bench/scale.py's N
// generated profiles (the bytes bench_floor writes, from
// profile_records.h) loaded into SQLite or Redis, and read back by a full
// scan. bench/scale.py runs each mode as a process of its own, measured
// like the tools (wall time, peak RSS, sampled anonymous peak).
//
//   bench_peer sqlite-load N DB      one table keyed like the store, one
//                                    transaction, a prepared INSERT;
//                                    journal WAL, synchronous=FULL
//   bench_peer sqlite-dump DB BYTES  a full scan in key order
//   bench_peer redis-load N SOCKET   SET of every record, pipelined in
//                                    rounds of 1,000 (the server's
//                                    durability is its own: scale.py starts
//                                    it with appendfsync always)
//   bench_peer redis-dump SOCKET BYTES  SCAN + pipelined GETs
//
// A dump reads every record's bytes (a checksum over them all) and writes
// BYTES bytes of text to standard output, spread over the records as the
// hexadecimal of their first bytes, so that it writes as much as the
// teskrova dump it stands beside. Prints nothing else on success; on
// standard error a one-line JSON of the records seen.
// Exit status: 0 done, 2 usage, 3 the store failed, 4 built without that
// peer.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef TESK_BENCH_SQLITE
#include <sqlite3.h>
#endif
#ifdef TESK_BENCH_REDIS
#include <hiredis/hiredis.h>
#endif

#include "profile_records.h"

namespace {

bool number(const char *text, unsigned long long max, unsigned long long *out) {
    char *end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v > max)
        return false;
    *out = v;
    return true;
}

// Writes `total` bytes over `records` records: record i's share as the
// hexadecimal of its first bytes, blank-padded, ending in a newline.
class Output {
  public:
    Output(uint64_t total, uint64_t records) : total_(total), records_(records == 0 ? 1 : records) {}

    void record(const void *key, size_t key_len, const void *rec, size_t rec_len) {
        const auto *k = static_cast<const uint8_t *>(key);
        const auto *r = static_cast<const uint8_t *>(rec);
        for (size_t i = 0; i < key_len; ++i)
            sum_ = sum_ * 31 + k[i];
        for (size_t i = 0; i < rec_len; ++i)
            sum_ = sum_ * 31 + r[i];
        ++seen_;
        const uint64_t upto = seen_ >= records_ ? total_ : total_ / records_ * seen_;
        uint64_t share = upto - written_;
        written_ = upto;
        if (share == 0)
            return;
        static const char digits[] = "0123456789abcdef";
        line_.clear();
        for (size_t i = 0; i < rec_len && line_.size() + 3 <= share; ++i) {
            line_ += digits[r[i] >> 4];
            line_ += digits[r[i] & 15];
        }
        line_.append(share - 1 - line_.size(), ' ');
        line_ += '\n';
        std::fwrite(line_.data(), 1, line_.size(), stdout);
    }

    // Fills what the records left, when fewer came than expected.
    int finish(const char *peer) {
        if (written_ < total_) {
            std::string rest(total_ - written_, ' ');
            std::fwrite(rest.data(), 1, rest.size(), stdout);
        }
        if (std::fflush(stdout) != 0)
            return 3;
        std::fprintf(stderr, "{\"peer\": \"%s\", \"records\": %" PRIu64 ", \"checksum\": %" PRIu64 "}\n", peer, seen_,
                     sum_);
        return 0;
    }

  private:
    uint64_t total_, records_, seen_ = 0, written_ = 0, sum_ = 0;
    std::string line_;
};

#ifdef TESK_BENCH_SQLITE
int sqlite_fail(sqlite3 *db, const char *what) {
    std::fprintf(stderr, "bench_peer: %s: %s\n", what, db != nullptr ? sqlite3_errmsg(db) : "no memory");
    sqlite3_close(db);
    return 3;
}

int sqlite_load(uint32_t n, const char *path) {
    sqlite3 *db = nullptr;
    if (sqlite3_open(path, &db) != SQLITE_OK)
        return sqlite_fail(db, "open");
    const char *setup = "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                        "CREATE TABLE rova (key BLOB PRIMARY KEY, rec BLOB NOT NULL) WITHOUT ROWID;"
                        "BEGIN;";
    if (sqlite3_exec(db, setup, nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqlite_fail(db, "setup");
    sqlite3_stmt *insert = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO rova (key, rec) VALUES (?1, ?2)", -1, &insert, nullptr) != SQLITE_OK)
        return sqlite_fail(db, "prepare");
    const auto put = [&](const void *key, uint32_t key_len, const void *rec, uint32_t rec_len) {
        sqlite3_bind_blob(insert, 1, key, static_cast<int>(key_len), SQLITE_STATIC);
        sqlite3_bind_blob(insert, 2, rec, static_cast<int>(rec_len), SQLITE_STATIC);
        const int rc = sqlite3_step(insert);
        sqlite3_reset(insert);
        return rc == SQLITE_DONE ? 0 : -1;
    };
    for (uint32_t i = 0; i < n; ++i)
        if (tesk_bench::profile_records(i, put) != 0) {
            sqlite3_finalize(insert);
            return sqlite_fail(db, "insert");
        }
    sqlite3_finalize(insert);
    if (sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqlite_fail(db, "commit");
    return sqlite3_close(db) == SQLITE_OK ? 0 : 3;
}

int sqlite_dump(const char *path, uint64_t bytes) {
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return sqlite_fail(db, "open");
    sqlite3_stmt *count = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM rova", -1, &count, nullptr) != SQLITE_OK ||
        sqlite3_step(count) != SQLITE_ROW)
        return sqlite_fail(db, "count");
    Output out(bytes, static_cast<uint64_t>(sqlite3_column_int64(count, 0)));
    sqlite3_finalize(count);
    sqlite3_stmt *scan = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT key, rec FROM rova ORDER BY key", -1, &scan, nullptr) != SQLITE_OK)
        return sqlite_fail(db, "prepare");
    int rc = 0;
    while ((rc = sqlite3_step(scan)) == SQLITE_ROW)
        out.record(sqlite3_column_blob(scan, 0), static_cast<size_t>(sqlite3_column_bytes(scan, 0)),
                   sqlite3_column_blob(scan, 1), static_cast<size_t>(sqlite3_column_bytes(scan, 1)));
    sqlite3_finalize(scan);
    if (rc != SQLITE_DONE)
        return sqlite_fail(db, "scan");
    sqlite3_close(db);
    return out.finish("sqlite");
}
#endif

#ifdef TESK_BENCH_REDIS
constexpr size_t ROUND = 1000;

redisContext *redis_connect(const char *socket) {
    redisContext *c = redisConnectUnix(socket);
    if (c == nullptr || c->err != 0) {
        std::fprintf(stderr, "bench_peer: connect to %s: %s\n", socket, c != nullptr ? c->errstr : "no memory");
        redisFree(c);
        return nullptr;
    }
    return c;
}

// Reads `n` replies; each must not be an error.
bool replies(redisContext *c, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        void *reply = nullptr;
        if (redisGetReply(c, &reply) != REDIS_OK)
            return false;
        const bool ok = static_cast<redisReply *>(reply)->type != REDIS_REPLY_ERROR;
        freeReplyObject(reply);
        if (!ok)
            return false;
    }
    return true;
}

int redis_load(uint32_t n, const char *socket) {
    redisContext *c = redis_connect(socket);
    if (c == nullptr)
        return 3;
    size_t pending = 0;
    bool ok = true;
    const auto put = [&](const void *key, uint32_t key_len, const void *rec, uint32_t rec_len) {
        if (redisAppendCommand(c, "SET %b %b", key, static_cast<size_t>(key_len), rec, static_cast<size_t>(rec_len)) !=
            REDIS_OK)
            return -1;
        if (++pending == ROUND) {
            ok = replies(c, pending);
            pending = 0;
        }
        return ok ? 0 : -1;
    };
    for (uint32_t i = 0; ok && i < n; ++i)
        ok = tesk_bench::profile_records(i, put) == 0;
    ok = ok && replies(c, pending);
    if (!ok)
        std::fprintf(stderr, "bench_peer: SET failed: %s\n", c->err != 0 ? c->errstr : "an error reply");
    redisFree(c);
    return ok ? 0 : 3;
}

int redis_dump(const char *socket, uint64_t bytes) {
    redisContext *c = redis_connect(socket);
    if (c == nullptr)
        return 3;
    auto *size = static_cast<redisReply *>(redisCommand(c, "DBSIZE"));
    if (size == nullptr || size->type != REDIS_REPLY_INTEGER) {
        std::fprintf(stderr, "bench_peer: DBSIZE failed\n");
        freeReplyObject(size);
        redisFree(c);
        return 3;
    }
    Output out(bytes, static_cast<uint64_t>(size->integer));
    freeReplyObject(size);
    std::string cursor = "0";
    bool ok = true;
    do {
        auto *scan = static_cast<redisReply *>(redisCommand(c, "SCAN %s COUNT %d", cursor.c_str(), static_cast<int>(ROUND)));
        ok = scan != nullptr && scan->type == REDIS_REPLY_ARRAY && scan->elements == 2;
        if (ok) {
            cursor.assign(scan->element[0]->str, scan->element[0]->len);
            const redisReply *keys = scan->element[1];
            for (size_t i = 0; i < keys->elements; ++i)
                redisAppendCommand(c, "GET %b", keys->element[i]->str, keys->element[i]->len);
            for (size_t i = 0; ok && i < keys->elements; ++i) {
                void *reply = nullptr;
                ok = redisGetReply(c, &reply) == REDIS_OK;
                const auto *r = static_cast<redisReply *>(reply);
                if (ok && r->type == REDIS_REPLY_STRING)
                    out.record(keys->element[i]->str, keys->element[i]->len, r->str, r->len);
                freeReplyObject(reply);
            }
        }
        freeReplyObject(scan);
    } while (ok && cursor != "0");
    redisFree(c);
    if (!ok) {
        std::fprintf(stderr, "bench_peer: SCAN or GET failed\n");
        return 3;
    }
    return out.finish("redis");
}
#endif

int usage() {
    std::fprintf(stderr, "usage: bench_peer sqlite-load N DB | sqlite-dump DB BYTES | redis-load N SOCKET |"
                         " redis-dump SOCKET BYTES\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4)
        return usage();
    const std::string mode = argv[1];
    const bool load = mode == "sqlite-load" || mode == "redis-load";
    const bool dump = mode == "sqlite-dump" || mode == "redis-dump";
    unsigned long long value = 0;
    if ((!load && !dump) || !number(load ? argv[2] : argv[3], load ? 1000000 : UINT64_MAX / 2, &value) ||
        (load && value == 0))
        return usage();
    const char *where = load ? argv[3] : argv[2];
#ifdef TESK_BENCH_SQLITE
    if (mode == "sqlite-load")
        return sqlite_load(static_cast<uint32_t>(value), where);
    if (mode == "sqlite-dump")
        return sqlite_dump(where, value);
#endif
#ifdef TESK_BENCH_REDIS
    if (mode == "redis-load")
        return redis_load(static_cast<uint32_t>(value), where);
    if (mode == "redis-dump")
        return redis_dump(where, value);
#endif
    (void)where;
    std::fprintf(stderr, "bench_peer: built without the %s peer\n", mode.substr(0, mode.find('-')).c_str());
    return 4;
}
