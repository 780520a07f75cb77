"""The extension search under strace: a folder {A valid, B without entry point, C empty,
D.so loose} loads A, opens B's library and never opens the loose D.so."""
import os
import shutil
import subprocess
import sys
import tempfile

zrext, built = sys.argv[1], sys.argv[2]
with tempfile.TemporaryDirectory() as temp:
    root = os.path.join(temp, "ext")
    for name in ("Alpha", "Beta"):
        os.makedirs(os.path.join(root, name))
        shutil.copy(os.path.join(built, name, name + ".so"), os.path.join(root, name, name + ".so"))
    os.makedirs(os.path.join(root, "Empty"))
    shutil.copy(os.path.join(built, "Alpha", "Alpha.so"), os.path.join(root, "D.so"))
    trace = os.path.join(temp, "trace.txt")
    # LeakSanitizer cannot run under ptrace.
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    run = subprocess.run(["strace", "-f", "-e", "trace=openat", "-o", trace, zrext, root],
                         capture_output=True, text=True, env=env)
    assert run.returncode == 0, run.stderr
    assert "implementations: 2" in run.stdout, run.stdout
    opened = open(trace).read()
    assert os.path.join(root, "Alpha", "Alpha.so") in opened, opened
    assert os.path.join(root, "Beta", "Beta.so") in opened, opened
    assert os.path.join(root, "D.so") not in opened, "the loose library was opened:\n" + opened
print("ok")
