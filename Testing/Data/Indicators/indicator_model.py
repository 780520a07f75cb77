"""Model of the indicator database's write-back cache over Python's sqlite3.

Replays the operations that IndicatorModelTests logged (one JSON object per line),
keeping the stored rows in an sqlite3 database with the same keys and unique columns
and the unsaved work in memory, then compares the stored rows with the file the
library wrote. Prints "OK <indicators> <properties> <categories> <scopes>" or the
first difference; the counts are those of the stored rows.

Usage: indicator_model.py <operations.jsonl> <database file>
"""

import json
import math
import sqlite3
import sys

TABLES = {
    "Indicators": ("IndicatorId", ["IndicatorId", "IndicatorKey", "IndicatorName", "IndicatorType",
                                   "IndicatorTags", "IndicatorShortDescription"], ["IndicatorKey"]),
    "Properties": ("PropertyId", ["PropertyId", "PropertyName", "PropertyUnit", "PropertyDescription",
                                  "MinValue", "MaxValue"], []),
    "Categories": ("CategoryId", ["CategoryId", "CategoryParentId", "CategoryName", "CategoryDescription"], []),
    "IndicatorContent": ("ContentId", ["ContentId", "ReferenceId", "Abstract", "Metadata", "ContentType",
                                       "Content"], ["ReferenceId"]),
    "CategoryContent": ("ContentId", ["ContentId", "ReferenceId", "Abstract", "Metadata", "ContentType",
                                      "Content"], ["ReferenceId"]),
    "Scopes": ("Id", ["Id", "ScopeKey", "Score", "DisplayName", "ColorWebHex", "IsAlert"], ["ScopeKey"]),
}
SAVE_ORDER = ["Indicators", "Categories", "Properties", "IndicatorContent", "CategoryContent", "Scopes"]


class Model:
    def __init__(self):
        self.db = sqlite3.connect(":memory:", isolation_level=None)
        for table, (key, columns, unique) in TABLES.items():
            defs = ", ".join('"%s"%s%s' % (c, " PRIMARY KEY" if c == key else "",
                                           " UNIQUE" if c in unique else "") for c in columns)
            self.db.execute('CREATE TABLE "%s" (%s)' % (table, defs))
        self.reopen()

    def stored(self, table, key_value):
        key, columns, _ = TABLES[table]
        row = self.db.execute('SELECT * FROM "%s" WHERE "%s" = ?' % (table, key), (key_value,)).fetchone()
        return dict(zip(columns, row)) if row else None

    def stored_where(self, table, column, value):
        _, columns, _ = TABLES[table]
        row = self.db.execute('SELECT * FROM "%s" WHERE "%s" = ?' % (table, column), (value,)).fetchone()
        return dict(zip(columns, row)) if row else None

    def reopen(self):
        self.clear()
        self.next = {}
        for table, (key, _, _) in TABLES.items():
            largest = self.db.execute('SELECT MAX("%s") FROM "%s"' % (key, table)).fetchone()[0]
            self.next[table] = (largest or 0) + 1

    def clear(self):
        self.pending = {table: [] for table in TABLES}
        self.changed = {table: {} for table in TABLES}

    def take_id(self, table):
        value = self.next[table]
        self.next[table] += 1
        return value

    def find(self, table, column, value):
        """The row the cache shows: a changed stored row, a stored row, then a pending row."""
        key = TABLES[table][0]
        for row in self.changed[table].values():
            if row[column] == value:
                return row
        row = self.stored_where(table, column, value)
        if row is not None and row[key] not in self.changed[table]:
            return row
        for row in self.pending[table]:
            if row[column] == value:
                return row
        return None

    def edit(self, table, row, values):
        key = TABLES[table][0]
        if any(row is p for p in self.pending[table]):
            row.update(values)
            return
        held = self.changed[table].setdefault(row[key], dict(row))
        held.update(values)

    def add(self, table, values):
        _, columns, _ = TABLES[table]
        row = {c: None for c in columns}
        row.update(values)
        row[TABLES[table][0]] = self.take_id(table)
        self.pending[table].append(row)
        return row

    def save(self):
        self.db.execute("BEGIN")
        try:
            for table in SAVE_ORDER:
                key, columns, _ = TABLES[table]
                for row in self.changed[table].values():
                    sets = ", ".join('"%s" = ?' % c for c in columns if c != key)
                    self.db.execute('UPDATE "%s" SET %s WHERE "%s" = ?' % (table, sets, key),
                                    [row[c] for c in columns if c != key] + [row[key]])
                for row in self.pending[table]:
                    self.db.execute('INSERT INTO "%s" VALUES (%s)' % (table, ", ".join("?" * len(columns))),
                                    [row[c] for c in columns])
        except sqlite3.IntegrityError:
            self.db.execute("ROLLBACK")
            return False
        self.db.execute("COMMIT")
        self.clear()
        return True

    def delete_all(self):
        self.clear()
        for table in TABLES:
            self.db.execute('DELETE FROM "%s"' % table)

    def stored_count(self, table):
        return self.db.execute('SELECT COUNT(*) FROM "%s"' % table).fetchone()[0]


def hex_colour(r, g, b, a):
    def channel(v):
        p = v * 255.0
        return 0 if not p > 0 else 255 if p > 255 else int(p)
    return "#%02x%02x%02x%02x" % tuple(channel(v) for v in (r, g, b, a))


def replay(model, op):
    kind = op["op"]
    if kind == "add_indicator":
        row = model.add("Indicators", {"IndicatorKey": op["name"], "IndicatorName": op["name"], "IndicatorType": "",
                                       "IndicatorTags": "", "IndicatorShortDescription": ""})
        model.add("IndicatorContent", {"ReferenceId": row["IndicatorId"]})
        return row["IndicatorId"] == op["id"]
    if kind == "set_indicator_type":
        row = model.find("Indicators", "IndicatorId", op["id"])
        if (row is not None) != op["found"]:
            return False
        if row is not None:
            model.edit("Indicators", row, {"IndicatorType": op["type"]})
        return True
    if kind == "add_property":
        row = model.add("Properties", {"PropertyName": op["name"], "PropertyUnit": "", "PropertyDescription": "",
                                       "MinValue": -math.inf, "MaxValue": math.inf})
        return row["PropertyId"] == op["id"]
    if kind == "set_property_min":
        row = model.find("Properties", "PropertyId", op["id"])
        if (row is not None) != op["found"]:
            return False
        if row is not None:
            model.edit("Properties", row, {"MinValue": op["value"]})
        return True
    if kind == "add_category":
        parent = op["parent"] if op["parent"] >= 1 else None
        row = model.add("Categories", {"CategoryParentId": parent, "CategoryName": op["name"],
                                       "CategoryDescription": ""})
        model.add("CategoryContent", {"ReferenceId": row["CategoryId"]})
        return row["CategoryId"] == op["id"]
    if kind == "add_scope":
        values = {"Score": op["score"], "DisplayName": op["name"], "ColorWebHex": hex_colour(*op["color"]),
                  "IsAlert": 1 if op["alert"] else 0}
        row = model.find("Scopes", "ScopeKey", op["key"])
        if row is None:
            values["ScopeKey"] = op["key"]
            row = model.add("Scopes", values)
        else:
            model.edit("Scopes", row, values)
        return row["Id"] == op["id"]
    if kind == "save":
        return model.save() == op["ok"]
    if kind == "clear_cache":
        model.clear()
        return True
    if kind == "delete_all":
        model.delete_all()
        return True
    if kind == "reopen":
        model.reopen()
        return True
    raise ValueError("unknown operation " + kind)


def main():
    operations, database = sys.argv[1], sys.argv[2]
    model = Model()
    with open(operations) as lines:
        for number, line in enumerate(lines, 1):
            op = json.loads(line)
            if not replay(model, op):
                print("operation %d differs: %s" % (number, line.strip()))
                return 1
    written = sqlite3.connect(database)
    for table, (key, columns, _) in TABLES.items():
        select = 'SELECT %s FROM "%s" ORDER BY "%s"' % (", ".join('"%s"' % c for c in columns), table, key)
        got = written.execute(select).fetchall()
        want = model.db.execute(select).fetchall()
        if got != want:
            print("table %s differs:\n  file  %s\n  model %s" % (table, got, want))
            return 1
        stamps = written.execute('SELECT COUNT(*) FROM "%s" WHERE Inserted IS NULL OR Updated IS NULL OR '
                                 'Updated < Inserted' % table).fetchone()[0]
        if stamps:
            print("table %s has %d rows with bad time stamps" % (table, stamps))
            return 1
    print("OK %d %d %d %d" % tuple(model.stored_count(t) for t in ("Indicators", "Properties", "Categories", "Scopes")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
