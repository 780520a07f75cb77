"""Peer of the activity documents: writes generated activities as the server would send
them, and checks what the client wrote back against what it was sent.

    activities_json.py write OUT COUNT SEED
    activities_json.py check SENT WRITTEN

check prints "ok COUNT" and exits 0, or prints the differences and exits 1.
"""
import datetime
import json
import random
import sys
import uuid

TEXTS = ["", "SM12-13", "Drevje \"ob\" trasi", "Čebela ž", "2024-05-01", "a\\b\nc", "\u00e9\u4e2d\U0001F600"]
ACTIVITY_ORDER = ["year", "snapshotId", "powerlineId", "spanId", "spanName", "ledra", "type", "internalStatus",
                  "syncStatus", "shortName", "description", "solveOwnership", "mxAssetNum", "mxLocation",
                  "mxSiteId", "costEstimate", "durationEstimate", "detectionDate", "protocolUrl", "key",
                  "activityLinks"]
LINK_ORDER = ["mxWoNumParent", "mxWoNum", "mxHref", "mxKey", "mxWorkNumberId", "mxPriority", "mxStatus",
              "mxActualFinishDate", "mxLastStatusUpdate", "mxIsInternal", "key"]


def date_text(r):
    moment = datetime.datetime(2000, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(
        seconds=r.randrange(0, 30 * 365 * 86400), milliseconds=r.randrange(1000))
    if r.random() < 0.3:
        return moment.strftime("%Y-%m-%dT%H:%M:%SZ")
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (moment.microsecond // 1000)


def maybe(r, activity, key, make):
    """Absent, null or a value."""
    roll = r.random()
    if roll < 0.3:
        return
    activity[key] = None if roll < 0.4 else make()


def link(r):
    result = {}
    for key in ["mxWoNumParent", "mxWoNum", "mxHref", "mxKey", "mxStatus", "key", "userId"]:
        maybe(r, result, key, lambda: r.choice(TEXTS))
    maybe(r, result, "mxWorkNumberId", lambda: r.choice([r.randrange(-2**40, 2**40), r.uniform(-1e6, 1e6)]))
    maybe(r, result, "mxPriority", lambda: r.randrange(-5, 10))
    maybe(r, result, "mxIsInternal", lambda: r.choice([True, False, 0, 1, 7]))
    for key in ["mxActualFinishDate", "mxLastStatusUpdate", "inserted", "updated"]:
        maybe(r, result, key, lambda: date_text(r))
    return result


def activity(r):
    snapshot = uuid.UUID(int=r.getrandbits(128))
    result = {
        "year": r.randrange(1990, 2060),
        "snapshotId": r.choice([str(snapshot), str(snapshot).upper(), "{%s}" % snapshot, "urn:uuid:%s" % snapshot]),
        "powerlineId": r.randrange(0, 2**31),
        "spanId": r.randrange(-2**31, 2**31),
        "spanName": r.choice(TEXTS),
        "ledra": r.choice(TEXTS),
        "type": r.randrange(0, 6),
        "internalStatus": r.randrange(0, 7),
        "syncStatus": r.randrange(0, 4),
        "shortName": r.choice(TEXTS),
        "description": r.choice(TEXTS),
        "solveOwnership": r.choice([True, False, 0, 1]),
        "inserted": date_text(r),
        "updated": date_text(r),
        "userId": r.choice(TEXTS),
    }
    for key in ["mxAssetNum", "mxLocation", "mxSiteId", "protocolUrl", "key"]:
        maybe(r, result, key, lambda: r.choice(TEXTS))
    for key in ["costEstimate", "durationEstimate"]:
        maybe(r, result, key, lambda: r.choice([r.randrange(0, 10**6), r.uniform(0, 1e7), 1e300, 5e-324]))
    maybe(r, result, "detectionDate", lambda: date_text(r))
    maybe(r, result, "activityLinks", lambda: [link(r) for _ in range(r.randrange(0, 4))])
    # Keys in an order of their own: the reader looks them up by name.
    items = list(result.items())
    r.shuffle(items)
    return dict(items)


def normal_date(text):
    moment = datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (moment.microsecond // 1000)


def present(source, key):
    return source.get(key) is not None


def expected_link(sent):
    out = {}
    for key in LINK_ORDER:
        if not present(sent, key):
            continue
        value = sent[key]
        if key == "mxWorkNumberId":
            value = int(value)
        elif key == "mxIsInternal":
            value = value != 0
        elif key in ("mxActualFinishDate", "mxLastStatusUpdate"):
            value = normal_date(value)
        out[key] = value
    return out


def expected_activity(sent):
    out = {}
    for key in ACTIVITY_ORDER:
        if key in ("year", "powerlineId", "spanId", "type", "internalStatus", "syncStatus"):
            out[key] = sent[key]
        elif key == "snapshotId":
            text = sent[key]
            out[key] = str(uuid.UUID(text.removeprefix("urn:uuid:").strip(" {}")))
        elif key in ("spanName", "ledra", "shortName", "description"):
            out[key] = sent[key]
        elif key == "solveOwnership":
            out[key] = sent[key] != 0
        elif key == "detectionDate":
            if present(sent, key):
                out[key] = normal_date(sent[key])
        elif key == "activityLinks":
            if present(sent, key) and sent[key]:
                out[key] = [expected_link(item) for item in sent[key]]
        elif present(sent, key):
            out[key] = float(sent[key]) if key.endswith("Estimate") else sent[key]
    return out


def compare(path, want, got, problems):
    if isinstance(want, dict):
        if not isinstance(got, dict) or list(want) != list(got):
            problems.append("%s: members %s, wanted %s" % (path, list(got) if isinstance(got, dict) else got,
                                                          list(want)))
            return
        for key in want:
            compare(path + "." + key, want[key], got[key], problems)
    elif isinstance(want, list):
        if not isinstance(got, list) or len(want) != len(got):
            problems.append("%s: %r, wanted %r" % (path, got, want))
            return
        for i, (a, b) in enumerate(zip(want, got)):
            compare("%s[%d]" % (path, i), a, b, problems)
    elif type(want) is not type(got) and not (isinstance(want, float) and isinstance(got, (int, float))):
        problems.append("%s: %r (%s), wanted %r (%s)" % (path, got, type(got).__name__, want, type(want).__name__))
    elif want != got:
        problems.append("%s: %r, wanted %r" % (path, got, want))


def main():
    if sys.argv[1] == "write":
        r = random.Random(int(sys.argv[4]))
        with open(sys.argv[2], "w", encoding="utf-8") as out:
            json.dump([activity(r) for _ in range(int(sys.argv[3]))], out, ensure_ascii=r.random() < 0.5)
        return 0
    with open(sys.argv[2], encoding="utf-8") as f:
        sent = json.load(f)
    with open(sys.argv[3], encoding="utf-8") as f:
        written = json.load(f)
    problems = []
    compare("", [expected_activity(item) for item in sent], written, problems)
    if problems:
        print("\n".join(problems[:20]))
        return 1
    print("ok %d" % len(written))
    return 0


sys.exit(main())
