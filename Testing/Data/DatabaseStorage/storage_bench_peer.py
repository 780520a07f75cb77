"""The peers of DatabaseStorage.Bench, one scenario per run.

writes FOLDER       10,000 rows of 4 KiB (Key, Size, LastModified, Data) inserted
                    into a new SQLite file in one transaction.
ranges FOLDER       a 1 MiB blob read in 64 KiB ranges with blobopen, 64 times over.
statements FOLDER   writes the 10,000-statement script that sqlite3 runs
                    (sqlite3 :memory: < FOLDER/statements.sql).
"""
import os
import sqlite3
import sys
import time

OBJECTS = 10000
SIZE = 4096
RANGE = 65536
BLOB = 1 << 20
PASSES = 64
STATEMENTS = 10000


def writes(folder):
    path = os.path.join(folder, "peer-writes.db")
    for suffix in ("", "-journal", "-wal"):
        if os.path.exists(path + suffix):
            os.remove(path + suffix)
    db = sqlite3.connect(path)
    db.execute('CREATE TABLE "__objectstorage" ("Key" TEXT NOT NULL PRIMARY KEY, "Size" INTEGER NOT NULL, '
               '"LastModified" INTEGER NOT NULL, "Data" BLOB NULL)')
    data = bytes(range(256)) * (SIZE // 256)
    now = int(time.time() * 1000)
    with db:
        db.executemany('INSERT INTO "__objectstorage" VALUES (?, ?, ?, ?)',
                       (("obj/%05d" % i, SIZE, now, data) for i in range(OBJECTS)))
    db.close()


def ranges(folder):
    path = os.path.join(folder, "peer-ranges.db")
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute('CREATE TABLE "__objectstorage" ("Key" TEXT NOT NULL PRIMARY KEY, "Size" INTEGER NOT NULL, '
               '"LastModified" INTEGER NOT NULL, "Data" BLOB NULL)')
    with db:
        db.execute('INSERT INTO "__objectstorage" VALUES (?, ?, ?, ?)', ("big", BLOB, 0, os.urandom(BLOB)))
    rowid = db.execute('SELECT rowid FROM "__objectstorage" WHERE "Key" = ?', ("big",)).fetchone()[0]
    total = 0
    for _ in range(PASSES):
        for offset in range(0, BLOB, RANGE):
            with db.blobopen("__objectstorage", "Data", rowid, readonly=True) as blob:
                blob.seek(offset)
                total += len(blob.read(RANGE))
    assert total == PASSES * BLOB
    db.close()


def statements(folder):
    with open(os.path.join(folder, "statements.sql"), "w") as script:
        script.write("CREATE TABLE t (i INTEGER, v TEXT);\n")
        for i in range(STATEMENTS):
            script.write("INSERT INTO t VALUES (%d, 'row %d');\n" % (i, i))


if __name__ == "__main__":
    {"writes": writes, "ranges": ranges, "statements": statements}[sys.argv[1]](sys.argv[2])
