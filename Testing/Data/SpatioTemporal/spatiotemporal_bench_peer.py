#!/usr/bin/python3
"""The spatio-temporal benchmark's peer on Python's sqlite3.

add FILE STREAMS PER_STREAM  writes a new file with the Datastreams rows and STREAMS x PER_STREAM
                             observations with executemany in one transaction;
latest FILE STREAMS          reads the newest observation of each stream with the
                             store's per-stream SELECT and prints how many it found.
"""
import os
import sqlite3
import sys

BASE_MS = 1704067200000  # 2024-01-01T00:00:00Z


def add(path, streams, per_stream):
    for stale in (path, path + "-wal", path + "-shm"):
        if os.path.exists(stale):
            os.remove(stale)
    db = sqlite3.connect(path)
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("CREATE TABLE IF NOT EXISTS Datastreams (DatastreamId INTEGER NOT NULL, ObjectId INTEGER NOT NULL, "
               "PropertyId INTEGER NOT NULL, StreamIdentifier TEXT NOT NULL, StreamName TEXT NOT NULL, "
               "DateTimeFrom DATETIME NULL, DateTimeTo DATETIME NULL, PRIMARY KEY (DatastreamId))")
    db.execute("CREATE TABLE IF NOT EXISTS Observations (ObservationId INTEGER NOT NULL, DatastreamId INTEGER NOT "
               "NULL, LocationId INTEGER NOT NULL, ObservedTimestamp INTEGER NOT NULL, ObservedValue REAL NOT NULL, "
               "Inserted INTEGER NOT NULL, PRIMARY KEY (ObservationId))")
    with db:
        db.executemany("INSERT INTO Datastreams VALUES (?, ?, ?, ?, ?, ?, ?)",
                       ((s + 1, s // 100 + 1, s % 100 + 1, "s", "stream", None, None) for s in range(streams)))
        db.executemany("INSERT INTO Observations VALUES (?, ?, ?, ?, ?, ?)",
                       ((i + 1, i % streams + 1, 1, BASE_MS + i * 1000, float(i % 977), BASE_MS)
                        for i in range(streams * per_stream)))
    db.close()


def latest(path, streams):
    db = sqlite3.connect(path)
    found = 0
    for s in range(streams):
        row = db.execute("SELECT * FROM Observations WHERE DatastreamId = ? ORDER BY ObservedTimestamp DESC LIMIT 1",
                         (s + 1,)).fetchone()
        found += row is not None
    db.close()
    print(found)


if __name__ == "__main__":
    if sys.argv[1] == "add":
        add(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        latest(sys.argv[2], int(sys.argv[3]))
